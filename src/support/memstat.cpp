// What the machine and the user allow: memory figures, file sizes, the setting and start-up.
#include "support/memstat.h"

#include <algorithm>
#include <limits>

#include "platform/platform.h"

namespace tabulor {
namespace {

constexpr int32_t kMaxKB = std::numeric_limits<int32_t>::max();

std::optional<int32_t> MemAvailOverride;
bool EnvironmentReady = false;

// Bytes as KB, rounded down and saturated so that a large machine never wraps.
int32_t SaturatedKB(uint64_t Bytes) {
  return static_cast<int32_t>(std::min<uint64_t>(Bytes / 1024, static_cast<uint64_t>(kMaxKB)));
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
  if (MemAvailOverride) return TDataMemKB{*MemAvailOverride, *MemAvailOverride};
  // The two figures of GetMemFigures that decide, without the cost of the other five.
  uint64_t TotalPhys = 0;
  uint64_t AvailVirtual = 0;
  PlatGetDataMemory(TotalPhys, AvailVirtual);
  return TDataMemKB{int64_t{SaturatedKB(TotalPhys)} - DataMemMarginKB,
                    int64_t{SaturatedKB(AvailVirtual)} - DataMemMarginKB};
}

void SetMemAvailKBOverride(std::optional<int32_t> KB) { MemAvailOverride = KB; }

int32_t FileSizeKB(const std::string& FileName) { return BytesToKB(PlatFileSizeBytes(FileName)); }

int32_t BytesToKB(int64_t Bytes) {
  if (Bytes < 0) return -1;
  return SaturatedKB(static_cast<uint64_t>(Bytes));
}

bool ReadBoolSetting(std::string_view Name, bool& Exists, bool Default) {
  return PlatReadBoolSetting(Name, Exists, Default);
}

bool ReadBoolSetting(std::string_view Name, bool Default) {
  bool Exists = false;
  return ReadBoolSetting(Name, Exists, Default);
}

void InitEnvironment() {
  if (EnvironmentReady) return;
  EnvironmentReady = true;
  PlatInitUserInterface(ReadBoolSetting("FlashTaskBar", false));
  PlatSetDefaultOpenReadOnly();
}

}  // namespace tabulor
