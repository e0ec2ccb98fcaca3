// The operating-system layer: files, console, memory, settings and the debugger test.
#ifndef TABULOR_PLATFORM_PLATFORM_H_
#define TABULOR_PLATFORM_PLATFORM_H_

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tabulor {

// An open file of the operating system, or one backed by a registered memory image.
// Owns its handle; copying is deleted, moving hands the handle over.
struct TPlatformFile {
  intptr_t Handle = -1;              // OS handle; -1 when closed
  const uint8_t* MemData = nullptr;  // memory image, when backed by memory
  int64_t MemSize = 0;
  int64_t MemPos = 0;
  bool InMemory = false;
  bool Writing = false;
  std::string Name;  // as opened, for error messages

  TPlatformFile() = default;
  TPlatformFile(const TPlatformFile&) = delete;
  TPlatformFile& operator=(const TPlatformFile&) = delete;
  TPlatformFile(TPlatformFile&& Other) noexcept;
  TPlatformFile& operator=(TPlatformFile&& Other) noexcept;
  ~TPlatformFile();
  [[nodiscard]] bool IsOpen() const { return InMemory || Handle != -1; }
};

// Ends the run at once: writes "Tabulor: input/output error ..." with the system's reason to
// standard error and exits with code 1. Used for every error the system reports on a file or the
// console; never returns. File names everywhere in this layer are UTF-8.
[[noreturn]] void FatalIoError(std::string_view What, std::string_view FileName);

// Memory images stand in for files of the same name (fuzzing and tests): every open, existence
// test and size query below sees them first. The bytes must outlive every use of the name.
void RegisterMemoryFile(const std::string& Name, std::span<const uint8_t> Bytes);
void UnregisterMemoryFiles();

// True when a file (not a folder) of that name exists.
[[nodiscard]] bool PlatFileExists(const std::string& Name);
// The size in bytes, or -1 when there is no such file.
[[nodiscard]] int64_t PlatFileSizeBytes(const std::string& Name);
// True when the two names lead to one and the same existing file (same device and file number).
[[nodiscard]] bool PlatSameFile(const std::string& A, const std::string& B);

// Opens for reading only. False when the file cannot be opened (F stays closed).
[[nodiscard]] bool PlatOpenRead(const std::string& Name, TPlatformFile& F);
// Reads up to N bytes; returns the count read, 0 only at the end of the file. An OS error is fatal.
int64_t PlatRead(TPlatformFile& F, void* Buf, int64_t N);
// Sets the byte position (past the end is allowed). An OS error is fatal.
void PlatSeek(TPlatformFile& F, int64_t Pos);
// Closes a file opened for reading; an OS error is fatal. Closing a closed file does nothing.
void PlatCloseRead(TPlatformFile& F);

// Creates (or truncates) a file for writing. False when the system refuses.
[[nodiscard]] bool PlatCreateWrite(const std::string& Name, TPlatformFile& F);
// Writes all N bytes. False when the system reports an error (the caller decides how to end).
[[nodiscard]] bool PlatWrite(TPlatformFile& F, const void* Buf, int64_t N);
// Closes a file opened for writing; false when the system reports an error.
[[nodiscard]] bool PlatCloseWrite(TPlatformFile& F);

// The command-line parameters after the program's name, as UTF-8. POSIX hands Argv over as it
// is; Windows reads the process's wide command line, so that every file name survives.
[[nodiscard]] std::vector<std::string> PlatCommandLineArgs(int Argc, char** Argv);

// Console: one line of standard output (a line end is added: LF on POSIX, CR LF on Windows); an OS
// error is fatal.
void PlatConsoleWriteLine(std::string_view Line);
// Pushes buffered console output to the system; an OS error is fatal.
void PlatConsoleFlush();
// Reads and discards one line of console input (end of input counts as a line).
void PlatConsoleReadLine();
// Test seam (fuzzing, in-process runs): while Sink is set, each console line is appended to
// *Sink followed by a line feed (on every system) instead of going to standard output, and
// console input reads as ended at once. nullptr restores the console.
void PlatSetConsoleCapture(std::string* Sink);

// Zero-filled memory for the checked allocators: large blocks are page-aligned and asked for huge
// pages. Returns nullptr when none can be had. Release with PlatFreeZeroed and the same size.
[[nodiscard]] void* PlatAllocZeroed(size_t Bytes);
void PlatFreeZeroed(void* P, size_t Bytes);

// Fills the N bytes at Buf from the system's source of random numbers (getentropy, else
// /dev/urandom, on POSIX; RtlGenRandom on Windows). False when the source cannot be read; Buf may
// then hold anything.
[[nodiscard]] bool PlatRandomBytes(void* Buf, size_t N);

// Memory status in bytes (0 where unknown) and the load percentage.
struct TPlatMemStatus {
  int32_t MemoryLoad = 0;
  uint64_t TotalPhys = 0;
  uint64_t AvailPhys = 0;
  uint64_t TotalPageFile = 0;
  uint64_t AvailPageFile = 0;
  uint64_t TotalVirtual = 0;
  uint64_t AvailVirtual = 0;
};
void PlatGetMemStatus(TPlatMemStatus& S);
// Test seam where the system has two memory queries (Windows): the name under which the extended
// one is looked up; a name that is not there makes PlatGetMemStatus use the older query, and an
// empty Name restores "GlobalMemoryStatusEx". Other systems ignore it.
void PlatSetMemQueryNameForTests(const std::string& Name);
// TotalPhys and AvailVirtual alone, the two figures that bound the memory for data, at a small
// cost for callers that ask before every allocation: the physical memory (with its cgroup limit)
// is read again at most once a second.
void PlatGetDataMemory(uint64_t& TotalPhys, uint64_t& AvailVirtual);

// Reads the Boolean setting Name from the current user's settings; Exists tells whether it was
// there. A missing store or value gives Default.
[[nodiscard]] bool PlatReadBoolSetting(std::string_view Name, bool& Exists, bool Default);

// Start-up adjustments of the user interface (none outside Windows) and the read-only default
// open mode.
void PlatInitUserInterface(bool FlashTaskBar);
void PlatSetDefaultOpenReadOnly();

// What the start-up calls above have done so far: how often the user interface was set up, with
// which FlashTaskBar flag last, and whether read-only became the default open mode.
struct TPlatStartState {
  int32_t UserInterfaceCalls = 0;
  bool FlashTaskBar = false;
  bool DefaultOpenReadOnly = false;
};
[[nodiscard]] TPlatStartState PlatStartState();

// True when a debugger (on Linux: a tracer) is attached to this process.
[[nodiscard]] bool PlatDebuggerPresent();

// Test seam: the system's status files (on Linux those of /proc and /sys, which give the memory
// status and the debugger test) are read below Root instead; an empty Root restores them. Every
// call makes PlatGetDataMemory read them afresh.
void PlatSetSystemRootForTests(const std::string& Root);

}  // namespace tabulor

#endif  // TABULOR_PLATFORM_PLATFORM_H_
