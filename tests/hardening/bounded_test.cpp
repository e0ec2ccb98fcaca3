// Headers whose descriptions claim far more than their records hold cost what the records hold:
// the zero-filled blocks that such claims make are never walked.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "hardening/fixtures.h"
#include "hardening/inprocess.h"
#include "memprobe.h"
#include "support/memstat.h"
#include "support/mystrucs.h"
#include "support/seams.h"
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

// The complete version-1 fixture, then what Write adds.
std::vector<uint8_t> FixtureWith(const std::function<void(w::THarWriter&)>& Write) {
  w::TRecWriter Out(w::TFraming::Fujitsu);
  w::THarWriter H(Out);
  for (const w::THeaderDef& Def : VersionOneHeads()) w::WriteHeader(H, Def);
  Write(H);
  return Out.Bytes();
}

// Files whose values reach far more memory than they bring, under a machine's figure that the
// test sets: each either runs, with the console and table of the fixture alone and no more than
// the figure resident, or ends with the design's refusal of the block that would pass it, before
// the figure is passed. The run's account charges what the fills commit, not what is declared, so
// that sparse headers declaring more than the figure in all still run.
TEST(RunTabulor, AttackShapesStayWithinTheMachinesFigure) {
  constexpr int64_t kMB = 1024;  // in KB
  TRunDir Dir;
  const std::string Table = Dir.File("table.csv");
  const TRunResult Plain = RunOnBytes(FixtureWith([](w::THarWriter&) {}), Table);
  ASSERT_EQ(0, Plain.ExitCode) << Plain.Console;
  const std::string PlainTable = testutil::ReadWhole(Table);
  const bool Peaks = memprobe::ResetPeakResident();
  struct TCase {
    const char* Name;
    std::function<void(w::THarWriter&)> Write;
    int64_t FigureKB;
    std::string Refusal;  // empty: the run ends well
  };
  const auto Attack = [](w::TAttack Shape, int64_t Count, int64_t Size) {
    return [=](w::THarWriter& H) { w::WriteAttack(H, Shape, Count, Size); };
  };
  const TCase Cases[] = {
      {"full arrays, a value a page", Attack(w::TAttack::StridedFull, 4, 51200), 256 * kMB,
       "Not enough memory for Real array size (1024*51200*1*1*1*1*1) \r\n"
       "Required: 200 MB, [Reals:200MB, Pointers:0MB, Heap:0MB]\r\nAvailable: 55 MB. \r\n"
       " [AllocArr7UK (Real)] [AllocMat7UK (Real)] [GetRLData] [ReadHeaderData:A001]"},
      {"one such array", Attack(w::TAttack::StridedFull, 1, 51200), 256 * kMB, ""},
      {"2I matrices, column 1 only", Attack(w::TAttack::StridedInt, 4, 50000), 256 * kMB,
       "Not enough memory for table 50000 rows and 1024 columns[AllocArr] [Get2IData] "
       "[ReadHeaderData:A001]"},
      {"sparse arrays, a value a page", Attack(w::TAttack::SpreadSparse, 4, 51200), 256 * kMB,
       "Not enough memory for Real array size (52428800*1*1*1*1*1*1) \r\n"},
      {"2 KB blocks 2 MB apart", Attack(w::TAttack::DenseBlocks, 1, 1400), 4096 * kMB, ""},
      {"2 KB blocks 2 MB apart, more than the figure", Attack(w::TAttack::DenseBlocks, 1, 1400),
       1024 * kMB, "Not enough memory for Real array size (524288*1400*1*1*1*1*1) \r\n"},
      {"one list for six dimensions", Attack(w::TAttack::RepeatedLabels, 1, 2000000), 128 * kMB,
       "Not enough memory for vector length 2000000 [AllocPStrVec] [DupePStrVec] [GetOrgREData]"},
      {"sparse arrays declaring more than the figure, holding little",
       [](w::THarWriter& H) {
         for (const char* Name : {"SP01", "SP02", "SP03"}) {
           w::WriteSpreadSparse(H, Name, 1000, int64_t{897} << 18);
         }
       },
       1024 * kMB - 50 * kMB, ""},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    const std::vector<uint8_t> Bytes = FixtureWith(Case.Write);
    ASSERT_LT(Bytes.size(), size_t{8} << 20);
    const int64_t Held = HeldKB();
    if (Peaks) {
      ASSERT_TRUE(memprobe::ResetPeakResident());
    }
    const int64_t Before = memprobe::StatusKB("VmRSS");
    TRunResult Run;
    {
      const testutil::TMemAvail Mem(static_cast<int32_t>(Case.FigureKB));
      Run = RunOnBytes(Bytes, Table);
    }
    const int64_t Peak = memprobe::StatusKB("VmHWM");
    EXPECT_EQ(Held, HeldKB());  // everything the run held is off the account again
    if (Case.Refusal.empty()) {
      EXPECT_EQ(0, Run.ExitCode) << Run.Console;
      EXPECT_EQ(Plain.Console, Run.Console);
      EXPECT_EQ(PlainTable, testutil::ReadWhole(Table));
    } else {
      EXPECT_EQ(1, Run.ExitCode);
      EXPECT_NE(std::string::npos, Run.Console.find(Case.Refusal)) << Run.Console;
    }
    // The figure leaves out the margin kept back for what every run holds (the record buffer).
    if (Peaks) {
      EXPECT_LT(Peak - Before, Case.FigureKB + DataMemMarginKB)
          << Peak << " KB at the peak, " << Before << " KB before";
    }
  }
}

// A set BIG of Size elements without element names, which the mapping L2M takes whole to the one
// element of MID, and the mapping R2M from a set of one to it: the table's one row lists every
// number from 1 to Size.
std::vector<uint8_t> FileOfOneLongRow(int32_t Size) {
  w::TRecWriter Out(w::TFraming::Fujitsu);
  w::THarWriter H(Out);
  const std::vector<int32_t> Dims = {Size};
  w::WriteName(H, "BIGS");
  w::WriteDesc(H, w::DescArray("RE", "FULL", "A set without element names", Dims));
  w::WriteSetLabels(
      H, {.CoefName = "BIGS", .Dims = {w::TSetDim{.Kind = 'u', .SetName = "BIG", .Size = Size}}});
  w::TRange7 NoValues;
  NoValues.Last[0] = 0;
  w::WriteFull(H, {.Dims = Dims, .Blocks = {NoValues}});
  w::WriteHeader(H, w::StringHeader("MSET", "Set MID middle", {"m1"}));
  w::WriteHeader(H, w::StringHeader("RSET", "Set RGT right", {"r1"}));
  w::WriteName(H, "ML2M");
  w::WriteDesc(
      H,
      w::DescMatrix("2I", "Mapping L2M from BIG(" + std::to_string(Size) + ") to MID(1)", 1, Size));
  w::WriteMatrix(H, {.NRows = 1, .NCols = Size, .Ints = std::vector<int32_t>(Size, 1)});
  w::WriteHeader(H, w::StringHeader("MR2M", "Mapping R2M from RGT(1) to MID(1)", {"m1"}));
  return Out.Bytes();
}

// The numbers of a set without element names are not on file, and a row may list millions of
// them: it goes to the table in pieces, so that it costs no memory beside what the mappings and
// their grouping hold.
TEST(RunTabulor, ARowOfMillionsOfNumbersCostsNoMoreThanItsMapping) {
  constexpr int32_t kSize = 4000000;
  TRunDir Dir;
  const std::string Table = Dir.File("table.csv");
  const std::vector<uint8_t> Bytes = FileOfOneLongRow(kSize);
  if (!memprobe::ResetPeakResident()) GTEST_SKIP() << "the system does not tell the peak memory";
  const int64_t Before = memprobe::StatusKB("VmRSS");
  const TRunResult Run = RunOnBytes(Bytes, Table);
  const int64_t Peak = memprobe::StatusKB("VmHWM");
  ASSERT_EQ(0, Run.ExitCode) << Run.Console;
  std::string Expected = "\"4000000 BIG\",\"1 MID\",\"1 RGT\"\r\n\"";
  for (int32_t I = 1; I <= kSize; ++I) Expected.append(" ").append(std::to_string(I));
  Expected.append("\",\"m1\",\" r1\"\r\n");
  const std::string Text = testutil::ReadWhole(Table);
  EXPECT_EQ(Expected.size(), Text.size());
  EXPECT_TRUE(Expected == Text);
  // The mapping's values and entries and the grouping's two vectors take 16 bytes an element, the
  // record buffer up to 8 MB more; the row's 31 MB come on top only when it is held whole.
  EXPECT_LT(Peak - Before, int64_t{16} * kSize / 1024 + 32 * 1024)
      << Peak << " KB at the peak, " << Before << " KB before";
}

}  // namespace
}  // namespace tabulor::hardening
