// Headers whose descriptions claim far more than their records hold cost what the records hold:
// the zero-filled blocks that such claims make are never walked.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "hardening/fixtures.h"
#include "hardening/inprocess.h"
#include "testutil.h"
#include "writer/examples.h"
#include "writer/harheads.h"
#include "writer/harwriter.h"
#include "writer/recwriter.h"

namespace tabulor::hardening {
namespace {

namespace w = writer;

// Each of these reads as a gigabyte of zeros: walking them all would take many seconds.
constexpr int64_t kEmptyMappings = 40;

// The complete version-1 fixture, then (when Count is not 0) the set BIG of the longest vector
// length and Count mappings from it that hold no values.
std::vector<uint8_t> FixtureWithEmptyMappings(int64_t Count) {
  w::TRecWriter Out(w::TFraming::Fujitsu);
  w::THarWriter H(Out);
  for (const w::THeaderDef& Def : VersionOneHeads()) w::WriteHeader(H, Def);
  if (Count > 0) w::WriteEmptyMappingsBench(H, Count);
  return Out.Bytes();
}

TEST(RunTabulor, EmptyMappingsOfTheLongestVectorAreRefusedAtTheirFirstEntry) {
  TRunDir Dir;
  const std::string Table = Dir.File("table.csv");
  const TRunResult Plain = RunOnBytes(FixtureWithEmptyMappings(0), Table);
  ASSERT_EQ(0, Plain.ExitCode) << Plain.Console;
  const std::string PlainTable = testutil::ReadWhole(Table);

  const std::vector<uint8_t> Bytes = FixtureWithEmptyMappings(kEmptyMappings);
  ASSERT_LT(Bytes.size(), size_t{20000});
  const TRunResult Empty = RunOnBytes(Bytes, Table);
  EXPECT_EQ(0, Empty.ExitCode);
  // None of them is a mapping (each one's first entry is 0), so the run lists, says and writes
  // exactly what it does without them.
  EXPECT_EQ(Plain.Console, Empty.Console);
  EXPECT_EQ(PlainTable, testutil::ReadWhole(Table));
  EXPECT_LT(Empty.Took, std::chrono::seconds(5))
      << std::chrono::duration_cast<std::chrono::milliseconds>(Empty.Took).count() << " ms";
}

}  // namespace
}  // namespace tabulor::hardening
