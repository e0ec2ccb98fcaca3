// Tests of block-buffered input: exact reads, end-of-file variants and skips in both modes.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "records/lheyfile.h"
#include "records/recfiles.h"
#include "testhooks.h"
#include "testutil.h"

namespace tabulor {
namespace {

using rectest::BackingName;
using rectest::kBackings;
using rectest::Pattern;
using rectest::TTestFile;

constexpr int64_t kMiB = int64_t{1} << 20;

TEST(OpenInFile, RefusesAMissingFile) {
  TInFile F;
  EXPECT_FALSE(OpenInFile(F, rectest::UniquePath("missing")));
  EXPECT_FALSE(InFileOpen(F));
}

TEST(OpenInFile, KnowsTheSizeAndGivesASmallFileABlockOfItsOwnSize) {
  for (const auto Backing : kBackings) {
    SCOPED_TRACE(BackingName(Backing));
    TTestFile File(Backing, Pattern(1000));
    TInFile F;
    ASSERT_TRUE(OpenInFile(F, File.Input()));
    EXPECT_EQ(1000, F.Size);
    EXPECT_EQ(1000, BlockCount(F.Block));
    EXPECT_EQ(0, F.Pos);
    EXPECT_FALSE(F.ReadNotSeek);
    CloseInFile(F);
    EXPECT_FALSE(InFileOpen(F));
    EXPECT_EQ(-1, F.Size);
  }
}

// A folder's entry may give a size the file no longer has (a link's entry gives 0, an entry
// written before the file grew gives less): the open file's own size caps the reads.
TEST(OpenInFile, TakesTheSizeOfTheOpenFileNotOfItsFoldersEntry) {
  const int64_t Size = 3000;
  struct TCase {
    const char* Name;
    int64_t EntryBytes;
  };
  const TCase Cases[] = {{"an entry of 0 bytes", 0},
                         {"an entry of fewer bytes", Size / 2},
                         {"an entry of more bytes", 2 * Size}};
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    TTestFile File(rectest::TBacking::Disk, Pattern(Size));
    const rectest::TStaleFolderEntry Stale(Case.EntryBytes);
    ASSERT_EQ(Case.EntryBytes, PlatFileSizeBytes(File.Name()));
    TInFile F;
    ASSERT_TRUE(OpenInFile(F, File.Name()));
    EXPECT_EQ(Size, F.Size);
    EXPECT_EQ(Size, BlockCount(F.Block));
    EXPECT_TRUE(SkipBytes(F, Size - 10));
    std::string ErrMsg;
    std::vector<uint8_t> Got(10);
    ASSERT_TRUE(FileRead(F, Got.data(), 10, ErrMsg)) << ErrMsg;
    EXPECT_EQ(Pattern(10, Size - 10), Got);
    EXPECT_FALSE(SkipBytes(F, 1));
    EXPECT_EQ(Size, F.Pos);
  }
}

// A refused block costs speed, never correctness: every read then goes to the system.
TEST(OpenInFile, WithoutMemoryForTheBlockReadsStraightFromTheSystem) {
  for (const auto Backing : kBackings) {
    SCOPED_TRACE(BackingName(Backing));
    TTestFile File(Backing, Pattern(3000));
    TInFile F;
    SetAllocFailAt(1);
    const bool Opened = OpenInFile(F, File.Input());
    SetAllocFailAt(0);
    ASSERT_TRUE(Opened);
    EXPECT_EQ(0, BlockCount(F.Block));
    std::string ErrMsg;
    std::vector<uint8_t> Got(10);
    ASSERT_TRUE(FileRead(F, Got.data(), 10, ErrMsg));
    ASSERT_TRUE(SkipBytes(F, 1000));
    ASSERT_TRUE(FileRead(F, Got.data(), 10, ErrMsg));
    EXPECT_EQ(Pattern(10, 1010), Got);
    Got.resize(2000);
    EXPECT_FALSE(FileRead(F, Got.data(), 1990, ErrMsg));
    EXPECT_EQ("Unexpected end-of-file [FileRead]", ErrMsg);
  }
}

// Reads of mixed sizes across block boundaries, through the block and straight past it, must
// hand out the file's bytes in order with an exact position.
TEST(FileRead, HandsOutTheBytesInOrderAcrossBlocks) {
  const int64_t Size = 3 * kMiB + 123;
  const std::vector<int64_t> Steps = {1, 3, kMiB - 10, 20, 2 * kMiB, 7, 0, 5, 50};
  for (const auto Backing : kBackings) {
    SCOPED_TRACE(BackingName(Backing));
    TTestFile File(Backing, Pattern(Size));
    TInFile F;
    ASSERT_TRUE(OpenInFile(F, File.Input()));
    ASSERT_EQ(kMiB, BlockCount(F.Block));
    int64_t Pos = 0;
    std::string ErrMsg = "stale";
    for (const int64_t N : Steps) {
      SCOPED_TRACE(N);
      std::vector<uint8_t> Got(static_cast<size_t>(N) + 1, 0xEE);
      ASSERT_TRUE(FileRead(F, Got.data(), N, ErrMsg));
      EXPECT_EQ("", ErrMsg);
      Got.pop_back();
      EXPECT_EQ(Pattern(N, Pos), Got);
      Pos += N;
      EXPECT_EQ(Pos, F.Pos);
    }
    const int64_t Left = Size - Pos;
    std::vector<uint8_t> Tail(static_cast<size_t>(Left) + 10);
    EXPECT_FALSE(FileRead(F, Tail.data(), Left + 10, ErrMsg));
    EXPECT_EQ("Unexpected end-of-file [FileRead]", ErrMsg);
    Tail.resize(static_cast<size_t>(Left));
    EXPECT_EQ(Pattern(Left, Pos), Tail);
    EXPECT_EQ(Size, F.Pos);
    EXPECT_EQ(Size, F.Size);
  }
}

TEST(FileRead, ALargeReadGoesStraightIntoTheDestination) {
  for (const auto Backing : kBackings) {
    SCOPED_TRACE(BackingName(Backing));
    TTestFile File(Backing, Pattern(4 * kMiB));
    TInFile F;
    ASSERT_TRUE(OpenInFile(F, File.Input()));
    std::string ErrMsg;
    uint8_t One = 0;
    ASSERT_TRUE(FileRead(F, &One, 1, ErrMsg));
    ASSERT_EQ(0, F.BlockStart);
    ASSERT_EQ(kMiB, F.BlockLen);
    // The rest of the block is copied out; the two megabytes after it are not staged in it.
    std::vector<uint8_t> Big(static_cast<size_t>(3 * kMiB - 1));
    ASSERT_TRUE(FileRead(F, Big.data(), 3 * kMiB - 1, ErrMsg));
    EXPECT_EQ(Pattern(3 * kMiB - 1, 1), Big);
    EXPECT_EQ(0, F.BlockStart);
    EXPECT_EQ(3 * kMiB, F.OsPos);
    // A small read after it fills the block from the new position.
    ASSERT_TRUE(FileRead(F, &One, 1, ErrMsg));
    EXPECT_EQ(rectest::PatternByte(3 * kMiB), One);
    EXPECT_EQ(3 * kMiB, F.BlockStart);
  }
}

// A request that the block cannot serve goes straight into the destination from 64 KB on, so
// that the values of a large record are not copied twice; the fill after it is short, since the
// next large record may follow a few bytes later, and the fill after that is whole again.
TEST(FileRead, AMediumReadGoesStraightAndTheNextFillIsShort) {
  constexpr int64_t kStraight = 64 << 10;
  for (const auto Backing : kBackings) {
    SCOPED_TRACE(BackingName(Backing));
    TTestFile File(Backing, Pattern(4 * kMiB));
    TInFile F;
    ASSERT_TRUE(OpenInFile(F, File.Input()));
    std::string ErrMsg;
    std::vector<uint8_t> Got(static_cast<size_t>(kMiB));
    ASSERT_TRUE(FileRead(F, Got.data(), 10, ErrMsg));
    ASSERT_EQ(kMiB, F.BlockLen);
    // The block's rest and 64 KB past it.
    Got.resize(static_cast<size_t>(kMiB - 10 + kStraight));
    ASSERT_TRUE(FileRead(F, Got.data(), kMiB - 10 + kStraight, ErrMsg));
    EXPECT_EQ(Pattern(kMiB - 10 + kStraight, 10), Got);
    EXPECT_EQ(0, F.BlockStart);
    EXPECT_EQ(kMiB + kStraight, F.OsPos);
    // Less than 64 KB is staged, in a short fill.
    Got.resize(static_cast<size_t>(kStraight - 1));
    ASSERT_TRUE(FileRead(F, Got.data(), kStraight - 1, ErrMsg));
    EXPECT_EQ(Pattern(kStraight - 1, kMiB + kStraight), Got);
    EXPECT_EQ(kMiB + kStraight, F.BlockStart);
    EXPECT_EQ(kStraight, F.BlockLen);
    // The fill after a staged one is a whole block.
    Got.resize(2);
    ASSERT_TRUE(FileRead(F, Got.data(), 2, ErrMsg));
    EXPECT_EQ(Pattern(2, kMiB + 2 * kStraight - 1), Got);
    EXPECT_EQ(kMiB + 2 * kStraight, F.BlockStart);
    EXPECT_EQ(kMiB, F.BlockLen);
    EXPECT_EQ(kMiB + 2 * kStraight + 1, F.Pos);
  }
}

// The variant used where a record may begin tells a clean end from a cut one.
TEST(FileRead, AtEndVariantTellsACleanEndFromACutOne) {
  struct TCase {
    const char* Name;
    int64_t FileSize;
    int64_t N;
    bool Ok;
    bool AtEnd;
    const char* ErrMsg;
  };
  const TCase Cases[] = {
      {"all bytes there", 6, 4, true, false, ""},
      {"no byte left", 0, 4, true, true, ""},
      {"some but not all", 2, 4, false, true, "Unexpected end-of-file [FileRead]"},
      {"nothing asked", 0, 0, true, false, ""},
  };
  for (const auto Backing : kBackings) {
    for (const TCase& Case : Cases) {
      SCOPED_TRACE(std::string(BackingName(Backing)) + ": " + Case.Name);
      TTestFile File(Backing, Pattern(Case.FileSize));
      TInFile F;
      ASSERT_TRUE(OpenInFile(F, File.Input()));
      uint8_t Buf[8] = {};
      bool AtEnd = !Case.AtEnd;
      std::string ErrMsg = "stale";
      EXPECT_EQ(Case.Ok, FileRead(F, Buf, Case.N, AtEnd, ErrMsg));
      EXPECT_EQ(Case.AtEnd, AtEnd);
      EXPECT_EQ(Case.ErrMsg, ErrMsg);
    }
  }
}

// Skips by position and by reading: both report a file that ends first and leave the position
// at its end, so that the next read meets the end.
TEST(SkipBytes, MovesByPositionOrByReadingAndReportsTheEnd) {
  const int64_t Size = 2 * kMiB + kMiB / 2;
  struct TStep {
    int64_t N;
    bool Ok;
    int64_t PosAfter;
  };
  const TStep Steps[] = {
      {10, true, 10},                       // inside the block
      {kMiB, true, kMiB + 10},              // beyond it
      {Size - kMiB - 20, true, Size - 10},  // to ten bytes before the end
      {10, true, Size},                     // exactly to the end
      {1, false, Size},                     // past it
  };
  for (const auto Backing : kBackings) {
    for (const bool ReadNotSeek : {false, true}) {
      SCOPED_TRACE(std::string(BackingName(Backing)) + (ReadNotSeek ? " reading" : " seeking"));
      TTestFile File(Backing, Pattern(Size));
      TInFile F;
      ASSERT_TRUE(OpenInFile(F, File.Input()));
      F.ReadNotSeek = ReadNotSeek;
      for (const TStep& Step : Steps) {
        SCOPED_TRACE(Step.PosAfter);
        EXPECT_EQ(Step.Ok, SkipBytes(F, Step.N));
        EXPECT_EQ(Step.PosAfter, F.Pos);
      }
      uint8_t B = 0;
      bool AtEnd = false;
      std::string ErrMsg;
      EXPECT_TRUE(FileRead(F, &B, 1, AtEnd, ErrMsg));
      EXPECT_TRUE(AtEnd);
    }
  }
}

TEST(SkipBytes, PastTheEndInOneStepReportsTheEnd) {
  for (const auto Backing : kBackings) {
    for (const bool ReadNotSeek : {false, true}) {
      SCOPED_TRACE(std::string(BackingName(Backing)) + (ReadNotSeek ? " reading" : " seeking"));
      TTestFile File(Backing, Pattern(100));
      TInFile F;
      ASSERT_TRUE(OpenInFile(F, File.Input()));
      F.ReadNotSeek = ReadNotSeek;
      ASSERT_TRUE(SkipBytes(F, 40));
      EXPECT_FALSE(SkipBytes(F, 61));
      EXPECT_EQ(100, F.Pos);
    }
  }
}

TEST(SkipBytes, InsideTheBlockNeedsNoSystemCall) {
  for (const auto Backing : kBackings) {
    SCOPED_TRACE(BackingName(Backing));
    TTestFile File(Backing, Pattern(2 * kMiB));
    TInFile F;
    ASSERT_TRUE(OpenInFile(F, File.Input()));
    std::string ErrMsg;
    uint8_t B = 0;
    ASSERT_TRUE(FileRead(F, &B, 1, ErrMsg));
    const int64_t OsPos = F.OsPos;
    ASSERT_TRUE(SkipBytes(F, 1000));
    ASSERT_TRUE(FileRead(F, &B, 1, ErrMsg));
    EXPECT_EQ(rectest::PatternByte(1001), B);
    EXPECT_EQ(OsPos, F.OsPos);
    EXPECT_EQ(0, F.BlockStart);
  }
}

// Skipping by reading lands the bytes in the record buffer, in pieces no longer than it.
TEST(SkipBytes, ByReadingTakesALongSkipInPiecesOfTheBuffer) {
  const int64_t Long = 2 * (int64_t{MaxHarBuf} + 1) + 7;
  for (const auto Backing : kBackings) {
    SCOPED_TRACE(BackingName(Backing));
    TTestFile File(Backing, Pattern(Long + 5));
    TInFile F;
    ASSERT_TRUE(OpenInFile(F, File.Input()));
    F.ReadNotSeek = true;
    ASSERT_TRUE(SkipBytes(F, Long));
    EXPECT_EQ(Long, F.Pos);
    // The last piece is the 7 bytes before the position.
    EXPECT_EQ(Pattern(7, Long - 7), std::vector<uint8_t>(RecBuf(), RecBuf() + 7));
    std::string ErrMsg;
    uint8_t B = 0;
    ASSERT_TRUE(FileRead(F, &B, 1, ErrMsg));
    EXPECT_EQ(rectest::PatternByte(Long), B);
    EXPECT_FALSE(SkipBytes(F, 5));
    EXPECT_EQ(Long + 5, F.Pos);
  }
}

// An error of the system is no end of file: the run stops at once with the platform's message.
TEST(FileReadDeathTest, AnErrorOfTheSystemStopsTheRun) {
  struct TCase {
    const char* Name;
    int64_t Skip;  // to the end of the block: the next read reads on; beyond it: further on
  };
  const TCase Cases[] = {{"reading on", kMiB - 1}, {"reading further on", 2 * kMiB}};
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    TTestFile File(rectest::TBacking::Disk, Pattern(3 * kMiB));
    TInFile F;
    ASSERT_TRUE(OpenInFile(F, File.Input()));
    std::string ErrMsg;
    uint8_t B = 0;
    ASSERT_TRUE(FileRead(F, &B, 1, ErrMsg));
    ASSERT_TRUE(SkipBytes(F, Case.Skip));
    const std::string Out = testutil::StdoutOfFatalRun([&F, &B, &ErrMsg] {
      F.In->Os.Handle = 1 << 20;  // a descriptor that is not open
      (void)FileRead(F, &B, 1, ErrMsg);
    });
    // The message goes to standard output with every other.
    EXPECT_NE(std::string::npos, Out.find("input/output error while reading")) << Out;
  }
}

TEST(RecBuf, IsOneBufferOfMaxHarBufPlusOneBytes) {
  uint8_t* Buf = RecBuf();
  ASSERT_NE(nullptr, Buf);
  EXPECT_EQ(Buf, RecBuf());
  Buf[0] = 1;
  Buf[MaxHarBuf] = 2;
  EXPECT_EQ(1, RecBuf()[0]);
  EXPECT_EQ(2, RecBuf()[MaxHarBuf]);
}

}  // namespace
}  // namespace tabulor
