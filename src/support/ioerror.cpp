// The end of a run on an error that the system reports on a file or the console.
#include "support/ioerror.h"

#include <cstdlib>
#include <string>

#include "platform/platform.h"

namespace tabulor {
namespace {

// The message goes to standard output with every other message, unless standard output is what
// failed (StdoutFailed) or cannot take the message either: then to standard error. What the
// console said is out already, before this message.
[[noreturn]] void EndWithIoError(std::string_view What, std::string_view FileName,
                                 bool StdoutFailed) {
  const std::string Reason = PlatFailureText();
  std::string Msg = "Tabulor: input/output error while ";
  Msg.append(What).append(" ").append(FileName).append(": ").append(Reason);
  if (StdoutFailed || !PlatStdOutWriteLine(Msg)) PlatErrorWriteLine(Msg);
  std::_Exit(1);
}

}  // namespace

void FatalIoError(std::string_view What, std::string_view FileName) {
  EndWithIoError(What, FileName, false);
}

void FatalStdOutError() { EndWithIoError("writing", "standard output", true); }

}  // namespace tabulor
