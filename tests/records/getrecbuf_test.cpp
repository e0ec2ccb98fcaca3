// Tests of handing out records through the record buffer, whole or in three steps.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "records/lheyfile.h"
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
using writer::TRecWriter;

// One record layout with the request made of it. A record is a 4-byte number, then PrefixBytes of
// fixed part, then elements of sizelms bytes each; NElems is what must come out.
struct TCase {
  const char* Name;
  // With no length, the file holds just Raw, which may be empty.
  std::optional<int64_t> Len;  // none: no record at all
  int32_t PrefixBytes;
  int32_t sizelms;
  writer::TRecShape Shape;
  int64_t Missing;           // > 0: the record is cut, this many bytes short
  std::vector<uint8_t> Raw;  // instead of a record: hand-made bytes
  bool Ok;
  int32_t NElems;
  const char* FujitsuMsg;
  const char* LaheyMsg;
};

// The table is built on the first call and shared by both readers' tests, so a row added here is
// checked whole and in three steps.
const std::vector<TCase>& Cases() {
  // NElems is (Len - 4 - PrefixBytes) / sizelms: (92 - 80) / 4 = 3, and (8000000 - 8) / 4 =
  // 1999998. 90 bytes leave 10, not a multiple of 4; 79 is below the 80 needed for number and
  // fixed part. At the end of the file the inner message is empty, so just " [GetRecBuf]" remains.
  // In the row that is damaged and also too short, the trailer error comes first. A cut gives the
  // same message whether it falls among the elements or in the fixed part.
  static const std::vector<TCase> All = {
      {"92 bytes give 3 elements", 92, 76, 4, {}, 0, {}, true, 3, "", ""},
      {"80 bytes give none", 80, 76, 4, {}, 0, {}, true, 0, "", ""},
      {"90 bytes",
       90,
       76,
       4,
       {},
       0,
       {},
       false,
       0,
       "Non-Unit Record Length [GetRecBuf]",
       "Non-Unit Record Length [GetRecBuf]"},
      {"79 bytes",
       79,
       76,
       4,
       {},
       0,
       {},
       false,
       0,
       "Record too Short 79/80 [GetRecBuf]",
       "Record too Short 79/80 [GetRecBuf]"},
      {"60 bytes for 76",
       60,
       76,
       4,
       {},
       0,
       {},
       false,
       0,
       "Record too Short 60/80 [GetRecBuf]",
       "Record too Short 60/80 [GetRecBuf]"},
      {"at the end of the file",
       std::nullopt,
       76,
       4,
       {},
       0,
       {},
       false,
       0,
       " [GetRecBuf]",
       " [GetRecBuf]"},
      {"sizelms 0",
       92,
       76,
       0,
       {},
       0,
       {},
       false,
       0,
       "sizelms=0 [GetRecBuf]",
       "sizelms=0 [GetRecBuf]"},
      {"exactly 8,000,000 bytes", 8000000, 4, 4, {}, 0, {}, true, 1999998, "", ""},
      {"8,000,001 bytes",
       8000001,
       4,
       1,
       {},
       0,
       {},
       false,
       0,
       "File record too long [GetLaheyRecA] [GetRecBuf]",
       "File record too long [GetLaheyRecA] [GetRecBuf]"},
      {"trailer wrong",
       92,
       76,
       4,
       {.TrailerValue = 91},
       0,
       {},
       false,
       0,
       "Bad RecLenCheck value [FujiChkRecLen] [GetLaheyRecA] [GetRecBuf]",
       "Bad RecLenCheck value [ChkRecLen] [GetLaheyRecA] [GetRecBuf]"},
      {"trailer wrong and too short",
       79,
       76,
       4,
       {.TrailerValue = 78},
       0,
       {},
       false,
       0,
       "Bad RecLenCheck value [FujiChkRecLen] [GetLaheyRecA] [GetRecBuf]",
       "Bad RecLenCheck value [ChkRecLen] [GetLaheyRecA] [GetRecBuf]"},
      {"cut among the elements",
       92,
       76,
       4,
       {},
       6,
       {},
       false,
       0,
       "Unexpected end-of-file [FileRead] [GetLaheyRecA] [GetRecBuf]",
       "Unexpected end-of-file [FileRead] [GetLaheyRecA] [GetRecBuf]"},
      {"cut inside the fixed part",
       92,
       76,
       4,
       {},
       20,
       {},
       false,
       0,
       "Unexpected end-of-file [FileRead] [GetLaheyRecA] [GetRecBuf]",
       "Unexpected end-of-file [FileRead] [GetLaheyRecA] [GetRecBuf]"},
      {"cut head",
       std::nullopt,
       76,
       4,
       {},
       0,
       {0x01},
       false,
       0,
       "Unexpected end-of-file [FileRead] [FujiGetRecLen] [GetLaheyRecA] [GetRecBuf]",
       "Unexpected end-of-file [FileRead] [GetRecLenA] [GetLaheyRecA] [GetRecBuf]"},
  };
  return All;
}

// Builds the file of one row without a marker byte. The row's Raw bytes come first; for the cut
// head they are all there is. The single byte 0x01 is too little for the four-byte Fujitsu head,
// and in the Lahey framing its count bits ask for a second byte.
std::vector<uint8_t> CaseFile(bool Fujitsu, const TCase& Case) {
  TRecWriter W(rectest::FramingOf(Fujitsu), false);
  W.Raw(Case.Raw);
  if (Case.Len) {
    if (Case.Missing > 0) {
      // No record follows a cut one: its bytes would be taken for the missing data and the file
      // would not end early.
      W.TruncatedRecord(Content(*Case.Len - Case.Missing, 1), Case.Missing);
    } else {
      W.Record(Content(*Case.Len, 1), Case.Shape);
      // ReadsNext looks for this record to learn whether the reader stopped exactly behind the one
      // before it.
      W.Record(TBytes().Raw("NEXT"));
    }
  }
  EXPECT_TRUE(W.Ok()) << W.Error();
  return W.Bytes();
}

// What a reader made of one record, and whether the file was left at the next one.
struct TOutcome {
  bool Ok = false;
  std::string ErrMsg;
  int32_t NElems = 0;
  // Copies, not pointers into the record buffer, because the next read overwrites that buffer.
  std::vector<uint8_t> Fixed;
  std::vector<uint8_t> Elems;
  bool AtNext = false;
};

// Reads one more record and tells whether it is "NEXT". Its four bytes fill the place of the
// leading number, so with no fixed part and 1-byte elements it gives 0 elements, and the text is
// found at the start of RecBuf. The call reuses the record buffer, so results have to be copied
// out first.
bool ReadsNext(TInFile& F, bool Fujitsu) {
  const uint8_t* Prefix = nullptr;
  const uint8_t* Data = nullptr;
  int32_t NElems = 0;
  std::string ErrMsg;
  return GetRecBuf(F, Prefix, 0, Data, NElems, 1, Fujitsu, ErrMsg) && NElems == 0 &&
         std::equal(RecBuf(), RecBuf() + 4, "NEXT");
}

TOutcome ViaGetRecBuf(TInFile& F, const TCase& Case, bool Fujitsu) {
  TOutcome Out;
  const uint8_t* Prefix = nullptr;
  const uint8_t* Data = nullptr;
  Out.ErrMsg = "stale";
  Out.Ok =
      GetRecBuf(F, Prefix, Case.PrefixBytes, Data, Out.NElems, Case.sizelms, Fujitsu, Out.ErrMsg);
  if (Out.Ok) {
    // The fixed part begins behind the 4-byte number, and the elements follow it without a gap.
    EXPECT_EQ(RecBuf() + 4, Prefix);
    EXPECT_EQ(Prefix + Case.PrefixBytes, Data);
    Out.Fixed.assign(Prefix, Prefix + Case.PrefixBytes);
    // Widening to 64 bits before multiplying keeps the byte count out of 32-bit arithmetic.
    Out.Elems.assign(Data, Data + int64_t{Out.NElems} * Case.sizelms);
  }
  // This must come after the copies above, since it overwrites the bytes that Prefix and Data
  // point to. It also runs after a failure, where the answer is recorded for comparison.
  Out.AtNext = ReadsNext(F, Fujitsu);
  return Out;
}

// The three steps, with the elements read in three pieces straight into the caller's memory.
TOutcome ViaThreeSteps(TInFile& F, const TCase& Case, bool Fujitsu) {
  TOutcome Out;
  const uint8_t* Prefix = nullptr;
  TRecRest Rest;
  Out.ErrMsg = "stale";
  Out.Ok = GetRecBufBegin(F, Prefix, Case.PrefixBytes, Out.NElems, Case.sizelms, Rest, Fujitsu,
                          Out.ErrMsg);
  if (Out.Ok) {
    EXPECT_EQ(RecBuf() + 4, Prefix);
    Out.Fixed.assign(Prefix, Prefix + Case.PrefixBytes);
    const int64_t Bytes = int64_t{Out.NElems} * Case.sizelms;
    // Rest.Left counts the element bytes not yet read; number and fixed part are already consumed.
    EXPECT_EQ(Bytes, Rest.Left);
    Out.Elems.resize(static_cast<size_t>(Bytes));
    const int64_t Piece = Bytes / 3;
    for (int64_t Done = 0; Out.Ok && Done < Bytes;) {
      // For 12 bytes the pieces are 4, 4 and 4. The lower bound of 1 keeps the loop moving when
      // there are fewer than 3 bytes, and the upper bound stops the last piece at the end of the
      // elements.
      const int64_t N = std::min(std::max<int64_t>(Piece, 1), Bytes - Done);
      Out.Ok = GetRecBufRead(F, Rest, Out.Elems.data() + Done, N, Out.ErrMsg);
      Done += N;
    }
    // Needed even with 0 elements, because the trailer is still unread and is checked here.
    if (Out.Ok) Out.Ok = GetRecBufEnd(F, Rest, Out.ErrMsg);
    // GetRecBufBegin can succeed on a record whose cut or wrong trailer shows up later, when
    // elements have already been handed out. GetRecBuf gives nothing for such a record, so what
    // was collected is dropped to make the two outcomes comparable.
    if (!Out.Ok) {
      Out.NElems = 0;
      Out.Fixed.clear();
      Out.Elems.clear();
    }
  }
  Out.AtNext = ReadsNext(F, Fujitsu);
  return Out;
}

TEST(GetRecBuf, HandsOutTheFixedPartAndWholeElements) {
  for (const auto Backing : kBackings) {
    for (const bool Fujitsu : {true, false}) {
      for (const TCase& Case : Cases()) {
        SCOPED_TRACE(std::string(BackingName(Backing)) + " " + rectest::FramingName(Fujitsu) +
                     ": " + Case.Name);
        TTestFile File(Backing, CaseFile(Fujitsu, Case));
        TInFile F;
        ASSERT_TRUE(OpenInFile(F, File.Input()));
        const TOutcome Got = ViaGetRecBuf(F, Case, Fujitsu);
        EXPECT_EQ(Case.Ok, Got.Ok);
        EXPECT_EQ(Fujitsu ? Case.FujitsuMsg : Case.LaheyMsg, Got.ErrMsg);
        EXPECT_EQ(Case.NElems, Got.NElems);
        if (Case.Ok) {
          const TBytes Record = Content(*Case.Len, 1);
          // Skips the leading number, which is not part of what the reader hands out.
          const auto Start = Record.Buf.begin() + 4;
          EXPECT_EQ(std::vector<uint8_t>(Start, Start + Case.PrefixBytes), Got.Fixed);
          EXPECT_TRUE(std::vector<uint8_t>(Start + Case.PrefixBytes, Record.Buf.end()) ==
                      Got.Elems);
        }
        // A record of the wrong shape is passed over whole, like a good one.
        const std::string Msg = Got.ErrMsg;
        // Just these two kinds of failure promise a position at the next record. After damage, a
        // record that is too long or a zero sizelms, this test makes no claim about the position.
        const bool Shape = Msg.starts_with("Record too Short") || Msg.starts_with("Non-Unit");
        if (Case.Ok || Shape) {
          EXPECT_TRUE(Got.AtNext);
        }
      }
    }
  }
}

// The three steps must give what GetRecBuf gives, message for message and byte for byte.
TEST(GetRecBufBegin, GivesWhatGetRecBufGivesInThreeSteps) {
  for (const auto Backing : kBackings) {
    for (const bool Fujitsu : {true, false}) {
      for (const TCase& Case : Cases()) {
        SCOPED_TRACE(std::string(BackingName(Backing)) + " " + rectest::FramingName(Fujitsu) +
                     ": " + Case.Name);
        TTestFile File(Backing, CaseFile(Fujitsu, Case));
        // Two separate openings of the same file, so that each reader keeps its own position.
        TInFile Whole;
        TInFile Steps;
        ASSERT_TRUE(OpenInFile(Whole, File.Input()));
        ASSERT_TRUE(OpenInFile(Steps, File.Input()));
        const TOutcome Expected = ViaGetRecBuf(Whole, Case, Fujitsu);
        const TOutcome Got = ViaThreeSteps(Steps, Case, Fujitsu);
        EXPECT_EQ(Expected.Ok, Got.Ok);
        EXPECT_EQ(Expected.ErrMsg, Got.ErrMsg);
        EXPECT_EQ(Expected.NElems, Got.NElems);
        EXPECT_EQ(Expected.Fixed, Got.Fixed);
        EXPECT_TRUE(Expected.Elems == Got.Elems);  // millions of bytes: no printout
        EXPECT_EQ(Expected.AtNext, Got.AtNext);
      }
    }
  }
}

// GetRecBufEnd passes over the elements nobody read, by position or by reading.
TEST(GetRecBufEnd, SkipsUnreadElementsAndChecksTheTrailer) {
  for (const bool ReadNotSeek : {false, true}) {
    for (const bool Fujitsu : {true, false}) {
      for (const bool TrailerGood : {true, false}) {
        SCOPED_TRACE(std::string(rectest::FramingName(Fujitsu)) +
                     (ReadNotSeek ? " reading" : " seeking") +
                     (TrailerGood ? "" : ", trailer wrong"));
        TRecWriter W(rectest::FramingOf(Fujitsu), false);
        writer::TRecShape Shape;
        // For Lahey the expected value is 3000000 + 3 = 3000003, which takes 3 bytes. Writing the
        // wrong value 3 in 3 bytes as well keeps the trailer's size right, so the value check is
        // what fails.
        if (!TrailerGood) Shape = {.TrailerValue = 3, .TrailerBytes = 3};
        W.Record(Content(3000000, 1), Shape);
        W.Record(TBytes().Raw("NEXT"));
        TTestFile File(rectest::TBacking::Memory, W.Bytes());
        TInFile F;
        ASSERT_TRUE(OpenInFile(F, File.Input()));
        // Set after opening: it chooses whether unread bytes are passed over by reading them or by
        // moving the position.
        F.ReadNotSeek = ReadNotSeek;
        const uint8_t* Prefix = nullptr;
        int32_t NElems = 0;
        TRecRest Rest;
        std::string ErrMsg;
        ASSERT_TRUE(GetRecBufBegin(F, Prefix, 4, NElems, 4, Rest, Fujitsu, ErrMsg)) << ErrMsg;
        // (3000000 - 4 - 4) / 4 = 749998 elements, 2999992 bytes.
        EXPECT_EQ(749998, NElems);
        std::vector<uint8_t> Some(100);
        ASSERT_TRUE(GetRecBufRead(F, Rest, Some.data(), 100, ErrMsg));
        // The elements start at offset 8, behind the number and the 4-byte fixed part. After these
        // 100 bytes, 2999892 are left for GetRecBufEnd to pass over.
        EXPECT_EQ(rectest::Pattern(100, 8), Some);
        EXPECT_EQ(TrailerGood, GetRecBufEnd(F, Rest, ErrMsg));
        if (TrailerGood) {
          EXPECT_EQ("", ErrMsg);
          EXPECT_TRUE(ReadsNext(F, Fujitsu));
        } else {
          EXPECT_EQ(Fujitsu ? "Bad RecLenCheck value [FujiChkRecLen] [GetLaheyRecA] [GetRecBuf]"
                            : "Bad RecLenCheck value [ChkRecLen] [GetLaheyRecA] [GetRecBuf]",
                    ErrMsg);
        }
      }
    }
  }
}

TEST(GetRecBufEnd, ReportsAFileThatEndsAmongTheUnreadElements) {
  for (const bool ReadNotSeek : {false, true}) {
    for (const bool Fujitsu : {true, false}) {
      SCOPED_TRACE(std::string(rectest::FramingName(Fujitsu)) +
                   (ReadNotSeek ? " reading" : " seeking"));
      TRecWriter W(rectest::FramingOf(Fujitsu), false);
      // The head announces 600 bytes and 500 are there.
      W.TruncatedRecord(Content(500, 1), 100);
      TTestFile File(rectest::TBacking::Memory, W.Bytes());
      TInFile F;
      ASSERT_TRUE(OpenInFile(F, File.Input()));
      F.ReadNotSeek = ReadNotSeek;
      const uint8_t* Prefix = nullptr;
      int32_t NElems = 0;
      TRecRest Rest;
      std::string ErrMsg;
      ASSERT_TRUE(GetRecBufBegin(F, Prefix, 0, NElems, 1, Rest, Fujitsu, ErrMsg)) << ErrMsg;
      // 600 - 4 = 596: the count comes from the head, so GetRecBufBegin succeeds although the data
      // falls short.
      EXPECT_EQ(596, NElems);
      // Moving the position beyond the end must not pass for a successful skip. The message is
      // that of cut data, not of a missing trailer, and is the same in both skip modes.
      EXPECT_FALSE(GetRecBufEnd(F, Rest, ErrMsg));
      EXPECT_EQ("Unexpected end-of-file [FileRead] [GetLaheyRecA] [GetRecBuf]", ErrMsg);
    }
  }
}

TEST(GetRecBufRead, RefusesToReadBeyondTheRecord) {
  TRecWriter W(writer::TFraming::Fujitsu, false);
  W.Record(Content(20, 1));
  // With a second record behind the first, the file does hold a 17th byte, so the refusal must
  // come from the record's own limit and not from the end of the file.
  W.Record(Content(20, 2));
  TTestFile File(rectest::TBacking::Memory, W.Bytes());
  TInFile F;
  ASSERT_TRUE(OpenInFile(F, File.Input()));
  const uint8_t* Prefix = nullptr;
  int32_t NElems = 0;
  TRecRest Rest;
  std::string ErrMsg;
  ASSERT_TRUE(GetRecBufBegin(F, Prefix, 0, NElems, 4, Rest, true, ErrMsg)) << ErrMsg;
  std::vector<uint8_t> Dest(40);
  // 20 bytes less the 4-byte number leave 16, so 17 is one too many.
  EXPECT_FALSE(GetRecBufRead(F, Rest, Dest.data(), 17, ErrMsg));
  EXPECT_EQ("Read beyond the record [GetRecBuf]", ErrMsg);
  // A refused read consumes nothing: the count of bytes left stays as it was.
  EXPECT_EQ(16, Rest.Left);
}

}  // namespace
}  // namespace tabulor
