// The options that stand in for the four parameters: help, version and the listing of a file.
#ifndef TABULOR_TOOL_OPTIONS_H_
#define TABULOR_TOOL_OPTIONS_H_

#include <string>
#include <vector>

namespace tabulor {

// What --version writes: "Tabulor " + the version alone, then the system and the compiler the
// program was built for, then the licence.
[[nodiscard]] std::vector<std::string> VersionLines();
// The usage text, an empty line and the paragraph of the options; pauses under a debugger.
// Returns the exit code 0.
int ShowHelp();
// True when Args begin with an option: Code is then the exit code of the option's run, and a
// misused option has been refused through StopWithError. False: Args hold no option and
// nothing has been written.
[[nodiscard]] bool RunOption(const std::vector<std::string>& Args, int& Code);

}  // namespace tabulor

#endif  // TABULOR_TOOL_OPTIONS_H_
