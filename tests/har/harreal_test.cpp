// Tests of the full and sparse real-array readers and of the value conversions they share.
#include <gtest/gtest.h>

#include <array>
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
using writer::TFullArray;
using writer::THarWriter;
using writer::TRange7;
using writer::TSparseArray;

// Infinity and NaN are held as doubles because the writer takes its values as doubles, even for
// headers of type RE. NaN equals nothing, itself included, so it may stand among the values
// written but not in an expected array that is compared with EXPECT_EQ.
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
// What the readers leave in the array in place of an infinity or a NaN. It is finite, so whole
// arrays that contain it can still be compared with ==. Test values must stay away from it, since
// some tests count the bad values by looking for it.
constexpr float kBad = 424242.0f;

// A real header of these sizes, dimension 1 first.
THeadRecz ArrayHeader(const char* Type, const std::vector<int32_t>& Sizes) {
  // Dims7 turns the list into the seven-dimension form of the array, where dimension 1 sits at
  // index 7 and unused dimensions have size 1. NDim keeps the number of sizes given, so an empty
  // list makes a header of no dimensions, as the scalar tests need.
  THeadRecz H;
  H.HeadType = Type;
  H.Dims = hartest::Dims7(Sizes);
  H.NDim = static_cast<int32_t>(Sizes.size());
  return H;
}

// Element (i1, i2, ...) of RealData, indices in dimension order.
float At(const THeadRecz& H, const std::vector<int32_t>& Idx) {
  const std::array<int64_t, 8> Stride = Strides7(H.RealData.Dims);
  // Dimension K + 1 has its stride at index 7 - K, hence the reversed lookup. For sizes {2, 3} the
  // strides of dimensions 1 and 2 are 1 and 2, so At(H, {2, 3}) reads offset 1 x 1 + 2 x 2 = 5,
  // the sixth value. Indices start at 1 and are not checked against the sizes.
  int64_t Off = 0;
  for (size_t K = 0; K < Idx.size(); ++K) Off += (Idx[K] - 1) * Stride[7 - K];
  return H.RealData.Data[Off];
}

// A block from First to Last, dimension 1 first (missing dimensions 1..1).
TRange7 Range(const std::vector<int32_t>& First, const std::vector<int32_t>& Last) {
  TRange7 R;
  // Dimension 1 goes to entry 0 here, the other way round from the Dims of a header. Last must
  // have at least as many entries as First. Nothing checks that First <= Last or that the block
  // lies inside an array: the refusal tests build backward and outlying blocks with this.
  for (size_t K = 0; K < First.size(); ++K) {
    R.First[K] = First[K];
    R.Last[K] = Last[K];
  }
  return R;
}

// The whole of RealData, in block order (dimension 1 fastest).
std::vector<float> AllValues(const THeadRecz& H) {
  // BlockCount gives the number of values, so an array with a dimension of size 0 yields an empty
  // vector.
  return std::vector<float>(H.RealData.Data.get(),
                            H.RealData.Data.get() + BlockCount(H.RealData.Data));
}

// One layout of a full array and what reading it must give. Values describes the whole array,
// however Blocks cuts it up, so cases that differ just in their blocks share the same Expected.
// Bad is the count of replaced values the reader must report.
struct TFullCase {
  const char* Name;
  const char* Type;
  std::vector<int32_t> Sizes;
  std::vector<TRange7> Blocks;  // empty: the writer's own
  std::vector<double> Values;   // dimension 1 fastest
  std::vector<float> Expected;
  int64_t Bad;
};

// The numbers 1 to N, so that each value names its own position in block order and a value stored
// in the wrong place shows up as a wrong number.
std::vector<double> Count(int32_t N) {
  std::vector<double> V;
  for (int32_t I = 1; I <= N; ++I) V.push_back(I);
  return V;
}
std::vector<float> CountF(int32_t N) {
  std::vector<float> V;
  for (int32_t I = 1; I <= N; ++I) V.push_back(static_cast<float>(I));
  return V;
}

TEST(GetRLData, ReadsBlocksIntoTheArray) {
  // The blocks differ in how their values lie in memory. In a 2 x 3 array a column is one run of
  // two values, while the row {1, 1} to {1, 3} fills offsets 0, 2 and 4, three runs of one value.
  // In the case of five doubles 1e300 and -1e300 become infinite as singles and count as bad like
  // the NaN and the infinity, which makes 4, while 3.4028234663852886e38 still rounds to the
  // largest single.
  const std::vector<TFullCase> Cases = {
      {"2 x 3 in one block", "RE", {2, 3}, {Range({1, 1}, {2, 3})}, Count(6), CountF(6), 0},
      {"2 x 3 a column per block",
       "RE",
       {2, 3},
       {Range({1, 1}, {2, 1}), Range({1, 2}, {2, 2}), Range({1, 3}, {2, 3})},
       Count(6),
       CountF(6),
       0},
      {"2 x 3 a row per block: runs of one value",
       "RE",
       {2, 3},
       {Range({1, 1}, {1, 3}), Range({2, 1}, {2, 3})},
       Count(6),
       CountF(6),
       0},
      {"3 x 4 x 2 in blocks of every shape",
       "RE",
       {3, 4, 2},
       {Range({2, 1, 1}, {3, 4, 2}), Range({1, 1, 1}, {1, 2, 1}), Range({1, 3, 1}, {1, 4, 1}),
        Range({1, 1, 2}, {1, 4, 2})},
       Count(24),
       CountF(24),
       0},
      {"3 x 4 x 2 in whole planes",
       "RE",
       {3, 4, 2},
       {Range({1, 1, 1}, {3, 4, 1}), Range({1, 1, 2}, {3, 4, 2})},
       Count(24),
       CountF(24),
       0},
      {"seven dimensions", "RE", {2, 1, 2, 1, 2, 1, 2}, {}, Count(16), CountF(16), 0},
      {"seven dimensions, runs of one along the last",
       "RE",
       {2, 1, 1, 1, 1, 1, 3},
       {Range({1, 1, 1, 1, 1, 1, 1}, {1, 1, 1, 1, 1, 1, 3}),
        Range({2, 1, 1, 1, 1, 1, 1}, {2, 1, 1, 1, 1, 1, 3})},
       Count(6),
       CountF(6),
       0},
      {"doubles round to singles", "DE", {3}, {}, {0.1, -2.5, 1e-3}, {0.1f, -2.5f, 1e-3f}, 0},
      {"bad singles replaced and counted, one run",
       "RE",
       {4},
       {},
       {1, kInf, -kInf, kNaN},
       {1, kBad, kBad, kBad},
       3},
      {"bad singles replaced and counted, runs of one",
       "RE",
       {2, 2},
       {Range({1, 1}, {1, 2}), Range({2, 1}, {2, 2})},
       {kInf, 2, 3, kNaN},
       {kBad, 2, 3, kBad},
       2},
      {"bad doubles and doubles beyond the singles replaced and counted",
       "DE",
       {5},
       {},
       {kNaN, 1e300, -1e300, 3.4028234663852886e38, kInf},
       {kBad, kBad, kBad, std::numeric_limits<float>::max(), kBad},
       4},
      {"an empty array", "RE", {3, 0}, {}, {}, {}, 0},
  };
  for (const TFullCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    // The writer must use the width that the header's type announces, as the reader goes by
    // HeadType to tell doubles from singles.
    const bool Double = Case.Type[0] == 'D';
    TDataFile F([&](THarWriter& H) {
      writer::WriteFull(
          H, {.Double = Double, .Dims = Case.Sizes, .Values = Case.Values, .Blocks = Case.Blocks});
    });
    THeadRecz H = ArrayHeader(Case.Type, Case.Sizes);
    // A text left over from earlier must be cleared by a successful read, which the check for an
    // empty message below relies on.
    std::string ErrMsg = "stale";
    ASSERT_TRUE(GetRLData(F.File, &H, true, ErrMsg)) << ErrMsg;
    EXPECT_EQ("", ErrMsg);
    EXPECT_EQ(H.Dims, H.RealData.Dims);
    EXPECT_EQ(Case.Expected, AllValues(H));
    EXPECT_EQ(Case.Bad, H.RealData.BadValueCount);
    // The reader must have consumed exactly the records of this array, so that whatever comes next
    // in the file can be read from where it stopped. This matters most for the empty array, whose
    // records hold no values but must still be passed over.
    EXPECT_TRUE(F.AtNext());
  }
}

// Looks elements up by index instead of in flat order, which ties the order in the file to the
// meaning of the dimensions: the second value belongs to {2, 1} and the third to {1, 2}.
TEST(GetRLData, ElementsAreInDimensionOrder) {
  TDataFile F([](THarWriter& H) {
    writer::WriteFull(H, {.Dims = {2, 3}, .Values = Count(6), .Blocks = {Range({1, 1}, {2, 3})}});
  });
  THeadRecz H = ArrayHeader("RE", {2, 3});
  std::string ErrMsg;
  ASSERT_TRUE(GetRLData(F.File, &H, true, ErrMsg)) << ErrMsg;
  EXPECT_EQ(1.0f, At(H, {1, 1}));
  EXPECT_EQ(2.0f, At(H, {2, 1}));
  EXPECT_EQ(3.0f, At(H, {1, 2}));
  EXPECT_EQ(6.0f, At(H, {2, 3}));
}

// A block of 600,000 values in one record comes from the file in several slices.
TEST(GetRLData, ReadsALargeBlockStraightIntoPlace) {
  // The last value is the bad one, so the replacement has to reach the very end of the block, past
  // every slice boundary. The others repeat from 0 to 999 and are exact as singles, so they can be
  // compared with ==.
  const auto Value = [](int64_t I) { return I == 599999 ? kInf : static_cast<double>(I % 1000); };
  TDataFile F([&](THarWriter& H) { writer::WriteFull(H, {.Dims = {1000, 600}, .Gen = Value}); });
  THeadRecz H = ArrayHeader("RE", {1000, 600});
  std::string ErrMsg;
  ASSERT_TRUE(GetRLData(F.File, &H, true, ErrMsg)) << ErrMsg;
  ASSERT_EQ(600000, BlockCount(H.RealData.Data));
  // Mismatches are added up and checked once, so a misplaced slice gives one failure line and not
  // hundreds of thousands.
  int64_t Wrong = 0;
  for (int64_t I = 0; I < 599999; ++I) Wrong += H.RealData.Data[I] != static_cast<float>(I % 1000);
  EXPECT_EQ(0, Wrong);
  EXPECT_EQ(kBad, H.RealData.Data[599999]);
  EXPECT_EQ(1, H.RealData.BadValueCount);
  EXPECT_TRUE(F.AtNext());
}

// A block that the file fills densely gets huge pages before its values land; values far apart
// never do, so that each costs at most a page of the normal size.
TEST(GetRLData, AsksForHugePagesWhereTheFileFillsDensely) {
  if (!memprobe::HugePagesKnown()) GTEST_SKIP() << "no transparent huge pages here";
  // 4,096,000 values: eight huge pages, the last one partly.
  const std::vector<int32_t> Sizes = {1000, 4096};
  // The first value is 0.5 and not 0, so the check of {1, 1} at the end cannot pass on memory that
  // merely holds zeros.
  const auto Value = [](int64_t I) { return static_cast<double>(I % 1000) + 0.5; };
  // One value in each of the 32 stretches of 128,000.
  std::vector<TRange7> FarApart(32);
  // Block K holds the single element at offset K x 128,031: 31 further down the column and 128
  // columns on each time. A huge page of 2 MB holds 524,288 singles, so about four of these values
  // fall into one, far too few to be worth it.
  for (int32_t K = 0; K < 32; ++K) {
    FarApart[static_cast<size_t>(K)] = Range({1 + K * 31, 1 + K * 128}, {1 + K * 31, 1 + K * 128});
  }
  // The dense block has 1,900,000 values, 7,600,000 bytes or about 3.6 huge pages, so it reaches
  // into the fourth. The single values start at column 2049, just before the end of that fourth
  // page, and the rest lie in the last four. That is why the expected map changes after four
  // letters.
  std::vector<TRange7> HalfDense = {Range({1, 1}, {1000, 1900})};
  for (int32_t K = 16; K < 32; ++K) HalfDense.push_back(Range({1, 1 + K * 128}, {1, 1 + K * 128}));
  struct TCase {
    const char* Name;
    std::vector<TRange7> Blocks;
    std::string Huge;
  };
  // Huge has one letter for each huge page of the array, H where one is in use and a dot where
  // not. In the second case the runs of 900 values go straight into place and those of 100 values,
  // 400 bytes, pass through the buffer; the two together must still count as a dense fill.
  const TCase Cases[] = {
      {"the writer's blocks, one run each", {}, "HHHHHHHH"},
      {"short runs close together, through the buffer",
       {Range({1, 1}, {900, 2000}), Range({901, 1}, {1000, 2000}), Range({1, 2001}, {1000, 3000}),
        Range({1, 3001}, {1000, 4096})},
       "HHHHHHHH"},
      {"single values far apart", FarApart, "........"},
      {"a dense first half, single values after it", HalfDense, "HHHH...."},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    TDataFile F([&](THarWriter& H) {
      writer::WriteFull(H, {.Dims = Sizes, .Gen = Value, .Blocks = Case.Blocks});
    });
    THeadRecz H = ArrayHeader("RE", Sizes);
    std::string ErrMsg;
    ASSERT_TRUE(GetRLData(F.File, &H, true, ErrMsg)) << ErrMsg;
    const auto Bytes = static_cast<size_t>(BlockCount(H.RealData.Data)) * sizeof(float);
    // The map is taken after the read and covers the whole array in bytes, so it also shows pages
    // that were wrongly asked for outside the blocks.
    EXPECT_EQ(Case.Huge, memprobe::HugeMap(H.RealData.Data.get(), Bytes));
    EXPECT_EQ(static_cast<float>(Value(0)), At(H, {1, 1}));
  }
}

// What the array holds for a value written as Type: doubles rounded to singles, and every
// infinity or NaN (also a double that rounds to infinity) replaced.
float Stored(const char* Type, double V) {
  // The conversion comes before the test for finiteness, because a double such as 1e300 is finite
  // itself and turns infinite only as a single.
  const float F = Type[0] == 'D' ? DoubleToSingle(V) : static_cast<float>(V);
  return std::isfinite(F) ? F : kBad;
}

// Runs of a kilobyte or more go straight into place one by one (doubles through a slice of
// RecBuf, tens of thousands of values at a time), a block that is one contiguous run in one go;
// shorter runs come through the record buffer. Every layout must give the same array and the
// same count of bad values.
TEST(GetRLData, RunsReadStraightIntoPlaceMatchRunsThroughTheBuffer) {
  // A whole column is 1100 values, 4,400 bytes as singles, well over the kilobyte that separates
  // long runs from short ones. The pieces of 20 values that one layout cuts off are 80 bytes as
  // singles and 160 as doubles, below it in both types.
  const std::vector<int32_t> Sizes = {1100, 3, 20};
  const int64_t Total = 1100 * 3 * 20;
  // Bad values are scattered so that they fall into different blocks and slices. Among the 66,000
  // positions nine satisfy I % 7919 == 5, from 5 to 63357, and 33333 holds a NaN, which makes 10
  // bad values for singles. Doubles add 44444 for 11 in all; 55555 is not bad, as it rounds to the
  // largest single. Ordinary values stay below 125, so none can be mistaken for kBad.
  const auto Value = [](const char* Type, int64_t I) -> double {
    if (I % 7919 == 5) return kInf;
    if (I == 33333) return kNaN;
    if (Type[0] == 'D' && I == 44444) return 1e300;                   // rounds to infinity
    if (Type[0] == 'D' && I == 55555) return 0x1.fffffefffffffp+127;  // rounds to the largest
    return static_cast<double>(I % 1000) / 8.0 + 0.1;
  };
  std::vector<TRange7> PlanesCut;
  std::vector<TRange7> ColumnsCut;
  // PlanesCut splits each plane into column 1 and columns 2 to 3, both contiguous: 1100 and 2200
  // values. ColumnsCut splits the columns themselves after row 20, so that one block has runs of
  // 20 values and the next has runs of 1080, and the reader must change its way of reading between
  // neighbouring blocks.
  for (int32_t K = 1; K <= 20; ++K) {
    PlanesCut.push_back(Range({1, 1, K}, {1100, 1, K}));
    PlanesCut.push_back(Range({1, 2, K}, {1100, 3, K}));
    ColumnsCut.push_back(Range({1, 1, K}, {20, 3, K}));
    ColumnsCut.push_back(Range({21, 1, K}, {1100, 3, K}));
  }
  struct TCase {
    const char* Name;
    std::vector<TRange7> Blocks;
  };
  const TCase Cases[] = {
      {"chunks of the last dimension: one run each",
       {Range({1, 1, 1}, {1100, 3, 8}), Range({1, 1, 9}, {1100, 3, 20})}},
      {"planes cut in two at each index of the last: one run each", PlanesCut},
      {"whole columns with gaps: long runs one by one",
       {Range({1, 1, 1}, {1100, 2, 20}), Range({1, 3, 1}, {1100, 3, 20})}},
      {"columns cut in two: short runs through the buffer, long ones straight", ColumnsCut},
  };
  for (const char* Type : {"RE", "DE"}) {
    // Worked out value by value, without regard to the blocks, and used for all the layouts of
    // this type. That makes the layouts agree with one another as well as with the rounding rule.
    std::vector<float> Expected;
    int64_t Bad = 0;
    for (int64_t I = 0; I < Total; ++I) {
      Expected.push_back(Stored(Type, Value(Type, I)));
      Bad += Expected.back() == kBad;
    }
    for (const TCase& Case : Cases) {
      SCOPED_TRACE(std::string(Type) + ": " + Case.Name);
      TDataFile F([&](THarWriter& H) {
        writer::WriteFull(H, {.Double = Type[0] == 'D',
                              .Dims = Sizes,
                              .Gen = [&](int64_t I) { return Value(Type, I); },
                              .Blocks = Case.Blocks});
      });
      THeadRecz H = ArrayHeader(Type, Sizes);
      std::string ErrMsg = "stale";
      ASSERT_TRUE(GetRLData(F.File, &H, true, ErrMsg)) << ErrMsg;
      EXPECT_EQ("", ErrMsg);
      EXPECT_EQ(Expected, AllValues(H));
      EXPECT_EQ(Bad, H.RealData.BadValueCount);
      EXPECT_TRUE(F.AtNext());
    }
  }
}

// A fault inside a run of doubles read through the slice gives the trail that a run of singles
// read into place gives.
TEST(GetRLData, RefusesBrokenDoubleRunsAsSingleRuns) {
  // 50,000 values in one contiguous run: enough that the doubles, 400,000 bytes, are a real test
  // of the way through the slice.
  const std::vector<int32_t> Sizes = {100, 500};
  const TRange7 All = Range({1, 1}, {100, 500});
  const std::vector<double> Values(50000, 2.5);
  struct TCase {
    const char* Name;
    // Writes the records for either width; the flag is true for doubles. Both types are then held
    // to the same Expected text.
    std::function<void(THarWriter&, bool)> Write;
    std::string Expected;
    bool Next;
  };
  const TCase Cases[] = {
      {"a bad trailer",
       [&](THarWriter& H, bool Double) {
         H.Rec(writer::FullLeadBody(Sizes, 1));
         H.Rec(writer::FullLimitsBody(1, All));
         // The body is whole and of the right length. Just the record's closing length is replaced
         // by 5, so the fault shows only after the last value has been read.
         H.Rec(writer::FullDataBody(1, Values, Double), {.TrailerValue = 5});
       },
       "Bad RecLenCheck value [FujiChkRecLen] [GetLaheyRecA] [GetRecBuf] [GetRLData]", true},
      {"a run cut short",
       [&](THarWriter& H, bool Double) {
         // The record says it holds every value; the file ends 1,000 values early.
         const std::vector<double> Fewer(Values.begin(), Values.end() - 1000);
         H.Rec(writer::FullLeadBody(Sizes, 1));
         H.Rec(writer::FullLimitsBody(1, All));
         // TruncatedRecord takes the record's content as it is, while Rec puts four bytes of its
         // own ahead of the body, so those four are added here by hand. The second argument is the
         // number of bytes announced but left out: 1,000 values are 8,000 bytes as doubles and
         // 4,000 as singles.
         H.Out.TruncatedRecord(TBytes().Long(0).Raw(writer::FullDataBody(1, Fewer, Double)),
                               Double ? 8000 : 4000);
       },
       "Unexpected end-of-file [FileRead] [GetLaheyRecA] [GetRecBuf] [GetRLData]", false},
  };
  for (const TCase& Case : Cases) {
    for (const char* Type : {"RE", "DE"}) {
      SCOPED_TRACE(std::string(Type) + ": " + Case.Name);
      TDataFile F([&](THarWriter& H) { Case.Write(H, Type[0] == 'D'); }, Case.Next);
      THeadRecz H = ArrayHeader(Type, Sizes);
      std::string ErrMsg;
      EXPECT_FALSE(GetRLData(F.File, &H, true, ErrMsg));
      EXPECT_EQ(Case.Expected, ErrMsg);
      // By the time either fault is met, values have already landed in the array. It must be given
      // up all the same, so that a caller never sees one partly filled.
      EXPECT_EQ(nullptr, H.RealData.Data);
    }
  }
}

// The array and the header's Scalar take their values at different points, and these cases keep
// the two apart. An infinity is replaced in the array but reaches Scalar as it was read. Counters
// run down to 1 at the last record: with 2 and 1, the first record brings 7.5 into the array, the
// last has no value, and Scalar stays 0.
TEST(GetRLData, TakesTheScalarFromTheLastRecordWithAValue) {
  struct TCase {
    const char* Name;
    const char* Type;
    std::vector<TRange7> Blocks;
    std::vector<int32_t> Counters;
    double Value;
    float Scalar;
    float Stored;
  };
  // A default range is 1..1 in all seven dimensions, so it holds one value. The range 1..0 below
  // holds none.
  const TRange7 One;
  const TRange7 Empty = Range({1}, {0});
  const TCase Cases[] = {
      {"one value", "RE", {One}, {}, 7.5, 7.5f, 7.5f},
      {"one double", "DE", {One}, {}, 0.1, 0.1f, 0.1f},
      {"a bad value is the scalar as read",
       "RE",
       {One},
       {},
       kInf,
       std::numeric_limits<float>::infinity(),
       kBad},
      {"a last record without values leaves the scalar",
       "RE",
       {One, Empty},
       {2, 1},
       7.5,
       0.0f,
       7.5f},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    TDataFile F([&](THarWriter& H) {
      writer::WriteFull(H, {.Double = Case.Type[0] == 'D',
                            .Dims = {},
                            .Values = {Case.Value},
                            .Blocks = Case.Blocks,
                            .Counters = Case.Counters});
    });
    THeadRecz H = ArrayHeader(Case.Type, {});
    std::string ErrMsg;
    ASSERT_TRUE(GetRLData(F.File, &H, true, ErrMsg)) << ErrMsg;
    EXPECT_EQ(0, H.NDim);
    EXPECT_EQ(Case.Scalar, H.Scalar);
    EXPECT_EQ(Case.Stored, H.RealData.Data[0]);
  }
}

// One faulty input and the message it must produce, used for both the full and the sparse reader.
// The loops append the name of the reader under test; any suffixes of routines further down are
// already part of Expected. Next is false where the file is meant to end inside the array's
// records.
struct TErrorCase {
  const char* Name;
  std::vector<int32_t> Sizes;
  std::function<void(THarWriter&)> Write;
  std::string Expected;  // the text before the routine's suffix
  bool Next = true;
};

// The leading record, one limits record for Block and a data record of N singles.
std::function<void(THarWriter&)> FullRecords(const std::vector<int32_t>& Sizes, TRange7 Block,
                                             int32_t N, int32_t Counter = 1) {
  // Captured by value, since the returned function is called after the arguments are gone. N is
  // independent of Block, which lets a case announce one number of values and deliver another.
  // With a Counter other than 1 the reader goes on to look for another limits record, and finds
  // the end of the file.
  return [=](THarWriter& H) {
    H.Rec(writer::FullLeadBody(Sizes, 1));
    H.Rec(writer::FullLimitsBody(Counter, Block));
    H.Rec(writer::FullDataBody(Counter, std::vector<double>(static_cast<size_t>(N), 1.0), false));
  };
}

TEST(GetRLData, RefusesBrokenRecordsAndKeepsNothing) {
  const std::vector<int32_t> S23 = {2, 3};
  // Several cases have two faults and so fix the order of the checks. {2, 3} to {1, 1} has extents
  // 0 and -1, a count of 0 against 2 values, hence a wrong length. {2, 3} to {0, 1} has extents -1
  // and -1, whose product 1 matches the one value, so the check of the place must catch it. From
  // -2147483647 to 2147483647 is 4,294,967,295 indices, and two such extents multiplied pass 64
  // bits signed; the count must not wrap round to one that fits.
  const std::vector<TErrorCase> Cases = {
      {"5 values for 6", S23, FullRecords(S23, Range({1, 1}, {2, 3}), 5), "RL record wrong length"},
      {"7 values for 6", S23, FullRecords(S23, Range({1, 1}, {2, 3}), 7), "RL record wrong length"},
      {"index 0", S23, FullRecords(S23, Range({0, 1}, {2, 1}), 3), "RL block outside array"},
      {"past the last index", S23, FullRecords(S23, Range({1, 2}, {2, 4}), 6),
       "RL block outside array"},
      {"past a dimension of size 1", S23, FullRecords(S23, Range({1, 1, 1}, {1, 1, 2}), 2),
       "RL block outside array"},
      // The count of values comes first, then where the block lies.
      {"a range running backwards", S23, FullRecords(S23, Range({2, 3}, {1, 1}), 2),
       "RL record wrong length"},
      {"ranges running backwards whose count is right", S23,
       FullRecords(S23, Range({2, 3}, {0, 1}), 1), "RL block outside array"},
      {"outside the array, and too few values", S23, FullRecords(S23, Range({3}, {5}), 1),
       "RL record wrong length"},
      {"ranges that would overflow", S23,
       FullRecords(S23, Range({-2147483647, -2147483647}, {2147483647, 2147483647}), 0),
       "RL record wrong length"},
      {"ranges that would overflow, whose count is held beyond any record", S23,
       FullRecords(S23, Range({-2147483647, -2147483647, -2147483647}, {2147483647, 2147483647, 0}),
                   1),
       "RL record wrong length"},
      {"a leading record of 20 bytes", S23,
       [](THarWriter& H) { H.Rec(TBytes().Long(1).Long(2).Long(3).Long(4)); },
       "Record too Short 20/40 [GetRecBuf]"},
      {"a limits record of 60 bytes", S23,
       [&](THarWriter& H) {
         H.Rec(writer::FullLeadBody(S23, 1));
         TBytes B = writer::FullLimitsBody(1, Range({1, 1}, {2, 3}));
         // With the four bytes that Rec puts ahead of the body, 56 bytes make a record of 60, one
         // 4-byte limit short of the 64 needed.
         B.Buf.resize(56);
         H.Rec(B);
       },
       "Record too Short 60/64 [GetRecBuf]"},
      {"values not whole", S23,
       [&](THarWriter& H) {
         H.Rec(writer::FullLeadBody(S23, 1));
         H.Rec(writer::FullLimitsBody(1, Range({1, 1}, {2, 3})));
         // Two bytes after the six singles leave a remainder of half a value. The reader must
         // refuse this as a matter of record length, not round it down to six values.
         H.Rec(writer::FullDataBody(1, Count(6), false).Bytes(2, 0));
       },
       "Non-Unit Record Length [GetRecBuf]"},
      {"the counter never reaches 1: the file ends", S23,
       FullRecords(S23, Range({1, 1}, {2, 1}), 2, 2), " [GetRecBuf]", false},
      {"a bad trailer on a run read into place", S23,
       [&](THarWriter& H) {
         // Same trailer fault as in the next case but another way of reading: this block is the
         // whole array, one contiguous run. The next one takes the row {1, 1} to {1, 3}, three
         // runs of one value that go through the record buffer.
         H.Rec(writer::FullLeadBody(S23, 1));
         H.Rec(writer::FullLimitsBody(1, Range({1, 1}, {2, 3})));
         H.Rec(writer::FullDataBody(1, Count(6), false), {.TrailerValue = 5});
       },
       "Bad RecLenCheck value [FujiChkRecLen] [GetLaheyRecA] [GetRecBuf]"},
      {"a bad trailer on runs through the buffer", S23,
       [&](THarWriter& H) {
         H.Rec(writer::FullLeadBody(S23, 1));
         H.Rec(writer::FullLimitsBody(1, Range({1, 1}, {1, 3})));
         H.Rec(writer::FullDataBody(1, Count(3), false), {.TrailerValue = 5});
       },
       "Bad RecLenCheck value [FujiChkRecLen] [GetLaheyRecA] [GetRecBuf]"},
      // The data record's framing is read to its end before its count or its place is looked at.
      {"5 values for 6, and the file cut inside the record", S23,
       [&](THarWriter& H) {
         H.Rec(writer::FullLeadBody(S23, 1));
         H.Rec(writer::FullLimitsBody(1, Range({1, 1}, {2, 3})));
         // Four values are present and four bytes are missing, so the record announces five values
         // where the block needs six. The end of the file must be reported and not the wrong
         // length.
         H.Out.TruncatedRecord(TBytes().Long(0).Raw(writer::FullDataBody(1, Count(4), false)), 4);
       },
       "Unexpected end-of-file [FileRead] [GetLaheyRecA] [GetRecBuf]", false},
      {"5 values for 6, and a bad trailer", S23,
       [&](THarWriter& H) {
         H.Rec(writer::FullLeadBody(S23, 1));
         H.Rec(writer::FullLimitsBody(1, Range({1, 1}, {2, 3})));
         H.Rec(writer::FullDataBody(1, Count(5), false), {.TrailerValue = 5});
       },
       "Bad RecLenCheck value [FujiChkRecLen] [GetLaheyRecA] [GetRecBuf]"},
      {"outside the array, and a bad trailer", S23,
       [&](THarWriter& H) {
         H.Rec(writer::FullLeadBody(S23, 1));
         // Columns 2 to 4 of an array with three columns: the count of 6 is right and the place is
         // not, yet the trailer is reported first.
         H.Rec(writer::FullLimitsBody(1, Range({1, 2}, {2, 4})));
         H.Rec(writer::FullDataBody(1, Count(6), false), {.TrailerValue = 5});
       },
       "Bad RecLenCheck value [FujiChkRecLen] [GetLaheyRecA] [GetRecBuf]"},
      {"a run cut short", S23,
       [&](THarWriter& H) {
         H.Rec(writer::FullLeadBody(S23, 1));
         H.Rec(writer::FullLimitsBody(1, Range({1, 1}, {2, 3})));
         // Here 8 bytes are missing after four values, so the record announces the right six and
         // the cut is its one fault.
         H.Out.TruncatedRecord(TBytes().Long(0).Raw(writer::FullDataBody(1, Count(4), false)), 8);
       },
       "Unexpected end-of-file [FileRead] [GetLaheyRecA] [GetRecBuf]", false},
      {"a negative size", {2, -3}, FullRecords(S23, Range({1, 1}, {2, 3}), 6), "Dimension < 0"},
      {"sizes whose product passes 32 bits",
       {65536, 65536},
       FullRecords(S23, TRange7{}, 1),
       "Too many values in array (65536*65536*1*1*1*1*1)"},
      // Memory the array would need comes first.
      {"sizes whose product passes 64 bits", std::vector<int32_t>(7, 268435454),
       FullRecords(S23, TRange7{}, 1),
       "Not enough memory for Real array size (268435454*268435454*268435454*268435454*268435454*"
       "268435454*268435454) \r\nRequired: 26388279066624 MB, [Reals:8796093022208MB, "
       "Pointers:8796093022208MB, Heap:8796093022208MB]\r\nAvailable: 2097151 MB. \r\n "
       "[AllocArr7UK (Real)] [AllocMat7UK (Real)]"},
  };
  // All the memory a figure can say: only arrays beyond it meet the memory check.
  const testutil::TMemAvail Mem(std::numeric_limits<int32_t>::max());
  for (const TErrorCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    TDataFile F(Case.Write, Case.Next);
    THeadRecz H = ArrayHeader("RE", Case.Sizes);
    // Zero arms no failure. It is called for each case so that the number of allocations checked
    // below belongs to this case and not to earlier ones, which did allocate their arrays.
    SetAllocFailAt(0);
    std::string ErrMsg;
    EXPECT_FALSE(GetRLData(F.File, &H, true, ErrMsg));
    EXPECT_EQ(Case.Expected + " [GetRLData]", ErrMsg);
    EXPECT_EQ(nullptr, H.RealData.Data);
    // These refusals must come from the sizes alone, before any memory is asked for. 65536 x 65536
    // is 4,294,967,296, which would wrap to 0 in 32 bits and let a tiny allocation through.
    if (Case.Expected.starts_with("Too many") || Case.Expected.starts_with("Not enough")) {
      EXPECT_EQ(0, CheckedAllocations());
    }
  }
}

TEST(GetRLData, FailsOnNilHeaderAndFailedAllocation) {
  TDataFile F(FullRecords({2}, Range({1}, {2}), 2));
  std::string ErrMsg;
  EXPECT_FALSE(GetRLData(F.File, nullptr, true, ErrMsg));
  EXPECT_EQ("Unexpected Nil Pointer [GetRLData]", ErrMsg);
  THeadRecz H = ArrayHeader("RE", {2});
  // Makes the first checked allocation fail. It is switched off right after the call, since the
  // setting would otherwise carry over into allocations made later.
  SetAllocFailAt(1);
  EXPECT_FALSE(GetRLData(F.File, &H, true, ErrMsg));
  SetAllocFailAt(0);
  EXPECT_EQ("Out of Memory [SafeGetMem2] [AllocArr7UK (Real)] [AllocMat7UK (Real)] [GetRLData]",
            ErrMsg);
}

// Like TFullCase, but the records come from a function, because some cases put a record together
// by hand. Expected lists the whole array, with 0 wherever no position was named.
struct TSparseCase {
  const char* Name;
  const char* Type;
  std::vector<int32_t> Sizes;
  std::function<void(THarWriter&)> Write;
  std::vector<float> Expected;
  int64_t Bad;
};

TEST(GetRLSparseData, StoresTheValuesAtTheirPositions) {
  // Positions count from 1 in block order, so 2 and 6 in a 2 x 3 array are entries 1 and 5. Split
  // gives the number of values in each record. In the case of the repeated position, five values
  // go into an array of four: position 1 gets 1 from the first record and 7 from the second, and 7
  // stays. NNZ must therefore not be limited by the array's size.
  const std::vector<TSparseCase> Cases = {
      {"2 x 3, positions 2 and 6",
       "RE",
       {2, 3},
       [](THarWriter& H) {
         writer::WriteSparse(H, {.Positions = {2, 6}, .Values = {5, 9}});
       },
       {0, 5, 0, 0, 0, 9},
       0},
      {"over three records, out of order",
       "RE",
       {2, 3},
       [](THarWriter& H) {
         writer::WriteSparse(
             H, {.Positions = {6, 1, 3, 4}, .Values = {6, 1, 3, 4}, .Split = {1, 2, 1}});
       },
       {1, 0, 3, 4, 0, 6},
       0},
      {"doubles",
       "DE",
       {3},
       [](THarWriter& H) {
         writer::WriteSparse(H, {.Double = true, .Positions = {3}, .Values = {0.1}});
       },
       {0, 0, 0.1f},
       0},
      {"bad singles replaced and counted",
       "RE",
       {3},
       [](THarWriter& H) {
         writer::WriteSparse(H, {.Positions = {1, 3}, .Values = {kInf, kNaN}});
       },
       {kBad, 0, kBad},
       2},
      {"bad doubles and doubles beyond the singles replaced and counted",
       "DE",
       {3},
       [](THarWriter& H) {
         writer::WriteSparse(
             H, {.Double = true, .Positions = {1, 2, 3}, .Values = {kNaN, -1e39, 2.0}});
       },
       {kBad, kBad, 2},
       2},
      {"Extra of 5 units holds 2 values",
       "RE",
       {2, 3},
       [](THarWriter& H) {
         // After the counter, the total and the number of values come 4-byte units, two for each
         // position with its single. The added 77 makes five units, and 5 div 2 is still 2, so the
         // odd unit is ignored rather than refused.
         H.Rec(writer::SparseLeadBody(2, 4, 4));
         H.Rec(writer::SparseDataBody(1, 2, std::vector<int32_t>{2, 6}, std::vector<double>{5, 9},
                                      false)
                   .Long(77));
       },
       {0, 5, 0, 0, 0, 9},
       0},
      {"a position named again takes the later value; NNZ counts both, beyond the array's size",
       "RE",
       {2, 2},
       [](THarWriter& H) {
         writer::WriteSparse(
             H, {.Positions = {1, 4, 2, 1, 3}, .Values = {1, 4, 2, 7, 3}, .Split = {2, 3}});
       },
       {7, 2, 3, 4},
       0},
      {"no values", "RE", {2}, [](THarWriter& H) { writer::WriteSparse(H, {}); }, {0, 0}, 0},
      {"no values in an empty array",
       "RE",
       {0},
       [](THarWriter& H) { writer::WriteSparse(H, {}); },
       {},
       0},
  };
  for (const TSparseCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    TDataFile F(Case.Write);
    THeadRecz H = ArrayHeader(Case.Type, Case.Sizes);
    std::string ErrMsg = "stale";
    ASSERT_TRUE(GetRLSparseData(F.File, &H, true, ErrMsg)) << ErrMsg;
    EXPECT_EQ("", ErrMsg);
    EXPECT_EQ(H.Dims, H.RealData.Dims);
    EXPECT_EQ(Case.Expected, AllValues(H));
    EXPECT_EQ(Case.Bad, H.RealData.BadValueCount);
    EXPECT_TRUE(F.AtNext());
  }
}

// A record's values lie between its lowest position and its highest: huge pages are asked for
// there when they cost at most a page of the normal size a value.
TEST(GetRLSparseData, AsksForHugePagesWhereTheFileFillsDensely) {
  if (!memprobe::HugePagesKnown()) GTEST_SKIP() << "no transparent huge pages here";
  // The cases work with the lowest and highest position in the record. In the first, 200,000
  // positions end at 1,999,991, about 3.8 huge pages into the array, so four are used. In the
  // second the lowest is 4,096,000 - 1,899,990 = 2,196,010, which lies in the fifth page, and the
  // order of the entries must not matter. In the third, a huge page would hold just 64 values for
  // its 512 pages of 4 KB, eight pages a value.
  const std::vector<int32_t> Sizes = {1000, 4096};  // eight huge pages, the last one partly
  struct TCase {
    const char* Name;
    int64_t Count;
    std::function<int32_t(int64_t)> Position;
    std::string Huge;
  };
  const TCase Cases[] = {
      {"one value in ten of the first half", 200000,
       [](int64_t I) { return static_cast<int32_t>(10 * I + 1); }, "HHHH...."},
      {"one value in ten of the second half, in descending order", 190000,
       [](int64_t I) { return static_cast<int32_t>(4096000 - 10 * I); }, "....HHHH"},
      {"one value in 8,192", 500, [](int64_t I) { return static_cast<int32_t>(8192 * I + 1); },
       "........"},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    TDataFile F([&](THarWriter& H) {
      TSparseArray A;
      A.Count = Case.Count;
      A.Entry = [&Case](int64_t I) { return std::pair<int32_t, double>(Case.Position(I), 2.5); };
      // All values go into one record, so its positions span the whole stretch that the expected
      // map describes.
      A.Split = {static_cast<int32_t>(Case.Count)};
      writer::WriteSparse(H, A);
    });
    THeadRecz H = ArrayHeader("RE", Sizes);
    std::string ErrMsg;
    ASSERT_TRUE(GetRLSparseData(F.File, &H, true, ErrMsg)) << ErrMsg;
    const auto Bytes = static_cast<size_t>(BlockCount(H.RealData.Data)) * sizeof(float);
    EXPECT_EQ(Case.Huge, memprobe::HugeMap(H.RealData.Data.get(), Bytes));
    // Position counts from 1, hence the - 1. In the descending case the first entry is the very
    // last value of the array.
    EXPECT_EQ(2.5f, H.RealData.Data[Case.Position(0) - 1]);
  }
}

// A large array is charged as its records fill it. A fill that would make the run hold more than
// the machine's figure is refused before its values land, with the refusal the array's allocation
// gives, as if the memory had not been there when it was made: here an array of 2 MB and 4 KB,
// which fits the figure when made, whose last 4 KB take a huge page as the dense fill runs on.
TEST(GetRLData, AFillPastTheFiguresIsRefusedAsTheArrayWouldBe) {
  // 525,312 singles are 2,101,248 bytes: one huge page of 2 MB and 4 KB more.
  constexpr int32_t kValues = 525312;
  const std::vector<int32_t> Sizes = {kValues};
  const auto Value = [](int64_t I) { return static_cast<double>(I % 100); };
  int64_t DataKB = 0;
  int64_t PtrKB = 0;
  int64_t HeapKB = 0;
  // What the allocation itself is charged, with 4 bytes a value. The three parts are filled in by
  // the call but not used; the test needs the total to set a figure that the array just fits.
  const int64_t NeedKB = Arr7MemKB(hartest::Dims7(Sizes), 4, DataKB, PtrKB, HeapKB);
  struct TCase {
    const char* Name;
    bool Sparse;
    // Lets the full and the sparse reader go through the same steps; Me is the suffix by which
    // their messages differ.
    std::function<bool(TInFile&, THeadRecz*, std::string&)> Read;
    std::string Me;
  };
  const TCase Cases[] = {
      {"full", false,
       [](TInFile& F, THeadRecz* H, std::string& E) { return GetRLData(F, H, true, E); },
       " [GetRLData]"},
      {"sparse", true,
       [](TInFile& F, THeadRecz* H, std::string& E) { return GetRLSparseData(F, H, true, E); },
       " [GetRLSparseData]"},
  };
  for (const TCase& Case : Cases) {
    for (const bool Room : {true, false}) {
      SCOPED_TRACE(std::string(Case.Name) + (Room ? ", room for the fill" : ", none"));
      TDataFile F([&](THarWriter& H) {
        if (Case.Sparse) {
          TSparseArray A;
          A.Count = kValues;
          A.Entry = [&Value](int64_t I) {
            return std::pair<int32_t, double>(static_cast<int32_t>(I + 1), Value(I));
          };
          writer::WriteSparse(H, A);
        } else {
          writer::WriteFull(H, {.Dims = Sizes, .Gen = Value});
        }
      });
      THeadRecz H = ArrayHeader("RE", Sizes);
      std::string ErrMsg;
      // What the run holds before this array is made. The figure is set relative to it, so that
      // memory still held from elsewhere does not tip the result.
      const int64_t Held = HeldKB();
      {
        // Without room the figure equals what is held plus the array's own need, so the allocation
        // passes and the refusal can come only from the fill. The extra 4096 KB cover the second
        // huge page, of which the array needs just 4 KB. The block around this ends the figure
        // before the final check.
        const testutil::TMemAvail Mem(static_cast<int32_t>(Held + NeedKB + (Room ? 4096 : 0)));
        if (Room) {
          ASSERT_TRUE(Case.Read(F.File, &H, ErrMsg)) << ErrMsg;
          EXPECT_EQ(static_cast<float>(Value(kValues - 1)), H.RealData.Data[kValues - 1]);
          // The array counts for the pages it takes up and not for its size: 2 MB and 4 KB of
          // values must be charged as at least 4 MB.
          EXPECT_GE(HeldKB() - Held, 4096);  // two huge pages
        } else {
          EXPECT_FALSE(Case.Read(F.File, &H, ErrMsg));
          EXPECT_EQ(
              "Not enough memory for Real array size (525312*1*1*1*1*1*1) \r\n"
              "Required: 2 MB, [Reals:2MB, Pointers:0MB, Heap:0MB]\r\n"
              "Available: 2 MB. \r\n"
              " [AllocArr7UK (Real)] [AllocMat7UK (Real)]" +
                  Case.Me,
              ErrMsg);
          EXPECT_FALSE(H.RealData.Data);
        }
      }
      // Releasing the array must give back whatever was charged for it, including what the fill
      // added later. In the refused case the array is already gone, and the balance must be level
      // as well.
      H.RealData = TMat7{};
      EXPECT_EQ(Held, HeldKB());
    }
  }
}

TEST(GetRLSparseData, RefusesBrokenRecordsAndKeepsNothing) {
  const std::vector<int32_t> S23 = {2, 3};
  // Where the writer cannot make a fault by itself, the records are built by hand. The checks on
  // NRead differ by place: before the last record more values than NNZ are refused with >, while
  // in the last one any difference is, with <>. The case with counters 3 and 2 never reaches a
  // last record, so it gets the first of these messages.
  const std::vector<TErrorCase> Cases = {
      {"positions of 8 bytes", S23,
       [](THarWriter& H) {
         writer::WriteSparse(H, {.Positions = {1}, .Values = {1}, .PosBytes = 8});
       },
       "Expected 4 byte integer kind: found 8"},
      {"values of 8 bytes for singles", S23,
       [](THarWriter& H) {
         writer::WriteSparse(H, {.Positions = {1}, .Values = {1}, .ValBytes = 8});
       },
       "Expected 4 byte real kind: found 8"},
      {"Nhere against the units", S23,
       [](THarWriter& H) {
         H.Rec(writer::SparseLeadBody(3, 4, 4));
         // Counter 1, total 3 and three values announced, then four units. Four units have room
         // for two positions with singles, so the announced number is refused.
         H.Rec(TBytes().Long(1).Long(3).Long(3).Long(1).Long(2).Long(3).Long(0));
       },
       "Nhere(3) <>(Extra(4) div 2) at KREC=1"},
      {"a negative Nhere", S23,
       [](THarWriter& H) {
         H.Rec(writer::SparseLeadBody(1, 4, 4));
         // No units follow, so a plain comparison with 0 div 2 = 0 is what has to turn -1 away,
         // before it can serve as a count.
         H.Rec(TBytes().Long(1).Long(1).Long(-1));
       },
       "Nhere(-1) <>(Extra(0) div 2) at KREC=1"},
      {"TOTAL against NNZ", S23,
       [](THarWriter& H) { writer::WriteSparse(H, {.Positions = {1}, .Values = {1}, .Total = 2}); },
       "TOTAL <> NNZ"},
      {"a negative position", S23,
       [](THarWriter& H) {
         writer::WriteSparse(H, {.Positions = {1, -4}, .Values = {1, 2}});
       },
       "unexpected offset<0"},
      {"position 0", S23,
       [](THarWriter& H) { writer::WriteSparse(H, {.Positions = {0}, .Values = {1}}); },
       "unexpected offset=0 outside 1..6"},
      {"a position past the array", S23,
       [](THarWriter& H) { writer::WriteSparse(H, {.Positions = {7}, .Values = {1}}); },
       "unexpected offset=7 outside 1..6"},
      {"fewer values than NNZ", S23,
       [](THarWriter& H) {
         writer::WriteSparse(
             H, {.Positions = {1, 2, 3}, .Values = {1, 2, 3}, .Split = {2, 1}, .NNZ = 4});
       },
       "NRead(3) <> NNZ(4)"},
      {"more values than NNZ before the last record", S23,
       [](THarWriter& H) {
         writer::WriteSparse(H, {.Positions = {1, 2, 3},
                                 .Values = {1, 2, 3},
                                 .Split = {2, 1},
                                 .Counters = {3, 2},
                                 .NNZ = 2});
       },
       "NRead(3) > NNZ(2)"},
      {"more values than NNZ in the last record", S23,
       [](THarWriter& H) {
         writer::WriteSparse(H, {.Positions = {1, 2, 3}, .Values = {1, 2, 3}, .NNZ = 2});
       },
       "NRead(3) <> NNZ(2)"},
      {"a huge NNZ that the records fall short of", S23,
       [](THarWriter& H) {
         // The largest 32-bit NNZ is not refused by itself; it is held against the number of
         // values once the last record has been read.
         writer::WriteSparse(H, {.Positions = {1, 2, 3}, .Values = {1, 2, 3}, .NNZ = 2147483647});
       },
       "NRead(3) <> NNZ(2147483647)"},
      {"a huge NNZ and the file ends", S23,
       [](THarWriter& H) { H.Rec(writer::SparseLeadBody(2147483647, 4, 4)); }, " [GetRecBuf]",
       false},
      {"a negative NNZ", S23, [](THarWriter& H) { writer::WriteSparse(H, {.NNZ = -1}); },
       "NRead(0) <> NNZ(-1)"},
      {"positions in an array of no values",
       {0, 3},
       [](THarWriter& H) { writer::WriteSparse(H, {.Positions = {1}, .Values = {1}}); },
       "unexpected offset=1 outside 1..0"},
      {"sizes whose product passes 32 bits",
       {65536, 65536},
       [](THarWriter& H) { writer::WriteSparse(H, {.Positions = {1}, .Values = {1}}); },
       "Too many values in array (65536*65536*1*1*1*1*1)"},
      {"a negative size", {-1}, [](THarWriter& H) { writer::WriteSparse(H, {}); }, "Dimension < 0"},
      {"a leading record of 8 bytes", S23, [](THarWriter& H) { H.Rec(TBytes().Long(1)); },
       "Record too Short 8/16 [GetRecBuf]"},
      {"positions and values not whole", S23,
       [](THarWriter& H) {
         H.Rec(writer::SparseLeadBody(1, 4, 4));
         H.Rec(TBytes().Long(1).Long(1).Long(1).Long(1).Long(1).Bytes(1, 0));
       },
       "Non-Unit Record Length [GetRecBuf]"},
      {"KREC never 1: the file ends", S23,
       [](THarWriter& H) {
         // NNZ is 2 and one value arrives, so there are not too many values yet when the file
         // ends. The reader is still waiting for a record with counter 1.
         writer::WriteSparse(H, {.Positions = {1}, .Values = {1}, .Counters = {2}, .NNZ = 2});
       },
       " [GetRecBuf]", false},
  };
  const testutil::TMemAvail Mem(std::numeric_limits<int32_t>::max());
  for (const TErrorCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    TDataFile F(Case.Write, Case.Next);
    THeadRecz H = ArrayHeader("RE", Case.Sizes);
    SetAllocFailAt(0);
    std::string ErrMsg;
    EXPECT_FALSE(GetRLSparseData(F.File, &H, true, ErrMsg));
    EXPECT_EQ(Case.Expected + " [GetRLSparseData]", ErrMsg);
    EXPECT_EQ(nullptr, H.RealData.Data);
  }
}

TEST(GetRLSparseData, DoublesAskForEightByteValues) {
  // A header of type DE needs values of 8 bytes; 4 is refused although it is the right size for
  // RE.
  TDataFile F([](THarWriter& H) {
    writer::WriteSparse(H, {.Double = true, .Positions = {1}, .Values = {1}, .ValBytes = 4});
  });
  THeadRecz H = ArrayHeader("DE", {2});
  std::string ErrMsg;
  EXPECT_FALSE(GetRLSparseData(F.File, &H, true, ErrMsg));
  EXPECT_EQ("Expected 8 byte real kind: found 4 [GetRLSparseData]", ErrMsg);

  TDataFile G([](THarWriter& H2) {
    H2.Rec(writer::SparseLeadBody(2, 4, 8));
    // A position and a double take three units. After the counter, the total 2 and the announced 3
    // come two positions, two doubles of two units each and one spare unit: 7 units, and 7 div 3
    // is 2, not 3.
    H2.Rec(TBytes().Long(1).Long(2).Long(3).Long(1).Long(2).Int64(0).Int64(0).Long(0));
  });
  THeadRecz H3 = ArrayHeader("DE", {2});
  EXPECT_FALSE(GetRLSparseData(G.File, &H3, true, ErrMsg));
  EXPECT_EQ("Nhere(3) <>(Extra(7) div 3) at KREC=1 [GetRLSparseData]", ErrMsg);

  // A null header is refused before the file matters, so G can be used again although its records
  // have been read from.
  EXPECT_FALSE(GetRLSparseData(G.File, nullptr, true, ErrMsg));
  EXPECT_EQ("Unexpected Nil Pointer [GetRLSparseData]", ErrMsg);
}

TEST(SparseStrides, WeightsAreTheProductsOfTheFasterSizes) {
  // Entry 0 is unused and dimension 1 is at index 7. Its weight is 1, that of dimension 2 is 2, of
  // dimension 3 is 2 x 3 = 6, and the unused slower dimensions all get the full 24.
  TDims7 Dims = {0, 1, 1, 1, 1, 4, 3, 2};  // dimension 1 of size 2, 2 of 3, 3 of 4
  std::array<int64_t, 8> W{};
  SparseStrides(Dims, 24, W);
  EXPECT_EQ((std::array<int64_t, 8>{0, 24, 24, 24, 24, 6, 2, 1}), W);
  // With a size of 0 the array has no values, and the weight of dimension 1 becomes 0 instead of
  // 1. W still holds the 1 from the first call, so the check also shows that the entry is written
  // anew.
  TDims7 Zero = {0, 1, 1, 1, 1, 1, 0, 5};
  SparseStrides(Zero, 0, W);
  EXPECT_EQ(0, W[7]);
}

// OffsetToIndices counts positions in the block order of the array, so that position p is entry
// p - 1 of the block: the order GetRLSparseData stores in.
TEST(OffsetToIndices, MatchesTheArrayLayout) {
  const TDims7 Dims = {0, 1, 1, 1, 1, 4, 3, 2};
  std::array<int64_t, 8> W{};
  SparseStrides(Dims, 24, W);
  std::array<int32_t, 8> Idx{};
  OffsetToIndices(1, Dims, W, Idx);
  EXPECT_EQ((std::array<int32_t, 8>{0, 1, 1, 1, 1, 1, 1, 1}), Idx);
  // The last position gives the last index in each dimension: 24 - 1 = 23 = 1 + 2 x 2 + 3 x 6,
  // which makes the indices 2, 3 and 4 for dimensions 1 to 3.
  OffsetToIndices(24, Dims, W, Idx);
  EXPECT_EQ((std::array<int32_t, 8>{0, 1, 1, 1, 1, 4, 3, 2}), Idx);
  OffsetToIndices(8, Dims, W, Idx);  // 7 = 1 + 0 x 2 + 1 x 6
  EXPECT_EQ((std::array<int32_t, 8>{0, 1, 1, 1, 1, 2, 1, 2}), Idx);
  const std::array<int64_t, 8> Stride = Strides7(Dims);
  // Goes the other way with the array's own strides: the indices found for P must lead back to
  // entry P - 1. Doing so for all 24 positions catches two dimensions being swapped, which a
  // single position could miss.
  for (int64_t P = 1; P <= 24; ++P) {
    OffsetToIndices(P, Dims, W, Idx);
    int64_t Off = 0;
    for (size_t J = 1; J <= 7; ++J) Off += (Idx[J] - 1) * Stride[J];
    EXPECT_EQ(P - 1, Off) << P;
  }
}

TEST(DoubleToSingle, RoundsAndOverflowsToInfinity) {
  constexpr float kMax = std::numeric_limits<float>::max();
  constexpr float kInfF = std::numeric_limits<float>::infinity();
  EXPECT_EQ(0.1f, DoubleToSingle(0.1));
  EXPECT_EQ(kMax, DoubleToSingle(static_cast<double>(kMax)));
  // The largest single is 0x1.fffffep+127, and 0x1.ffffffp+127 lies halfway between it and 2^128.
  // This value is just below the halfway point and rounds down. The halfway value itself goes to
  // the even neighbour, 2^128, which a single cannot hold, so it becomes infinity.
  EXPECT_EQ(kMax, DoubleToSingle(0x1.fffffefffffffp+127));  // still rounds down
  EXPECT_EQ(kInfF, DoubleToSingle(0x1.ffffffp+127));        // rounds up
  EXPECT_EQ(kInfF, DoubleToSingle(1e300));
  EXPECT_EQ(-kInfF, DoubleToSingle(-1e300));
  EXPECT_EQ(-kInfF, DoubleToSingle(-kInf));
  EXPECT_TRUE(std::isnan(DoubleToSingle(kNaN)));
}

// Doubles are rounded a chunk at a time, by plain conversion when every value of the chunk lies
// inside the range of singles; a value near the edge of that range or a bad one anywhere in a
// chunk must still come out as DoubleToSingle and FixBadSingle make it, and be counted once.
TEST(StoreDoublesFixed, MatchesValueByValueRoundingInEveryChunk) {
  constexpr double kMaxF = std::numeric_limits<float>::max();
  // Six of these twelve are bad as singles: the halfway value, 1e39, -1e300, both infinities and
  // the NaN. The others sit at the edge and must survive; 1e-320 is too small for a single and
  // rounds to 0.
  const double Edge[] = {
      kMaxF, -kMaxF, 0x1.fffffefffffffp+127, 0x1.ffffffp+127,           1e39, -1e300, kInf, -kInf,
      kNaN,  1e-320, 0x1.fffffep+127,        std::nextafter(kMaxF, 0.0)};
  // A fixed seed gives the same sequence on every run, so a failure can be repeated.
  std::mt19937 Rng(7);
  std::vector<double> Values;
  for (int32_t I = 0; I < 5000; ++I) {
    // About one value in 97 is an edge value, some fifty in 5,000. They are sparse enough for many
    // chunks to be free of them and take the plain conversion, while others have one at any place.
    // The ordinary values lie between -2000 and 2096 and carry more bits than a single holds, so
    // they do need rounding.
    const bool Special = Rng() % 97 == 0;
    Values.push_back(Special ? Edge[Rng() % std::size(Edge)]
                             : std::ldexp(static_cast<double>(Rng()), -20) - 2000.0);
  }
  TBytes B;
  for (const double D : Values) B.Double(D);
  std::vector<float> Expected;
  int64_t Bad = 0;
  for (const double D : Values) {
    float F = DoubleToSingle(D);
    // FixBadSingle replaces the value in place and says whether it did, so F must be fixed before
    // it is stored as expected.
    if (FixBadSingle(F)) ++Bad;
    Expected.push_back(F);
  }
  // Makes sure that the random choice did produce bad values; without any, the count below would
  // prove nothing.
  ASSERT_GT(Bad, 0);
  std::vector<float> Out(Values.size());
  EXPECT_EQ(Bad, StoreDoublesFixed(Out.data(), B.Buf.data(), static_cast<int64_t>(Out.size())));
  EXPECT_EQ(Expected, Out);
  std::vector<float> Rounded(Values.size());
  RoundDoubles(Rounded.data(), B.Buf.data(), static_cast<int64_t>(Rounded.size()));
  for (size_t I = 0; I < Values.size(); ++I) {
    const float Want = DoubleToSingle(Values[I]);
    // RoundDoubles rounds without replacing, so infinities and NaN come through as they are. NaN
    // never compares equal, hence its own branch.
    if (std::isnan(Want)) {
      EXPECT_TRUE(std::isnan(Rounded[I])) << I;
    } else {
      EXPECT_EQ(Want, Rounded[I]) << I;
    }
  }
}

TEST(StoreDoublesFixed, CountsEachReplacedValueOnce) {
  TBytes B;
  // Four bad values in a row, of which two are bad as doubles and two only become infinite as
  // singles. A value that failed both tests must not be counted twice.
  for (const double D : {1.0, kInf, kNaN, 1e300, -1e39, 2.0}) B.Double(D);
  std::vector<float> Out(6);
  EXPECT_EQ(4, StoreDoublesFixed(Out.data(), B.Buf.data(), 6));
  EXPECT_EQ((std::vector<float>{1, kBad, kBad, kBad, kBad, 2}), Out);
}

TEST(StoreSinglesFixed, CopiesAndReplacesAcrossSlices) {
  TBytes B;
  // The bad values stand near the start and at the very end of 40,000 bytes, so the replacement
  // has to work in the first slice as well as in the last. Entry 9998 then shows that the good
  // neighbour of a bad value is left alone.
  for (int32_t I = 0; I < 10000; ++I)
    B.Single(I == 9999 || I == 5 ? static_cast<float>(kInf) : static_cast<float>(I));
  std::vector<float> Out(10000);
  EXPECT_EQ(2, StoreSinglesFixed(Out.data(), B.Buf.data(), 10000));
  EXPECT_EQ(kBad, Out[5]);
  EXPECT_EQ(kBad, Out[9999]);
  EXPECT_EQ(9998.0f, Out[9998]);
}

}  // namespace
}  // namespace tabulor
