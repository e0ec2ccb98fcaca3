// Whole runs on every truncation of small files and on files with single bytes overwritten.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <iterator>
#include <span>
#include <string>
#include <vector>

#include "hardening/fixtures.h"
#include "hardening/inprocess.h"
#include "testutil.h"

namespace tabulor::hardening {
namespace {

constexpr uint8_t kValues[] = {0, 1, 127, 128, 253, 255};

// A sanitizer build runs about twenty times slower: there each byte takes one of the values, in
// turn from byte to byte, so that every value still meets every kind of field.
constexpr bool kThin = testutil::kSanitized;
// The tables of the sweeps are not looked at: where there is a null device they go there, which
// keeps each run free of file system work.
std::string TableOf(const TRunDir& Dir) {
  std::error_code Ec;
  return std::filesystem::exists("/dev/null", Ec) ? "/dev/null" : Dir.File("table.csv");
}

// A run may take this long plus this much per byte of its file: far more than any sound run
// needs, even in the sanitizer build or under an emulator on a busy machine, and far less than a
// hang or a pass that grows with the square of the file.
constexpr auto kBaseLimit = std::chrono::seconds(2);
constexpr auto kPerByteLimit = std::chrono::microseconds(200);

// A damaged file ends its run with 0 or 1, says "Finished OK" exactly when it succeeded, and
// within the time limit for its size.
void ExpectOrderlyRun(std::span<const uint8_t> Bytes, const std::string& Table, int64_t& Done) {
  const TRunResult R = RunOnBytes(Bytes, Table);
  ++Done;
  const bool Finished = R.Console.find("\nFinished OK, created file ") != std::string::npos;
  ASSERT_TRUE(R.ExitCode == 0 || R.ExitCode == 1) << R.ExitCode;
  ASSERT_EQ(R.ExitCode == 0, Finished) << R.Console;
  ASSERT_LE(R.Took, kBaseLimit + kPerByteLimit * static_cast<int64_t>(Bytes.size()))
      << std::chrono::duration_cast<std::chrono::milliseconds>(R.Took).count() << " ms";
}

// Every header kind: version 1 in the New Fujitsu framing, version 3 in the Old Lahey one.
TFixture SweepFixture(const std::string& Name) {
  for (TFixture& F : CompleteFixtures()) {
    if (F.Name == Name) return F;
  }
  ADD_FAILURE() << "no fixture " << Name;
  return {};
}

void SweepCuts(const std::string& Name) {
  const TRunDir Dir;
  const std::string Table = TableOf(Dir);
  const TFixture F = SweepFixture(Name);
  ASSERT_GT(F.Bytes.size(), 1000u);
  int64_t Done = 0;
  for (size_t Cut = 0; Cut < F.Bytes.size(); ++Cut) {
    SCOPED_TRACE("cut at " + std::to_string(Cut));
    ExpectOrderlyRun(std::span<const uint8_t>(F.Bytes.data(), Cut), Table, Done);
    if (::testing::Test::HasFatalFailure()) return;
  }
  EXPECT_EQ(static_cast<int64_t>(F.Bytes.size()), Done);
}

void SweepOverwrites(const std::string& Name) {
  const TRunDir Dir;
  const std::string Table = TableOf(Dir);
  const TFixture F = SweepFixture(Name);
  ASSERT_GT(F.Bytes.size(), 1000u);
  std::vector<uint8_t> Bytes = F.Bytes;
  constexpr size_t NValues = std::size(kValues);
  int64_t Done = 0;
  for (size_t At = 0; At < Bytes.size(); ++At) {
    const uint8_t Was = Bytes[At];
    for (size_t I = 0; I < NValues; ++I) {
      const uint8_t V = kValues[I];
      if (V == Was || (kThin && I != At % NValues)) continue;
      SCOPED_TRACE("byte " + std::to_string(At) + " := " + std::to_string(V));
      Bytes[At] = V;
      ExpectOrderlyRun(Bytes, Table, Done);
      if (::testing::Test::HasFatalFailure()) return;
    }
    Bytes[At] = Was;
  }
  // A byte holds one of the six values at most; thin, far fewer than half the bytes hold the one
  // value they are given.
  EXPECT_LE(static_cast<int64_t>(Bytes.size()) * (kThin ? 1 : 10) / 2, Done);
}

TEST(RunTabulor, EveryCutOfAVersionOneFileEndsInOrder) { SweepCuts("v1-fujitsu"); }
TEST(RunTabulor, EveryCutOfAVersionThreeFileEndsInOrder) { SweepCuts("v3-lahey"); }
TEST(RunTabulor, EveryOverwrittenByteOfAVersionOneFileEndsInOrder) {
  SweepOverwrites("v1-fujitsu");
}
TEST(RunTabulor, EveryOverwrittenByteOfAVersionThreeFileEndsInOrder) {
  SweepOverwrites("v3-lahey");
}

}  // namespace
}  // namespace tabulor::hardening
