// The operating-system layer on Windows: files, console, memory, settings and start-up.
#include <windows.h>
// windows.h first: the headers below rely on its types.
#include <ntsecapi.h>
#include <shellapi.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "platform/platform.h"
#include "platform/platform_internal.h"

namespace tabulor {
namespace {

// Blocks of this size and more come straight from the system's page allocator.
constexpr size_t kLargeBlock = size_t{2} << 20;
// Console output collects up to this many bytes before it is written.
constexpr size_t kConsoleBufSize = size_t{64} << 10;
// The largest transfer handed to one ReadFile or WriteFile call.
constexpr int64_t kMaxTransfer = int64_t{1} << 30;
// Full paths at least this long are opened through the long-path form "\\?\".
constexpr size_t kLongPath = MAX_PATH - 12;
// The registry key of the settings under HKEY_CURRENT_USER.
constexpr wchar_t kSettingsKey[] = L"Software\\VELMORA";
// The extended memory query, looked up in kernel32 at run time.
constexpr char kExtendedMemQuery[] = "GlobalMemoryStatusEx";

// The portable file record keeps the handle as an integer.
HANDLE ToHandle(intptr_t H) {
  return reinterpret_cast<HANDLE>(H);  // NOLINT(performance-no-int-to-ptr)
}
intptr_t FromHandle(HANDLE H) { return reinterpret_cast<intptr_t>(H); }

// ---- the reason of a failure ----

// The last failure that a routine of this layer met: the system's code, and the errno value
// that stood for it. FatalIoError shows the system's own text while errno still says the same.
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

// ---- text conversions ----

// UTF-8 to UTF-16; false (with the system's code noted) for bytes that are not UTF-8.
bool Utf8ToWide(std::string_view Text, std::wstring& Wide) {
  Wide.clear();
  if (Text.empty()) return true;
  if (Text.size() > static_cast<size_t>(INT32_MAX)) {
    NoteSysError(ERROR_INVALID_PARAMETER);
    return false;
  }
  const int Len = static_cast<int>(Text.size());
  const int N = ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, Text.data(), Len, nullptr, 0);
  if (N <= 0) {
    NoteLastError();
    return false;
  }
  Wide.resize(static_cast<size_t>(N));
  ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, Text.data(), Len, Wide.data(), N);
  return true;
}

// UTF-16 to UTF-8; an unpaired surrogate becomes U+FFFD.
std::string WideToUtf8(std::wstring_view Wide) {
  if (Wide.empty() || Wide.size() > static_cast<size_t>(INT32_MAX / 3)) return std::string();
  const int Len = static_cast<int>(Wide.size());
  const int N = ::WideCharToMultiByte(CP_UTF8, 0, Wide.data(), Len, nullptr, 0, nullptr, nullptr);
  if (N <= 0) return std::string();
  std::string Text(static_cast<size_t>(N), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, Wide.data(), Len, Text.data(), N, nullptr, nullptr);
  return Text;
}

// The name as the system's file routines take it: UTF-16, and in the "\\?\" form when its full
// path is too long for the plain one. False for a name that is not UTF-8.
bool SystemName(const std::string& Name, std::wstring& Wide) {
  if (!Utf8ToWide(Name, Wide)) return false;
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
  return WideToUtf8(std::wstring_view(Buf, N));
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

// The length of the longest start of Text that ends on a whole UTF-8 character.
size_t WholeUtf8Prefix(std::string_view Text) {
  const size_t N = Text.size();
  for (size_t Back = 1; Back <= std::min<size_t>(N, 4); ++Back) {
    const auto B = static_cast<unsigned char>(Text[N - Back]);
    if ((B & 0xC0) == 0x80) continue;  // a continuation byte: look further back
    const size_t Need = B >= 0xF0 ? 4 : B >= 0xE0 ? 3 : B >= 0xC0 ? 2 : 1;
    return Need > Back ? N - Back : N;
  }
  return N;
}

// ---- console ----
struct TConsole {
  char Buf[kConsoleBufSize];
  size_t Used = 0;
  bool Ready = false;
  bool IsConsole = false;
  bool Failing = false;  // set while FatalIoError runs, so that it never loops
  HANDLE Out = nullptr;
};

TConsole& Console() {
  static TConsole C;
  return C;
}

void FlushAtExit() { PlatConsoleFlush(); }

void ConsoleSetUp(TConsole& C) {
  if (C.Ready) return;
  C.Ready = true;
  C.Out = ::GetStdHandle(STD_OUTPUT_HANDLE);
  C.IsConsole = IsConsoleHandle(C.Out);
  std::atexit(FlushAtExit);
}

// Writes the first N bytes of the console buffer and keeps the rest; false on a system error.
bool ConsoleWrite(TConsole& C, size_t N) {
  bool Ok = true;
  if (C.Out == nullptr || C.Out == INVALID_HANDLE_VALUE) {
    NoteSysError(ERROR_INVALID_HANDLE);
    Ok = false;
  } else if (C.IsConsole) {
    Ok = WriteConsoleText(C.Out, std::string_view(C.Buf, N));
  } else {
    Ok = WriteAll(C.Out, C.Buf, static_cast<int64_t>(N));
  }
  std::memmove(C.Buf, C.Buf + N, C.Used - N);
  C.Used -= N;
  return Ok;
}

// Writes out a full buffer. A console is given whole characters: one cut by the buffer's end
// waits for its rest.
void ConsoleFlushFull(TConsole& C) {
  const size_t Whole = C.IsConsole ? WholeUtf8Prefix(std::string_view(C.Buf, C.Used)) : C.Used;
  if (!ConsoleWrite(C, Whole)) FatalIoError("writing", "standard output");
}

void ConsoleAppend(TConsole& C, std::string_view Text) {
  while (!Text.empty()) {
    if (C.Used == kConsoleBufSize) ConsoleFlushFull(C);
    const size_t Take = std::min(Text.size(), kConsoleBufSize - C.Used);
    std::memcpy(C.Buf + C.Used, Text.data(), Take);
    C.Used += Take;
    Text.remove_prefix(Take);
  }
}

// ---- the memory query ----
std::string& MemQueryName() {
  static std::string Name = kExtendedMemQuery;
  return Name;
}

using TMemStatusEx = BOOL(WINAPI*)(LPMEMORYSTATUSEX);

// The figures for data are asked for before every allocation, and the query costs more than many
// of those (Wine answers it from the host's status files): they are kept for a second. The free
// address space of a 64-bit process moves meanwhile by no more than the memory it takes, which
// the physical figure already bounds far lower.
constexpr std::chrono::seconds kDataMemLife{1};
struct TDataMemCache {
  bool Valid = false;
  std::chrono::steady_clock::time_point At;
  uint64_t TotalPhys = 0;
  uint64_t AvailVirtual = 0;
};

TDataMemCache& DataMemCache() {
  static TDataMemCache C;
  return C;
}

// An open registry key, closed when it goes.
struct TRegKeyCloser {
  void operator()(HKEY Key) const { ::RegCloseKey(Key); }
};
using TRegKey = std::unique_ptr<std::remove_pointer_t<HKEY>, TRegKeyCloser>;

struct TLocalFreer {
  void operator()(LPWSTR* P) const { ::LocalFree(P); }
};

}  // namespace

// ---- files ----
void OsCloseHandle(intptr_t Handle) { ::CloseHandle(ToHandle(Handle)); }

void FatalIoError(std::string_view What, std::string_view FileName) {
  const int Err = errno;
  const bool FromSystem = LastSysCode != 0 && Err == LastSysErrno;
  const std::string Reason = FromSystem ? SystemMessage(LastSysCode) : std::strerror(Err);
  TConsole& C = Console();
  if (!C.Failing) {
    C.Failing = true;
    // What was already said comes first; a failing console is not tried again.
    if (C.Used > 0) (void)ConsoleWrite(C, C.Used);
    C.Used = 0;
  }
  std::string Msg = "Tabulor: input/output error while ";
  Msg.append(What);
  Msg.append(" ");
  Msg.append(FileName);
  Msg.append(": ");
  Msg.append(Reason);
  Msg.append("\r\n");
  const HANDLE StdErr = ::GetStdHandle(STD_ERROR_HANDLE);
  if (IsConsoleHandle(StdErr)) {
    (void)WriteConsoleText(StdErr, Msg);
  } else if (StdErr != nullptr && StdErr != INVALID_HANDLE_VALUE) {
    (void)WriteAll(StdErr, Msg.data(), static_cast<int64_t>(Msg.size()));
  }
  std::_Exit(1);
}

bool OsFileExists(const std::string& Name) {
  std::wstring W;
  if (Name.empty() || !SystemName(Name, W)) return false;
  const DWORD Attr = ::GetFileAttributesW(W.c_str());
  return Attr != INVALID_FILE_ATTRIBUTES && (Attr & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

int64_t OsFileSizeBytes(const std::string& Name) {
  // The directory search takes wildcards; a name with one is no single file.
  if (Name.empty() || Name.find_first_of("*?") != std::string::npos) return -1;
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

bool OsSameFile(const std::string& A, const std::string& B) {
  // The volume's serial number and the file's index identify a file as device and inode do.
  const auto Identify = [](const std::string& Name, BY_HANDLE_FILE_INFORMATION& Info) {
    std::wstring W;
    if (Name.empty() || !SystemName(Name, W)) return false;
    const HANDLE H =
        ::CreateFileW(W.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                      OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (H == INVALID_HANDLE_VALUE) return false;
    const bool Ok = ::GetFileInformationByHandle(H, &Info) != 0;
    ::CloseHandle(H);
    return Ok;
  };
  BY_HANDLE_FILE_INFORMATION IA{};
  BY_HANDLE_FILE_INFORMATION IB{};
  if (!Identify(A, IA) || !Identify(B, IB)) return false;
  return IA.dwVolumeSerialNumber == IB.dwVolumeSerialNumber &&
         IA.nFileIndexHigh == IB.nFileIndexHigh && IA.nFileIndexLow == IB.nFileIndexLow;
}

bool OsOpenRead(const std::string& Name, TPlatformFile& F) {
  std::wstring W;
  if (Name.empty() || !SystemName(Name, W)) return false;
  // Others may go on reading and writing the file; it is read from start to end.
  const HANDLE H =
      ::CreateFileW(W.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  if (H == INVALID_HANDLE_VALUE) return false;
  BY_HANDLE_FILE_INFORMATION Info{};
  if (::GetFileType(H) == FILE_TYPE_DISK && ::GetFileInformationByHandle(H, &Info) != 0 &&
      (Info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    ::CloseHandle(H);
    return false;
  }
  F.Handle = FromHandle(H);
  F.Writing = false;
  F.Name = Name;
  return true;
}

int64_t OsRead(TPlatformFile& F, void* Buf, int64_t N) {
  if (F.Handle == -1) {
    NoteSysError(ERROR_INVALID_HANDLE);
    FatalIoError("reading", F.Name);
  }
  char* P = static_cast<char*>(Buf);
  int64_t Total = 0;
  while (Total < N) {
    const DWORD Chunk = static_cast<DWORD>(std::min(N - Total, kMaxTransfer));
    DWORD Got = 0;
    if (!::ReadFile(ToHandle(F.Handle), P + Total, Chunk, &Got, nullptr)) {
      const DWORD Code = ::GetLastError();
      // A pipe whose writer has gone ends like a file.
      if (Code == ERROR_HANDLE_EOF || Code == ERROR_BROKEN_PIPE) break;
      NoteSysError(Code);
      FatalIoError("reading", F.Name);
    }
    if (Got == 0) break;
    Total += Got;
  }
  return Total;
}

void OsSeek(TPlatformFile& F, int64_t Pos) {
  if (Pos < 0) {
    NoteSysError(ERROR_NEGATIVE_SEEK);
    FatalIoError("seeking in", F.Name);
  }
  if (F.Handle == -1) {
    NoteSysError(ERROR_INVALID_HANDLE);
    FatalIoError("seeking in", F.Name);
  }
  LARGE_INTEGER To{};
  To.QuadPart = Pos;
  if (!::SetFilePointerEx(ToHandle(F.Handle), To, nullptr, FILE_BEGIN)) {
    NoteLastError();
    FatalIoError("seeking in", F.Name);
  }
}

void OsCloseRead(TPlatformFile& F) {
  if (F.Handle == -1) return;
  const HANDLE H = ToHandle(F.Handle);
  F.Handle = -1;
  if (!::CloseHandle(H)) {
    NoteLastError();
    FatalIoError("closing", F.Name);
  }
}

bool PlatCreateWrite(const std::string& Name, TPlatformFile& F) {
  CloseBeforeReuse(F);
  std::wstring W;
  if (Name.empty() || !SystemName(Name, W)) return false;
  // Bytes go out as they are: a CR LF line end stays CR LF.
  const HANDLE H = ::CreateFileW(W.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                                 FILE_ATTRIBUTE_NORMAL, nullptr);
  if (H == INVALID_HANDLE_VALUE) {
    NoteLastError();
    return false;
  }
  F.Handle = FromHandle(H);
  F.Writing = true;
  F.Name = Name;
  return true;
}

bool PlatWrite(TPlatformFile& F, const void* Buf, int64_t N) {
  if (F.Handle == -1) {
    NoteSysError(ERROR_INVALID_HANDLE);
    return false;
  }
  return WriteAll(ToHandle(F.Handle), Buf, N);
}

bool PlatCloseWrite(TPlatformFile& F) {
  if (F.Handle == -1) return true;
  const HANDLE H = ToHandle(F.Handle);
  F.Handle = -1;
  F.Writing = false;
  if (::CloseHandle(H)) return true;
  NoteLastError();
  return false;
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
  for (int I = 1; I < N; ++I) Args.push_back(WideToUtf8(Wide.get()[I]));
  return Args;
}

// ---- console ----
void PlatConsoleWriteLine(std::string_view Line) {
  if (CaptureConsoleLine(Line)) return;
  TConsole& C = Console();
  ConsoleSetUp(C);
  ConsoleAppend(C, Line);
  ConsoleAppend(C, "\r\n");
  if (C.IsConsole) PlatConsoleFlush();
}

void PlatConsoleFlush() {
  TConsole& C = Console();
  if (C.Used == 0 || C.Failing) return;
  ConsoleSetUp(C);
  if (!ConsoleWrite(C, C.Used)) FatalIoError("writing", "standard output");
}

void PlatConsoleReadLine() {
  if (ConsoleCaptured()) return;
  PlatConsoleFlush();
  const HANDLE In = ::GetStdHandle(STD_INPUT_HANDLE);
  if (In == nullptr || In == INVALID_HANDLE_VALUE) return;  // no standard input: as its end
  for (;;) {
    char Ch = 0;
    DWORD Got = 0;
    if (!::ReadFile(In, &Ch, 1, &Got, nullptr)) {
      const DWORD Code = ::GetLastError();
      if (Code == ERROR_BROKEN_PIPE || Code == ERROR_HANDLE_EOF || Code == ERROR_INVALID_HANDLE) {
        return;
      }
      NoteSysError(Code);
      FatalIoError("reading", "standard input");
    }
    if (Got == 0 || Ch == '\n') return;
  }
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
  // The extended query is looked up by name, so that a system without it takes the older one.
  const HMODULE Kernel = ::GetModuleHandleW(L"kernel32");
  const FARPROC Proc =
      Kernel == nullptr ? nullptr : ::GetProcAddress(Kernel, MemQueryName().c_str());
  if (Proc != nullptr) {
    const auto Query = reinterpret_cast<TMemStatusEx>(reinterpret_cast<void (*)()>(Proc));
    MEMORYSTATUSEX M{};
    M.dwLength = sizeof M;
    if (Query(&M)) {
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

void PlatGetDataMemory(uint64_t& TotalPhys, uint64_t& AvailVirtual) {
  TDataMemCache& C = DataMemCache();
  const auto Now = std::chrono::steady_clock::now();
  if (!C.Valid || Now - C.At >= kDataMemLife) {
    TPlatMemStatus S;
    PlatGetMemStatus(S);
    C.TotalPhys = S.TotalPhys;
    C.AvailVirtual = S.AvailVirtual;
    C.At = Now;
    C.Valid = true;
  }
  TotalPhys = C.TotalPhys;
  AvailVirtual = C.AvailVirtual;
}

void PlatSetMemQueryNameForTests(const std::string& Name) {
  MemQueryName() = Name.empty() ? std::string(kExtendedMemQuery) : Name;
  DataMemCache().Valid = false;
}

// ---- settings and start-up ----
bool PlatReadBoolSetting(std::string_view Name, bool& Exists, bool Default) {
  Exists = false;
  std::wstring WName;
  if (!Utf8ToWide(Name, WName)) return Default;
  HKEY Raw = nullptr;
  // Opened for reading; made when missing, as a first run leaves it for the user to fill.
  if (::RegCreateKeyExW(HKEY_CURRENT_USER, kSettingsKey, 0, nullptr, REG_OPTION_NON_VOLATILE,
                        KEY_READ, nullptr, &Raw, nullptr) != ERROR_SUCCESS) {
    return Default;
  }
  const TRegKey Key(Raw);
  DWORD Type = REG_NONE;
  DWORD Value = 0;
  DWORD Size = sizeof Value;
  const LSTATUS Rc = ::RegQueryValueExW(Key.get(), WName.c_str(), nullptr, &Type,
                                        reinterpret_cast<BYTE*>(&Value), &Size);
  if (Rc != ERROR_SUCCESS && Rc != ERROR_MORE_DATA) return Default;
  Exists = true;
  // Only a 32-bit integer counts; a value of any other type (text, 64 bits, bytes) is as unset.
  if (Rc != ERROR_SUCCESS || Type != REG_DWORD || Size != sizeof Value) return Default;
  return Value != 0;
}

void PlatInitUserInterface(bool FlashTaskBar) {
  RecordUserInterfaceCall(FlashTaskBar);
  OSVERSIONINFOW V{};
  V.dwOSVersionInfoSize = sizeof V;
  if (!::GetVersionExW(&V)) return;
  const bool NtFive = V.dwPlatformId == VER_PLATFORM_WIN32_NT && V.dwMajorVersion >= 5;
  const bool AboveWin95 = V.dwPlatformId == VER_PLATFORM_WIN32_WINDOWS &&
                          (V.dwMajorVersion > 4 || (V.dwMajorVersion == 4 && V.dwMinorVersion > 0));
  // Neither change is saved to the user's profile: both last until the user logs off.
  if ((NtFive || AboveWin95) && !FlashTaskBar) {
    (void)::SystemParametersInfoW(SPI_SETFOREGROUNDLOCKTIMEOUT, 0, nullptr, 0);
  }
  if (NtFive) {
    // The flag travels in the pointer parameter.
    PVOID On =
        reinterpret_cast<PVOID>(static_cast<uintptr_t>(TRUE));  // NOLINT(performance-no-int-to-ptr)
    (void)::SystemParametersInfoW(SPI_SETKEYBOARDCUES, 0, On, 0);
  }
}

// Windows gives its status through calls, not files: nothing to redirect.
void PlatSetSystemRootForTests(const std::string&) { DataMemCache().Valid = false; }

bool PlatDebuggerPresent() { return ::IsDebuggerPresent() != 0; }

}  // namespace tabulor
