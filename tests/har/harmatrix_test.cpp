// Tests of the integer and real matrix readers and of the turn of a real matrix into an array.
#include <gtest/gtest.h>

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
using writer::TBlock2;
using writer::TBytes;
using writer::THarWriter;
using writer::TMatrix;

constexpr double kInf = std::numeric_limits<double>::infinity();

// Builds a header as it stands before its data is read: type and sizes are set and the matrix is
// left at its default, so what a test later finds there was put by the reader it called.
THeadRecz MatrixHeader(const char* Type, int32_t NRows, int32_t NCols) {
  THeadRecz H;
  H.HeadType = Type;
  H.NRows = NRows;
  H.NCols = NCols;
  return H;
}

// The rows of IntData, each as a vector.
std::vector<std::vector<int32_t>> Rows(const THeadRecz& H) {
  std::vector<std::vector<int32_t>> R;
  for (int32_t Row = 1; Row <= H.NRows; ++Row) {
    R.emplace_back();
    for (int32_t Col = 1; Col <= H.NCols; ++Col) R.back().push_back(H.IntData.At(Row - 1, Col - 1));
  }
  return R;
}

struct TIntCase {
  const char* Name;
  TMatrix M;
  std::vector<std::vector<int32_t>> Rows;
};

TEST(Get2IData, ReadsBlocksIntoRows) {
  // The writer takes its values column by column, so in a 3 x 2 matrix cell (r, c) gets (c - 1) *
  // 3 + r; cell (2, 2) gets 5, and row 2 reads back as {2, 5}.
  const std::vector<int32_t> OneToSix = {1, 2, 3, 4, 5, 6};
  // A block is first row, last row, first column, last column. In the third case the blocks leave
  // out cell (1, 1), which must come back as 0 rather than as whatever the memory held. In the
  // last case rows 1 to 0 hold no values, and such a block has to be passed over without ending
  // the read.
  const std::vector<TIntCase> Cases = {
      {"3 x 2 in one record",
       {.NRows = 3, .NCols = 2, .Ints = OneToSix, .Blocks = {{1, 3, 1, 2}}},
       {{1, 4}, {2, 5}, {3, 6}}},
      {"3 x 2 a column per record",
       {.NRows = 3, .NCols = 2, .Ints = OneToSix, .Blocks = {{1, 3, 1, 1}, {1, 3, 2, 2}}},
       {{1, 4}, {2, 5}, {3, 6}}},
      {"blocks of parts of rows and columns, one cell never written",
       {.NRows = 3, .NCols = 2, .Ints = OneToSix, .Blocks = {{2, 3, 1, 2}, {1, 1, 2, 2}}},
       {{0, 4}, {2, 5}, {3, 6}}},
      {"an empty block on the way",
       {.NRows = 1, .NCols = 2, .Ints = {7, 8}, .Blocks = {{1, 0, 1, 2}, {1, 1, 1, 2}}},
       {{7, 8}}},
  };
  for (const TIntCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    TDataFile F([&](THarWriter& H) { writer::WriteMatrix(H, Case.M); });
    THeadRecz H = MatrixHeader("2I", Case.M.NRows, Case.M.NCols);
    // A message left from earlier has to be wiped by a read that succeeds, which an empty string
    // at the start would not show.
    std::string ErrMsg = "stale";
    ASSERT_TRUE(Get2IData(F.File, &H, true, ErrMsg)) << ErrMsg;
    EXPECT_EQ("", ErrMsg);
    EXPECT_EQ(Case.Rows, Rows(H));
    EXPECT_TRUE(F.AtNext());
  }
}

// Expected leaves out the reader's own name, so one table serves both readers and each test
// appends " [Get2IData]" or " [Get2RData]".
struct TErrorCase {
  const char* Name;
  std::function<void(THarWriter&)> Write;
  std::string Expected;  // the text before the routine's suffix
  // Passed on as the second argument of TDataFile. It is false where the file has to end with the
  // broken record: the two cut ones and the counter that never reaches 1.
  bool Next = true;
};

// A single matrix record of block B holding N values.
std::function<void(THarWriter&)> BlockRecord(TBlock2 B, int32_t N, int32_t Counter = 1) {
  // Captures by copy, because the function returned outlives the parameters. N is not tied to the
  // ranges in B, so a case can have a count that disagrees with its block. A Counter above 1
  // announces further records.
  return [=](THarWriter& H) {
    TBytes Values;
    for (int32_t I = 0; I < N; ++I) Values.Long(I);
    H.Rec(writer::MatrixBody(Counter, B, Values));
  };
}

// The failures shared by both matrix readers on a 3 x 2 matrix; Kind is "2I" or "2R".
std::vector<TErrorCase> MatrixErrors(const std::string& Kind) {
  auto Text = [&Kind](const char* S) { return Kind + S; };
  // Several cases have a value count that agrees with their ranges, so the range check has to
  // refuse them. Ranges 3 to 1 give -1 rows and -1 columns, whose product 1 matches the one value
  // present; rows 0 to 1 give 2 and match too. The overflow cases need a product that does not
  // wrap: the smallest to the largest int32 is 2^32 rows, and 2^32 by 2^32 is 2^64, which is 0 in
  // 64 bits.
  return {
      {"5 values for 6", BlockRecord({1, 3, 1, 2}, 5), Text(" record wrong length")},
      {"ranges whose product overflows 32 bits",
       BlockRecord({std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max(), 1, 2},
                   4),
       Text(" record wrong length")},
      {"ranges whose product overflows 64 bits",
       BlockRecord({std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max(),
                    std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()},
                   4),
       Text(" record wrong length")},
      // The record's framing is read to its end before its count is looked at.
      {"5 values for 6, and the file cut inside the record",
       [](THarWriter& H) {
         TBytes Values;
         for (int32_t I = 0; I < 4; ++I) Values.Long(I);
         // Four values are present and the record promises 4 bytes more, which makes the 5 of the
         // case's name. The count is wrong for 6 cells as well, yet the end of the file has to be
         // reported first.
         H.Out.TruncatedRecord(TBytes().Long(0).Raw(writer::MatrixBody(1, {1, 3, 1, 2}, Values)),
                               4);
       },
       "Unexpected end-of-file [FileRead] [GetLaheyRecA] [GetRecBuf]", false},
      {"5 values for 6, and a bad trailer",
       [](THarWriter& H) {
         TBytes Values;
         for (int32_t I = 0; I < 5; ++I) Values.Long(I);
         // Two faults in one record: 20 bytes of values where 24 are due, and a trailer that does
         // not match the record's length. The trailer's message must win, so the count is compared
         // with the ranges after the framing.
         H.Rec(writer::MatrixBody(1, {1, 3, 1, 2}, Values), {.TrailerValue = 99});
       },
       "Bad RecLenCheck value [FujiChkRecLen] [GetLaheyRecA] [GetRecBuf]"},
      {"rows past the matrix, and a bad trailer",
       [](THarWriter& H) {
         TBytes Values;
         for (int32_t I = 0; I < 3; ++I) Values.Long(I);
         H.Rec(writer::MatrixBody(1, {2, 4, 1, 1}, Values), {.TrailerValue = 99});
       },
       "Bad RecLenCheck value [FujiChkRecLen] [GetLaheyRecA] [GetRecBuf]"},
      {"rows past the matrix", BlockRecord({2, 4, 1, 1}, 3), Text(" block outside matrix")},
      {"row 0", BlockRecord({0, 1, 1, 1}, 2), Text(" block outside matrix")},
      {"columns past the matrix", BlockRecord({1, 1, 2, 3}, 2), Text(" block outside matrix")},
      {"both ranges reversed", BlockRecord({3, 1, 3, 1}, 1), Text(" block outside matrix")},
      {"the counter never reaches 1: the file ends", BlockRecord({1, 3, 1, 1}, 3, 2),
       " [GetRecBuf]", false},
      {"a bad trailer",
       [](THarWriter& H) {
         TBytes Values;
         for (int32_t I = 0; I < 6; ++I) Values.Long(I);
         H.Rec(writer::MatrixBody(1, {1, 3, 1, 2}, Values), {.TrailerValue = 99});
       },
       "Bad RecLenCheck value [FujiChkRecLen] [GetLaheyRecA] [GetRecBuf]"},
      {"a record cut short",
       [](THarWriter& H) {
         // The head promises 6 values; the file ends after 4.
         TBytes Values;
         for (int32_t I = 0; I < 4; ++I) Values.Long(I);
         H.Out.TruncatedRecord(TBytes().Long(0).Raw(writer::MatrixBody(1, {1, 3, 1, 2}, Values)),
                               8);
       },
       "Unexpected end-of-file [FileRead] [GetLaheyRecA] [GetRecBuf]", false},
  };
}

TEST(Get2IData, RefusesBrokenBlocksAndKeepsNothing) {
  for (const TErrorCase& Case : MatrixErrors("2I")) {
    SCOPED_TRACE(Case.Name);
    TDataFile F(Case.Write, Case.Next);
    THeadRecz H = MatrixHeader("2I", 3, 2);
    std::string ErrMsg;
    EXPECT_FALSE(Get2IData(F.File, &H, true, ErrMsg));
    EXPECT_EQ(Case.Expected + " [Get2IData]", ErrMsg);
    // Checked after each failure, including those met once values have been read: a partly filled
    // matrix must not stay in the header.
    EXPECT_TRUE(H.IntData.Empty());
  }
}

TEST(Get2IData, FailsOnNilHeaderAndFailedAllocation) {
  TDataFile F(BlockRecord({1, 1, 1, 1}, 1));
  std::string ErrMsg;
  EXPECT_FALSE(Get2IData(F.File, nullptr, true, ErrMsg));
  EXPECT_EQ("Unexpected Nil Pointer [Get2IData]", ErrMsg);
  THeadRecz H = MatrixHeader("2I", 1, 1);
  SetAllocFailAt(1);
  EXPECT_FALSE(Get2IData(F.File, &H, true, ErrMsg));
  // Switched off again before the results are looked at. The call above is checked with EXPECT
  // rather than ASSERT, so a failure there does not return early and leave the seam set for later
  // tests.
  SetAllocFailAt(0);
  EXPECT_EQ("Out of Memory [SafeGetMem2][AllocArr] [Get2IData]", ErrMsg);
  EXPECT_TRUE(H.IntData.Empty());
}

struct TRealCase {
  const char* Name;
  std::vector<TBlock2> Blocks;
};

TEST(Get2RData, ReadsBlocksColumnByColumn) {
  // 3 x 4, element (r, c) = 10 r + c, with one infinity and one NaN to replace.
  std::vector<double> Values;
  for (int32_t C = 1; C <= 4; ++C) {
    for (int32_t R = 1; R <= 3; ++R) Values.push_back(10 * R + C);
  }
  Values[4] = kInf;                                       // (2, 2)
  Values[11] = std::numeric_limits<double>::quiet_NaN();  // (3, 4)
  const std::vector<TRealCase> Cases = {
      {"one record", {{1, 3, 1, 4}}},
      {"whole columns", {{1, 3, 1, 2}, {1, 3, 3, 4}}},
      {"parts of a column", {{1, 2, 1, 1}, {3, 3, 1, 1}, {1, 3, 2, 4}}},
      {"rows across columns", {{1, 2, 1, 4}, {3, 3, 1, 4}}},
  };
  for (const TRealCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    TDataFile F([&](THarWriter& H) {
      writer::WriteMatrix(
          H, {.Real = true, .NRows = 3, .NCols = 4, .Reals = Values, .Blocks = Case.Blocks});
    });
    THeadRecz H = MatrixHeader("2R", 3, 4);
    TRealMat2 M;
    std::string ErrMsg = "stale";
    ASSERT_TRUE(Get2RData(F.File, &H, M, true, ErrMsg)) << ErrMsg;
    EXPECT_EQ("", ErrMsg);
    ASSERT_EQ(12, BlockCount(M.Data));
    for (int32_t C = 1; C <= 4; ++C) {
      for (int32_t R = 1; R <= 3; ++R) {
        // Whole numbers up to 34 are exact in single precision, so they can be compared with
        // EXPECT_EQ. The infinity and the NaN must both come back as 424242.
        const float Want =
            (R == 2 && C == 2) || (R == 3 && C == 4) ? 424242.0f : static_cast<float>(10 * R + C);
        EXPECT_EQ(Want, M.Data[(C - 1) * 3 + (R - 1)]) << R << "," << C;
      }
    }
    // The count has to add up across records: cut into whole columns, the infinity lies in the
    // first block and the NaN in the second. It is kept in the header although the values are in
    // M.
    EXPECT_EQ(2, H.RealData.BadValueCount);
    EXPECT_TRUE(F.AtNext());
  }
}

TEST(Get2RData, RefusesBrokenBlocksAndKeepsNothing) {
  std::vector<TErrorCase> Cases = MatrixErrors("2R");
  // Parts of two columns are not one run, so they come through the record buffer.
  Cases.push_back({"a bad trailer after parts of columns",
                   [](THarWriter& H) {
                     TBytes Values;
                     for (int32_t I = 0; I < 4; ++I) Values.Long(I);
                     H.Rec(writer::MatrixBody(1, {1, 2, 1, 2}, Values), {.TrailerValue = 99});
                   },
                   "Bad RecLenCheck value [FujiChkRecLen] [GetLaheyRecA] [GetRecBuf]"});
  for (const TErrorCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    TDataFile F(Case.Write, Case.Next);
    THeadRecz H = MatrixHeader("2R", 3, 2);
    TRealMat2 M;
    std::string ErrMsg;
    EXPECT_FALSE(Get2RData(F.File, &H, M, true, ErrMsg));
    EXPECT_EQ(Case.Expected + " [Get2RData]", ErrMsg);
    EXPECT_EQ(nullptr, M.Data);
  }
  std::string ErrMsg;
  TRealMat2 M;
  TDataFile F(BlockRecord({1, 1, 1, 1}, 1));
  EXPECT_FALSE(Get2RData(F.File, nullptr, M, true, ErrMsg));
  EXPECT_EQ("Unexpected Nil Pointer [Get2RData]", ErrMsg);
}

// A 2R matrix is held column after column, a 2I one row after row: a block's values lie from its
// first column's or row's part to its last one's, and huge pages are asked for there when they
// cost at most a page of the normal size a value.
TEST(Get2RData, AsksForHugePagesWhereTheFileFillsDensely) {
  if (!memprobe::HugePagesKnown()) GTEST_SKIP() << "no transparent huge pages here";
  constexpr int32_t kRows = 1000;
  constexpr int32_t kCols = 4096;  // eight huge pages, the last one partly
  // One value in row 1 of every 128th column. Held by columns they lie 512,000 bytes apart, about
  // four to a huge page; held by rows all 32 share the first 16 KB. Either way a huge page would
  // cost many normal pages for each value.
  std::vector<TBlock2> FarApart(32);
  for (int32_t K = 0; K < 32; ++K)
    FarApart[static_cast<size_t>(K)] = {1, 1, 1 + K * 128, 1 + K * 128};
  struct TCase {
    const char* Name;
    std::vector<TBlock2> Blocks;  // empty: the writer's own, whole columns
    std::string Huge2R;
    std::string Huge2I;
  };
  // The third case tells the two layouts apart. Held by columns, 400 of each 1000 values are
  // spread over all eight pages. Held by rows, 400 rows of 16 KB are 6,553,600 bytes, which reach
  // into the fourth page and leave the other four untouched.
  const TCase Cases[] = {
      {"whole columns", {}, "HHHHHHHH", "HHHHHHHH"},
      {"rows 1 to 400 of every column, then the rest",
       {{1, 400, 1, kCols}, {401, kRows, 1, 2000}, {401, kRows, 2001, kCols}},
       "HHHHHHHH",
       "HHHHHHHH"},
      {"rows 1 to 400 of every column alone", {{1, 400, 1, kCols}}, "HHHHHHHH", "HHHH...."},
      {"single values far apart", FarApart, "........", "........"},
  };
  for (const TCase& Case : Cases) {
    for (const bool Real : {true, false}) {
      SCOPED_TRACE(std::string(Case.Name) + (Real ? ", 2R" : ", 2I"));
      TDataFile F([&](THarWriter& H) {
        writer::WriteMatrix(H,
                            {.Real = Real, .NRows = kRows, .NCols = kCols, .Blocks = Case.Blocks});
      });
      THeadRecz H = MatrixHeader(Real ? "2R" : "2I", kRows, kCols);
      TRealMat2 M;
      std::string ErrMsg;
      ASSERT_TRUE(Real ? Get2RData(F.File, &H, M, true, ErrMsg)
                       : Get2IData(F.File, &H, true, ErrMsg))
          << ErrMsg;
      const void* Block = Real ? static_cast<const void*>(M.Data.get()) : H.IntData.Data.get();
      EXPECT_EQ(Real ? Case.Huge2R : Case.Huge2I,
                memprobe::HugeMap(Block, size_t{kRows} * kCols * 4));
      EXPECT_TRUE(F.AtNext());
    }
  }
}

// A large matrix is charged as its records fill it. A fill that would make the run hold more than
// the machine's figure is refused before its values land, with the refusal the matrix's
// allocation gives: here 525,312 values (2 MB and 4 KB), which fit the figure when the matrix is
// made, whose last 4 KB take a huge page as the dense fill runs on.
TEST(Get2RData, AFillPastTheFiguresIsRefusedAsTheMatrixWouldBe) {
  constexpr int32_t kValues = 525312;
  struct TCase {
    const char* Name;
    bool Real;
    int32_t NRows;
    int32_t NCols;
    int64_t NeedKB;
    std::string Refusal;
  };
  // The 2R refusal names 1 rows and 525312 columns for a matrix of 525312 rows and 1 column, since
  // its allocator takes the columns as its first dimension.
  const TCase Cases[] = {
      {"2R, one column", true, kValues, 1, Mat2MemKB(1, kValues, etReal),
       "Not enough memory for array size 1 rows and 525312 columns [AllocMat2UK] [Get2RData]"},
      {"2I, one row", false, 1, kValues, int64_t{kValues} * 4 / 1024,
       "Not enough memory for table 1 rows and 525312 columns[AllocArr] [Get2IData]"},
  };
  for (const TCase& Case : Cases) {
    for (const bool Room : {true, false}) {
      SCOPED_TRACE(std::string(Case.Name) + (Room ? ", room for the fill" : ", none"));
      TMatrix M{.Real = Case.Real, .NRows = Case.NRows, .NCols = Case.NCols};
      for (int32_t I = 0; I < kValues; ++I) {
        if (Case.Real) {
          M.Reals.push_back(I % 100);
        } else {
          M.Ints.push_back(I % 100);
        }
      }
      TDataFile F([&](THarWriter& H) { writer::WriteMatrix(H, M); });
      THeadRecz H = MatrixHeader(Case.Real ? "2R" : "2I", Case.NRows, Case.NCols);
      TRealMat2 Matrix;
      std::string ErrMsg;
      const int64_t Held = HeldKB();
      {
        // Without room the 2I figure covers 525312 * 4 / 1024 = 2052 KB, enough to make the
        // matrix, but the fill comes to two huge pages, 4096 KB. With 4096 KB on top there are
        // 6148, and the same fill passes.
        const testutil::TMemAvail Mem(static_cast<int32_t>(Held + Case.NeedKB + (Room ? 4096 : 0)));
        const bool Ok = Case.Real ? Get2RData(F.File, &H, Matrix, true, ErrMsg)
                                  : Get2IData(F.File, &H, true, ErrMsg);
        if (Room) {
          ASSERT_TRUE(Ok) << ErrMsg;
          // The last value lies in the final 4 KB, the part at issue. An int32 and a float as the
          // two branches give a float, which holds 525311 % 100 = 11 exactly.
          const auto Last = Case.Real ? Matrix.Data[kValues - 1] : H.IntData.Data[kValues - 1];
          EXPECT_EQ((kValues - 1) % 100, Last);
        } else {
          EXPECT_FALSE(Ok);
          EXPECT_EQ(Case.Refusal, ErrMsg);
          EXPECT_FALSE(Matrix.Data);
          EXPECT_FALSE(H.IntData.Data);
        }
      }
      // Dropping both matrices must bring the charge back to where it began, after a refusal as
      // much as after a full read.
      Matrix = TRealMat2{};
      H.IntData = TLongArr{};
      EXPECT_EQ(Held, HeldKB());
    }
  }
}

TEST(Turn2RtoRL, TakesTheMatrixOverAsAnArray) {
  struct TCase {
    int32_t NRows;
    int32_t NCols;
    int32_t NDim;
    int32_t Dim7;
    int32_t Dim6;
  };
  // After the two sizes come the expected NDim, Dim7 and Dim6. A single row or column becomes an
  // array of one dimension. With a side of 0 the other side goes to dimension 7 and the 0 to
  // dimension 6, so that the product stays 0.
  const TCase Cases[] = {{3, 4, 2, 3, 4}, {1, 5, 1, 5, 1}, {4, 1, 1, 4, 1},
                         {1, 1, 1, 1, 1}, {0, 3, 1, 3, 0}, {3, 0, 1, 3, 0}};
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(std::to_string(Case.NRows) + " x " + std::to_string(Case.NCols));
    THeadRecz H = MatrixHeader("2R", Case.NRows, Case.NCols);
    H.RealData.BadValueCount = 3;
    TRealMat2 M;
    std::string ErrMsg;
    ASSERT_TRUE(AllocRealMat2(M, Case.NCols, Case.NRows, ErrMsg)) << ErrMsg;
    // Numbers the block from 1, so element (r, c) holds (c - 1) * NRows + r; in the 3 x 4 case (2,
    // 3) holds 8.
    for (int64_t I = 0; I < BlockCount(M.Data); ++I) M.Data[I] = static_cast<float>(I + 1);
    const float* Block = M.Data.get();
    ErrMsg = "stale";
    ASSERT_TRUE(Turn2RtoRL(&H, M, ErrMsg)) << ErrMsg;
    EXPECT_EQ("", ErrMsg);
    EXPECT_EQ("RL", H.HeadType);
    EXPECT_EQ(Case.NDim, H.NDim);
    TDims7 Want = OnesDims7();
    Want[7] = Case.Dim7;
    Want[6] = Case.Dim6;
    EXPECT_EQ(Want, H.Dims);
    EXPECT_EQ(Want, H.RealData.Dims);
    EXPECT_EQ(3, H.RealData.BadValueCount);
    EXPECT_EQ(nullptr, M.Data);
    const int64_t N = int64_t{Case.NRows} * Case.NCols;
    ASSERT_EQ(N, BlockCount(H.RealData.Data));
    if (N > 0) {
      EXPECT_EQ(Block, H.RealData.Data.get());  // taken over, not copied
    }
    // Element (r, c) of the matrix is element (r, c) of the array, or (c) for a single row.
    const std::array<int64_t, 8> Stride = Strides7(H.Dims);
    for (int32_t R = 1; R <= Case.NRows; ++R) {
      for (int32_t C = 1; C <= Case.NCols; ++C) {
        // A single row has become dimension 7, so the column steps along Stride[7] there. In the 3
        // x 4 case the strides are 1 and 3, which puts (2, 3) at index 7.
        const int64_t At =
            Case.NRows > 1 ? (R - 1) * Stride[7] + (C - 1) * Stride[6] : (C - 1) * Stride[7];
        EXPECT_EQ(static_cast<float>((C - 1) * Case.NRows + R), H.RealData.Data[At]);
      }
    }
  }
}

TEST(Turn2RtoRL, TurnsAReadMatrixWithItsBadValues) {
  TDataFile F([](THarWriter& H) {
    writer::WriteMatrix(H, {.Real = true,
                            .NRows = 3,
                            .NCols = 4,
                            .Reals = {1, 2, 3, 4, 5, 6, 7, kInf, 9, 10, 11, 12}});
  });
  THeadRecz H = MatrixHeader("2R", 3, 4);
  TRealMat2 M;
  std::string ErrMsg;
  ASSERT_TRUE(Get2RData(F.File, &H, M, true, ErrMsg)) << ErrMsg;
  ASSERT_TRUE(Turn2RtoRL(&H, M, ErrMsg)) << ErrMsg;
  EXPECT_EQ(1, H.RealData.BadValueCount);
  const std::array<int64_t, 8> Stride = Strides7(H.Dims);
  EXPECT_EQ(424242.0f, H.RealData.Data[1 * Stride[7] + 2 * Stride[6]]);  // (2, 3)
  EXPECT_EQ(6.0f, H.RealData.Data[2 * Stride[7] + 1 * Stride[6]]);       // (3, 2)
}

TEST(Turn2RtoRL, FailuresReleaseTheMatrix) {
  std::string ErrMsg;
  TRealMat2 M;
  ASSERT_TRUE(AllocRealMat2(M, 2, 2, ErrMsg));
  EXPECT_FALSE(Turn2RtoRL(nullptr, M, ErrMsg));
  EXPECT_EQ("Unexpected Nil Pointer [Turn2RtoRL]", ErrMsg);
  EXPECT_EQ(nullptr, M.Data);

  THeadRecz H = MatrixHeader("2R", 3, 2);
  // The matrix is allocated anew because the failed call before released it; its 2 columns agree
  // with the header and its 2 rows do not.
  ASSERT_TRUE(AllocRealMat2(M, 2, 2, ErrMsg));
  EXPECT_FALSE(Turn2RtoRL(&H, M, ErrMsg));
  EXPECT_EQ("2R matrix does not fit its header [Turn2RtoRL]", ErrMsg);
  EXPECT_EQ(nullptr, M.Data);
  EXPECT_EQ("2R", H.HeadType);

  // No rows: the empty array is made afresh, and its refusal releases the matrix too.
  H = MatrixHeader("2R", 0, 268435455);
  // Sets the size by hand with no block behind it: the matrix's Rows stand for the header's
  // columns and must agree with them for the fit check to pass. The array would hold 0 values, yet
  // its one dimension of 268435455 is one over the limit.
  M.Rows = 268435455;
  EXPECT_FALSE(Turn2RtoRL(&H, M, ErrMsg));
  EXPECT_EQ(
      "Dimension too large(268435455), max is 268435454 [AllocArr7UK (Real)] [AllocMat7UK (Real)] "
      "[Turn2RtoRL]",
      ErrMsg);
  EXPECT_EQ(0, M.Rows);
  EXPECT_EQ("2R", H.HeadType);
}

}  // namespace
}  // namespace tabulor
