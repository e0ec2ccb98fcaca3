// The operating-system layer: thin wrappers of the system's calls, each documented here.
#ifndef TABULOR_PLATFORM_PLATFORM_H_
#define TABULOR_PLATFORM_PLATFORM_H_

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tabulor {

// What an open file is, as its handle tells: a regular file of a disk, or a stream that can be
// read only once and has no size before it ends (a pipe, a socket, a device, the console).
enum class TFileKind { Regular, Stream };

// An open file of the operating system. Owns its handle; copying is deleted, moving hands the
// handle over.
struct TPlatformFile {
  intptr_t Handle = -1;  // OS handle; -1 when closed
  bool Writing = false;
  TFileKind Kind = TFileKind::Regular;
  std::string Name;  // as opened, for error messages

  TPlatformFile() = default;
  TPlatformFile(const TPlatformFile&) = delete;
  TPlatformFile& operator=(const TPlatformFile&) = delete;
  TPlatformFile(TPlatformFile&& Other) noexcept;
  TPlatformFile& operator=(TPlatformFile&& Other) noexcept;
  ~TPlatformFile();
  [[nodiscard]] bool IsOpen() const { return Handle != -1; }
};

// File names everywhere in this layer are UTF-8 (WTF-8 on Windows, see PlatCommandLineArgs).
// A call that fails notes the system's reason, which the two texts below give.

// The system's text for the reason of the last call of this layer that failed (a file that
// could not be opened, created or found): strerror(errno) on POSIX, the message for
// GetLastError() on Windows. Good only until the next call that can fail.
[[nodiscard]] std::string PlatLastErrorText();
// The system's text for the failure that errno reports: strerror(errno) on POSIX; on Windows the
// system's own message for the last failure of this layer while errno still stands for it, else
// the run-time's text for errno (set by a caller of its own).
[[nodiscard]] std::string PlatFailureText();
// One line on standard error (LF added on POSIX, CR LF on Windows), beside the console's text on
// standard output; a failure to write it is ignored, so that the run ends as it would have, and
// errno (on Windows the system's reason too) stays as it was.
void PlatErrorWriteLine(std::string_view Line);

// True when a file (not a folder) of that name exists: on Windows a device name (NUL, COM1, CON)
// or a pipe with a server counts as well.
[[nodiscard]] bool PlatFileExists(const std::string& Name);
// The size in bytes as the folder's entry gives it, or -1 when there is no such file. The entry
// may lag behind the file (Windows updates it lazily): the size of an open file comes from
// PlatOpenFileSizeBytes.
[[nodiscard]] int64_t PlatFileSizeBytes(const std::string& Name);
// The size in bytes of the open file F, from its handle; -1 when F is not open or is a stream.
[[nodiscard]] int64_t PlatOpenFileSizeBytes(const TPlatformFile& F);

// Opens Name for reading only, once, and tells its kind from the handle. A folder is refused. On
// POSIX a name of one of this process's descriptors (/dev/stdin, /dev/fd/N, /proc/self/fd/N) that
// cannot be opened again (a socket) is read through a duplicate of that descriptor; on Windows a
// busy pipe is waited for. False when it cannot be opened (F stays closed).
[[nodiscard]] bool PlatOpenRead(const std::string& Name, TPlatformFile& F);
// Reads up to N bytes from where the last read ended; returns the count read, 0 only at the end
// (of a pipe: when its writer has gone), -1 when the system reports an error.
[[nodiscard]] int64_t PlatRead(TPlatformFile& F, void* Buf, int64_t N);
// Reads up to N bytes of a regular file from byte Pos on, without moving anything that another
// read depends on; returns the count read, fewer only at the end of the file, -1 when the system
// reports an error or Pos is negative.
[[nodiscard]] int64_t PlatReadAt(TPlatformFile& F, int64_t Pos, void* Buf, int64_t N);
// Closes a file opened for reading; false when the system reports an error (the handle is closed
// either way). Closing a closed file does nothing.
[[nodiscard]] bool PlatCloseRead(TPlatformFile& F);

// Whether two open files, or a name and an open file, are one file of a disk. Unknown when the
// system cannot tell; a stream is Different from everything.
enum class TSameness { Different, Same, Unknown };
[[nodiscard]] TSameness PlatSameOpenFile(const TPlatformFile& A, const TPlatformFile& B);
// Asked of the name without opening it for reading or writing: a name that leads to no file is
// Different, and so is a device or pipe name, which on Windows is told by its form alone.
[[nodiscard]] TSameness PlatNameIsFile(const std::string& Name, const TPlatformFile& F);

// Creates (or truncates) a file for writing; an existing file keeps its hidden and system
// attributes. False when the system refuses.
[[nodiscard]] bool PlatCreateWrite(const std::string& Name, TPlatformFile& F);
// Writes all N bytes. False when the system reports an error (the caller decides how to end).
[[nodiscard]] bool PlatWrite(TPlatformFile& F, const void* Buf, int64_t N);
// Closes a file opened for writing, on Windows after pushing a disk file's data to the device, so
// that a write that fails late (on a network share) is reported here; false when the system
// reports an error (on POSIX also when the close was interrupted: the system does not say that
// the data was handed over). The handle is closed either way.
[[nodiscard]] bool PlatCloseWrite(TPlatformFile& F);

// What PlatCreateOutput opened: a stream this process was given (standard output or error, or
// a descriptor named through /dev/fd/N), a regular file, or anything else (a device, a pipe).
enum class TOutputKind { StdStream, RegularFile, Other };
// Opens Name for writing an output file, emptying nothing: a regular file is emptied only through
// PlatEmptyFile, once it is known not to be a file that must be kept. A name of a descriptor open
// for writing (POSIX: /dev/stdout, /dev/stderr, /dev/fd/N, /proc/self/fd/N), and a name that
// leads to the file of standard output or error while that stream is open for writing (POSIX: the
// same device and file number; Windows: the same file identity, or CON and CONOUT$ while the
// stream is the console), is written through that stream: the bytes follow what was written
// before, and closing F leaves the stream open. A console name where no stream is the console
// opens the console itself, and fails where there is none; a pipe name is opened once, for
// writing. False when the system refuses.
[[nodiscard]] bool PlatCreateOutput(const std::string& Name, TPlatformFile& F, TOutputKind& Kind);
// Empties the regular file F through its handle, so that every name of it (hard links, the
// target of a symbolic link) reads as empty; the position goes back to 0. False when the system
// refuses.
[[nodiscard]] bool PlatEmptyFile(TPlatformFile& F);

// How PlatDiscardOutput left an incomplete file: removed; its name leading to no file any more;
// emptied and left since the name is a symbolic link or now leads to another file; emptied and
// left since the system refused the removal (Reason says why).
enum class TDiscardResult { Removed, Gone, Linked, Replaced, Refused };
// Standard-error lines for the results that leave an emptied file, written as they are (a line
// end is added): also by an interrupt, which can compose nothing.
struct TDiscardNotes {
  std::string Linked;
  std::string Replaced;
  std::string Refused;
};
// A regular output file written by this run, guarded from PlatGuardOutput until PlatEndGuard:
// a second handle of the file (so that it can be emptied after its own handle was closed), and,
// while one guard is armed in the process, interrupt handlers: SIGINT, SIGTERM and SIGHUP on
// POSIX (not those inherited as ignored), the console's Ctrl+C, Ctrl+Break and close events on
// Windows. An interrupt then empties the file and removes its name as PlatDiscardOutput does,
// writes the note of its result, and ends the process as the interrupt would have.
struct TOutputGuard {
  TPlatformFile Second;
  std::string Name;
  TDiscardNotes Notes;
  TOutputGuard() = default;
  TOutputGuard(const TOutputGuard&) = delete;
  TOutputGuard& operator=(const TOutputGuard&) = delete;
  ~TOutputGuard();
};
// Arms G for F, the regular file PlatCreateOutput opened for Name. False when the second handle
// cannot be had; nothing is armed then.
[[nodiscard]] bool PlatGuardOutput(const TPlatformFile& F, TOutputGuard& G, TDiscardNotes Notes);
// After the table could not be written whole: empties the file through the guard's handle, closes
// F if it is still open, and removes the guarded name only when it still leads to that very file
// and is no symbolic link; then ends the guard. errno (and on Windows the reason of the system)
// stay those of the failure, for its report.
[[nodiscard]] TDiscardResult PlatDiscardOutput(TPlatformFile& F, TOutputGuard& G,
                                               std::string& Reason);
// The file is whole (or was discarded): the interrupt handlers go and the second handle closes.
void PlatEndGuard(TOutputGuard& G);

// The command-line parameters after the program's name. POSIX hands Argv over as it is; Windows
// reads the process's wide command line and converts it losslessly to WTF-8 (UTF-8 in which an
// unpaired surrogate, legal in a Windows name, keeps a three-byte form of its own), so that every
// file name survives; the file routines above take that form back. The console shows such a
// surrogate as U+FFFD.
[[nodiscard]] std::vector<std::string> PlatCommandLineArgs(int Argc, char** Argv);
// The system's own switch that asks a command for help ("/?" on Windows), a convention of the
// system as its line end is; empty where the system has none, so that "/?" stays an ordinary
// parameter there.
[[nodiscard]] std::string_view PlatHelpSwitch();

// One line of standard output (a line end is added: LF on POSIX, CR LF on Windows), handed to the
// system before the call returns: nothing is kept in a buffer, so the lines keep their order
// against standard error and against a table written through standard output, and none is lost
// when the process ends. Windows writes UTF-16 to a console and shows an unpaired surrogate as
// U+FFFD. False, with the reason noted, when the system refuses.
[[nodiscard]] bool PlatStdOutWriteLine(std::string_view Line);
// Reads and discards one line of standard input; the end of input, and no standard input at all,
// count as a line. False, with the reason noted, when the system reports an error.
[[nodiscard]] bool PlatStdInReadLine();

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

// Address space for up to Reserved bytes that takes no memory until it is made usable, page by
// page, from its start: for the bytes of a stream, which arrive without a size. Copying is
// deleted; the destructor hands everything back.
struct TReservation {
  uint8_t* Base = nullptr;
  int64_t Reserved = 0;  // bytes of address space held at Base
  int64_t Usable = 0;    // bytes from Base on that may be written
  TReservation() = default;
  TReservation(const TReservation&) = delete;
  TReservation& operator=(const TReservation&) = delete;
  ~TReservation();
};
// Reserves Bytes (rounded up to whole pages) for R, which must hold nothing. False when the
// system refuses.
[[nodiscard]] bool PlatReserve(TReservation& R, int64_t Bytes);
// Makes the first Usable bytes usable (rounded up to whole pages, no further than the
// reservation). False when the system refuses or nothing more is reserved.
[[nodiscard]] bool PlatGrowReservation(TReservation& R, int64_t Usable);
// Gives back the memory beyond the first Keep bytes (rounded up to whole pages), and on POSIX the
// address space too.
void PlatShrinkReservation(TReservation& R, int64_t Keep);
void PlatFreeReservation(TReservation& R);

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
// The two figures that bound the memory for data, apart. The physical memory, with its cgroup
// limit on Linux, as PlatGetMemStatus gives it: several status files on Linux, the memory query on
// Windows, so that callers who ask often keep it a while.
[[nodiscard]] uint64_t PlatPhysicalMemory();
// The free address space: on POSIX without an address-space limit (ulimit -v) the whole user
// space, unread and at no cost, else the limit less what is in use; on Windows from the memory
// query.
[[nodiscard]] uint64_t PlatFreeAddressSpace();

// What the system's own store of the current user's settings holds under Name: no such store on
// this system (POSIX keeps settings in files), no such value, a value that is no 32-bit integer,
// or one (in Value).
enum class TUserValue { NoStore, Missing, NotDword, Dword };
// Windows: the value Name of the registry key Key under HKEY_CURRENT_USER, opened for reading and
// made when missing (a first run leaves it for the user to fill); names match in any case.
[[nodiscard]] TUserValue PlatReadUserDword(std::string_view Key, std::string_view Name,
                                           uint32_t& Value);

// Start-up adjustments of the user interface for the session (none outside Windows): the
// foreground lock timeout goes unless FlashTaskBar, keyboard cues come on; nothing is saved to the
// user's profile.
void PlatInitUserInterface(bool FlashTaskBar);

// True when a debugger (on Linux: a tracer) is attached to this process.
[[nodiscard]] bool PlatDebuggerPresent();

}  // namespace tabulor

#endif  // TABULOR_PLATFORM_PLATFORM_H_
