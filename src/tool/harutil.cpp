// Opening an input Header Array file for a tool, and the pause before a debugged run ends.
#include "tool/harutil.h"

#include <cstdint>
#include <string>
#include <string_view>

#include "har/harfile.h"
#include "platform/platform.h"
#include "records/lheyfile.h"
#include "support/memstat.h"
#include "support/mystrucs.h"

namespace tabulor {
namespace {

// The most bytes a file may have for the memory check of ReadHarFile to accept it: its size in
// KB, rounded down, must not exceed the memory for data.
int64_t StreamLimitBytes() { return (int64_t{MemAvailKB()} + 1) * 1024 - 1; }

// After the file test has refused FileName: when the file cannot be opened for reading, says why.
// The image of a stream that was read still stands for its name, so no stream is opened again.
void ShowOpenFailure(const std::string& FileName) {
  TPlatformFile Probe;
  if (PlatOpenRead(FileName, Probe)) return;  // it opens: the test refused its bytes
  ShowSystemReason("open", FileName, PlatLastErrorText());
}

}  // namespace

bool OpenInputHAR(std::unique_ptr<THarFile>& HarFile, const std::string& FileName,
                  std::string& ErrMsg) {
  ErrMsg.clear();
  const std::string Quoted = "\"" + FileName + "\"";
  if (!PlatFileExists(FileName)) {
    const std::string Reason = PlatLastErrorText();
    PlatConsoleWriteLine("Input file " + Quoted + " does not exist.");
    ShowSystemReason("open", FileName, Reason);
    return false;
  }
  // A pipe or a device can be read only once and has no size: it is read into memory, and what
  // follows sees a file of that name. A stream that goes on beyond the bytes the file test looks
  // at is tested on those first (the verdict is the same), so that one which fails it is read no
  // further; one that passes is read on, no further than the memory check of ReadHarFile lets a
  // file be large. One larger still has no bytes left to test, and that check refuses it.
  TStreamImage Stream;
  if (PlatOpenStream(FileName, StreamLimitBytes(), Stream)) PlatReadStream(Stream, FileTestBytes);
  if (!Stream.Cut && !IsLaheyFile(FileName, ErrMsg)) {
    PlatConsoleWriteLine("Input file " + Quoted + " is not a Header Array file.");
    ShowOpenFailure(FileName);
    return false;
  }
  PlatReadStream(Stream, INT64_MAX);  // the rest of a stream that passed; nothing for a file
  const TMemCharge StreamHeld(Stream.Cut ? 0 : Stream.Size);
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

void ShowSystemReason(std::string_view Doing, std::string_view Name, std::string_view Reason) {
  std::string Line = "Tabulor: cannot ";
  Line.append(Doing).append(" ").append(Name).append(": ").append(Reason);
  PlatErrorWriteLine(Line);
}

void PauseIfDebugging() {
  if (!PlatDebuggerPresent()) return;
  PlatConsoleWriteLine("press return to close DOS window");
  PlatConsoleFlush();
  PlatConsoleReadLine();
}

}  // namespace tabulor
