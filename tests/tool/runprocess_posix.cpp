// Child processes for whole-tool tests on POSIX systems, through the shell.
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>

#include "tool/runprocess.h"

namespace tabulor::testing {
namespace {

std::string ShellQuote(const std::string& S) {
  std::string Q = "'";
  for (const char C : S) {
    if (C == '\'') {
      Q += "'\\''";
    } else {
      Q += C;
    }
  }
  return Q + "'";
}

}  // namespace

int RunProcess(const std::string& Exe, const std::vector<std::string>& Args, const std::string& Dir,
               const std::string& OutFile, const std::string& ErrFile) {
  std::string Cmd = "cd " + ShellQuote(Dir) + " && timeout 120 " + ShellQuote(Exe);
  for (const std::string& A : Args) Cmd += " " + ShellQuote(A);
  Cmd += " > " + ShellQuote(OutFile) + " 2> " + ShellQuote(ErrFile) + " < /dev/null";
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
