// Tests of the memory figures, the memory for data, file sizes, the setting and the start-up.
#include "support/memstat.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "testutil.h"

namespace tabulor {
namespace {

using testutil::TTempDir;
using testutil::WriteWhole;

// Sets (or, with std::nullopt, removes) an environment variable for one scope.
class TEnvVar {
 public:
  TEnvVar(const char* Name, std::optional<std::string> Value) : Name_(Name) {
    if (const char* Old = std::getenv(Name)) Old_ = Old;
    if (Value) {
      ::setenv(Name, Value->c_str(), 1);
    } else {
      ::unsetenv(Name);
    }
  }
  TEnvVar(const TEnvVar&) = delete;
  TEnvVar& operator=(const TEnvVar&) = delete;
  ~TEnvVar() {
    if (Old_) {
      ::setenv(Name_, Old_->c_str(), 1);
    } else {
      ::unsetenv(Name_);
    }
  }

 private:
  const char* Name_;
  std::optional<std::string> Old_;
};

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
  PlatSetSystemRootForTests(Root.Path());
  TMemFigures F;
  GetMemFigures(F);
  PlatSetSystemRootForTests("");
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
  PlatSetSystemRootForTests(Root.Path());
  const int32_t PhysicalDecides = MemAvailKB();
  // A cgroup limit of 60 MB caps the physical memory just above the margin.
  WriteWhole(Root.File("sys/fs/cgroup/memory.max"), "62914560\n");
  PlatSetSystemRootForTests(Root.Path());  // read the files again
  const int32_t CgroupDecides = MemAvailKB();
  PlatSetSystemRootForTests("");
  EXPECT_EQ(1000000 - 51200, PhysicalDecides);
  EXPECT_EQ(61440 - 51200, CgroupDecides);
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

TEST(ReadBoolSetting, ValuesOfTheSettingsFile) {
  struct TCase {
    const char* Name;
    std::optional<std::string> Text;  // no file at all when absent
    bool Default;
    bool Exists;
    bool Value;
  };
  const TCase Cases[] = {
      {"no file", std::nullopt, false, false, false},
      {"no file, default true", std::nullopt, true, false, true},
      {"absent value", "Other=1\n", true, false, true},
      {"one", "FlashTaskBar=1\n", false, true, true},
      {"zero", "FlashTaskBar=0\n", true, true, false},
      {"minus one", "FlashTaskBar=-1\n", false, true, true},
      {"plus sign", "FlashTaskBar=+2\n", false, true, true},
      {"other integer, no line end", "FlashTaskBar=42", false, true, true},
      {"blanks and CR LF", "  FlashTaskBar = 1 \r\n", false, true, true},
      {"any case of the name", "flashtaskbar=1\n", false, true, true},
      {"text gives the default", "FlashTaskBar=yes\n", false, true, false},
      {"text gives the default, true", "FlashTaskBar=no\n", true, true, true},
      {"number and text", "FlashTaskBar=1x\n", false, true, false},
      {"signs only", "FlashTaskBar=+-1\n", false, true, false},
      {"empty value gives the default", "FlashTaskBar=\n", true, true, true},
      {"too large for 32 bits", "FlashTaskBar=4294967296\n", false, true, false},
      {"later line wins", "FlashTaskBar=1\nFlashTaskBar=0\n", true, true, false},
      {"comment", "# FlashTaskBar=1\n", false, false, false},
      {"prefix of another name", "FlashTaskBarX=1\n", false, false, false},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    TTempDir Config;
    if (Case.Text) WriteWhole(Config.File("velmora/settings"), *Case.Text);
    TEnvVar Xdg("XDG_CONFIG_HOME", Config.Path());
    bool Exists = !Case.Exists;
    EXPECT_EQ(Case.Value, ReadBoolSetting("FlashTaskBar", Exists, Case.Default));
    EXPECT_EQ(Case.Exists, Exists);
    EXPECT_EQ(Case.Value, ReadBoolSetting("FlashTaskBar", Case.Default));
  }
}

TEST(ReadBoolSetting, FallsBackToTheHomeFolderAndCreatesNothing) {
  TTempDir Home;
  TEnvVar HomeVar("HOME", Home.Path());
  {
    TEnvVar Xdg("XDG_CONFIG_HOME", std::nullopt);
    bool Exists = true;
    EXPECT_FALSE(ReadBoolSetting("FlashTaskBar", Exists, false));
    EXPECT_FALSE(Exists);
    EXPECT_TRUE(std::filesystem::is_empty(Home.Path()));
  }
  WriteWhole(Home.File(".config/velmora/settings"), "FlashTaskBar=1\n");
  struct TCase {
    const char* Name;
    std::optional<std::string> Xdg;
  };
  // The folder of XDG_CONFIG_HOME counts only when it is an absolute path.
  const TCase Cases[] = {{"unset", std::nullopt}, {"empty", ""}, {"relative", "rel/dir"}};
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    TEnvVar Xdg("XDG_CONFIG_HOME", Case.Xdg);
    bool Exists = false;
    EXPECT_TRUE(ReadBoolSetting("FlashTaskBar", Exists, false));
    EXPECT_TRUE(Exists);
  }
  TEnvVar Xdg("XDG_CONFIG_HOME", std::nullopt);
  TEnvVar NoHome("HOME", std::nullopt);
  bool Exists = true;
  EXPECT_TRUE(ReadBoolSetting("FlashTaskBar", Exists, true));
  EXPECT_FALSE(Exists);
}

// Runs InitEnvironment twice in a fresh process with the given settings file and exits 0 when
// the start-up happened exactly once with the expected flag.
[[noreturn]] void InitEnvironmentChild(const std::string& Settings, bool ExpectedFlash) {
  int Code = 0;
  {
    TTempDir Config;
    WriteWhole(Config.File("velmora/settings"), Settings);
    TEnvVar Xdg("XDG_CONFIG_HOME", Config.Path());
    const TPlatStartState Before = PlatStartState();
    InitEnvironment();
    InitEnvironment();
    const TPlatStartState After = PlatStartState();
    if (Before.UserInterfaceCalls != 0 || Before.DefaultOpenReadOnly) Code = 2;
    if (After.UserInterfaceCalls != 1) Code = 3;
    if (After.FlashTaskBar != ExpectedFlash) Code = 4;
    if (!After.DefaultOpenReadOnly) Code = 5;
  }
  std::exit(Code);
}

TEST(InitEnvironment, RunsOnceAndReadsFlashTaskBar) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(InitEnvironmentChild("FlashTaskBar=1\n", true), testing::ExitedWithCode(0), "");
  EXPECT_EXIT(InitEnvironmentChild("", false), testing::ExitedWithCode(0), "");
  EXPECT_EXIT(InitEnvironmentChild("FlashTaskBar=0\n", false), testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace tabulor
