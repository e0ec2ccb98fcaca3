// Tests of the string-block reader and of string headers.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "har/datafile.h"
#include "har/hardata.h"
#include "har/harmodel.h"
#include "records/lheyfile.h"
#include "support/mystrucs.h"
#include "support/seams.h"
#include "testhooks.h"
#include "writer/bytes.h"
#include "writer/harwriter.h"

namespace tabulor {
namespace {

using hartest::TDataFile;
using writer::TBytes;
using writer::THarWriter;

// Writes one string block to a file of its own, reads it back through GetHarStrings or Get1CData,
// and compares the strings, the error text and the place where reading stopped. The block has one
// of two forms, and the writer and the reader must be told the same one. After a good block AtNext
// shows that the reader took its own records and no more. After a broken one the destination must
// still be null and the message must match exactly, its bracketed names running from the innermost
// routine outwards.
std::vector<std::string> Numbered(int32_t N, const std::string& Stem) {
  std::vector<std::string> S;
  for (int32_t I = 1; I <= N; ++I) S.push_back(Stem + std::to_string(I));
  return S;
}

// The strings of entries 1..N of a vector (entry 0 must be empty).
std::vector<std::string> Entries(const TPStrVec& V) {
  std::vector<std::string> S;
  // V must not be null, as entry 0 is read before the loop. For a block of no strings BlockCount
  // is 1, so the loop adds nothing and the result is empty.
  EXPECT_TRUE(V[0].empty());
  for (int64_t I = 1; I < BlockCount(V); ++I) S.push_back(V[I]);
  return S;
}

// One block that must be read. Write makes its records, while N, L and IsV3 are what the caller
// tells the reader and have to agree with them. Expected holds the strings after trimming and
// cutting.
struct TReadCase {
  const char* Name;
  std::function<void(THarWriter&)> Write;
  int32_t N;
  int32_t L;
  bool IsV3;
  std::vector<std::string> Expected;
};

TEST(GetHarStrings, ReadsBlocksOfBothForms) {
  // Character 255 is b and character 256 is c, so the cut shows in the result: 254 times a, then
  // b. A reader that stepped on by 255 instead of 300 would start the second string at that c.
  const std::string Long300A = std::string(254, 'a') + "bc" + std::string(44, 'z');
  const std::string Long300B = std::string(300, 'q');
  // Where a case gives the writer no Len, the reader is told 12. The block of no strings has three
  // numbers of 4 bytes and the 4 bytes that go ahead of a body: 16 in all.
  const std::vector<TReadCase> Cases = {
      {"no strings: one record of exactly 16 bytes",
       [](THarWriter& H) { H.Rec(TBytes().Long(1).Long(0).Long(0)); },
       0,
       12,
       false,
       {}},
      {"one record",
       [](THarWriter& H) {
         writer::WriteStrings(H, {.Strings = {"A", "BB"}});
       },
       2,
       12,
       false,
       {"A", "BB"}},
      {"100 strings in records of 60 and 40",
       [](THarWriter& H) {
         // The second record's strings must land from entry 61 on. If the position were not
         // carried over between records, they would overwrite S1 to S40.
         writer::WriteStrings(H, {.Strings = Numbered(100, "S"), .Split = {60, 40}});
       },
       100, 12, false, Numbered(100, "S")},
      {"trailing blanks, tabs and NULs go, inner and leading blanks stay",
       [](THarWriter& H) {
         // The length 12 is passed because a string made from the literal alone would end at its
         // first NUL; XY and ten NULs fill one field exactly.
         writer::WriteStrings(H, {.Strings = {"ABC", "", std::string("XY\0\0\0\0\0\0\0\0\0\0", 12),
                                              "A B\t", " LEAD"}});
       },
       5,
       12,
       false,
       {"ABC", "", "XY", "A B", " LEAD"}},
      {"fields of 300 keep 255 characters and the next starts 300 on",
       [&](THarWriter& H) {
         writer::WriteStrings(H, {.Strings = {Long300A, Long300B}, .Len = 300});
       },
       2,
       300,
       false,
       {Long300A.substr(0, 255), std::string(255, 'q')}},
      {"version 3, one record",
       [](THarWriter& H) {
         writer::WriteStrings(H, {.Strings = {"ab ", "cd"}, .V3 = true});
       },
       2,
       12,
       true,
       {"ab", "cd"}},
      {"version 3, three records",
       [](THarWriter& H) {
         // The middle record holds no strings. It must neither end the block nor move the
         // position: entries 1 to 3 come from the first record, 4 to 7 from the third.
         writer::WriteStrings(H, {.Strings = Numbered(7, "E"), .V3 = true, .Split = {3, 0, 4}});
       },
       7, 12, true, Numbered(7, "E")},
      {"version 3, a record longer than its strings",
       [](THarWriter& H) {
         H.Rec(writer::V3FirstBody());
         H.Rec(writer::V3SizesBody(1, std::vector<int64_t>{1}));
         // The record declares 5 characters and carries 7 more bytes, which are passed over. The
         // older form is stricter: 5 odd bytes after its fields are an error.
         H.Rec(writer::V3StringsBody(1, 5, std::vector<std::string>{"HELLO"}, 5).Bytes(7, 'x'));
       },
       1,
       5,
       true,
       {"HELLO"}},
  };
  for (const TReadCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    TDataFile F(Case.Write);
    TPStrVec S;
    std::string ErrMsg = "stale";
    // An assertion, since Entries below reads through S. When it fails the whole test ends and the
    // later cases are not run.
    ASSERT_TRUE(GetHarStrings(F.File, S, Case.N, Case.L, Case.IsV3, true, ErrMsg)) << ErrMsg;
    EXPECT_EQ("", ErrMsg);
    EXPECT_EQ(Case.N + 1, BlockCount(S));
    EXPECT_EQ(Case.Expected, Entries(S));
    EXPECT_TRUE(F.AtNext());
  }
}

// The limit is on N * L: 32000 * 250 is exactly 8,000,000 and is read. The product has to be
// formed in 64 bits: 2147483647 * 12 is 25769803764, which cut to 32 bits would be -12 and look
// small enough.
TEST(GetHarStrings, AcceptsEightMillionBytesAndRefusesOneMoreBeforeReading) {
  {
    const std::vector<std::string> Strings = Numbered(32000, "N");
    TDataFile F([&](THarWriter& H) { writer::WriteStrings(H, {.Strings = Strings, .Len = 250}); });
    TPStrVec S;
    std::string ErrMsg;
    ASSERT_TRUE(GetHarStrings(F.File, S, 32000, 250, false, true, ErrMsg)) << ErrMsg;
    EXPECT_EQ(Strings, Entries(S));
    EXPECT_TRUE(F.AtNext());
  }
  struct TCase {
    const char* Name;
    int32_t N;
    int32_t L;
    const char* Expected;
  };
  const TCase Cases[] = {
      {"8,000,001 bytes", 8000001, 1,
       "Cannot read 8000001 strings length 1 (total size 8000001) since buffer size MaxHarBuf is "
       "set to just 8000000 [GetHarStrings]"},
      {"a product beyond 32 bits", 2147483647, 12,
       "Cannot read 2147483647 strings length 12 (total size 25769803764) since buffer size "
       "MaxHarBuf is set to just 8000000 [GetHarStrings]"},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    TDataFile F([](THarWriter& H) { writer::WriteStrings(H, {.Strings = {"A"}, .Len = 1}); });
    // Starts the count of checked allocations afresh with no failure planned, so the 0 expected
    // below speaks for this call alone.
    SetAllocFailAt(0);
    TPStrVec S;
    std::string ErrMsg;
    EXPECT_FALSE(GetHarStrings(F.File, S, Case.N, Case.L, false, true, ErrMsg));
    EXPECT_EQ(Case.Expected, ErrMsg);
    EXPECT_EQ(0, CheckedAllocations());
    EXPECT_EQ(nullptr, S);
    // Nothing was read: the block is still there.
    EXPECT_TRUE(GetHarStrings(F.File, S, 1, 1, false, true, ErrMsg)) << ErrMsg;
  }
}

// One call that must fail. An empty Write marks arguments that are refused before a record is
// needed. Next is false where the file has to end after the block, so that the reader meets the
// end of the file and not another record.
struct TErrorCase {
  const char* Name;
  std::function<void(THarWriter&)> Write;
  int32_t N;
  int32_t L;
  bool IsV3;
  const char* Expected;
  bool Next = true;  // the name record "NEXT" follows
};

// A version-3 block's two leading records, sound.
void V3Lead(THarWriter& H, int64_t N) {
  H.Rec(writer::V3FirstBody());
  H.Rec(writer::V3SizesBody(N, std::vector<int64_t>{N}));
}

TEST(GetHarStrings, RefusesBrokenBlocksAndKeepsNothing) {
  const std::vector<std::string> Two = {"AA", "BB"};
  const std::vector<TErrorCase> Cases = {
      {"string length 0", [](THarWriter&) {}, 2, 0, false, "sizelms=0 [GetHarStrings]"},
      {"version 3, string length 0", [](THarWriter&) {}, 2, 0, true, "sizelms=0 [GetHarStrings]"},
      {"negative string length", [](THarWriter&) {}, 2, -3, false,
       "String length too small=-3 but min is 1 [GetHarStrings]"},
      {"number of strings below -1", [](THarWriter&) {}, -5, 12, false,
       "Size<0 [SafeGetMem2] [AllocPStrVec] [GetHarStrings]"},
      {"number of strings -1: no slot, and the count differs at the last record",
       [](THarWriter& H) { H.Rec(writer::StringsBody(1, -1, 0, {}, 12)); }, -1, 12, false,
       "Too few strings in 1C record [GetHarStrings]"},
      {"number of strings -1 with a string",
       [](THarWriter& H) {
         // N = -1 asks for N + 1 = 0 slots, which is allowed, so the refusal has to come from the
         // record: its one string has no slot to go to.
         H.Rec(writer::StringsBody(1, -1, 1, std::vector<std::string>{"A"}, 12));
       },
       -1, 12, false, "1C record wrong length [GetHarStrings]"},
      {"version 3, number of strings -1 with a string",
       [](THarWriter& H) {
         // The lead says 1 and the caller -1, yet the message is about the string record: the size
         // in the lead is not held against N.
         V3Lead(H, 1);
         H.Rec(writer::V3StringsBody(1, 12, std::vector<std::string>{"A"}, 12));
       },
       -1, 12, true, "1C record wrong length [GetHarStrings]"},
      {"total differs from N",
       [](THarWriter& H) {
         writer::WriteStrings(H, {.Strings = {"A", "B"}, .Total = 3});
       },
       2, 12, false, "Unexpected number of strings in record [GetHarStrings]"},
      {"count differs from the fields",
       [&](THarWriter& H) { H.Rec(writer::StringsBody(1, 2, 1, Two, 12)); }, 2, 12, false,
       "1C record wrong length [GetHarStrings]"},
      {"more strings than N over the records",
       [](THarWriter& H) {
         // The total agrees with N = 3, and the first record brings 2 strings. The second would
         // make it 4, which only a running count can notice.
         writer::WriteStrings(H, {.Strings = {"A", "B", "C", "D"}, .Split = {2, 2}, .Total = 3});
       },
       3, 12, false, "1C record wrong length [GetHarStrings]"},
      {"last record one short",
       [](THarWriter& H) {
         writer::WriteStrings(
             H, {.Strings = {"A", "B"}, .Split = {1, 1}, .Counters = {2, 1}, .Total = 3});
       },
       3, 12, false, "Too few strings in 1C record [GetHarStrings]"},
      {"counter never 1: the file ends",
       [](THarWriter& H) {
         writer::WriteStrings(H, {.Strings = {"A"}, .Counters = {2}, .Total = 2});
       },
       2, 12, false, " [GetRecBuf] [GetHarStrings]", false},
      {"counter never 1: the next header's name follows",
       [](THarWriter& H) {
         // A counter of 2 promises another record, so the 4-byte name behind the block is taken
         // for one and falls short of the 16 bytes that a string record needs.
         writer::WriteStrings(H, {.Strings = {"A"}, .Counters = {2}, .Total = 2});
       },
       2, 12, false, "Record too Short 4/16 [GetRecBuf] [GetHarStrings]"},
      {"fields not whole",
       [&](THarWriter& H) { H.Rec(writer::StringsBody(1, 2, 2, Two, 12).Bytes(5, ' ')); }, 2, 12,
       false, "Non-Unit Record Length [GetRecBuf] [GetHarStrings]"},
      {"version 3, first record of 12 bytes",
       [](THarWriter& H) { H.Rec(TBytes().Long(1).Long(2).Long(3)); }, 1, 12, true,
       "Expected 4 bytes start of V3 1C data [GetHarStrings]"},
      {"version 3, 16 sizes",
       [](THarWriter& H) {
         H.Rec(writer::V3FirstBody());
         H.Rec(writer::V3SizesBody(1, std::vector<int64_t>(16, 1)));
       },
       1, 12, true, "Number of dimensions too large=16 but max is 15 [GetHarStrings]"},
      {"version 3, sizes record short of its sizes",
       [](THarWriter& H) {
         H.Rec(writer::V3FirstBody());
         H.Rec(TBytes().Int64(1).Long(2).Int64(1));
       },
       1, 12, true, "Record too Short 24/32 [GetHarStrings]"},
      {"version 3, record shorter than its counts",
       [](THarWriter& H) {
         V3Lead(H, 1);
         H.Rec(TBytes().Int64(1).Int64(0));
       },
       1, 12, true, "1C record wrong length [GetHarStrings]"},
      {"version 3, record shorter than its strings",
       [&](THarWriter& H) {
         V3Lead(H, 3);
         // 36 characters are three strings of 12, as N says, but the record carries only 24. The
         // count alone would pass; it must also be held against the record's length.
         H.Rec(writer::V3StringsBody(1, 36, Two, 12));
       },
       3, 12, true, "1C record wrong length [GetHarStrings]"},
      {"version 3, negative character count",
       [](THarWriter& H) {
         V3Lead(H, 1);
         H.Rec(writer::V3StringsBody(1, -5, std::vector<std::string>{"A"}, 12));
       },
       1, 12, true, "1C record wrong length [GetHarStrings]"},
      {"version 3, character count beyond 32 bits",
       [](THarWriter& H) {
         V3Lead(H, 1);
         // The low 32 bits of 2^40 are zero, so a count narrowed before the check would pass for
         // an empty record.
         H.Rec(writer::V3StringsBody(1, int64_t{1} << 40, std::vector<std::string>{"A"}, 12));
       },
       1, 12, true, "1C record wrong length [GetHarStrings]"},
      {"version 3, more strings than N",
       [&](THarWriter& H) {
         V3Lead(H, 1);
         H.Rec(writer::V3StringsBody(1, 24, Two, 12));
       },
       1, 12, true, "1C record wrong length [GetHarStrings]"},
      {"version 3, last record one short",
       [](THarWriter& H) {
         writer::WriteStrings(
             H, {.Strings = {"A", "B"}, .V3 = true, .Split = {1, 1}, .Counters = {2, 1}});
       },
       3, 12, true, "Too few strings in 1C record [GetHarStrings]"},
  };
  for (const TErrorCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    TDataFile F(Case.Write, Case.Next);
    TPStrVec S;
    std::string ErrMsg;
    EXPECT_FALSE(GetHarStrings(F.File, S, Case.N, Case.L, Case.IsV3, true, ErrMsg));
    EXPECT_EQ(Case.Expected, ErrMsg);
    EXPECT_EQ(nullptr, S);
  }
}

TEST(GetHarStrings, RefusesAFullDestinationAndAFailedAllocation) {
  TDataFile F([](THarWriter& H) { writer::WriteStrings(H, {.Strings = {"A"}}); });
  TPStrVec S;
  std::string ErrMsg;
  // A vector for 0 strings still has its entry 0, so S is not null. That is enough for a refusal,
  // which keeps the caller's vector from being replaced.
  ASSERT_TRUE(AllocPStrVec(S, 0, ErrMsg));
  EXPECT_FALSE(GetHarStrings(F.File, S, 1, 12, false, true, ErrMsg));
  EXPECT_EQ("Expected Nil Pointer [GetHarStrings]", ErrMsg);

  TPStrVec Empty;
  // Makes the first checked allocation fail. It is set back to 0 right after the call so that
  // later allocations are not hit.
  SetAllocFailAt(1);
  EXPECT_FALSE(GetHarStrings(F.File, Empty, 1, 12, false, true, ErrMsg));
  SetAllocFailAt(0);
  EXPECT_EQ("Out of Memory [SafeGetMem2] [AllocPStrVec] [GetHarStrings]", ErrMsg);
  EXPECT_EQ(nullptr, Empty);
}

// Strings longer than their slots keep their text on the heap: it is on the run's account with
// the vector, and past the machine's figure the block is refused as its allocation would be.
TEST(GetHarStrings, TheStringsTextIsOnTheAccount) {
  const std::vector<std::string> Long(100, std::string(200, 'x'));
  for (const bool Room : {true, false}) {
    SCOPED_TRACE(Room ? "room for the text" : "room for the slots only");
    TDataFile F([&](THarWriter& H) { writer::WriteStrings(H, {.Strings = Long, .Len = 200}); });
    const int64_t Held = HeldKB();
    TPStrVec S;
    std::string ErrMsg;
    {
      // The figure is set above what is already held. The texts come to 100 * 200 = 20,000
      // characters, nearly 20 KB, so 60 KB hold them and the slots, while 10 KB hold the slots
      // only.
      const testutil::TMemAvail Mem(static_cast<int32_t>(Held + (Room ? 60 : 10)));
      const bool Ok = GetHarStrings(F.File, S, 100, 200, false, true, ErrMsg);
      if (Room) {
        ASSERT_TRUE(Ok) << ErrMsg;
        EXPECT_TRUE(Long == Entries(S));
        EXPECT_GE(HeldKB() - Held, 3 + 20);  // the slots, then the text
      } else {
        EXPECT_FALSE(Ok);
        EXPECT_EQ("Not enough memory for vector length 100 [AllocPStrVec] [GetHarStrings]", ErrMsg);
        EXPECT_FALSE(S);
      }
    }
    // Frees the slots and texts of the successful run. After the refused run S is already null, so
    // there the equality shows that the failed call gave back what it had counted.
    S.reset();
    EXPECT_EQ(Held, HeldKB());
  }
}

TEST(Get1CData, ReadsTheHeadersStrings) {
  for (const bool V3 : {false, true}) {
    SCOPED_TRACE(V3 ? "version 3" : "version 1");
    TDataFile F([&](THarWriter& H) {
      writer::WriteStrings(H, {.Strings = {"wheat", "rice"}, .Len = 8, .V3 = V3});
    });
    THeadRecz Header;
    Header.HeadType = "1C";
    Header.NStrings = 2;
    Header.StringLength = 8;
    Header.IsV3 = V3;
    std::string ErrMsg;
    ASSERT_TRUE(Get1CData(F.File, &Header, true, ErrMsg)) << ErrMsg;
    EXPECT_EQ((std::vector<std::string>{"wheat", "rice"}), Entries(Header.StringRec));
    EXPECT_TRUE(F.AtNext());
  }
}

TEST(Get1CData, Failures) {
  TDataFile F([](THarWriter& H) { writer::WriteStrings(H, {.Strings = {"A"}, .Total = 2}); });
  std::string ErrMsg;
  // The first two calls must fail without touching the file: the third still finds the block at
  // its start and reports the total of 2 against NStrings = 1.
  EXPECT_FALSE(Get1CData(F.File, nullptr, true, ErrMsg));
  EXPECT_EQ("Unexpected Nil Pointer [Get1CData]", ErrMsg);

  THeadRecz Header;
  Header.HeadType = "2I";
  EXPECT_FALSE(Get1CData(F.File, &Header, true, ErrMsg));
  EXPECT_EQ("Not a String Header [Get1CData]", ErrMsg);

  Header.HeadType = "1C";
  Header.NStrings = 1;
  Header.StringLength = 12;
  EXPECT_FALSE(Get1CData(F.File, &Header, true, ErrMsg));
  EXPECT_EQ("Unexpected number of strings in record [GetHarStrings] [Get1CData]", ErrMsg);
  EXPECT_EQ(nullptr, Header.StringRec);
}

}  // namespace
}  // namespace tabulor
