// Tests of the keyed name hash and the name index built on it.
#include "sets/nameindex.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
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
  EXPECT_EQ(&Key, &NameHashKey());
  EXPECT_EQ((SipHashUpper<1, 3>("Mfg", Key)), NameHash("MFG"));
}

TEST(SameNameIgnoringCase, ComparesAsciiCapitals) {
  struct TCase {
    std::string_view A;
    std::string_view B;
    bool Same;
  };
  const TCase Cases[] = {
      {"agr", "AGR", true}, {"Agr", "aGr", true}, {"agr", "agri", false}, {"", "", true},
      {"a_1", "A_1", true}, {"{", "[", false},    {"ab c", "AB C", true}, {"\xe9", "\xc9", false},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(std::string(Case.A) + " / " + std::string(Case.B));
    EXPECT_EQ(Case.Same, SameNameIgnoringCase(Case.A, Case.B));
  }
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
