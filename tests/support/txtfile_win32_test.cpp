// Tests of the text output files on Windows: a full device, and line ends that stay CR LF.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdlib>
#include <string>
#include <utility>

#include "platform/platform.h"
#include "platform/wintest.h"
#include "support/txtfile.h"
#include "testhooks.h"
#include "tool/runprocess.h"

namespace tabulor {
namespace {

TEST(TxtWriteLine, LinesEndWithOneCrLfInTheFile) {
  wintest::TTempDir Dir;
  const std::string Name = Dir.File("таблица.csv");
  TTxtFile F;
  std::string ErrMsg;
  ASSERT_TRUE(TxtCreate(F, Name, ErrMsg)) << ErrMsg;
  TxtWriteLine(F, "\"1 L\",\"x\",\"\"");
  TxtWriteLine(F, "");
  TxtWriteLine(F, std::string(70000, 'w'));  // more than one buffer
  ASSERT_TRUE(TxtClose(F, ErrMsg)) << ErrMsg;
  std::string Expected = "\"1 L\",\"x\",\"\"\r\n\r\n";
  Expected.append(70000, 'w');
  Expected.append("\r\n");
  EXPECT_EQ(Expected, wintest::ReadWhole(Name));
}

TEST(TxtClose, AFullDiskFailsTheFinalFlush) {
  const std::string Full = testing::FullDevicePath();
  if (Full.empty()) GTEST_SKIP() << "no full device on this system";
  TTxtFile F;
  std::string ErrMsg;
  ASSERT_TRUE(TxtCreate(F, Full, ErrMsg));
  TxtWriteLine(F, "held in the buffer");
  EXPECT_FALSE(TxtClose(F, ErrMsg));
  EXPECT_EQ("Cannot close file[TxtClose]", ErrMsg);
  EXPECT_TRUE(F.Buf);  // the buffer stays
  EXPECT_EQ(TTxtState::Closed, F.State);
  EXPECT_TRUE(TxtClose(F, ErrMsg));
}

// A write that fails only after the last line went out (a network share reports it late, as the
// swapped calls make the system do) fails the close with its message; nothing of the file stays
// open.
TEST(TxtClose, ALateWriteErrorFailsTheClose) {
  wintest::TTempDir Dir;
  const std::string Name = Dir.File("table.csv");
  for (const wintest::TLateWrite Failure :
       {wintest::TLateWrite::Flush, wintest::TLateWrite::Close}) {
    SCOPED_TRACE(Failure == wintest::TLateWrite::Flush ? "the flush fails" : "the close fails");
    TTxtFile F;
    std::string ErrMsg;
    ASSERT_TRUE(TxtCreate(F, Name, ErrMsg)) << ErrMsg;
    TxtWriteLine(F, "\"1 L\",\"x\",\"\"");
    bool Closed = true;
    {
      const wintest::TLateWriteFailure Late(Failure, reinterpret_cast<HANDLE>(F.File.Handle));
      ASSERT_TRUE(Late.Swapped());
      Closed = TxtClose(F, ErrMsg);
    }
    EXPECT_FALSE(Closed);
    EXPECT_EQ("Cannot close file[TxtClose]", ErrMsg);
    EXPECT_EQ(TTxtState::Closed, F.State);
    EXPECT_FALSE(F.File.IsOpen());
    // A table that failed its close is incomplete: it is not left behind.
    EXPECT_EQ(INVALID_FILE_ATTRIBUTES, ::GetFileAttributesW(wintest::Wide(Name).c_str()));
  }
}

TEST(TxtWriteLine, AFullDiskMidFileEndsTheRun) {
  const std::string Full = testing::FullDevicePath();
  if (Full.empty()) GTEST_SKIP() << "no full device on this system";
  const std::string Line(10000, 'z');
  EXPECT_EQ("Tabulor: input/output error while writing " + Full + ": " +
                wintest::SystemText(ERROR_DISK_FULL) + "\r\n",
            wintest::WhatStandardOutputGot([&Full, &Line] {
              TTxtFile F;
              std::string ErrMsg;
              if (!TxtCreate(F, Full, ErrMsg)) std::exit(3);
              for (int I = 0; I < 10; ++I) TxtWriteLine(F, Line);
            }));
}

TEST(TxtWriteLine, AWriteThatFailsMidFileRemovesTheTableFirst) {
  wintest::TTestDir Dir;
  const std::string Name = Dir.File("таблица.csv");
  EXPECT_EQ("Tabulor: input/output error while writing " + Name + ": " +
                wintest::SystemText(ERROR_INVALID_HANDLE) + "\r\n",
            wintest::WhatStandardOutputGot([&Name] {
              TTxtFile F;
              std::string ErrMsg;
              if (!TxtCreate(F, Name, ErrMsg)) std::exit(3);
              // Without its handle every write fails, as on a full disk.
              TPlatformFile Taken = std::move(F.File);
              F.File.Name = Taken.Name;
              if (!PlatCloseWrite(Taken)) std::exit(3);
              for (int I = 0; I < 10; ++I) TxtWriteLine(F, std::string(10000, 'z'));
            }));
  EXPECT_EQ(INVALID_FILE_ATTRIBUTES, ::GetFileAttributesW(wintest::Wide(Name).c_str()));
}

// A reader that shares the file but not its deletion (a viewer, say) holds the table while it is
// written: it is still written, and when the close fails late it is emptied, and the name that
// cannot go is reported with the system's reason; the failure keeps its own.
TEST(TxtClose, ATableThatAReaderHoldsIsEmptiedAndTheNameReported) {
  wintest::TTestDir Dir;
  const std::string Name = Dir.File("held.csv");
  wintest::WriteWhole(Name, "an older table");
  std::string Note = "Tabulor: could not remove the incomplete file ";
  Note.append(Name).append(": ").append(wintest::SystemText(ERROR_SHARING_VIOLATION));
  std::string Pattern = "^";
  Pattern.append(wintest::Literal(Note)).append("\n$");
  EXPECT_EXIT(
      {
        const HANDLE Held = ::CreateFileW(wintest::Wide(Name).c_str(), GENERIC_READ,
                                          FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                          OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (Held == INVALID_HANDLE_VALUE) std::exit(2);
        TTxtFile F;
        std::string ErrMsg;
        if (!TxtCreate(F, Name, ErrMsg)) std::exit(3);
        TxtWriteLine(F, "\"1 L\",\"x\",\"\"");
        bool Closed = true;
        {
          const wintest::TLateWriteFailure Late(wintest::TLateWrite::Flush);
          Closed = TxtClose(F, ErrMsg);
        }
        LARGE_INTEGER Size{};
        if (Closed || ErrMsg != "Cannot close file[TxtClose]" || !::GetFileSizeEx(Held, &Size) ||
            Size.QuadPart != 0) {
          std::exit(4);
        }
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), Pattern);
}

}  // namespace
}  // namespace tabulor
