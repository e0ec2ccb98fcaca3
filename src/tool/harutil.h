// Opening an input Header Array file for a tool, and the pause before a debugged run ends.
#ifndef TABULOR_TOOL_HARUTIL_H_
#define TABULOR_TOOL_HARUTIL_H_

#include <memory>
#include <string>
#include <string_view>

namespace tabulor {

struct THarFile;
struct TInSource;

// Tests the input, reads it whole into HarFile (which must be empty) and reports on the console;
// the messages name Input.Name. False: the reason is on the console; ErrMsg holds the file test's
// or the reader's message, or is empty when the file does not exist. A stream's bytes are handed
// back once read; Input stays open.
[[nodiscard]] bool OpenInputHAR(std::unique_ptr<THarFile>& HarFile, TInSource& Input,
                                std::string& ErrMsg);
// The same for the file that FileName leads to, opened once.
[[nodiscard]] bool OpenInputHAR(std::unique_ptr<THarFile>& HarFile, const std::string& FileName,
                                std::string& ErrMsg);

// "Tabulor: cannot " + Doing + " " + Name + ": " + Reason on standard error: the system's reason
// for a file that could not be opened or created, which the console's message does not give.
void ShowSystemReason(std::string_view Doing, std::string_view Name, std::string_view Reason);

// Under a debugger: "press return to close DOS window" and one line of input. Otherwise nothing.
void PauseIfDebugging();

}  // namespace tabulor

#endif  // TABULOR_TOOL_HARUTIL_H_
