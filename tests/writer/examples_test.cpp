// Tests of the example and benchmark headers: their sets and mappings must be usable as such.
#include "writer/examples.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

namespace tabulor::writer {
namespace {

// The element name rule: 1 to 12 characters, a letter first, then letters, digits, @ and _.
bool IsElementName(const std::string& S) {
  // The ranges are spelled out instead of calling isalpha, so the result doesn't depend on the
  // locale and a negative char is simply no letter.
  auto Letter = [](char C) { return (C >= 'A' && C <= 'Z') || (C >= 'a' && C <= 'z'); };
  auto Legal = [&Letter](char C) {
    return Letter(C) || (C >= '0' && C <= '9') || C == '@' || C == '_';
  };
  return !S.empty() && S.size() <= 12 && Letter(S[0]) && std::all_of(S.begin(), S.end(), Legal);
}

// The pointer returned points into Heads, so it holds only while that vector lives unchanged. A
// missing name gives nullptr, which callers must rule out before they dereference it; of two
// headers with one name, the first is found.
const THeaderDef* Find(const std::vector<THeaderDef>& Heads, const std::string& Name) {
  for (const THeaderDef& S : Heads) {
    if (S.Name == Name) return &S;
  }
  return nullptr;
}

// Checks that Map (an integer 1 x n or a string header) maps every element of From into To.
void ExpectMapping(const THeaderDef& Map, const THeaderDef& From, const THeaderDef& To) {
  SCOPED_TRACE(Map.Name);
  const size_t N = From.Strings.size();
  if (Map.Type == "2I") {
    // A failed ASSERT leaves only this helper, so the calling test goes on with its next check.
    ASSERT_EQ((std::vector<int32_t>{1, static_cast<int32_t>(N)}), Map.Dims);
    ASSERT_EQ(N, Map.Ints.size());
    // The integers are positions in To counted from 1, not 0: with the three elements of SEC, 1 to
    // 3 pass while 0 and 4 fail.
    for (const int32_t T : Map.Ints) {
      EXPECT_GE(T, 1);
      EXPECT_LE(T, static_cast<int32_t>(To.Strings.size()));
    }
    return;
  }
  ASSERT_EQ("1C", Map.Type);
  ASSERT_EQ(N, Map.Strings.size());
  EXPECT_LE(Map.StringLength, 12);
  // Targets are compared exactly, case included, so a name that differs from its element in To
  // only by case fails here.
  const std::set<std::string> Targets(To.Strings.begin(), To.Strings.end());
  for (const std::string& T : Map.Strings) EXPECT_EQ(1u, Targets.count(T)) << T;
}

void ExpectSet(const THeaderDef& S, const std::string& Description) {
  SCOPED_TRACE(S.Name);
  EXPECT_EQ("1C", S.Type);
  EXPECT_EQ(Description, S.LongName);
  EXPECT_LE(S.StringLength, 12);
  std::set<std::string> Upper;
  // E is a copy because it is upper-cased in place below. Uniqueness is judged on that form, so
  // "Food" and "FOOD" count as a repeat.
  for (std::string E : S.Strings) {
    EXPECT_TRUE(IsElementName(E)) << E;
    // toupper is undefined for negative values other than EOF, hence the step through unsigned
    // char.
    for (char& C : E) C = static_cast<char>(std::toupper(static_cast<unsigned char>(C)));
    EXPECT_TRUE(Upper.insert(E).second) << "repeated " << E;
  }
}

TEST(ExampleHeads, HoldsSetsMappingsAndArraysThatFit) {
  const std::vector<THeaderDef> Heads = ExampleHeads();
  const THeaderDef* Com = Find(Heads, "COM");
  const THeaderDef* Ind = Find(Heads, "IND");
  const THeaderDef* Sec = Find(Heads, "SEC");
  const THeaderDef* CMap = Find(Heads, "CMAP");
  const THeaderDef* IMap = Find(Heads, "IMAP");
  const THeaderDef* Use = Find(Heads, "USE");
  const THeaderDef* Outp = Find(Heads, "OUTP");
  // All lookups are checked together before any is dereferenced; the pointers refer to Heads,
  // which lives to the end of the test.
  ASSERT_TRUE(Com && Ind && Sec && CMap && IMap && Use && Outp);
  ExpectSet(*Com, "Set COM Commodities");
  ExpectSet(*Ind, "Set IND Industries");
  ExpectSet(*Sec, "Set SEC Broad sectors");
  EXPECT_EQ(10u, Com->Strings.size());
  EXPECT_EQ(8u, Ind->Strings.size());
  EXPECT_EQ(3u, Sec->Strings.size());
  EXPECT_EQ("Mapping COM2SEC from COM(10) to SEC(3)", CMap->LongName);
  EXPECT_EQ("Mapping IND2SEC from IND(8) to SEC(3)", IMap->LongName);
  ExpectMapping(*CMap, *Com, *Sec);
  ExpectMapping(*IMap, *Ind, *Sec);
  EXPECT_EQ("RE", Use->Type);
  ASSERT_EQ(2u, Use->Sets.size());
  // The axes must carry the same names in the same order as the set headers, since a value's
  // position stands for its element.
  EXPECT_EQ(Com->Strings, Use->Sets[0].Elements);
  EXPECT_EQ(Ind->Strings, Use->Sets[1].Elements);
  // One value for each pair: 10 commodities times 8 industries.
  EXPECT_EQ(80u, Use->Reals.size());
  EXPECT_EQ(8u, Outp->Reals.size());
  for (const char* Name : {"XXCD", "XXCR", "XXHS"}) EXPECT_NE(nullptr, Find(Heads, Name)) << Name;
  const std::vector<THeaderDef> Small = SmallHeads();
  EXPECT_EQ(Heads.size() - 3, Small.size());
  EXPECT_EQ(nullptr, Find(Small, "XXCD"));
  EXPECT_NE(nullptr, Find(Small, "CMAP"));
}

TEST(SetsBench, MapsLAndRIntoM) {
  const std::vector<THeaderDef> Heads = SetsBench(1000, 10);
  const THeaderDef* L = Find(Heads, "SETL");
  const THeaderDef* R = Find(Heads, "SETR");
  const THeaderDef* M = Find(Heads, "SETM");
  const THeaderDef* L2M = Find(Heads, "ML2M");
  const THeaderDef* R2M = Find(Heads, "MR2M");
  ASSERT_TRUE(L && R && M && L2M && R2M);
  ExpectSet(*L, "Set L Left elements");
  ExpectSet(*R, "Set R Right elements");
  ExpectSet(*M, "Set M Middle elements");
  EXPECT_EQ(1000u, L->Strings.size());
  EXPECT_EQ(10u, M->Strings.size());
  EXPECT_EQ("Mapping L2M from L(1000) to M(10)", L2M->LongName);
  EXPECT_EQ("Mapping R2M from R(1000) to M(10)", R2M->LongName);
  ExpectMapping(*L2M, *L, *M);
  ExpectMapping(*R2M, *R, *M);
  // Every element of M is reached from L.
  EXPECT_EQ(10u, std::set<int32_t>(L2M->Ints.begin(), L2M->Ints.end()).size());
}

TEST(NumberedSet, AMillionNamesOfEightFillAStringBlockExactly) {
  // Seven digits are the fewest that hold 1000000, and with the prefix they make 8 characters.
  const std::vector<std::string> Names = NumberedSet("L", 1000000, 7);
  ASSERT_EQ(1000000u, Names.size());
  EXPECT_EQ("L0000001", Names.front());
  EXPECT_EQ("L1000000", Names.back());
  EXPECT_EQ(8000000u, Names.size() * Names.back().size());
  // Indexes 0, 1 and 9 show the padding on both sides of the step from one digit to two.
  EXPECT_EQ((std::vector<std::string>{"P01", "P02", "P10"}),
            (std::vector<std::string>{NumberedSet("P", 10, 2)[0], NumberedSet("P", 10, 2)[1],
                                      NumberedSet("P", 10, 2)[9]}));
}

TEST(BigArray, HasAboutTheAskedSizeAndFlowLikeValues) {
  struct TCase {
    const char* Type;
    int64_t Bytes;
    int64_t Width;
  };
  // The last case asks for a single byte, so it checks that the array never shrinks below one full
  // step of its third dimension.
  const TCase Cases[] = {{"RE", 1 << 20, 4}, {"DE", 3 << 20, 8}, {"RE", 1, 4}};
  for (const TCase& C : Cases) {
    SCOPED_TRACE(std::string(C.Type) + " " + std::to_string(C.Bytes));
    const THeaderDef S = BigArray("BIG", C.Type, C.Bytes);
    EXPECT_EQ(C.Type, S.Type);
    ASSERT_EQ(3u, S.Dims.size());
    ASSERT_EQ(3u, S.Sets.size());
    int64_t Values = 1;
    for (size_t K = 0; K < 3; ++K) {
      EXPECT_EQ(S.Dims[K], S.Sets[K].Size);
      EXPECT_EQ(static_cast<size_t>(S.Dims[K]), S.Sets[K].Elements.size());
      for (const std::string& E : S.Sets[K].Elements) ASSERT_TRUE(IsElementName(E)) << E;
      Values *= S.Dims[K];
    }
    EXPECT_GE(Values * C.Width, C.Bytes);
    // Less than one extra slice of 1000 x 250 values is allowed. For 1 << 20 bytes of singles, two
    // slices make 2,000,000 bytes, between 1,048,576 and the limit of 2,048,576; a third slice
    // would fail.
    EXPECT_LT(Values * C.Width, C.Bytes + 250000 * C.Width);
    ASSERT_TRUE(S.RealGen);
    int64_t Zeros = 0;
    for (int64_t I = 0; I < 10000; ++I) {
      const double V = S.RealGen(I);
      EXPECT_GE(V, 0.0);
      EXPECT_LT(V, 10000.0);
      // Most amounts in cents have no exact binary form, so the product with 100 is compared with
      // its nearest integer within a tolerance.
      EXPECT_NEAR(V * 100.0, std::round(V * 100.0), 1e-6);
      if (V == 0.0) ++Zeros;
    }
    // About one value in ten should be zero, so some 1000 of these 10000; the wide band leaves
    // room for the variation of the values.
    EXPECT_GT(Zeros, 500);
    EXPECT_LT(Zeros, 1500);
    // The generator must pass on 1000, the size of the first dimension, as D1.
    EXPECT_EQ(S.RealGen(123), FlowValue(123, 1000));
  }
}

TEST(ManyHeads, GivesDistinctNamesThatAreNeitherSetsNorMappings) {
  const std::vector<THeaderDef> Heads = ManyHeads(2000);
  ASSERT_EQ(2000u, Heads.size());
  std::set<std::string> Names;
  for (const THeaderDef& S : Heads) {
    SCOPED_TRACE(S.Name);
    EXPECT_EQ(4u, S.Name.size());
    EXPECT_NE("XX", S.Name.substr(0, 2));
    EXPECT_TRUE(Names.insert(S.Name).second);
    // rfind with position 0 looks only at the start of the string and gives 0 just when the
    // description begins with "Mapping".
    EXPECT_NE(0u, S.LongName.rfind("Mapping", 0));
    if (S.Type == "1C") {
      // Strings longer than 12 can't pass for element names, which keeps the notes from being
      // taken for sets.
      EXPECT_GT(S.StringLength, 12);
    }
    for (const TSetDim& D : S.Sets) EXPECT_EQ("COM", D.SetName);
  }
}

}  // namespace
}  // namespace tabulor::writer
