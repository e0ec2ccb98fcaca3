// The operating-system layer on POSIX systems (Linux first).
#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/platform.h"
#include "platform/platform_internal.h"
#include "text/blanks.h"

#ifdef TABULOR_TEST_HOOKS
#include "testhooks.h"
#endif

namespace tabulor {
namespace {

// Blocks of this size and more are mapped on their own, aligned for huge pages.
constexpr size_t kHugeBlock = size_t{2} << 20;
// The user address space of a 64-bit process without a limit (47 bits).
constexpr uint64_t kUserAddressSpace = uint64_t{1} << 47;
// Longest status file read.
constexpr size_t kMaxSmallFile = 1 << 20;

#ifdef TABULOR_TEST_HOOKS
// Where the kernel's /proc and /sys files are read from: empty for the real ones.
std::string SystemRoot;
#endif

// The name of one of the kernel's status files.
std::string SystemFile(std::string_view Path) {
#ifdef TABULOR_TEST_HOOKS
  return SystemRoot + std::string(Path);
#else
  return std::string(Path);
#endif
}

// The size of a page of memory (of the normal size).
int64_t PageBytes() {
  static const int64_t Page = [] {
    const long P = ::sysconf(_SC_PAGESIZE);
    return P > 0 ? static_cast<int64_t>(P) : int64_t{4096};
  }();
  return Page;
}

// N rounded up to whole pages of memory.
int64_t PageRoundUp(int64_t N) { return (N + PageBytes() - 1) / PageBytes() * PageBytes(); }

int OpenRetry(const char* Name, int Flags, mode_t Mode) {
  int Fd = -1;
  do {
    Fd = ::open(Name, Flags, Mode);
  } while (Fd == -1 && errno == EINTR);
  return Fd;
}

// A closed pipe must come back as EPIPE from write(2), and a write past the file size limit as
// EFBIG, not end the process unannounced. Every write of this layer asks for it first.
void IgnoreBrokenPipes() {
  static bool Done = false;
  if (Done) return;
  Done = true;
  ::signal(SIGPIPE, SIG_IGN);
  ::signal(SIGXFSZ, SIG_IGN);
}

// Writes all N bytes to Fd; false with errno set when the system refuses.
bool WriteAll(int Fd, const void* Buf, int64_t N) {
  IgnoreBrokenPipes();
  const char* P = static_cast<const char*>(Buf);
  while (N > 0) {
    const size_t Chunk = static_cast<size_t>(std::min<int64_t>(N, int64_t{1} << 30));
    const ssize_t Done = ::write(Fd, P, Chunk);
    if (Done < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (Done == 0) {
      errno = EIO;
      return false;
    }
    P += Done;
    N -= Done;
  }
  return true;
}

// Reads a small text file (a status file) whole; false when it cannot be read.
bool ReadSmallFile(const std::string& Name, std::string& Text) {
  Text.clear();
  const int Fd = OpenRetry(Name.c_str(), O_RDONLY | O_CLOEXEC, 0);
  if (Fd == -1) return false;
  char Buf[4096];
  bool Ok = true;
  while (Text.size() < kMaxSmallFile) {
    const ssize_t Got = ::read(Fd, Buf, sizeof Buf);
    if (Got < 0) {
      if (errno == EINTR) continue;
      Ok = false;
      break;
    }
    if (Got == 0) break;
    Text.append(Buf, static_cast<size_t>(Got));
  }
  ::close(Fd);
  return Ok;
}

// Calls Each(Line) for every line of Text.
template <typename F>
void ForEachLine(std::string_view Text, F Each) {
  while (!Text.empty()) {
    const size_t End = Text.find('\n');
    const std::string_view Line = Text.substr(0, End);
    Each(Line);
    if (End == std::string_view::npos) break;
    Text.remove_prefix(End + 1);
  }
}

// The number of the line "Key: <number> kB" in /proc/meminfo style text, in bytes.
bool FindKBLine(std::string_view Text, std::string_view Key, uint64_t& Bytes) {
  bool Found = false;
  ForEachLine(Text, [&](std::string_view Line) {
    if (Found || Line.size() <= Key.size() || Line.substr(0, Key.size()) != Key ||
        Line[Key.size()] != ':') {
      return;
    }
    const std::string_view Rest = TrimBlanks(Line.substr(Key.size() + 1));
    uint64_t KB = 0;
    const auto [Ptr, Ec] = std::from_chars(Rest.data(), Rest.data() + Rest.size(), KB);
    if (Ec != std::errc()) return;
    Bytes = KB > (UINT64_MAX >> 10) ? UINT64_MAX : KB << 10;
    Found = true;
  });
  return Found;
}

// A cgroup limit file holds a byte count or "max".
bool ReadByteCountFile(const std::string& Name, uint64_t& Value) {
  std::string Text;
  if (!ReadSmallFile(Name, Text)) return false;
  const std::string_view V = TrimBlanks(Text);
  const auto [Ptr, Ec] = std::from_chars(V.data(), V.data() + V.size(), Value);
  return Ec == std::errc() && Ptr == V.data() + V.size();
}

// True when the comma-separated list names the controller.
bool HasController(std::string_view List, std::string_view Name) {
  while (!List.empty()) {
    const size_t Comma = List.find(',');
    if (List.substr(0, Comma) == Name) return true;
    if (Comma == std::string_view::npos) break;
    List.remove_prefix(Comma + 1);
  }
  return false;
}

// The tightest memory limit of this process's cgroup and its ancestors, with the usage of the
// cgroup that sets it. False when no limit applies.
bool CgroupLimit(uint64_t& Limit, uint64_t& Usage) {
  std::string Self;
  if (!ReadSmallFile(SystemFile("/proc/self/cgroup"), Self)) return false;
  bool Found = false;
  const auto Consider = [&](const std::string& LimitFile, const std::string& UsageFile) {
    uint64_t L = 0;
    if (!ReadByteCountFile(LimitFile, L)) return;
    if (Found && L >= Limit) return;
    uint64_t U = 0;
    if (!ReadByteCountFile(UsageFile, U)) U = 0;
    Limit = L;
    Usage = U;
    Found = true;
  };
  ForEachLine(Self, [&](std::string_view Line) {
    // "0::/path" for the unified hierarchy, "N:memory:/path" (or "N:...,memory,...:/path").
    const size_t C1 = Line.find(':');
    if (C1 == std::string_view::npos) return;
    const size_t C2 = Line.find(':', C1 + 1);
    if (C2 == std::string_view::npos) return;
    const std::string_view Controllers = Line.substr(C1 + 1, C2 - C1 - 1);
    std::string Path(TrimBlanks(Line.substr(C2 + 1)));
    std::vector<std::string> Bases;
    std::string LimitName;
    std::string UsageName;
    if (Controllers.empty()) {
      // The unified hierarchy, mounted alone or beside the older one.
      Bases = {SystemFile("/sys/fs/cgroup"), SystemFile("/sys/fs/cgroup/unified")};
      LimitName = "/memory.max";
      UsageName = "/memory.current";
    } else if (HasController(Controllers, "memory")) {
      Bases = {SystemFile("/sys/fs/cgroup/memory")};
      LimitName = "/memory.limit_in_bytes";
      UsageName = "/memory.usage_in_bytes";
    } else {
      return;
    }
    while (!Path.empty() && Path.back() == '/') Path.pop_back();
    // The cgroup's own limit and those of its ancestors all apply.
    for (const std::string& Base : Bases) {
      std::string Dir = Path;
      for (;;) {
        std::string Folder = Base;
        Folder += Dir;
        Consider(Folder + LimitName, Folder + UsageName);
        if (Dir.empty()) break;
        const size_t Slash = Dir.rfind('/');
        Dir.resize(Slash == std::string::npos ? 0 : Slash);
      }
    }
  });
  return Found;
}

// The bytes the process's address space uses now (first field of /proc/self/statm, in pages).
uint64_t CurrentVirtualBytes() {
  std::string Text;
  if (!ReadSmallFile(SystemFile("/proc/self/statm"), Text)) return 0;
  uint64_t Pages = 0;
  const auto [Ptr, Ec] = std::from_chars(Text.data(), Text.data() + Text.size(), Pages);
  if (Ec != std::errc()) return 0;
  const long PageSize = ::sysconf(_SC_PAGESIZE);
  return Pages * static_cast<uint64_t>(PageSize > 0 ? PageSize : 4096);
}

// The address space: the limit of RLIMIT_AS (ulimit -v) or the whole user space, and what is
// free of it. Without a limit the space is so large that the part in use matters only when
// Exact is asked for.
void AddressSpace(bool Exact, uint64_t& Total, uint64_t& Avail) {
  struct rlimit Lim {};
  uint64_t Space = kUserAddressSpace;
  bool Limited = false;
  if (::getrlimit(RLIMIT_AS, &Lim) == 0 && Lim.rlim_cur != RLIM_INFINITY) {
    Space = std::min<uint64_t>(Space, static_cast<uint64_t>(Lim.rlim_cur));
    Limited = true;
  }
  const uint64_t Used = (Exact || Limited) ? CurrentVirtualBytes() : 0;
  Total = Space;
  Avail = Used < Space ? Space - Used : 0;
}

// ---- names of descriptors ----

// The descriptor that a name of this process's own descriptors leads to (/dev/stdin, /dev/stdout,
// /dev/stderr, /dev/fd/N, /proc/self/fd/N), or -1 for any other name.
int DescriptorOfName(std::string_view Name) {
  if (Name == "/dev/stdin") return STDIN_FILENO;
  if (Name == "/dev/stdout") return STDOUT_FILENO;
  if (Name == "/dev/stderr") return STDERR_FILENO;
  for (const std::string_view Folder :
       {std::string_view("/dev/fd/"), std::string_view("/proc/self/fd/")}) {
    if (Name.substr(0, Folder.size()) != Folder) continue;
    const std::string_view Digits = Name.substr(Folder.size());
    int Fd = -1;
    const auto [Ptr, Ec] = std::from_chars(Digits.data(), Digits.data() + Digits.size(), Fd);
    if (Digits.empty() || Ec != std::errc() || Ptr != Digits.data() + Digits.size() || Fd < 0) {
      return -1;
    }
    return Fd;
  }
  return -1;
}

// True when Fd is open for writing.
bool OpenForWriting(int Fd) {
  const int Flags = ::fcntl(Fd, F_GETFL);
  return Flags != -1 && ((Flags & O_ACCMODE) == O_WRONLY || (Flags & O_ACCMODE) == O_RDWR);
}

TFileKind KindOf(const struct stat& St) {
  return S_ISREG(St.st_mode) ? TFileKind::Regular : TFileKind::Stream;
}

// Standard output, else standard error, when it is open for writing on the file that Name leads
// to; -1 otherwise.
int StdStreamOfFile(const std::string& Name) {
  struct stat Target {};
  if (::stat(Name.c_str(), &Target) != 0) return -1;
  for (const int Fd : {STDOUT_FILENO, STDERR_FILENO}) {
    struct stat St {};
    if (::fstat(Fd, &St) == 0 && St.st_dev == Target.st_dev && St.st_ino == Target.st_ino &&
        OpenForWriting(Fd)) {
      return Fd;
    }
  }
  return -1;
}

// Two files of a disk are one when their device and file number agree; anything else (a pipe, a
// device) is no file that could be emptied.
TSameness SameStat(const struct stat& A, const struct stat& B) {
  if (!S_ISREG(A.st_mode) || !S_ISREG(B.st_mode)) return TSameness::Different;
  return A.st_dev == B.st_dev && A.st_ino == B.st_ino ? TSameness::Same : TSameness::Different;
}

// ---- incomplete outputs ----

// Empties the file of Fd, again when a signal interrupts it: 0, or the reason of the failure.
// Safe in a signal handler.
int TruncateToEmpty(int Fd) {
  int Result = -1;
  do {
    Result = ::ftruncate(Fd, 0);
  } while (Result != 0 && errno == EINTR);
  return Result == 0 ? 0 : errno;
}

// Empties the file of Fd and removes Name when it still leads to that very file and is no
// symbolic link. Only calls that are safe in a signal handler; Err is the reason of a refusal.
TDiscardResult EmptyAndRemove(int Fd, const char* Name, int& Err) {
  Err = 0;
  const int TruncateErr = TruncateToEmpty(Fd);
  struct stat Own {};
  struct stat At {};
  TDiscardResult R = TDiscardResult::Removed;
  if (::fstat(Fd, &Own) != 0) {
    Err = errno;
    R = TDiscardResult::Refused;
  } else if (::lstat(Name, &At) != 0) {
    Err = errno;
    R = Err == ENOENT || Err == ENOTDIR ? TDiscardResult::Gone : TDiscardResult::Refused;
  } else if (S_ISLNK(At.st_mode)) {
    R = TDiscardResult::Linked;
  } else if (At.st_dev != Own.st_dev || At.st_ino != Own.st_ino) {
    R = TDiscardResult::Replaced;
  } else if (::unlink(Name) != 0) {
    Err = errno;
    R = Err == ENOENT ? TDiscardResult::Gone : TDiscardResult::Refused;
  }
  // A file left under some name but not emptied still holds rows: that is a refusal too.
  if (TruncateErr != 0 && R != TDiscardResult::Removed && R != TDiscardResult::Gone) {
    Err = TruncateErr;
    R = TDiscardResult::Refused;
  }
  return R;
}

// The guard whose file an interrupt empties; one at a time.
std::atomic<TOutputGuard*> ArmedGuard{nullptr};
static_assert(std::atomic<TOutputGuard*>::is_always_lock_free, "read in a signal handler");
constexpr std::array<int, 3> kInterrupts = {SIGINT, SIGTERM, SIGHUP};
// The dispositions the guard replaced, restored when it ends; not installed where inherited as
// ignored.
std::array<struct sigaction, 3> OldActions{};
std::array<bool, 3> Installed{};

void WriteRaw(int Fd, const char* P, size_t N) {
  while (N > 0) {
    const ssize_t Done = ::write(Fd, P, N);
    if (Done < 0 && errno == EINTR) continue;
    if (Done <= 0) return;
    P += Done;
    N -= static_cast<size_t>(Done);
  }
}

extern "C" void OnInterrupt(int Sig) {
  const int SavedErrno = errno;
  if (TOutputGuard* G = ArmedGuard.exchange(nullptr)) {
    int Err = 0;
    const TDiscardResult R =
        EmptyAndRemove(static_cast<int>(G->Second.Handle), G->Name.c_str(), Err);
    if (const std::string* Note = NoteOf(*G, R); Note != nullptr && !Note->empty()) {
      WriteRaw(STDERR_FILENO, Note->data(), Note->size());
      WriteRaw(STDERR_FILENO, "\n", 1);
    }
  }
  errno = SavedErrno;
  // SA_RESETHAND gave the signal its default action back; the handler's mask holds the raised
  // signal until it returns, and then the process ends as the signal would have ended it.
  ::raise(Sig);
}

}  // namespace

// ---- files ----
void OsCloseHandle(intptr_t Handle) { ::close(static_cast<int>(Handle)); }

std::string PlatLastErrorText() { return std::strerror(errno); }

std::string PlatFailureText() { return std::strerror(errno); }

void PlatErrorWriteLine(std::string_view Line) {
  const int Err = errno;
  std::string Text(Line);
  Text.push_back('\n');
  (void)WriteAll(STDERR_FILENO, Text.data(), static_cast<int64_t>(Text.size()));
  errno = Err;
}

bool PlatFileExists(const std::string& Name) {
  struct stat St {};
  if (::stat(Name.c_str(), &St) != 0) return false;
  if (S_ISDIR(St.st_mode)) {
    errno = EISDIR;  // the reason PlatLastErrorText gives
    return false;
  }
  return true;
}

int64_t OsFileSizeBytes(const std::string& Name) {
  struct stat St {};
  if (::stat(Name.c_str(), &St) != 0 || S_ISDIR(St.st_mode)) return -1;
  return static_cast<int64_t>(St.st_size);
}

int64_t PlatOpenFileSizeBytes(const TPlatformFile& F) {
  struct stat St {};
  if (F.Handle == -1 || ::fstat(static_cast<int>(F.Handle), &St) != 0 || !S_ISREG(St.st_mode)) {
    return -1;
  }
  return static_cast<int64_t>(St.st_size);
}

bool PlatOpenRead(const std::string& Name, TPlatformFile& F) {
  CloseBeforeReuse(F);
  int Fd = OpenRetry(Name.c_str(), O_RDONLY | O_CLOEXEC, 0);
  if (Fd == -1 && errno == ENXIO) {
    // A socket has no name to open; one that this process holds is read through its descriptor.
    const int Own = DescriptorOfName(Name);
    if (Own >= 0) Fd = ::fcntl(Own, F_DUPFD_CLOEXEC, 0);
  }
  if (Fd == -1) return false;
  struct stat St {};
  const int Err = ::fstat(Fd, &St) != 0 ? errno : S_ISDIR(St.st_mode) ? EISDIR : 0;
  if (Err != 0) {
    ::close(Fd);
    errno = Err;  // the reason PlatLastErrorText gives
    return false;
  }
  AdoptHandle(F, Fd, /*Writing=*/false, Name, KindOf(St));
  return true;
}

namespace {

// Reads N bytes from Pos on (from where the last read ended when Pos is -1), or fewer at the end;
// -1 when the system reports an error.
int64_t ReadFully(TPlatformFile& F, void* Buf, int64_t N, int64_t Pos) {
  if (N <= 0) return 0;
  if (Pos < -1 || F.Handle == -1) {
    errno = F.Handle == -1 ? EBADF : EINVAL;
    return -1;
  }
  static_assert(sizeof(off_t) == 8, "64-bit file offsets");
  const int Fd = static_cast<int>(F.Handle);
  char* P = static_cast<char*>(Buf);
  int64_t Total = 0;
  while (Total < N) {
    const size_t Chunk = static_cast<size_t>(std::min<int64_t>(N - Total, int64_t{1} << 30));
    const ssize_t Got = Pos < 0 ? ::read(Fd, P + Total, Chunk)
                                : ::pread(Fd, P + Total, Chunk, static_cast<off_t>(Pos + Total));
    if (Got < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    if (Got == 0) break;
    Total += Got;
  }
  return Total;
}

}  // namespace

int64_t PlatRead(TPlatformFile& F, void* Buf, int64_t N) { return ReadFully(F, Buf, N, -1); }

int64_t PlatReadAt(TPlatformFile& F, int64_t Pos, void* Buf, int64_t N) {
  if (Pos < 0 && N > 0) {
    errno = EINVAL;
    return -1;
  }
  return ReadFully(F, Buf, N, Pos);
}

bool PlatCloseRead(TPlatformFile& F) {
  if (F.Handle == -1) return true;
  const int Fd = static_cast<int>(F.Handle);
  F.Handle = -1;
  // Linux releases the descriptor even when close reports EINTR; nothing is lost on a read file.
  return ::close(Fd) == 0 || errno == EINTR;
}

TSameness PlatSameOpenFile(const TPlatformFile& A, const TPlatformFile& B) {
  if (!A.IsOpen() || !B.IsOpen()) return TSameness::Different;
  struct stat SA {};
  struct stat SB {};
  if (::fstat(static_cast<int>(A.Handle), &SA) != 0 ||
      ::fstat(static_cast<int>(B.Handle), &SB) != 0) {
    return TSameness::Unknown;
  }
  return SameStat(SA, SB);
}

TSameness PlatNameIsFile(const std::string& Name, const TPlatformFile& F) {
  if (Name.empty() || !F.IsOpen()) return TSameness::Different;
  struct stat SF {};
  if (::fstat(static_cast<int>(F.Handle), &SF) != 0) return TSameness::Unknown;
  if (!S_ISREG(SF.st_mode)) return TSameness::Different;
  struct stat SN {};
  if (::stat(Name.c_str(), &SN) != 0) {
    // A loop of links, a folder that may not be searched, an I/O error: the file cannot be told.
    return errno == ENOENT || errno == ENOTDIR || errno == ENAMETOOLONG ? TSameness::Different
                                                                        : TSameness::Unknown;
  }
  return SameStat(SF, SN);
}

bool PlatCreateWrite(const std::string& Name, TPlatformFile& F) {
  CloseBeforeReuse(F);
  const int Fd = OpenRetry(Name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (Fd == -1) return false;
  AdoptHandle(F, Fd, /*Writing=*/true, Name);
  return true;
}

bool PlatWrite(TPlatformFile& F, const void* Buf, int64_t N) {
  if (F.Handle == -1) {
    errno = EBADF;
    return false;
  }
  return WriteAll(static_cast<int>(F.Handle), Buf, N);
}

bool PlatCloseWrite(TPlatformFile& F) {
  if (F.Handle == -1) return true;
  const int Fd = static_cast<int>(F.Handle);
  F.Handle = -1;
  F.Writing = false;
  // An interrupted close has released the descriptor on Linux, but nothing says that the data
  // reached the file: it counts as a failure, and the descriptor is not closed again.
  return ::close(Fd) == 0;
}

bool PlatCreateOutput(const std::string& Name, TPlatformFile& F, TOutputKind& Kind) {
  Kind = TOutputKind::Other;
  CloseBeforeReuse(F);
  IgnoreBrokenPipes();
  // A stream this process was given is written through its own descriptor, sharing its position
  // and its append mode: a second open of its file would start at the beginning, and a socket
  // cannot be opened by name at all.
  int Stream = DescriptorOfName(Name);
  if (Stream >= 0 && !OpenForWriting(Stream)) Stream = -1;
  if (Stream < 0) Stream = StdStreamOfFile(Name);
  if (Stream >= 0) {
    const int Dup = ::fcntl(Stream, F_DUPFD_CLOEXEC, 0);
    if (Dup == -1) return false;
    AdoptHandle(F, Dup, /*Writing=*/true, Name, TFileKind::Stream);
    Kind = TOutputKind::StdStream;
    return true;
  }
  const int Fd = OpenRetry(Name.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
  if (Fd == -1) return false;
  struct stat St {};
  const TFileKind FileKind = ::fstat(Fd, &St) == 0 ? KindOf(St) : TFileKind::Stream;
  AdoptHandle(F, Fd, /*Writing=*/true, Name, FileKind);
  if (FileKind == TFileKind::Regular) Kind = TOutputKind::RegularFile;
  return true;
}

bool PlatEmptyFile(TPlatformFile& F) {
  if (F.Handle == -1) {
    errno = EBADF;
    return false;
  }
  const int Fd = static_cast<int>(F.Handle);
  const int Err = TruncateToEmpty(Fd);
  if (Err != 0) {
    errno = Err;
    return false;
  }
  return ::lseek(Fd, 0, SEEK_SET) == 0;
}

bool PlatGuardOutput(const TPlatformFile& F, TOutputGuard& G, TDiscardNotes Notes) {
  PlatEndGuard(G);
  if (F.Handle == -1) return false;
  const int Second = ::fcntl(static_cast<int>(F.Handle), F_DUPFD_CLOEXEC, 0);
  if (Second == -1) return false;
  AdoptHandle(G.Second, Second, /*Writing=*/true, F.Name);
  G.Name = F.Name;
  G.Notes = std::move(Notes);
  TOutputGuard* None = nullptr;
  if (!ArmedGuard.compare_exchange_strong(None, &G)) return true;  // another file holds them
  struct sigaction Act {};
  Act.sa_handler = OnInterrupt;
  Act.sa_flags = SA_RESETHAND | SA_NODEFER;
  sigemptyset(&Act.sa_mask);
  for (const int Sig : kInterrupts) sigaddset(&Act.sa_mask, Sig);
  for (size_t I = 0; I < kInterrupts.size(); ++I) {
    Installed[I] = false;
    if (::sigaction(kInterrupts[I], nullptr, &OldActions[I]) != 0) continue;
    // A signal the process was started to ignore (a background job's Ctrl+C) stays ignored.
    if (OldActions[I].sa_handler == SIG_IGN) continue;
    Installed[I] = ::sigaction(kInterrupts[I], &Act, nullptr) == 0;
  }
  return true;
}

TDiscardResult PlatDiscardOutput(TPlatformFile& F, TOutputGuard& G, std::string& Reason) {
  const int Failure = errno;
  Reason.clear();
  TDiscardResult R = TDiscardResult::Refused;
  int Err = EBADF;
  if (G.Second.IsOpen()) R = EmptyAndRemove(static_cast<int>(G.Second.Handle), G.Name.c_str(), Err);
  if (R == TDiscardResult::Refused) Reason = std::strerror(Err);
  (void)PlatCloseWrite(F);
  PlatEndGuard(G);
  errno = Failure;
  return R;
}

void PlatEndGuard(TOutputGuard& G) {
  TOutputGuard* Self = &G;
  if (ArmedGuard.compare_exchange_strong(Self, nullptr)) {
    for (size_t I = 0; I < kInterrupts.size(); ++I) {
      if (Installed[I]) (void)::sigaction(kInterrupts[I], &OldActions[I], nullptr);
      Installed[I] = false;
    }
  }
  G.Second = TPlatformFile();
}

std::vector<std::string> PlatCommandLineArgs(int Argc, char** Argv) {
  if (Argc <= 1 || Argv == nullptr) return {};
  return std::vector<std::string>(Argv + 1, Argv + Argc);
}

std::string_view PlatHelpSwitch() { return {}; }

// ---- memory reserved for streams ----
bool PlatReserve(TReservation& R, int64_t Bytes) {
  PlatFreeReservation(R);
  if (Bytes <= 0) return false;
  const int64_t Reserved = PageRoundUp(Bytes);
  // Reserved without access: no memory is taken, nor counted against the system's commit limit.
  void* Region =
      ::mmap(nullptr, static_cast<size_t>(Reserved), PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (Region == MAP_FAILED) return false;
  R.Base = static_cast<uint8_t*>(Region);
  R.Reserved = Reserved;
  return true;
}

bool PlatGrowReservation(TReservation& R, int64_t Usable) {
  Usable = std::min(PageRoundUp(Usable), R.Reserved);
  if (Usable <= R.Usable) return false;
  if (::mprotect(R.Base + R.Usable, static_cast<size_t>(Usable - R.Usable),
                 PROT_READ | PROT_WRITE) != 0) {
    return false;
  }
  R.Usable = Usable;
  return true;
}

void PlatShrinkReservation(TReservation& R, int64_t Keep) {
  const int64_t Held = PageRoundUp(std::max<int64_t>(Keep, 0));
  if (R.Base == nullptr || Held >= R.Reserved) return;
  ::munmap(R.Base + Held, static_cast<size_t>(R.Reserved - Held));
  R.Reserved = Held;
  R.Usable = std::min(R.Usable, Held);
  if (Held == 0) R.Base = nullptr;
}

void PlatFreeReservation(TReservation& R) {
  if (R.Base != nullptr) ::munmap(R.Base, static_cast<size_t>(R.Reserved));
  R.Base = nullptr;
  R.Reserved = 0;
  R.Usable = 0;
}

// ---- console ----
bool PlatStdOutWriteLine(std::string_view Line) {
  // One write per line, made at once: the lines keep their order against the table and standard
  // error whatever the three are, and no line waits in a buffer that a signal could lose.
  std::string Text;
  Text.reserve(Line.size() + 1);
  Text.append(Line).push_back('\n');
  return WriteAll(STDOUT_FILENO, Text.data(), static_cast<int64_t>(Text.size()));
}

bool PlatStdInReadLine() {
  for (;;) {
    char Ch = 0;
    const ssize_t Got = ::read(STDIN_FILENO, &Ch, 1);
    if (Got < 0) {
      if (errno == EINTR) continue;
      return errno == EBADF;  // no standard input at all: as its end
    }
    if (Got == 0 || Ch == '\n') return true;
  }
}

// ---- memory ----
void* PlatAllocZeroed(size_t Bytes) {
  if (Bytes < kHugeBlock) return std::calloc(Bytes == 0 ? 1 : Bytes, 1);
  // Map one huge page more than needed and cut the ends so that the block starts on a huge-page
  // boundary; fresh anonymous pages read as zero.
  if (Bytes > SIZE_MAX - 2 * kHugeBlock) return nullptr;
  const size_t Len = (Bytes + kHugeBlock - 1) / kHugeBlock * kHugeBlock;
  const size_t MapLen = Len + kHugeBlock;
  void* Raw = ::mmap(nullptr, MapLen, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (Raw == MAP_FAILED) return nullptr;
  const size_t Misalign = reinterpret_cast<uintptr_t>(Raw) % kHugeBlock;
  const size_t Head = Misalign == 0 ? 0 : kHugeBlock - Misalign;
  const size_t Tail = MapLen - Head - Len;
  uint8_t* Block = static_cast<uint8_t*>(Raw) + Head;
  if (Head > 0) ::munmap(Raw, Head);
  if (Tail > 0) ::munmap(Block + Len, Tail);
  // No huge pages until a dense fill asks for them: one value written into a huge page would make
  // all of it resident, so a file that scatters a few values over a large block could fill memory.
  (void)::madvise(Block, Len, MADV_NOHUGEPAGE);
  return Block;
}

void PlatAdviseHugePages(void* Block, size_t BlockBytes, size_t Offset, size_t Bytes) {
  if (Block == nullptr || BlockBytes < kHugeBlock || Bytes == 0 || Offset > BlockBytes ||
      Bytes > BlockBytes - Offset) {
    return;
  }
  // The huge pages that the range touches, all inside the block's mapping of whole huge pages.
  const size_t First = Offset / kHugeBlock * kHugeBlock;
  const size_t Last = (Offset + Bytes - 1) / kHugeBlock * kHugeBlock + kHugeBlock;
  (void)::madvise(static_cast<uint8_t*>(Block) + First, Last - First, MADV_HUGEPAGE);
}

void PlatFreeZeroed(void* P, size_t Bytes) {
  if (P == nullptr) return;
  if (Bytes < kHugeBlock) {
    std::free(P);
    return;
  }
  const size_t Len = (Bytes + kHugeBlock - 1) / kHugeBlock * kHugeBlock;
  ::munmap(P, Len);
}

bool PlatRandomBytes(void* Buf, size_t N) {
  // getentropy serves at most 256 bytes a call.
  constexpr size_t kMaxEntropyCall = 256;
  auto* P = static_cast<uint8_t*>(Buf);
  size_t Done = 0;
  while (Done < N && ::getentropy(P + Done, std::min(N - Done, kMaxEntropyCall)) == 0) {
    Done += std::min(N - Done, kMaxEntropyCall);
  }
  if (Done == N) return true;
  // A kernel or library without getentropy: the device serves the same source.
  const int Fd = OpenRetry("/dev/urandom", O_RDONLY | O_CLOEXEC, 0);
  if (Fd == -1) return false;
  while (Done < N) {
    const ssize_t Got = ::read(Fd, P + Done, N - Done);
    if (Got < 0 && errno == EINTR) continue;
    if (Got <= 0) break;
    Done += static_cast<size_t>(Got);
  }
  ::close(Fd);
  return Done == N;
}

void PlatGetMemStatus(TPlatMemStatus& S) {
  S = TPlatMemStatus{};
  std::string Info;
  if (ReadSmallFile(SystemFile("/proc/meminfo"), Info)) {
    uint64_t Total = 0;
    uint64_t Avail = 0;
    uint64_t SwapTotal = 0;
    uint64_t SwapFree = 0;
    (void)FindKBLine(Info, "MemTotal", Total);
    if (!FindKBLine(Info, "MemAvailable", Avail)) (void)FindKBLine(Info, "MemFree", Avail);
    (void)FindKBLine(Info, "SwapTotal", SwapTotal);
    (void)FindKBLine(Info, "SwapFree", SwapFree);
    S.TotalPhys = Total;
    S.AvailPhys = std::min(Avail, Total);
    uint64_t Limit = 0;
    uint64_t Usage = 0;
    if (CgroupLimit(Limit, Usage) && Limit < S.TotalPhys) {
      S.TotalPhys = Limit;
      S.AvailPhys = std::min(S.AvailPhys, Usage < Limit ? Limit - Usage : 0);
    }
    // The commit limit: physical memory and swap together.
    S.TotalPageFile = S.TotalPhys + SwapTotal;
    S.AvailPageFile = S.AvailPhys + std::min(SwapFree, SwapTotal);
    if (S.TotalPhys > 0) {
      S.MemoryLoad = static_cast<int32_t>((S.TotalPhys - S.AvailPhys) * 100 / S.TotalPhys);
    }
  }
  AddressSpace(true, S.TotalVirtual, S.AvailVirtual);
}

uint64_t PlatPhysicalMemory() {
  std::string Info;
  uint64_t Total = 0;
  if (ReadSmallFile(SystemFile("/proc/meminfo"), Info)) (void)FindKBLine(Info, "MemTotal", Total);
  uint64_t Limit = 0;
  uint64_t Usage = 0;
  if (Total > 0 && CgroupLimit(Limit, Usage)) Total = std::min(Total, Limit);
  return Total;
}

uint64_t PlatFreeAddressSpace() {
  uint64_t Total = 0;
  uint64_t Avail = 0;
  AddressSpace(false, Total, Avail);
  return Avail;
}

// ---- settings and start-up ----
TUserValue PlatReadUserDword(std::string_view, std::string_view, uint32_t& Value) {
  Value = 0;
  return TUserValue::NoStore;
}

void PlatInitUserInterface(bool) {}

#ifdef TABULOR_TEST_HOOKS
void PlatSetSystemRootForTests(const std::string& Root) { SystemRoot = Root; }
#endif

bool PlatDebuggerPresent() {
  std::string Status;
  if (!ReadSmallFile(SystemFile("/proc/self/status"), Status)) return false;
  bool Traced = false;
  ForEachLine(Status, [&](std::string_view Line) {
    constexpr std::string_view Key = "TracerPid:";
    if (Line.substr(0, Key.size()) != Key) return;
    const std::string_view V = TrimBlanks(Line.substr(Key.size()));
    int64_t Pid = 0;
    const auto [Ptr, Ec] = std::from_chars(V.data(), V.data() + V.size(), Pid);
    Traced = Ec == std::errc() && Pid != 0;
  });
  return Traced;
}

}  // namespace tabulor
