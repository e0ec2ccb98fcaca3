// The end of a run on an error that the system reports on a file or the console.
#ifndef TABULOR_SUPPORT_IOERROR_H_
#define TABULOR_SUPPORT_IOERROR_H_

#include <string_view>

namespace tabulor {

// Ends the run at once: writes "Tabulor: input/output error while " What " " FileName ": " and the
// system's reason for errno to standard output (to standard error when standard output cannot
// take it) and exits with code 1. Every error the system reports on a file or the console ends so.
[[noreturn]] void FatalIoError(std::string_view What, std::string_view FileName);
// FatalIoError for a failed write of standard output itself: the message goes to standard error.
[[noreturn]] void FatalStdOutError();

}  // namespace tabulor

#endif  // TABULOR_SUPPORT_IOERROR_H_
