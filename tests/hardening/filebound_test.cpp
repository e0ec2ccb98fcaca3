// Counts that need more bytes than the rest of the file holds are refused before their blocks
// are made.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "har/hardata.h"
#include "har/harmodel.h"
#include "platform/platform.h"
#include "records/insource.h"
#include "records/lheyfile.h"
#include "support/mystrucs.h"
#include "writer/harwriter.h"
#include "writer/recwriter.h"

namespace tabulor {
namespace {

namespace w = writer;

// Records in the New Fujitsu framing, open for reading from their first byte.
class TRecordFile {
 public:
  explicit TRecordFile(const std::function<void(w::THarWriter&)>& Write) {
    w::TRecWriter Out(w::TFraming::Fujitsu);
    w::THarWriter H(Out);
    Write(H);
    Bytes_ = Out.Bytes();
    UseInImage(In_, "bound.har", Bytes_);
    EXPECT_TRUE(OpenInFile(File, In_));
  }
  ~TRecordFile() { CloseInFile(File); }
  TRecordFile(const TRecordFile&) = delete;
  TRecordFile& operator=(const TRecordFile&) = delete;
  TInFile File;

 private:
  std::vector<uint8_t> Bytes_;
  TInSource In_;
};

TEST(BytesLeft, CountsFromThePositionToTheEnd) {
  TRecordFile F([](w::THarWriter& H) { H.Rec(w::TBytes().Long(7)); });
  EXPECT_EQ(16, BytesLeft(F.File));
  uint8_t Four[4];
  std::string ErrMsg;
  ASSERT_TRUE(FileRead(F.File, Four, 4, ErrMsg));
  EXPECT_EQ(12, BytesLeft(F.File));
  ASSERT_TRUE(SkipBytes(F.File, 12));
  EXPECT_EQ(0, BytesLeft(F.File));
  EXPECT_FALSE(SkipBytes(F.File, 1));
  EXPECT_EQ(0, BytesLeft(F.File));
  TInFile Closed;
  EXPECT_EQ(-1, BytesLeft(Closed));
}

TEST(GetHarStrings, RefusesMoreStringsThanTheFileHoldsBeforeMakingThem) {
  struct TCase {
    const char* Name;
    bool IsV3;
    int32_t N;
    int32_t L;
    std::string Message;
  };
  const TCase Cases[] = {
      {"version 1", false, 8000000, 1,
       "Cannot read 8000000 strings length 1 (total size 8000000) since the file holds only 26 "
       "more bytes [GetHarStrings]"},
      {"version 3", true, 600000, 12,
       "Cannot read 600000 strings length 12 (total size 7200000) since the file holds only 26 "
       "more bytes [GetHarStrings]"},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    TRecordFile F([](w::THarWriter& H) {
      H.Rec(w::StringsBody(1, 8000000, 2, std::vector<std::string>{"a", "b"}, 1));
    });
    TPStrVec Strings;
    std::string ErrMsg;
    SetAllocFailAt(0);
    EXPECT_FALSE(GetHarStrings(F.File, Strings, Case.N, Case.L, Case.IsV3, true, ErrMsg));
    EXPECT_EQ(Case.Message, ErrMsg);
    EXPECT_EQ(0, CheckedAllocations());
    EXPECT_FALSE(Strings);
  }
  // As many strings as the file holds are read.
  TRecordFile F([](w::THarWriter& H) {
    H.Rec(w::StringsBody(1, 2, 2, std::vector<std::string>{"a", "b"}, 1));
  });
  TPStrVec Strings;
  std::string ErrMsg;
  ASSERT_TRUE(GetHarStrings(F.File, Strings, 2, 1, false, true, ErrMsg)) << ErrMsg;
  EXPECT_EQ("b", Strings[2]);
}

TEST(GetRLSparseData, RefusesMoreEntriesThanTheFileHoldsBeforeMakingTheArray) {
  struct TCase {
    const char* Type;
    int32_t ValBytes;
    std::string Message;
  };
  const TCase Cases[] = {
      {"RE", 4,
       "NNZ 1000000000 needs 8000000000 bytes but the file holds only 32 more "
       "[GetRLSparseData]"},
      {"DE", 8,
       "NNZ 1000000000 needs 12000000000 bytes but the file holds only 36 more "
       "[GetRLSparseData]"},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Type);
    const bool Double = Case.ValBytes == 8;
    TRecordFile F([&](w::THarWriter& H) {
      H.Rec(w::SparseLeadBody(1000000000, 4, Case.ValBytes));
      H.Rec(w::SparseDataBody(1, 1000000000, std::vector<int32_t>{1}, std::vector<double>{1.0},
                              Double));
    });
    THeadRecz Header;
    Header.HeadType = Case.Type;
    Header.StorageMethod = "SPSE";
    Header.Dims = {0, 1, 1, 1, 1, 1000, 1000, 1000};
    std::string ErrMsg;
    SetAllocFailAt(0);
    EXPECT_FALSE(GetRLSparseData(F.File, &Header, true, ErrMsg));
    EXPECT_EQ(Case.Message, ErrMsg);
    EXPECT_EQ(0, CheckedAllocations());
    EXPECT_FALSE(Header.RealData.Data);
  }
}

TEST(ReadV3Data, RefusesMoreValuesThanTheFileHoldsBeforeMakingTheVector) {
  struct TCase {
    const char* Type;
    char Kind;
    std::string Message;
  };
  const TCase Cases[] = {
      {"il", 'i',
       "V3 data of 268435454 values needs 1073741816 bytes but the file holds only 44 more "
       "[ReadV3Data]"},
      {"rl", 'r',
       "V3 data of 268435454 values needs 1073741816 bytes but the file holds only 44 more "
       "[ReadV3Data]"},
      {"dl", 'd',
       "V3 data of 268435454 values needs 2147483632 bytes but the file holds only 52 more "
       "[ReadV3Data]"},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Type);
    TRecordFile F([&](w::THarWriter& H) {
      w::WriteV3Data(H, {.Kind = Case.Kind, .Sizes = {268435454}, .Ints = {1, 2}, .Reals = {1, 2}});
    });
    TLongVec Ints;
    TSingleVec Reals;
    std::string ErrMsg;
    SetAllocFailAt(0);
    EXPECT_FALSE(ReadV3Data(F.File, true, Case.Type, 268435454, Ints, Reals, ErrMsg));
    EXPECT_EQ(Case.Message, ErrMsg);
    EXPECT_EQ(0, CheckedAllocations());
    EXPECT_FALSE(Ints);
    EXPECT_FALSE(Reals);
  }
}

}  // namespace
}  // namespace tabulor
