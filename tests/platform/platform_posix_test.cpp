// Tests of the POSIX platform layer beyond the contract that every system keeps: descriptors,
// sockets, signals, links, the kernel's status files and huge pages.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "fdpair.h"
#include "memprobe.h"
#include "platform/outputcases.h"
#include "platform/platform.h"
#include "support/seams.h"
#include "systemfacts.h"
#include "testutil.h"

namespace tabulor {
namespace {

using testutil::ReadWhole;
using testutil::TFdPair;
using testutil::TSystemRoot;
using testutil::TTempDir;
using testutil::WriteWhole;

// Runs Child in a process of its own and returns its exit code (-1 when it died of a signal).
int InChild(const std::function<int()>& Child) {
  const pid_t Pid = ::fork();
  if (Pid == 0) std::_Exit(Child());
  int Status = 0;
  if (Pid == -1 || ::waitpid(Pid, &Status, 0) != Pid || !WIFEXITED(Status)) return -1;
  return WEXITSTATUS(Status);
}

// ---- Files ----

TEST(PlatLastErrorText, ThePosixReasons) {
  TTempDir Dir;
  WriteWhole(Dir.File("a.har"), "x");
  TPlatformFile F;
  struct TCase {
    const char* Name;
    std::function<bool()> Call;  // fails
    int Reason;
  };
  const TCase Cases[] = {
      {"a file in a folder that is a file", [&] { return PlatCreateWrite(Dir.File("a.har/o"), F); },
       ENOTDIR},
      {"a folder opened", [&] { return PlatOpenRead(Dir.Path(), F); }, EISDIR},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    errno = 0;
    ASSERT_FALSE(Case.Call());
    EXPECT_EQ(std::strerror(Case.Reason), PlatLastErrorText());
  }
}

// Standard error of this process on Name until the guard goes.
class TStdErrOn {
 public:
  explicit TStdErrOn(const std::string& Name)
      : Saved_(::dup(STDERR_FILENO)),
        File_(::open(Name.c_str(), O_WRONLY | O_TRUNC | O_CREAT, 0600)) {
    ::dup2(File_, STDERR_FILENO);
  }
  ~TStdErrOn() {
    ::dup2(Saved_, STDERR_FILENO);
    ::close(Saved_);
    ::close(File_);
  }
  TStdErrOn(const TStdErrOn&) = delete;
  TStdErrOn& operator=(const TStdErrOn&) = delete;

 private:
  int Saved_;
  int File_;
};

// A standard error that cannot be written is passed over: the run goes on as it would have.
TEST(PlatErrorWriteLine, AFullStandardErrorIsPassedOver) {
  TStdErrOn Full("/dev/full");
  errno = ENOENT;
  PlatErrorWriteLine("lost");
  EXPECT_EQ(ENOENT, errno);
}

TEST(PlatErrorWriteLine, AClosedPipeOnStandardErrorIsPassedOverNotASignal) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        // Standard error becomes a pipe whose reader is gone, before anything else is written.
        int Ends[2] = {};
        if (::pipe(Ends) != 0) std::exit(3);
        ::close(Ends[0]);
        ::dup2(Ends[1], STDERR_FILENO);
        PlatErrorWriteLine("nobody reads this");
        std::exit(4);
      },
      testing::ExitedWithCode(4), "");
}

// One open tells a regular file from a stream; a socket, which no name opens, is read through the
// descriptor that names it.
TEST(PlatOpenRead, TheKindFromTheHandleAndSocketsThroughTheirDescriptor) {
  TTempDir Dir;
  const std::string File = Dir.File("in.har");
  WriteWhole(File, "a regular file");
  TFdPair Pipe;
  TFdPair Socket(/*Socket=*/true);
  ASSERT_EQ(3, ::write(Pipe.Fds[1], "abc", 3));
  Pipe.Close(1);
  ASSERT_EQ(4, ::write(Socket.Fds[1], "sock", 4));
  ASSERT_EQ(0, ::shutdown(Socket.Fds[1], SHUT_WR));
  // A socket bound to a name in the folder: its name leads to no descriptor of this process.
  const std::string Bound = Dir.File("bound.sock");
  const int Listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_NE(-1, Listener);
  struct sockaddr_un Addr {};
  Addr.sun_family = AF_UNIX;
  ASSERT_LT(Bound.size(), sizeof Addr.sun_path);
  std::copy(Bound.begin(), Bound.end(), Addr.sun_path);
  ASSERT_EQ(0, ::bind(Listener, reinterpret_cast<const struct sockaddr*>(&Addr), sizeof Addr));
  struct TCase {
    const char* Name;
    std::string FileName;
    bool Opens;
    TFileKind Kind;
    std::string Bytes;
  };
  const TCase Cases[] = {
      {"a regular file", File, true, TFileKind::Regular, "a regular file"},
      {"the null device", "/dev/null", true, TFileKind::Stream, ""},
      {"a pipe by its descriptor", Pipe.Name(0), true, TFileKind::Stream, "abc"},
      {"a socket by its descriptor", Socket.Name(0), true, TFileKind::Stream, "sock"},
      {"a socket by its descriptor in /proc", "/proc/self/fd/" + std::to_string(Socket.Fds[0]),
       true, TFileKind::Stream, ""},
      {"a socket of a folder's name", Bound, false, TFileKind::Regular, ""},
      {"a descriptor that is not open", "/dev/fd/987654", false, TFileKind::Regular, ""},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    TPlatformFile F;
    ASSERT_EQ(Case.Opens, PlatOpenRead(Case.FileName, F));
    if (!Case.Opens) {
      EXPECT_FALSE(F.IsOpen());
      continue;
    }
    EXPECT_EQ(Case.Kind, F.Kind);
    std::vector<char> Got(64);
    Got.resize(static_cast<size_t>(PlatRead(F, Got.data(), static_cast<int64_t>(Got.size()))));
    EXPECT_EQ(Case.Bytes, std::string(Got.begin(), Got.end()));
    EXPECT_EQ(Case.Kind == TFileKind::Regular ? static_cast<int64_t>(Case.Bytes.size()) : -1,
              PlatOpenFileSizeBytes(F));
  }
  ::close(Listener);
}

TEST(PlatWrite, AClosedPipeReportsFailureNotASignal) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        FILE* Pipe = popen("exec sleep 0.1", "w");
        if (Pipe == nullptr) std::exit(3);
        const std::string Self = "/proc/self/fd/" + std::to_string(fileno(Pipe));
        TPlatformFile F;
        if (!PlatCreateWrite(Self, F)) std::exit(3);
        (void)pclose(Pipe);
        const bool Ok = PlatWrite(F, "abc", 3);
        std::exit(!Ok && errno == EPIPE ? 0 : 5);
      },
      testing::ExitedWithCode(0), "");
}

TEST(PlatCreateOutput, NamesOfTheDescriptorsOpenForWritingAreWrittenThroughThem) {
  GTEST_FLAG_SET(death_test_style, "fast");
  TTempDir Dir;
  const std::string Out = Dir.File("stdout.txt");
  const std::string Err = Dir.File("stderr.txt");
  const std::string Log = Dir.File("log.txt");
  const std::string Link = Dir.File("stdout-link.txt");
  WriteWhole(Out, "before\n");
  WriteWhole(Err, "error before\n");
  WriteWhole(Log, "log before\n");
  ASSERT_EQ(0, ::link(Out.c_str(), Link.c_str()));
  const std::vector<testutil::TOutputCase> Cases = {
      {"/dev/stdout", TOutputKind::StdStream, 1},
      {"/proc/self/fd/1", TOutputKind::StdStream, 1},
      {Link, TOutputKind::StdStream, 1},  // another name of the file of standard output
      {"/dev/stderr", TOutputKind::StdStream, 2},
      {"/dev/fd/2", TOutputKind::StdStream, 2},
      {"/dev/fd/3", TOutputKind::StdStream, 3},  // opened for appending, as 3>>log does
      {"/proc/self/fd/3", TOutputKind::StdStream, 3},
  };
  // Standard output and error are opened without appending (facts::PointStdStream): a second
  // open of their files would write from the start. The child's exit code names a case that went
  // wrong.
  EXPECT_EXIT(
      {
        facts::PointStdStream(1, Out);
        facts::PointStdStream(2, Err);
        const int New = ::open(Log.c_str(), O_WRONLY | O_APPEND);
        if (New == -1 || ::dup2(New, 3) == -1) std::_Exit(2);
        testutil::WriteEachOutputAndEnd(Cases, "the console goes on");
      },
      testing::ExitedWithCode(0), "");
  EXPECT_EQ(testutil::WrittenThrough(Cases, 1, "before\n") + "the console goes on\n",
            ReadWhole(Out));
  EXPECT_EQ(testutil::WrittenThrough(Cases, 2, "error before\n"), ReadWhole(Err));
  EXPECT_EQ(testutil::WrittenThrough(Cases, 3, "log before\n"), ReadWhole(Log));
}

// A stream that is open for reading only is no way to write a table: its file is opened as any
// other file would be, and so is a descriptor named through /dev/fd that is open for reading.
TEST(PlatCreateOutput, AStreamOpenOnlyForReadingIsNotWrittenThrough) {
  GTEST_FLAG_SET(death_test_style, "fast");
  TTempDir Dir;
  const std::string Out = Dir.File("out.csv");
  WriteWhole(Out, "read by standard error\n");
  EXPECT_EXIT(
      {
        const int ReadOnly = ::open(Out.c_str(), O_RDONLY);
        if (ReadOnly == -1 || ::dup2(ReadOnly, STDERR_FILENO) == -1 || ::dup2(ReadOnly, 4) == -1) {
          std::_Exit(2);
        }
        for (const std::string& Name : {Out, std::string("/dev/fd/4")}) {
          TPlatformFile F;
          TOutputKind Kind = TOutputKind::Other;
          if (!PlatCreateOutput(Name, F, Kind) || Kind != TOutputKind::RegularFile) std::_Exit(3);
          if (!PlatEmptyFile(F) || !PlatWrite(F, "table\n", 6) || !PlatCloseWrite(F)) std::_Exit(4);
        }
        std::_Exit(0);
      },
      testing::ExitedWithCode(0), "");
  EXPECT_EQ("table\n", ReadWhole(Out));
}

// Emptied through the handle, the file reads as empty through a symbolic link too.
TEST(PlatEmptyFile, ASymbolicLinksTargetReadsAsEmpty) {
  TTempDir Dir;
  const std::string Name = Dir.File("table.csv");
  WriteWhole(Name, "an older table\n");
  std::filesystem::create_symlink(Name, Dir.File("soft.csv"));
  TPlatformFile F;
  TOutputKind Kind = TOutputKind::Other;
  ASSERT_TRUE(PlatCreateOutput(Dir.File("soft.csv"), F, Kind));
  ASSERT_EQ(TOutputKind::RegularFile, Kind);
  ASSERT_TRUE(PlatWrite(F, "abc", 3));
  ASSERT_TRUE(PlatEmptyFile(F));
  EXPECT_EQ("", ReadWhole(Name));
  EXPECT_EQ("", ReadWhole(Dir.File("soft.csv")));
  EXPECT_TRUE(PlatCloseWrite(F));
}

// What a failed table leaves behind, for each way its name may have changed while it was written:
// POSIX lets another program remove or rename a file that is open, and makes links for anyone.
TEST(PlatDiscardOutput, EmptiesTheFileAndRemovesOnlyANameThatIsStillIt) {
  enum class TSetup { GoneBefore, SymLink, DanglingLink, Replaced };
  struct TCase {
    const char* Name;
    TSetup Setup;
    TDiscardResult Result;
    std::vector<std::string> Left;  // "name=content" of what remains, in name order
  };
  const TCase Cases[] = {
      {"a name someone else removed", TSetup::GoneBefore, TDiscardResult::Gone, {}},
      {"a symbolic link",
       TSetup::SymLink,
       TDiscardResult::Linked,
       {"out.csv=@target.csv", "target.csv="}},
      {"a dangling link",
       TSetup::DanglingLink,
       TDiscardResult::Linked,
       {"made.csv=", "out.csv=@made.csv"}},
      {"moved away and replaced",
       TSetup::Replaced,
       TDiscardResult::Replaced,
       {"moved.csv=", "out.csv=another program's"}},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    TTempDir Dir;
    const std::string Name = Dir.File("out.csv");
    if (Case.Setup == TSetup::SymLink) {
      WriteWhole(Dir.File("target.csv"), "an older table");
      std::filesystem::create_symlink("target.csv", Name);
    } else if (Case.Setup == TSetup::DanglingLink) {
      std::filesystem::create_symlink("made.csv", Name);
    }
    TPlatformFile F;
    TOutputGuard G;
    ASSERT_NO_FATAL_FAILURE(testutil::StartGuardedOutput(Name, F, G, "part of a table"));
    if (Case.Setup == TSetup::GoneBefore) std::filesystem::remove(Name);
    if (Case.Setup == TSetup::Replaced) {
      std::filesystem::rename(Name, Dir.File("moved.csv"));
      WriteWhole(Name, "another program's");
    }
    std::string Reason = "stale";
    errno = EFBIG;
    EXPECT_EQ(Case.Result, PlatDiscardOutput(F, G, Reason));
    EXPECT_EQ(EFBIG, errno);
    EXPECT_EQ("", Reason);
    EXPECT_FALSE(F.IsOpen());
    EXPECT_FALSE(G.Second.IsOpen());
    EXPECT_EQ(Case.Left, testutil::DirEntries(Dir.Path()));
  }
}

// A name that is the file but cannot be removed: the file is emptied and the reason given. The
// superuser may remove anything but a mount point, which it can make in a namespace of its own;
// others meet a folder they may not write.
TEST(PlatDiscardOutput, ANameTheSystemWillNotRemoveIsReportedWithItsReason) {
  TTempDir Dir;
  const std::string Folder = Dir.File("sub");
  std::filesystem::create_directory(Folder);
  const std::string Name = Folder + "/out.csv";
  const int Code = InChild([&] {
    TPlatformFile F;
    TOutputKind Kind = TOutputKind::Other;
    TOutputGuard G;
    if (!PlatCreateOutput(Name, F, Kind) || !PlatGuardOutput(F, G, {}) ||
        !PlatWrite(F, "part", 4)) {
      return 2;
    }
    std::string Expected;
    if (::geteuid() == 0) {
      if (::unshare(CLONE_NEWNS) != 0 ||
          ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
          ::mount(Name.c_str(), Name.c_str(), nullptr, MS_BIND, nullptr) != 0) {
        return 77;
      }
      Expected = std::strerror(EBUSY);
    } else {
      if (::chmod(Folder.c_str(), 0555) != 0) return 3;
      Expected = std::strerror(EACCES);
    }
    std::string Reason;
    errno = ENOSPC;
    const TDiscardResult R = PlatDiscardOutput(F, G, Reason);
    if (R != TDiscardResult::Refused || errno != ENOSPC || Reason != Expected) return 4;
    struct stat St {};
    return ::stat(Name.c_str(), &St) == 0 && St.st_size == 0 ? 0 : 5;
  });
  std::filesystem::permissions(Folder, std::filesystem::perms::owner_all);
  if (Code == 77) GTEST_SKIP() << "no mount namespace here";
  EXPECT_EQ(0, Code);
}

// The interrupt handlers: an interrupt while the guard is armed empties the file, removes its
// name and ends the process as the signal would; one the process was started to ignore stays
// ignored; once the guard ends, the signal's own action is back.
TEST(PlatGuardOutput, AnInterruptEmptiesTheFileAndEndsAsTheSignalWould) {
  struct TCase {
    const char* Name;
    int Signal;
    bool Ignored;   // before the guard
    bool AfterEnd;  // raised after the guard ended
    int Code;       // of a child that lives on; -1: killed by the signal
    bool Removed;
  };
  const TCase Cases[] = {
      {"SIGINT", SIGINT, false, false, -1, true},
      {"SIGTERM", SIGTERM, false, false, -1, true},
      {"SIGHUP", SIGHUP, false, false, -1, true},
      {"SIGINT inherited as ignored", SIGINT, true, false, 0, false},
      {"SIGTERM after the guard ended", SIGTERM, false, true, -1, false},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    TTempDir Dir;
    const std::string Name = Dir.File("out.csv");
    const std::string ErrName = Dir.File("stderr.txt");
    int Status = 0;
    const pid_t Pid = ::fork();
    ASSERT_NE(-1, Pid);
    if (Pid == 0) {
      const int Err = ::open(ErrName.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      if (Err == -1 || ::dup2(Err, STDERR_FILENO) == -1) std::_Exit(2);
      if (Case.Ignored) ::signal(Case.Signal, SIG_IGN);
      TPlatformFile F;
      TOutputKind Kind = TOutputKind::Other;
      TOutputGuard G;
      if (!PlatCreateOutput(Name, F, Kind) || !PlatGuardOutput(F, G, {"l", "r", "x"}) ||
          !PlatWrite(F, "part", 4)) {
        std::_Exit(3);
      }
      if (Case.AfterEnd) PlatEndGuard(G);
      ::raise(Case.Signal);
      std::_Exit(0);
    }
    ASSERT_EQ(Pid, ::waitpid(Pid, &Status, 0));
    if (Case.Code < 0) {
      ASSERT_TRUE(WIFSIGNALED(Status)) << Status;
      EXPECT_EQ(Case.Signal, WTERMSIG(Status));
    } else {
      ASSERT_TRUE(WIFEXITED(Status)) << Status;
      EXPECT_EQ(Case.Code, WEXITSTATUS(Status));
    }
    EXPECT_EQ(!Case.Removed, std::filesystem::exists(Name));
    if (!Case.Removed) {
      EXPECT_EQ("part", ReadWhole(Name));
    }
    EXPECT_EQ("", ReadWhole(ErrName));
  }
}

// The interrupt says what it left: here the name was a symbolic link.
TEST(PlatGuardOutput, AnInterruptWritesTheNoteOfWhatItLeft) {
  TTempDir Dir;
  WriteWhole(Dir.File("target.csv"), "an older table");
  std::filesystem::create_symlink("target.csv", Dir.File("out.csv"));
  const std::string ErrName = Dir.File("stderr.txt");
  const pid_t Pid = ::fork();
  ASSERT_NE(-1, Pid);
  if (Pid == 0) {
    const int Err = ::open(ErrName.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (Err == -1 || ::dup2(Err, STDERR_FILENO) == -1) std::_Exit(2);
    TPlatformFile F;
    TOutputKind Kind = TOutputKind::Other;
    TOutputGuard G;
    if (!PlatCreateOutput(Dir.File("out.csv"), F, Kind) ||
        !PlatGuardOutput(F, G, {"the name is a link", "r", "x"}) || !PlatWrite(F, "part", 4)) {
      std::_Exit(3);
    }
    ::raise(SIGTERM);
    std::_Exit(0);
  }
  int Status = 0;
  ASSERT_EQ(Pid, ::waitpid(Pid, &Status, 0));
  EXPECT_TRUE(WIFSIGNALED(Status) && WTERMSIG(Status) == SIGTERM) << Status;
  EXPECT_EQ("", ReadWhole(Dir.File("target.csv")));
  EXPECT_TRUE(std::filesystem::is_symlink(Dir.File("out.csv")));
  EXPECT_EQ("the name is a link\n", ReadWhole(ErrName));
}

// Links and descriptor names lead to the file as the kernel follows them.
TEST(PlatNameIsFile, SymbolicLinksAndDescriptorNames) {
  TTempDir Dir;
  const std::string A = Dir.File("a.har");
  WriteWhole(A, "same text");
  std::filesystem::create_symlink(A, Dir.File("soft.har"));
  std::filesystem::create_symlink(Dir.File("missing"), Dir.File("dangling"));
  std::filesystem::create_symlink(Dir.File("loop2"), Dir.File("loop1"));
  std::filesystem::create_symlink(Dir.File("loop1"), Dir.File("loop2"));
  TPlatformFile FA;
  ASSERT_TRUE(PlatOpenRead(A, FA));
  struct TCase {
    const char* Name;
    std::string Other;
    TSameness Same;
  };
  const TCase Cases[] = {
      {"a symbolic link", Dir.File("soft.har"), TSameness::Same},
      {"its descriptor", "/dev/fd/" + std::to_string(FA.Handle), TSameness::Same},
      {"a dangling link", Dir.File("dangling"), TSameness::Different},
      // A loop of links: whether it leads to the file cannot be told.
      {"a loop of links", Dir.File("loop1"), TSameness::Unknown}};
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    EXPECT_EQ(Case.Same, PlatNameIsFile(Case.Other, FA));
  }
}

// A folder that may not be searched hides whether the name leads to the file.
TEST(PlatNameIsFile, ANameBehindALockedFolderCannotBeTold) {
  TTempDir Dir;
  const std::string Locked = Dir.File("locked");
  std::filesystem::create_directory(Locked);
  WriteWhole(Locked + "/a.har", "input");
  TPlatformFile F;
  ASSERT_TRUE(PlatOpenRead(Locked + "/a.har", F));
  std::filesystem::permissions(Locked, std::filesystem::perms::none);
  std::error_code Ec;
  (void)std::filesystem::status(Locked + "/a.har", Ec);
  const bool Searchable = !Ec;  // the superuser may search any folder
  EXPECT_EQ(Searchable ? TSameness::Same : TSameness::Unknown,
            PlatNameIsFile(Locked + "/a.har", F));
  std::filesystem::permissions(Locked, std::filesystem::perms::owner_all);
  EXPECT_EQ(TSameness::Same, PlatNameIsFile(Locked + "/a.har", F));
}

TEST(PlatCommandLineArgs, TheParametersAfterTheProgramsName) {
  char Prog[] = "Tabulor";
  char In[] = "in 1.har";
  char Out[] = "donn\u00E9es.csv";
  char* Argv[] = {Prog, In, Out, nullptr};
  EXPECT_EQ((std::vector<std::string>{"in 1.har", "donn\u00E9es.csv"}),
            PlatCommandLineArgs(3, Argv));
  EXPECT_TRUE(PlatCommandLineArgs(1, Argv).empty());
  EXPECT_TRUE(PlatCommandLineArgs(0, nullptr).empty());
}

// ---- Reads ----

TEST(PlatRead, AnErrorOfTheSystemGivesItsReason) {
  // Offset 0 of a process's own memory is never mapped: reading it fails with EIO.
  TPlatformFile F;
  ASSERT_TRUE(PlatOpenRead("/proc/self/mem", F));
  uint8_t Buf[16];
  errno = 0;
  EXPECT_EQ(-1, PlatRead(F, Buf, 16));
  EXPECT_EQ(EIO, errno);
  EXPECT_EQ(-1, PlatReadAt(F, 0, Buf, 16));
  EXPECT_EQ(EIO, errno);
  EXPECT_TRUE(PlatCloseRead(F));
}

// ---- Console ----

// No line waits in a buffer that a signal could lose.
TEST(PlatStdOutWriteLine, AProcessKilledBySignalLosesNoLine) {
  GTEST_FLAG_SET(death_test_style, "fast");
  TTempDir Dir;
  const std::string Out = Dir.File("stdout.txt");
  std::string Many;
  for (int I = 0; I < 20000; ++I) Many += "line " + std::to_string(I) + "\n";
  EXPECT_EXIT(
      {
        if (std::freopen(Out.c_str(), "w", stdout) == nullptr) std::exit(3);
        for (int I = 0; I < 20000; ++I) {
          if (!PlatStdOutWriteLine("line " + std::to_string(I))) std::exit(3);
        }
        ::raise(SIGKILL);
      },
      testing::KilledBySignal(SIGKILL), "");
  EXPECT_EQ(Many, ReadWhole(Out));
}

TEST(PlatStdOutWriteLine, AClosedPipeIsAnErrorNotASignal) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        // Standard output becomes a pipe whose only reader ends soon after.
        FILE* Pipe = popen("exec sleep 0.1", "w");
        if (Pipe == nullptr) std::exit(3);
        const std::string Self = "/proc/self/fd/" + std::to_string(fileno(Pipe));
        if (std::freopen(Self.c_str(), "w", stdout) == nullptr) std::exit(3);
        (void)pclose(Pipe);
        const bool Ok = PlatStdOutWriteLine("nobody reads this");
        std::exit(!Ok && errno == EPIPE ? 0 : 5);
      },
      testing::ExitedWithCode(0), "");
}

// A standard input that cannot be read (a folder) is an error; one that is not open is as ended.
TEST(PlatStdInReadLine, AFolderIsAnErrorAndNoInputAnEnd) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        const int Folder = ::open("/", O_RDONLY | O_DIRECTORY);
        if (Folder == -1 || ::dup2(Folder, STDIN_FILENO) == -1) std::exit(3);
        const bool Ok = PlatStdInReadLine();
        std::exit(!Ok && errno == EISDIR ? 0 : 5);
      },
      testing::ExitedWithCode(0), "");
  EXPECT_EXIT(
      {
        ::close(STDIN_FILENO);
        std::exit(PlatStdInReadLine() ? 0 : 5);
      },
      testing::ExitedWithCode(0), "");
}

// ---- Memory ----

TEST(PlatAllocZeroed, LargeBlocksAreAlignedToHugePages) {
  const size_t Sizes[] = {size_t{2} << 20, (size_t{5} << 20) + 3};
  for (const size_t Size : Sizes) {
    SCOPED_TRACE(Size);
    auto* P = static_cast<uint8_t*>(PlatAllocZeroed(Size));
    ASSERT_NE(nullptr, P);
    EXPECT_EQ(0u, reinterpret_cast<uintptr_t>(P) % (uintptr_t{2} << 20));
    P[Size - 1] = 0xAB;
    PlatFreeZeroed(P, Size);
  }
}

TEST(PlatAdviseHugePages, AsksForTheHugePagesThatARangeTouches) {
  constexpr size_t kMB = size_t{1} << 20;
  const size_t Size = 16 * kMB + 3;
  auto* P = static_cast<uint8_t*>(PlatAllocZeroed(Size));
  ASSERT_NE(nullptr, P);
  const auto Huge = [P](size_t Offset) {
    return memprobe::HasFlag(memprobe::VmFlagsAt(P + Offset), "hg");
  };
  if (!memprobe::HugePagesKnown()) {
    PlatFreeZeroed(P, Size);
    GTEST_SKIP() << "no transparent huge pages here";
  }
  // A fresh block has none, whatever the system's default.
  EXPECT_TRUE(memprobe::HasFlag(memprobe::VmFlagsAt(P), "nh"));
  EXPECT_FALSE(Huge(0));
  EXPECT_FALSE(Huge(Size - 1));
  struct TCase {
    const char* Name;
    size_t Offset;
    size_t Bytes;
    size_t From;  // the huge pages asked for, [From, To), none when equal
    size_t To;
  };
  const TCase Cases[] = {
      {"one byte", 8 * kMB, 1, 8 * kMB, 10 * kMB},
      {"a range rounded out to whole huge pages", 3 * kMB, 4 * kMB, 2 * kMB, 8 * kMB},
      {"a range past the end", Size - 10, 11, 0, 0},
      {"a range after the end", Size + 1, 1, 0, 0},
      {"no bytes", 14 * kMB, 0, 0, 0},
      {"the last bytes", Size - 3, 3, 16 * kMB, 18 * kMB},
  };
  std::string Expected(9, '.');
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    PlatAdviseHugePages(P, Size, Case.Offset, Case.Bytes);
    for (size_t At = Case.From; At < Case.To; At += 2 * kMB) Expected[At / (2 * kMB)] = 'H';
    // What earlier cases asked for holds; nothing else is asked for.
    EXPECT_EQ(Expected, memprobe::HugeMap(P, Size));
  }
  for (size_t I = 0; I < Size; I += 4093) ASSERT_EQ(0, P[I]) << I;
  P[3 * kMB] = 1;
  P[Size - 1] = 2;
  PlatFreeZeroed(P, Size);
  // A small block lies among other memory: it is never advised.
  auto* Small = static_cast<uint8_t*>(PlatAllocZeroed(100));
  ASSERT_NE(nullptr, Small);
  PlatAdviseHugePages(Small, 100, 0, 100);
  EXPECT_FALSE(memprobe::HasFlag(memprobe::VmFlagsAt(Small), "hg"));
  PlatFreeZeroed(Small, 100);
  PlatAdviseHugePages(nullptr, Size, 0, Size);
}

TEST(PlatGetMemStatus, KernelFilesAndCgroupLimits) {
  TTempDir Root;
  const TSystemRoot System(Root.Path());
  WriteWhole(Root.File("proc/meminfo"),
             "MemTotal:       8388608 kB\nMemFree:   1048576 kB\nMemAvailable:   4194304 kB\n"
             "SwapTotal:      2097152 kB\nSwapFree:       1048576 kB\n");
  WriteWhole(Root.File("proc/self/statm"), "1000 200 30 4 0 5 0\n");
  struct TCase {
    const char* Name;
    const char* Cgroup;
    std::vector<std::pair<const char*, const char*>> Files;
    uint64_t TotalPhys;
    uint64_t AvailPhys;
  };
  const uint64_t G = uint64_t{1} << 30;
  const uint64_t M = uint64_t{1} << 20;
  const TCase Cases[] = {
      {"no limit", "0::/\n", {{"sys/fs/cgroup/memory.max", "max\n"}}, 8 * G, 4 * G},
      {"unified limit",
       "0::/job\n",
       {{"sys/fs/cgroup/job/memory.max", "2147483648\n"},
        {"sys/fs/cgroup/job/memory.current", "536870912\n"}},
       2 * G,
       1536 * M},
      {"an ancestor's tighter limit",
       "0::/a/b\n",
       {{"sys/fs/cgroup/a/b/memory.max", "3221225472\n"},
        {"sys/fs/cgroup/a/memory.max", "1073741824\n"},
        {"sys/fs/cgroup/a/memory.current", "858993459\n"}},
       G,
       G - 858993459},
      {"unified beside the older hierarchy",
       "0::/u\n",
       {{"sys/fs/cgroup/unified/u/memory.max", "1073741824\n"}},
       G,
       G},
      {"older hierarchy",
       "4:cpu,memory:/old\n1:cpu:/other\n",
       {{"sys/fs/cgroup/memory/old/memory.limit_in_bytes", "1073741824\n"},
        {"sys/fs/cgroup/memory/old/memory.usage_in_bytes", "2147483648\n"}},
       G,
       0},
      {"older hierarchy without a limit",
       "4:memory:/\n",
       {{"sys/fs/cgroup/memory/memory.limit_in_bytes", "9223372036854771712\n"}},
       8 * G,
       4 * G},
      {"a limit above the machine",
       "0::/\n",
       {{"sys/fs/cgroup/memory.max", "17179869184\n"}},
       8 * G,
       4 * G},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    std::error_code Ec;
    std::filesystem::remove_all(Root.File("sys"), Ec);
    WriteWhole(Root.File("proc/self/cgroup"), Case.Cgroup);
    for (const auto& [File, Text] : Case.Files) WriteWhole(Root.File(File), Text);
    TPlatMemStatus S;
    PlatGetMemStatus(S);
    EXPECT_EQ(Case.TotalPhys, S.TotalPhys);
    EXPECT_EQ(Case.AvailPhys, S.AvailPhys);
    EXPECT_EQ(Case.TotalPhys + 2 * G, S.TotalPageFile);
    EXPECT_EQ(Case.AvailPhys + G, S.AvailPageFile);
    EXPECT_EQ(static_cast<int32_t>((Case.TotalPhys - Case.AvailPhys) * 100 / Case.TotalPhys),
              S.MemoryLoad);
    // 1000 pages are in use out of the address space.
    EXPECT_EQ(0u, (S.TotalVirtual - S.AvailVirtual) % 1000);
    EXPECT_GT(S.TotalVirtual, S.AvailVirtual);
  }
}

// The physical memory for data is the status's: the machine's, or the cgroup's limit where lower.
TEST(PlatPhysicalMemory, TheStatusFilesFigure) {
  TTempDir Root;
  WriteWhole(Root.File("proc/meminfo"), "MemTotal: 4194304 kB\nMemAvailable: 1048576 kB\n");
  WriteWhole(Root.File("proc/self/cgroup"), "0::/job\n");
  const TSystemRoot System(Root.Path());
  struct TCase {
    const char* Name;
    const char* Limit;
    uint64_t Bytes;
  };
  const TCase Cases[] = {{"the cgroup's limit", "1073741824\n", uint64_t{1} << 30},
                         {"a lower limit", "536870912\n", uint64_t{1} << 29},
                         {"no limit", "max\n", uint64_t{4} << 30}};
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    WriteWhole(Root.File("sys/fs/cgroup/job/memory.max"), Case.Limit);
    TPlatMemStatus S;
    PlatGetMemStatus(S);
    EXPECT_EQ(Case.Bytes, PlatPhysicalMemory());
    EXPECT_EQ(S.TotalPhys, PlatPhysicalMemory());
  }
}

TEST(PlatGetMemStatus, MemFreeWhenMemAvailableIsMissing) {
  TTempDir Root;
  const TSystemRoot System(Root.Path());
  WriteWhole(Root.File("proc/meminfo"), "MemTotal: 1000 kB\nMemFree: 250 kB\n");
  TPlatMemStatus S;
  PlatGetMemStatus(S);
  EXPECT_EQ(1000u * 1024, S.TotalPhys);
  EXPECT_EQ(250u * 1024, S.AvailPhys);
  EXPECT_EQ(75, S.MemoryLoad);
}

TEST(PlatGetMemStatus, HonoursTheAddressSpaceLimit) {
  const char* Child = std::getenv("TABULOR_AS_LIMIT_KB");
  TPlatMemStatus S;
  PlatGetMemStatus(S);
  if (Child != nullptr) {
    // In the child started below, under `ulimit -v`.
    EXPECT_EQ(std::strtoull(Child, nullptr, 10) * 1024, S.TotalVirtual);
    EXPECT_GT(S.AvailVirtual, 0u);
    EXPECT_LT(S.AvailVirtual, S.TotalVirtual);
    const uint64_t Free = PlatFreeAddressSpace();
    EXPECT_GT(Free, 0u);
    EXPECT_LT(Free, S.TotalVirtual);
    return;
  }
  // A sanitizer's shadow memory takes terabytes of address space and cannot run under a limit.
  if (S.TotalVirtual - S.AvailVirtual > (uint64_t{1} << 40)) {
    GTEST_SKIP() << "the address space is taken by a sanitizer";
  }
  std::error_code Ec;
  const std::string Self = std::filesystem::read_symlink("/proc/self/exe", Ec).string();
  ASSERT_FALSE(Ec);
  const std::string Command =
      "ulimit -v 4000000 && TABULOR_AS_LIMIT_KB=4000000 exec '" + Self +
      "' --gtest_filter=PlatGetMemStatus.HonoursTheAddressSpaceLimit >/dev/null 2>&1";
  EXPECT_EQ(0, std::system(Command.c_str()));
}

// ---- Debugger ----

TEST(PlatDebuggerPresent, ReadsTheTracerOfTheProcess) {
  TTempDir Root;
  const TSystemRoot System(Root.Path());
  struct TCase {
    const char* Name;
    const char* Status;
    bool Traced;
  };
  const TCase Cases[] = {
      {"traced", "Name:\tt\nTracerPid:\t4321\nUid:\t0\n", true},
      {"not traced", "Name:\tt\nTracerPid:\t0\n", false},
      {"no tracer line", "Name:\tt\n", false},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    WriteWhole(Root.File("proc/self/status"), Case.Status);
    EXPECT_EQ(Case.Traced, PlatDebuggerPresent());
  }
  std::error_code Ec;
  std::filesystem::remove(Root.File("proc/self/status"), Ec);
  EXPECT_FALSE(PlatDebuggerPresent());
}

}  // namespace
}  // namespace tabulor
