// Headers whose descriptions claim far more than their records hold cost what the records hold:
// the zero-filled blocks that such claims make are never walked.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "hardening/fixtures.h"
#include "hardening/inprocess.h"
#include "memprobe.h"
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

// The complete version-1 fixture and, for each of Forms, a header of a gigabyte that holds only
// values far apart.
std::vector<uint8_t> FixtureWithScattered(const std::vector<w::TScatter>& Forms) {
  w::TRecWriter Out(w::TFraming::Fujitsu);
  w::THarWriter H(Out);
  for (const w::THeaderDef& Def : VersionOneHeads()) w::WriteHeader(H, Def);
  for (size_t I = 0; I < Forms.size(); ++I) {
    w::WriteScattered(H, "S00" + std::to_string(I), Forms[I]);
  }
  return Out.Bytes();
}

TEST(RunTabulor, ValuesFarApartInLargeBlocksMakeLittleMemoryResident) {
  // A huge page for each value would make a gigabyte resident per header; a page of the normal
  // size each makes 2 MB.
  constexpr int64_t kBoundKB = int64_t{128} * 1024;
  TRunDir Dir;
  const std::string Table = Dir.File("table.csv");
  const TRunResult Plain = RunOnBytes(FixtureWithScattered({}), Table);
  ASSERT_EQ(0, Plain.ExitCode) << Plain.Console;
  const std::string PlainTable = testutil::ReadWhole(Table);
  if (!memprobe::ResetPeakResident()) GTEST_SKIP() << "the system does not tell the peak memory";
  struct TCase {
    const char* Name;
    std::vector<w::TScatter> Forms;
  };
  const TCase Cases[] = {
      {"sparse arrays", {w::TScatter::Sparse, w::TScatter::Sparse}},
      {"full arrays in blocks of one value", {w::TScatter::Full, w::TScatter::Full}},
      {"2R matrices in blocks of one value", {w::TScatter::Real, w::TScatter::Real}},
      {"2I matrices in blocks of one value", {w::TScatter::Int, w::TScatter::Int}},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    const std::vector<uint8_t> Bytes = FixtureWithScattered(Case.Forms);
    ASSERT_LT(Bytes.size(), size_t{100000});
    ASSERT_TRUE(memprobe::ResetPeakResident());
    const int64_t Before = memprobe::StatusKB("VmRSS");
    const TRunResult Run = RunOnBytes(Bytes, Table);
    const int64_t Peak = memprobe::StatusKB("VmHWM");
    EXPECT_EQ(0, Run.ExitCode);
    // None of them is a set or a mapping: the run says and writes what it does without them.
    EXPECT_EQ(Plain.Console, Run.Console);
    EXPECT_EQ(PlainTable, testutil::ReadWhole(Table));
    EXPECT_LT(Peak - Before, kBoundKB) << Peak << " KB at the peak, " << Before << " KB before";
  }
}

}  // namespace
}  // namespace tabulor::hardening
