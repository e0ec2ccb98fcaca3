// Tests of the version-3 data reader and of the move of its values into the version-1 form.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "har/datafile.h"
#include "har/hardata.h"
#include "har/harmodel.h"
#include "memprobe.h"
#include "records/lheyfile.h"
#include "support/mystrucs.h"
#include "support/newdim.h"
#include "support/seams.h"
#include "testhooks.h"
#include "writer/bytes.h"
#include "writer/harwriter.h"

namespace tabulor {
namespace {

using hartest::TDataFile;
using writer::TBytes;
using writer::THarWriter;
using writer::TV3Data;

// Writes version-3 data blocks, reads them with ReadV3Data into an integer or a real vector, and
// has TransferV3Data move such vectors into a header's matrix or array. The type string chooses
// the vector, and the other one must stay null. A block is two leading records and then data
// records whose counter runs down to 1, and its sizes must multiply to the total that the caller
// expects. The transfer needs a header whose sizes match the values already read into it. Memory
// limits and allocation failures are set through test hooks, and refused reads must leave both
// vectors null.
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr float kInfF = std::numeric_limits<float>::infinity();

// Copies a block from entry 0 on, for BlockCount entries. These vectors hold a value in entry 0,
// unlike the string vectors, where that entry is kept empty.
template <typename T>
std::vector<T> Entries(const TBlock<T>& V) {
  return std::vector<T>(V.get(), V.get() + BlockCount(V));
}

// One block of reals. Type is what the reader is told and Data.Kind is how the values lie in the
// file, so the two must agree: kind r with re or rl, kind d with de or dl.
struct TRealCase {
  const char* Name;
  const char* Type;
  TV3Data Data;
  std::vector<float> Expected;
};

// The number of values is the product of the sizes: 2 * 3 = 6, 1 when there are no sizes, and 0
// for 4 * 0. Records without values may stand before or after the others. Doubles such as 1e300 do
// not fit a single and arrive as an infinity of the same sign.
TEST(ReadV3Data, ReadsRealsIntoOneBlock) {
  const std::vector<double> OneToSix = {1, 2, 3, 4, 5, 6};
  const std::vector<float> OneToSixF = {1, 2, 3, 4, 5, 6};
  const std::vector<TRealCase> Cases = {
      {"one record", "re", {.Kind = 'r', .Sizes = {2, 3}, .Reals = OneToSix}, OneToSixF},
      {"records of 4 and 2",
       "rl",
       {.Kind = 'r', .Sizes = {2, 3}, .Reals = OneToSix, .Split = {4, 2}},
       OneToSixF},
      {"records of 0, 6 and 0",
       "rl",
       {.Kind = 'r', .Sizes = {2, 3}, .Reals = OneToSix, .Split = {0, 6, 0}},
       OneToSixF},
      {"doubles round to singles",
       "de",
       {.Kind = 'd', .Sizes = {2}, .Reals = {0.1, -1e-3}},
       {0.1f, -1e-3f}},
      {"infinities and doubles beyond the singles are kept as infinities",
       "dl",
       {.Kind = 'd', .Sizes = {3}, .Reals = {kInf, 1e300, -1e300}},
       {kInfF, kInfF, -kInfF}},
      {"single infinities are kept",
       "rl",
       {.Kind = 'r', .Sizes = {2}, .Reals = {-kInf, 2}},
       {-kInfF, 2}},
      {"no dimensions: one value", "rl", {.Kind = 'r', .Sizes = {}, .Reals = {7.5}}, {7.5f}},
      {"no values", "re", {.Kind = 'r', .Sizes = {4, 0}, .Reals = {}}, {}},
  };
  for (const TRealCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    TDataFile F([&](THarWriter& H) { writer::WriteV3Data(H, Case.Data); });
    TLongVec Ints;
    TSingleVec Reals;
    std::string ErrMsg = "stale";
    // The total comes from Expected because the reader compares it with the product of the sizes
    // in the file; a wrong number here would fail before any value is read.
    ASSERT_TRUE(ReadV3Data(F.File, true, Case.Type, static_cast<int64_t>(Case.Expected.size()),
                           Ints, Reals, ErrMsg))
        << ErrMsg;
    EXPECT_EQ("", ErrMsg);
    EXPECT_EQ(Case.Expected, Entries(Reals));
    EXPECT_EQ(nullptr, Ints);
    EXPECT_TRUE(F.AtNext());
  }
}

TEST(ReadV3Data, ReadsIntegersIntoEntriesFromZero) {
  TDataFile F([](THarWriter& H) {
    // The split of 5 and 1 does not fall on the end of a column of 3, so the records are joined by
    // position alone: the last value goes to entry 5.
    writer::WriteV3Data(
        H, {.Kind = 'i', .Sizes = {3, 2}, .Ints = {1, 2, 3, 4, 5, 6}, .Split = {5, 1}});
  });
  TLongVec Ints;
  TSingleVec Reals;
  std::string ErrMsg;
  ASSERT_TRUE(ReadV3Data(F.File, true, "il", 6, Ints, Reals, ErrMsg)) << ErrMsg;
  EXPECT_EQ((std::vector<int32_t>{1, 2, 3, 4, 5, 6}), Entries(Ints));
  EXPECT_EQ(nullptr, Reals);
  EXPECT_TRUE(F.AtNext());
}

// 700,000 singles in one record come from the file in several slices.
TEST(ReadV3Data, ReadsALargeRecordStraightIntoPlace) {
  TDataFile F([](THarWriter& H) {
    // 700,000 singles are 2,800,000 bytes. The values stay below 4096 and are exact as singles, so
    // they can be compared without a tolerance.
    writer::WriteV3Data(H, {.Kind = 'r', .Sizes = {700, 1000}, .Gen = [](int64_t I) {
                              return static_cast<double>(I % 4096);
                            }});
  });
  TLongVec Ints;
  TSingleVec Reals;
  std::string ErrMsg;
  ASSERT_TRUE(ReadV3Data(F.File, true, "rl", 700000, Ints, Reals, ErrMsg)) << ErrMsg;
  // An assertion, because the loop below indexes 700,000 entries and would run past a shorter
  // block.
  ASSERT_EQ(700000, BlockCount(Reals));
  int64_t Wrong = 0;
  for (int64_t I = 0; I < 700000; ++I) Wrong += Reals[I] != static_cast<float>(I % 4096);
  EXPECT_EQ(0, Wrong);
  EXPECT_TRUE(F.AtNext());
}

// Each record's values land one after another: every record of a large block asks for the huge
// pages that it fills.
TEST(ReadV3Data, AsksForHugePagesOverEveryRecord) {
  if (!memprobe::HugePagesKnown()) GTEST_SKIP() << "no transparent huge pages here";
  for (const char Kind : {'i', 'r', 'd'}) {
    SCOPED_TRACE(std::string(1, Kind));
    TDataFile F([Kind](THarWriter& H) {
      // 1000 * 4096 values of 4 bytes are 16,384,000 bytes, just short of eight times 2 MiB, and
      // the map below is expected to show H eight times. The size in memory is the same for
      // doubles, as they are stored as singles.
      writer::WriteV3Data(H, {.Kind = Kind,
                              .Sizes = {1000, 4096},
                              .Ints = std::vector<int32_t>(Kind == 'i' ? 4096000 : 0, 7),
                              .Gen = [](int64_t I) { return static_cast<double>(I % 4096); }});
    });
    TLongVec Ints;
    TSingleVec Reals;
    std::string ErrMsg;
    const char* Type = Kind == 'i' ? "il" : Kind == 'r' ? "rl" : "dl";
    ASSERT_TRUE(ReadV3Data(F.File, true, Type, 4096000, Ints, Reals, ErrMsg)) << ErrMsg;
    // The cast is needed for the conditional to compile: a pointer to int32_t and one to float
    // have no common type, while both convert to const void*.
    const void* Block = Kind == 'i' ? static_cast<const void*>(Ints.get()) : Reals.get();
    EXPECT_EQ("HHHHHHHH", memprobe::HugeMap(Block, size_t{4096000} * 4));
    EXPECT_TRUE(F.AtNext());
  }
}

// 100,000 doubles in one record come through a slice of RecBuf in several pieces; they are
// rounded as DoubleToSingle rounds them, infinities kept.
TEST(ReadV3Data, ReadsALargeRecordOfDoublesThroughTheSlice) {
  // The added 0.1 is not exact in either width, so rounding matters at the ordinary positions. The
  // two odd positions lie well inside the record and test an infinity and an overflow after
  // earlier pieces have been converted.
  const auto Value = [](int64_t I) {
    if (I == 77777) return kInf;
    if (I == 88888) return 1e300;
    return static_cast<double>(I % 4096) + 0.1;
  };
  TDataFile F([&](THarWriter& H) {
    writer::WriteV3Data(H, {.Kind = 'd', .Sizes = {100, 1000}, .Gen = Value});
  });
  TLongVec Ints;
  TSingleVec Reals;
  std::string ErrMsg;
  ASSERT_TRUE(ReadV3Data(F.File, true, "dl", 100000, Ints, Reals, ErrMsg)) << ErrMsg;
  ASSERT_EQ(100000, BlockCount(Reals));
  int64_t Wrong = 0;
  // An infinity equals itself, so this comparison holds for the two special positions as well.
  for (int64_t I = 0; I < 100000; ++I) Wrong += Reals[I] != DoubleToSingle(Value(I));
  EXPECT_EQ(0, Wrong);
  EXPECT_EQ(kInfF, Reals[88888]);
  EXPECT_TRUE(F.AtNext());
}

// One read that must fail. ExpectedTotal has to equal the product of the sizes when the fault lies
// in a data record, or the reader would stop at the sizes already. Next says whether another
// record follows the block.
struct TErrorCase {
  const char* Name;
  const char* Type;
  int64_t ExpectedTotal;
  std::function<void(THarWriter&)> Write;
  const char* Expected;
  bool Next = true;
};

// The two leading records for these sizes.
void Lead(THarWriter& H, const std::vector<int64_t>& Sizes) {
  // The first argument is 0 whatever the sizes are, and cases with sound sizes still get as far as
  // their data records: the total is taken from the sizes.
  H.Rec(writer::V3FirstBody());
  H.Rec(writer::V3SizesBody(0, Sizes));
}

// Also used as the body for integer and double cases, where only the number of bytes counts: N
// values give 4 * N bytes.
TBytes Singles(int32_t N) {
  TBytes B;
  for (int32_t I = 0; I < N; ++I) B.Single(static_cast<float>(I));
  return B;
}

// The checks come in a fixed order: the type, the first record, the count of sizes, each size,
// their product, the expected total, then the data records. A case is sound up to the step it aims
// at, since an earlier fault would give another message.
TEST(ReadV3Data, RefusesBrokenRecordsAndKeepsNothing) {
  const int64_t Big = int64_t{1} << 32;
  const std::vector<TErrorCase> Cases = {
      {"a string type", "cl", 1, [](THarWriter&) {},
       "IsChar not implemented here yet [ReadV3Data]"},
      {"an unknown type", "xx", 1, [](THarWriter&) {}, "Unrecognized V3 Data Type xx [ReadV3Data]"},
      {"a first record of 12 bytes", "rl", 1,
       [](THarWriter& H) { H.Rec(TBytes().Long(1).Long(2)); },
       "Expect 4 bytes start of V3 1C data [ReadV3Data]"},
      {"a sizes record without its count", "rl", 1,
       [](THarWriter& H) {
         H.Rec(writer::V3FirstBody());
         H.Rec(TBytes().Int64(1));
       },
       "Record too Short 12/16 [GetRecBuf] [ReadV3Data]"},
      {"a sizes record short of its sizes", "rl", 1,
       [](THarWriter& H) {
         H.Rec(writer::V3FirstBody());
         // Two sizes are promised and one is there: 4 + 8 + 4 + 8 = 24 bytes, where 32 are needed.
         H.Rec(TBytes().Int64(1).Long(2).Int64(1));
       },
       "Record too Short 24/32 [ReadV3Data]"},
      {"16 sizes", "rl", 1, [](THarWriter& H) { Lead(H, std::vector<int64_t>(16, 1)); },
       "Number of dimensions too large=16 but max is 15 [ReadV3Data]"},
      {"a negative count of sizes", "rl", 1,
       [](THarWriter& H) {
         H.Rec(writer::V3FirstBody());
         H.Rec(TBytes().Int64(1).Long(-1));
       },
       "Number of dimensions too small=-1 but min is 0 [ReadV3Data]"},
      {"a negative size", "rl", 1,
       [](THarWriter& H) {
         Lead(H, {2, -1});
       },
       "V3 dimension size too small=-1 but min is 0 [ReadV3Data]"},
      {"a size beyond 32 bits", "rl", 1,
       [&](THarWriter& H) {
         // With the 0 beside it the product would be 0 and look harmless, so each size must be
         // checked by itself before the sizes are multiplied.
         Lead(H, {Big, 0});
       },
       "V3 dimension size too large=4294967296 but max is 2147483647 [ReadV3Data]"},
      {"a size near 2^63", "rl", 1,
       [](THarWriter& H) { Lead(H, {std::numeric_limits<int64_t>::max() - 1}); },
       "V3 dimension size too large=9223372036854775806 but max is 2147483647 [ReadV3Data]"},
      {"sizes whose product passes 32 bits", "rl", 1,
       [](THarWriter& H) {
         // Each size is in range, but the product is 2^32, which would be 0 in 32 bits. It has to
         // be formed in a wider type.
         Lead(H, {65536, 65536});
       },
       "Too many values in V3 data [ReadV3Data]"},
      {"sizes unlike the description's", "rl", 8,
       [](THarWriter& H) {
         Lead(H, {2, 3});
       },
       "V3 data holds 6 values but its header 8 [ReadV3Data]"},
      {"a data record shorter than its counts", "rl", 2,
       [](THarWriter& H) {
         Lead(H, {2});
         H.Rec(TBytes().Int64(1).Int64(2));
       },
       "Record too Short 20/28 [GetRecBuf] [ReadV3Data]"},
      {"a data record short of its values", "rl", 2,
       [](THarWriter& H) {
         Lead(H, {2});
         H.Rec(writer::V3DataBody(1, 2, 0, Singles(1)));
       },
       "V3 record wrong length [ReadV3Data]"},
      {"a data record short of its doubles", "dl", 2,
       [](THarWriter& H) {
         Lead(H, {2});
         // Three singles are 12 bytes, while two doubles need 16. The length is judged by the
         // width in the file, not by the 4 bytes each value takes in memory.
         H.Rec(writer::V3DataBody(1, 2, 0, Singles(3)));
       },
       "V3 record wrong length [ReadV3Data]"},
      {"a negative count", "rl", 2,
       [](THarWriter& H) {
         Lead(H, {2});
         H.Rec(writer::V3DataBody(1, -1, 0, Singles(2)));
       },
       "V3 record wrong length [ReadV3Data]"},
      {"values past the total", "il", 2,
       [](THarWriter& H) {
         Lead(H, {2});
         // This record fills both entries, and its counter of 2 promises one more. The next
         // record's single value would go to a third entry, behind the end of the vector.
         H.Rec(writer::V3DataBody(2, 2, 0, Singles(2)));
         H.Rec(writer::V3DataBody(1, 1, 0, Singles(1)));
       },
       "V3 record wrong length [ReadV3Data]"},
      {"a count beyond 32 bits", "rl", 2,
       [&](THarWriter& H) {
         Lead(H, {2});
         // The low 32 bits of this count are zero, so it must be compared before it is narrowed.
         H.Rec(writer::V3DataBody(1, Big, 0, Singles(2)));
       },
       "V3 record wrong length [ReadV3Data]"},
      {"the last record one value short", "rl", 3,
       [](THarWriter& H) {
         writer::WriteV3Data(H, {.Kind = 'r', .Sizes = {3}, .Reals = {1, 2}, .Split = {1, 1}});
       },
       "Too few values in V3 record [ReadV3Data]"},
      {"the counter never reaches 1: the file ends", "rl", 2,
       [](THarWriter& H) {
         writer::WriteV3Data(H, {.Kind = 'r', .Sizes = {2}, .Reals = {1}, .Counters = {2}});
       },
       " [GetRecBuf] [ReadV3Data]", false},
      // The record's framing is read to its end before its count is looked at.
      {"a data record short of its values, and the file cut inside it", "rl", 2,
       [](THarWriter& H) {
         Lead(H, {2});
         // The leading Long(0) supplies the 4 bytes that come ahead of a body, because this record
         // is not written through Rec.
         H.Out.TruncatedRecord(TBytes().Long(0).Raw(writer::V3DataBody(1, 2, 0, Singles(1))), 2);
       },
       "Unexpected end-of-file [FileRead] [GetLaheyRecA] [GetRecBuf] [ReadV3Data]", false},
      {"values past the total, and a bad trailer", "il", 2,
       [](THarWriter& H) {
         Lead(H, {2});
         // Two faults at once: 3 values for a total of 2, and a trailer that does not match. The
         // trailer's message must win.
         H.Rec(writer::V3DataBody(1, 3, 0, Singles(3)), {.TrailerValue = 3});
       },
       "Bad RecLenCheck value [FujiChkRecLen] [GetLaheyRecA] [GetRecBuf] [ReadV3Data]"},
      {"a bad trailer", "il", 2,
       [](THarWriter& H) {
         Lead(H, {2});
         H.Rec(writer::V3DataBody(1, 2, 0, Singles(2)), {.TrailerValue = 3});
       },
       "Bad RecLenCheck value [FujiChkRecLen] [GetLaheyRecA] [GetRecBuf] [ReadV3Data]"},
  };
  for (const TErrorCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    TDataFile F(Case.Write, Case.Next);
    TLongVec Ints;
    TSingleVec Reals;
    SetAllocFailAt(0);
    std::string ErrMsg;
    EXPECT_FALSE(ReadV3Data(F.File, true, Case.Type, Case.ExpectedTotal, Ints, Reals, ErrMsg));
    EXPECT_EQ(Case.Expected, ErrMsg);
    EXPECT_EQ(nullptr, Ints);
    EXPECT_EQ(nullptr, Reals);
    // Sizes beyond 32 bits must be refused before memory is asked for. Other cases fail later,
    // when the vector may already have been made, so the count is not checked for them.
    if (std::string(Case.Expected).starts_with("V3 dimension size too large")) {
      EXPECT_EQ(0, CheckedAllocations());
    }
  }
}

TEST(ReadV3Data, FailsWithAFailedAllocation) {
  struct TCase {
    const char* Type;
    const char* Expected;
  };
  for (const TCase& Case :
       {TCase{"il", "Out of Memory [SafeGetMem] [ReadV3Data]"},
        TCase{"rl", "Out of Memory [SafeGetMem] [AllocSingleVec] [ReadV3Data]"}}) {
    SCOPED_TRACE(Case.Type);
    TDataFile F([](THarWriter& H) {
      // One block of integers serves both types: integers and singles are 4 bytes wide, and the
      // planned failure comes before the values matter.
      writer::WriteV3Data(H, {.Kind = 'i', .Sizes = {2}, .Ints = {1, 2}});
    });
    TLongVec Ints;
    TSingleVec Reals;
    std::string ErrMsg;
    SetAllocFailAt(1);
    EXPECT_FALSE(ReadV3Data(F.File, true, Case.Type, 2, Ints, Reals, ErrMsg));
    SetAllocFailAt(0);
    EXPECT_EQ(Case.Expected, ErrMsg);
  }
}

// The memory check counts the vector of the type, Total values (the real one with its entry 0),
// before any block is made.
TEST(ReadV3Data, RefusesAVectorBeyondTheMemoryOrTheLongestVector) {
  struct TCase {
    const char* Name;
    const char* Type;
    char Kind;
    int64_t Total;
    int32_t MemKB;
    const char* Expected;  // empty: the values are read
  };
  // 600,001 singles or 600,000 integers fill 2343 KB and a little more.
  const TCase Cases[] = {
      {"singles beyond the memory", "rl", 'r', 600000, 2342,
       "Not enough memory for vector length 600000 [AllocSingleVec] [ReadV3Data]"},
      {"singles within it", "rl", 'r', 600000, 2343, ""},
      {"doubles beyond the memory", "dl", 'd', 600000, 2342,
       "Not enough memory for vector length 600000 [AllocSingleVec] [ReadV3Data]"},
      {"integers beyond the memory", "il", 'i', 600000, 2342,
       "Not enough memory for vector length 600000 [ReadV3Data]"},
      {"integers within it", "il", 'i', 600000, 2343, ""},
      {"singles past the longest vector", "rl", 'r', 268435455, std::numeric_limits<int32_t>::max(),
       "NElm(268435455)>MaxSingle(268435454) [AllocSingleVec] [ReadV3Data]"},
      {"integers past the longest vector", "il", 'i', 268435455,
       std::numeric_limits<int32_t>::max(), "NElm(268435455)>MaxLongInt(268435454) [ReadV3Data]"},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    TDataFile F([&](THarWriter& H) {
      // The sizes record declares Total values, but at most 600,000 are supplied. That is enough
      // for the two cases of 268435455, which are refused before their data is read.
      writer::WriteV3Data(H, {.Kind = Case.Kind,
                              .Sizes = {Case.Total},
                              .Ints = std::vector<int32_t>(600000, 7),
                              .Reals = std::vector<double>(600000, 7)});
    });
    // Lives to the end of the pass, so the figure covers this case's read and does not carry over
    // to the next.
    const testutil::TMemAvail Mem(Case.MemKB);
    SetAllocFailAt(0);
    TLongVec Ints;
    TSingleVec Reals;
    std::string ErrMsg;
    const bool Read = ReadV3Data(F.File, true, Case.Type, Case.Total, Ints, Reals, ErrMsg);
    EXPECT_EQ(Case.Expected, ErrMsg);
    EXPECT_EQ(ErrMsg.empty(), Read);
    if (!Read) {
      EXPECT_EQ(0, CheckedAllocations());
    } else {
      EXPECT_EQ(Case.Total, Case.Kind == 'i' ? BlockCount(Ints) : BlockCount(Reals));
    }
  }
}

// A header as the directory leaves a version-3 header: sizes in V3Head, NRows and NCols from
// dimensions 1 and 2.
THeadRecz V3Header(const std::vector<int64_t>& Sizes) {
  THeadRecz H;
  H.IsV3 = true;
  H.V3Head.V3NDim = static_cast<int32_t>(Sizes.size());
  for (size_t K = 0; K < 16; ++K) H.V3Head.V3DimSize[K] = 1;
  // Sizes go in from slot 1, so dimension 1 is V3DimSize[1]; slot 0 and the unused ones stay 1.
  // The slots filled above are 0 to 15, hence Sizes must not hold more than 15.
  for (size_t K = 0; K < Sizes.size(); ++K) H.V3Head.V3DimSize[K + 1] = Sizes[K];
  // The cast cuts a size of 2^32 to 0. A check against the 32-bit range therefore has to look at
  // V3DimSize, not at NRows.
  H.NRows = Sizes.empty() ? 1 : static_cast<int32_t>(Sizes[0]);
  H.NCols = Sizes.size() < 2 ? 1 : static_cast<int32_t>(Sizes[1]);
  return H;
}

TEST(TransferV3Data, MovesRealsIntoTheArray) {
  TDataFile F([](THarWriter& H) {
    writer::WriteV3Data(
        H, {.Kind = 'r', .Sizes = {2, 3}, .Reals = {1, 2, 3, 4, 5, 6}, .Split = {4, 2}});
  });
  THeadRecz H = V3Header({2, 3});
  std::string ErrMsg;
  ASSERT_TRUE(ReadV3Data(F.File, true, "re", 6, H.V3IntValues, H.V3RealValues, ErrMsg)) << ErrMsg;
  const float* Block = H.V3RealValues.get();
  ErrMsg = "stale";
  ASSERT_TRUE(TransferV3Data(&H, "RE", ErrMsg)) << ErrMsg;
  EXPECT_EQ("", ErrMsg);
  EXPECT_EQ(Block, H.RealData.Data.get());  // taken over, not copied
  EXPECT_EQ(nullptr, H.V3RealValues);
  // Dimension 1 stands in the last slot and dimension 2 before it; the unused dimensions are 1.
  EXPECT_EQ((TDims7{0, 1, 1, 1, 1, 1, 3, 2}), H.RealData.Dims);
  const std::array<int64_t, 8> Stride = Strides7(H.RealData.Dims);
  auto At = [&](int64_t I1, int64_t I2) {
    // The first index moves fastest: its stride is 1 and that of the second is 2. At(2, 3) is
    // entry 1 + 2 * 2 = 5, which holds 6.
    return H.RealData.Data[(I1 - 1) * Stride[7] + (I2 - 1) * Stride[6]];
  };
  EXPECT_EQ(1.0f, At(1, 1));
  EXPECT_EQ(2.0f, At(2, 1));
  EXPECT_EQ(3.0f, At(1, 2));
  EXPECT_EQ(6.0f, At(2, 3));
}

TEST(TransferV3Data, MovesIntegersIntoTheMatrix) {
  struct TCase {
    const char* Name;
    std::vector<int64_t> Sizes;
    std::vector<int32_t> Values;
    std::vector<std::vector<int32_t>> Rows;
    bool TakenOver;
  };
  // The file runs down the columns and the matrix along its rows, so 3 x 2 needs a new block: 1,
  // 2, 3 are the first column. With a single row or a single column both orders are the same and
  // the block can be kept.
  const TCase Cases[] = {
      {"3 x 2", {3, 2}, {1, 2, 3, 4, 5, 6}, {{1, 4}, {2, 5}, {3, 6}}, false},
      {"1 x 4", {1, 4}, {1, 2, 3, 4}, {{1, 2, 3, 4}}, true},
      {"a vector of 3", {3}, {7, 8, 9}, {{7}, {8}, {9}}, true},
      {"no values", {0, 2}, {}, {}, false},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    TDataFile F([&](THarWriter& H) {
      writer::WriteV3Data(H, {.Kind = 'i', .Sizes = Case.Sizes, .Ints = Case.Values});
    });
    THeadRecz H = V3Header(Case.Sizes);
    std::string ErrMsg;
    ASSERT_TRUE(ReadV3Data(F.File, true, "ie", static_cast<int64_t>(Case.Values.size()),
                           H.V3IntValues, H.V3RealValues, ErrMsg))
        << ErrMsg;
    // Taken before the transfer, which leaves V3IntValues null; afterwards it is only compared as
    // an address.
    const int32_t* Block = H.V3IntValues.get();
    ASSERT_TRUE(TransferV3Data(&H, "2I", ErrMsg)) << ErrMsg;
    EXPECT_EQ(nullptr, H.V3IntValues);
    // A false TakenOver is not tested for the opposite: it only means that nothing is said about
    // the block.
    if (Case.TakenOver) {
      EXPECT_EQ(Block, H.IntData.Data.get());
    }
    std::vector<std::vector<int32_t>> Rows;
    // The test of NCols keeps a matrix without columns from giving a list of empty rows. For sizes
    // 0 and 2 NRows is 0, so Rows stays empty.
    for (int32_t R = 1; R <= H.NRows && H.NCols > 0; ++R) {
      Rows.emplace_back();
      for (int32_t C = 1; C <= H.NCols; ++C) Rows.back().push_back(H.IntData.At(R - 1, C - 1));
    }
    EXPECT_EQ(Case.Rows, Rows);
  }
}

// The matrix that the values are turned into is written whole: it asks for huge pages at once.
TEST(TransferV3Data, AnIntegerMatrixAsksForHugePages) {
  if (!memprobe::HugePagesKnown()) GTEST_SKIP() << "no transparent huge pages here";
  // More than one row and more than one column, so the values have to be put into a new order and
  // the matrix is a block of its own.
  const std::vector<int64_t> Sizes = {1000, 4096};
  TDataFile F([&](THarWriter& H) {
    writer::WriteV3Data(H, {.Kind = 'i', .Sizes = Sizes, .Ints = std::vector<int32_t>(4096000, 5)});
  });
  THeadRecz H = V3Header(Sizes);
  std::string ErrMsg;
  ASSERT_TRUE(ReadV3Data(F.File, true, "ie", 4096000, H.V3IntValues, H.V3RealValues, ErrMsg))
      << ErrMsg;
  ASSERT_TRUE(TransferV3Data(&H, "2I", ErrMsg)) << ErrMsg;
  EXPECT_EQ("HHHHHHHH", memprobe::HugeMap(H.IntData.Data.get(), size_t{4096000} * 4));
  EXPECT_EQ(5, H.IntData.At(999, 4095));
}

TEST(TransferV3Data, Failures) {
  std::string ErrMsg;
  EXPECT_FALSE(TransferV3Data(nullptr, "RE", ErrMsg));
  EXPECT_EQ("Unexpected Nil Pointer [TransferV3Data]", ErrMsg);

  THeadRecz H = V3Header({2});
  EXPECT_FALSE(TransferV3Data(&H, "1C", ErrMsg));
  EXPECT_EQ("Not implemented here [TransferV3Data]", ErrMsg);

  // The array has seven dimensions, so an eighth is refused even though the product of the sizes
  // is only 2.
  THeadRecz Eight = V3Header({1, 1, 1, 1, 1, 1, 1, 2});
  EXPECT_FALSE(TransferV3Data(&Eight, "RE", ErrMsg));
  EXPECT_EQ("Too many dimensions [TransferV3Data]", ErrMsg);

  THeadRecz Negative = V3Header({});
  Negative.V3Head.V3NDim = -1;
  EXPECT_FALSE(TransferV3Data(&Negative, "RL", ErrMsg));
  EXPECT_EQ("Number of dimensions too small=-1 but min is 0 [TransferV3Data]", ErrMsg);

  THeadRecz Wide = V3Header({int64_t{1} << 32});
  EXPECT_FALSE(TransferV3Data(&Wide, "RL", ErrMsg));
  EXPECT_EQ("V3 dimension size too large=4294967296 but max is 2147483647 [TransferV3Data]",
            ErrMsg);

  // The sizes promise 6 values, but nothing was read into the header. Both branches must notice
  // the null vectors instead of handing over an array without values.
  THeadRecz Unread = V3Header({2, 3});
  EXPECT_FALSE(TransferV3Data(&Unread, "RE", ErrMsg));
  EXPECT_EQ("V3 values do not fit the header [TransferV3Data]", ErrMsg);
  EXPECT_FALSE(TransferV3Data(&Unread, "2I", ErrMsg));
  EXPECT_EQ("V3 values do not fit the header [TransferV3Data]", ErrMsg);
}

// The array that takes over the values is checked as its own allocation would check it: its
// estimate counts the pointers of a tree, so an array that the vector fitted may not fit.
TEST(TransferV3Data, RefusesAnArrayBeyondTheMemoryAlthoughItKeepsTheBlock) {
  TDataFile F([](THarWriter& H) {
    writer::WriteV3Data(
        H, {.Kind = 'r', .Sizes = {1, 600000}, .Reals = std::vector<double>(600000, 2)});
  });
  THeadRecz H = V3Header({1, 600000});
  // The vector takes about 2343 KB of the 4500 and is read. That leaves some 2157 KB, shown as 2
  // MB, against the estimate of 6 MB for the array.
  const testutil::TMemAvail Mem(4500);
  std::string ErrMsg;
  ASSERT_TRUE(ReadV3Data(F.File, true, "rl", 600000, H.V3IntValues, H.V3RealValues, ErrMsg))
      << ErrMsg;
  EXPECT_FALSE(TransferV3Data(&H, "RL", ErrMsg));
  // The vector's 2.3 MB are held while the array is checked.
  EXPECT_EQ(
      "Not enough memory for Real array size (1*600000*1*1*1*1*1) \r\nRequired: 6 MB, "
      "[Reals:2MB, Pointers:2MB, Heap:2MB]\r\nAvailable: 2 MB. \r\n [AllocArr7UK (Real)] "
      "[AllocMat7UK (Real)] [TransferV3Data]",
      ErrMsg);
  // The refusal must come before the block changes hands, so the header has no array.
  EXPECT_FALSE(H.RealData.Data);
}

TEST(TransferV3Data, MakesAnEmptyArrayForNoValues) {
  THeadRecz H = V3Header({4, 0});
  std::string ErrMsg;
  // The product 4 * 0 is 0, so null values do fit this header. The sizes are kept in Dims, and a
  // reader of the array must look at them before touching Data.
  ASSERT_TRUE(TransferV3Data(&H, "RL", ErrMsg)) << ErrMsg;
  EXPECT_EQ((TDims7{0, 1, 1, 1, 1, 1, 0, 4}), H.RealData.Dims);
  EXPECT_EQ(nullptr, H.RealData.Data);
}

}  // namespace
}  // namespace tabulor
