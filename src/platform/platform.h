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
// standard output (to standard error when standard output is what failed or cannot take it) and
// exits with code 1. Used for every error the system reports on a file or the console; never
// returns. File names everywhere in this layer are UTF-8.
[[noreturn]] void FatalIoError(std::string_view What, std::string_view FileName);

// The system's text for the reason of the last call of this layer that failed (a file that
// could not be opened, created or found): strerror(errno) on POSIX, the message for
// GetLastError() on Windows. Good only until the next call that can fail.
[[nodiscard]] std::string PlatLastErrorText();
// One line on standard error (LF added on POSIX, CR LF on Windows), beside the console's text on
// standard output; a failure to write it is ignored, so that the run ends as it would have.
void PlatErrorWriteLine(std::string_view Line);

// Memory images stand in for files of the same name (fuzzing and tests): every open, existence
// test and size query below sees them first. The bytes must outlive every use of the name.
void RegisterMemoryFile(const std::string& Name, std::span<const uint8_t> Bytes);
void UnregisterMemoryFiles();

// An input that is not a regular file (a pipe, a named pipe, a character or block device): it
// can be read only once and has no size, so PlatOpenStream and PlatReadStream read it into
// memory, where its bytes stand for its name as a memory image (as RegisterMemoryFile's do),
// growing as more is read. The record takes the image away, closes the stream and releases the
// bytes when it goes.
struct TStreamImage {
  std::string Name;
  TPlatformFile Source;     // open until the stream's end or the limit is met
  uint8_t* Data = nullptr;  // the bytes read; owned
  int64_t Size = 0;
  int64_t Limit = 0;     // the most bytes kept
  int64_t Usable = 0;    // bytes of memory ready at Data
  int64_t Reserved = 0;  // bytes of address space held at Data
  bool AtEnd = false;    // the stream has ended: Data holds all of it
  // More than Limit came: the bytes are dropped, and the size of the name reads as INT64_MAX,
  // more than any memory holds, so that every size check refuses it.
  bool Cut = false;
  bool Loaded = false;

  TStreamImage() = default;
  TStreamImage(const TStreamImage&) = delete;
  TStreamImage& operator=(const TStreamImage&) = delete;
  ~TStreamImage();
};

// When Name leads to something other than a regular file or a folder, opens it (a named pipe
// waits for its writer) and registers the image of its name, empty so far, of which at most
// Limit bytes (at least 0) are to be kept. False, and nothing registered, for a regular file, a
// folder, a name that cannot be opened or that a memory image stands for already.
[[nodiscard]] bool PlatOpenStream(const std::string& Name, int64_t Limit, TStreamImage& Image);
// Reads on until the image holds Upto bytes, the stream ends (AtEnd) or more than Limit bytes
// have come (Cut); the stream is closed at its end and when cut. No byte beyond the first one
// over Limit is read, so an endless stream stops there. An OS error while reading is fatal.
void PlatReadStream(TStreamImage& Image, int64_t Upto);

// True when a file (not a folder) of that name exists.
[[nodiscard]] bool PlatFileExists(const std::string& Name);
// The size in bytes as the folder's entry gives it, or -1 when there is no such file. The entry
// may lag behind the file (Windows updates it lazily): the size of an open file comes from
// PlatOpenFileSizeBytes.
[[nodiscard]] int64_t PlatFileSizeBytes(const std::string& Name);
// The size in bytes of the open file F, from its handle; -1 when F is not open or is no file of
// a disk (a pipe or a device), whose size cannot be known before it ends.
[[nodiscard]] int64_t PlatOpenFileSizeBytes(const TPlatformFile& F);
// True when the two names lead to one and the same existing file (same volume and file id), and
// also when both exist but whether they do cannot be told: a file that may be the input is never
// taken for another. False when either name leads to no file.
[[nodiscard]] bool PlatSameFile(const std::string& A, const std::string& B);

// Opens for reading only. False when the file cannot be opened (F stays closed).
[[nodiscard]] bool PlatOpenRead(const std::string& Name, TPlatformFile& F);
// Reads up to N bytes; returns the count read, 0 only at the end of the file. An OS error is fatal.
int64_t PlatRead(TPlatformFile& F, void* Buf, int64_t N);
// Sets the byte position (past the end is allowed). An OS error is fatal.
void PlatSeek(TPlatformFile& F, int64_t Pos);
// Closes a file opened for reading; an OS error is fatal. Closing a closed file does nothing.
void PlatCloseRead(TPlatformFile& F);

// Creates (or truncates) a file for writing; an existing file keeps its hidden and system
// attributes. False when the system refuses.
[[nodiscard]] bool PlatCreateWrite(const std::string& Name, TPlatformFile& F);
// Writes all N bytes. False when the system reports an error (the caller decides how to end).
[[nodiscard]] bool PlatWrite(TPlatformFile& F, const void* Buf, int64_t N);
// Closes a file opened for writing, on Windows after pushing a disk file's data to the device, so
// that a write that fails late (on a network share) is reported here; false when the system
// reports an error. The handle is closed either way.
[[nodiscard]] bool PlatCloseWrite(TPlatformFile& F);

// What PlatCreateOutput opened: standard output or standard error, a regular file that it created
// or emptied, or anything else (a device, a pipe).
enum class TOutputKind { StdStream, RegularFile, Other };
// Opens Name for writing an output file. A name that leads to the file of standard output or of
// standard error (POSIX: the same device and file number as the open stream, so /dev/stdout,
// /proc/self/fd/1 and the very file the stream is redirected to; Windows: the same volume and
// file index, or CON and CONOUT$ while the stream is the console) is written through that stream:
// nothing is truncated, the bytes follow the console lines written before, and closing F leaves
// the stream open. Any other name goes to PlatCreateWrite. False when the system refuses.
[[nodiscard]] bool PlatCreateOutput(const std::string& Name, TPlatformFile& F, TOutputKind& Kind);
// After a write to F has failed: closes F and removes F.Name, the regular file that
// PlatCreateOutput made for it, so that no incomplete file is left under that name. errno (and
// on Windows the reason the system gave) stay those of the failure, for its report. When the
// system refuses the removal, says so on standard error and returns false.
bool PlatDiscardOutput(TPlatformFile& F);

// The command-line parameters after the program's name. POSIX hands Argv over as it is; Windows
// reads the process's wide command line and converts it losslessly to WTF-8 (UTF-8 in which an
// unpaired surrogate, legal in a Windows name, keeps a three-byte form of its own), so that every
// file name survives; the file routines above take that form back. The console shows such a
// surrogate as U+FFFD.
[[nodiscard]] std::vector<std::string> PlatCommandLineArgs(int Argc, char** Argv);
// The system's own switch that asks a command for help ("/?" on Windows); empty where the
// system has none, so that "/?" stays an ordinary parameter there.
[[nodiscard]] std::string_view PlatHelpSwitch();

// Console: one line of standard output (a line end is added: LF on POSIX, CR LF on Windows),
// handed to the system before the call returns; the console keeps no buffer, so its lines keep
// their order against standard error and against a table written through standard output, and
// none is lost when the process ends. An OS error is fatal at once.
void PlatConsoleWriteLine(std::string_view Line);
// Does nothing: every console line has reached the system already. Callers mark with it the
// points where the console must be up to date (before waiting for input, at the end of the run).
void PlatConsoleFlush();
// Reads and discards one line of console input (end of input counts as a line).
void PlatConsoleReadLine();
// Test seam (fuzzing, in-process runs): while Sink is set, each console line is appended to
// *Sink followed by a line feed (on every system) instead of going to standard output, and
// console input reads as ended at once. nullptr restores the console.
void PlatSetConsoleCapture(std::string* Sink);

// Zero-filled memory for the checked allocators: large blocks come whole from the system's page
// allocator, page-aligned; POSIX aligns them to huge pages but gives them pages of the normal size
// until PlatAdviseHugePages asks for more, Windows always takes pages of the normal size (large
// pages need a privilege that users seldom hold). Returns nullptr when none can be had. Release
// with PlatFreeZeroed and the same size.
[[nodiscard]] void* PlatAllocZeroed(size_t Bytes);
void PlatFreeZeroed(void* P, size_t Bytes);
// POSIX: asks for huge pages (transparent huge pages) on every huge page of Block, a large block
// of BlockBytes from PlatAllocZeroed, that the Bytes from Offset touch. A range outside the block,
// a small block, and Windows, are left as they are.
void PlatAdviseHugePages(void* Block, size_t BlockBytes, size_t Offset, size_t Bytes);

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
// Test seam on every system: each directory search of PlatFileSizeBytes that finds a file (no
// memory image) reports Bytes for it, as a stale folder entry on Windows does; -1 restores the
// true sizes.
void PlatSetDirectorySizeForTests(int64_t Bytes);
// Test seams for what Windows reports and Wine does not, so that the paths that meet it run in
// tests; other systems ignore them. Each holds until it is set again; the defaults (Off, Real,
// false, None) restore the system's own answers.
// Creating: creating over an existing hidden or system file without naming its attributes is
// refused with ERROR_ACCESS_DENIED, as Windows refuses it.
void PlatSetHiddenFileRuleForTests(bool On);
// Identity: the 128-bit file id that PlatSameFile asks for is refused, 0, all ones (both mean
// unknown) or real but different only in its upper 64 bits (as ReFS ids may be); the final path
// name and the opening of a name for its identity can be made to fail too.
enum class TFileIdForTests { Real, Refused, Zero, AllOnes, UpperHalf };
void PlatSetFileIdentityForTests(TFileIdForTests Id, bool FinalPathRefused, bool OpenRefused);
// Late write errors: PlatCloseWrite's flush or close of a file fails, as a delayed write to a
// network share does.
enum class TCloseFailureForTests { None, Flush, Close };
void PlatSetCloseFailureForTests(TCloseFailureForTests Failure);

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
