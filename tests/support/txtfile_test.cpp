// Tests of the text output files: buffer, line ends, create and close failures, full devices.
#include "support/txtfile.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <system_error>
#include <utility>

#include "testhooks.h"
#include "testutil.h"

namespace tabulor {
namespace {

using testutil::ReadWhole;
using testutil::TTempDir;
using testutil::WriteWhole;

int64_t SizeOf(const std::string& Name) {
  std::error_code Ec;
  const auto Size = std::filesystem::file_size(Name, Ec);
  return Ec ? -1 : static_cast<int64_t>(Size);
}

TEST(TxtCreate, WritesLinesWithCrLf) {
  TTempDir Dir;
  const std::string Name = Dir.File("table.csv");
  TTxtFile F;
  std::string ErrMsg = "stale";
  ASSERT_TRUE(TxtCreate(F, Name, ErrMsg));
  EXPECT_EQ("", ErrMsg);
  EXPECT_EQ(TTxtState::Open, F.State);
  EXPECT_EQ(TxtBufSize, BlockCount(F.Buf));
  TxtWriteLine(F, "\"a\",\"b\",\"c\"");
  TxtWriteLine(F, "");
  TxtWriteLine(F, "last");
  ErrMsg = "stale";
  ASSERT_TRUE(TxtClose(F, ErrMsg));
  EXPECT_EQ("", ErrMsg);
  EXPECT_EQ(TTxtState::Closed, F.State);
  EXPECT_FALSE(F.Buf);
  EXPECT_EQ("\"a\",\"b\",\"c\"\r\n\r\nlast\r\n", ReadWhole(Name));
}

TEST(TxtCreate, EmptiesAnExistingFile) {
  TTempDir Dir;
  const std::string Name = Dir.File("old.csv");
  WriteWhole(Name, "earlier content that must go");
  TTxtFile F;
  std::string ErrMsg;
  ASSERT_TRUE(TxtCreate(F, Name, ErrMsg));
  EXPECT_EQ(0, SizeOf(Name));
  ASSERT_TRUE(TxtClose(F, ErrMsg));
  EXPECT_EQ(0, SizeOf(Name));
}

TEST(TxtWriteLine, TheBufferHoldsExactly60001Bytes) {
  TTempDir Dir;
  const std::string Name = Dir.File("big.csv");
  TTxtFile F;
  std::string ErrMsg;
  ASSERT_TRUE(TxtCreate(F, Name, ErrMsg));
  const std::string First(59999, 'x');
  TxtWriteLine(F, First);  // with CR LF: 60001 bytes, a full buffer still held
  EXPECT_EQ(0, SizeOf(Name));
  TxtWriteLine(F, "y");  // the next byte pushes the full buffer out
  EXPECT_EQ(60001, SizeOf(Name));
  ASSERT_TRUE(TxtClose(F, ErrMsg));
  EXPECT_EQ(First + "\r\ny\r\n", ReadWhole(Name));
}

TEST(TxtWriteLine, LinesLongerThanTheBufferArriveWhole) {
  TTempDir Dir;
  const std::string Name = Dir.File("long.csv");
  TTxtFile F;
  std::string ErrMsg;
  ASSERT_TRUE(TxtCreate(F, Name, ErrMsg));
  std::string Long;
  for (int I = 0; I < 200000; ++I) Long += static_cast<char>('a' + I % 26);
  TxtWriteLine(F, "head");
  TxtWriteLine(F, Long);
  TxtWriteLine(F, "tail");
  ASSERT_TRUE(TxtClose(F, ErrMsg));
  EXPECT_EQ("head\r\n" + Long + "\r\ntail\r\n", ReadWhole(Name));
}

TEST(TxtCreate, RefusedFilesWithTheirTrail) {
  TTempDir Dir;
  struct TCase {
    const char* Name;
    std::string FileName;
  };
  const TCase Cases[] = {{"no such folder", Dir.File("missing/out.csv")},
                         {"a folder", Dir.Path()},
                         {"empty name", ""}};
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    TTxtFile F;
    std::string ErrMsg;
    EXPECT_FALSE(TxtCreate(F, Case.FileName, ErrMsg));
    EXPECT_EQ("Cannot create file " + Case.FileName + "[TxtCreate]", ErrMsg);
    EXPECT_EQ(TTxtState::Closed, F.State);
    EXPECT_FALSE(F.Buf);
    ErrMsg = "stale";
    EXPECT_TRUE(TxtClose(F, ErrMsg));  // closing a file whose creation failed does nothing
    EXPECT_EQ("", ErrMsg);
  }
}

// The system's reason for a refusal stays with the file record until it is created again; the
// platform's tests check the texts themselves.
TEST(TxtCreate, KeepsTheSystemsReasonForARefusal) {
  TTempDir Dir;
  for (const std::string& Name : {Dir.File("missing/out.csv"), Dir.Path()}) {
    SCOPED_TRACE(Name);
    TPlatformFile Probe;
    TOutputKind Kind = TOutputKind::Other;
    ASSERT_FALSE(PlatCreateOutput(Name, Probe, Kind));
    const std::string Reason = PlatLastErrorText();
    TTxtFile F;
    std::string ErrMsg;
    EXPECT_FALSE(TxtCreate(F, Name, ErrMsg));
    EXPECT_EQ(Reason, F.CreateReason);
    EXPECT_FALSE(F.CreateReason.empty());
    // Created after all, the record holds no reason.
    ASSERT_TRUE(TxtCreate(F, Dir.File("out.csv"), ErrMsg)) << ErrMsg;
    EXPECT_EQ("", F.CreateReason);
    EXPECT_TRUE(TxtClose(F, ErrMsg)) << ErrMsg;
  }
  // A buffer refused is no refusal of the system.
  TTxtFile F;
  F.CreateReason = "stale";
  std::string ErrMsg;
  SetAllocFailAt(1);
  EXPECT_FALSE(TxtCreate(F, Dir.File("nobuf.csv"), ErrMsg));
  SetAllocFailAt(0);
  EXPECT_EQ("", F.CreateReason);
}

// The buffer is taken before the file is touched: a table that cannot be written leaves an older
// one as it was, and makes no new file.
TEST(TxtCreate, BufferThatCannotBeHad) {
  TTempDir Dir;
  for (const bool Existed : {false, true}) {
    SCOPED_TRACE(Existed ? "an older table" : "no file yet");
    const std::string Name = Dir.File("nobuf.csv");
    if (Existed) WriteWhole(Name, "an older table\r\n");
    TTxtFile F;
    std::string ErrMsg;
    SetAllocFailAt(1);
    EXPECT_FALSE(TxtCreate(F, Name, ErrMsg));
    SetAllocFailAt(0);
    EXPECT_EQ("Out of Memory [SafeGetMem][TxtCreate]", ErrMsg);
    EXPECT_EQ(TTxtState::Closed, F.State);
    EXPECT_FALSE(F.File.IsOpen());
    EXPECT_TRUE(TxtClose(F, ErrMsg));
    EXPECT_EQ(Existed, std::filesystem::exists(Name));
    if (Existed) {
      EXPECT_EQ("an older table\r\n", ReadWhole(Name));
    }
  }
}

// A file that must be kept (the input) is recognised from the two open files, however its name is
// spelt: nothing is emptied and the file object stays closed.
TEST(TxtCreate, AFileThatMustBeKeptIsNeitherOpenedNorEmptied) {
  TTempDir Dir;
  const std::string Input = Dir.File("in.har");
  WriteWhole(Input, "the input");
  WriteWhole(Dir.File("other.csv"), "an older table");
  std::filesystem::create_hard_link(Input, Dir.File("hard.har"));
  std::error_code NoLinks;  // Windows makes symbolic links only for the privileged
  std::filesystem::create_symlink(Input, Dir.File("soft.har"), NoLinks);
  TPlatformFile Keep;
  ASSERT_TRUE(PlatOpenRead(Input, Keep));
  struct TCase {
    const char* Name;
    std::string FileName;
    bool Kept;
  };
  const TCase Cases[] = {{"the file itself", Input, true},
                         {"a hard link of it", Dir.File("hard.har"), true},
                         {"a symbolic link to it", Dir.File("soft.har"), true},
                         {"another file", Dir.File("other.csv"), false},
                         {"a new file", Dir.File("new.csv"), false}};
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    if (NoLinks && Case.FileName == Dir.File("soft.har")) continue;
    TTxtFile F;
    bool IsKept = !Case.Kept;
    std::string ErrMsg = "stale";
    EXPECT_EQ(!Case.Kept, TxtCreate(F, Case.FileName, Keep, IsKept, ErrMsg));
    EXPECT_EQ(Case.Kept, IsKept);
    EXPECT_EQ("", ErrMsg);
    EXPECT_EQ(Case.Kept ? TTxtState::Closed : TTxtState::Open, F.State);
    EXPECT_EQ(!Case.Kept, F.File.IsOpen());
    if (!Case.Kept) {
      EXPECT_EQ("", ReadWhole(Case.FileName));  // emptied once known to be another file
      TxtWriteLine(F, "row");
      ASSERT_TRUE(TxtClose(F, ErrMsg)) << ErrMsg;
      EXPECT_EQ("row\r\n", ReadWhole(Case.FileName));
    }
  }
  EXPECT_EQ("the input", ReadWhole(Input));
}

TEST(TxtCreate, CreatingAgainClosesTheEarlierFileFirst) {
  TTempDir Dir;
  const std::string A = Dir.File("a.csv");
  const std::string B = Dir.File("b.csv");
  TTxtFile F;
  std::string ErrMsg;
  ASSERT_TRUE(TxtCreate(F, A, ErrMsg));
  TxtWriteLine(F, "one");
  ASSERT_TRUE(TxtCreate(F, B, ErrMsg));
  EXPECT_EQ("one\r\n", ReadWhole(A));
  TxtWriteLine(F, "two");
  ASSERT_TRUE(TxtClose(F, ErrMsg));
  EXPECT_EQ("two\r\n", ReadWhole(B));
}

TEST(TxtClose, ClosedAndUnboundFiles) {
  TTempDir Dir;
  TTxtFile F;
  std::string ErrMsg;
  EXPECT_FALSE(TxtClose(F, ErrMsg));
  EXPECT_EQ("Cannot close file[TxtClose]", ErrMsg);
  ASSERT_TRUE(TxtCreate(F, Dir.File("twice.csv"), ErrMsg));
  ASSERT_TRUE(TxtClose(F, ErrMsg));
  ErrMsg = "stale";
  EXPECT_TRUE(TxtClose(F, ErrMsg));
  EXPECT_EQ("", ErrMsg);
}

// Takes the open handle away from F and closes it, so that F's next write fails as a full disk
// would, whatever the system.
void LoseHandle(TTxtFile& F) {
  TPlatformFile Taken = std::move(F.File);
  F.File.Name = Taken.Name;
  EXPECT_TRUE(PlatCloseWrite(Taken));
}

TEST(TxtClose, ATableThatCannotBeWrittenWholeIsRemoved) {
  TTempDir Dir;
  struct TCase {
    const char* Name;
    bool Existed;  // an older table was emptied
    bool Fails;    // the final flush fails
    bool Closes;   // TxtClose is called; otherwise the record goes while open
    bool Kept;
  };
  const TCase Cases[] = {
      {"new file, flush fails", false, true, true, false},
      {"older file emptied, flush fails", true, true, true, false},
      {"the record goes while open", false, false, false, false},
      {"closed whole", false, false, true, true},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    const std::string Name = Dir.File("table.csv");
    if (Case.Existed) WriteWhole(Name, "an older, longer table\r\n");
    {
      TTxtFile F;
      std::string ErrMsg;
      ASSERT_TRUE(TxtCreate(F, Name, ErrMsg));
      EXPECT_EQ(TOutputKind::RegularFile, F.Kind);
      TxtWriteLine(F, "\"1 L\",\"1 M\",\"1 R\"");
      if (Case.Fails) LoseHandle(F);
      if (Case.Closes) {
        EXPECT_EQ(!Case.Fails, TxtClose(F, ErrMsg));
        EXPECT_EQ(Case.Fails ? "Cannot close file[TxtClose]" : "", ErrMsg);
        // The error is reported after the removal: the file is gone by now.
        EXPECT_EQ(Case.Kept, std::filesystem::exists(Name));
      }
    }
    EXPECT_EQ(Case.Kept, std::filesystem::exists(Name));
    if (Case.Kept) {
      EXPECT_EQ("\"1 L\",\"1 M\",\"1 R\"\r\n", ReadWhole(Name));
    }
    std::error_code Ec;
    std::filesystem::remove(Name, Ec);
  }
}

TEST(TxtWriteLine, AFailedWriteMidFileRemovesTheTableBeforeTheRunEnds) {
  const testutil::TTestDir Dir;  // the same folder in the death test's child
  const std::string Name = Dir.File("table.csv");
  EXPECT_EQ("Tabulor: input/output error while writing " + Name + ": Bad file descriptor\n",
            testutil::StdoutOfFatalRun([&Name] {
              TTxtFile F;
              std::string ErrMsg;
              if (!TxtCreate(F, Name, ErrMsg)) std::exit(3);
              LoseHandle(F);
              for (int I = 0; I < 10; ++I) TxtWriteLine(F, std::string(10000, 'z'));
            }));
  EXPECT_FALSE(std::filesystem::exists(Name));
}

TEST(TxtClose, AFullDeviceFailsTheFinalFlush) {
  ASSERT_TRUE(std::filesystem::exists("/dev/full"));
  TTxtFile F;
  std::string ErrMsg;
  ASSERT_TRUE(TxtCreate(F, "/dev/full", ErrMsg));
  TxtWriteLine(F, "held in the buffer");
  EXPECT_FALSE(TxtClose(F, ErrMsg));
  EXPECT_EQ("Cannot close file[TxtClose]", ErrMsg);
  EXPECT_TRUE(F.Buf);  // the buffer stays
  EXPECT_EQ(TTxtState::Closed, F.State);
  EXPECT_TRUE(TxtClose(F, ErrMsg));
}

TEST(TxtWriteLine, AFullDeviceMidFileEndsTheRun) {
  ASSERT_TRUE(std::filesystem::exists("/dev/full"));
  EXPECT_EQ("Tabulor: input/output error while writing /dev/full: No space left on device\n",
            testutil::StdoutOfFatalRun([] {
              TTxtFile F;
              std::string ErrMsg;
              if (!TxtCreate(F, "/dev/full", ErrMsg)) std::exit(3);
              for (int I = 0; I < 10; ++I) TxtWriteLine(F, std::string(10000, 'z'));
            }));
}

TEST(TxtWriteLine, AFileThatIsNotOpenEndsTheRun) {
  const std::string Out = testutil::StdoutOfFatalRun([] {
    TTxtFile F;
    F.Name = "never.csv";
    TxtWriteLine(F, "x");
  });
  // Lines end as the system ends them.
  EXPECT_EQ(0u,
            Out.find("Tabulor: input/output error while writing never.csv: Bad file descriptor"))
      << Out;
}

}  // namespace
}  // namespace tabulor
