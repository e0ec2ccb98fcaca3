// What the machine allows: memory for data, file sizes; and the start-up that reads the setting.
#ifndef TABULOR_SUPPORT_MEMSTAT_H_
#define TABULOR_SUPPORT_MEMSTAT_H_

#include <cstdint>
#include <string>

namespace tabulor {

// Seven KB figures, each saturated at 2,147,483,647 so that large machines do not wrap.
struct TMemFigures {
  int32_t MemoryLoad = 0;
  int32_t TotalPhysKB = 0;
  int32_t AvailPhysKB = 0;
  int32_t TotalPageFileKB = 0;
  int32_t AvailPageFileKB = 0;
  int32_t TotalVirtualKB = 0;
  int32_t AvailVirtualKB = 0;
};

inline constexpr int32_t DataMemMarginKB = 51200;

void GetMemFigures(TMemFigures& F);
// KB that data may use: min(AvailVirtualKB, TotalPhysKB) - 51200; may be negative.
[[nodiscard]] int32_t MemAvailKB();
// The two parts of MemAvailKB apart, each less the 51200 KB kept back: the physical memory, which
// blocks use up as they are filled, and the free address space, which a block takes when made.
// The physical memory hardly ever changes, and costs several status files to read: it is asked of
// the system again at most once a second.
struct TDataMemKB {
  int64_t PhysKB = 0;
  int64_t VirtKB = 0;
};
[[nodiscard]] TDataMemKB DataMemKB();
// Size in KB rounded down; 0 for an empty file; -1 when there is no such file.
[[nodiscard]] int32_t FileSizeKB(const std::string& FileName);
// A size in bytes as FileSizeKB gives it: KB rounded down and saturated, -1 for a negative size.
[[nodiscard]] int32_t BytesToKB(int64_t Bytes);
// Start-up work: the user interface as the setting FlashTaskBar asks (PlatInitUserInterface); a
// second call does nothing.
void InitEnvironment();

}  // namespace tabulor

#endif  // TABULOR_SUPPORT_MEMSTAT_H_
