// Child processes for whole-tool tests on POSIX systems, through the shell.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

#include "tool/runprocess.h"

namespace tabulor::testing {
namespace {

// Appends S to Cmd between single quotes, each quote of its own closed, escaped and reopened.
void AppendQuoted(std::string& Cmd, const std::string& S) {
  Cmd += '\'';
  for (const char C : S) {
    if (C == '\'') {
      Cmd += "'\\''";
    } else {
      Cmd += C;
    }
  }
  Cmd += '\'';
}

// The shell reports a program ended by a signal as 128 + the signal; timeout's own end is 124.
int ExitCodeOf(int Code) { return Code >= 124 ? -1 : Code; }

}  // namespace

int RunProcess(const std::string& Exe, const std::vector<std::string>& Args, const std::string& Dir,
               const std::string& OutFile, const std::string& ErrFile) {
  std::string Cmd = "cd ";
  AppendQuoted(Cmd, Dir);
  Cmd += " && timeout 120 ";
  AppendQuoted(Cmd, Exe);
  for (const std::string& A : Args) {
    Cmd += ' ';
    AppendQuoted(Cmd, A);
  }
  Cmd += " > ";
  AppendQuoted(Cmd, OutFile);
  Cmd += " 2> ";
  AppendQuoted(Cmd, ErrFile);
  Cmd += " < /dev/null";
  const int Status = std::system(Cmd.c_str());
  if (Status == -1 || !WIFEXITED(Status)) return -1;
  return ExitCodeOf(WEXITSTATUS(Status));
}

int RunProcess(const std::string& Exe, const std::vector<std::string>& Args, const std::string& Dir,
               const TProcessIo& Io) {
  // The program's own exit code is kept in a file: the shell's status is that of the last
  // command of a pipeline.
  const std::string CodeFile = (std::filesystem::path(Dir) / ".exitcode").string();
  std::string Cmd = "cd ";
  AppendQuoted(Cmd, Dir);
  Cmd += " && { ";
  if (Io.InPipe) {
    Cmd += "cat ";
    AppendQuoted(Cmd, Io.InFile.empty() ? std::string("/dev/null") : Io.InFile);
    Cmd += " | ";
  }
  Cmd += "timeout 120 ";
  AppendQuoted(Cmd, Exe);
  for (const std::string& A : Args) {
    Cmd += ' ';
    AppendQuoted(Cmd, A);
  }
  if (!Io.InPipe) {
    Cmd += " < ";
    AppendQuoted(Cmd, Io.InFile.empty() ? std::string("/dev/null") : Io.InFile);
  }
  if (!Io.OutPipe) {
    Cmd += " > ";
    AppendQuoted(Cmd, Io.OutFile);
  }
  if (Io.ErrFile.empty()) {
    Cmd += " 2>&1";
  } else {
    Cmd += " 2> ";
    AppendQuoted(Cmd, Io.ErrFile);
  }
  Cmd += "; echo $? > ";
  AppendQuoted(Cmd, CodeFile);
  Cmd += "; }";
  if (Io.OutPipe) {
    Cmd += " | cat > ";
    AppendQuoted(Cmd, Io.OutFile);
  }
  const int Status = std::system(Cmd.c_str());
  if (Status == -1 || !WIFEXITED(Status) || WEXITSTATUS(Status) != 0) return -1;
  std::ifstream In(CodeFile);
  int Code = -1;
  if (!(In >> Code)) return -1;
  return ExitCodeOf(Code);
}

std::vector<std::string> StdStreamNames(int Fd) {
  static const char* const kDev[] = {"/dev/stdin", "/dev/stdout", "/dev/stderr"};
  if (Fd < 0 || Fd > 2) return {};
  std::vector<std::string> Names = {kDev[Fd]};
  std::error_code Ec;
  if (std::filesystem::exists("/proc/self/fd", Ec)) {
    Names.push_back("/proc/self/fd/" + std::to_string(Fd));
  }
  return Names;
}

std::string NullDeviceName() { return "/dev/null"; }

std::string NoSuchFileText() { return std::strerror(ENOENT); }

std::string FullDevicePath() {
  std::error_code Ec;
  return std::filesystem::exists("/dev/full", Ec) ? "/dev/full" : "";
}

struct TPipeFeed::TState {
  std::string Bytes;
  std::atomic<bool> Stop{false};
  std::atomic<bool> Served{false};
  std::thread Writer;
};

TPipeFeed::TPipeFeed(const std::string& Dir, std::string Bytes)
    : State_(std::make_unique<TState>()) {
  static std::atomic<int> Count{0};
  Name_ = (std::filesystem::path(Dir) / ("feed-" + std::to_string(Count++) + ".fifo")).string();
  State_->Bytes = std::move(Bytes);
  if (::mkfifo(Name_.c_str(), 0600) != 0) return;
  // A reader that leaves early must not end the tests with SIGPIPE.
  ::signal(SIGPIPE, SIG_IGN);
  State_->Writer = std::thread([Name = Name_, S = State_.get()] {
    // Opening without waiting fails until a reader has the FIFO open: the writer can still stop.
    const auto Deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    int Fd = -1;
    while (!S->Stop && std::chrono::steady_clock::now() < Deadline) {
      Fd = ::open(Name.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
      if (Fd != -1 || errno != ENXIO) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (Fd == -1) return;
    ::fcntl(Fd, F_SETFL, ::fcntl(Fd, F_GETFL) & ~O_NONBLOCK);
    const char* P = S->Bytes.data();
    size_t Left = S->Bytes.size();
    while (Left > 0) {
      const ssize_t Done = ::write(Fd, P, Left);
      if (Done < 0 && errno == EINTR) continue;
      if (Done <= 0) break;
      P += Done;
      Left -= static_cast<size_t>(Done);
    }
    ::close(Fd);
    S->Served = Left == 0;
  });
}

TPipeFeed::~TPipeFeed() {
  State_->Stop = true;
  if (State_->Writer.joinable()) State_->Writer.join();
  ::unlink(Name_.c_str());
}

bool TPipeFeed::Served() {
  State_->Stop = true;  // a reader that is still to come is given up
  if (State_->Writer.joinable()) State_->Writer.join();
  return State_->Served;
}

}  // namespace tabulor::testing
