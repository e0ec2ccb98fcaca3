// Whole runs in which one checked allocation fails, for every allocation that a run makes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <filesystem>
#include <string>

#include "hardening/fixtures.h"
#include "hardening/inprocess.h"
#include "support/mystrucs.h"
#include "testhooks.h"
#include "tool/runtool.h"

namespace tabulor::hardening {
namespace {

std::string Lower(std::string S) {
  std::transform(S.begin(), S.end(), S.begin(),
                 [](unsigned char C) { return static_cast<char>(std::tolower(C)); });
  return S;
}

// The message of a failed run: from "Error: " up to the usage text, line breaks included.
std::string ErrorMessage(const std::string& Console) {
  const size_t At = Console.find("\nError: ");
  if (At == std::string::npos) return std::string();
  const size_t End = Console.find("\nTabulor: prepares", At);
  return Console.substr(At + 1, End == std::string::npos ? End : End - At - 1);
}

TEST(SetAllocFailAt, EveryFailedAllocationOfARunEndsItWithOutOfMemory) {
  TRunDir Dir;
  const std::string Table = Dir.File("table.csv");
  for (const TFixture& F : CompleteFixtures()) {
    SCOPED_TRACE(F.Name);
    SetAllocFailAt(0);
    const TRunResult Clean = RunOnBytes(F.Bytes, Table);
    const int64_t Count = CheckedAllocations();
    ASSERT_EQ(0, Clean.ExitCode) << Clean.Console;
    const std::string CleanTable = testing::ReadWhole(Table);
    ASSERT_GT(Count, 20);
    int64_t Tolerated = 0;
    for (int64_t K = 1; K <= Count; ++K) {
      SCOPED_TRACE("allocation " + std::to_string(K) + " of " + std::to_string(Count));
      SetAllocFailAt(K);
      const TRunResult R = RunOnBytes(F.Bytes, Table);
      SetAllocFailAt(0);
      if (R.ExitCode == 0) {
        // The input file's read-ahead block alone may be refused: reading then goes to the
        // system directly, and the run is the same.
        ++Tolerated;
        EXPECT_EQ(Clean.Console, R.Console);
        EXPECT_EQ(CleanTable, testing::ReadWhole(Table));
        continue;
      }
      EXPECT_EQ(1, R.ExitCode);
      EXPECT_EQ(std::string::npos, R.Console.find("Finished OK")) << R.Console;
      // "Out of Memory" of the allocators, or the string tree's "(probably ran out of memory)".
      EXPECT_NE(std::string::npos, Lower(ErrorMessage(R.Console)).find("out of memory"))
          << R.Console;
    }
    // One block per opening of the input file: the file test opens it once or twice, and the
    // reader repeats the test before it opens the file once more.
    EXPECT_LE(Tolerated, 5);
  }
}

// A run whose table cannot be grouped once the file is read ends with the failure tail alone: the
// console of a complete run up to its table, then the one "Error: " line (no usage text), and no
// table is left behind.
TEST(SetAllocFailAt, AGroupingRefusedForMemoryEndsWithTheErrorLineAndNoTable) {
  TRunDir Dir;
  const std::string Table = Dir.File("table.csv");
  const TFixture F = CompleteFixtures().front();
  SetAllocFailAt(0);
  const TRunResult Clean = RunOnBytes(F.Bytes, Table);
  const int64_t Count = CheckedAllocations();
  ASSERT_EQ(0, Clean.ExitCode) << Clean.Console;
  const size_t Finished = Clean.Console.find("Finished OK");
  ASSERT_NE(std::string::npos, Finished) << Clean.Console;
  int Refused = 0;
  for (int64_t K = Count; K >= 1 && Refused == 0; --K) {
    SetAllocFailAt(K);
    std::filesystem::remove(Table);
    const TRunResult R = RunOnBytes(F.Bytes, Table);
    SetAllocFailAt(0);
    const size_t Trail = R.Console.find(" [GroupByTarget]\n");
    if (Trail == std::string::npos) continue;
    SCOPED_TRACE("allocation " + std::to_string(K) + " of " + std::to_string(Count));
    ++Refused;
    EXPECT_EQ(1, R.ExitCode);
    EXPECT_EQ(
        Clean.Console.substr(0, Finished) + "Error: Out of Memory [SafeGetMem] [GroupByTarget]\n",
        R.Console);
    EXPECT_FALSE(std::filesystem::exists(Table));
  }
  EXPECT_EQ(1, Refused) << "no allocation of the grouping was refused";
}

}  // namespace
}  // namespace tabulor::hardening
