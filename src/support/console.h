// The console of a run: lines of standard output, and a line of input to wait for.
#ifndef TABULOR_SUPPORT_CONSOLE_H_
#define TABULOR_SUPPORT_CONSOLE_H_

#include <string_view>

namespace tabulor {

// One line of standard output, handed to the system before the call returns (PlatStdOutWriteLine);
// an error of the system ends the run at once.
void ConsoleWriteLine(std::string_view Line);
// Does nothing: every console line has reached the system already. Callers mark with it the
// points where the console must be up to date (before waiting for input, at the end of the run).
void ConsoleFlush();
// Reads and discards one line of standard input (the end of input counts as a line); an error of
// the system ends the run.
void ConsoleReadLine();

}  // namespace tabulor

#endif  // TABULOR_SUPPORT_CONSOLE_H_
