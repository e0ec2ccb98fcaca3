// Whole runs of the tool on a POSIX system where a name could give two answers: links and a full
// file system as the table, interrupts while it is written, standard streams of every kind.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "hardening/fixtures.h"
#include "platform/platform.h"
#include "support/memstat.h"
#include "support/seams.h"
#include "testhooks.h"
#include "testutil.h"
#include "tool/driver.h"
#include "tool/runtool.h"
#include "writer/harwriter.h"

namespace tabulor::hardening {
namespace {

using testing::ReadWhole;
using testing::SplitLines;
using testing::TScratchDir;

void Save(const std::string& Path, const std::vector<uint8_t>& Bytes) {
  std::ofstream(Path, std::ios::binary)
      .write(reinterpret_cast<const char*>(Bytes.data()),
             static_cast<std::streamsize>(Bytes.size()));
}

// Exe started in Dir with Args, its standard streams on the descriptors given (-1: the null
// device). Only calls that are safe after a fork of a process with threads run before exec.
pid_t StartProgram(const std::string& Exe, const std::string& Dir,
                   const std::vector<std::string>& Args, int In, int Out, int Err) {
  std::vector<std::string> All = {Exe};
  All.insert(All.end(), Args.begin(), Args.end());
  std::vector<char*> Argv;
  for (std::string& A : All) Argv.push_back(A.data());
  Argv.push_back(nullptr);
  const int Null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
  const pid_t Pid = ::fork();
  if (Pid == 0) {
    const int Fds[3] = {In, Out, Err};
    for (int Fd = 0; Fd < 3; ++Fd) {
      if (::dup2(Fds[Fd] == -1 ? Null : Fds[Fd], Fd) == -1) ::_exit(120);
    }
    if (::chdir(Dir.c_str()) != 0) ::_exit(121);
    // As a shell starts a program: the signals that these tests ignore have their own action.
    for (const int Sig : {SIGPIPE, SIGXFSZ, SIGINT, SIGTERM, SIGHUP}) ::signal(Sig, SIG_DFL);
    ::execv(Argv[0], Argv.data());
    ::_exit(122);
  }
  ::close(Null);
  return Pid;
}

// The tool, started as StartProgram starts a program.
pid_t StartTool(const std::string& Dir, const std::vector<std::string>& Args, int In, int Out,
                int Err) {
  const char* Exe = std::getenv("TABULOR_EXE");
  if (Exe == nullptr) return -1;
  return StartProgram(Exe, Dir, Args, In, Out, Err);
}

// How the tool ended: its exit code, or minus the signal that ended it.
int WaitTool(pid_t Pid) {
  int Status = 0;
  if (Pid <= 0 || ::waitpid(Pid, &Status, 0) != Pid) return 999;
  return WIFEXITED(Status) ? WEXITSTATUS(Status) : -WTERMSIG(Status);
}

// Text with every From made To.
std::string ReplaceAll(std::string_view Text, std::string_view From, std::string_view To) {
  std::string Out;
  for (size_t At = Text.find(From); At != std::string_view::npos; At = Text.find(From)) {
    Out.append(Text.substr(0, At)).append(To);
    Text.remove_prefix(At + From.size());
  }
  return Out.append(Text);
}

int CreateFile(const std::string& Name) {
  return ::open(Name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
}

// "name=size" of every entry of Dir (a symbolic link: "name=@target"), in name order.
std::vector<std::string> Sizes(const std::string& Dir) {
  std::vector<std::string> Left;
  for (const auto& Entry : std::filesystem::directory_iterator(Dir)) {
    const std::string Leaf = Entry.path().filename().string();
    if (Leaf.front() == '.') continue;
    std::string Line = Leaf;
    if (Entry.is_symlink()) {
      Line.append("=@").append(std::filesystem::read_symlink(Entry).string());
    } else {
      Line.append("=").append(std::to_string(Entry.file_size()));
    }
    Left.push_back(Line);
  }
  std::sort(Left.begin(), Left.end());
  return Left;
}

// A table far larger than a small file system: the tool fills it, and what is left under each
// kind of name is nothing of the table.
TEST(Tabulor, ATableOnAFullFileSystemLeavesNoRowsUnderAnyName) {
  TScratchDir Dir;
  constexpr int32_t kN = 100000;  // a table of about 2 MB
  Save(Dir.File("in.har"), BigTableFile(kN));
  const std::string Mount = Dir.File("fs");
  std::filesystem::create_directory(Mount);
  enum class TLink { None, Symbolic, Hard, Dangling };
  struct TCase {
    const char* Name;
    TLink Link;
    std::vector<std::string> Left;
    std::string Note;
  };
  const TCase Cases[] = {
      {"a file of its own", TLink::None, {}, ""},
      {"a symbolic link to an older table",
       TLink::Symbolic,
       {"lnk.csv=@target.csv", "target.csv=0"},
       "Tabulor: emptied the incomplete file lnk.csv but kept its name: it is a symbolic link\n"},
      {"a hard link of an older table", TLink::Hard, {"a.csv=0"}, ""},
      {"a dangling link",
       TLink::Dangling,
       {"lnk.csv=@target.csv", "target.csv=0"},
       "Tabulor: emptied the incomplete file lnk.csv but kept its name: it is a symbolic link\n"},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    const std::string Output = Case.Link == TLink::Hard   ? "b.csv"
                               : Case.Link == TLink::None ? "out.csv"
                                                          : "lnk.csv";
    const std::string Report = Dir.File(".report");
    std::filesystem::remove(Report);
    // A mount namespace of its own holds a file system of 256 KB, seen by this child alone.
    const pid_t Child = ::fork();
    ASSERT_NE(-1, Child);
    if (Child == 0) {
      if (::unshare(CLONE_NEWNS) != 0 ||
          ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
          ::mount("tabulor-test", Mount.c_str(), "tmpfs", 0, "size=256k") != 0) {
        std::_Exit(77);
      }
      const std::string Old(100 * 1024, 'o');
      if (Case.Link == TLink::Symbolic) {
        std::ofstream(Mount + "/target.csv") << Old;
        std::filesystem::create_symlink("target.csv", Mount + "/lnk.csv");
      } else if (Case.Link == TLink::Dangling) {
        std::filesystem::create_symlink("target.csv", Mount + "/lnk.csv");
      } else if (Case.Link == TLink::Hard) {
        std::ofstream(Mount + "/a.csv") << Old;
        std::filesystem::create_hard_link(Mount + "/a.csv", Mount + "/b.csv");
      }
      const int Out = CreateFile(Dir.File(".stdout"));
      const int Err = CreateFile(Dir.File(".stderr"));
      const int Code =
          WaitTool(StartTool(Mount, {Dir.File("in.har"), kMap1, kMap2, Output}, -1, Out, Err));
      std::ofstream R(Report);
      R << Code << "\n";
      for (const std::string& Line : Sizes(Mount)) R << Line << "\n";
      R.close();
      std::_Exit(0);
    }
    int Status = 0;
    ASSERT_EQ(Child, ::waitpid(Child, &Status, 0));
    ASSERT_TRUE(WIFEXITED(Status));
    if (WEXITSTATUS(Status) == 77) GTEST_SKIP() << "no tmpfs in a mount namespace of our own here";
    std::vector<std::string> Lines = SplitLines(ReadWhole(Report));
    ASSERT_FALSE(Lines.empty());
    EXPECT_EQ("1", Lines.front());
    Lines.erase(Lines.begin());
    EXPECT_EQ(Case.Left, Lines);
    // The notes of what was left go to standard error, the error itself with every message.
    EXPECT_EQ(Case.Note, ReadWhole(Dir.File(".stderr")));
    std::vector<std::string> Console = BigTableListing(Dir.File("in.har"), kN);
    Console.push_back("Tabulor: input/output error while writing " + Output +
                      ": No space left on device");
    EXPECT_EQ(Console, SplitLines(ReadWhole(Dir.File(".stdout"))));
  }
}

// True when Pid holds a descriptor of File open and catches Signal: the table is being written.
bool WritingTable(pid_t Pid, const std::string& File, int Signal) {
  const std::string Proc = "/proc/" + std::to_string(Pid);
  bool Open = false;
  std::error_code Ec;
  for (const auto& Fd : std::filesystem::directory_iterator(Proc + "/fd", Ec)) {
    std::error_code LinkEc;
    if (std::filesystem::read_symlink(Fd.path(), LinkEc) == File) Open = true;
  }
  if (!Open) return false;
  for (const std::string& Line : SplitLines(ReadWhole(Proc + "/status"))) {
    if (Line.rfind("SigCgt:", 0) != 0) continue;
    const uint64_t Caught = std::stoull(Line.substr(7), nullptr, 16);
    return (Caught >> (Signal - 1) & 1) != 0;
  }
  return false;
}

// An interrupt while the table is written ends the run as the signal would, and leaves no part of
// the table. The run is stopped once it writes the table, so that the interrupt meets it there.
TEST(Tabulor, AnInterruptWhileTheTableIsWrittenLeavesNoPartOfIt) {
  TScratchDir Dir;
  constexpr int32_t kN = 400000;  // a table of about 8 MB
  Save(Dir.File("in.har"), BigTableFile(kN));
  const std::string Table = std::filesystem::canonical(Dir.Path()).string() + "/out.csv";
  for (const int Signal : {SIGINT, SIGTERM}) {
    SCOPED_TRACE(Signal);
    int Code = 0;
    for (int Attempt = 0; Attempt < 5; ++Attempt) {
      std::filesystem::remove(Table);
      const int Out = CreateFile(Dir.File(".stdout"));
      const pid_t Pid =
          StartTool(Dir.Path().string(), {"in.har", kMap1, kMap2, "out.csv"}, -1, Out, -1);
      ::close(Out);
      ASSERT_GT(Pid, 0);
      bool Caught = false;
      const auto Deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
      while (std::chrono::steady_clock::now() < Deadline) {
        if (!WritingTable(Pid, Table, Signal)) {
          int Status = 0;
          if (::waitpid(Pid, &Status, WNOHANG) == Pid) break;  // finished before it was caught
          continue;
        }
        ::kill(Pid, SIGSTOP);
        Caught = WritingTable(Pid, Table, Signal);
        if (Caught) ::kill(Pid, Signal);
        ::kill(Pid, SIGCONT);
        break;
      }
      Code = Caught ? WaitTool(Pid) : (::kill(Pid, SIGKILL), WaitTool(Pid), 0);
      if (Caught) break;
    }
    ASSERT_EQ(-Signal, Code) << "the run was not caught while it wrote the table";
    EXPECT_FALSE(std::filesystem::exists(Table));
    const std::vector<std::string> Lines = SplitLines(ReadWhole(Dir.File(".stdout")));
    EXPECT_EQ(BigTableListing("in.har", kN), Lines);
  }
}

// A socket on standard input cannot be opened again by name: it is read through the descriptor.
TEST(Tabulor, ASocketOnStandardInputIsReadThroughItsDescriptor) {
  TScratchDir Dir;
  const std::vector<uint8_t> Har = writer::MakeHar(writer::TFraming::Fujitsu, VersionOneHeads());
  Save(Dir.File("in.har"), Har);
  const testing::TRun FromFile = testing::RunTool(Dir, {"in.har", kMap1, kMap2, "file.csv"});
  ASSERT_EQ(0, FromFile.ExitCode) << FromFile.Out;
  int Pair[2] = {-1, -1};
  ASSERT_EQ(0, ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, Pair));
  ::signal(SIGPIPE, SIG_IGN);
  std::thread Feed([&] {
    size_t Done = 0;
    while (Done < Har.size()) {
      const ssize_t Got = ::write(Pair[1], Har.data() + Done, Har.size() - Done);
      if (Got <= 0) break;
      Done += static_cast<size_t>(Got);
    }
    ::shutdown(Pair[1], SHUT_WR);
  });
  const int Out = CreateFile(Dir.File(".stdout"));
  const int Code = WaitTool(
      StartTool(Dir.Path().string(), {"/dev/stdin", kMap1, kMap2, "sock.csv"}, Pair[0], Out, Out));
  Feed.join();
  ::close(Pair[0]);
  ::close(Pair[1]);
  ::close(Out);
  EXPECT_EQ(0, Code) << ReadWhole(Dir.File(".stdout"));
  EXPECT_EQ(ReadWhole(Dir.File("file.csv")), ReadWhole(Dir.File("sock.csv")));
  EXPECT_EQ(ReplaceAll(ReplaceAll(FromFile.Out, "in.har", "/dev/stdin"), "file.csv", "sock.csv"),
            ReadWhole(Dir.File(".stdout")));
}

// A stream without end after a valid start is read no further than the memory available now, and
// then refused as a file too large for memory.
TEST(Tabulor, AnEndlessStreamStopsAtTheMemoryAvailableNow) {
  TScratchDir Dir;
  testutil::TTempDir Root;
  std::filesystem::create_directories(Root.File("proc/self"));
  testutil::WriteWhole(Root.File("proc/meminfo"),
                       "MemTotal:       16777216 kB\nMemAvailable:       3000 kB\n");
  int Fds[2] = {-1, -1};
  ASSERT_EQ(0, ::pipe2(Fds, O_CLOEXEC));
  ::signal(SIGPIPE, SIG_IGN);
  std::atomic<int64_t> Written{0};
  std::thread Feed([&] {
    const std::vector<uint8_t> Head = writer::MakeHar(writer::TFraming::Fujitsu, VersionOneHeads());
    const std::vector<uint8_t> Zeros(1 << 16, 0);
    for (bool First = true;; First = false) {
      const std::vector<uint8_t>& Block = First ? Head : Zeros;
      const ssize_t Got = ::write(Fds[1], Block.data(), Block.size());
      if (Got <= 0) break;
      Written += Got;
    }
    ::close(Fds[1]);
  });
  const std::string Name = "/dev/fd/" + std::to_string(Fds[0]);
  std::string Console;
  int Code = -1;
  {
    const testutil::TSystemRoot System(Root.Path());
    SetConsoleCapture(&Console);
    Code = RunTabulor({Name, kMap1, kMap2, Dir.File("out.csv")});
    SetConsoleCapture(nullptr);
  }
  ::close(Fds[0]);
  Feed.join();
  EXPECT_EQ(1, Code);
  const std::string Error =
      "Insufficent Memory to read HAR file " + Name + " [ReadMoreIntoHarFile] [ReadHarFile]";
  EXPECT_EQ(0u, Console.find("Error reading input file \"" + Name + "\". Error message is:\n" +
                             Error + "\n\nError: " + Error + "\n"))
      << Console;
  // What the pipe took in beyond the limit is its own buffer.
  EXPECT_LE(Written, int64_t{3000} * 1024 + 1 + (int64_t{1} << 20));
  EXPECT_FALSE(std::filesystem::exists(Dir.File("out.csv")));
}

// Standard error a pipe that nobody reads, before the first console line: the run ends with the
// exit code of its failure, not killed by the broken pipe.
TEST(Tabulor, AClosedStandardErrorPipeEndsTheRunWithItsExitCode) {
  TScratchDir Dir;
  int Fds[2] = {-1, -1};
  ASSERT_EQ(0, ::pipe2(Fds, O_CLOEXEC));
  ::close(Fds[0]);
  const int Out = CreateFile(Dir.File(".stdout"));
  // The process's own memory at offset 0 is never mapped: its first read is an I/O error.
  const int Code = WaitTool(
      StartTool(Dir.Path().string(), {"/proc/self/mem", kMap1, kMap2, "out.csv"}, -1, Out, Fds[1]));
  ::close(Fds[1]);
  ::close(Out);
  EXPECT_EQ(1, Code);
  EXPECT_EQ("Tabulor: input/output error while reading /proc/self/mem: Input/output error\n",
            ReadWhole(Dir.File(".stdout")));
}

// Standard streams named as the table: one that is open only for reading is no way to write it,
// and its file is written as any other; a descriptor named through /dev/fd is written through,
// appending as it was opened to.
TEST(Tabulor, StandardStreamsAsTheTableOnlyWhereTheyAreOpenForWriting) {
  TScratchDir Dir;
  Save(Dir.File("in.har"), writer::MakeHar(writer::TFraming::Fujitsu, VersionOneHeads()));
  const testing::TRun Plain = testing::RunTool(Dir, {"in.har", kMap1, kMap2, "plain.csv"});
  ASSERT_EQ(0, Plain.ExitCode) << Plain.Out;
  const std::string Table = ReadWhole(Dir.File("plain.csv"));
  struct TCase {
    const char* Name;
    std::string Redirect;  // of the shell that starts the tool
    std::string Output;
    std::string File;  // what holds the table afterwards
    std::string Before;
  };
  const TCase Cases[] = {
      {"standard error reads the table's file", "2<out.csv", "out.csv", "out.csv",
       "an older table\r\n"},
      {"a descriptor opened for appending", "3>>log.txt", "/dev/fd/3", "log.txt", "log before\n"},
  };
  const char* Exe = std::getenv("TABULOR_EXE");
  ASSERT_NE(nullptr, Exe);
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    testutil::WriteWhole(Dir.File(Case.File), Case.Before);
    const int Out = CreateFile(Dir.File(".stdout"));
    const int Code = WaitTool(StartProgram(
        "/bin/sh", Dir.Path().string(),
        {"-c", "exec \"$0\" \"$@\" " + Case.Redirect, Exe, "in.har", kMap1, kMap2, Case.Output}, -1,
        Out, Out));
    ::close(Out);
    const std::string Console = ReadWhole(Dir.File(".stdout"));
    EXPECT_EQ(0, Code) << Console;
    EXPECT_EQ(ReplaceAll(Plain.Out, "plain.csv", Case.Output), Console);
    EXPECT_EQ((Case.File == Case.Output ? "" : Case.Before) + Table,
              ReadWhole(Dir.File(Case.File)));
  }
}

}  // namespace
}  // namespace tabulor::hardening
