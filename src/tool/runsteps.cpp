// The steps that every command of the tool shares: the usage text, the stop on an error, the
// input read into its stores.
#include "tool/runsteps.h"

#include <array>
#include <memory>
#include <string>
#include <string_view>

#include "platform/platform.h"
#include "records/insource.h"
#include "sets/mapstore.h"
#include "sets/setstore.h"
#include "support/console.h"
#include "tool/harutil.h"

namespace tabulor {
namespace {

// Failures run through one chain: a step that fails in ReadInputStores hands its message to
// StopWithError, which goes on to ShowUsage for the usage text, the pause and the code 1. When
// nothing fails, the order follows what each step needs: the open input, the file read from it,
// the sets, then the mappings.
constexpr std::array<std::string_view, 12> kUsage = {
    "Tabulor: prepares 3-column table relating two sets L and R,",
    "which each map to a 3rd set M.",
    "  Example:",
    "Tabulor OLD.HAR Left2Middle Right2Middle Out.CSV",
    "  Above,",
    "OLD.HAR is the existing input file which contains the following 2 mappings:",
    " Left2Middle  is the name of a mapping from set L to set M.",
    " Right2Middle is the name of a mapping from set R to set M.",
    "Out.CSV is a text output file that you can read into Excel.",
    "  Note, to avoid problems, please ensure first that you can see both mappings",
    "with Gridlook's Aggregation..Choose Mappings command,",
    "and that both mappings map to the same set."};

}  // namespace

// ShowHelp calls this directly, not through ShowUsage, because it adds the options before the
// pause and ends with 0.
void WriteUsageText() {
  for (const std::string_view Line : kUsage) ConsoleWriteLine(Line);
}

int ShowUsage() {
  WriteUsageText();
  PauseIfDebugging();
  return 1;
}

int StopWithError(std::string_view Message) {
  ConsoleWriteLine("");
  ConsoleWriteLine("Error: " + std::string(Message));
  ConsoleWriteLine("");
  return ShowUsage();
}

bool ReadInputStores(const std::string& InputName, TInSource& Input,
                     std::unique_ptr<THarFile>& HarFile, std::unique_ptr<TSetStore>& Sets,
                     std::unique_ptr<TMapStore>& Maps) {
  // Drops the exit code of StopWithError, so that a failing step can report and return false in
  // one statement.
  const auto Stop = [](const std::string& Message) {
    StopWithError(Message);
    return false;
  };
  // The input is opened once: every later question about it is asked of what was opened.
  if (!InSourceOpen(Input)) (void)OpenInSource(Input, InputName);
  // Asks whether the input exists, not whether it is open: one that exists but could not be opened
  // goes on to OpenInputHAR, whose refusal adds the system's reason.
  if (!InSourceExists(Input)) {
    ShowSystemReason("open", InputName, Input.OpenReason);
    return Stop("Cannot locate file: " + InputName);
  }
  std::string ErrMsg;
  if (!OpenInputHAR(HarFile, Input, ErrMsg)) return Stop(ErrMsg);
  if (!InitSetStore(Sets, ErrMsg)) return Stop("Can't initialize set store" + ErrMsg);
  if (!InitMapStore(Maps, ErrMsg)) {
    return Stop("Can't initialize mapping store" + ErrMsg);
  }
  if (!ReFreshSetsFromHAR(Sets, HarFile.get(), ErrMsg)) {
    return Stop("Can't refresh set store" + ErrMsg);
  }
  // Sets must be filled before this call, which takes the store as input. GroupByTargetSet later
  // matches the target of a mapping by its address in that store.
  if (!RefreshMapsFromHAR(Maps, Sets.get(), HarFile.get(), ErrMsg)) {
    return Stop("Can't refresh mapping store" + ErrMsg);
  }
  return true;
}

}  // namespace tabulor
