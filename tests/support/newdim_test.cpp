// Tests of the seven-dimensional arrays, the matrices and the memory estimates that guard them.
#include "support/newdim.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "support/memstat.h"
#include "support/seams.h"
#include "testhooks.h"

namespace tabulor {
namespace {

using testutil::TMemAvail;
using testutil::TSeam;

// Dims[1]..Dims[7] in that order.
TDims7 D7(int32_t D1, int32_t D2, int32_t D3, int32_t D4, int32_t D5, int32_t D6, int32_t D7v) {
  // Index 0 is a filler so that dimension numbers can be used directly as indexes. It stays 0,
  // which matters because the tests compare whole TDims7 values with EXPECT_EQ.
  return {0, D1, D2, D3, D4, D5, D6, D7v};
}

// One thousand by one thousand by sixty elements, 60,000,000 in all. The last dimension is 1, an
// odd size, so the heap figure of the estimate equals the pointer figure.
const TDims7 kExample = D7(1000, 1000, 60, 1, 1, 1, 1);

TEST(DimSizesText, LastDimensionFirst) {
  struct TCase {
    const char* Name;
    TDims7 Dims;
    int32_t Count;
    const char* Expected;
  };
  // Count takes sizes from dimension 7 downwards: with sizes 2 to 8, a count of 2 gives "8*7". A
  // count of 0 gives "1", the empty product, rather than an empty text. Zero and negative sizes
  // are printed as they are.
  const TCase Cases[] = {
      {"seven", D7(2, 3, 4, 1, 1, 1, 1), 7, "1*1*1*1*4*3*2"},
      {"example", kExample, 7, "1*1*1*1*60*1000*1000"},
      {"none", D7(2, 3, 4, 5, 6, 7, 8), 0, "1"},
      {"two", D7(2, 3, 4, 5, 6, 7, 8), 2, "8*7"},
      {"one", D7(2, 3, 4, 5, 6, 7, 8), 1, "8"},
      {"negative sizes", D7(1, 1, 1, 1, 1, -3, 0), 2, "0*-3"},
  };
  for (const TCase& Case : Cases) {
    // Adds the row's name to a failure message, since all rows share the same expectation line.
    SCOPED_TRACE(Case.Name);
    EXPECT_EQ(Case.Expected, DimSizesText(Case.Dims, Case.Count));
  }
}

TEST(Product7, MultipliesInSixtyFourBits) {
  EXPECT_EQ(60000000, Product7(kExample));
  EXPECT_EQ(0, Product7(D7(5, 0, 7, 1, 1, 1, 1)));
  // The product is about 7.2e16, far outside 32 bits. The braces make the left operand 64 bits
  // wide, so the expected value itself is not computed in int.
  EXPECT_EQ(int64_t{268435454} * 268435454, Product7(D7(268435454, 268435454, 1, 1, 1, 1, 1)));
  EXPECT_EQ(1, Product7(OnesDims7()));
}

TEST(Strides7, LastDimensionIsContiguous) {
  // Each stride is the product of the sizes of the later dimensions. Here S[6] = 5, the sizes of 1
  // leave it at 5 down to S[3], then S[2] = 4 * 5 = 20 and S[1] = 3 * 20 = 60. The size of
  // dimension 1 enters no stride.
  const auto S = Strides7(D7(2, 3, 4, 1, 1, 1, 5));
  EXPECT_EQ(1, S[7]);
  EXPECT_EQ(5, S[6]);
  EXPECT_EQ(5, S[5]);
  EXPECT_EQ(5, S[4]);
  EXPECT_EQ(5, S[3]);
  EXPECT_EQ(20, S[2]);
  EXPECT_EQ(60, S[1]);
}

TEST(Arr7MemKB, TheExampleOfSixtyMillionSingles) {
  int64_t DataKB = 0;
  int64_t PtrKB = 0;
  int64_t HeapKB = 0;
  // Data is 60,000,000 * 4 / 1024 = 234375 KB. Pointers are counted for each of the first six
  // levels: 1000 + 1,000,000 + 4 * 60,000,000 = 241,001,000 of 4 bytes, or 941410 KB. The result
  // is the sum of the three parts, 234375 + 941410 + 941410.
  EXPECT_EQ(2117195, Arr7MemKB(kExample, 4, DataKB, PtrKB, HeapKB));
  EXPECT_EQ(234375, DataKB);
  EXPECT_EQ(941410, PtrKB);
  EXPECT_EQ(941410, HeapKB);
}

TEST(Arr7MemKB, HeapDoublesWhenTheLastDimensionIsEven) {
  int64_t DataKB = 0;
  int64_t PtrKB = 0;
  int64_t Odd = 0;
  int64_t Even = 0;
  // 256 x 6 pointers of 4 bytes: 6 KB.
  (void)Arr7MemKB(D7(256, 1, 1, 1, 1, 1, 3), 4, DataKB, PtrKB, Odd);
  EXPECT_EQ(6, PtrKB);
  EXPECT_EQ(6, Odd);
  (void)Arr7MemKB(D7(256, 1, 1, 1, 1, 1, 2), 4, DataKB, PtrKB, Even);
  EXPECT_EQ(12, Even);
}

TEST(Arr7MemKB, RoundsHalvesToTheEvenNeighbour) {
  struct TCase {
    int32_t Bytes;
    int64_t KB;
  };
  // The rows sit on both sides of each half: 1536 bytes are 1.5 KB and go up to 2, while 2560
  // bytes are 2.5 KB and go down to 2. Plain rounding up of halves would give 1 for 512 and 3 for
  // 2560.
  const TCase Cases[] = {{511, 0},  {512, 0},  {513, 1},  {1535, 1},
                         {1536, 2}, {2560, 2}, {3584, 4}, {3583, 3}};
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Bytes);
    int64_t DataKB = -1;
    int64_t PtrKB = -1;
    int64_t HeapKB = -1;
    // One-byte elements along the last dimension: 24 bytes of pointers round to 0 KB.
    EXPECT_EQ(Case.KB, Arr7MemKB(D7(1, 1, 1, 1, 1, 1, Case.Bytes), 1, DataKB, PtrKB, HeapKB));
    EXPECT_EQ(Case.KB, DataKB);
    EXPECT_EQ(0, PtrKB);
    EXPECT_EQ(0, HeapKB);
  }
}

TEST(Arr7MemKB, NeverWrapsOnHugeDimensions) {
  int64_t DataKB = 0;
  int64_t PtrKB = 0;
  int64_t HeapKB = 0;
  // Five of the six pointer levels hold 268435454 squared entries and the first holds 268435454,
  // so the pointers take just over five times the data. The last dimension is 1, so the heap adds
  // the same amount again.
  const int64_t Sum = Arr7MemKB(D7(268435454, 268435454, 1, 1, 1, 1, 1), 4, DataKB, PtrKB, HeapKB);
  EXPECT_EQ(281474972516352, DataKB);
  EXPECT_EQ(1407374863630336, PtrKB);
  EXPECT_EQ(1407374863630336, HeapKB);
  EXPECT_EQ(3096224699777024, Sum);
  // Far beyond 64 bits: the figures saturate instead of turning small or negative.
  const TDims7 Absurd = D7(268435454, 268435454, 268435454, 268435454, 268435454, 268435454, 2);
  // Only a lower bound is checked, because the saturated figure is not exact. The parts are
  // checked for sign as well, since a wrapped part could otherwise hide behind a large sum.
  EXPECT_GT(Arr7MemKB(Absurd, 8, DataKB, PtrKB, HeapKB), int64_t{1} << 52);
  EXPECT_GT(DataKB, 0);
  EXPECT_GT(PtrKB, 0);
  EXPECT_GT(HeapKB, 0);
}

TEST(Mat2MemKB, DataPointersAndHeapRounded) {
  struct TCase {
    const char* Name;
    int32_t Rows;
    int32_t Cols;
    TElemType Type;
    int64_t KB;
  };
  // The sums are written as data + pointers + heap. For a matrix the parity of the row count
  // decides the heap: 256 rows need 1 KB of pointers and 2 KB of heap, 257 rows need 1 KB of each.
  // The parts are rounded before they are added: 7812.5 KB of doubles become 7812, then 4 and 8
  // follow.
  const TCase Cases[] = {
      {"even rows double the heap", 256, 4, etReal, 4 + 1 + 2},
      {"odd rows", 257, 4, etReal, 4 + 1 + 1},
      {"doubles, half a KB rounds to even", 1000, 1000, etDouble, 7812 + 4 + 8},
      {"logical elements", 1, 1536, etLogical, 2},
      {"huge, in 64 bits", 268435454, 268435454, etDouble, 562949948178432},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    EXPECT_EQ(Case.KB, Mat2MemKB(Case.Rows, Case.Cols, Case.Type));
  }
}

// ---- AllocArr7UK and the records built on it ----

TEST(AllocArr7UK, MakesOneZeroFilledBlock) {
  TArr7Root<int32_t> Root;
  // The old text shows that a successful call clears ErrMsg instead of leaving it alone. Other
  // tests start from "stale" for the same reason.
  std::string ErrMsg = "stale";
  const TDims7 Dims = D7(2, 3, 1, 1, 1, 1, 4);
  ASSERT_TRUE(AllocArr7UK(Root, Dims, etInteger, ErrMsg));
  EXPECT_EQ("", ErrMsg);
  // ASSERT rather than EXPECT: the loop below reads 24 elements (2 * 3 * 4) and must not run on a
  // shorter block.
  ASSERT_EQ(24, BlockCount(Root));
  for (int64_t I = 0; I < 24; ++I) EXPECT_EQ(0, Root[I]);
  EXPECT_TRUE(FreeArr7UK(Root, Dims, etInteger, ErrMsg));
  EXPECT_FALSE(Root);
}

TEST(AllocArr7UK, ReplacesTheBlockItHeld) {
  TArr7Root<float> Root;
  std::string ErrMsg;
  ASSERT_TRUE(AllocArr7UK(Root, D7(1, 1, 1, 1, 1, 1, 3), etReal, ErrMsg));
  // A nonzero mark in the old block. If the second call kept or copied the old contents, Root[0]
  // would still be 9.
  Root[0] = 9.0f;
  ASSERT_TRUE(AllocArr7UK(Root, D7(1, 1, 1, 1, 1, 1, 5), etReal, ErrMsg));
  ASSERT_EQ(5, BlockCount(Root));
  EXPECT_EQ(0.0f, Root[0]);
}

TEST(AllocArr7UK, AZeroDimensionMakesNoBlock) {
  struct TCase {
    const char* Name;
    TDims7 Dims;
  };
  // A zero anywhere makes the request empty, and that is a success. In the last row the zero also
  // wins over the negative size, which would otherwise be refused with "Size<0".
  const TCase Cases[] = {{"outer zero", D7(0, 5, 5, 1, 1, 1, 5)},
                         {"inner zero", D7(5, 5, 5, 1, 1, 1, 0)},
                         {"zero before a negative size", D7(3, 0, -4, 1, 1, 1, 1)}};
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    TArr7Root<float> Root;
    std::string ErrMsg = "stale";
    TSeam Seam(0);
    EXPECT_TRUE(AllocArr7UK(Root, Case.Dims, etReal, ErrMsg));
    EXPECT_EQ("", ErrMsg);
    EXPECT_FALSE(Root);
    // The empty root alone would not prove that nothing was requested, so the count of checked
    // allocations is compared too.
    EXPECT_EQ(0, CheckedAllocations());
  }
}

TEST(AllocArr7UK, EveryFailureWithItsTrail) {
  struct TCase {
    const char* Name;
    TDims7 Dims;
    TElemType Type;
    std::optional<int32_t> MemKB;
    int64_t FailAt;
    std::string Expected;
  };
  // The rows follow the order of the checks: the dimension limit, the memory estimate, then the
  // allocation with its negative size and out of memory errors. Each level appends its name in
  // brackets, innermost first. The MB figures are cut, not rounded: 2117195 KB shows as 2067 MB
  // and 941410 KB as 919 MB.
  const TCase Cases[] = {
      {"dimension too large", D7(1, 1, 268435455, 1, 1, 1, 1), etReal, std::nullopt, 0,
       "Dimension too large(268435455), max is 268435454 [AllocArr7UK (Real)]"},
      // 268435454 passes the size test: the estimate then speaks.
      {"dimension at the limit", D7(1, 1, 1, 1, 1, 1, 268435454), etLogical, 0, 0,
       "Not enough memory for Logical array size (268435454*1*1*1*1*1*1) \r\n"
       "Required: 256 MB, [Logicals:256MB, Pointers:0MB, Heap:0MB]\r\n"
       "Available: 0 MB. \r\n [AllocArr7UK (Logical)]"},
      {"the example", kExample, etReal, 1048576, 0,
       "Not enough memory for Real array size (1*1*1*1*60*1000*1000) \r\n"
       "Required: 2067 MB, [Reals:228MB, Pointers:919MB, Heap:919MB]\r\n"
       "Available: 1024 MB. \r\n [AllocArr7UK (Real)]"},
      {"negative memory", D7(1, 1, 1, 1, 1, 1, 1), etDouble, -51200, 0,
       "Not enough memory for Double array size (1*1*1*1*1*1*1) \r\n"
       "Required: 0 MB, [Doubles:0MB, Pointers:0MB, Heap:0MB]\r\n"
       "Available: -50 MB. \r\n [AllocArr7UK (Double)]"},
      {"figures beyond 32 bits", D7(268435454, 268435454, 1, 1, 1, 1, 1), etReal, 2147483647, 0,
       "Not enough memory for Real array size (1*1*1*1*1*268435454*268435454) \r\n"
       "Required: 3023656933376 MB, [Reals:274877902848MB, Pointers:1374389515264MB, "
       "Heap:1374389515264MB]\r\n"
       "Available: 2097151 MB. \r\n [AllocArr7UK (Real)]"},
      {"negative size", D7(2, -3, 1, 1, 1, 1, 1), etInteger, std::nullopt, 0,
       "Size<0 [SafeGetMem2] [AllocArr7UK (Integer)]"},
      {"no memory", D7(2, 3, 1, 1, 1, 1, 1), etString, std::nullopt, 1,
       "Out of Memory [SafeGetMem2] [AllocArr7UK (String)]"},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    TMemAvail Mem(Case.MemKB);
    TSeam Seam(Case.FailAt);
    // The root holds floats in every row while Type changes, so the wording of the message comes
    // from the Type argument and not from the template parameter.
    TArr7Root<float> Root;
    std::string ErrMsg;
    EXPECT_FALSE(AllocArr7UK(Root, Case.Dims, Case.Type, ErrMsg));
    EXPECT_EQ(Case.Expected, ErrMsg);
    EXPECT_FALSE(Root);
  }
}

TEST(AllocArr7UK, RefusesWithoutWrappingWhenTheProductPassesSixtyFourBits) {
  // The largest 32-bit figure for available memory. The request must still be refused, which fails
  // if the estimate wraps to something small or negative.
  TMemAvail Mem(2147483647);
  TArr7Root<double> Root;
  std::string ErrMsg;
  const TDims7 Dims = D7(268435454, 268435454, 268435454, 268435454, 268435454, 268435454, 2);
  EXPECT_FALSE(AllocArr7UK(Root, Dims, etDouble, ErrMsg));
  const std::string Start =
      "Not enough memory for Double array size "
      "(2*268435454*268435454*268435454*268435454*268435454*268435454) \r\nRequired: ";
  // Only the start is compared, because the figures after "Required: " are saturated values. The
  // search for '-' then makes sure that none of them is printed as negative.
  EXPECT_EQ(Start, ErrMsg.substr(0, Start.size()));
  EXPECT_EQ(std::string::npos, ErrMsg.find('-'));
  EXPECT_FALSE(Root);
}

TEST(AllocArr7UK, EachTypeNamesItselfInTheSuffix) {
  struct TCase {
    TElemType Type;
    const char* Suffix;
  };
  const TCase Cases[] = {{etReal, " [AllocArr7UK (Real)]"},
                         {etInteger, " [AllocArr7UK (Integer)]"},
                         {etString, " [AllocArr7UK (String)]"},
                         {etLogical, " [AllocArr7UK (Logical)]"},
                         {etDouble, " [AllocArr7UK (Double)]"}};
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Suffix);
    TArr7Root<uint8_t> Root;
    std::string ErrMsg;
    // A size of -1 gives the same inner error for each type, so only the suffix differs between
    // rows.
    EXPECT_FALSE(AllocArr7UK(Root, D7(-1, 1, 1, 1, 1, 1, 1), Case.Type, ErrMsg));
    EXPECT_EQ(std::string("Size<0 [SafeGetMem2]") + Case.Suffix, ErrMsg);
  }
  TArr7Root<uint8_t> Root;
  std::string ErrMsg;
  // A value outside the enumeration is refused even though the sizes are valid, and its number
  // appears both in the error and in the suffix.
  EXPECT_FALSE(AllocArr7UK(Root, OnesDims7(), static_cast<TElemType>(7), ErrMsg));
  EXPECT_EQ("Unknown element type(7) [AllocArr7UK (Type7)]", ErrMsg);
}

TEST(AllocRealMat7, TheEstimateIsFarAboveTheRealMemory) {
  // The estimate counts a pointer tree (2067 MB); the one block holds 60 million singles
  // (240 MB). Exactly the estimate is enough.
  TMemAvail Mem(2117195);
  TMat7 Mat;
  Mat.BadValueCount = 3;
  std::string ErrMsg = "stale";
  ASSERT_TRUE(AllocRealMat7(Mat, kExample, ErrMsg));
  EXPECT_EQ("", ErrMsg);
  EXPECT_EQ(60000000, BlockCount(Mat.Data));
  EXPECT_EQ(kExample, Mat.Dims);
  EXPECT_EQ(0, Mat.BadValueCount);
  // Element (1000, 1000, 60, 1, 1, 1, 1) is the last one.
  const auto S = Strides7(Mat.Dims);
  // Positions count from 1 and offsets from 0, so each is lowered by one. With strides 60000, 60
  // and 1 this is 59,940,000 + 59,940 + 59 = 59,999,999, one less than the block count.
  const int64_t Last = 999 * S[1] + 999 * S[2] + 59 * S[3];
  EXPECT_EQ(59999999, Last);
  Mat.Data[Last] = 1.0f;
  EXPECT_EQ(0.0f, Mat.Data[0]);
  EXPECT_TRUE(FreeRealMat7(Mat, ErrMsg));
  EXPECT_FALSE(Mat.Data);

  // One KB less than the estimate is refused. Both figures in the message still read 2067 MB,
  // because the difference vanishes in the division by 1024.
  SetMemAvailKBOverride(2117194);
  EXPECT_FALSE(AllocRealMat7(Mat, kExample, ErrMsg));
  EXPECT_EQ(
      "Not enough memory for Real array size (1*1*1*1*60*1000*1000) \r\n"
      "Required: 2067 MB, [Reals:228MB, Pointers:919MB, Heap:919MB]\r\n"
      "Available: 2067 MB. \r\n [AllocArr7UK (Real)] [AllocMat7UK (Real)]",
      ErrMsg);
}

TEST(AllocMat7UK, FailureLeavesTheRecordZero) {
  TMat7 Mat;
  std::string ErrMsg;
  ASSERT_TRUE(AllocMat7UK(Mat, D7(2, 2, 1, 1, 1, 1, 1), etReal, ErrMsg));
  Mat.BadValueCount = 5;
  // Set up after the first allocation has succeeded, so the failure strikes the second one. The
  // record then holds real data, and the checks show that the failed call dropped the old block,
  // sizes and count too.
  TSeam Seam(1);
  EXPECT_FALSE(AllocMat7UK(Mat, D7(3, 3, 1, 1, 1, 1, 1), etDouble, ErrMsg));
  EXPECT_EQ("Out of Memory [SafeGetMem2] [AllocArr7UK (Double)] [AllocMat7UK (Double)]", ErrMsg);
  EXPECT_FALSE(Mat.Data);
  EXPECT_EQ(TDims7{}, Mat.Dims);
  EXPECT_EQ(0, Mat.BadValueCount);
}

TEST(FreeMat7UK, ZeroesTheRecord) {
  TMat7 Zeroed;
  std::string ErrMsg = "stale";
  // Freeing a record that holds nothing succeeds, so callers need no check beforehand.
  EXPECT_TRUE(FreeMat7UK(Zeroed, etReal, ErrMsg));
  EXPECT_EQ("", ErrMsg);
  EXPECT_FALSE(Zeroed.Data);
  EXPECT_EQ(TDims7{}, Zeroed.Dims);

  TMat7 Mat;
  ASSERT_TRUE(AllocRealMat7(Mat, D7(2, 1, 1, 1, 1, 1, 2), ErrMsg));
  Mat.BadValueCount = 4;
  EXPECT_TRUE(FreeMat7UK(Mat, etReal, ErrMsg));
  EXPECT_FALSE(Mat.Data);
  EXPECT_EQ(TDims7{}, Mat.Dims);
  EXPECT_EQ(0, Mat.BadValueCount);
}

TEST(FreeBoolMat7, ReleasesTheBlock) {
  TArr7Root<uint8_t> Root;
  std::string ErrMsg = "stale";
  const TDims7 Dims = D7(1, 1, 1, 1, 1, 2, 2);
  ASSERT_TRUE(AllocArr7UK(Root, Dims, etLogical, ErrMsg));
  EXPECT_EQ(4, BlockCount(Root));
  EXPECT_TRUE(FreeBoolMat7(Root, Dims, ErrMsg));
  EXPECT_EQ("", ErrMsg);
  EXPECT_FALSE(Root);
  // The block is already gone here: a second release with the same sizes also succeeds.
  EXPECT_TRUE(FreeBoolMat7(Root, Dims, ErrMsg));
}

// ---- Matrices ----

TEST(AllocMat2UK, RowsAreContiguous) {
  TMat2<int32_t> P;
  std::string ErrMsg = "stale";
  ASSERT_TRUE(AllocMat2UK(P, 3, 4, etInteger, ErrMsg));
  EXPECT_EQ("", ErrMsg);
  EXPECT_EQ(3, P.Rows);
  EXPECT_EQ(4, P.Cols);
  ASSERT_EQ(12, BlockCount(P.Data));
  for (int64_t I = 0; I < 12; ++I) EXPECT_EQ(0, P.Data[I]);
  EXPECT_TRUE(FreeMat2UK(P, 3, 4, etInteger, ErrMsg));
  EXPECT_FALSE(P.Data);
  EXPECT_EQ(0, P.Rows);
}

TEST(AllocMat2UK, EmptyShapesSucceedWithoutABlock) {
  struct TCase {
    const char* Name;
    int32_t Rows;
    int32_t Cols;
  };
  // No rows means an empty matrix even when the column count is negative. With rows present, a
  // negative column count is an error, as the next test shows.
  const TCase Cases[] = {
      {"no rows", 0, 5}, {"no rows, negative columns", 0, -3}, {"no columns", 4, 0}};
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    TRealMat2 P;
    std::string ErrMsg = "stale";
    EXPECT_TRUE(AllocRealMat2(P, Case.Rows, Case.Cols, ErrMsg));
    EXPECT_EQ("", ErrMsg);
    EXPECT_FALSE(P.Data);
  }
}

TEST(AllocMat2UK, EveryFailureWithItsTrail) {
  struct TCase {
    const char* Name;
    int32_t Rows;
    int32_t Cols;
    std::optional<int32_t> MemKB;
    int64_t FailAt;
    const char* Expected;
  };
  // The memory row is one KB short: 1000 by 1000 singles need 3906 KB of data, 4 of pointers and 8
  // of heap, 3918 in all. Unlike the array messages, the trail names no element type.
  const TCase Cases[] = {
      {"too many rows", 268435455, 1, std::nullopt, 0,
       "Too many rows(268435455), max is 268435454 [AllocMat2UK]"},
      {"too many cols", 1, 268435455, std::nullopt, 0,
       "Too many cols(268435455), max is 268435454 [AllocMat2UK]"},
      {"memory", 1000, 1000, 3917, 0,
       "Not enough memory for array size 1000 rows and 1000 columns [AllocMat2UK]"},
      {"negative rows", -1, 3, std::nullopt, 0, "Size<0 [SafeGetMem2] [AllocMat2UK]"},
      {"negative cols", 2, -3, std::nullopt, 0, "Size<0 [SafeGetMem2] [AllocMat2UK]"},
      {"no memory", 2, 3, std::nullopt, 1, "Out of Memory [SafeGetMem2] [AllocMat2UK]"},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    TMemAvail Mem(Case.MemKB);
    TSeam Seam(Case.FailAt);
    TRealMat2 P;
    std::string ErrMsg;
    EXPECT_FALSE(AllocRealMat2(P, Case.Rows, Case.Cols, ErrMsg));
    EXPECT_EQ(Case.Expected, ErrMsg);
    EXPECT_FALSE(P.Data);
  }
}

TEST(AllocMat2UK, TheEstimateMayEqualTheMemory) {
  // Exactly the estimate for this shape. The comparison is strict, so an equal figure is enough.
  TMemAvail Mem(3918);
  TRealMat2 P;
  std::string ErrMsg;
  EXPECT_TRUE(AllocRealMat2(P, 1000, 1000, ErrMsg));
  EXPECT_EQ(1000000, BlockCount(P.Data));
}

TEST(AllocMat2UK, ReplacesTheMatrixItHeld) {
  TRealMat2 P;
  std::string ErrMsg;
  ASSERT_TRUE(AllocRealMat2(P, 2, 2, ErrMsg));
  P.Data[0] = 4.0f;
  ASSERT_TRUE(AllocRealMat2(P, 3, 1, ErrMsg));
  EXPECT_EQ(3, BlockCount(P.Data));
  EXPECT_EQ(0.0f, P.Data[0]);
  EXPECT_TRUE(FreeRealMat2(P, 3, 1, ErrMsg));
  EXPECT_FALSE(P.Data);
}

TEST(AllocMat2UK, AMatrixOfColumnsBecomesAnArrayWithoutCopying) {
  // NCols "rows" of NRows values: each column is contiguous, as dimension 1 of an array is.
  const int32_t NRows = 3;
  const int32_t NCols = 2;
  TRealMat2 P;
  std::string ErrMsg;
  ASSERT_TRUE(AllocRealMat2(P, NCols, NRows, ErrMsg));
  for (int32_t C = 0; C < NCols; ++C) {
    for (int32_t R = 0; R < NRows; ++R) P.Data[C * NRows + R] = static_cast<float>(10 * C + R);
  }
  // Taken before the move, since P.Data gives up the block. Comparing the addresses afterwards
  // proves that no copy was made.
  const float* Block = P.Data.get();
  TMat7 Mat;
  Mat.Data = std::move(P.Data);
  // The sizes must describe the block as it was filled: NCols runs in dimension 6 and NRows in
  // dimension 7, the contiguous one. Swapping them would keep the element count but mix up the
  // positions.
  Mat.Dims = D7(1, 1, 1, 1, 1, NCols, NRows);
  EXPECT_EQ(Block, Mat.Data.get());
  // S[6] is 3 and S[7] is 1, so the element read below is at offset 1 * 3 + 2 = 5. The loop stored
  // 10 * 1 + 2 = 12 there.
  const auto S = Strides7(Mat.Dims);
  // Element (row 3, column 2) of the matrix is (j6, j7) = (2, 3) of the array.
  EXPECT_EQ(12.0f, Mat.Data[1 * S[6] + 2 * S[7]]);
  EXPECT_TRUE(FreeRealMat7(Mat, ErrMsg));
}

}  // namespace
}  // namespace tabulor
