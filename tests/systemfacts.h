// What the tests that run on every system need to know of the one they run on, and how they point
// its standard streams: each system's build has its own answers.
#ifndef TABULOR_TESTS_SYSTEMFACTS_H_
#define TABULOR_TESTS_SYSTEMFACTS_H_

#include <functional>
#include <string>

namespace tabulor::facts {

// The line end of the console and of standard error: "\n", or "\r\n" on Windows.
[[nodiscard]] const std::string& LineEnd();
// The system's switch that asks for help: none, or "/?" on Windows.
[[nodiscard]] const std::string& HelpSwitch();
// True where PlatShrinkReservation gives back the address space beyond what is kept (POSIX), not
// only its memory (Windows).
[[nodiscard]] bool ShrinkingFreesAddressSpace();

// The failures whose reasons the tests compare, and the system's text for each as the platform
// layer gives it.
enum class TFailure { NoSuchFile, NoSuchFolder, IsFolder, DiskFull, NegativePosition, BadHandle };
[[nodiscard]] std::string FailureText(TFailure Failure);

// Points standard input (Which 0), output (1) or error (2) of this process at the file Name for the
// rest of its life: input from its start, output and error at the end of what the file holds, but
// not appending (a second open of the file by name would write from its start). For the child of
// a death test.
void PointStdStream(int Which, const std::string& Name);
// Standard output becomes a handle that refuses every write as a bad handle (one open only for
// reading on POSIX, none at all on Windows). For the child of a death test.
void RefuseStdOut();
// Standard error becomes standard output's own file, sharing its position, as a shell's 2>&1 does.
void StdErrOntoStdOut();
// What Body wrote to standard error, which is a new file meanwhile; afterwards standard error is
// what it was.
[[nodiscard]] std::string StdErrOf(const std::function<void()>& Body);
// The bytes of standard input that are left, read through the system, to its end.
[[nodiscard]] std::string RestOfStdIn();

// Runs Body in a death test's child whose standard output is a file, and expects it to end with
// exit code 1 and nothing on standard error; returns what reached standard output.
[[nodiscard]] std::string StdoutOfFatalRun(const std::function<void()>& Body);

}  // namespace tabulor::facts

#endif  // TABULOR_TESTS_SYSTEMFACTS_H_
