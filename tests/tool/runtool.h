// Runs the built Tabulor executable as a process in a scratch folder and collects what it wrote.
#ifndef TABULOR_TESTS_TOOL_RUNTOOL_H_
#define TABULOR_TESTS_TOOL_RUNTOOL_H_

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "testutil.h"
#include "tool/runprocess.h"

namespace tabulor::testing {

// Paths and UTF-8 texts, both ways: file names outside the ANSI code page survive on Windows.
using testutil::PathOf;
using testutil::PathText;

// A folder of its own, removed with everything in it.
class TScratchDir {
 public:
  TScratchDir() {
    std::random_device Rd;
    Path_ = std::filesystem::temp_directory_path() /
            ("tabulor-tool-" + std::to_string(Rd()) + "-" + std::to_string(Rd()));
    std::filesystem::create_directories(Path_);
  }
  ~TScratchDir() {
    std::error_code Ec;
    std::filesystem::remove_all(Path_, Ec);
  }
  TScratchDir(const TScratchDir&) = delete;
  TScratchDir& operator=(const TScratchDir&) = delete;
  [[nodiscard]] std::string File(const std::string& Name) const {
    return PathText(Path_ / PathOf(Name));
  }
  [[nodiscard]] const std::filesystem::path& Path() const { return Path_; }

 private:
  std::filesystem::path Path_;
};

inline std::string ReadWhole(const std::string& Path) {
  std::ifstream In(PathOf(Path), std::ios::binary);
  return {std::istreambuf_iterator<char>(In), std::istreambuf_iterator<char>()};
}

inline std::vector<std::string> SplitLines(const std::string& Text) {
  std::vector<std::string> Lines;
  std::string Line;
  std::istringstream In(Text);
  while (std::getline(In, Line)) {
    if (!Line.empty() && Line.back() == '\r') Line.pop_back();
    Lines.push_back(Line);
  }
  return Lines;
}

struct TRun {
  int ExitCode = -1;
  std::string Out;
  std::string Err;
  [[nodiscard]] std::vector<std::string> OutLines() const { return SplitLines(Out); }
};

// Runs Tabulor with Args from Dir; StdoutTo replaces the captured standard output (a full device).
inline TRun RunTool(const TScratchDir& Dir, const std::vector<std::string>& Args,
                    const std::string& StdoutTo = "") {
  const char* Exe = std::getenv("TABULOR_EXE");
  TRun Run;
  if (Exe == nullptr) return Run;
  const std::string OutFile = Dir.File(".stdout");
  const std::string ErrFile = Dir.File(".stderr");
  Run.ExitCode =
      RunProcess(Exe, Args, PathText(Dir.Path()), StdoutTo.empty() ? OutFile : StdoutTo, ErrFile);
  Run.Out = ReadWhole(OutFile);
  Run.Err = ReadWhole(ErrFile);
  return Run;
}

// Standard streams of a run other than RunTool's (see TProcessIo): Stdin's bytes as standard
// input, through a pipe when InPipe; standard output into StdoutTo when given, through a pipe
// when OutPipe; standard error onto standard output's file when ErrToOut. Out holds what
// standard output received (read from StdoutTo when given).
struct TRunIo {
  std::string Stdin;
  bool InPipe = false;
  std::string StdoutTo;
  bool OutPipe = false;
  bool ErrToOut = false;
};

inline TRun RunTool(const TScratchDir& Dir, const std::vector<std::string>& Args,
                    const TRunIo& Io) {
  const char* Exe = std::getenv("TABULOR_EXE");
  TRun Run;
  if (Exe == nullptr) return Run;
  TProcessIo P;
  if (!Io.Stdin.empty()) {
    P.InFile = Dir.File(".stdin");
    std::ofstream(PathOf(P.InFile), std::ios::binary) << Io.Stdin;
  }
  P.InPipe = Io.InPipe;
  P.OutFile = Io.StdoutTo.empty() ? Dir.File(".stdout") : Io.StdoutTo;
  P.OutPipe = Io.OutPipe;
  P.ErrFile = Io.ErrToOut ? std::string() : Dir.File(".stderr");
  Run.ExitCode = RunProcess(Exe, Args, PathText(Dir.Path()), P);
  Run.Out = ReadWhole(P.OutFile);
  if (!Io.ErrToOut) Run.Err = ReadWhole(P.ErrFile);
  return Run;
}

}  // namespace tabulor::testing

#endif  // TABULOR_TESTS_TOOL_RUNTOOL_H_
