// The options that stand in for the four parameters: help, version and the listing of a file.
#include "tool/options.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "har/harfile.h"
#include "platform/platform.h"
#include "records/insource.h"
#include "sets/mapstore.h"
#include "sets/setstore.h"
#include "tool/buildinfo.h"
#include "tool/driver.h"
#include "tool/harutil.h"

namespace tabulor {
namespace {

constexpr std::string_view kHelpOption = "--help";
constexpr std::string_view kShortHelpOption = "-h";
constexpr std::string_view kVersionOption = "--version";
constexpr std::string_view kListOption = "--list";

bool IsHelpOption(std::string_view Arg) {
  const std::string_view Switch = PlatHelpSwitch();
  return Arg == kHelpOption || Arg == kShortHelpOption || (!Switch.empty() && Arg == Switch);
}

// One option of the paragraph: its spelling padded to the column where its text starts.
std::string OptionLine(std::string_view Spelling, std::string_view Text) {
  constexpr size_t kTextColumn = 18;
  std::string Line = "  ";
  Line.append(Spelling);
  Line.resize(std::max(kTextColumn, Line.size() + 2), ' ');
  Line.append(Text);
  return Line;
}

std::string SetListing(const TSetStoreRecxx& Set) {
  return "   Set " + SetText(&Set) +
         (Set.Elements ? " with element names" : " without element names");
}

}  // namespace

std::string VersionText() {
  std::string Text = "Tabulor ";
  Text.append(kBuildVersion).append(" (").append(kBuildSystem).append(", ");
  Text.append(kBuildCompiler).append(")");
  return Text;
}

int ShowHelp() {
  WriteUsageText();
  std::string HelpSpelling = "--help, -h";
  const std::string_view Switch = PlatHelpSwitch();
  if (!Switch.empty()) HelpSpelling.append(", ").append(Switch);
  PlatConsoleWriteLine("");
  PlatConsoleWriteLine("Options, in place of the four parameters:");
  PlatConsoleWriteLine(OptionLine(HelpSpelling, "writes this text"));
  PlatConsoleWriteLine(
      OptionLine(kVersionOption, "writes the version, the system and the compiler"));
  PlatConsoleWriteLine(
      OptionLine("--list FILE", "lists the sets and the mappings that FILE holds"));
  PauseIfDebugging();
  return 0;
}

int ListHarFile(const std::string& FileName) {
  std::unique_ptr<THarFile> HarFile;
  std::unique_ptr<TSetStore> Sets;
  std::unique_ptr<TMapStore> Maps;
  TInSource Input;
  if (!ReadInputStores(FileName, Input, HarFile, Sets, Maps)) return 1;
  if (Sets->Count == 0) {
    PlatConsoleWriteLine("Found no sets on file: " + FileName);
  } else {
    PlatConsoleWriteLine("Found following sets on file: " + FileName);
    for (int32_t Pos = 1; Pos <= Sets->Count; ++Pos) {
      PlatConsoleWriteLine(SetListing(*Sets->Slots[static_cast<size_t>(Pos - 1)]));
    }
  }
  if (Maps->Count == 0) {
    PlatConsoleWriteLine("Found no valid mappings on file: " + FileName);
  } else {
    PlatConsoleWriteLine("Found following mappings on file: " + FileName);
    for (int32_t Pos = 1; Pos <= Maps->Count; ++Pos) {
      PlatConsoleWriteLine("   " + MappingText(Maps->Slots[static_cast<size_t>(Pos - 1)].get()));
    }
  }
  // Released as a complete run releases the file; a failure ends as the run's does.
  std::string ErrMsg;
  if (!FreeHarData(HarFile, ErrMsg)) {
    PlatConsoleWriteLine("Error: " + ErrMsg);
    PauseIfDebugging();
    return 1;
  }
  PauseIfDebugging();
  return 0;
}

bool RunOption(const std::vector<std::string>& Args, int& Code) {
  Code = 0;
  if (Args.empty()) return false;
  const std::string& Option = Args[0];
  const size_t Extra = Args.size() - 1;
  if (IsHelpOption(Option) || Option == kVersionOption) {
    if (Extra > 0) {
      Code = StopWithError("Too many parameters - " + Option + " takes none");
    } else if (Option == kVersionOption) {
      PlatConsoleWriteLine(VersionText());
      PauseIfDebugging();
    } else {
      Code = ShowHelp();
    }
    return true;
  }
  if (Option == kListOption) {
    if (Extra < 1) {
      Code = StopWithError("Too few parameters - --list needs 1 file");
    } else if (Extra > 1) {
      Code = StopWithError("Too many parameters - --list needs 1 file");
    } else {
      Code = ListHarFile(Args[1]);
    }
    return true;
  }
  return false;
}

}  // namespace tabulor
