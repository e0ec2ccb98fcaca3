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

namespace tabulor::testing {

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
  [[nodiscard]] std::string File(const std::string& Name) const { return (Path_ / Name).string(); }
  [[nodiscard]] const std::filesystem::path& Path() const { return Path_; }

 private:
  std::filesystem::path Path_;
};

inline std::string ReadWhole(const std::string& Path) {
  std::ifstream In(Path, std::ios::binary);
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

inline std::string ShellQuote(const std::string& S) {
  std::string Q(1, '\'');
  for (const char C : S) {
    if (C == '\'') {
      Q.append("'\\''");
    } else {
      Q.push_back(C);
    }
  }
  Q.push_back('\'');
  return Q;
}

// Runs Tabulor with Args from Dir; StdoutTo replaces the captured standard output (/dev/full).
inline TRun RunTool(const TScratchDir& Dir, const std::vector<std::string>& Args,
                    const std::string& StdoutTo = "") {
  const char* Exe = std::getenv("TABULOR_EXE");
  TRun Run;
  if (Exe == nullptr) return Run;
  std::string Cmd = "cd ";
  Cmd.append(ShellQuote(Dir.Path().string())).append(" && ").append(ShellQuote(Exe));
  for (const std::string& A : Args) Cmd.append(" ").append(ShellQuote(A));
  const std::string OutFile = Dir.File(".stdout");
  const std::string ErrFile = Dir.File(".stderr");
  Cmd.append(" > ").append(ShellQuote(StdoutTo.empty() ? OutFile : StdoutTo));
  Cmd.append(" 2> ").append(ShellQuote(ErrFile)).append(" < /dev/null");
  const int Status = std::system(Cmd.c_str());
  // A normal exit shows as the exit code in bits 8-15; anything else (a signal) as -1.
  Run.ExitCode = (Status & 0x7f) == 0 ? (Status >> 8) & 0xff : -1;
  Run.Out = ReadWhole(OutFile);
  Run.Err = ReadWhole(ErrFile);
  return Run;
}

}  // namespace tabulor::testing

#endif  // TABULOR_TESTS_TOOL_RUNTOOL_H_
