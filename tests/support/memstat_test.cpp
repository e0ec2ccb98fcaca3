// Tests of the memory figures, the memory for data and file sizes.
#include "support/memstat.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/seams.h"
#include "testhooks.h"
#include "testutil.h"

namespace tabulor {
namespace {

using testutil::TSystemRoot;
using testutil::TTempDir;
using testutil::WriteWhole;

// The address-space limit of this process as /proc/self/limits shows it ("unlimited" or bytes).
std::string AddressSpaceLimit() {
  std::ifstream In("/proc/self/limits");
  std::string Line;
  while (std::getline(In, Line)) {
    if (Line.rfind("Max address space", 0) == 0) {
      std::istringstream Words(Line.substr(17));
      std::string Soft;
      Words >> Soft;
      return Soft;
    }
  }
  return "";
}

TEST(GetMemFigures, FiguresAreConsistent) {
  TMemFigures F;
  F.MemoryLoad = -5;
  GetMemFigures(F);
  EXPECT_GE(F.MemoryLoad, 0);
  EXPECT_LE(F.MemoryLoad, 100);
  EXPECT_GT(F.TotalPhysKB, 0);
  EXPECT_GE(F.AvailPhysKB, 0);
  EXPECT_LE(F.AvailPhysKB, F.TotalPhysKB);
  EXPECT_GE(F.TotalPageFileKB, F.TotalPhysKB);
  EXPECT_LE(F.AvailPageFileKB, F.TotalPageFileKB);
  EXPECT_GT(F.AvailVirtualKB, 0);
  EXPECT_LE(F.AvailVirtualKB, F.TotalVirtualKB);
}

TEST(GetMemFigures, TheUnlimitedAddressSpaceSaturates) {
  if (AddressSpaceLimit() != "unlimited") GTEST_SKIP() << "an address-space limit is set";
  TMemFigures F;
  GetMemFigures(F);
  // 2^47 bytes are 2^37 KB, far above what 32 bits hold.
  EXPECT_EQ(std::numeric_limits<int32_t>::max(), F.TotalVirtualKB);
}

TEST(GetMemFigures, KernelFiguresInKB) {
  TTempDir Root;
  WriteWhole(Root.File("proc/meminfo"),
             "MemTotal:        8000000 kB\nMemFree:  100 kB\nMemAvailable:    6000000 kB\n"
             "SwapTotal:  4000000000 kB\nSwapFree:    3000000000 kB\n");
  WriteWhole(Root.File("proc/self/cgroup"), "0::/\n");
  const TSystemRoot System(Root.Path());
  TMemFigures F;
  GetMemFigures(F);
  EXPECT_EQ(8000000, F.TotalPhysKB);
  EXPECT_EQ(6000000, F.AvailPhysKB);
  EXPECT_EQ(25, F.MemoryLoad);
  // Physical memory and swap together pass 32 bits: saturated, not wrapped.
  EXPECT_EQ(std::numeric_limits<int32_t>::max(), F.TotalPageFileKB);
  EXPECT_EQ(std::numeric_limits<int32_t>::max(), F.AvailPageFileKB);
}

TEST(MemAvailKB, TheOverrideStandsInForTheMachine) {
  SetMemAvailKBOverride(123);
  EXPECT_EQ(123, MemAvailKB());
  SetMemAvailKBOverride(-7);
  EXPECT_EQ(-7, MemAvailKB());
  SetMemAvailKBOverride(std::nullopt);
  TMemFigures Before;
  GetMemFigures(Before);
  const int32_t KB = MemAvailKB();
  TMemFigures After;
  GetMemFigures(After);
  const int32_t A = std::min(Before.AvailVirtualKB, Before.TotalPhysKB);
  const int32_t B = std::min(After.AvailVirtualKB, After.TotalPhysKB);
  EXPECT_GE(KB, std::min(A, B) - 51200);
  EXPECT_LE(KB, std::max(A, B) - 51200);
}

TEST(MemAvailKB, TheSmallerOfAddressSpaceAndPhysicalMemoryDecides) {
  TTempDir Root;
  WriteWhole(Root.File("proc/meminfo"), "MemTotal: 1000000 kB\nMemAvailable: 900000 kB\n");
  WriteWhole(Root.File("proc/self/cgroup"), "0::/\n");
  const TSystemRoot System(Root.Path());
  EXPECT_EQ(1000000 - 51200, MemAvailKB());
  // A cgroup limit of 60 MB caps the physical memory just above the margin.
  WriteWhole(Root.File("sys/fs/cgroup/memory.max"), "62914560\n");
  TSystemRoot::Reread();
  EXPECT_EQ(61440 - 51200, MemAvailKB());
}

// The physical memory costs several status files: it is read again once a second, not for every
// allocation; the free address space is asked each time.
TEST(DataMemKB, ThePhysicalMemoryIsReadAgainOnceASecond) {
  TTempDir Root;
  WriteWhole(Root.File("proc/meminfo"), "MemTotal: 4194304 kB\nMemAvailable: 1048576 kB\n");
  WriteWhole(Root.File("proc/self/cgroup"), "0::/job\n");
  WriteWhole(Root.File("sys/fs/cgroup/job/memory.max"), "1073741824\n");
  const TSystemRoot System(Root.Path());
  EXPECT_EQ(1048576 - 51200, DataMemKB().PhysKB);
  WriteWhole(Root.File("sys/fs/cgroup/job/memory.max"), "536870912\n");
  EXPECT_EQ(1048576 - 51200, DataMemKB().PhysKB);  // kept
  std::this_thread::sleep_for(std::chrono::milliseconds(1100));
  EXPECT_EQ(524288 - 51200, DataMemKB().PhysKB);
  WriteWhole(Root.File("sys/fs/cgroup/job/memory.max"), "268435456\n");
  TSystemRoot::Reread();
  EXPECT_EQ(262144 - 51200, DataMemKB().PhysKB);
  EXPECT_GT(DataMemKB().VirtKB, 0);
}

TEST(FileSizeKB, WholeKBRoundedDown) {
  TTempDir Dir;
  struct TCase {
    const char* Name;
    size_t Bytes;
    int32_t KB;
  };
  const TCase Cases[] = {{"empty", 0, 0},        {"one byte", 1, 0}, {"1023", 1023, 0},
                         {"1024", 1024, 1},      {"2047", 2047, 1},  {"5000", 5000, 4},
                         {"a MB", 1 << 20, 1024}};
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    const std::string Name = Dir.File(Case.Name);
    WriteWhole(Name, std::string(Case.Bytes, 'b'));
    EXPECT_EQ(Case.KB, FileSizeKB(Name));
    // The same figure from a size already known, as an open input gives it.
    EXPECT_EQ(Case.KB, BytesToKB(static_cast<int64_t>(Case.Bytes)));
  }
  EXPECT_EQ(-1, FileSizeKB(Dir.File("missing")));
  EXPECT_EQ(-1, FileSizeKB(Dir.Path()));
  EXPECT_EQ(-1, BytesToKB(-1));
  // More KB than 31 bits hold (a stream larger than any memory) saturates rather than wraps.
  EXPECT_EQ(INT32_MAX, BytesToKB(INT64_MAX));
  EXPECT_EQ(INT32_MAX, BytesToKB(int64_t{INT32_MAX} * 1024 + 1024));
  EXPECT_EQ(INT32_MAX - 1, BytesToKB(int64_t{INT32_MAX} * 1024 - 1));
}

}  // namespace
}  // namespace tabulor
