// The command driver: the command line, the run from input file to table, the console messages.
#include "tool/driver.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "har/harfile.h"
#include "platform/platform.h"
#include "records/insource.h"
#include "sets/mapstore.h"
#include "sets/setstore.h"
#include "support/mystrucs.h"
#include "support/txtfile.h"
#include "tool/harutil.h"
#include "tool/options.h"

namespace tabulor {
namespace {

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

std::string UpperAscii(std::string_view S) {
  std::string U(S);
  for (char& C : U) {
    if (C >= 'a' && C <= 'z') C = static_cast<char>(C - 'a' + 'A');
  }
  return U;
}

// A set taken from unlabelled dimensions has no element names: its elements are shown by their
// positions, which cannot be mistaken for names (a name starts with a letter).
std::string ElementText(const TSetStoreRecxx& Set, int32_t Pos) {
  if (Set.Elements) return Set.Elements[Pos];
  return LongToStr(static_cast<int64_t>(Pos));
}

std::string SetHeading(const TSetStoreRecxx& Set) {
  return LongToStr(static_cast<int64_t>(Set.NumElements)) + " " + Set.SetName;
}

// The sources of a mapping grouped by target, in source order within each group: the sources
// of target j are Order[Start[j]] .. Order[Start[j + 1] - 1]. One counting pass and one placing
// pass, so the work is linear in the sizes of both sets.
struct TGroups {
  std::vector<int32_t> Start;
  std::vector<int32_t> Order;
};

TGroups GroupByTarget(const TMapStoreRecxx& Map, int32_t NTargets) {
  const int32_t N = std::min(Map.FromSet->NumElements, Map.IntMappingSize);
  TGroups G;
  G.Start.assign(static_cast<size_t>(NTargets) + 2, 0);
  // A stored mapping is validated; never trust blindly.
  const auto TargetOf = [&Map, NTargets](int32_t I) {
    const int32_t J = Map.MapTo[I - 1];
    return J >= 1 && J <= NTargets ? J : 0;
  };
  for (int32_t I = 1; I <= N; ++I) ++G.Start[static_cast<size_t>(TargetOf(I)) + 1];
  for (size_t J = 1; J < G.Start.size(); ++J) G.Start[J] += G.Start[J - 1];
  G.Order.resize(static_cast<size_t>(G.Start.back()));
  std::vector<int32_t> Next(G.Start.begin(), G.Start.end() - 1);
  for (int32_t I = 1; I <= N; ++I) {
    G.Order[static_cast<size_t>(Next[static_cast<size_t>(TargetOf(I))]++)] = I;
  }
  return G;
}

// " " + name for every source element of target J, in source order.
void AppendCell(std::string& Line, const TSetStoreRecxx& From, const TGroups& G, int32_t J) {
  const auto Begin = static_cast<size_t>(G.Start[static_cast<size_t>(J)]);
  const auto End = static_cast<size_t>(G.Start[static_cast<size_t>(J) + 1]);
  for (size_t K = Begin; K < End; ++K) {
    Line.push_back(' ');
    if (From.Elements) {
      Line.append(From.Elements[G.Order[K]]);
    } else {
      Line.append(LongToStr(static_cast<int64_t>(G.Order[K])));
    }
  }
}

}  // namespace

void WriteUsageText() {
  for (const std::string_view Line : kUsage) PlatConsoleWriteLine(Line);
}

int ShowUsage() {
  WriteUsageText();
  PauseIfDebugging();
  return 1;
}

int StopWithError(std::string_view Message) {
  PlatConsoleWriteLine("");
  PlatConsoleWriteLine("Error: " + std::string(Message));
  PlatConsoleWriteLine("");
  return ShowUsage();
}

void WriteCSVRow(TTxtFile& F, std::string_view A, std::string_view B, std::string_view C) {
  std::string Line;
  Line.reserve(A.size() + B.size() + C.size() + 8);
  Line.push_back('"');
  Line.append(A);
  Line.append("\",\"");
  Line.append(B);
  Line.append("\",\"");
  Line.append(C);
  Line.push_back('"');
  TxtWriteLine(F, Line);
}

void WriteCrossTable(TTxtFile& F, const TMapStoreRecxx& Map1, const TMapStoreRecxx& Map2) {
  const TSetStoreRecxx& L = *Map1.FromSet;
  const TSetStoreRecxx& M = *Map1.ToSet;
  const TSetStoreRecxx& R = *Map2.FromSet;
  WriteCSVRow(F, SetHeading(L), SetHeading(M), SetHeading(R));
  const TGroups Left = GroupByTarget(Map1, M.NumElements);
  const TGroups Right = GroupByTarget(Map2, M.NumElements);
  // Each row is built in one reused line, as WriteCSVRow would build it from its three cells.
  std::string Line;
  for (int32_t J = 1; J <= M.NumElements; ++J) {
    Line.assign(1, '"');
    AppendCell(Line, L, Left, J);
    Line.append("\",\"");
    Line.append(ElementText(M, J));
    Line.append("\",\"");
    AppendCell(Line, R, Right, J);
    Line.push_back('"');
    TxtWriteLine(F, Line);
  }
}

bool ReadInputStores(const std::string& InputName, TInSource& Input,
                     std::unique_ptr<THarFile>& HarFile, std::unique_ptr<TSetStore>& Sets,
                     std::unique_ptr<TMapStore>& Maps) {
  const auto Stop = [](const std::string& Message) {
    StopWithError(Message);
    return false;
  };
  // The input is opened once: every later question about it is asked of what was opened.
  if (!InSourceOpen(Input)) (void)OpenInSource(Input, InputName);
  if (!InSourceExists(Input)) return Stop("Cannot locate file: " + InputName);
  std::string ErrMsg;
  if (!OpenInputHAR(HarFile, Input, ErrMsg)) return Stop(ErrMsg);
  if (!InitSetStore(Sets, ErrMsg)) return Stop("Can't initialize set store" + ErrMsg);
  if (!InitMapStore(Maps, ErrMsg)) {
    return Stop("Can't initialize mapping store" + ErrMsg);
  }
  if (!ReFreshSetsFromHAR(Sets, HarFile.get(), ErrMsg)) {
    return Stop("Can't refresh set store" + ErrMsg);
  }
  if (!RefreshMapsFromHAR(Maps, Sets.get(), HarFile.get(), ErrMsg)) {
    return Stop("Can't refresh mapping store" + ErrMsg);
  }
  return true;
}

int RunTabulor(const std::vector<std::string>& Args) {
  TInSource Input;
  return RunTabulor(Args, Input);
}

int RunTabulor(const std::vector<std::string>& Args, TInSource& Input) {
  int OptionCode = 0;
  if (Args.size() != 4 && RunOption(Args, OptionCode)) return OptionCode;
  if (Args.size() < 4) return StopWithError("Too few parameters - 4 are needed");
  if (Args.size() > 4) return StopWithError("Too many parameters - 4 are needed");
  const std::string& InputName = Args[0];
  const std::string& MapName1 = Args[1];
  const std::string& MapName2 = Args[2];
  const std::string& OutputName = Args[3];

  std::unique_ptr<THarFile> HarFile;
  std::unique_ptr<TSetStore> Sets;
  std::unique_ptr<TMapStore> Maps;
  if (!ReadInputStores(InputName, Input, HarFile, Sets, Maps)) return 1;
  std::string ErrMsg;
  if (Maps->Count == 0) return StopWithError("Found no valid mappings on file: " + InputName);

  PlatConsoleWriteLine("Seeking mappings " + MapName1 + " and " + MapName2);
  PlatConsoleWriteLine("Found following mappings on file: " + InputName);
  const TMapStoreRecxx* Map1 = nullptr;
  const TMapStoreRecxx* Map2 = nullptr;
  const std::string Upper1 = UpperAscii(MapName1);
  const std::string Upper2 = UpperAscii(MapName2);
  for (int32_t Pos = 1; Pos <= Maps->Count; ++Pos) {
    const TMapStoreRecxx* Map = Maps->Slots[static_cast<size_t>(Pos - 1)].get();
    PlatConsoleWriteLine("   " + MappingText(Map));
    const std::string Upper = UpperAscii(Map->MapName);
    if (Upper == Upper1) {
      Map1 = Map;  // a later match replaces an earlier one
    } else if (Upper == Upper2) {
      Map2 = Map;
    }
  }
  if (Map1 == nullptr) return StopWithError("Did not locate mapping 1 " + MapName1);
  if (Map2 == nullptr) return StopWithError("Did not locate mapping 2 " + MapName2);
  if (Map1->ToSet != Map2->ToSet) {
    return StopWithError("The 2 mappings have different destination sets.");
  }
  // Creating the table would empty the input file it names: asked of the name before anything is
  // opened for writing, and of both open files once it is (the name may have changed since).
  const std::string IsInput =
      "Output file " + OutputName + " is the input file; choose another name.";
  if (PlatNameIsFile(OutputName, Input.Os) == TSameness::Same) return StopWithError(IsInput);

  TTxtFile Out;
  bool CreateFailed = false;
  bool IsKept = false;
  if (!TxtCreate(Out, OutputName, Input.Os, IsKept, ErrMsg)) {
    if (IsKept) return StopWithError(IsInput);
    CreateFailed = true;
  } else {
    WriteCrossTable(Out, *Map1, *Map2);
    if (TxtClose(Out, ErrMsg)) {
      PlatConsoleWriteLine("Finished OK, created file " + OutputName);
      if (FreeHarData(HarFile, ErrMsg)) {
        PauseIfDebugging();
        return 0;
      }
    }
  }
  if (CreateFailed) PlatConsoleWriteLine("Problem -- is file " + OutputName + " open in Excel?");
  PlatConsoleWriteLine("Error: " + ErrMsg);
  PauseIfDebugging();
  return 1;
}

}  // namespace tabulor
