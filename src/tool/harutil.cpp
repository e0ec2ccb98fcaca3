// Opening an input Header Array file for a tool, and the pause before a debugged run ends.
#include "tool/harutil.h"

#include <cstdint>
#include <string>
#include <string_view>

#include "har/harfile.h"
#include "platform/platform.h"
#include "records/insource.h"
#include "records/lheyfile.h"
#include "support/console.h"
#include "support/mystrucs.h"

namespace tabulor {
namespace {

// The line of an input that the file test refused; for one that exists but could not be opened,
// the system's reason too. Returns false, the result of OpenInputHAR.
bool RefuseInput(const TInSource& Input, const std::string& Quoted) {
  ConsoleWriteLine("Input file " + Quoted + " is not a Header Array file.");
  if (!InSourceOpen(Input)) ShowSystemReason("open", Input.Name, Input.OpenReason);
  return false;
}

// ReadHarFile of the whole input; when it fails, its message on the console after the line that
// names the file.
bool ReadInput(std::unique_ptr<THarFile>& HarFile, TInSource& Input, const std::string& Quoted,
               std::string& ErrMsg) {
  // A stream's bytes are held in memory while the file is read from them: on the account.
  const TMemCharge StreamHeld(InSourceHeldBytes(Input));
  bool HadBad = false;
  if (ReadHarFile(Input, HarFile, /*SortHeads=*/false, /*IgnoreBad=*/false, HadBad, ErrMsg)) {
    return true;
  }
  ConsoleWriteLine("Error reading input file " + Quoted + ". Error message is:");
  ConsoleWriteLine(ErrMsg);
  return false;
}

}  // namespace

bool OpenInputHAR(std::unique_ptr<THarFile>& HarFile, TInSource& Input, std::string& ErrMsg) {
  ErrMsg.clear();
  const std::string Quoted = "\"" + Input.Name + "\"";
  if (!InSourceExists(Input)) {
    ConsoleWriteLine("Input file " + Quoted + " does not exist.");
    ShowSystemReason("open", Input.Name, Input.OpenReason);
    return false;
  }
  const bool Read = IsLaheyFile(Input, ErrMsg) ? ReadInput(HarFile, Input, Quoted, ErrMsg)
                                               : RefuseInput(Input, Quoted);
  // The file is in memory (or refused): a stream's own copy of it is not needed any more.
  ReleaseInSourceBytes(Input);
  if (!Read) return false;
  ConsoleWriteLine("Opened HAR file " + Input.Name +
                   "     flavour: " + FlavourNames[HarFile->OldLahey != 0 ? 1 : 0]);
  return true;
}

bool OpenInputHAR(std::unique_ptr<THarFile>& HarFile, const std::string& FileName,
                  std::string& ErrMsg) {
  TInSource Input;
  (void)OpenInSource(Input, FileName);  // one that cannot be opened is reported by the steps
  return OpenInputHAR(HarFile, Input, ErrMsg);
}

void ShowSystemReason(std::string_view Doing, std::string_view Name, std::string_view Reason) {
  std::string Line = "Tabulor: cannot ";
  Line.append(Doing).append(" ").append(Name).append(": ").append(Reason);
  PlatErrorWriteLine(Line);
}

void PauseIfDebugging() {
  if (!PlatDebuggerPresent()) return;
  ConsoleWriteLine("press return to close DOS window");
  ConsoleFlush();
  ConsoleReadLine();
}

}  // namespace tabulor
