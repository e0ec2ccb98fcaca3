// Tests of the head and trailer of single records in both framings.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "records/lheyfile.h"
#include "records/recfiles.h"
#include "writer/bytes.h"
#include "writer/recwriter.h"

namespace tabulor {
namespace {

using rectest::BackingName;
using rectest::kBackings;
using rectest::TTestFile;
using writer::TBytes;
using writer::TFraming;
using writer::TRecWriter;

// The two low bits of a code hold the number of extra bytes, so 1 to 4 bytes leave 6, 14, 22 or 30
// bits for the value. That puts the steps after 63, 16383 and 4194303. The table takes both sides
// of each step.
TEST(LenCodeBytes, StepsAtEachLimitOfTheCode) {
  struct TCase {
    int64_t V;
    int32_t Bytes;
  };
  // (1 << 30) + 3 is the largest 4-byte length, (1 << 30) - 1, plus its 4-byte head: it no longer
  // fits in 30 bits but still has to give 4, because trailer sizes are worked out from such sums.
  // A negative value counts as one byte.
  const TCase Cases[] = {{0, 1},       {63, 1},      {64, 2},      {16383, 2},
                         {16384, 3},   {4194303, 3}, {4194304, 4}, {(int64_t{1} << 30) + 3, 4},
                         {8000001, 4}, {-1, 1}};
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.V);
    EXPECT_EQ(Case.Bytes, LenCodeBytes(Case.V));
  }
}

// Heads of 1 to 4 bytes, minimal and not: the length and RecLenCheck = RecLen + head size.
TEST(GetRecLenA, DecodesHeadsOfOneToFourBytes) {
  struct TCase {
    const char* Name;
    // The bytes of the head alone; no data follows, so a decoder that read past its head would
    // fail here.
    std::vector<uint8_t> Head;
    int32_t RecLen;
  };
  // A head is stored low byte first as length * 4 + extra bytes. 252 is 63 * 4 + 0, and the bytes
  // 1, 1 are 257 = 64 * 4 + 1. The row with 4 in 3 bytes shows that the count bits decide how much
  // is read, not the size of the length: its RecLenCheck must be 4 + 3 = 7, where a minimal head
  // would give 5.
  const TCase Cases[] = {
      {"63 in the single byte 252", {252}, 63},
      {"64 in the two bytes 1, 1", {1, 1}, 64},
      {"16383 in 2 bytes", writer::LaheyHead(16383, 2), 16383},
      {"16384 in 3 bytes", writer::LaheyHead(16384, 3), 16384},
      {"4194303 in 3 bytes", writer::LaheyHead(4194303, 3), 4194303},
      {"4194304 in 4 bytes", writer::LaheyHead(4194304, 4), 4194304},
      {"the largest 4-byte code", {0xFF, 0xFF, 0xFF, 0xFF}, (1 << 30) - 1},
      {"4 in 3 bytes", writer::LaheyHead(4, 3), 4},
      {"0 in 1 byte", {0}, 0},
  };
  for (const auto Backing : kBackings) {
    for (const TCase& Case : Cases) {
      SCOPED_TRACE(std::string(BackingName(Backing)) + ": " + Case.Name);
      TTestFile File(Backing, Case.Head);
      TInFile F;
      ASSERT_TRUE(OpenInFile(F, File.Input()));
      // The outputs start at values that no row expects, so the checks below fail if the call
      // leaves one of them unset.
      int32_t RecLen = -1;
      int32_t RecLenCheck = -1;
      bool AtEnd = true;
      std::string ErrMsg = "stale";
      ASSERT_TRUE(GetRecLenA(F, RecLen, RecLenCheck, AtEnd, ErrMsg)) << ErrMsg;
      EXPECT_FALSE(AtEnd);
      EXPECT_EQ("", ErrMsg);
      EXPECT_EQ(Case.RecLen, RecLen);
      EXPECT_EQ(Case.RecLen + static_cast<int32_t>(Case.Head.size()), RecLenCheck);
      // The position must stand right behind the head, at the first data byte.
      EXPECT_EQ(static_cast<int64_t>(Case.Head.size()), F.Pos);
    }
  }
}

TEST(GetRecLenA, TellsTheEndFromACutHead) {
  struct TCase {
    const char* Name;
    std::vector<uint8_t> Bytes;
    bool Ok;
    bool AtEnd;
    const char* ErrMsg;
  };
  // The count bits of 0x02 ask for two more bytes and those of 0x01 for one, so both heads run out
  // one byte early. A clean end is a success with AtEnd set; a head that has begun and can't be
  // finished is a failure with AtEnd false.
  const TCase Cases[] = {
      {"at the end", {}, true, true, ""},
      {"3-byte head with one byte after it",
       {0x02, 0x01},
       false,
       false,
       "Unexpected end-of-file [FileRead] [GetRecLenA]"},
      {"2-byte head alone", {0x01}, false, false, "Unexpected end-of-file [FileRead] [GetRecLenA]"},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    TTestFile File(rectest::TBacking::Memory, Case.Bytes);
    TInFile F;
    ASSERT_TRUE(OpenInFile(F, File.Input()));
    int32_t RecLen = 0;
    int32_t RecLenCheck = 0;
    // Starting from the opposite of the expected value proves that the call sets AtEnd on failure
    // as well as on success.
    bool AtEnd = !Case.AtEnd;
    std::string ErrMsg;
    EXPECT_EQ(Case.Ok, GetRecLenA(F, RecLen, RecLenCheck, AtEnd, ErrMsg));
    EXPECT_EQ(Case.AtEnd, AtEnd);
    EXPECT_EQ(Case.ErrMsg, ErrMsg);
  }
}

// Trailers of 1 to 4 bytes: their size follows the value, not the head.
TEST(ChkRecLen, ChecksTrailersOfOneToFourBytes) {
  struct TCase {
    const char* Name;
    std::vector<uint8_t> Trailer;
    // The value the trailer must hold: record length plus head size, as GetRecLenA returns it.
    int32_t RecLenCheck;
    bool Ok;
    const char* ErrMsg;
  };
  // A trailer mirrors the head: high byte first, with the count bits in its last byte. 66 * 4 + 1
  // = 265 is stored as 1, 9, while 64 * 4 + 1 = 257 reads the same both ways. The number of bytes
  // to read comes from RecLenCheck, so the lone 9 fails for 66, which needs two bytes. Wrong count
  // bits and a wrong value have separate messages.
  const TCase Cases[] = {
      {"5 in 1 byte", writer::LaheyTrailer(5, 1, 0), 5, true, ""},
      {"64 as the two bytes 1, 1", {1, 1}, 64, true, ""},
      {"66 as the two bytes 1, 9", {1, 9}, 66, true, ""},
      {"16384 in 3 bytes", writer::LaheyTrailer(16384, 3, 2), 16384, true, ""},
      {"4194304 in 4 bytes", writer::LaheyTrailer(4194304, 4, 3), 4194304, true, ""},
      {"8000004 in 4 bytes", writer::LaheyTrailer(8000004, 4, 3), 8000004, true, ""},
      {"count bits wrong", writer::LaheyTrailer(64, 2, 0), 64, false,
       "Bad NExtraCheck value [ChkRecLen]"},
      {"value wrong", writer::LaheyTrailer(65, 2, 1), 64, false,
       "Bad RecLenCheck value [ChkRecLen]"},
      {"too short for its value", {9}, 66, false, "Unexpected end-of-file [FileRead] [ChkRecLen]"},
  };
  for (const auto Backing : kBackings) {
    for (const TCase& Case : Cases) {
      SCOPED_TRACE(std::string(BackingName(Backing)) + ": " + Case.Name);
      TTestFile File(Backing, Case.Trailer);
      TInFile F;
      ASSERT_TRUE(OpenInFile(F, File.Input()));
      // The message must be cleared on success, not just left alone.
      std::string ErrMsg = "stale";
      EXPECT_EQ(Case.Ok, ChkRecLen(F, Case.RecLenCheck, ErrMsg));
      EXPECT_EQ(Case.ErrMsg, ErrMsg);
    }
  }
}

TEST(FujiGetRecLen, ReadsTheFourByteHead) {
  struct TCase {
    const char* Name;
    TBytes Bytes;
    bool Ok;
    bool AtEnd;
    int32_t RecLen;
    const char* ErrMsg;
  };
  // Unlike GetRecLenA, a head cut after two bytes comes back with AtEnd true as well as a failure,
  // so a caller has to look at the result before it trusts AtEnd. A negative length is refused,
  // yet RecLen still holds the -1 that was read.
  const TCase Cases[] = {
      {"a length", TBytes().Long(92), true, false, 92, ""},
      {"at the end", TBytes(), true, true, 0, ""},
      {"two stray bytes", TBytes().Bytes(2, 4), false, true, 0,
       "Unexpected end-of-file [FileRead] [FujiGetRecLen]"},
      {"negative", TBytes().Long(-1), false, false, -1, "RecLen<0 [FujiGetRecLen]"},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    TTestFile File(rectest::TBacking::Memory, Case.Bytes.Buf);
    TInFile F;
    ASSERT_TRUE(OpenInFile(F, File.Input()));
    // The rows that expect 0 can't tell a RecLen set to 0 from one left untouched.
    int32_t RecLen = 0;
    bool AtEnd = !Case.AtEnd;
    std::string ErrMsg;
    EXPECT_EQ(Case.Ok, FujiGetRecLen(F, RecLen, AtEnd, ErrMsg));
    EXPECT_EQ(Case.AtEnd, AtEnd);
    EXPECT_EQ(Case.RecLen, RecLen);
    EXPECT_EQ(Case.ErrMsg, ErrMsg);
  }
}

TEST(FujiChkRecLen, ChecksTheFourByteTrailer) {
  struct TCase {
    const char* Name;
    TBytes Bytes;
    bool Ok;
    const char* ErrMsg;
  };
  // Each trailer is checked against 92. In this framing the value is the plain record length, with
  // no head size added, and it takes four bytes whatever its size.
  const TCase Cases[] = {
      {"equal", TBytes().Long(92), true, ""},
      {"different", TBytes().Long(93), false, "Bad RecLenCheck value [FujiChkRecLen]"},
      {"cut", TBytes().Bytes(3, 0), false, "Unexpected end-of-file [FileRead] [FujiChkRecLen]"},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    TTestFile File(rectest::TBacking::Memory, Case.Bytes.Buf);
    TInFile F;
    ASSERT_TRUE(OpenInFile(F, File.Input()));
    std::string ErrMsg;
    EXPECT_EQ(Case.Ok, FujiChkRecLen(F, 92, ErrMsg));
    EXPECT_EQ(Case.ErrMsg, ErrMsg);
  }
}

// The two records whose trailer is longer than their head, byte for byte.
TEST(GetLaheyRecA, ReadsThe63And64ByteRecordsByteForByte) {
  struct TCase {
    const char* Name;
    std::vector<uint8_t> Head;
    int32_t RecLen;
    std::vector<uint8_t> Trailer;
  };
  // The trailer holds length plus head size. 63 + 1 = 64 no longer fits in one byte and gives 1,
  // 1; 64 + 2 = 66 gives 1, 9. Sizing the trailer like the head would break the 63-byte record.
  const TCase Cases[] = {
      {"63 bytes", {252}, 63, {1, 1}},
      {"64 bytes", {1, 1}, 64, {1, 9}},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    const std::vector<uint8_t> Data = rectest::Pattern(Case.RecLen);
    std::vector<uint8_t> Bytes = Case.Head;
    Bytes.insert(Bytes.end(), Data.begin(), Data.end());
    Bytes.insert(Bytes.end(), Case.Trailer.begin(), Case.Trailer.end());
    TTestFile File(rectest::TBacking::Memory, Bytes);
    TInFile F;
    ASSERT_TRUE(OpenInFile(F, File.Input()));
    std::vector<uint8_t> Buf(100);
    int32_t RecLen = 0;
    bool AtEnd = true;
    std::string ErrMsg;
    ASSERT_TRUE(GetLaheyRecA(F, Buf.data(), RecLen, false, AtEnd, ErrMsg)) << ErrMsg;
    EXPECT_FALSE(AtEnd);
    EXPECT_EQ(Case.RecLen, RecLen);
    EXPECT_EQ(Data, std::vector<uint8_t>(Buf.begin(), Buf.begin() + RecLen));
    // The second call finds a clean end only if the first consumed the trailer to its last byte.
    ASSERT_TRUE(GetLaheyRecA(F, Buf.data(), RecLen, false, AtEnd, ErrMsg));
    EXPECT_TRUE(AtEnd);
  }
}

// One record of either framing, written by the writer with one kind of damage at a time.
struct TRecCase {
  const char* Name;
  int64_t Len;
  // Has no effect when Missing is above 0, because OneRecord then writes a truncated record
  // instead.
  writer::TRecShape Shape;
  int64_t Missing;  // > 0: the record is cut, this many bytes short
  bool Ok;
  const char* FujitsuMsg;
  const char* LaheyMsg;
};

// Builds the file for one row. The writer's second argument is false, which leaves out the marker
// byte, so the bytes start directly with the record's head.
std::vector<uint8_t> OneRecord(bool Fujitsu, const TRecCase& Case) {
  TRecWriter W(rectest::FramingOf(Fujitsu), false);
  if (Case.Missing > 0) {
    // The writer is given the bytes that are present and the number that is missing; the head
    // announces their sum. For Len 100 and Missing 10, 90 bytes follow a head that says 100.
    W.TruncatedRecord(rectest::Content(Case.Len - Case.Missing, 1), Case.Missing);
  } else {
    W.Record(rectest::Content(Case.Len, 1), Case.Shape);
  }
  EXPECT_TRUE(W.Ok()) << W.Error();
  return W.Bytes();
}

TEST(GetLaheyRecA, ReadsOrRefusesOneRecordInEitherFraming) {
  // 8,000,000 bytes is the longest record accepted, and one more is refused. The trailer value 99
  // is wrong in both framings: Fujitsu expects 100, Lahey 100 + 2 = 102. Each routine that a
  // failure passes through appends its own name, so the messages show which step found the damage.
  const TRecCase Cases[] = {
      {"empty record", 0, {}, 0, true, "", ""},
      {"4 bytes", 4, {}, 0, true, "", ""},
      {"exactly 8,000,000 bytes", 8000000, {}, 0, true, "", ""},
      {"8,000,001 bytes",
       8000001,
       {},
       0,
       false,
       "File record too long [GetLaheyRecA]",
       "File record too long [GetLaheyRecA]"},
      {"cut inside its data",
       100,
       {},
       10,
       false,
       "Unexpected end-of-file [FileRead] [GetLaheyRecA]",
       "Unexpected end-of-file [FileRead] [GetLaheyRecA]"},
      {"trailer value wrong",
       100,
       {.TrailerValue = 99},
       0,
       false,
       "Bad RecLenCheck value [FujiChkRecLen] [GetLaheyRecA]",
       "Bad RecLenCheck value [ChkRecLen] [GetLaheyRecA]"},
      {"trailer missing",
       100,
       {.Trailer = false},
       0,
       false,
       "Unexpected end-of-file [FileRead] [FujiChkRecLen] [GetLaheyRecA]",
       "Unexpected end-of-file [FileRead] [ChkRecLen] [GetLaheyRecA]"},
      {"trailer count bits wrong",
       100,
       {.TrailerCountBits = 0},
       0,
       false,
       "",
       "Bad NExtraCheck value [ChkRecLen] [GetLaheyRecA]"},
  };
  for (const bool Fujitsu : {true, false}) {
    for (const TRecCase& Case : Cases) {
      // Count bits exist in the Lahey trailer only.
      if (Fujitsu && Case.Shape.TrailerCountBits >= 0) continue;
      SCOPED_TRACE(std::string(rectest::FramingName(Fujitsu)) + ": " + Case.Name);
      TTestFile File(rectest::TBacking::Memory, OneRecord(Fujitsu, Case));
      TInFile F;
      ASSERT_TRUE(OpenInFile(F, File.Input()));
      int32_t RecLen = -1;
      bool AtEnd = true;
      std::string ErrMsg = "stale";
      EXPECT_EQ(Case.Ok, GetLaheyRecA(F, RecBuf(), RecLen, Fujitsu, AtEnd, ErrMsg));
      EXPECT_EQ(Fujitsu ? Case.FujitsuMsg : Case.LaheyMsg, ErrMsg);
      // AtEnd has to be false for damaged records too, even where the file ran out: it marks only
      // an end that lies between records.
      EXPECT_FALSE(AtEnd);
      // After a failure the position in the file is not checked, so there is nothing further to
      // read.
      if (!Case.Ok) continue;
      EXPECT_EQ(Case.Len, RecLen);
      const TBytes Expected = rectest::Content(Case.Len, 1);
      EXPECT_TRUE(std::equal(Expected.Buf.begin(), Expected.Buf.end(), RecBuf()));
      ASSERT_TRUE(GetLaheyRecA(F, RecBuf(), RecLen, Fujitsu, AtEnd, ErrMsg));
      EXPECT_TRUE(AtEnd);
    }
  }
}

TEST(GetLaheyRec, CountsTheEndAsFailureWithAnEmptyMessage) {
  for (const bool Fujitsu : {true, false}) {
    SCOPED_TRACE(rectest::FramingName(Fujitsu));
    TRecWriter W(rectest::FramingOf(Fujitsu), false);
    W.Record(rectest::Content(12, 7));
    // The trailer says 5 where 30 is due in the Fujitsu framing and 30 + 1 = 31 in the Lahey
    // framing.
    W.Record(rectest::Content(30, 8), {.TrailerValue = 5});
    TTestFile File(rectest::TBacking::Memory, W.Bytes());
    TInFile F;
    ASSERT_TRUE(OpenInFile(F, File.Input()));
    int32_t RecLen = 0;
    std::string ErrMsg;
    ASSERT_TRUE(GetLaheyRec(F, RecBuf(), RecLen, Fujitsu, ErrMsg));
    EXPECT_EQ(12, RecLen);
    // Content starts with its second argument as a number, low byte first, so the first byte tells
    // which record is in the buffer.
    EXPECT_EQ(7, RecBuf()[0]);
    // A failure keeps GetLaheyRecA's message: GetLaheyRec adds nothing.
    EXPECT_FALSE(GetLaheyRec(F, RecBuf(), RecLen, Fujitsu, ErrMsg));
    EXPECT_EQ(Fujitsu ? "Bad RecLenCheck value [FujiChkRecLen] [GetLaheyRecA]"
                      : "Bad RecLenCheck value [ChkRecLen] [GetLaheyRecA]",
              ErrMsg);
    ErrMsg = "stale";
    // The failed check had already consumed the trailer, so this call stands at the end of the
    // file. With no AtEnd argument, the empty message is the one thing that sets the end apart
    // from damage.
    EXPECT_FALSE(GetLaheyRec(F, RecBuf(), RecLen, Fujitsu, ErrMsg));
    EXPECT_EQ("", ErrMsg);
  }
}

}  // namespace
}  // namespace tabulor
