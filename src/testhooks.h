// The seams of the test build, gathered from every layer: only the library that the tests and
// the fuzz targets link defines TABULOR_TEST_HOOKS and has them.
#ifndef TABULOR_TESTHOOKS_H_
#define TABULOR_TESTHOOKS_H_

#ifndef TABULOR_TEST_HOOKS
#error "testhooks.h belongs to the test build alone"
#endif

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tabulor {

// ---- platform ----

// Each directory search of PlatFileSizeBytes that finds a file reports Bytes for it, as a stale
// folder entry on Windows does; -1 restores the true sizes.
void PlatSetDirectorySizeForTests(int64_t Bytes);
// POSIX: the system's status files (those of /proc and /sys, which give the memory figures and
// the debugger test) are read below Root; an empty Root restores them.
void PlatSetSystemRootForTests(const std::string& Root);
// Windows: the layer makes the system's calls that tests put faults into, or that must answer as
// Windows does where Wine does not, through a table. Puts Call in the entry of the call named Name
// (nullptr: the system's own) and returns the entry's call before; nullptr for a name not there.
using TSystemCall = void (*)();
[[nodiscard]] TSystemCall PlatSwapSystemCallForTests(std::string_view Name, TSystemCall Call);

// ---- support ----

// While Sink is set, each console line is appended to *Sink followed by a line feed (on every
// system) instead of going to standard output, and console input reads as ended at once;
// nullptr restores the console. The message that ends a run on an error still goes out.
void SetConsoleCapture(std::string* Sink);
// The K-th checked allocation from now on (1-based; SafeGetMem, SafeGetMem2, SafeGetRec and all
// built on them, size 0 excepted) fails with "Out of Memory"; only that one, and K = 0 turns it
// off. CheckedAllocations counts the allocations tried since the last SetAllocFailAt.
void SetAllocFailAt(int64_t K);
[[nodiscard]] int64_t CheckedAllocations();
// MemAvailKB (and both parts of DataMemKB) return KB while set; std::nullopt restores the
// machine's figure.
void SetMemAvailKBOverride(std::optional<int32_t> KB);
// The physical memory for data is asked of the system again at the next DataMemKB, however
// recently it was asked.
void ForgetDataMemoryForTests();

// ---- records ----

// While On, OpenLaheyFile sets ReadNotSeek on every file it opens.
void SetForceReadNotSeek(bool On);

}  // namespace tabulor

#endif  // TABULOR_TESTHOOKS_H_
