// Starts a program as a child process with its standard streams on files, for whole-tool tests.
#ifndef TABULOR_TESTS_TOOL_RUNPROCESS_H_
#define TABULOR_TESTS_TOOL_RUNPROCESS_H_

#include <memory>
#include <string>
#include <vector>

namespace tabulor::testing {

// Runs Exe with Args in the folder Dir, standard output going to OutFile and standard error to
// ErrFile (both created), standard input empty. All texts are UTF-8. Returns the exit code, or -1
// when the program could not be started, was ended by a signal or ran for more than two minutes.
[[nodiscard]] int RunProcess(const std::string& Exe, const std::vector<std::string>& Args,
                             const std::string& Dir, const std::string& OutFile,
                             const std::string& ErrFile);

// The standard streams of a run beyond RunProcess's: InFile as standard input (through a pipe when
// InPipe), standard output into OutFile (through a pipe when OutPipe), standard error into
// ErrFile, or onto standard output's file, sharing its position, when ErrFile is empty. Pipes are
// made on POSIX systems only (no file name leads to them on Windows): there -1 is returned.
struct TProcessIo {
  std::string InFile;  // empty: standard input is empty
  bool InPipe = false;
  std::string OutFile;
  bool OutPipe = false;
  std::string ErrFile;
};
[[nodiscard]] int RunProcess(const std::string& Exe, const std::vector<std::string>& Args,
                             const std::string& Dir, const TProcessIo& Io);

// Names that lead to standard input (Fd 0), output (1) or error (2) of the process that opens
// them: /dev/stdout and /proc/self/fd/1 on Linux; none on Windows, where CONOUT$ is the console
// itself and not whatever standard output is.
[[nodiscard]] std::vector<std::string> StdStreamNames(int Fd);

// The null device: "/dev/null", or "NUL" on Windows.
[[nodiscard]] std::string NullDeviceName();

// The system's text for a file name that leads to no file, as the tool shows it: ENOENT's on
// POSIX, ERROR_FILE_NOT_FOUND's on Windows.
[[nodiscard]] std::string NoSuchFileText();

// A named pipe that hands Bytes once to the first program that opens it for reading: a FIFO in
// Dir on POSIX systems, \\.\pipe\... on Windows. Served from a thread of its own until the
// reader has all of it or the object goes.
class TPipeFeed {
 public:
  TPipeFeed(const std::string& Dir, std::string Bytes);
  TPipeFeed(const TPipeFeed&) = delete;
  TPipeFeed& operator=(const TPipeFeed&) = delete;
  ~TPipeFeed();
  [[nodiscard]] const std::string& Name() const { return Name_; }
  // True once the reader has taken every byte and the pipe was closed behind them.
  [[nodiscard]] bool Served();

 private:
  struct TState;
  std::string Name_;
  std::unique_ptr<TState> State_;
};

// A device on which every write fails for want of space: "/dev/full" on Linux, the same device
// through Wine; empty where there is none (Windows itself), and tests that need it skip.
[[nodiscard]] std::string FullDevicePath();

}  // namespace tabulor::testing

#endif  // TABULOR_TESTS_TOOL_RUNPROCESS_H_
