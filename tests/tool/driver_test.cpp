// The cross table against the plain nested scan that defines it, and its cost at scale.
#include "tool/driver.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "sets/headerbuild.h"
#include "sets/mapstore.h"
#include "sets/setstore.h"
#include "support/seams.h"
#include "support/txtfile.h"
#include "tool/runtool.h"

namespace tabulor {
namespace {

// Builds a set whose elements are its name followed by their position: "L" with N = 3 gives the
// key "L(3)" and the elements L1, L2 and L3. Without names Elements stays unset, which is how Name
// below knows to show positions instead.
TSetStoreRecxx MakeSet(const std::string& Name, int32_t N, bool WithNames) {
  TSetStoreRecxx S;
  S.SetName = Name;
  S.NumElements = N;
  S.SetKey = Name;
  S.SetKey.append("(").append(std::to_string(N)).append(")");
  if (WithNames) {
    std::vector<std::string> List;
    for (int32_t I = 1; I <= N; ++I) List.push_back(std::string(Name).append(std::to_string(I)));
    S.Elements = headerbuild::Names(List);
  }
  return S;
}

TMapStoreRecxx MakeMap(const TSetStoreRecxx& From, const TSetStoreRecxx& To,
                       const std::vector<int32_t>& Targets) {
  TMapStoreRecxx M;
  M.MapName = std::string(From.SetName).append("2").append(To.SetName);
  M.FromSet = &From;
  M.ToSet = &To;
  M.IntMappingSize = From.NumElements;
  std::string ErrMsg;
  // An EXPECT is used because an ASSERT returns without a value and so cannot stand in a function
  // that returns one.
  EXPECT_TRUE(AllocLongVec(M.MapTo, From.NumElements, ErrMsg)) << ErrMsg;
  for (int32_t I = 0; I < From.NumElements; ++I) M.MapTo[I] = Targets[static_cast<size_t>(I)];
  return M;
}

// A fixed seed repeats the same targets on every run of a build. NTargets must be at least 1, as
// the distribution needs a range that is not empty.
std::vector<int32_t> RandomTargets(int32_t N, int32_t NTargets, uint32_t Seed) {
  std::mt19937 Gen(Seed);
  std::uniform_int_distribution<int32_t> Pick(1, NTargets);
  std::vector<int32_t> T(static_cast<size_t>(N));
  for (int32_t& X : T) X = Pick(Gen);
  return T;
}

// Pos counts from 1 in both forms, so element 4 of an unnamed set shows as "4".
std::string Name(const TSetStoreRecxx& S, int32_t Pos) {
  return S.Elements ? S.Elements[Pos] : std::to_string(Pos);
}

// The table as the nested scan over M, L and R writes it.
std::string NestedScan(const TMapStoreRecxx& Map1, const TMapStoreRecxx& Map2) {
  const TSetStoreRecxx& L = *Map1.FromSet;
  // The middle set is taken from Map1 alone; Map2 must lead to the same set, or its targets would
  // be matched against the wrong rows.
  const TSetStoreRecxx& M = *Map1.ToSet;
  const TSetStoreRecxx& R = *Map2.FromSet;
  std::string Out;
  // Cells go between quotes just as they are, so the expected text has no escaping either.
  auto Row = [&Out](const std::string& A, const std::string& B, const std::string& C) {
    Out.append(1, '"').append(A).append("\",\"").append(B).append("\",\"").append(C);
    Out.append("\"\r\n");
  };
  auto Heading = [](const TSetStoreRecxx& S) {
    return std::to_string(S.NumElements).append(" ").append(S.SetName);
  };
  Row(Heading(L), Heading(M), Heading(R));
  // Each target scans all of both mappings, NM * (NL + NR) steps, so this suits small tables only.
  // With L mapped by {2, 1, 2}, target 2 collects " L1 L3": a space comes before each name,
  // including the first.
  for (int32_t J = 1; J <= M.NumElements; ++J) {
    std::string A;
    std::string C;
    for (int32_t I = 1; I <= L.NumElements; ++I) {
      if (Map1.MapTo[I - 1] == J) A.append(" ").append(Name(L, I));
    }
    for (int32_t I = 1; I <= R.NumElements; ++I) {
      if (Map2.MapTo[I - 1] == J) C.append(" ").append(Name(R, I));
    }
    // A target that nothing maps to still gets its row, with both outer cells empty.
    Row(A, Name(M, J), C);
  }
  return Out;
}

std::string WriteTable(const TMapStoreRecxx& Map1, const TMapStoreRecxx& Map2) {
  testing::TScratchDir Dir;
  const std::string Path = Dir.File("table.csv");
  TTxtFile F;
  std::string ErrMsg;
  EXPECT_TRUE(TxtCreate(F, Path, ErrMsg)) << ErrMsg;
  TTableSize Size;
  EXPECT_TRUE(WriteCrossTable(F, Map1, Map2, Size, ErrMsg)) << ErrMsg;
  // Lines may still be in the buffer until the close, so the file is read back only after it.
  EXPECT_TRUE(TxtClose(F, ErrMsg)) << ErrMsg;
  return testing::ReadWhole(Path);
}

TEST(WriteCSVRow, QuotesThreeCellsAndEndsWithCRLF) {
  testing::TScratchDir Dir;
  TTxtFile F;
  std::string ErrMsg;
  ASSERT_TRUE(TxtCreate(F, Dir.File("row.csv"), ErrMsg)) << ErrMsg;
  WriteCSVRow(F, " a b", "x", "");
  WriteCSVRow(F, "", "", "c,\"d\"");  // nothing inside a cell is escaped
  ASSERT_TRUE(TxtClose(F, ErrMsg)) << ErrMsg;
  // The second row ends in two quotes: the first belongs to the cell's own text, the second closes
  // the cell.
  EXPECT_EQ("\" a b\",\"x\",\"\"\r\n\"\",\"\",\"c,\"d\"\"\r\n",
            testing::ReadWhole(Dir.File("row.csv")));
}

TEST(WriteCrossTable, MatchesTheNestedScan) {
  struct TCase {
    const char* Name;
    int32_t NL, NM, NR;
    bool Names;
  };
  // One target gathers every source in a single row. With 20 targets and only 7 sources, at least
  // 13 rows have both outer cells empty. In the last case L and M show positions while R keeps its
  // names.
  const TCase Cases[] = {
      {"small", 7, 3, 5, true},
      {"one target", 9, 1, 4, true},
      {"sparse targets", 4, 20, 3, true},
      {"many", 500, 40, 300, true},
      {"positions for unnamed sets", 12, 4, 6, false},
  };
  uint32_t Seed = 1;
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    const TSetStoreRecxx L = MakeSet("L", Case.NL, Case.Names);
    const TSetStoreRecxx M = MakeSet("M", Case.NM, Case.Names);
    const TSetStoreRecxx R = MakeSet("R", Case.NR, true);
    const TMapStoreRecxx Map1 = MakeMap(L, M, RandomTargets(Case.NL, Case.NM, Seed++));
    const TMapStoreRecxx Map2 = MakeMap(R, M, RandomTargets(Case.NR, Case.NM, Seed++));
    EXPECT_EQ(NestedScan(Map1, Map2), WriteTable(Map1, Map2));
  }
}

// The one map serves as both arguments, so the third heading is that of L again. No target can be
// given to an empty set, hence the empty list of targets.
TEST(WriteCrossTable, EmptyMiddleSetGivesTheHeaderRowOnly) {
  const TSetStoreRecxx L = MakeSet("L", 0, true);
  const TSetStoreRecxx M = MakeSet("M", 0, true);
  const TMapStoreRecxx Map = MakeMap(L, M, {});
  EXPECT_EQ("\"0 L\",\"0 M\",\"0 L\"\r\n", WriteTable(Map, Map));
}

// The sources are grouped by target in memory of the mappings' own size: a target set far larger
// than the memory left costs nothing but its rows; memory short even for the mappings refuses
// the table before anything is written.
TEST(WriteCrossTable, TheGroupingTakesTheMemoryOfTheMappingsNotOfTheTargets) {
  const TSetStoreRecxx L = MakeSet("L", 3, true);
  const TSetStoreRecxx M = MakeSet("M", 2000000, false);
  const TSetStoreRecxx R = MakeSet("R", 2, true);
  // L1 and L3 go to target 1999999 and L2 to 5; R1 goes to 5 and R2 to the last target. The rows
  // looked for below follow from these.
  const TMapStoreRecxx Map1 = MakeMap(L, M, {1999999, 5, 1999999});
  const TMapStoreRecxx Map2 = MakeMap(R, M, {5, 2000000});
  {
    // The limit is taken from what is held once the sets and maps exist, plus 1024 KB. A vector of
    // 32-bit entries for each of the 2000000 targets would need about 7800 KB and could not fit.
    const testutil::TMemAvail Mem(static_cast<int32_t>(HeldKB() + 1024));
    const std::string Table = WriteTable(Map1, Map2);
    EXPECT_EQ(2000001, std::count(Table.begin(), Table.end(), '\n'));
    // The leading line end ties the match to the start of a row, and the unused target 4 just
    // before target 5 shows that the rows stay in order.
    EXPECT_NE(std::string::npos, Table.find("\r\n\"\",\"4\",\"\"\r\n\" L2\",\"5\",\" R1\"\r\n"));
    EXPECT_NE(std::string::npos,
              Table.find("\r\n\" L1 L3\",\"1999999\",\"\"\r\n\"\",\"2000000\",\" R2\"\r\n"));
  }
  // One 32-bit entry for each of these 1000000 sources takes about 3900 KB, more than the 1024 KB
  // left below. The sets and the map are built before that limit is in force.
  const TSetStoreRecxx Big = MakeSet("L", 1000000, true);
  const TMapStoreRecxx Wide = MakeMap(Big, M, RandomTargets(1000000, 2000000, 3));
  testing::TScratchDir Dir;
  TTxtFile F;
  std::string ErrMsg;
  ASSERT_TRUE(TxtCreate(F, Dir.File("table.csv"), ErrMsg)) << ErrMsg;
  {
    const testutil::TMemAvail Mem(static_cast<int32_t>(HeldKB() + 1024));
    TTableSize Size;
    EXPECT_FALSE(WriteCrossTable(F, Wide, Map2, Size, ErrMsg));
  }
  // The length named is that of the sources, 1000000, not that of the 2000000 targets.
  EXPECT_EQ("Not enough memory for vector length 1000000 [GroupByTarget]", ErrMsg);
  ASSERT_TRUE(TxtClose(F, ErrMsg)) << ErrMsg;
  // The file was created but holds not even the heading, so the refusal came before the first row.
  EXPECT_EQ("", testing::ReadWhole(Dir.File("table.csv")));
}

// The rows of a written table and its first row with a cell of L or R beyond a spreadsheet's
// cell, read back from the bytes.
TTableSize Measured(const std::string& Table) {
  TTableSize Size;
  size_t Start = 0;
  for (int32_t Row = 0; Start < Table.size(); ++Row) {
    // Each row, the last one too, must end in CR LF, since the next starts at End + 2.
    const size_t End = Table.find("\r\n", Start);
    const std::string Line = Table.substr(Start, End - Start);
    Start = End + 2;
    ++Size.Rows;
    // The heading counts as a row but is not measured. It is row 0, so Row equals the position of
    // the element of M.
    if (Row == 0) continue;
    // The separators are searched from both ends. In the 15 characters of "\" L2\",\"5\",\" R1\""
    // they start at 4 and 8, so the outer cells have 4 - 1 = 3 and 15 - 1 - (8 + 3) = 3
    // characters. This holds only while no name contains the separator itself.
    const size_t First = Line.find("\",\"");
    const size_t Last = Line.rfind("\",\"");
    for (const size_t Chars : {First - 1, Line.size() - 1 - (Last + 3)}) {
      // Once a row is recorded, later ones are ignored, and within a row the cell of L comes
      // before that of R.
      if (Size.WideElm == 0 && static_cast<int64_t>(Chars) > kSpreadsheetCellChars) {
        Size.WideElm = Row;
        Size.WideChars = static_cast<int64_t>(Chars);
      }
    }
  }
  return Size;
}

TEST(WriteCrossTable, ReportsItsRowsAndTheFirstCellBeyondASpreadsheetsLimit) {
  struct TCase {
    const char* Name;
    int32_t NL, NM, NR;
    std::vector<int32_t> Targets1, Targets2;  // empty: random
    int32_t WideElm;                          // the row expected, 0 for none
  };
  // The names of 6000 elements with their spaces make a cell of 34893 characters, while all 300 of
  // the first case would make only 1392. When both are wide, L fills row 2 and R row 1, so the
  // answer is 1 although L belongs to the first map.
  const TCase Cases[] = {
      {"no wide cell", 300, 3, 200, {}, {}, 0},
      {"all of L in the cell of target 2", 6000, 3, 2, std::vector<int32_t>(6000, 2), {1, 3}, 2},
      {"all of R in the cell of target 3", 2, 3, 6000, {1, 1}, std::vector<int32_t>(6000, 3), 3},
      {"both wide, the first row counts", 6000, 2, 6000, std::vector<int32_t>(6000, 2),
       std::vector<int32_t>(6000, 1), 1},
      {"an empty M", 0, 0, 0, {}, {}, 0},
      // Rows longer than the pieces in which a row goes to the file: counted across them.
      {"a cell of L written in pieces", 30000, 2, 2, std::vector<int32_t>(30000, 2), {1, 2}, 2},
      {"a cell of R written in pieces after one of L", 300, 1, 30000, std::vector<int32_t>(300, 1),
       std::vector<int32_t>(30000, 1), 1},
  };
  uint32_t Seed = 11;
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    const TSetStoreRecxx L = MakeSet("L", Case.NL, true);
    const TSetStoreRecxx M = MakeSet("M", Case.NM, true);
    const TSetStoreRecxx R = MakeSet("R", Case.NR, true);
    // The check for N == 0 keeps the empty M away from RandomTargets, whose range would run from 1
    // to 0. The seed moves on only when targets are drawn.
    const auto Targets = [&Seed, &Case](const std::vector<int32_t>& Given, int32_t N) {
      if (!Given.empty() || N == 0) return Given;
      return RandomTargets(N, Case.NM, Seed++);
    };
    const TMapStoreRecxx Map1 = MakeMap(L, M, Targets(Case.Targets1, Case.NL));
    const TMapStoreRecxx Map2 = MakeMap(R, M, Targets(Case.Targets2, Case.NR));
    testing::TScratchDir Dir;
    TTxtFile F;
    std::string ErrMsg;
    ASSERT_TRUE(TxtCreate(F, Dir.File("table.csv"), ErrMsg)) << ErrMsg;
    TTableSize Size;
    ASSERT_TRUE(WriteCrossTable(F, Map1, Map2, Size, ErrMsg)) << ErrMsg;
    ASSERT_TRUE(TxtClose(F, ErrMsg)) << ErrMsg;
    const std::string Table = testing::ReadWhole(Dir.File("table.csv"));
    EXPECT_EQ(NestedScan(Map1, Map2), Table);
    const TTableSize Read = Measured(Table);
    // The heading is included, so an empty M gives 1 row.
    EXPECT_EQ(1 + Case.NM, Size.Rows);
    EXPECT_EQ(Read.Rows, Size.Rows);
    EXPECT_EQ(Case.WideElm, Size.WideElm);
    // The reported sizes are checked against the bytes as well as the case, because a count kept
    // while writing could go wrong where a row is split into pieces.
    EXPECT_EQ(Read.WideElm, Size.WideElm);
    EXPECT_EQ(Read.WideChars, Size.WideChars);
  }
}

TEST(WriteCrossTable, MillionElementsTakeAMoment) {
  const TSetStoreRecxx L = MakeSet("L", 1000000, true);
  const TSetStoreRecxx M = MakeSet("M", 100000, true);
  const TSetStoreRecxx R = MakeSet("R", 1000000, true);
  const TMapStoreRecxx Map1 = MakeMap(L, M, RandomTargets(1000000, 100000, 7));
  const TMapStoreRecxx Map2 = MakeMap(R, M, RandomTargets(1000000, 100000, 8));
  // The clock starts after the sets and maps are built, so it covers writing the table and reading
  // it back.
  const auto Start = std::chrono::steady_clock::now();
  const std::string Table = WriteTable(Map1, Map2);
  const double Seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - Start).count();
  // The nested scan would take hours here; the bound only a quadratic pass can break.
  EXPECT_LT(Seconds, 20.0);
  // The heading and 100000 targets make 100001 lines. Names hold no spaces, so each source brings
  // exactly one, and the three cells of the heading bring the three taken off below.
  EXPECT_EQ(100001, std::count(Table.begin(), Table.end(), '\n'));
  // Every source element appears exactly once in its own column.
  EXPECT_EQ(2000000, std::count(Table.begin(), Table.end(), ' ') - 3);
}

}  // namespace
}  // namespace tabulor
