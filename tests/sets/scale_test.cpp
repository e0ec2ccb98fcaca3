// Tests that sets of a million elements are checked and mapped in n log n time.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "har/harmodel.h"
#include "headerbuild.h"
#include "sets/mapstore.h"
#include "sets/setstore.h"
#include "support/mystrucs.h"
#include "testutil.h"
#include "writer/examples.h"

namespace tabulor {
namespace {

using testutil::kSanitized;

#if defined(NDEBUG)
constexpr bool kOptimised = true;
#else
constexpr bool kOptimised = false;
#endif

// The full million where the build is fast; a tenth elsewhere, where only correctness counts.
constexpr bool kFullScale = kOptimised && !kSanitized;
constexpr int32_t kN = kFullScale ? 1000000 : 100000;

// E0000001, E0000002 and so on.
std::string ElementName(int32_t I) {
  const std::string Digits = std::to_string(I);
  std::string Name(8 - Digits.size(), '0');
  Name[0] = 'E';
  Name.append(Digits);
  return Name;
}

std::vector<int32_t> Shuffled(int32_t N, uint32_t Seed) {
  std::vector<int32_t> V(N);
  for (int32_t I = 0; I < N; ++I) V[I] = I + 1;
  std::mt19937 Gen(Seed);
  for (int32_t I = N - 1; I > 0; --I) {
    std::uniform_int_distribution<int32_t> Pick(0, I);
    std::swap(V[I], V[Pick(Gen)]);
  }
  return V;
}

constexpr double kQuickSeconds = 20.0;

double SecondsSince(std::chrono::steady_clock::time_point Start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - Start).count();
}

// A file of three string headers: FROM of From.size() elements and TO of To.size(), and a string
// mapping sending FROM's element I + 1 to the TO element named Targets[I] (in any case), which
// is at position Expected[I]. Runs both stores over it and checks every entry; returns the
// seconds the two refreshes took.
double RunNames(const std::vector<std::string>& From, const std::vector<std::string>& To,
                const std::vector<std::string>& Targets, const std::vector<int32_t>& Expected);

// The same over numbered elements: FROM of FromOrder.size() elements and TO of ToOrder.size(),
// the numbers of their elements in that order, and a string mapping sending FROM element number
// k to the TO element of number Target(k), written in small letters.
template <typename TTarget>
double RunFile(const std::vector<int32_t>& FromOrder, const std::vector<int32_t>& ToOrder,
               TTarget Target) {
  const int32_t NFrom = static_cast<int32_t>(FromOrder.size());
  const int32_t NTo = static_cast<int32_t>(ToOrder.size());
  std::vector<int32_t> ToPosOf(NTo + 1);
  std::vector<std::string> From(NFrom), To(NTo), Targets(NFrom);
  std::vector<int32_t> Expected(NFrom);
  for (int32_t I = 0; I < NTo; ++I) {
    To[I] = ElementName(ToOrder[I]);
    ToPosOf[ToOrder[I]] = I + 1;
  }
  for (int32_t I = 0; I < NFrom; ++I) {
    From[I] = ElementName(FromOrder[I]);
    From[I][0] = 'F';
    Targets[I] = ElementName(Target(FromOrder[I]));
    Targets[I][0] = 'e';
    Expected[I] = ToPosOf[Target(FromOrder[I])];
  }
  return RunNames(From, To, Targets, Expected);
}

double RunNames(const std::vector<std::string>& From, const std::vector<std::string>& To,
                const std::vector<std::string>& Targets, const std::vector<int32_t>& Expected) {
  const int32_t NFrom = static_cast<int32_t>(From.size());
  const int32_t NTo = static_cast<int32_t>(To.size());
  const std::string Description =
      "Mapping f2t from FROM " + std::to_string(NFrom) + " to TO " + std::to_string(NTo);
  const auto File = headerbuild::FileOf(
      headerbuild::Headers(headerbuild::StringHeader("FROM", "Set FROM", From),
                           headerbuild::StringHeader("TO", "Set TO", To),
                           headerbuild::StringHeader("MAP", Description, Targets)));

  const auto Start = std::chrono::steady_clock::now();
  std::unique_ptr<TSetStore> Sets;
  std::unique_ptr<TMapStore> Maps;
  std::string ErrMsg;
  EXPECT_TRUE(InitSetStore(Sets, ErrMsg)) << ErrMsg;
  EXPECT_TRUE(InitMapStore(Maps, ErrMsg)) << ErrMsg;
  EXPECT_TRUE(ReFreshSetsFromHAR(Sets, File.get(), ErrMsg)) << ErrMsg;
  EXPECT_TRUE(RefreshMapsFromHAR(Maps, Sets.get(), File.get(), ErrMsg)) << ErrMsg;
  const double Seconds = SecondsSince(Start);

  EXPECT_EQ(2, Sets->Count);
  if (Maps->Count != 1) {
    ADD_FAILURE() << "no mapping stored";
    return Seconds;
  }
  const TMapStoreRecxx& Map = *Maps->Slots[0];
  EXPECT_EQ(NFrom, Map.IntMappingSize);
  int32_t Wrong = 0;
  for (int32_t I = 1; I <= NFrom && I <= Map.IntMappingSize; ++I) {
    if (Map.MapTo[I - 1] != Expected[I - 1]) ++Wrong;
  }
  EXPECT_EQ(0, Wrong);
  return Seconds;
}

std::vector<int32_t> Natural(int32_t N) {
  std::vector<int32_t> V(N);
  for (int32_t I = 0; I < N; ++I) V[I] = I + 1;
  return V;
}

TEST(RefreshMapsFromHAR, MillionElementSetAndStringMappingAreQuick) {
  // A million elements in their natural order, each mapped to one of 1000 aggregates.
  const double Seconds =
      RunFile(Natural(kN), Natural(1000), [](int32_t K) { return 1000 - (K - 1) % 1000; });
  if (kFullScale) {
    // A quadratic pass over a million elements takes hours; the bound is loose enough that a
    // loaded machine never trips it.
    EXPECT_LT(Seconds, kQuickSeconds)
        << "a dupe check and a string mapping of " << kN << " elements";
  }
}

TEST(RefreshMapsFromHAR, LargeSetsMapOntoLargeSetsInAnyOrder) {
  RunFile(Natural(kN), Natural(kN), [](int32_t K) { return kN + 1 - K; });
  constexpr int32_t M = kN / 4;
  const std::vector<int32_t> Targets = Shuffled(M, 4);
  RunFile(Shuffled(M, 1), Shuffled(M, 2), [&Targets](int32_t K) { return Targets[K - 1]; });
}

// Target names chosen so that a fixed, unkeyed hash of names sends them all into one run of its
// table: with such a hash every insert and every lookup walks that run, and the refresh takes
// minutes; the keyed index takes about as long as for any other names.
TEST(RefreshMapsFromHAR, NamesCraftedAgainstAnUnkeyedHashAreQuick) {
  constexpr int32_t N = kFullScale ? 400000 : 20000;
  const std::vector<std::string> To = writer::CraftedNames(N);
  ASSERT_EQ(static_cast<size_t>(N), To.size());
  std::vector<std::string> From(N), Targets(N);
  std::vector<int32_t> Expected(N);
  for (int32_t I = 0; I < N; ++I) {
    From[I] = ElementName(I + 1);
    From[I][0] = 'F';
    // A scattered target, named in small letters.
    Expected[I] = static_cast<int32_t>((int64_t{I} * 7919) % N) + 1;
    Targets[I] = To[Expected[I] - 1];
    for (char& C : Targets[I]) {
      if (C >= 'A' && C <= 'Z') C = static_cast<char>(C - 'A' + 'a');
    }
  }
  const double Seconds = RunNames(From, To, Targets, Expected);
  if (kFullScale) {
    EXPECT_LT(Seconds, kQuickSeconds) << N << " crafted names";
  }
}

TEST(CheckDupeElms, MillionElementsWithTheRepeatLast) {
  std::vector<std::string> List(kN);
  for (int32_t I = 0; I < kN; ++I) List[I] = ElementName(I + 1);
  List[kN - 1] = List[0];
  List[kN - 1][0] = 'e';
  const TPStrVec V = headerbuild::Names(List);

  const auto Start = std::chrono::steady_clock::now();
  int32_t First = 0;
  int32_t Second = 0;
  bool Found = false;
  std::string ErrMsg;
  ASSERT_TRUE(CheckDupeElms(V, kN, First, Found, Second, ErrMsg)) << ErrMsg;
  const double Seconds = SecondsSince(Start);
  EXPECT_TRUE(Found);
  EXPECT_EQ(1, First);
  EXPECT_EQ(kN, Second);
  if (kFullScale) {
    EXPECT_LT(Seconds, kQuickSeconds);
  }
}

}  // namespace
}  // namespace tabulor
