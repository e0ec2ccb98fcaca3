// Child processes for whole-tool tests on POSIX systems, through the shell.
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>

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
  // The shell reports a program ended by a signal as 128 + the signal; timeout's own end is 124.
  const int Code = WEXITSTATUS(Status);
  return Code >= 124 ? -1 : Code;
}

std::string FullDevicePath() {
  std::error_code Ec;
  return std::filesystem::exists("/dev/full", Ec) ? "/dev/full" : "";
}

}  // namespace tabulor::testing
