// The operating-system layer on Windows.
#include <windows.h>
// windows.h first: the headers below rely on its types.
#include <ntsecapi.h>
#include <shellapi.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/platform.h"
#include "platform/platform_internal.h"
#include "text/wtf8.h"

#ifdef TABULOR_TEST_HOOKS
#include "testhooks.h"
#endif

namespace tabulor {
namespace {

// Blocks of this size and more come straight from the system's page allocator, in pages of the
// normal size.
constexpr size_t kLargeBlock = size_t{2} << 20;
// The largest transfer handed to one ReadFile or WriteFile call.
constexpr int64_t kMaxTransfer = int64_t{1} << 30;
// Full paths at least this long are opened through the long-path form "\\?\".
constexpr size_t kLongPath = MAX_PATH - 12;
// The reason given for a folder where a file is wanted (ERROR_DIRECTORY_NOT_SUPPORTED, which
// older headers lack).
constexpr DWORD kErrorIsFolder = 336;

// The portable file record keeps the handle as an integer.
HANDLE ToHandle(intptr_t H) {
  return reinterpret_cast<HANDLE>(H);  // NOLINT(performance-no-int-to-ptr)
}
intptr_t FromHandle(HANDLE H) { return reinterpret_cast<intptr_t>(H); }

// ---- the calls that tests may swap ----

// The system's calls that tests put faults into, or make answer as Windows does where Wine does
// not: every call of these names in this layer goes through the table, which only the test build
// can change.
struct TSystemCalls {
  decltype(&::CreateFileW) CreateFileW = &::CreateFileW;
  decltype(&::GetFileAttributesW) GetFileAttributesW = &::GetFileAttributesW;
  decltype(&::ReadFile) ReadFile = &::ReadFile;
  decltype(&::GetFileInformationByHandleEx) GetFileInformationByHandleEx =
      &::GetFileInformationByHandleEx;
  decltype(&::GetFinalPathNameByHandleW) GetFinalPathNameByHandleW = &::GetFinalPathNameByHandleW;
  decltype(&::FlushFileBuffers) FlushFileBuffers = &::FlushFileBuffers;
  decltype(&::CloseHandle) CloseHandle = &::CloseHandle;
  decltype(&::GlobalMemoryStatusEx) GlobalMemoryStatusEx = &::GlobalMemoryStatusEx;
};
#ifdef TABULOR_TEST_HOOKS
TSystemCalls Sys;
#else
const TSystemCalls Sys;
#endif

// N rounded up to whole pages of memory.
int64_t StreamRoundUp(int64_t N) {
  static const int64_t Page = [] {
    SYSTEM_INFO Info{};
    ::GetSystemInfo(&Info);
    return Info.dwPageSize > 0 ? static_cast<int64_t>(Info.dwPageSize) : int64_t{4096};
  }();
  return (N + Page - 1) / Page * Page;
}

// ---- the reason of a failure ----

// The last failure that a routine of this layer met: the system's code, and the errno value
// that stood for it. PlatFailureText gives the system's own text while errno still says the same.
DWORD LastSysCode = 0;
int LastSysErrno = 0;

int ErrnoOf(DWORD Code) {
  switch (Code) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
      return ENOENT;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
      return EACCES;
    case ERROR_INVALID_HANDLE:
      return EBADF;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
      return ENOMEM;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return ENOSPC;
    case ERROR_BROKEN_PIPE:
    case ERROR_NO_DATA:
      return EPIPE;
    case ERROR_NEGATIVE_SEEK:
    case ERROR_INVALID_PARAMETER:
    case ERROR_NO_UNICODE_TRANSLATION:
      return EINVAL;
    default:
      return EIO;
  }
}

// Keeps Code as the reason of a failure; errno gets the nearest meaning for code that reads it.
void NoteSysError(DWORD Code) {
  LastSysCode = Code;
  LastSysErrno = ErrnoOf(Code);
  errno = LastSysErrno;
  ::SetLastError(Code);
}

void NoteLastError() { NoteSysError(::GetLastError()); }

// A name that the system's routines cannot be given: empty (no such file), or not WTF-8 (the
// conversion has noted ERROR_NO_UNICODE_TRANSLATION).
bool RefuseName(std::string_view Name) {
  if (Name.empty()) NoteSysError(ERROR_FILE_NOT_FOUND);
  return false;
}

// ---- text conversions ----

// A name as the system's wide calls take it; false (with the system's code noted) for bytes that
// are not WTF-8.
bool Wtf8ToWide(std::string_view Text, std::wstring& Wide) {
  std::u16string Units;
  if (!Wtf8ToUtf16(Text, Units)) {
    Wide.clear();
    NoteSysError(ERROR_NO_UNICODE_TRANSLATION);
    return false;
  }
  Wide.assign(Units.begin(), Units.end());
  return true;
}

std::string WideToWtf8(std::wstring_view Wide) {
  return Utf16ToWtf8(std::u16string(Wide.begin(), Wide.end()));
}

// Whether two names are one as the system compares names: without regard to case, by its own
// table of capitals.
bool SameName(std::wstring_view A, std::wstring_view B) {
  return ::CompareStringOrdinal(A.data(), static_cast<int>(A.size()), B.data(),
                                static_cast<int>(B.size()), TRUE) == CSTR_EQUAL;
}

// The name as the system's file routines take it: UTF-16, and in the "\\?\" form when its full
// path is too long for the plain one. False for a name that is not WTF-8.
bool SystemName(const std::string& Name, std::wstring& Wide) {
  if (!Wtf8ToWide(Name, Wide)) return false;
  if (Wide.rfind(L"\\\\?\\", 0) == 0 || Wide.rfind(L"\\\\.\\", 0) == 0) return true;
  const DWORD N = ::GetFullPathNameW(Wide.c_str(), 0, nullptr, nullptr);
  if (N < kLongPath) return true;  // short enough, or refused: the plain form says why
  std::wstring Full(N, L'\0');
  const DWORD Got = ::GetFullPathNameW(Wide.c_str(), N, Full.data(), nullptr);
  if (Got == 0 || Got >= N) return true;
  Full.resize(Got);
  if (Full.rfind(L"\\\\", 0) == 0) {
    Wide = L"\\\\?\\UNC\\" + Full.substr(2);
  } else {
    Wide = L"\\\\?\\" + Full;
  }
  return true;
}

// The system's text for Code, as UTF-8 without the final line end.
std::string SystemMessage(DWORD Code) {
  wchar_t Buf[512];
  DWORD N = ::FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                             Code, 0, Buf, static_cast<DWORD>(std::size(Buf)), nullptr);
  while (N > 0 && (Buf[N - 1] == L'\r' || Buf[N - 1] == L'\n' || Buf[N - 1] == L' ')) --N;
  if (N == 0) return "system error " + std::to_string(Code);
  return WideToWtf8(std::wstring_view(Buf, N));
}

// ---- handles ----

// Writes all N bytes; false with the reason noted when the system refuses.
bool WriteAll(HANDLE H, const void* Buf, int64_t N) {
  const char* P = static_cast<const char*>(Buf);
  while (N > 0) {
    const DWORD Chunk = static_cast<DWORD>(std::min(N, kMaxTransfer));
    DWORD Done = 0;
    if (!::WriteFile(H, P, Chunk, &Done, nullptr)) {
      NoteLastError();
      return false;
    }
    if (Done == 0) {
      NoteSysError(ERROR_WRITE_FAULT);
      return false;
    }
    P += Done;
    N -= Done;
  }
  return true;
}

// A console takes UTF-16 and shows every character; a pipe or file gets the UTF-8 bytes.
bool IsConsoleHandle(HANDLE H) {
  DWORD Mode = 0;
  return H != nullptr && H != INVALID_HANDLE_VALUE && ::GetConsoleMode(H, &Mode) != 0;
}

bool WriteConsoleText(HANDLE H, std::string_view Utf8) {
  std::wstring Wide;
  if (!Utf8.empty()) {
    // Bytes that are not UTF-8 are shown as U+FFFD rather than dropped.
    const int Len = static_cast<int>(Utf8.size());
    const int N = ::MultiByteToWideChar(CP_UTF8, 0, Utf8.data(), Len, nullptr, 0);
    Wide.resize(static_cast<size_t>(std::max(N, 0)));
    if (N > 0) ::MultiByteToWideChar(CP_UTF8, 0, Utf8.data(), Len, Wide.data(), N);
  }
  const wchar_t* P = Wide.data();
  size_t Left = Wide.size();
  while (Left > 0) {
    size_t Take = std::min<size_t>(Left, 8192);
    // A character beyond the first plane is two units: a chunk never ends between them.
    if (Take < Left && P[Take - 1] >= 0xD800 && P[Take - 1] <= 0xDBFF) --Take;
    const DWORD Chunk = static_cast<DWORD>(Take);
    DWORD Done = 0;
    if (!::WriteConsoleW(H, P, Chunk, &Done, nullptr)) {
      NoteLastError();
      return false;
    }
    if (Done == 0) {
      NoteSysError(ERROR_WRITE_FAULT);
      return false;
    }
    P += Done;
    Left -= Done;
  }
  return true;
}

// ---- console ----

// Writes Text to standard output at once: as UTF-16 to a console, as bytes to a file or pipe.
// False with the reason noted when the system refuses.
bool ConsoleWrite(std::string_view Text) {
  const HANDLE Out = ::GetStdHandle(STD_OUTPUT_HANDLE);
  if (Out == nullptr || Out == INVALID_HANDLE_VALUE) {
    NoteSysError(ERROR_INVALID_HANDLE);
    return false;
  }
  if (IsConsoleHandle(Out)) return WriteConsoleText(Out, Text);
  return WriteAll(Out, Text.data(), static_cast<int64_t>(Text.size()));
}

// Writes Text to standard error: as UTF-16 to a console, as bytes otherwise; errors are ignored
// (there is nowhere left to report them).
void WriteStdErr(std::string_view Text) {
  const HANDLE StdErr = ::GetStdHandle(STD_ERROR_HANDLE);
  if (IsConsoleHandle(StdErr)) {
    (void)WriteConsoleText(StdErr, Text);
  } else if (StdErr != nullptr && StdErr != INVALID_HANDLE_VALUE) {
    (void)WriteAll(StdErr, Text.data(), static_cast<int64_t>(Text.size()));
  }
}

// ---- outputs through a standard stream ----

// A name without the device form's prefix \\.\, which the names of devices may carry.
std::wstring_view WithoutDevicePrefix(std::wstring_view W) {
  if (W.substr(0, 4) == L"\\\\.\\") W.remove_prefix(4);
  return W;
}

// The names of the console's screen: CON and CONOUT$, also in the device form \\.\CON.
bool IsConsoleName(std::wstring_view W) {
  W = WithoutDevicePrefix(W);
  return SameName(W, L"CON") || SameName(W, L"CONOUT$");
}

// The name of the console's keyboard: CONIN$, also as \\.\CONIN$.
bool IsConsoleInputName(std::wstring_view W) { return SameName(WithoutDevicePrefix(W), L"CONIN$"); }

// Standard output, else standard error, when it is the console; nullptr when neither is.
HANDLE ConsoleStdStream() {
  for (const DWORD Which : {STD_OUTPUT_HANDLE, STD_ERROR_HANDLE}) {
    const HANDLE H = ::GetStdHandle(Which);
    if (IsConsoleHandle(H)) return H;
  }
  return nullptr;
}

// A name of the form \\.\pipe\NAME.
bool IsPipeName(std::wstring_view W) {
  return W.size() > 9 && SameName(W.substr(0, 9), L"\\\\.\\pipe\\");
}

// True when a pipe of that name has a server, whether or not an instance is free. The pipe is
// not opened: its server may keep a single instance for the one client it serves.
bool PipeExists(const std::wstring& W) {
  return ::WaitNamedPipeW(W.c_str(), 1) || ::GetLastError() == ERROR_SEM_TIMEOUT;
}

// An open registry key, closed when it goes.
struct TRegKeyCloser {
  void operator()(HKEY Key) const { ::RegCloseKey(Key); }
};
using TRegKey = std::unique_ptr<std::remove_pointer_t<HKEY>, TRegKeyCloser>;

struct TLocalFreer {
  void operator()(LPWSTR* P) const { ::LocalFree(P); }
};

// ---- creating a file ----

// The attributes that creating over an existing file must give again: Windows refuses to replace
// a hidden or system file by a file without them.
constexpr DWORD kKeptAttributes = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;

// Creates W empty for writing (an existing file is emptied), with Attributes.
HANDLE CreateEmpty(const std::wstring& W, DWORD Attributes) {
  // Bytes go out as they are: a CR LF line end stays CR LF.
  return Sys.CreateFileW(W.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                         Attributes, nullptr);
}

// ---- file identity ----

// What the identity test learns of one name.
struct TFileIdentity {
  bool Exists = false;     // false: the name leads to no file
  bool Device = false;     // opened, and found to be a device or pipe, no file of a disk
  bool IdKnown = false;    // Volume and Id identify the file
  bool PathKnown = false;  // FinalPath is its final path name
  ULONGLONG Volume = 0;
  FILE_ID_128 Id{};
  std::wstring FinalPath;
};

// Codes of a failed open that say there is no such file (nor could it be made there).
bool NamesNoFile(DWORD Code) {
  switch (Code) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME:
    case ERROR_DIRECTORY:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
      return true;
    default:
      return false;
  }
}

bool AllBytesAre(const FILE_ID_128& Id, uint8_t Byte) {
  return std::all_of(std::begin(Id.Identifier), std::end(Id.Identifier),
                     [Byte](BYTE B) { return B == Byte; });
}

// The 128-bit id of the file: the 64-bit index of the older call is not unique on ReFS. An id of
// 0 or of all ones is the file system's way of saying that it has none.
void TakeFileId(HANDLE H, TFileIdentity& I) {
  FILE_ID_INFO Info{};
  if (!Sys.GetFileInformationByHandleEx(H, FileIdInfo, &Info, sizeof Info)) return;
  I.Volume = Info.VolumeSerialNumber;
  I.Id = Info.FileId;
  I.IdKnown = !AllBytesAre(I.Id, 0) && !AllBytesAre(I.Id, 0xFF);
}

// The file's final path name, with the volume's device name: every volume has one.
void TakeFinalPath(HANDLE H, TFileIdentity& I) {
  constexpr DWORD Flags = FILE_NAME_NORMALIZED | VOLUME_NAME_NT;
  const DWORD N = Sys.GetFinalPathNameByHandleW(H, nullptr, 0, Flags);  // with the final NUL
  if (N == 0) return;
  std::wstring Path(N, L'\0');
  const DWORD Got = Sys.GetFinalPathNameByHandleW(H, Path.data(), N, Flags);
  if (Got == 0 || Got >= N) return;
  Path.resize(Got);
  I.FinalPath = std::move(Path);
  I.PathKnown = true;
}

// What the identity test learns of an open handle: whether it is a file of a disk, and its id.
TFileIdentity IdentifyHandle(HANDLE H) {
  TFileIdentity I;
  I.Exists = true;
  I.Device = ::GetFileType(H) != FILE_TYPE_DISK;
  if (!I.Device) TakeFileId(H, I);
  return I;
}

// Whether two existing files of a disk are one: by volume and id where both are known, else by
// final path name (names of the file system are the same in any case); nullopt when neither
// tells.
std::optional<bool> SameIdentity(const TFileIdentity& IA, const TFileIdentity& IB) {
  if (IA.IdKnown && IB.IdKnown) {
    return IA.Volume == IB.Volume &&
           std::equal(std::begin(IA.Id.Identifier), std::end(IA.Id.Identifier),
                      std::begin(IB.Id.Identifier));
  }
  if (IA.PathKnown && IB.PathKnown) return SameName(IA.FinalPath, IB.FinalPath);
  return std::nullopt;
}

// Whether the files of the handles A and B, of which IA and IB tell what is known so far, are one
// file of a disk; the final path names are asked for only where an id is missing. A device or
// pipe is no file that could be emptied.
TSameness CompareIdentities(HANDLE A, TFileIdentity& IA, HANDLE B, TFileIdentity& IB) {
  if (IA.Device || IB.Device) return TSameness::Different;
  if (!IA.IdKnown || !IB.IdKnown) {
    if (!IA.PathKnown) TakeFinalPath(A, IA);
    if (!IB.PathKnown) TakeFinalPath(B, IB);
  }
  const std::optional<bool> Same = SameIdentity(IA, IB);
  if (!Same) return TSameness::Unknown;
  return *Same ? TSameness::Same : TSameness::Different;
}

TSameness CompareHandles(HANDLE A, HANDLE B) {
  TFileIdentity IA = IdentifyHandle(A);
  if (IA.Device) return TSameness::Different;
  TFileIdentity IB = IdentifyHandle(B);
  return CompareIdentities(A, IA, B, IB);
}

// Opens Name for its attributes alone, which meets no sharing rule (a folder opens as well), and
// returns what Use makes of the handle; a name that leads to no file is Different, one that
// cannot be opened Unknown. Flags may add FILE_FLAG_OPEN_REPARSE_POINT.
template <typename TUse>
TSameness WithNameHandle(const std::string& Name, TUse Use, DWORD Flags = 0) {
  std::wstring W;
  if (Name.empty() || !SystemName(Name, W)) return TSameness::Different;
  const HANDLE H = Sys.CreateFileW(W.c_str(), FILE_READ_ATTRIBUTES,
                                   FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                   OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | Flags, nullptr);
  if (H == INVALID_HANDLE_VALUE) {
    return NamesNoFile(::GetLastError()) ? TSameness::Different : TSameness::Unknown;
  }
  const TSameness Result = Use(H);
  Sys.CloseHandle(H);
  return Result;
}

// A name that leads to a device or a pipe rather than to a file of a disk, told by its form alone:
// the pipe prefix, or a full path in the device form \\.\ (CON, NUL, COM1 and the other names of
// devices have it in any folder). Such a name is not opened to be identified: a pipe's server may
// keep its one instance for the client that writes to it, and a console opens only for reading
// or writing.
bool IsDeviceOrPipeName(const std::wstring& W) {
  if (IsPipeName(W)) return true;
  if (W.empty()) return false;
  // Only the first four characters matter: a path too long for the buffer is no device's.
  wchar_t Full[MAX_PATH];
  const DWORD Got = ::GetFullPathNameW(W.c_str(), MAX_PATH, Full, nullptr);
  return Got >= 4 && Got < MAX_PATH && std::wstring_view(Full, 4) == L"\\\\.\\";
}

// True when H takes writes: Windows refuses even a write of no bytes (which writes nothing but
// stamps the file's time) on a handle opened without the right to write.
bool TakesWrites(HANDLE H) {
  DWORD Done = 0;
  return ::WriteFile(H, "", 0, &Done, nullptr) != 0;
}

// Standard output, else standard error, when it is the disk file that Name leads to and is open
// for writing; nullptr otherwise, also when that cannot be told. A device's or pipe's name is not
// opened here.
HANDLE StdStreamOfFile(const std::string& Name, const std::wstring& W) {
  if (Name.empty() || IsDeviceOrPipeName(W)) return nullptr;
  // Most often neither stream is a file of a disk, and the name is not opened at all.
  std::array<HANDLE, 2> Files = {};
  size_t NFiles = 0;
  for (const DWORD Which : {STD_OUTPUT_HANDLE, STD_ERROR_HANDLE}) {
    const HANDLE Std = ::GetStdHandle(Which);
    if (Std != nullptr && Std != INVALID_HANDLE_VALUE && ::GetFileType(Std) == FILE_TYPE_DISK) {
      Files[NFiles++] = Std;
    }
  }
  if (NFiles == 0) return nullptr;
  HANDLE Found = nullptr;
  (void)WithNameHandle(Name, [&](HANDLE H) {
    TFileIdentity Target = IdentifyHandle(H);
    for (size_t I = 0; I < NFiles && Found == nullptr; ++I) {
      TFileIdentity Stream = IdentifyHandle(Files[I]);
      // Asked of the matching stream alone: a null write stamps the file's time.
      if (CompareIdentities(Files[I], Stream, H, Target) == TSameness::Same &&
          TakesWrites(Files[I])) {
        Found = Files[I];
      }
    }
    return TSameness::Different;
  });
  return Found;
}

// Opens the pipe W with Access, waiting while every instance serves another client.
HANDLE OpenPipe(const std::wstring& W, DWORD Access, DWORD Share) {
  for (;;) {
    const HANDLE H = Sys.CreateFileW(W.c_str(), Access, Share, nullptr, OPEN_EXISTING, 0, nullptr);
    if (H != INVALID_HANDLE_VALUE) return H;
    if (::GetLastError() != ERROR_PIPE_BUSY || !::WaitNamedPipeW(W.c_str(), NMPWAIT_WAIT_FOREVER)) {
      return INVALID_HANDLE_VALUE;
    }
  }
}

// True when the device W can be opened, with read access for the console (which opens only for
// reading or writing) and without access for any other device; its type is then that of a
// character device or a pipe.
bool DeviceOpens(const std::wstring& W, bool Console) {
  const HANDLE H =
      Sys.CreateFileW(W.c_str(), Console ? GENERIC_READ : 0, FILE_SHARE_READ | FILE_SHARE_WRITE,
                      nullptr, OPEN_EXISTING, 0, nullptr);
  if (H == INVALID_HANDLE_VALUE) return false;
  const DWORD Type = ::GetFileType(H);
  Sys.CloseHandle(H);
  return Type == FILE_TYPE_CHAR || Type == FILE_TYPE_PIPE;
}

// ---- incomplete outputs ----

// Writes to a guarded file and the console's control handler, which runs on a thread of its own,
// take turns: once the handler holds it, no part of the table is written any more.
SRWLOCK OutputLock = SRWLOCK_INIT;
// The guard whose file the console's events empty; one at a time.
std::atomic<TOutputGuard*> ArmedGuard{nullptr};

// Empties the file of H from its start; false with the system's reason in GetLastError().
bool EmptyHandle(HANDLE H) {
  LARGE_INTEGER Start{};
  return ::SetFilePointerEx(H, Start, nullptr, FILE_BEGIN) != 0 && ::SetEndOfFile(H) != 0;
}

// Where the name of the guarded file F leads: Removed when to F itself and no link (then F may
// be removed through its handle), Linked for a link, Gone for nothing, Replaced for another file
// or one that cannot be told (neither is removed).
TDiscardResult NameOfGuardedFile(const std::string& Name, HANDLE F) {
  TDiscardResult R = TDiscardResult::Gone;
  const TSameness Same = WithNameHandle(
      Name,
      [F, &R](HANDLE H) {
        BY_HANDLE_FILE_INFORMATION Info{};
        R = TDiscardResult::Replaced;
        if (::GetFileInformationByHandle(H, &Info) == 0) return TSameness::Unknown;
        if ((Info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
          R = TDiscardResult::Linked;
          return TSameness::Different;
        }
        const TSameness Own = CompareHandles(H, F);
        if (Own == TSameness::Same) R = TDiscardResult::Removed;
        return Own;
      },
      FILE_FLAG_OPEN_REPARSE_POINT);
  // A name that could not be opened for another reason than leading nowhere cannot be told.
  if (Same == TSameness::Unknown && R == TDiscardResult::Gone) R = TDiscardResult::Replaced;
  return R;
}

// Empties the file of the guard's second handle and removes its name when that name is the file
// itself and no link: through the handle, since no one may rename or remove the file while it is
// open here (it is not shared for deletion), so that the name cannot change between the test
// and the removal. Code is the reason of a refusal; ByName tells that the name is the file itself
// but the handle lacks the right to delete it. The caller holds OutputLock exclusively: no write
// of the table is under way, and the main thread holds nothing that these calls need.
TDiscardResult EmptyAndRemove(TOutputGuard& G, DWORD& Code, bool& ByName) {
  Code = ERROR_SUCCESS;
  ByName = false;
  const HANDLE H = ToHandle(G.Second.Handle);
  const bool Emptied = EmptyHandle(H);
  if (!Emptied) Code = ::GetLastError();
  const TDiscardResult Name = NameOfGuardedFile(G.Name, H);
  if (Name != TDiscardResult::Removed) return Emptied ? Name : TDiscardResult::Refused;
  FILE_DISPOSITION_INFO Delete{TRUE};
  if (::SetFileInformationByHandle(H, FileDispositionInfo, &Delete, sizeof Delete) != 0) {
    return TDiscardResult::Removed;  // once the last handle of the file is closed
  }
  Code = ::GetLastError();
  ByName = Code == ERROR_ACCESS_DENIED;
  return TDiscardResult::Refused;
}

// Ctrl+C, Ctrl+Break and the closing of the console while a table is written: the file is
// emptied and its name removed, and the handler returns FALSE, so that the system's own handler
// ends the process with the code that Windows gives the event. The lock is kept: no write of
// the table starts again. The main thread never waits for the lock while it holds anything else
// (a write takes it with nothing held), so the handler may allocate and convert names freely.
BOOL WINAPI OnConsoleEvent(DWORD Event) {
  if (Event != CTRL_C_EVENT && Event != CTRL_BREAK_EVENT && Event != CTRL_CLOSE_EVENT) {
    return FALSE;
  }
  ::AcquireSRWLockExclusive(&OutputLock);
  if (TOutputGuard* G = ArmedGuard.exchange(nullptr)) {
    DWORD Code = ERROR_SUCCESS;
    bool ByName = false;
    const std::string* Note = NoteOf(*G, EmptyAndRemove(*G, Code, ByName));
    if (Note != nullptr && !Note->empty()) PlatErrorWriteLine(*Note);
    G->Second = TPlatformFile();
  }
  return FALSE;
}

}  // namespace

// ---- files ----
void OsCloseHandle(intptr_t Handle) { Sys.CloseHandle(ToHandle(Handle)); }

std::string PlatLastErrorText() { return SystemMessage(::GetLastError()); }

std::string PlatFailureText() {
  const int Err = errno;
  if (LastSysCode != 0 && Err == LastSysErrno) return SystemMessage(LastSysCode);
  return std::strerror(Err);
}

void PlatErrorWriteLine(std::string_view Line) {
  const int Err = errno;
  const DWORD Code = ::GetLastError();
  WriteStdErr(ShownWtf8(Line) + "\r\n");
  ::SetLastError(Code);
  errno = Err;
}

bool PlatFileExists(const std::string& Name) {
  std::wstring W;
  if (Name.empty() || !SystemName(Name, W)) return RefuseName(Name);
  if (IsPipeName(W)) {
    if (PipeExists(W)) return true;
    NoteLastError();
    return false;
  }
  const DWORD Attr = Sys.GetFileAttributesW(W.c_str());
  if (Attr != INVALID_FILE_ATTRIBUTES && !IsDeviceOrPipeName(W)) {
    if ((Attr & FILE_ATTRIBUTE_DIRECTORY) != 0) {
      NoteSysError(kErrorIsFolder);
      return false;
    }
    return true;
  }
  // Windows gives no attributes for the names of devices: they are asked by opening them.
  if (DeviceOpens(W, IsConsoleName(W) || IsConsoleInputName(W))) return true;
  NoteLastError();
  return false;
}

int64_t OsFileSizeBytes(const std::string& Name) {
  // The directory search takes wildcards; a name with one is no single file. The long-path and
  // device prefixes hold a question mark or a dot of their own, which is no wildcard.
  std::string_view Path = Name;
  if (Path.rfind("\\\\?\\", 0) == 0 || Path.rfind("\\\\.\\", 0) == 0) Path.remove_prefix(4);
  if (Path.empty() || Path.find_first_of("*?") != std::string_view::npos) return -1;
  std::wstring W;
  if (!SystemName(Name, W)) return -1;
  WIN32_FIND_DATAW Found{};
  const HANDLE Search = ::FindFirstFileW(W.c_str(), &Found);
  if (Search == INVALID_HANDLE_VALUE) return -1;
  ::FindClose(Search);
  if ((Found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return -1;
  const uint64_t Size = (uint64_t{Found.nFileSizeHigh} << 32) | Found.nFileSizeLow;
  return static_cast<int64_t>(std::min<uint64_t>(Size, INT64_MAX));
}

int64_t PlatOpenFileSizeBytes(const TPlatformFile& F) {
  if (F.Handle == -1) return -1;
  const HANDLE H = ToHandle(F.Handle);
  LARGE_INTEGER Size{};
  if (::GetFileType(H) != FILE_TYPE_DISK || !::GetFileSizeEx(H, &Size)) return -1;
  return Size.QuadPart;
}

bool PlatOpenRead(const std::string& Name, TPlatformFile& F) {
  CloseBeforeReuse(F);
  std::wstring W;
  if (Name.empty() || !SystemName(Name, W)) return RefuseName(Name);
  // Others may go on reading and writing the file; it is read from start to end. A folder opens
  // only with the backup flag (without it Windows refuses it as access denied): so it is told as
  // a folder below.
  constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
  const HANDLE H =
      IsPipeName(W)
          ? OpenPipe(W, GENERIC_READ, kShareAll)
          : Sys.CreateFileW(W.c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING,
                            FILE_FLAG_SEQUENTIAL_SCAN | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (H == INVALID_HANDLE_VALUE) {
    NoteLastError();
    return false;
  }
  const DWORD Type = ::GetFileType(H);
  BY_HANDLE_FILE_INFORMATION Info{};
  if (Type == FILE_TYPE_DISK && ::GetFileInformationByHandle(H, &Info) != 0 &&
      (Info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    Sys.CloseHandle(H);
    NoteSysError(kErrorIsFolder);
    return false;
  }
  AdoptHandle(F, FromHandle(H), /*Writing=*/false, Name,
              Type == FILE_TYPE_DISK ? TFileKind::Regular : TFileKind::Stream);
  return true;
}

int64_t PlatRead(TPlatformFile& F, void* Buf, int64_t N) {
  if (N <= 0) return 0;
  if (F.Handle == -1) {
    NoteSysError(ERROR_INVALID_HANDLE);
    return -1;
  }
  const HANDLE H = ToHandle(F.Handle);
  // A pipe ends only when its writer goes: a message of no bytes is read past.
  const bool Pipe = ::GetFileType(H) == FILE_TYPE_PIPE;
  char* P = static_cast<char*>(Buf);
  int64_t Total = 0;
  while (Total < N) {
    const DWORD Chunk = static_cast<DWORD>(std::min(N - Total, kMaxTransfer));
    DWORD Got = 0;
    if (!Sys.ReadFile(H, P + Total, Chunk, &Got, nullptr)) {
      const DWORD Code = ::GetLastError();
      // A pipe whose writer has gone, or has let it go, ends like a file.
      if (Code == ERROR_HANDLE_EOF || Code == ERROR_BROKEN_PIPE ||
          Code == ERROR_PIPE_NOT_CONNECTED) {
        break;
      }
      // A message longer than the room asked for: the rest comes with the next read.
      if (Code != ERROR_MORE_DATA) {
        NoteSysError(Code);
        return -1;
      }
    }
    if (Got == 0 && !Pipe) break;
    Total += Got;
  }
  return Total;
}

int64_t PlatReadAt(TPlatformFile& F, int64_t Pos, void* Buf, int64_t N) {
  if (N <= 0) return 0;
  if (Pos < 0 || F.Handle == -1) {
    NoteSysError(Pos < 0 ? ERROR_NEGATIVE_SEEK : ERROR_INVALID_HANDLE);
    return -1;
  }
  const HANDLE H = ToHandle(F.Handle);
  // A read at a position moves the file pointer of a handle opened for reading in order: it is
  // put back, so that PlatRead goes on where it ended.
  LARGE_INTEGER Zero{};
  LARGE_INTEGER Where{};
  const bool Kept = ::SetFilePointerEx(H, Zero, &Where, FILE_CURRENT) != 0;
  char* P = static_cast<char*>(Buf);
  int64_t Total = 0;
  DWORD Failure = ERROR_SUCCESS;
  while (Total < N) {
    const DWORD Chunk = static_cast<DWORD>(std::min(N - Total, kMaxTransfer));
    OVERLAPPED At{};
    const auto Offset = static_cast<uint64_t>(Pos + Total);
    At.Offset = static_cast<DWORD>(Offset & 0xFFFFFFFFu);
    At.OffsetHigh = static_cast<DWORD>(Offset >> 32);
    DWORD Got = 0;
    if (!Sys.ReadFile(H, P + Total, Chunk, &Got, &At)) {
      const DWORD Code = ::GetLastError();
      if (Code != ERROR_HANDLE_EOF) Failure = Code;
      break;
    }
    if (Got == 0) break;
    Total += Got;
  }
  if (Kept) ::SetFilePointerEx(H, Where, nullptr, FILE_BEGIN);
  if (Failure == ERROR_SUCCESS) return Total;
  NoteSysError(Failure);
  return -1;
}

bool PlatCloseRead(TPlatformFile& F) {
  if (F.Handle == -1) return true;
  const HANDLE H = ToHandle(F.Handle);
  F.Handle = -1;
  if (Sys.CloseHandle(H)) return true;
  NoteLastError();
  return false;
}

TSameness PlatSameOpenFile(const TPlatformFile& A, const TPlatformFile& B) {
  if (!A.IsOpen() || !B.IsOpen()) return TSameness::Different;
  return CompareHandles(ToHandle(A.Handle), ToHandle(B.Handle));
}

TSameness PlatNameIsFile(const std::string& Name, const TPlatformFile& F) {
  std::wstring W;
  if (Name.empty() || !F.IsOpen() || !Wtf8ToWide(Name, W) || IsDeviceOrPipeName(W)) {
    return TSameness::Different;
  }
  const HANDLE Own = ToHandle(F.Handle);
  if (::GetFileType(Own) != FILE_TYPE_DISK) return TSameness::Different;
  return WithNameHandle(Name, [Own](HANDLE H) { return CompareHandles(H, Own); });
}

bool PlatCreateWrite(const std::string& Name, TPlatformFile& F) {
  CloseBeforeReuse(F);
  std::wstring W;
  if (Name.empty() || !SystemName(Name, W)) return RefuseName(Name);
  HANDLE H = CreateEmpty(W, FILE_ATTRIBUTE_NORMAL);
  if (H == INVALID_HANDLE_VALUE) {
    const DWORD Code = ::GetLastError();
    const DWORD Old = Code == ERROR_ACCESS_DENIED ? Sys.GetFileAttributesW(W.c_str()) : 0;
    if (Old == INVALID_FILE_ATTRIBUTES || (Old & kKeptAttributes) == 0) {
      NoteSysError(Code);
      return false;
    }
    // A hidden or system file: emptied, it keeps those attributes.
    H = CreateEmpty(W, Old & kKeptAttributes);
    if (H == INVALID_HANDLE_VALUE) {
      NoteLastError();
      return false;
    }
  }
  AdoptHandle(F, FromHandle(H), /*Writing=*/true, Name);
  return true;
}

bool PlatWrite(TPlatformFile& F, const void* Buf, int64_t N) {
  if (F.Handle == -1) {
    NoteSysError(ERROR_INVALID_HANDLE);
    return false;
  }
  ::AcquireSRWLockShared(&OutputLock);
  const bool Ok = WriteAll(ToHandle(F.Handle), Buf, N);
  ::ReleaseSRWLockShared(&OutputLock);
  return Ok;
}

bool PlatCloseWrite(TPlatformFile& F) {
  if (F.Handle == -1) return true;
  const HANDLE H = ToHandle(F.Handle);
  F.Handle = -1;
  F.Writing = false;
  // The system may write a disk file's data after its close, and a failure then (typically on a
  // network share) would reach no one: it is pushed to the device first. A pipe or device has
  // nothing to push (and a pipe would wait for its reader).
  DWORD Failure = ERROR_SUCCESS;
  ::AcquireSRWLockShared(&OutputLock);
  if (::GetFileType(H) == FILE_TYPE_DISK && !Sys.FlushFileBuffers(H)) Failure = ::GetLastError();
  if (!Sys.CloseHandle(H) && Failure == ERROR_SUCCESS) Failure = ::GetLastError();
  ::ReleaseSRWLockShared(&OutputLock);
  if (Failure == ERROR_SUCCESS) return true;
  NoteSysError(Failure);
  return false;
}

bool PlatCreateOutput(const std::string& Name, TPlatformFile& F, TOutputKind& Kind) {
  Kind = TOutputKind::Other;
  CloseBeforeReuse(F);
  std::wstring W;
  if (Name.empty() || !SystemName(Name, W)) return false;
  HANDLE Stream = IsConsoleName(W) ? ConsoleStdStream() : StdStreamOfFile(Name, W);
  const bool Device = !IsPipeName(W) && IsDeviceOrPipeName(W);
  if (Stream != nullptr) {
    // The stream's own handle is shared, with its position: a second open of its file would
    // start at the beginning.
    HANDLE Dup = nullptr;
    const HANDLE Self = ::GetCurrentProcess();
    if (!::DuplicateHandle(Self, Stream, Self, &Dup, 0, FALSE, DUPLICATE_SAME_ACCESS)) {
      NoteLastError();
      return false;
    }
    AdoptHandle(F, FromHandle(Dup), /*Writing=*/true, Name, TFileKind::Stream);
    Kind = TOutputKind::StdStream;
    return true;
  }
  HANDLE H = INVALID_HANDLE_VALUE;
  if (IsConsoleName(W)) {
    // The console of the process, while neither stream is it; none at all: no table.
    H = Sys.CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE,
                        FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
  } else if (IsPipeName(W)) {
    H = OpenPipe(W, GENERIC_WRITE, 0);  // once, for writing: the server may have one instance
  } else if (Device) {
    H = Sys.CreateFileW(W.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                        OPEN_EXISTING, 0, nullptr);
  } else {
    // Opened as it is, emptied only once it is known to be no file that must be kept; with the
    // right to delete it, so that an incomplete table can be removed through this very handle.
    // Others may read it meanwhile, but neither write, rename nor remove it.
    for (const DWORD Access : {DWORD{GENERIC_WRITE | DELETE}, DWORD{GENERIC_WRITE}}) {
      H = Sys.CreateFileW(W.c_str(), Access, FILE_SHARE_READ, nullptr, OPEN_ALWAYS,
                          FILE_ATTRIBUTE_NORMAL, nullptr);
      // Refused the right to delete it (by the folder's rules, or by a reader that shares the
      // file but not its deletion): opened without that right, it is removed by name if need be.
      const DWORD Code = H == INVALID_HANDLE_VALUE ? ::GetLastError() : ERROR_SUCCESS;
      if (Code != ERROR_ACCESS_DENIED && Code != ERROR_SHARING_VIOLATION) break;
    }
  }
  if (H == INVALID_HANDLE_VALUE) {
    NoteLastError();
    return false;
  }
  BY_HANDLE_FILE_INFORMATION Info{};
  const bool Regular = ::GetFileType(H) == FILE_TYPE_DISK &&
                       ::GetFileInformationByHandle(H, &Info) != 0 &&
                       (Info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
  AdoptHandle(F, FromHandle(H), /*Writing=*/true, Name,
              Regular ? TFileKind::Regular : TFileKind::Stream);
  if (Regular) Kind = TOutputKind::RegularFile;
  return true;
}

bool PlatEmptyFile(TPlatformFile& F) {
  if (F.Handle == -1) {
    NoteSysError(ERROR_INVALID_HANDLE);
    return false;
  }
  if (!EmptyHandle(ToHandle(F.Handle))) {
    NoteLastError();
    return false;
  }
  return true;
}

bool PlatGuardOutput(const TPlatformFile& F, TOutputGuard& G, TDiscardNotes Notes) {
  PlatEndGuard(G);
  if (F.Handle == -1) return false;
  HANDLE Second = nullptr;
  const HANDLE Self = ::GetCurrentProcess();
  if (!::DuplicateHandle(Self, ToHandle(F.Handle), Self, &Second, 0, FALSE,
                         DUPLICATE_SAME_ACCESS)) {
    NoteLastError();
    return false;
  }
  AdoptHandle(G.Second, FromHandle(Second), /*Writing=*/true, F.Name);
  G.Name = F.Name;
  G.Notes = std::move(Notes);
  TOutputGuard* None = nullptr;
  if (!ArmedGuard.compare_exchange_strong(None, &G)) return true;  // another file holds it
  (void)::SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
  return true;
}

TDiscardResult PlatDiscardOutput(TPlatformFile& F, TOutputGuard& G, std::string& Reason) {
  // The failure being reported keeps its reason, whatever the emptying and the removal meet.
  const int Err = errno;
  const DWORD Code = LastSysCode;
  const int CodeErrno = LastSysErrno;
  const DWORD WinErr = ::GetLastError();
  Reason.clear();
  TDiscardResult R = TDiscardResult::Refused;
  DWORD Why = ERROR_INVALID_HANDLE;
  bool ByName = false;  // opened without the right to delete it, the file cannot go by its handle
  ::AcquireSRWLockExclusive(&OutputLock);
  if (G.Second.IsOpen()) R = EmptyAndRemove(G, Why, ByName);
  ::ReleaseSRWLockExclusive(&OutputLock);
  (void)PlatCloseWrite(F);
  PlatEndGuard(G);  // the last handle: a file marked for deletion goes now
  std::wstring W;
  if (ByName && SystemName(G.Name, W)) {
    // The name, which was the file itself while it was open, is removed as a name.
    if (::DeleteFileW(W.c_str()) != 0) {
      R = TDiscardResult::Removed;
    } else {
      Why = ::GetLastError();
      if (Why == ERROR_FILE_NOT_FOUND || Why == ERROR_PATH_NOT_FOUND) R = TDiscardResult::Gone;
    }
  }
  if (R == TDiscardResult::Refused) Reason = SystemMessage(Why);
  LastSysCode = Code;
  LastSysErrno = CodeErrno;
  errno = Err;
  ::SetLastError(WinErr);
  return R;
}

void PlatEndGuard(TOutputGuard& G) {
  // A console event's handler that took the guard holds the lock until the process ends: the
  // guard and its handle are not let go under it.
  ::AcquireSRWLockExclusive(&OutputLock);
  TOutputGuard* Self = &G;
  if (ArmedGuard.compare_exchange_strong(Self, nullptr)) {
    (void)::SetConsoleCtrlHandler(OnConsoleEvent, FALSE);
  }
  G.Second = TPlatformFile();
  ::ReleaseSRWLockExclusive(&OutputLock);
}

std::vector<std::string> PlatCommandLineArgs(int Argc, char** Argv) {
  std::vector<std::string> Args;
  int N = 0;
  const std::unique_ptr<LPWSTR, TLocalFreer> Wide(::CommandLineToArgvW(::GetCommandLineW(), &N));
  if (Wide == nullptr) {
    // Without the wide command line the run-time's own parameters serve.
    for (int I = 1; I < Argc && Argv != nullptr; ++I) Args.emplace_back(Argv[I]);
    return Args;
  }
  for (int I = 1; I < N; ++I) Args.push_back(WideToWtf8(Wide.get()[I]));
  return Args;
}

std::string_view PlatHelpSwitch() { return "/?"; }

// ---- console ----
bool PlatStdOutWriteLine(std::string_view Line) {
  // One write per line, made at once: the lines keep their order against the table and standard
  // error whatever the three are, and no line waits in a buffer that the end of the process could
  // lose.
  std::string Text = ShownWtf8(Line);
  Text.append("\r\n");
  return ConsoleWrite(Text);
}

bool PlatStdInReadLine() {
  const HANDLE In = ::GetStdHandle(STD_INPUT_HANDLE);
  if (In == nullptr || In == INVALID_HANDLE_VALUE) return true;  // no standard input: as its end
  for (;;) {
    char Ch = 0;
    DWORD Got = 0;
    if (!Sys.ReadFile(In, &Ch, 1, &Got, nullptr)) {
      const DWORD Code = ::GetLastError();
      if (Code == ERROR_BROKEN_PIPE || Code == ERROR_HANDLE_EOF || Code == ERROR_INVALID_HANDLE) {
        return true;
      }
      NoteSysError(Code);
      return false;
    }
    if (Got == 0 || Ch == '\n') return true;
  }
}

// ---- memory reserved for streams ----
bool PlatReserve(TReservation& R, int64_t Bytes) {
  PlatFreeReservation(R);
  if (Bytes <= 0) return false;
  const int64_t Reserved = StreamRoundUp(Bytes);
  // Reserved only: no memory is taken, nor counted against the commit limit, until committed.
  void* Region = ::VirtualAlloc(nullptr, static_cast<SIZE_T>(Reserved), MEM_RESERVE, PAGE_NOACCESS);
  if (Region == nullptr) return false;
  R.Base = static_cast<uint8_t*>(Region);
  R.Reserved = Reserved;
  return true;
}

bool PlatGrowReservation(TReservation& R, int64_t Usable) {
  Usable = std::min(StreamRoundUp(Usable), R.Reserved);
  if (Usable <= R.Usable) return false;
  if (::VirtualAlloc(R.Base + R.Usable, static_cast<SIZE_T>(Usable - R.Usable), MEM_COMMIT,
                     PAGE_READWRITE) == nullptr) {
    return false;
  }
  R.Usable = Usable;
  return true;
}

void PlatShrinkReservation(TReservation& R, int64_t Keep) {
  // The memory committed beyond Keep goes back; the address space goes with the whole.
  const int64_t Held = StreamRoundUp(std::max<int64_t>(Keep, 0));
  if (R.Base == nullptr || Held >= R.Usable) return;
  ::VirtualFree(R.Base + Held, static_cast<SIZE_T>(R.Usable - Held), MEM_DECOMMIT);
  R.Usable = Held;
}

void PlatFreeReservation(TReservation& R) {
  if (R.Base != nullptr) ::VirtualFree(R.Base, 0, MEM_RELEASE);
  R.Base = nullptr;
  R.Reserved = 0;
  R.Usable = 0;
}

// ---- memory ----
void* PlatAllocZeroed(size_t Bytes) {
  if (Bytes < kLargeBlock) return std::calloc(Bytes == 0 ? 1 : Bytes, 1);
  // Fresh committed pages read as zero. Large pages need a privilege that users seldom hold.
  return ::VirtualAlloc(nullptr, Bytes, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
}

void PlatFreeZeroed(void* P, size_t Bytes) {
  if (P == nullptr) return;
  if (Bytes < kLargeBlock) {
    std::free(P);
    return;
  }
  ::VirtualFree(P, 0, MEM_RELEASE);
}

void PlatAdviseHugePages(void*, size_t, size_t, size_t) {}

bool PlatRandomBytes(void* Buf, size_t N) {
  // RtlGenRandom (advapi32) takes a 32-bit length.
  constexpr size_t kMaxCall = size_t{1} << 30;
  auto* P = static_cast<uint8_t*>(Buf);
  for (size_t Done = 0; Done < N;) {
    const size_t Take = std::min(N - Done, kMaxCall);
    if (!::RtlGenRandom(P + Done, static_cast<ULONG>(Take))) return false;
    Done += Take;
  }
  return true;
}

void PlatGetMemStatus(TPlatMemStatus& S) {
  S = TPlatMemStatus{};
  // Where the extended query fails, the older one serves.
  {
    MEMORYSTATUSEX M{};
    M.dwLength = sizeof M;
    if (Sys.GlobalMemoryStatusEx(&M)) {
      S.MemoryLoad = static_cast<int32_t>(M.dwMemoryLoad);
      S.TotalPhys = M.ullTotalPhys;
      S.AvailPhys = M.ullAvailPhys;
      S.TotalPageFile = M.ullTotalPageFile;
      S.AvailPageFile = M.ullAvailPageFile;
      S.TotalVirtual = M.ullTotalVirtual;
      S.AvailVirtual = M.ullAvailVirtual;
      return;
    }
  }
  MEMORYSTATUS M{};
  M.dwLength = sizeof M;
  ::GlobalMemoryStatus(&M);
  S.MemoryLoad = static_cast<int32_t>(M.dwMemoryLoad);
  S.TotalPhys = M.dwTotalPhys;
  S.AvailPhys = M.dwAvailPhys;
  S.TotalPageFile = M.dwTotalPageFile;
  S.AvailPageFile = M.dwAvailPageFile;
  S.TotalVirtual = M.dwTotalVirtual;
  S.AvailVirtual = M.dwAvailVirtual;
}

uint64_t PlatPhysicalMemory() {
  TPlatMemStatus S;
  PlatGetMemStatus(S);
  return S.TotalPhys;
}

uint64_t PlatFreeAddressSpace() {
  TPlatMemStatus S;
  PlatGetMemStatus(S);
  return S.AvailVirtual;
}

// ---- settings and start-up ----
TUserValue PlatReadUserDword(std::string_view Key, std::string_view Name, uint32_t& Value) {
  Value = 0;
  std::wstring WKey;
  std::wstring WName;
  if (!Wtf8ToWide(Key, WKey) || !Wtf8ToWide(Name, WName)) return TUserValue::Missing;
  HKEY Raw = nullptr;
  if (::RegCreateKeyExW(HKEY_CURRENT_USER, WKey.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                        KEY_READ, nullptr, &Raw, nullptr) != ERROR_SUCCESS) {
    return TUserValue::Missing;
  }
  const TRegKey Opened(Raw);
  DWORD Type = REG_NONE;
  DWORD Got = 0;
  DWORD Size = sizeof Got;
  const LSTATUS Rc = ::RegQueryValueExW(Opened.get(), WName.c_str(), nullptr, &Type,
                                        reinterpret_cast<BYTE*>(&Got), &Size);
  if (Rc != ERROR_SUCCESS && Rc != ERROR_MORE_DATA) return TUserValue::Missing;
  // A value of any other type (text, 64 bits, bytes), or longer, is no 32-bit integer.
  if (Rc != ERROR_SUCCESS || Type != REG_DWORD || Size != sizeof Got) return TUserValue::NotDword;
  Value = Got;
  return TUserValue::Dword;
}

void PlatInitUserInterface(bool FlashTaskBar) {
  OSVERSIONINFOW V{};
  V.dwOSVersionInfoSize = sizeof V;
  if (!::GetVersionExW(&V)) return;
  const bool NtFive = V.dwPlatformId == VER_PLATFORM_WIN32_NT && V.dwMajorVersion >= 5;
  const bool AboveWin95 = V.dwPlatformId == VER_PLATFORM_WIN32_WINDOWS &&
                          (V.dwMajorVersion > 4 || (V.dwMajorVersion == 4 && V.dwMinorVersion > 0));
  // Neither change is saved to the user's profile: both last until the user logs off.
  if ((NtFive || AboveWin95) && !FlashTaskBar) {
    // The system refuses this unless the calling process may set the foreground window, which
    // a program started in the background often may not. A refusal leaves the session's timeout
    // as it was and changes nothing for the run, which has no message for it: ignored on purpose.
    (void)::SystemParametersInfoW(SPI_SETFOREGROUNDLOCKTIMEOUT, 0, nullptr, 0);
  }
  if (NtFive) {
    // The flag travels in the pointer parameter.
    PVOID On =
        reinterpret_cast<PVOID>(static_cast<uintptr_t>(TRUE));  // NOLINT(performance-no-int-to-ptr)
    (void)::SystemParametersInfoW(SPI_SETKEYBOARDCUES, 0, On, 0);
  }
}

bool PlatDebuggerPresent() { return ::IsDebuggerPresent() != 0; }

#ifdef TABULOR_TEST_HOOKS
namespace {

template <typename TCall>
TSystemCall SwapCall(TCall& Slot, TCall Own, TSystemCall Call) {
  const auto Before = reinterpret_cast<TSystemCall>(Slot);
  Slot = Call == nullptr ? Own : reinterpret_cast<TCall>(Call);
  return Before;
}

}  // namespace

TSystemCall PlatSwapSystemCallForTests(std::string_view Name, TSystemCall Call) {
  static const TSystemCalls Own;
  if (Name == "CreateFileW") return SwapCall(Sys.CreateFileW, Own.CreateFileW, Call);
  if (Name == "GetFileAttributesW") {
    return SwapCall(Sys.GetFileAttributesW, Own.GetFileAttributesW, Call);
  }
  if (Name == "ReadFile") return SwapCall(Sys.ReadFile, Own.ReadFile, Call);
  if (Name == "GetFileInformationByHandleEx") {
    return SwapCall(Sys.GetFileInformationByHandleEx, Own.GetFileInformationByHandleEx, Call);
  }
  if (Name == "GetFinalPathNameByHandleW") {
    return SwapCall(Sys.GetFinalPathNameByHandleW, Own.GetFinalPathNameByHandleW, Call);
  }
  if (Name == "FlushFileBuffers") return SwapCall(Sys.FlushFileBuffers, Own.FlushFileBuffers, Call);
  if (Name == "CloseHandle") return SwapCall(Sys.CloseHandle, Own.CloseHandle, Call);
  if (Name == "GlobalMemoryStatusEx") {
    return SwapCall(Sys.GlobalMemoryStatusEx, Own.GlobalMemoryStatusEx, Call);
  }
  return nullptr;
}
#endif

}  // namespace tabulor
