// What Linux tells a test about its own process's memory: the flags of a mapping and the peak
// resident size. Elsewhere the files are missing and every probe says it cannot tell.
#ifndef TABULOR_TESTS_MEMPROBE_H_
#define TABULOR_TESTS_MEMPROBE_H_

#include <charconv>
#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>

namespace tabulor::memprobe {

// The flags ("rd wr mr mw me ac nh" ...) of the mapping that holds Address, from
// /proc/self/smaps; empty when the system does not tell.
inline std::string VmFlagsAt(const void* Address) {
  const auto At = reinterpret_cast<uintptr_t>(Address);
  std::ifstream In("/proc/self/smaps");
  std::string Line;
  bool Inside = false;
  while (std::getline(In, Line)) {
    // A mapping starts with its range in lower-case hexadecimal; its fields start with a capital.
    const char First = Line.empty() ? ' ' : Line.front();
    if ((First >= '0' && First <= '9') || (First >= 'a' && First <= 'f')) {
      uintptr_t Start = 0;
      uintptr_t End = 0;
      const char* P = Line.data();
      const char* Stop = P + Line.size();
      const auto R1 = std::from_chars(P, Stop, Start, 16);
      if (R1.ptr == Stop || *R1.ptr != '-') continue;
      const auto R2 = std::from_chars(R1.ptr + 1, Stop, End, 16);
      Inside = R2.ec == std::errc() && At >= Start && At < End;
      continue;
    }
    constexpr std::string_view kFlags = "VmFlags:";
    if (Inside && Line.compare(0, kFlags.size(), kFlags) == 0) return Line.substr(kFlags.size());
  }
  return {};
}

// True when the kernel has transparent huge pages of 2 MB (over pages of 4 KB, the figures that
// the tests count in) and shows the flags of mappings, so that VmFlagsAt tells "hg" (huge pages
// asked for) and "nh" (refused).
inline bool HugePagesKnown() {
  std::ifstream Size("/sys/kernel/mm/transparent_hugepage/hpage_pmd_size");
  int64_t Bytes = 0;
  static const int Probe = 0;
  return (Size >> Bytes) && Bytes == (int64_t{2} << 20) && !VmFlagsAt(&Probe).empty();
}

// True when Flags (as VmFlagsAt gives them) hold the two-letter flag Flag.
inline bool HasFlag(const std::string& Flags, std::string_view Flag) {
  std::istringstream Words(Flags);
  std::string W;
  while (Words >> W) {
    if (W == Flag) return true;
  }
  return false;
}

// One letter for each huge page (2 MB) that the Bytes from P touch: 'H' where huge pages are asked
// for, '.' elsewhere. P is the start of a large block, which starts a huge page.
inline std::string HugeMap(const void* P, size_t Bytes) {
  constexpr size_t kHuge = size_t{2} << 20;
  std::string Map;
  for (size_t At = 0; At < Bytes; At += kHuge) {
    Map += HasFlag(VmFlagsAt(static_cast<const uint8_t*>(P) + At), "hg") ? 'H' : '.';
  }
  return Map;
}

// The line Key ("VmHWM", "VmRSS") of /proc/self/status in KB; -1 when the system does not tell.
inline int64_t StatusKB(std::string_view Key) {
  std::ifstream In("/proc/self/status");
  std::string Line;
  while (std::getline(In, Line)) {
    if (Line.size() <= Key.size() || Line.compare(0, Key.size(), Key) != 0 ||
        Line[Key.size()] != ':') {
      continue;
    }
    size_t I = Key.size() + 1;
    while (I < Line.size() && (Line[I] == ' ' || Line[I] == '\t')) ++I;
    int64_t KB = -1;
    const auto R = std::from_chars(Line.data() + I, Line.data() + Line.size(), KB);
    return R.ec == std::errc() ? KB : -1;
  }
  return -1;
}

// Sets the peak resident size back to the resident size now; false when the system cannot, or
// the peak did not come down to it.
inline bool ResetPeakResident() {
  {
    std::ofstream Out("/proc/self/clear_refs");
    Out << "5";
    Out.flush();
    if (!Out) return false;
  }
  const int64_t Peak = StatusKB("VmHWM");
  const int64_t Now = StatusKB("VmRSS");
  constexpr int64_t kSlackKB = 1024;
  return Peak >= 0 && Now >= 0 && Peak <= Now + kSlackKB;
}

}  // namespace tabulor::memprobe

#endif  // TABULOR_TESTS_MEMPROBE_H_
