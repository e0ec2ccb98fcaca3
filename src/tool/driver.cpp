// The command driver: the command line, the run from input file to table, the console messages.
#include "tool/driver.h"

#include <algorithm>
#include <bit>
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
#include "support/ascii.h"
#include "support/console.h"
#include "support/mystrucs.h"
#include "support/txtfile.h"
#include "tool/harutil.h"
#include "tool/options.h"
#include "tool/runsteps.h"

namespace tabulor {
namespace {

// A set taken from unlabelled dimensions has no element names: its elements are shown by their
// positions, which cannot be mistaken for names (a name starts with a letter).
std::string ElementText(const TSetStoreRecxx& Set, int32_t Pos) {
  if (Set.Elements) return Set.Elements[Pos];
  return LongToStr(static_cast<int64_t>(Pos));
}

std::string SetHeading(const TSetStoreRecxx& Set) {
  return LongToStr(static_cast<int64_t>(Set.NumElements)) + " " + Set.SetName;
}

// The sources of a mapping ordered by target, each target's in source order: Sources[K] is the
// source of entry K and Targets[K] its target (0 where the entry names none). The rows take them
// in turn from Next on.
struct TGroups {
  TLongVec Sources;
  TLongVec Targets;
  int32_t N = 0;
  int32_t Next = 0;
};

// Groups Map's sources by target with a stable radix sort on the targets, so that the work is
// linear and the memory that of the mapping's entries, which the file holds, however large the
// target set (one that no file element fills costs nothing). Fails with AllocLongVec's message +
// " [GroupByTarget]" when the memory is not there.
bool GroupByTarget(const TMapStoreRecxx& Map, int32_t NTargets, TGroups& G, std::string& ErrMsg) {
  constexpr std::string_view Me = " [GroupByTarget]";
  ErrMsg.clear();
  G = TGroups{};
  const int32_t N = std::max(0, std::min(Map.FromSet->NumElements, Map.IntMappingSize));
  // A stored mapping is validated; never trust blindly.
  const auto TargetOf = [&Map, NTargets](int32_t I) {
    const int32_t J = Map.MapTo[I - 1];
    return J >= 1 && J <= NTargets ? J : 0;
  };
  // The targets' bits in one pass of at most 16, or two.
  const int Bits = std::max(1, static_cast<int>(std::bit_width(static_cast<uint32_t>(NTargets))));
  const int Passes = (Bits + 15) / 16;
  const int Digit = (Bits + Passes - 1) / Passes;
  const int32_t Buckets = int32_t{1} << Digit;
  TLongVec Counts;
  if (!AllocLongVec(G.Sources, N, ErrMsg) || !AllocLongVec(G.Targets, N, ErrMsg) ||
      !AllocLongVec(Counts, Buckets + 1, ErrMsg)) {
    return Up(ErrMsg, Me);
  }
  // Pass P sorts on digit P, keeping the order of the pass before (the sources' own order at
  // first); the last pass writes Sources, so the one before it writes Targets, used as scratch.
  for (int P = 0; P < Passes; ++P) {
    int32_t* Out = (Passes - 1 - P) % 2 == 0 ? G.Sources.get() : G.Targets.get();
    const int32_t* In =
        P == 0 ? nullptr : (Out == G.Sources.get() ? G.Targets.get() : G.Sources.get());
    const auto SourceAt = [In](int32_t K) { return In == nullptr ? K + 1 : In[K]; };
    const int Shift = P * Digit;
    const auto DigitOf = [&](int32_t I) { return (TargetOf(I) >> Shift) & (Buckets - 1); };
    std::fill(Counts.get(), Counts.get() + Buckets + 1, 0);
    for (int32_t K = 0; K < N; ++K) ++Counts[DigitOf(SourceAt(K)) + 1];
    for (int32_t B = 1; B <= Buckets; ++B) Counts[B] += Counts[B - 1];
    for (int32_t K = 0; K < N; ++K) {
      const int32_t I = SourceAt(K);
      Out[Counts[DigitOf(I)]++] = I;
    }
  }
  for (int32_t K = 0; K < N; ++K) G.Targets[K] = TargetOf(G.Sources[K]);
  G.N = N;
  // Entries that name no target come first and belong to no row.
  while (G.Next < N && G.Targets[G.Next] == 0) ++G.Next;
  return true;
}

// A row's line goes to the table in pieces of about this size: a cell of millions of numbers (a
// set without element names) would otherwise lie whole in memory, outside the run's account.
constexpr size_t kRowPiece = size_t{1} << 16;

// " " + name for every source element of target J, in source order, onto Line, which goes to F
// whenever it grows past kRowPiece; the rows come in the order of their targets. Returns the
// characters of the cell.
size_t AppendCell(TTxtFile& F, std::string& Line, const TSetStoreRecxx& From, TGroups& G,
                  int32_t J) {
  const size_t Start = Line.size();
  size_t Written = 0;  // of Line, since Start was
  for (; G.Next < G.N && G.Targets[G.Next] == J; ++G.Next) {
    const int32_t I = G.Sources[G.Next];
    Line.push_back(' ');
    if (From.Elements) {
      Line.append(From.Elements[I]);
    } else {
      Line.append(LongToStr(static_cast<int64_t>(I)));
    }
    if (Line.size() >= kRowPiece) {
      TxtWrite(F, Line);
      Written += Line.size();
      Line.clear();
    }
  }
  return Written + Line.size() - Start;
}

// A first parameter that is spelt as an option, as "-x" or "--name" are; "-" alone is a name.
bool LooksLikeOption(std::string_view Arg) { return Arg.size() > 1 && Arg[0] == '-'; }

// One line on standard error for each limit of a spreadsheet that the table meets: the table is
// whole in the file, but a spreadsheet reading it cuts the cell or drops the rows.
void WarnOfSpreadsheetLimits(const TTableSize& Size, const TSetStoreRecxx& M,
                             const std::string& OutputName) {
  if (Size.WideElm != 0) {
    PlatErrorWriteLine("Tabulor: warning: in " + OutputName + " the row of element " +
                       ElementText(M, Size.WideElm) + " of " + M.SetName + " holds a cell of " +
                       LongToStr(Size.WideChars) +
                       " characters, more than the 32,767 that a spreadsheet keeps in a cell");
  }
  if (Size.Rows > kSpreadsheetRows) {
    PlatErrorWriteLine("Tabulor: warning: " + OutputName + " has " + LongToStr(Size.Rows) +
                       " rows, more than the 1,048,576 that a spreadsheet keeps; the first row "
                       "beyond them is that of element " +
                       ElementText(M, static_cast<int32_t>(kSpreadsheetRows)) + " of " + M.SetName);
  }
}

// The failure tail of a run whose table was begun: "Error: " + ErrMsg, for a table that could
// not be created the system's reason (CreateReason) on standard error, then the optional pause.
// No usage text. Returns the exit code 1.
int FailRun(const std::string& ErrMsg, const std::string& OutputName,
            std::string_view CreateReason) {
  ConsoleWriteLine("Error: " + ErrMsg);
  if (!CreateReason.empty()) ShowSystemReason("create", OutputName, CreateReason);
  PauseIfDebugging();
  return 1;
}

// Lists every stored mapping, and finds the two that the run names: a mapping whose name is
// MapName1 in any letter case is Map1, else one named MapName2 is Map2, a later one replacing an
// earlier. False when there is no mapping, one of the two is missing or their targets differ:
// reported through StopWithError.
bool FindMappings(const TMapStore& Maps, const std::string& InputName, const std::string& MapName1,
                  const std::string& MapName2, const TMapStoreRecxx*& Map1,
                  const TMapStoreRecxx*& Map2) {
  const auto Stop = [](const std::string& Message) {
    StopWithError(Message);
    return false;
  };
  Map1 = nullptr;
  Map2 = nullptr;
  if (Maps.Count == 0) return Stop("Found no valid mappings on file: " + InputName);
  ConsoleWriteLine("Seeking mappings " + MapName1 + " and " + MapName2);
  ConsoleWriteLine("Found following mappings on file: " + InputName);
  for (int32_t Pos = 1; Pos <= Maps.Count; ++Pos) {
    const TMapStoreRecxx* Map = Maps.Slots[static_cast<size_t>(Pos - 1)].get();
    ConsoleWriteLine("   " + MappingText(Map));
    if (SameTextIgnoringCase(Map->MapName, MapName1)) {
      Map1 = Map;
    } else if (SameTextIgnoringCase(Map->MapName, MapName2)) {
      Map2 = Map;
    }
  }
  if (Map1 == nullptr) return Stop("Did not locate mapping 1 " + MapName1);
  if (Map2 == nullptr) return Stop("Did not locate mapping 2 " + MapName2);
  if (Map1->ToSet != Map2->ToSet) return Stop("The 2 mappings have different destination sets.");
  return true;
}

// Writes the table of Map1 and Map2 to OutputName, reports it and releases the in-memory file.
// Returns the exit code.
int WriteTable(const TMapStoreRecxx& Map1, const TMapStoreRecxx& Map2,
               const std::string& OutputName, const TInSource& Input,
               std::unique_ptr<THarFile>& HarFile) {
  // Creating the table would empty the input file it names: asked of the name before anything is
  // opened for writing, and of both open files once it is (the name may have changed since).
  const std::string IsInput =
      "Output file " + OutputName + " is the input file; choose another name.";
  if (PlatNameIsFile(OutputName, Input.Os) == TSameness::Same) return StopWithError(IsInput);
  TTxtFile Out;
  bool IsKept = false;
  std::string ErrMsg;
  if (!TxtCreate(Out, OutputName, Input.Os, IsKept, ErrMsg)) {
    if (IsKept) return StopWithError(IsInput);
    ConsoleWriteLine("Problem -- is file " + OutputName + " open in Excel?");
    return FailRun(ErrMsg, OutputName, Out.CreateReason);
  }
  TTableSize Size;
  if (!WriteCrossTable(Out, Map1, Map2, Size, ErrMsg) || !TxtClose(Out, ErrMsg)) {
    return FailRun(ErrMsg, OutputName, {});
  }
  ConsoleWriteLine("Finished OK, created file " + OutputName);
  WarnOfSpreadsheetLimits(Size, *Map1.ToSet, OutputName);
  if (!FreeHarData(HarFile, ErrMsg)) return FailRun(ErrMsg, OutputName, {});
  PauseIfDebugging();
  return 0;
}

}  // namespace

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

bool WriteCrossTable(TTxtFile& F, const TMapStoreRecxx& Map1, const TMapStoreRecxx& Map2,
                     TTableSize& Size, std::string& ErrMsg) {
  ErrMsg.clear();
  Size = TTableSize{};
  const TSetStoreRecxx& L = *Map1.FromSet;
  const TSetStoreRecxx& M = *Map1.ToSet;
  const TSetStoreRecxx& R = *Map2.FromSet;
  TGroups Left;
  TGroups Right;
  if (!GroupByTarget(Map1, M.NumElements, Left, ErrMsg) ||
      !GroupByTarget(Map2, M.NumElements, Right, ErrMsg)) {
    return false;
  }
  WriteCSVRow(F, SetHeading(L), SetHeading(M), SetHeading(R));
  Size.Rows = 1 + int64_t{std::max(M.NumElements, int32_t{0})};
  // Only the cells of L and R can grow long: the others hold one name or a set's heading.
  const auto NoteWidth = [&Size](int32_t J, size_t Chars) {
    if (Size.WideElm != 0 || static_cast<int64_t>(Chars) <= kSpreadsheetCellChars) return;
    Size.WideElm = J;
    Size.WideChars = static_cast<int64_t>(Chars);
  };
  // Each row is built in one reused line, as WriteCSVRow would build it from its three cells.
  std::string Line;
  for (int32_t J = 1; J <= M.NumElements; ++J) {
    Line.assign(1, '"');
    NoteWidth(J, AppendCell(F, Line, L, Left, J));
    Line.append("\",\"");
    Line.append(ElementText(M, J));
    Line.append("\",\"");
    NoteWidth(J, AppendCell(F, Line, R, Right, J));
    Line.push_back('"');
    TxtWriteLine(F, Line);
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
  if (Args.size() != 4 && !Args.empty() && LooksLikeOption(Args[0])) {
    PlatErrorWriteLine("Tabulor: unknown option " + Args[0] + "; Tabulor --help lists the options");
  }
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
  const TMapStoreRecxx* Map1 = nullptr;
  const TMapStoreRecxx* Map2 = nullptr;
  if (!FindMappings(*Maps, InputName, MapName1, MapName2, Map1, Map2)) return 1;
  return WriteTable(*Map1, *Map2, OutputName, Input, HarFile);
}

}  // namespace tabulor
