// The console capture seam of the in-process runs.
#include <gtest/gtest.h>

#include <string>

#include "platform/platform.h"

namespace tabulor {
namespace {

TEST(PlatSetConsoleCapture, LinesGoToTheSinkAndInputReadsAsEnded) {
  std::string Sink = "kept ";
  PlatSetConsoleCapture(&Sink);
  PlatConsoleWriteLine("first");
  PlatConsoleWriteLine("");
  PlatConsoleFlush();
  PlatConsoleReadLine();  // returns at once, whatever standard input holds
  PlatConsoleWriteLine("last");
  PlatSetConsoleCapture(nullptr);
  EXPECT_EQ("kept first\n\nlast\n", Sink);
}

}  // namespace
}  // namespace tabulor
