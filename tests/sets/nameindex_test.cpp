// Tests of the keyed name hash and the name index built on it.
#include "sets/nameindex.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "headerbuild.h"
#include "memprobe.h"
#include "platform/platform.h"
#include "support/mystrucs.h"

namespace tabulor {
namespace {

using headerbuild::Names;
using headerbuild::TSeamGuard;

// The key 00 01 .. 0f of the published SipHash test vectors.
constexpr TNameHashKey kVectorKey{0x0706050403020100ULL, 0x0f0e0d0c0b0a0908ULL};

std::string Bytes(int N) {
  std::string S;
  for (int I = 0; I < N; ++I) S.push_back(static_cast<char>(I));
  return S;
}

TEST(SipHashUpper, MatchesThePublishedVectors) {
  // Bytes 0 to 14 hold no small letter, so upper-casing leaves them alone; the lengths cover an
  // empty tail, a whole word and a partial one.
  struct TCase {
    int Length;
    uint64_t Hash;
  };
  const TCase Cases[] = {
      {0, 0x726fdb47dd0e0e31ULL}, {8, 0x93f5f5799a932462ULL}, {15, 0xa129ca6149be45e5ULL}};
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Length);
    EXPECT_EQ(Case.Hash, (SipHashUpper<2, 4>(Bytes(Case.Length), kVectorKey)));
  }
}

TEST(SipHashUpper, SmallLettersHashAsCapitals) {
  EXPECT_EQ(0x68903df58555ccb6ULL, (SipHashUpper<1, 3>("AGRI", kVectorKey)));
  EXPECT_EQ(0x68903df58555ccb6ULL, (SipHashUpper<1, 3>("agRi", kVectorKey)));
  // Only a to z change: the byte after z and the one before a stay apart from their neighbours.
  EXPECT_NE((SipHashUpper<1, 3>("{", kVectorKey)), (SipHashUpper<1, 3>("[", kVectorKey)));
  EXPECT_NE((SipHashUpper<1, 3>("`", kVectorKey)), (SipHashUpper<1, 3>("@", kVectorKey)));
  EXPECT_NE((SipHashUpper<1, 3>("AGRI", kVectorKey)), (SipHashUpper<1, 3>("AGRI ", kVectorKey)));
}

// The source of the key, on every system: more bytes than one call of the POSIX source serves.
TEST(PlatRandomBytes, FillsTheWholeBufferAfreshEachTime) {
  std::vector<uint8_t> A(300, 0);
  std::vector<uint8_t> B(300, 0);
  ASSERT_TRUE(PlatRandomBytes(A.data(), A.size()));
  ASSERT_TRUE(PlatRandomBytes(B.data(), B.size()));
  EXPECT_NE(A, B);
  // The last 44 bytes come from a second call: they are written too (all zero once in 2^352).
  EXPECT_NE(std::vector<uint8_t>(44, 0), std::vector<uint8_t>(A.end() - 44, A.end()));
  EXPECT_TRUE(PlatRandomBytes(nullptr, 0));
}

TEST(NameHashKey, IsDrawnOnceForTheRun) {
  const TNameHashKey& Key = NameHashKey();
  EXPECT_FALSE(Key.K0 == 0 && Key.K1 == 0);
  // The source works here: the run's indexes are hashed; without it they would be sorted.
  EXPECT_TRUE(Key.Drawn);
  EXPECT_EQ(TNameIndexKind::Hashed, RunNameIndexKind());
  EXPECT_EQ(&Key, &NameHashKey());
  EXPECT_EQ((SipHashUpper<1, 3>("Mfg", Key)), NameHash("MFG"));
}

// Enough names that many share their first slot: every one must still be found, at its first
// position.
TEST(NameIndex, KeepsTheFirstPositionOfEveryName) {
  constexpr int32_t N = 5000;
  std::vector<std::string> List;
  for (int32_t I = 1; I <= N; ++I) List.push_back(std::string("n").append(std::to_string(I)));
  const TPStrVec V = Names(List);
  TNameIndex Index;
  std::string ErrMsg = "stale";
  ASSERT_TRUE(InitNameIndex(Index, V, N, false, ErrMsg));
  EXPECT_EQ("", ErrMsg);
  EXPECT_GE(static_cast<int64_t>(Index.Mask) + 1, 2 * int64_t{N});
  for (int32_t I = 1; I <= N; ++I) ASSERT_EQ(0, AddToNameIndex(Index, I)) << I;
  for (int32_t I = 1; I <= N; ++I) {
    ASSERT_EQ(I, FindInNameIndex(Index, std::string("N").append(std::to_string(I)))) << I;
  }
  EXPECT_EQ(0, FindInNameIndex(Index, "N0"));
  EXPECT_EQ(0, FindInNameIndex(Index, "N1 "));
  EXPECT_EQ(0, FindInNameIndex(Index, ""));
  // A name met again hands back the first position and changes nothing.
  const TPStrVec Again = Names({"x", "N77", "X"});
  TNameIndex Small;
  ASSERT_TRUE(InitNameIndex(Small, Again, 3, false, ErrMsg));
  EXPECT_EQ(0, AddToNameIndex(Small, 1));
  EXPECT_EQ(0, AddToNameIndex(Small, 2));
  EXPECT_EQ(1, AddToNameIndex(Small, 3));
  EXPECT_EQ(1, FindInNameIndex(Small, "X"));
  EXPECT_EQ(2, FindInNameIndex(Small, "n77"));
}

TEST(NameIndex, EmptyNamesMeetABlankOnlyWhenAsked) {
  const TPStrVec V = Names({"", "a", " "});
  for (const bool Blank : {false, true}) {
    SCOPED_TRACE(Blank);
    TNameIndex Index;
    std::string ErrMsg;
    ASSERT_TRUE(InitNameIndex(Index, V, 3, Blank, ErrMsg));
    EXPECT_EQ(0, AddToNameIndex(Index, 1));
    EXPECT_EQ(0, AddToNameIndex(Index, 2));
    EXPECT_EQ(Blank ? 1 : 0, AddToNameIndex(Index, 3));
    EXPECT_EQ(Blank ? 1 : 3, FindInNameIndex(Index, " "));
    EXPECT_EQ(1, FindInNameIndex(Index, ""));
  }
}

// Names land all over a large table: it asks for huge pages as it is made.
TEST(NameIndex, ALargeTableAsksForHugePages) {
  if (!memprobe::HugePagesKnown()) GTEST_SKIP() << "no transparent huge pages here";
  constexpr int32_t N = 300000;  // a table of 1,048,576 slots, 8 MB
  const TPStrVec V = Names({"a"});
  TNameIndex Index;
  std::string ErrMsg;
  ASSERT_TRUE(InitNameIndex(Index, V, N, false, ErrMsg));
  ASSERT_EQ(uint64_t{1048575}, Index.Mask);
  EXPECT_EQ("HHHH", memprobe::HugeMap(Index.Slots.get(), 1048576 * sizeof(TNameSlot)));
}

constexpr TNameIndexKind kBothKinds[] = {TNameIndexKind::Hashed, TNameIndexKind::Sorted};

const char* KindName(TNameIndexKind Kind) {
  return Kind == TNameIndexKind::Hashed ? "hashed" : "sorted";
}

// Either kind holds every name at its first position and finds the first repeat of the list, so
// that the run gives the same result whichever its key allows.
TEST(BuildNameIndex, BothKindsKeepFirstPositionsAndFindTheFirstRepeat) {
  struct TCase {
    const char* Name;
    std::vector<std::string> List;
    bool Blank;
    int32_t Repeat;
    int32_t Earlier;
    std::vector<std::pair<std::string, int32_t>> Finds;
  };
  std::vector<std::string> Many;
  for (int32_t I = 1; I <= 3000; ++I) Many.push_back(std::string("n").append(std::to_string(I)));
  std::vector<std::string> ManyRepeated = Many;
  ManyRepeated[2499] = "N17";
  ManyRepeated[2999] = "n5";
  const TCase Cases[] = {
      {"distinct", {"a", "B", "c"}, false, 0, 0, {{"A", 1}, {"b", 2}, {"C", 3}, {"d", 0}}},
      {"repeats in any case", {"x", "y", "X", "Y", "x"}, false, 3, 1, {{"x", 1}, {"y", 2}}},
      {"the first repeat by position, not by name",
       {"m", "b", "a", "b", "m"},
       false,
       4,
       2,
       {{"M", 1}, {"B", 2}, {"A", 3}}},
      {"prefixes differ", {"ab", "a", "abc", "A"}, false, 4, 2, {{"ab", 1}, {"a", 2}, {"", 0}}},
      {"an empty name as a blank", {"", "a", " "}, true, 3, 1, {{" ", 1}, {"", 1}}},
      {"an empty name as itself", {"", "a", " "}, false, 0, 0, {{" ", 3}, {"", 1}}},
      {"many", Many, false, 0, 0, {{"N1", 1}, {"n3000", 3000}, {"n0", 0}}},
      {"many with repeats", ManyRepeated, false, 2500, 17, {{"n17", 17}, {"N5", 5}, {"N3000", 0}}},
  };
  for (const TCase& Case : Cases) {
    for (const TNameIndexKind Kind : kBothKinds) {
      SCOPED_TRACE(std::string(Case.Name) + ", " + KindName(Kind));
      const TPStrVec V = Names(Case.List);
      const auto N = static_cast<int32_t>(Case.List.size());
      TNameIndex Index;
      int32_t Repeat = -1;
      int32_t Earlier = -1;
      std::string ErrMsg = "stale";
      ASSERT_TRUE(BuildNameIndex(Index, V, N, Case.Blank, Kind, Repeat, Earlier, ErrMsg));
      EXPECT_EQ("", ErrMsg);
      EXPECT_EQ(Kind, Index.Kind);
      EXPECT_EQ(Case.Repeat, Repeat);
      EXPECT_EQ(Case.Earlier, Earlier);
      for (const auto& [Name, Pos] : Case.Finds)
        EXPECT_EQ(Pos, FindInNameIndex(Index, Name)) << Name;
      // A run of lookups gives each position, and stops at the first name not there.
      std::vector<std::string> Wanted;
      for (const auto& [Name, Pos] : Case.Finds) Wanted.push_back(Name);
      const TPStrVec W = Names(Wanted);
      const auto NW = static_cast<int32_t>(Case.Finds.size());
      TLongVec Positions;
      ASSERT_TRUE(AllocLongVec(Positions, NW, ErrMsg));
      int32_t FirstMissing = 0;
      for (int32_t I = NW; I >= 1; --I) {
        if (Case.Finds[static_cast<size_t>(I - 1)].second == 0) FirstMissing = I;
      }
      EXPECT_EQ(FirstMissing, FindRunInNameIndex(Index, W, NW, 12, Positions));
      const int32_t Found = FirstMissing == 0 ? NW : FirstMissing - 1;
      for (int32_t I = 1; I <= Found; ++I) {
        EXPECT_EQ(Case.Finds[static_cast<size_t>(I - 1)].second, Positions[I - 1]) << I;
      }
    }
  }
}

TEST(BuildNameIndex, AVectorThatCannotBeHadIsAFailure) {
  const TPStrVec V = Names({"a", "b"});
  for (const TNameIndexKind Kind : kBothKinds) {
    SCOPED_TRACE(KindName(Kind));
    TNameIndex Index;
    int32_t Repeat = 0;
    int32_t Earlier = 0;
    std::string ErrMsg;
    {
      TSeamGuard Seam(1);
      EXPECT_FALSE(BuildNameIndex(Index, V, 2, false, Kind, Repeat, Earlier, ErrMsg));
    }
    EXPECT_EQ(Kind == TNameIndexKind::Hashed ? "Out of Memory [SafeGetMem2]"
                                             : "Out of Memory [SafeGetMem]",
              ErrMsg);
    EXPECT_EQ(0, FindInNameIndex(Index, "a"));
  }
}

TEST(NameIndex, ATableThatCannotBeHadIsAFailure) {
  const TPStrVec V = Names({"a"});
  TNameIndex Index;
  std::string ErrMsg;
  {
    TSeamGuard Seam(1);
    EXPECT_FALSE(InitNameIndex(Index, V, 1, false, ErrMsg));
  }
  EXPECT_EQ("Out of Memory [SafeGetMem2]", ErrMsg);
  // An index without a table finds nothing and takes nothing.
  EXPECT_EQ(0, AddToNameIndex(Index, 1));
  EXPECT_EQ(0, FindInNameIndex(Index, "a"));
}

}  // namespace
}  // namespace tabulor
