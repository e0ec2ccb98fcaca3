// The console of a run: lines of standard output, and a line of input to wait for.
#include "support/console.h"

#include <string>

#include "platform/platform.h"
#include "support/ioerror.h"

#ifdef TABULOR_TEST_HOOKS
#include "testhooks.h"
#endif

namespace tabulor {
namespace {

#ifdef TABULOR_TEST_HOOKS
std::string* CaptureSink = nullptr;
#endif

}  // namespace

void ConsoleWriteLine(std::string_view Line) {
#ifdef TABULOR_TEST_HOOKS
  if (CaptureSink != nullptr) {
    CaptureSink->append(Line).push_back('\n');
    return;
  }
#endif
  if (!PlatStdOutWriteLine(Line)) FatalStdOutError();
}

void ConsoleFlush() {}

void ConsoleReadLine() {
#ifdef TABULOR_TEST_HOOKS
  if (CaptureSink != nullptr) return;
#endif
  if (!PlatStdInReadLine()) FatalIoError("reading", "standard input");
}

#ifdef TABULOR_TEST_HOOKS
void SetConsoleCapture(std::string* Sink) { CaptureSink = Sink; }
#endif

}  // namespace tabulor
