// Tests of the memory for data, file sizes and the start-up on Windows.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/wintest.h"
#include "support/memstat.h"
#include "testhooks.h"

namespace tabulor {
namespace {

using wintest::MakeSparseFile;
using wintest::TRegValue;
using wintest::TTempDir;
using wintest::TUserInterfaceState;
using wintest::WriteWhole;

constexpr int32_t kMaxKB = std::numeric_limits<int32_t>::max();

// The division and the cap are done in 64 bits, before the narrowing. 3 TB are 3221225472 KB and
// become 2147483647.
int32_t KB(uint64_t Bytes) {
  return static_cast<int32_t>(std::min<uint64_t>(Bytes / 1024, static_cast<uint64_t>(kMaxKB)));
}

TEST(GetMemFigures, TheSystemsFiguresInKB) {
  MEMORYSTATUSEX M{};
  // GlobalMemoryStatusEx fails unless dwLength is set before the call.
  M.dwLength = sizeof M;
  ASSERT_TRUE(::GlobalMemoryStatusEx(&M));
  TMemFigures F;
  GetMemFigures(F);
  // The totals can be compared exactly. The available figures may move between the two calls, so
  // they are held to bounds.
  EXPECT_EQ(KB(M.ullTotalPhys), F.TotalPhysKB);
  EXPECT_EQ(KB(M.ullTotalVirtual), F.TotalVirtualKB);
  EXPECT_GE(F.MemoryLoad, 0);
  EXPECT_LE(F.MemoryLoad, 100);
  EXPECT_LE(F.AvailPhysKB, F.TotalPhysKB);
  EXPECT_LE(F.AvailPageFileKB, F.TotalPageFileKB);
  EXPECT_GT(F.AvailVirtualKB, 0);
  EXPECT_LE(F.AvailVirtualKB, F.TotalVirtualKB);
}

TEST(MemAvailKB, TheSmallerOfAddressSpaceAndPhysicalMemory) {
  SetMemAvailKBOverride(std::nullopt);
  TMemFigures F;
  GetMemFigures(F);
  // A 64-bit process has far more address space than the machine has memory.
  ASSERT_GT(F.AvailVirtualKB, F.TotalPhysKB);
  // With the assertion above, the physical total is the smaller figure, and the margin comes off
  // it.
  EXPECT_EQ(F.TotalPhysKB - DataMemMarginKB, MemAvailKB());
  SetMemAvailKBOverride(-7);
  EXPECT_EQ(-7, MemAvailKB());
  // The override outlives this test, so it is taken back for those that follow in the same
  // process.
  SetMemAvailKBOverride(std::nullopt);
}

TEST(FileSizeKB, WholeKBRoundedDown) {
  TTempDir Dir;
  struct TCase {
    const char* Name;
    int64_t Bytes;
    int32_t KB;
  };
  // 5 GB and 123 bytes give 5242880 KB, the rest being cut. 3 TB pass what int32_t holds and
  // saturate.
  const TCase Cases[] = {{"empty", 0, 0},
                         {"one byte", 1, 0},
                         {"1023", 1023, 0},
                         {"1024", 1024, 1},
                         {"2047", 2047, 1},
                         {"a MB", 1 << 20, 1024},
                         {"past 4 GB", (int64_t{5} << 30) + 123, 5 << 20},
                         {"past 2 TB: saturated", int64_t{3} << 40, kMaxKB}};
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    const std::string Name = Dir.File(std::string(Case.Name) + ".bin");
    ASSERT_TRUE(MakeSparseFile(Name, Case.Bytes, {}, ""));
    EXPECT_EQ(Case.KB, FileSizeKB(Name));
    ::DeleteFileW(wintest::Wide(Name).c_str());
  }
  EXPECT_EQ(-1, FileSizeKB(Dir.File("missing")));
  EXPECT_EQ(-1, FileSizeKB(Dir.Path()));
  // This file would match the pattern a?.bin, so the -1 below means that the pattern was refused,
  // not that nothing was found. Its 3000 bytes count as 2 KB.
  WriteWhole(Dir.File("a1.bin"), std::string(3000, 'a'));
  EXPECT_EQ(-1, FileSizeKB(Dir.File("a?.bin")));  // a pattern names no single file
  // The question mark of the long-path form is no pattern.
  const auto LongForm = [](const std::string& Name) {
    // Windows does not resolve relative parts behind this prefix, so the path has to be a full
    // one.
    return "\\\\?\\" +
           wintest::PathText(std::filesystem::path(wintest::FullPath(wintest::Wide(Name))));
  };
  EXPECT_EQ(2, FileSizeKB(LongForm(Dir.File("a1.bin"))));
  EXPECT_EQ(-1, FileSizeKB(LongForm(Dir.File("a?.bin"))));
}

// Runs InitEnvironment twice in a fresh process and exits 0 when the first call read
// FlashTaskBar and left the foreground lock timeout as expected and the keyboard cues on, and the
// second did nothing.
[[noreturn]] void InitEnvironmentChild(DWORD ExpectedTimeout) {
  // A later failed check overwrites an earlier code, so the exit code names the last one that
  // failed.
  int Code = 0;
  TUserInterfaceState::SetTimeout(200000);
  TUserInterfaceState::SetCues(false);
  InitEnvironment();
  if (TUserInterfaceState::Timeout() != ExpectedTimeout) Code = 2;
  if (!TUserInterfaceState::Cues()) Code = 3;
  // Back to the starting values, so that a second call that did any work would show.
  TUserInterfaceState::SetTimeout(200000);
  TUserInterfaceState::SetCues(false);
  InitEnvironment();
  if (TUserInterfaceState::Timeout() != 200000 || TUserInterfaceState::Cues()) Code = 4;
  std::exit(Code);
}

TEST(InitEnvironment, RunsOnceAndReadsFlashTaskBar) {
  TRegValue Value(wintest::kSettingsKey, L"FlashTaskBar");
  TUserInterfaceState Saved;
  struct TCase {
    const char* Name;
    int64_t Value;
    DWORD Timeout;
  };
  // -1 means that the value is absent. Absent and zero both expect the timeout to become 0, while
  // 1 leaves the 200000 that the child set.
  const TCase Cases[] = {{"one", 1, 200000}, {"zero", 0, 0}, {"absent", -1, 0}};
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    Value.Remove();
    if (Case.Value >= 0) {
      ASSERT_TRUE(Value.SetDword(static_cast<uint32_t>(Case.Value)));
    }
    // InitEnvironment does its work once in a process, so each case needs a child of its own.
    EXPECT_EXIT(InitEnvironmentChild(Case.Timeout), ::testing::ExitedWithCode(0), "");
  }
}

}  // namespace
}  // namespace tabulor
