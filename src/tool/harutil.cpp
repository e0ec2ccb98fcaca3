// Opening an input Header Array file for a tool, and the pause before a debugged run ends.
#include "tool/harutil.h"

#include <string>

#include "har/harfile.h"
#include "platform/platform.h"
#include "records/lheyfile.h"

namespace tabulor {

bool OpenInputHAR(std::unique_ptr<THarFile>& HarFile, const std::string& FileName,
                  std::string& ErrMsg) {
  ErrMsg.clear();
  const std::string Quoted = "\"" + FileName + "\"";
  if (!PlatFileExists(FileName)) {
    PlatConsoleWriteLine("Input file " + Quoted + " does not exist.");
    return false;
  }
  if (!IsLaheyFile(FileName, ErrMsg)) {
    PlatConsoleWriteLine("Input file " + Quoted + " is not a Header Array file.");
    return false;
  }
  bool HadBad = false;
  if (!ReadHarFile(FileName, HarFile, /*SortHeads=*/false, /*IgnoreBad=*/false, HadBad, ErrMsg)) {
    PlatConsoleWriteLine("Error reading input file " + Quoted + ". Error message is:");
    PlatConsoleWriteLine(ErrMsg);
    return false;
  }
  PlatConsoleWriteLine("Opened HAR file " + FileName +
                       "     flavour: " + FlavourNames[HarFile->OldLahey != 0 ? 1 : 0]);
  return true;
}

void PauseIfDebugging() {
  if (!PlatDebuggerPresent()) return;
  PlatConsoleWriteLine("press return to close DOS window");
  PlatConsoleFlush();
  PlatConsoleReadLine();
}

}  // namespace tabulor
