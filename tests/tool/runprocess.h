// Starts a program as a child process with its standard streams on files, for whole-tool tests.
#ifndef TABULOR_TESTS_TOOL_RUNPROCESS_H_
#define TABULOR_TESTS_TOOL_RUNPROCESS_H_

#include <string>
#include <vector>

namespace tabulor::testing {

// Runs Exe with Args in the folder Dir, standard output going to OutFile and standard error to
// ErrFile (both created), standard input empty. All texts are UTF-8. Returns the exit code, or -1
// when the program could not be started, was ended by a signal or ran for more than two minutes.
[[nodiscard]] int RunProcess(const std::string& Exe, const std::vector<std::string>& Args,
                             const std::string& Dir, const std::string& OutFile,
                             const std::string& ErrFile);

// A device on which every write fails for want of space: "/dev/full" on Linux, the same device
// through Wine; empty where there is none (Windows itself), and tests that need it skip.
[[nodiscard]] std::string FullDevicePath();

}  // namespace tabulor::testing

#endif  // TABULOR_TESTS_TOOL_RUNPROCESS_H_
