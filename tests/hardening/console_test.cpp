// The console capture seam of the in-process runs.
#include "support/console.h"

#include <gtest/gtest.h>

#include <string>

#include "testhooks.h"

namespace tabulor {
namespace {

TEST(SetConsoleCapture, LinesGoToTheSinkAndInputReadsAsEnded) {
  std::string Sink = "kept ";
  SetConsoleCapture(&Sink);
  ConsoleWriteLine("first");
  ConsoleWriteLine("");
  ConsoleFlush();
  ConsoleReadLine();  // returns at once, whatever standard input holds
  ConsoleWriteLine("last");
  SetConsoleCapture(nullptr);
  EXPECT_EQ("kept first\n\nlast\n", Sink);
}

}  // namespace
}  // namespace tabulor
