// The listing of a Header Array file that --list writes.
#include "tool/listing.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "har/harfile.h"
#include "records/insource.h"
#include "sets/mapstore.h"
#include "sets/names.h"
#include "sets/setstore.h"
#include "support/ascii.h"
#include "support/console.h"
#include "support/mystrucs.h"
#include "tool/harutil.h"
#include "tool/runsteps.h"

namespace tabulor {
namespace {

std::string SetListing(const TSetStoreRecxx& Set) {
  return "   Set " + SetText(&Set) +
         (Set.Elements ? " with element names" : " without element names");
}

// Text from the file as one line of plain characters: what the console cannot show as it is
// (control bytes, bytes above 127) becomes "?", a line end within it a blank.
std::string ShownText(std::string_view Text) {
  Text = TrimTrailingBlanks(Text);
  std::string Shown;
  Shown.reserve(Text.size());
  for (size_t I = 0; I < Text.size(); ++I) {
    const char C = Text[I];
    if (C == '\r' && I + 1 < Text.size() && Text[I + 1] == '\n') {
      Shown.push_back(' ');
      ++I;
    } else {
      Shown.push_back(C >= ' ' && C <= '~' ? C : '?');
    }
  }
  return Shown;
}

// A file name as a word of a command line: in double quotes unless it holds only characters
// that no shell or command prompt reads specially.
std::string CommandWord(std::string_view Name) {
  constexpr std::string_view kPlain = "._-/\\:+,=@%";
  const bool Plain = !Name.empty() && std::all_of(Name.begin(), Name.end(), [&](char C) {
    return LegalNameChars.Has(C) || kPlain.find(C) != std::string_view::npos;
  });
  if (Plain) return std::string(Name);
  std::string Quoted(1, '"');
  Quoted.append(Name).push_back('"');
  return Quoted;
}

void WriteSets(const TSetStore& Sets, const std::string& FileName) {
  if (Sets.Count == 0) {
    ConsoleWriteLine("Found no sets on file: " + FileName);
    return;
  }
  ConsoleWriteLine("Found following sets on file: " + FileName);
  for (int32_t Pos = 1; Pos <= Sets.Count; ++Pos) {
    ConsoleWriteLine(SetListing(*Sets.Slots[static_cast<size_t>(Pos - 1)]));
  }
}

// The mappings of the store grouped by target set, in the set store's order, each group in the
// map store's order: the mappings that can make a table together stand side by side.
std::vector<std::vector<const TMapStoreRecxx*>> GroupByTargetSet(const TSetStore& Sets,
                                                                 const TMapStore& Maps) {
  std::unordered_map<const TSetStoreRecxx*, size_t> GroupOf;
  for (int32_t Pos = 1; Pos <= Sets.Count; ++Pos) {
    GroupOf.emplace(Sets.Slots[static_cast<size_t>(Pos - 1)].get(), static_cast<size_t>(Pos - 1));
  }
  std::vector<std::vector<const TMapStoreRecxx*>> Groups(static_cast<size_t>(Sets.Count));
  for (int32_t Pos = 1; Pos <= Maps.Count; ++Pos) {
    const TMapStoreRecxx* Map = Maps.Slots[static_cast<size_t>(Pos - 1)].get();
    const auto Group = GroupOf.find(Map->ToSet);
    // A mapping always leads into the store; should one not, it keeps a group of its own.
    if (Group == GroupOf.end()) {
      Groups.push_back({Map});
    } else {
      Groups[Group->second].push_back(Map);
    }
  }
  std::erase_if(Groups, [](const auto& Group) { return Group.empty(); });
  return Groups;
}

void WriteMappings(const std::vector<std::vector<const TMapStoreRecxx*>>& Groups,
                   const std::vector<TMapHeader>& Held, const std::string& FileName) {
  if (Groups.empty()) {
    ConsoleWriteLine("Found no valid mappings on file: " + FileName);
    return;
  }
  std::unordered_map<std::string_view, std::string_view> HeaderOf;
  for (const TMapHeader& H : Held) HeaderOf.emplace(H.MapKey, TrimmedHeadName(H.HeadName));
  size_t Width = 0;
  for (const auto& Group : Groups) {
    for (const TMapStoreRecxx* Map : Group) Width = std::max(Width, MappingText(Map).size());
  }
  ConsoleWriteLine("Found following mappings on file: " + FileName);
  for (const auto& Group : Groups) {
    for (const TMapStoreRecxx* Map : Group) {
      std::string Line = "   " + MappingText(Map);
      const auto Header = HeaderOf.find(Map->MapKey);
      if (Header != HeaderOf.end()) {
        Line.resize(Width + 5, ' ');
        Line.append("(header ").append(Header->second).append(")");
      }
      ConsoleWriteLine(Line);
    }
  }
}

void WriteRefused(const std::vector<TRefusedHeader>& Refused, const std::string& FileName) {
  if (Refused.empty()) return;
  ConsoleWriteLine("Headers refused as sets or mappings on file: " + FileName);
  for (const TRefusedHeader& R : Refused) {
    ConsoleWriteLine("   Header " + ShownText(TrimmedHeadName(R.HeadName)) + " \"" +
                     ShownText(R.LongName) + "\": " + ShownText(R.Reason));
  }
}

// For each group, the first two mappings that a run finds by their names: a run takes the last
// mapping of a name (in any letter case) in store order, so a mapping whose name comes again
// later cannot be asked for.
void WriteExamples(const std::vector<std::vector<const TMapStoreRecxx*>>& Groups,
                   const TMapStore& Maps, const std::string& FileName) {
  std::unordered_map<std::string, const TMapStoreRecxx*> LastOfName;
  for (int32_t Pos = 1; Pos <= Maps.Count; ++Pos) {
    const TMapStoreRecxx* Map = Maps.Slots[static_cast<size_t>(Pos - 1)].get();
    LastOfName[UpperAscii(Map->MapName)] = Map;
  }
  std::vector<std::string> Lines;
  for (const auto& Group : Groups) {
    std::vector<const TMapStoreRecxx*> Reachable;
    for (const TMapStoreRecxx* Map : Group) {
      if (LastOfName[UpperAscii(Map->MapName)] == Map) Reachable.push_back(Map);
    }
    if (Reachable.size() < 2) continue;
    const std::string& A = Reachable[0]->MapName;
    const std::string& B = Reachable[1]->MapName;
    std::string Line = "   Tabulor " + CommandWord(FileName);
    Line.append(" ").append(A).append(" ").append(B).append(" ").append(A).append("_").append(B);
    Lines.push_back(Line.append(".csv"));
  }
  if (Lines.empty()) return;
  ConsoleWriteLine("Example command lines, one for each set that two mappings lead to:");
  for (const std::string& Line : Lines) ConsoleWriteLine(Line);
}

// The headers refused as sets and those refused as mappings, in header order; the mapping
// headers that the store keeps go to Held.
bool ListHeaders(const THarFile& HarFile, const TSetStore& Sets, std::vector<TMapHeader>& Held,
                 std::vector<TRefusedHeader>& Refused, std::string& ErrMsg) {
  std::vector<TRefusedHeader> RefusedMaps;
  if (!ListRefusedSets(&HarFile, Refused, ErrMsg)) return false;
  if (!ListMapHeaders(&Sets, &HarFile, Held, RefusedMaps, ErrMsg)) return false;
  Refused.insert(Refused.end(), std::make_move_iterator(RefusedMaps.begin()),
                 std::make_move_iterator(RefusedMaps.end()));
  std::stable_sort(
      Refused.begin(), Refused.end(),
      [](const TRefusedHeader& A, const TRefusedHeader& B) { return A.HeadPos < B.HeadPos; });
  return true;
}

}  // namespace

int ListHarFile(const std::string& FileName) {
  std::unique_ptr<THarFile> HarFile;
  std::unique_ptr<TSetStore> Sets;
  std::unique_ptr<TMapStore> Maps;
  TInSource Input;
  if (!ReadInputStores(FileName, Input, HarFile, Sets, Maps)) return 1;
  std::vector<TMapHeader> Held;
  std::vector<TRefusedHeader> Refused;
  std::string ErrMsg;
  // A failure here, and in the release, ends as the run's release does.
  const bool Listed = ListHeaders(*HarFile, *Sets, Held, Refused, ErrMsg);
  if (Listed) {
    WriteSets(*Sets, FileName);
    const auto Groups = GroupByTargetSet(*Sets, *Maps);
    WriteMappings(Groups, Held, FileName);
    WriteRefused(Refused, FileName);
    WriteExamples(Groups, *Maps, FileName);
  }
  if (!Listed || !FreeHarData(HarFile, ErrMsg)) {
    ConsoleWriteLine("Error: " + ErrMsg);
    PauseIfDebugging();
    return 1;
  }
  PauseIfDebugging();
  return 0;
}

}  // namespace tabulor
