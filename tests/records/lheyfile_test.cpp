// Tests of telling a file's framing and of opening it at its first record.
#include "records/lheyfile.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "records/recfiles.h"
#include "writer/bytes.h"
#include "writer/recwriter.h"

namespace tabulor {
namespace {

using rectest::BackingName;
using rectest::Content;
using rectest::kBackings;
using rectest::TTestFile;
using writer::TBytes;
using writer::TFraming;
using writer::TRecWriter;

// Checks how a record file's framing, Fujitsu or Lahey, is told from its bytes, and how the file
// is then opened at its first record. GoodFile, WithTail and Written build the bytes, good or
// damaged, and KindCases pairs them with the expected verdict, framing flag and message. The tests
// put those bytes behind a disk or memory file and pass them to IsWhichLaheyFile, IsLaheyFile and
// OpenLaheyFile. Each layer that fails adds its own bracketed tag to the message, innermost first,
// so the expected texts also pin the path of the calls.
TEST(FlavourNames, AreIndexedByOldLahey) {
  EXPECT_STREQ("New Fujitsu", FlavourNames[0]);
  EXPECT_STREQ("Old Lahey", FlavourNames[1]);
}

// Files made record by record; N good records begin with a 4-byte name.
std::vector<uint8_t> GoodFile(TFraming Framing, int32_t N) {
  TRecWriter W(Framing);
  // The file test wants a first record of exactly 4 bytes, hence the name. The others differ in
  // length: N = 3 gives records of 4, 21 and 22 bytes.
  for (int32_t I = 0; I < N; ++I) W.Record(I == 0 ? TBytes().Raw("ABCD") : Content(20 + I, 1));
  return W.Bytes();
}

// The tail follows the last trailer as raw bytes, outside any framing, so a reader takes it for
// the start of another record.
std::vector<uint8_t> WithTail(std::vector<uint8_t> Bytes, const std::vector<uint8_t>& Tail) {
  Bytes.insert(Bytes.end(), Tail.begin(), Tail.end());
  return Bytes;
}

// LastShape reaches the last record only; the ones before it are well formed, so a wrong trailer
// is met after good records have been read.
std::vector<uint8_t> Written(TFraming Framing, const std::vector<TBytes>& Records,
                             const writer::TRecShape& LastShape = {}) {
  TRecWriter W(Framing);
  for (size_t I = 0; I < Records.size(); ++I) {
    W.Record(Records[I], I + 1 == Records.size() ? LastShape : writer::TRecShape{});
  }
  return W.Bytes();
}

// One file and what the file test must say of it. Every failing case expects Fujitsu to be true,
// because the Fujitsu attempt is the one that reports; every passing case expects an empty
// message.
struct TKindCase {
  const char* Name;
  std::vector<uint8_t> Bytes;
  bool Ok;
  bool Fujitsu;
  std::string ErrMsg;  // "@" stands for the file's name
};

std::vector<TKindCase> KindCases() {
  const TBytes Name4 = TBytes().Raw("ABCD");
  // Where a file breaks off decides the tags. Two stray bytes after the second record are too few
  // for a 4-byte length, so the message carries [FujiGetRecLen]; a head of 10 followed by 5 bytes
  // has its length but not its contents, so that tag is absent. The same two stray bytes after
  // five good records do no harm, since the test has stopped by then.
  std::vector<TKindCase> Cases = {
      {"empty file", {}, false, true, "Empty file:@ [IsWhichLaheyFile]"},
      {"one good 4-byte Fujitsu record", GoodFile(TFraming::Fujitsu, 1), true, true, ""},
      {"three good Fujitsu records", GoodFile(TFraming::Fujitsu, 3), true, true, ""},
      {"five good Fujitsu records, then stray bytes",
       WithTail(GoodFile(TFraming::Fujitsu, 5), {1, 2}), true, true, ""},
      {"Fujitsu, 2 stray bytes after the last record",
       WithTail(GoodFile(TFraming::Fujitsu, 2), {1, 2}), false, true,
       "Unexpected end-of-file [FileRead] [FujiGetRecLen] [IsWhichLaheyFile]"},
      {"Fujitsu, first record 6 bytes", Written(TFraming::Fujitsu, {Content(6)}), false, true,
       "First record not length 4 [IsWhichLaheyFile]"},
      {"Fujitsu, a head of 8,000,001", TBytes().Long(8000001).Buf, false, true,
       "File record too long [IsWhichLaheyFile]"},
      {"Fujitsu, negative length", TBytes().Long(-4).Buf, false, true,
       "RecLen<0 [FujiGetRecLen] [IsWhichLaheyFile]"},
      {"Fujitsu, second record cut",
       WithTail(GoodFile(TFraming::Fujitsu, 1), TBytes().Long(10).Bytes(5, 0).Buf), false, true,
       "Unexpected end-of-file [FileRead] [IsWhichLaheyFile]"},
      {"Fujitsu, second trailer wrong",
       Written(TFraming::Fujitsu, {Name4, Content(10)}, {.TrailerValue = 11}), false, true,
       "Bad RecLenCheck value [FujiChkRecLen] [IsWhichLaheyFile]"},
      {"one good Lahey record", GoodFile(TFraming::Lahey, 1), true, false, ""},
      {"three good Lahey records", GoodFile(TFraming::Lahey, 3), true, false, ""},
      {"five good Lahey records, then stray bytes", WithTail(GoodFile(TFraming::Lahey, 5), {7}),
       true, false, ""},
      // From here on the file starts with 253 and fails the Lahey checks, so the Fujitsu
      // attempt's message is the one given.
      {"the marker alone",
       {253},
       false,
       true,
       "Unexpected end-of-file [FileRead] [FujiGetRecLen] [IsWhichLaheyFile]"},
      // 253, 24, 0, 0 read as a Fujitsu length is 6397.
      {"Lahey, first record 6 bytes", Written(TFraming::Lahey, {TBytes().Bytes(6, 0)}), false, true,
       "First record not length 4 [IsWhichLaheyFile]"},
      // 253, 16, 'A', 'B' read as a Fujitsu length is beyond the limit.
      {"Lahey, second trailer wrong",
       Written(TFraming::Lahey, {Name4, Content(10)}, {.TrailerValue = 3}), false, true,
       "File record too long [IsWhichLaheyFile]"},
      {"Lahey, second record too long",
       WithTail(GoodFile(TFraming::Lahey, 1), writer::LaheyHead(8000001, 4)), false, true,
       "File record too long [IsWhichLaheyFile]"},
      {"Lahey, 2 stray bytes after the last record",
       WithTail(GoodFile(TFraming::Lahey, 2), {0x02, 0x01}), false, true,
       "File record too long [IsWhichLaheyFile]"},
  };
  return Cases;
}

std::string WithName(std::string Text, const std::string& Name) {
  // Only the first "@" is replaced, so one inside the file's own name stays as it is; texts
  // without the sign come back unchanged.
  const size_t At = Text.find('@');
  if (At != std::string::npos) Text.replace(At, 1, Name);
  return Text;
}

TEST(IsWhichLaheyFile, TellsTheFramingOrGivesTheFujitsuMessage) {
  for (const auto Backing : kBackings) {
    for (const TKindCase& Case : KindCases()) {
      SCOPED_TRACE(std::string(BackingName(Backing)) + ": " + Case.Name);
      TTestFile File(Backing, Case.Bytes);
      // The flag starts as the opposite of the expected value and the message as old text, so a
      // call that leaves either one unset fails the checks.
      bool Fujitsu = !Case.Fujitsu;
      std::string ErrMsg = "stale";
      EXPECT_EQ(Case.Ok, IsWhichLaheyFile(File.Input(), Fujitsu, ErrMsg));
      EXPECT_EQ(Case.Fujitsu, Fujitsu);
      EXPECT_EQ(WithName(Case.ErrMsg, File.Name()), ErrMsg);
      // IsLaheyFile is the same test with the framing dropped.
      EXPECT_EQ(Case.Ok, IsLaheyFile(File.Input(), ErrMsg));
      EXPECT_EQ(WithName(Case.ErrMsg, File.Name()), ErrMsg);
      // The name of a memory file leads to nothing on disk, so the forms that take a name can be
      // tried on the disk backing only.
      if (Backing != rectest::TBacking::Disk) continue;
      // The forms that take a name open it once and say the same.
      Fujitsu = !Case.Fujitsu;
      EXPECT_EQ(Case.Ok, IsWhichLaheyFile(File.Name(), Fujitsu, ErrMsg));
      EXPECT_EQ(Case.Fujitsu, Fujitsu);
      EXPECT_EQ(WithName(Case.ErrMsg, File.Name()), ErrMsg);
      EXPECT_EQ(Case.Ok, IsLaheyFile(File.Name(), ErrMsg));
      EXPECT_EQ(WithName(Case.ErrMsg, File.Name()), ErrMsg);
    }
  }
}

TEST(IsWhichLaheyFile, RefusesAMissingFile) {
  const std::string Name = rectest::UniquePath("missing");
  // Starts as false to show that the flag is set to true even when there is no file to read a byte
  // from.
  bool Fujitsu = false;
  std::string ErrMsg;
  EXPECT_FALSE(IsWhichLaheyFile(Name, Fujitsu, ErrMsg));
  EXPECT_TRUE(Fujitsu);
  EXPECT_EQ("No such file:" + Name + " [IsWhichLaheyFile]", ErrMsg);
}

// Only the first five records are tried: a fault after them is not the file test's business.
TEST(IsWhichLaheyFile, ReadsNoFurtherThanFiveRecords) {
  for (const bool Fujitsu : {true, false}) {
    SCOPED_TRACE(rectest::FramingName(Fujitsu));
    const TFraming Framing = rectest::FramingOf(Fujitsu);
    TRecWriter W(Framing);
    W.Record(TBytes().Raw("ABCD"));
    for (int I = 0; I < 4; ++I) W.Record(Content(30));
    // The sixth record, after five good ones, has a wrong trailer. KindCases shows that such a
    // trailer in the second record fails the test, so success here means that this one was never
    // reached.
    W.Record(Content(30), {.TrailerValue = 1});
    TTestFile File(rectest::TBacking::Memory, W.Bytes());
    bool Got = !Fujitsu;
    std::string ErrMsg;
    EXPECT_TRUE(IsWhichLaheyFile(File.Input(), Got, ErrMsg)) << ErrMsg;
    EXPECT_EQ(Fujitsu, Got);
  }
}

TEST(OpenLaheyFile, LeavesTheFilePositionedAtItsFirstRecord) {
  for (const auto Backing : kBackings) {
    for (const bool Fujitsu : {true, false}) {
      SCOPED_TRACE(std::string(BackingName(Backing)) + " " + rectest::FramingName(Fujitsu));
      TTestFile File(Backing, GoodFile(rectest::FramingOf(Fujitsu), 2));
      TInFile F;
      bool Got = !Fujitsu;
      std::string ErrMsg = "stale";
      ASSERT_TRUE(OpenLaheyFile(F, File.Input(), Got, ErrMsg)) << ErrMsg;
      EXPECT_EQ("", ErrMsg);
      EXPECT_EQ(Fujitsu, Got);
      // A Lahey file starts with the marker byte 253, so its first record begins at position 1; a
      // Fujitsu file has no marker and starts at 0.
      EXPECT_EQ(Fujitsu ? 0 : 1, F.Pos);
      EXPECT_FALSE(F.ReadNotSeek);
      int32_t RecLen = 0;
      // The file test has already read both records. Getting the 4-byte name here shows that its
      // reading did not move the position F starts from.
      ASSERT_TRUE(GetLaheyRec(F, RecBuf(), RecLen, Fujitsu, ErrMsg)) << ErrMsg;
      EXPECT_EQ(4, RecLen);
      EXPECT_EQ('A', RecBuf()[0]);
      // Opening an open TInFile again closes it first; the form that takes a name opens the file
      // for this reader alone.
      if (Backing == rectest::TBacking::Disk) {
        ASSERT_TRUE(OpenLaheyFile(F, File.Name(), Got, ErrMsg)) << ErrMsg;
        EXPECT_NE(&File.Input(), F.In);
        EXPECT_EQ(F.Own.get(), F.In);
      } else {
        ASSERT_TRUE(OpenLaheyFile(F, File.Input(), Got, ErrMsg)) << ErrMsg;
        EXPECT_EQ(&File.Input(), F.In);
      }
      // F had moved past the first record before it was opened again, so the position must be set
      // anew and not carried over.
      EXPECT_EQ(Fujitsu ? 0 : 1, F.Pos);
      ASSERT_TRUE(GetLaheyRec(F, RecBuf(), RecLen, Fujitsu, ErrMsg)) << ErrMsg;
      EXPECT_EQ(4, RecLen);
    }
  }
}

TEST(OpenLaheyFile, FailsWithTheFileTestsMessageAndLeavesTheFileClosed) {
  for (const auto Backing : kBackings) {
    SCOPED_TRACE(BackingName(Backing));
    // The single stray byte is too short for the second record's length. The file itself opens
    // well, so this failure comes after the opening and F must still end up closed.
    TTestFile File(Backing, WithTail(GoodFile(TFraming::Fujitsu, 1), {9}));
    TInFile F;
    bool Fujitsu = false;
    std::string ErrMsg;
    EXPECT_FALSE(OpenLaheyFile(F, File.Input(), Fujitsu, ErrMsg));
    EXPECT_EQ(
        "Unexpected end-of-file [FileRead] [FujiGetRecLen] [IsWhichLaheyFile] [OpenLaheyFile]",
        ErrMsg);
    EXPECT_FALSE(InFileOpen(F));
  }
  const std::string Missing = rectest::UniquePath("missing");
  TInFile F;
  bool Fujitsu = false;
  std::string ErrMsg;
  EXPECT_FALSE(OpenLaheyFile(F, Missing, Fujitsu, ErrMsg));
  EXPECT_EQ("No such file:" + Missing + " [IsWhichLaheyFile] [OpenLaheyFile]", ErrMsg);
}

TEST(OpenLaheyFile, TheSeamForcesSkippingByReading) {
  TTestFile File(rectest::TBacking::Memory, GoodFile(TFraming::Lahey, 1));
  TInFile F;
  bool Fujitsu = true;
  std::string ErrMsg;
  {
    // The seam is looked at when the file is opened, so F keeps the setting until the next open.
    // The file is far too small for the size rule to ask for reading, which leaves the seam as the
    // only cause.
    rectest::TForceReadNotSeek Force(true);
    ASSERT_TRUE(OpenLaheyFile(F, File.Input(), Fujitsu, ErrMsg)) << ErrMsg;
    EXPECT_TRUE(F.ReadNotSeek);
  }
  ASSERT_TRUE(OpenLaheyFile(F, File.Input(), Fujitsu, ErrMsg)) << ErrMsg;
  EXPECT_FALSE(F.ReadNotSeek);
}

// The rule is taken from the size in KB: 2,097,151 KB or more reads. The files are sparse: a
// good start, then a hole up to the size.
TEST(OpenLaheyFile, SetsReadNotSeekFromTheFileSize) {
  struct TCase {
    const char* Name;
    int64_t Bytes;
    bool ReadNotSeek;
  };
  // The size in KB is rounded down: 2,147,482,624 bytes are exactly 2,097,151 KB, while one byte
  // less counts as 2,097,150 KB and still seeks.
  const TCase Cases[] = {
      {"one byte under 2,097,151 KB", int64_t{ReadNotSeekKB} * 1024 - 1, false},
      {"exactly 2,097,151 KB", int64_t{ReadNotSeekKB} * 1024, true},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    rectest::TScopedPath Path;
    std::string ErrMsg;
    // Five good records are as many as the file test reads, so it finishes before it comes to the
    // hole.
    ASSERT_TRUE(writer::SaveBytes(Path.Name(), GoodFile(TFraming::Fujitsu, 5), ErrMsg)) << ErrMsg;
    std::error_code Ec;
    std::filesystem::resize_file(Path.Name(), static_cast<uintmax_t>(Case.Bytes), Ec);
    // A file system that cannot make so large a file ends the whole test as skipped, not just this
    // case.
    if (Ec) GTEST_SKIP() << "no large sparse file here: " << Ec.message();
    TInFile F;
    bool Fujitsu = false;
    ASSERT_TRUE(OpenLaheyFile(F, Path.Name(), Fujitsu, ErrMsg)) << ErrMsg;
    EXPECT_TRUE(Fujitsu);
    EXPECT_EQ(Case.ReadNotSeek, F.ReadNotSeek);
  }
}

}  // namespace
}  // namespace tabulor
