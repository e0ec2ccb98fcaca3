// Counts that claim more than the rest of the file holds: read as far as the file goes, into
// blocks no longer than the file can fill, and refused with the reader's own end-of-file or count
// message.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "har/hardata.h"
#include "har/harmodel.h"
#include "platform/platform.h"
#include "records/insource.h"
#include "records/lheyfile.h"
#include "support/mystrucs.h"
#include "support/seams.h"
#include "testhooks.h"
#include "writer/harwriter.h"
#include "writer/recwriter.h"

namespace tabulor {
namespace {

namespace w = writer;

// Records in the New Fujitsu framing, open for reading from their first byte.
class TRecordFile {
 public:
  // The lambda's records go through an in-memory writer and come back as an opened File, so a test
  // can start reading at once. EXPECT_TRUE is used because an ASSERT macro cannot return out of a
  // constructor; if opening fails, the test still runs on and its own checks fail as well.
  explicit TRecordFile(const std::function<void(w::THarWriter&)>& Write) {
    w::TRecWriter Out(w::TFraming::Fujitsu);
    w::THarWriter H(Out);
    Write(H);
    Bytes_ = Out.Bytes();
    UseInImage(In_, "bound.har", Bytes_);
    EXPECT_TRUE(OpenInFile(File, In_));
  }
  // The body runs before the members are destroyed, so File is closed while In_ and Bytes_ still
  // exist.
  ~TRecordFile() { CloseInFile(File); }
  TRecordFile(const TRecordFile&) = delete;
  TRecordFile& operator=(const TRecordFile&) = delete;
  // As if the file had been found shorter than it is when it was opened: blocks are then first
  // made shorter than the records fill, and must grow.
  void TakeSizeAs(int64_t Bytes) { File.Size = Bytes; }
  TInFile File;

 private:
  std::vector<uint8_t> Bytes_;
  TInSource In_;
};

// Every claim below passes the memory check, whatever the machine: only the file bounds them.
class TAllTheMemory : public testutil::TMemAvail {
 public:
  TAllTheMemory() : TMemAvail(std::numeric_limits<int32_t>::max()) {}
};

TEST(BytesLeft, CountsFromThePositionToTheEnd) {
  // One record with a single Long takes 16 bytes, framing included. Reading 4 leaves 12 and
  // skipping those 12 leaves 0.
  TRecordFile F([](w::THarWriter& H) { H.Rec(w::TBytes().Long(7)); });
  EXPECT_EQ(16, BytesLeft(F.File));
  uint8_t Four[4];
  std::string ErrMsg;
  ASSERT_TRUE(FileRead(F.File, Four, 4, ErrMsg));
  EXPECT_EQ(12, BytesLeft(F.File));
  ASSERT_TRUE(SkipBytes(F.File, 12));
  EXPECT_EQ(0, BytesLeft(F.File));
  // A skip past the end fails and leaves the position where it was, so the rest stays 0 and does
  // not go negative.
  EXPECT_FALSE(SkipBytes(F.File, 1));
  EXPECT_EQ(0, BytesLeft(F.File));
  TInFile Closed;
  // -1 means that the size is not known, which callers must keep apart from 0, a file read to its
  // end.
  EXPECT_EQ(-1, BytesLeft(Closed));
}

TEST(SlotsTheFileHolds, NoMoreThanTheRestOfTheFileCanFill) {
  TRecordFile F([](w::THarWriter& H) { H.Rec(w::TBytes().Long(7)); });  // 16 bytes
  struct TCase {
    const char* Name;
    int64_t Declared;
    int64_t Width;
    int64_t Slots;
  };
  // The result is the smaller of Declared and the 16 remaining bytes divided by Width, rounded
  // down: 16 / 4 = 4 slots, and 16 / 5 = 3 because a part of a value does not count.
  const TCase Cases[] = {
      {"more than the file holds", 1000, 4, 4},
      {"fewer than the file holds", 3, 4, 3},
      {"whole values only", 1000, 5, 3},
      {"nothing declared", 0, 4, 0},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    EXPECT_EQ(Case.Slots, SlotsTheFileHolds(F.File, Case.Declared, Case.Width));
  }
  TInFile Closed;
  EXPECT_EQ(1000, SlotsTheFileHolds(Closed, 1000, 4));  // a size not known bounds nothing
}

TEST(GrowBlock, KeepsWhatItHeldAndDoublesUpToTheLimit) {
  // AllocPStrVec takes the highest index, not the number of slots, so Make passes Count - 1: a
  // Count of 3 gives slots 0 to 2.
  const auto Make = [](TPStrVec& P, int64_t Count, std::string& Msg) {
    return AllocPStrVec(P, static_cast<int32_t>(Count - 1), Msg);
  };
  const std::string Long(40, 'x');  // longer than a string keeps in itself
  TPStrVec Block;
  std::string ErrMsg;
  ASSERT_TRUE(Make(Block, 3, ErrMsg));
  Block[1] = "a";
  Block[2] = Long;
  struct TCase {
    const char* Name;
    int64_t Need;
    int64_t Limit;
    int64_t Count;
  };
  // The cases share one Block and must run in this order, since each starts from the size the last
  // one left: 3 has room for 2; 4 doubles 3 to 6; 20 is more than twice 6 and is taken as it is;
  // 30 would double 20 to 40, but the limit holds it at 33.
  const TCase Cases[] = {
      {"room enough", 2, 100, 3},
      {"twice what it held", 4, 100, 6},
      {"what is needed, beyond twice", 20, 100, 20},
      {"no more than the limit", 30, 33, 33},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    ASSERT_TRUE(GrowBlock(Block, 3, Case.Need, Case.Limit, Make, ErrMsg)) << ErrMsg;
    EXPECT_EQ(Case.Count, BlockCount(Block));
    EXPECT_EQ("a", Block[1]);
    EXPECT_EQ(Long, Block[2]);
  }
  // Needing 40 slots when 33 are there forces an allocation, and that one is made to fail. The old
  // block must survive with its size and strings; 0 then switches the forced failure off before
  // anything else allocates.
  SetAllocFailAt(1);
  EXPECT_FALSE(GrowBlock(Block, 3, 40, 100, Make, ErrMsg));
  SetAllocFailAt(0);
  EXPECT_EQ("Out of Memory [SafeGetMem2] [AllocPStrVec]", ErrMsg);
  EXPECT_EQ(33, BlockCount(Block));
  EXPECT_EQ(Long, Block[2]);
}

TEST(GetHarStrings, ReadsAsFarAsTheFileGoesWhenACountClaimsMore) {
  struct TCase {
    const char* Name;
    std::function<void(w::THarWriter&)> Write;
    bool IsV3;
    int32_t N;
    int32_t L;
    std::string Message;
  };
  // The first argument of StringsBody counts down the records to come: 1 marks the last, so the
  // strings found are checked against the count, while 2 promises another record and the reader
  // runs into the end of the file. That end has no text of its own, so its message starts with the
  // blank before [GetRecBuf].
  const TCase Cases[] = {
      {"the last record short of the count",
       [](w::THarWriter& H) {
         H.Rec(w::StringsBody(1, 8000000, 2, std::vector<std::string>{"a", "b"}, 1));
       },
       false, 8000000, 1, "Too few strings in 1C record [GetHarStrings]"},
      {"the file ends before the last record",
       [](w::THarWriter& H) {
         H.Rec(w::StringsBody(2, 8000000, 2, std::vector<std::string>{"a", "b"}, 1));
       },
       false, 8000000, 1, " [GetRecBuf] [GetHarStrings]"},
      {"version 3, the last record short of the count",
       [](w::THarWriter& H) {
         H.Rec(w::V3FirstBody());
         H.Rec(w::V3SizesBody(0, std::vector<int64_t>{600000}));
         H.Rec(w::V3StringsBody(1, 24, std::vector<std::string>{"e1", "e2"}, 12));
       },
       true, 600000, 12, "Too few strings in 1C record [GetHarStrings]"},
  };
  TAllTheMemory Memory;
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    TRecordFile F(Case.Write);
    TPStrVec Strings;
    std::string ErrMsg;
    EXPECT_FALSE(GetHarStrings(F.File, Strings, Case.N, Case.L, Case.IsV3, true, ErrMsg));
    EXPECT_EQ(Case.Message, ErrMsg);
    // After a failure the caller gets no vector, not one that is partly filled.
    EXPECT_FALSE(Strings);
  }
}

// Should the file hold more than its size said, the vector grows as the strings come.
TEST(GetHarStrings, GrowsItsVectorWhenMoreStringsComeThanTheFileSeemedToHold) {
  std::vector<std::string> Names;
  for (int I = 1; I <= 50; ++I) Names.push_back("element number " + std::to_string(I) + " of 50");
  for (const bool V3 : {false, true}) {
    SCOPED_TRACE(V3 ? "version 3" : "version 1");
    TRecordFile F([&](w::THarWriter& H) {
      // The split adds up to all 50 strings, 1 + 2 + 3 + 44, so the vector has to take in small
      // records first and then one far larger than what came before.
      w::WriteStrings(H, {.Strings = Names, .Len = 40, .V3 = V3, .Split = {1, 2, 3, 44}});
    });
    F.TakeSizeAs(F.File.Pos + 10);  // room for no string at all
    TPStrVec Strings;
    std::string ErrMsg;
    ASSERT_TRUE(GetHarStrings(F.File, Strings, 50, 40, V3, true, ErrMsg)) << ErrMsg;
    // Slot 0 stays empty and the strings stand at 1 to 50, which makes 51 slots; growth must not
    // leave spare ones behind.
    ASSERT_EQ(51, BlockCount(Strings));
    EXPECT_EQ("", Strings[0]);
    EXPECT_EQ(Names, std::vector<std::string>(Strings.get() + 1, Strings.get() + 51));
  }
}

TEST(GetRLSparseData, ANonZeroCountThatTheFileDoesNotHoldMeetsTheCountCheck) {
  for (const bool Double : {false, true}) {
    SCOPED_TRACE(Double ? "DE" : "RE");
    TRecordFile F([&](w::THarWriter& H) {
      // The lead record claims 100,000,000 entries, and the data record that follows is marked as
      // the last but carries one.
      H.Rec(w::SparseLeadBody(100000000, 4, Double ? 8 : 4));
      H.Rec(w::SparseDataBody(1, 100000000, std::vector<int32_t>{1}, std::vector<double>{1.0},
                              Double));
    });
    THeadRecz Header;
    Header.HeadType = Double ? "DE" : "RE";
    Header.StorageMethod = "SPSE";
    // Index 0 is unused. The sizes 1 to 7 multiply to 100 * 1000 * 1000 = 100,000,000, the same as
    // the claimed count, so the claim is no larger than the array.
    Header.Dims = {0, 1, 1, 1, 1, 100, 1000, 1000};
    TAllTheMemory Memory;
    std::string ErrMsg;
    EXPECT_FALSE(GetRLSparseData(F.File, &Header, true, ErrMsg));
    EXPECT_EQ("NRead(1) <> NNZ(100000000) [GetRLSparseData]", ErrMsg);
    EXPECT_FALSE(Header.RealData.Data);
  }
}

struct TV3Case {
  const char* Type;
  char Kind;
};
const TV3Case kV3Kinds[] = {{"il", 'i'}, {"rl", 'r'}, {"dl", 'd'}};

TEST(ReadV3Data, ReadsAsFarAsTheFileGoesWhenItsSizesClaimMore) {
  TAllTheMemory Memory;
  for (const TV3Case& Case : kV3Kinds) {
    // A counter of 1 marks the last record and leads to the count check; 2 promises a record that
    // never comes and leads to the end of the file.
    for (const int64_t Counter : {int64_t{1}, int64_t{2}}) {
      SCOPED_TRACE(std::string(Case.Type) + (Counter == 1 ? ", last record" : ", file ends"));
      TRecordFile F([&](w::THarWriter& H) {
        w::WriteV3Data(H, {.Kind = Case.Kind,
                           .Sizes = {268435454},
                           .Ints = {1, 2},
                           .Reals = {1, 2},
                           .Counters = {Counter}});
      });
      TLongVec Ints;
      TSingleVec Reals;
      std::string ErrMsg;
      EXPECT_FALSE(ReadV3Data(F.File, true, Case.Type, 268435454, Ints, Reals, ErrMsg));
      EXPECT_EQ(
          Counter == 1 ? "Too few values in V3 record [ReadV3Data]" : " [GetRecBuf] [ReadV3Data]",
          ErrMsg);
      EXPECT_FALSE(Ints);
      EXPECT_FALSE(Reals);
    }
  }
}

TEST(ReadV3Data, GrowsItsVectorWhenMoreValuesComeThanTheFileSeemedToHold) {
  for (const TV3Case& Case : kV3Kinds) {
    SCOPED_TRACE(Case.Type);
    std::vector<int32_t> Ints;
    std::vector<double> Reals;
    for (int32_t I = 1; I <= 1000; ++I) {
      Ints.push_back(I * 3);
      // Multiples of 0.5 up to 500 are exact in a float, so the "dl" values can be compared for
      // equality after they are narrowed.
      Reals.push_back(I * 0.5);
    }
    TRecordFile F([&](w::THarWriter& H) {
      // The sizes 10 * 100 and the split 1 + 2 + 300 + 697 both come to 1000, so the file is
      // complete and only its stated size is too small.
      w::WriteV3Data(H, {.Kind = Case.Kind,
                         .Sizes = {10, 100},
                         .Ints = Ints,
                         .Reals = Reals,
                         .Split = {1, 2, 300, 697}});
    });
    F.TakeSizeAs(F.File.Pos + 10);
    TLongVec IntValues;
    TSingleVec RealValues;
    std::string ErrMsg;
    ASSERT_TRUE(ReadV3Data(F.File, true, Case.Type, 1000, IntValues, RealValues, ErrMsg)) << ErrMsg;
    if (Case.Kind == 'i') {
      // Unlike the string vector, this block has no unused slot 0: the first value stands at index
      // 0.
      ASSERT_EQ(1000, BlockCount(IntValues));
      EXPECT_EQ(Ints, std::vector<int32_t>(IntValues.get(), IntValues.get() + 1000));
    } else {
      // Exactly the values: the block becomes the array's as it is.
      ASSERT_EQ(1000, BlockCount(RealValues));
      for (int32_t I = 0; I < 1000; ++I) ASSERT_EQ(static_cast<float>(Reals[I]), RealValues[I]);
    }
  }
}

}  // namespace
}  // namespace tabulor
