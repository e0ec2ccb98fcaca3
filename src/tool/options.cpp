// The options that stand in for the four parameters: help, version and the listing of a file.
#include "tool/options.h"

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"
#include "support/console.h"
#include "tool/buildinfo.h"
#include "tool/harutil.h"
#include "tool/listing.h"
#include "tool/runsteps.h"

namespace tabulor {
namespace {

// Only the first argument decides whether an option is meant: RunOption compares it exactly,
// letter case included, with the spellings below, then checks how many arguments follow. The
// option is either carried out or refused through StopWithError. Code carries the exit code back,
// while the returned bool tells whether the arguments were dealt with, so a refused option also
// gives true.
constexpr std::string_view kHelpOption = "--help";
constexpr std::string_view kShortHelpOption = "-h";
constexpr std::string_view kVersionOption = "--version";
constexpr std::string_view kListOption = "--list";

bool IsHelpOption(std::string_view Arg) {
  const std::string_view Switch = PlatHelpSwitch();
  // The test for an empty Switch matters: without it, an empty first argument would equal an empty
  // switch and bring up the help.
  return Arg == kHelpOption || Arg == kShortHelpOption || (!Switch.empty() && Arg == Switch);
}

// One option of the paragraph: its spelling padded to the column where its text starts.
std::string OptionLine(std::string_view Spelling, std::string_view Text) {
  constexpr size_t kTextColumn = 18;
  std::string Line = "  ";
  Line.append(Spelling);
  // The padding leaves at least two blanks before the text. "--list FILE" makes 13 characters with
  // the indent and is filled to 18; a spelling of 17 characters makes 19 and is filled to 21, past
  // the column.
  Line.resize(std::max(kTextColumn, Line.size() + 2), ' ');
  Line.append(Text);
  return Line;
}

}  // namespace

std::vector<std::string> VersionLines() {
  return {"Tabulor " + std::string(kBuildVersion),
          "Built for " + std::string(kBuildSystem) + " with " + std::string(kBuildCompiler),
          "License: MIT; there is NO WARRANTY, to the extent permitted by law."};
}

int ShowHelp() {
  WriteUsageText();
  std::string HelpSpelling = "--help, -h";
  const std::string_view Switch = PlatHelpSwitch();
  if (!Switch.empty()) HelpSpelling.append(", ").append(Switch);
  ConsoleWriteLine("");
  ConsoleWriteLine("Options, in place of the four parameters:");
  ConsoleWriteLine(OptionLine(HelpSpelling, "writes this text"));
  ConsoleWriteLine(OptionLine(kVersionOption, "writes the version, the system and the compiler"));
  ConsoleWriteLine(OptionLine("--list FILE", "lists the sets and the mappings that FILE holds"));
  PauseIfDebugging();
  return 0;
}

bool RunOption(const std::vector<std::string>& Args, int& Code) {
  Code = 0;
  if (Args.empty()) return false;
  const std::string& Option = Args[0];
  // Args is not empty here, so the unsigned subtraction cannot wrap.
  const size_t Extra = Args.size() - 1;
  if (IsHelpOption(Option) || Option == kVersionOption) {
    if (Extra > 0) {
      Code = StopWithError("Too many parameters - " + Option + " takes none");
    } else if (Option == kVersionOption) {
      for (const std::string& Line : VersionLines()) ConsoleWriteLine(Line);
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
  // Code is still 0 here and says nothing about a run; the caller must go by the false.
  return false;
}

}  // namespace tabulor
