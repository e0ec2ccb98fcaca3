// The options that stand in for the four parameters: help, version and the listing of a file.
#ifndef TABULOR_TOOL_OPTIONS_H_
#define TABULOR_TOOL_OPTIONS_H_

#include <string>
#include <vector>

namespace tabulor {

// "Tabulor " + the version, then the system and the compiler of the build, on one line.
[[nodiscard]] std::string VersionText();
// The usage text, an empty line and the paragraph of the options; pauses under a debugger.
// Returns the exit code 0.
int ShowHelp();
// Reads FileName as a run does (its refusals through StopWithError, exit code 1), then lists
// every set of the set store and every valid mapping, in store order. Returns the exit code.
[[nodiscard]] int ListHarFile(const std::string& FileName);
// True when Args begin with an option: Code is then the exit code of the option's run, and a
// misused option has been refused through StopWithError. False: Args hold no option and
// nothing has been written.
[[nodiscard]] bool RunOption(const std::vector<std::string>& Args, int& Code);

}  // namespace tabulor

#endif  // TABULOR_TOOL_OPTIONS_H_
