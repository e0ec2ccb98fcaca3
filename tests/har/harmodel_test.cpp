// Tests of the header queries: type families, kinds of header, matrix access, bad values.
#include "har/harmodel.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "support/mystrucs.h"

namespace tabulor {
namespace {

// One code and the answer expected from each of the six family queries; the order of the flags is
// that of the table's columns.
struct TFamilyCase {
  const char* Code;
  bool Int, Char, Real, Double, Set, KnownV3;
};

// The first two characters decide and case counts: "REXX" passes as "RE" and "ieZ" as "ie", while
// "Re" and "rE" belong to no family. The double family is known in lower case alone, so "DL" and
// "DE" must get false from each query. Codes shorter than two characters, the empty one included,
// must answer false throughout.
TEST(TypeFamilies, LookAtTwoCharactersAndCompareExactly) {
  const std::vector<TFamilyCase> Cases = {
      // Code   Int    Char   Real   Double Set    KnownV3
      {"2I", true, false, false, false, false, false},
      {"1C", false, true, false, false, false, false},
      {"2R", false, false, true, false, false, false},
      {"RL", false, false, true, false, false, false},
      {"RE", false, false, true, false, true, false},
      {"DL", false, false, false, false, false, false},
      {"DE", false, false, false, false, false, false},
      {"rl", false, false, true, false, false, true},
      {"re", false, false, true, false, true, true},
      {"dl", false, false, false, true, false, true},
      {"de", false, false, false, true, true, true},
      {"il", true, false, false, false, false, true},
      {"ie", true, false, false, false, true, true},
      {"cl", false, true, false, false, false, true},
      {"ce", false, true, false, false, true, true},
      {"Re", false, false, false, false, false, false},
      {"rE", false, false, false, false, false, false},
      {"REXX", false, false, true, false, true, false},
      {"ieZ", true, false, false, false, true, true},
      {"r", false, false, false, false, false, false},
      {"", false, false, false, false, false, false},
      {"03", false, false, false, false, false, false},
  };
  for (const TFamilyCase& C : Cases) {
    SCOPED_TRACE(std::string("code \"") + C.Code + "\"");
    EXPECT_EQ(C.Int, IsIntType(C.Code));
    EXPECT_EQ(C.Char, IsCharType(C.Code));
    EXPECT_EQ(C.Real, IsRealType(C.Code));
    EXPECT_EQ(C.Double, IsDoubleType(C.Code));
    EXPECT_EQ(C.Set, IsSetType(C.Code));
    EXPECT_EQ(C.KnownV3, IsKnownV3Type(C.Code));
  }
}

TEST(IsStringHeader, KindsOfHeaderByType) {
  struct TCase {
    const char* Type;
    bool String, Int;
  };
  const std::vector<TCase> Cases = {
      {"1C", true, false},  {"2I", false, true},  {"RE", false, false},
      {"2R", false, false}, {"1c", false, false}, {"", false, false},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Type);
    THeadRecz H;
    H.HeadType = C.Type;
    EXPECT_EQ(C.String, IsStringHeader(&H));
    EXPECT_EQ(C.Int, IsIntHeader(&H));
    EXPECT_EQ(C.String || C.Int, IsStringOrIntHeader(&H));
  }
  EXPECT_FALSE(IsStringHeader(nullptr));
  EXPECT_FALSE(IsIntHeader(nullptr));
  EXPECT_FALSE(IsStringOrIntHeader(nullptr));
}

TEST(HeadAcDim, IsTheSetInformationCount) {
  THeadRecz H;
  EXPECT_EQ(0, HeadAcDim(H));
  H.SetInfo.AcDim = 5;
  EXPECT_EQ(5, HeadAcDim(H));
}

TEST(TrimmedHeadName, DropsOnlyTheTrailingPadding) {
  struct TCase {
    const char* Name;
    const char* Trimmed;
  };
  // Blanks inside and in front are part of the name: " A B " keeps its first blank. A name of
  // blanks alone becomes empty.
  const TCase Cases[] = {
      {"ABCD", "ABCD"}, {"AB  ", "AB"}, {" A B ", " A B"}, {"    ", ""}, {"", ""}};
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    EXPECT_EQ(Case.Trimmed, TrimmedHeadName(Case.Name));
  }
}

// A "2I" header of Rows x Cols whose element (r, c) is 10 r + c.
THeadRecz IntHeader(int32_t Rows, int32_t Cols) {
  THeadRecz H;
  H.HeadType = "2I";
  H.NRows = Rows;
  H.NCols = Cols;
  std::string Msg;
  // ASSERT cannot be used in a function that returns a value.
  EXPECT_TRUE(AllocLongArr(H.IntData, Rows, Cols, Msg)) << Msg;
  for (int32_t R = 1; R <= Rows; ++R) {
    for (int32_t C = 1; C <= Cols; ++C) H.IntData.At(R - 1, C - 1) = 10 * R + C;
  }
  return H;
}

TEST(IntElement, AddressesRowAndColumnFromOne) {
  // A matrix that is not square shows up rows and columns taken in the wrong order, since each
  // value spells its own position: 24 is row 2, column 4.
  const THeadRecz H = IntHeader(3, 4);
  EXPECT_EQ(11, IntElement(H, 1, 1));
  EXPECT_EQ(24, IntElement(H, 2, 4));
  EXPECT_EQ(31, IntElement(H, 3, 1));
  EXPECT_EQ(34, IntElement(H, 3, 4));
}

TEST(IsIntVector, OneRowOrOneColumnWithItsMatrix) {
  struct TCase {
    const char* Name;
    int32_t Rows, Cols;
    bool Expected;
  };
  const std::vector<TCase> Cases = {
      {"1 x 7", 1, 7, true},
      {"7 x 1", 7, 1, true},
      {"1 x 1", 1, 1, true},
      {"3 x 7", 3, 7, false},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    const THeadRecz H = IntHeader(C.Rows, C.Cols);
    EXPECT_EQ(C.Expected, IsIntVector(&H));
  }

  // Right type and right sizes, but the matrix is taken away: the query must look at the data as
  // well as at the sizes.
  THeadRecz NeverRead = IntHeader(1, 7);
  NeverRead.IntData = TLongArr{};
  EXPECT_FALSE(IsIntVector(&NeverRead));

  // Here sizes and matrix both fit and the type alone rules it out.
  THeadRecz Real = IntHeader(1, 7);
  Real.HeadType = "RE";
  EXPECT_FALSE(IsIntVector(&Real));
  EXPECT_FALSE(IsIntVector(nullptr));
}

TEST(IsIntVector, RefusesASideBelowOneEvenWithAMatrix) {
  // A record whose sizes disagree with its matrix: a side of 0 or less holds nothing to map.
  struct TCase {
    const char* Name;
    int32_t Rows, Cols;
  };
  const std::vector<TCase> Cases = {
      {"1 x 0", 1, 0}, {"0 x 1", 0, 1}, {"1 x -1", 1, -1}, {"-1 x 1", -1, 1}};
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    // The header gets a real 1 x 1 matrix first and its sizes are overwritten afterwards, so the
    // refusal has to come from the sizes, not from a missing matrix. Each case has one side of 1,
    // which would pass a test for that alone.
    THeadRecz H = IntHeader(1, 1);
    H.NRows = C.Rows;
    H.NCols = C.Cols;
    EXPECT_FALSE(IsIntVector(&H));
  }
}

TEST(FixBadDouble, ReplacesInfinitiesAndNaNsOnly) {
  constexpr double Inf = std::numeric_limits<double>::infinity();
  struct TCase {
    const char* Name;
    double In;
    bool Replaced;
  };
  // Infinities and NaNs are the values whose exponent bits are all ones. The largest finite value
  // and the smallest subnormal stand at the two ends of the finite range and must pass untouched,
  // and a NaN counts whatever its sign bit.
  const std::vector<TCase> Cases = {
      {"+infinity", Inf, true},
      {"-infinity", -Inf, true},
      {"quiet NaN", std::numeric_limits<double>::quiet_NaN(), true},
      {"negative NaN", -std::numeric_limits<double>::quiet_NaN(), true},
      {"1.5", 1.5, false},
      {"largest finite", std::numeric_limits<double>::max(), false},
      {"smallest subnormal", std::numeric_limits<double>::denorm_min(), false},
      {"zero", 0.0, false},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    // FixBadDouble changes its argument in place, so it works on a copy and C.In stays for the
    // comparison below.
    double X = C.In;
    EXPECT_EQ(C.Replaced, FixBadDouble(X));
    // A replaced value is compared with 424242 and not with the input, as a NaN equals nothing,
    // itself included.
    if (C.Replaced) {
      EXPECT_EQ(424242.0, X);
    } else {
      EXPECT_EQ(C.In, X);
    }
  }
}

TEST(FixBadSingle, ReplacesInfinitiesAndNaNsOnly) {
  constexpr float Inf = std::numeric_limits<float>::infinity();
  struct TCase {
    const char* Name;
    float In;
    bool Replaced;
  };
  const std::vector<TCase> Cases = {
      {"+infinity", Inf, true},
      {"-infinity", -Inf, true},
      {"signalling NaN", std::numeric_limits<float>::signaling_NaN(), true},
      {"1.5", 1.5F, false},
      {"largest finite", std::numeric_limits<float>::max(), false},
      {"-largest finite", -std::numeric_limits<float>::max(), false},
      {"smallest subnormal", std::numeric_limits<float>::denorm_min(), false},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    float X = C.In;
    EXPECT_EQ(C.Replaced, FixBadSingle(X));
    if (C.Replaced) {
      // 424242 is below 2^24, so single precision holds it exactly and both widths share the same
      // replacement.
      EXPECT_EQ(424242.0F, X);
    } else {
      EXPECT_EQ(C.In, X);
    }
  }
}

}  // namespace
}  // namespace tabulor
