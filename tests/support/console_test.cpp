// Tests of the console's lines and of the end of a run on an error of the system, on every
// system: each one's line end and reasons come from its facts.
#include "support/console.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/platform.h"
#include "support/ioerror.h"
#include "systemfacts.h"
#include "testutil.h"
#include "tool/runprocess.h"

namespace tabulor {
namespace {

using facts::FailureText;
using facts::TFailure;
using testutil::Literal;

const std::string kWorldName = std::string(testutil::kWorldStem) + ".csv";

// The pattern of a death test's standard error that holds Line alone.
std::string LineAlone(const std::string& Line) {
  std::string Re = "^";
  Re.append(Literal(Line)).append("\n$");
  return Re;
}

// The message goes where every other message goes: standard output, after what the console said.
TEST(FatalIoError, WritesTheReasonToStandardOutputAfterTheConsoleAndExitsWithOne) {
  const std::string& End = facts::LineEnd();
  struct TCase {
    const char* Name;
    int Err;
    bool ConsoleFirst;
  };
  const TCase Cases[] = {{"a reason alone", EIO, false},
                         {"after a console line", ENOSPC, true},
                         {"a reason that only errno gives", EBADF, false}};
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    std::string Expected = Case.ConsoleFirst ? "Opened HAR file in.har" + End : std::string();
    Expected.append("Tabulor: input/output error while writing ").append(kWorldName);
    Expected.append(": ").append(std::strerror(Case.Err)).append(End);
    EXPECT_EQ(Expected, facts::StdoutOfFatalRun([&Case] {
                if (Case.ConsoleFirst) ConsoleWriteLine("Opened HAR file in.har");
                errno = Case.Err;
                FatalIoError("writing", kWorldName);
              }));
  }
}

// The reason is the system's own for the call of the platform layer that failed.
TEST(FatalIoError, ShowsTheSystemsReasonForTheFailedCall) {
  EXPECT_EQ("Tabulor: input/output error while reading model.har: " +
                FailureText(TFailure::BadHandle) + facts::LineEnd(),
            facts::StdoutOfFatalRun([] {
              TPlatformFile Closed;
              uint8_t Buf[4];
              if (PlatRead(Closed, Buf, 4) != -1) std::exit(3);
              FatalIoError("reading", "model.har");
            }));
}

// When standard output cannot take the message, standard error does; when standard output is what
// failed, the message goes to standard error at once.
TEST(FatalIoError, StandardErrorTakesWhatStandardOutputRefuses) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        facts::RefuseStdOut();
        errno = EIO;
        FatalIoError("reading", "model.har");
      },
      ::testing::ExitedWithCode(1),
      LineAlone(std::string("Tabulor: input/output error while reading model.har: ") +
                std::strerror(EIO)));
  EXPECT_EXIT(
      {
        facts::RefuseStdOut();
        ConsoleWriteLine("no handle that writes");
        std::exit(4);
      },
      ::testing::ExitedWithCode(1),
      LineAlone("Tabulor: input/output error while writing standard output: " +
                FailureText(TFailure::BadHandle)));
}

TEST(ConsoleWriteLine, AFullDeviceEndsTheRunAtTheFirstLine) {
  const std::string Full = testing::FullDevicePath();
  if (Full.empty()) GTEST_SKIP() << "no full device on this system";
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        facts::PointStdStream(1, Full);
        ConsoleWriteLine("nowhere to go");
        std::exit(4);
      },
      ::testing::ExitedWithCode(1),
      LineAlone("Tabulor: input/output error while writing standard output: " +
                FailureText(TFailure::DiskFull)));
}

}  // namespace
}  // namespace tabulor
