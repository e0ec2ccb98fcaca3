// What the machine allows: memory for data, file sizes; and the start-up that reads the setting.
#include "support/memstat.h"

#include <algorithm>
#include <chrono>
#include <limits>
#include <optional>

#include "platform/platform.h"
#include "support/settings.h"

#ifdef TABULOR_TEST_HOOKS
#include "testhooks.h"
#endif

namespace tabulor {
namespace {

constexpr int32_t kMaxKB = std::numeric_limits<int32_t>::max();
// How long the physical memory for data is kept before it is asked of the system again.
constexpr std::chrono::seconds kPhysicalMemoryLife{1};

struct TPhysicalMemory {
  bool Known = false;
  std::chrono::steady_clock::time_point At;
  uint64_t Bytes = 0;
};
TPhysicalMemory PhysicalMemory;

#ifdef TABULOR_TEST_HOOKS
std::optional<int32_t> MemAvailOverride;
#endif
bool EnvironmentReady = false;

// Bytes as KB, rounded down and saturated so that a large machine never wraps.
int32_t SaturatedKB(uint64_t Bytes) {
  return static_cast<int32_t>(std::min<uint64_t>(Bytes / 1024, static_cast<uint64_t>(kMaxKB)));
}

uint64_t KeptPhysicalMemory() {
  const auto Now = std::chrono::steady_clock::now();
  if (!PhysicalMemory.Known || Now - PhysicalMemory.At >= kPhysicalMemoryLife) {
    PhysicalMemory = TPhysicalMemory{true, Now, PlatPhysicalMemory()};
  }
  return PhysicalMemory.Bytes;
}

}  // namespace

void GetMemFigures(TMemFigures& F) {
  F = TMemFigures{};
  TPlatMemStatus S;
  PlatGetMemStatus(S);
  F.MemoryLoad = std::clamp(S.MemoryLoad, 0, 100);
  F.TotalPhysKB = SaturatedKB(S.TotalPhys);
  F.AvailPhysKB = SaturatedKB(S.AvailPhys);
  F.TotalPageFileKB = SaturatedKB(S.TotalPageFile);
  F.AvailPageFileKB = SaturatedKB(S.AvailPageFile);
  F.TotalVirtualKB = SaturatedKB(S.TotalVirtual);
  F.AvailVirtualKB = SaturatedKB(S.AvailVirtual);
}

int32_t MemAvailKB() {
  const TDataMemKB F = DataMemKB();
  return static_cast<int32_t>(std::min(F.PhysKB, F.VirtKB));
}

TDataMemKB DataMemKB() {
#ifdef TABULOR_TEST_HOOKS
  if (MemAvailOverride) return TDataMemKB{*MemAvailOverride, *MemAvailOverride};
#endif
  // The two figures of GetMemFigures that decide, without the cost of the other five.
  return TDataMemKB{int64_t{SaturatedKB(KeptPhysicalMemory())} - DataMemMarginKB,
                    int64_t{SaturatedKB(PlatFreeAddressSpace())} - DataMemMarginKB};
}

int32_t FileSizeKB(const std::string& FileName) { return BytesToKB(PlatFileSizeBytes(FileName)); }

int32_t BytesToKB(int64_t Bytes) {
  if (Bytes < 0) return -1;
  return SaturatedKB(static_cast<uint64_t>(Bytes));
}

void InitEnvironment() {
  if (EnvironmentReady) return;
  EnvironmentReady = true;
  PlatInitUserInterface(ReadBoolSetting("FlashTaskBar", false));
}

#ifdef TABULOR_TEST_HOOKS
void SetMemAvailKBOverride(std::optional<int32_t> KB) { MemAvailOverride = KB; }

void ForgetDataMemoryForTests() { PhysicalMemory.Known = false; }
#endif

}  // namespace tabulor
