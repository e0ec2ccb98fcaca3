// The entry of the command tool: start-up work, then the driver; exit codes 0 and 1.
#include <cstdio>
#include <new>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "records/lheyfile.h"
#include "support/console.h"
#include "support/memstat.h"
#include "tool/driver.h"

int main(int argc, char** argv) {
  int Code = 1;
  try {
    tabulor::InitEnvironment();
    if (tabulor::RecBuf() == nullptr) {
      std::fputs("Tabulor: cannot allocate the record buffer\n", stderr);
      return 1;
    }
    const std::vector<std::string> Args = tabulor::PlatCommandLineArgs(argc, argv);
    Code = tabulor::RunTabulor(Args);
  } catch (const std::bad_alloc&) {
    // Only a small standard container can get here; the checked allocators never throw.
    tabulor::ConsoleWriteLine("Error: Out of Memory");
    Code = 1;
  }
  tabulor::ConsoleFlush();
  return Code;
}
