// Tests of the header records written by the test-side writer against the file layout.
#include "writer/harwriter.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace tabulor::writer {
namespace {

using TByteVec = std::vector<uint8_t>;
using TRecords = std::vector<TByteVec>;

// The contents of the records of a Fujitsu-framed byte run; a broken frame fails the test.
TRecords SplitFujitsu(const TByteVec& B) {
  // Length words are read least significant byte first. The lambda checks no bounds, so the caller
  // must know that 4 bytes are left at At. The top byte is widened to uint32_t so that shifting it
  // by 24 cannot overflow a signed int.
  auto Get32 = [&B](size_t At) {
    return static_cast<int32_t>(B[At] | (B[At + 1] << 8) | (B[At + 2] << 16) |
                                (uint32_t{B[At + 3]} << 24));
  };
  TRecords Out;
  size_t At = 0;
  while (At < B.size()) {
    // EXPECT only records the failure and lets the function run on, so each check is paired with a
    // break that stops the walk before it reads past the end. ASSERT is not usable here, because
    // it needs a function that returns void.
    EXPECT_LE(At + 4, B.size());
    if (At + 4 > B.size()) break;
    const int32_t Len = Get32(At);
    EXPECT_LE(At + 8 + static_cast<size_t>(Len), B.size());
    // The sign is tested on its own because a negative length cast to size_t can wrap the sum
    // round to a small offset that passes the comparison.
    if (Len < 0 || At + 8 + static_cast<size_t>(Len) > B.size()) break;
    // Only the content between the two length words is kept, lead bytes included, so expected
    // records need no framing.
    Out.emplace_back(B.begin() + static_cast<std::ptrdiff_t>(At + 4),
                     B.begin() + static_cast<std::ptrdiff_t>(At + 4 + Len));
    // The length word after the content must repeat the one before it. On a mismatch the walk goes
    // on by the leading length, so later records are still returned.
    EXPECT_EQ(Len, Get32(At + 4 + static_cast<size_t>(Len)));
    // The 8 covers both length words: a record with 6 bytes of content takes 14 bytes in the run.
    At += 8 + static_cast<size_t>(Len);
  }
  return Out;
}

// The records that Write makes on a Fujitsu memory sink, each record at most MaxRecord bytes.
TRecords RecordsOf(const std::function<void(THarWriter&)>& Write, int64_t MaxRecord = kMaxRecord) {
  TRecWriter Out(TFraming::Fujitsu);
  THarWriter H(Out);
  // The limit has to be in place before Write runs, since the writers consult it while they divide
  // their data into records.
  H.MaxRecordBytes = MaxRecord;
  Write(H);
  // A failed sink is reported with its own message first, which explains a mismatch in the records
  // that are split off next.
  EXPECT_TRUE(Out.Ok()) << Out.Error();
  return SplitFujitsu(Out.Bytes());
}

// A record after a name record as the layout tables give it: 4 lead bytes, then the fields.
TByteVec Rec(const TBytes& Fields) { return TBytes().Long(-1).Raw(Fields).Buf; }

// Returns TBytes rather than a plain vector so that a case can chain more fields, as in Ints({1,
// 5, 5}).Raw("a   ").
TBytes Ints(std::initializer_list<int32_t> V) {
  TBytes B;
  for (const int32_t X : V) B.Long(X);
  return B;
}

// Takes float literals, so the expected bytes are 4-byte values made without going through the
// writer's own conversion from double.
TBytes Singles(std::initializer_list<float> V) {
  TBytes B;
  for (const float X : V) B.Single(X);
  return B;
}

// Size is derived from Elements so that the sizes field and the list agree. WriteList stays unset,
// which leaves it to the writer to drop the list of a repeated set name.
TSetDim KDim(const std::string& Name, const std::vector<std::string>& Elements) {
  return {.Kind = 'k',
          .SetName = Name,
          .Size = static_cast<int64_t>(Elements.size()),
          .Elements = Elements};
}

// One layout case: Write is run on a fresh sink, and Want holds every record it must produce, in
// file order and with the lead bytes in place.
struct TCase {
  const char* Name;
  std::function<void(THarWriter&)> Write;
  TRecords Want;
  // The limit counts the lead bytes but not the framing. It comes last so that cases which need no
  // forced split can leave it out.
  int64_t MaxRecord = kMaxRecord;
};

// Runs the cases in order, with the case name and record index added to failure messages. A wrong
// record count ends the whole run, because ASSERT returns from this function; a wrong record is
// only noted and the comparison goes on.
void RunCases(const std::vector<TCase>& Cases) {
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    const TRecords Got = RecordsOf(C.Write, C.MaxRecord);
    // The counts must match before the loop, which indexes Want by the size of Got.
    ASSERT_EQ(C.Want.size(), Got.size());
    for (size_t I = 0; I < Got.size(); ++I) {
      SCOPED_TRACE(I);
      EXPECT_EQ(C.Want[I], Got[I]);
    }
  }
}

TEST(WriteDesc, LaysOutNameAndDescriptionRecords) {
  const std::vector<TCase> Cases = {
      {"name cut and padded to 4",
       [](THarWriter& H) { WriteName(H, "ab"); },
       {TBytes().Raw("ab  ").Buf}},
      {"1C description: 92 bytes",
       [](THarWriter& H) { WriteDesc(H, Desc1C("Set COM Commodities", 10, 12)); },
       {Rec(TBytes().Raw("1CFULL").Text("Set COM Commodities", 70).Long(2).Long(10).Long(12))}},
      {"2I description",
       [](THarWriter& H) { WriteDesc(H, DescMatrix("2I", "Mapping", 1, 9)); },
       {Rec(TBytes().Raw("2IFULL").Text("Mapping", 70).Raw(Ints({2, 1, 9})))}},
      {"RE description: 112 bytes, dimensions padded with 1",
       [](THarWriter& H) {
         // Two dimensions become eight integers: 7, then 5 and 3, then five ones to fill up to
         // dimension 7.
         WriteDesc(H, DescArray("RE", "SPSE", "Flows", {5, 3}));
       },
       {Rec(TBytes().Raw("RESPSE").Text("Flows", 70).Raw(Ints({7, 5, 3, 1, 1, 1, 1, 1})))}},
      {"hand-made description with a long type cut to 2",
       [](THarWriter& H) {
         // Both text fields are cut to their widths, "1CX" to "1C" and "FULLER" to "FULL", while
         // the integers go out as given: four here, though a 1C description normally has three.
         WriteDesc(H, {"1CX", "FULLER", "", {1, 2, 3, 4}});
       },
       {Rec(TBytes().Raw("1CFULL").Text("", 70).Raw(Ints({1, 2, 3, 4})))}},
  };
  RunCases(Cases);
  // The body functions leave out the lead bytes, so Rec adds them to reach the full size: 4 + 2 +
  // 4 + 70 + 3 * 4 = 92, and with eight integers 4 + 76 + 32 = 112. Empty Dims still yield all
  // eight.
  EXPECT_EQ(92u, Rec(DescBody(Desc1C("", 1, 1))).size());
  EXPECT_EQ(112u, Rec(DescBody(DescArray("RE", "FULL", "", {}))).size());
}

TEST(WriteV3Desc, WritesTheDescriptionAndRecordsAToH) {
  // The five lengths all differ, so two fields swapped in record A, or a name written with the
  // wrong length, would show up in the bytes.
  const TV3Sizes L{
      .HeadNameLen = 6, .LongNameLen = 9, .SetNameLen = 12, .ElemNameLen = 20, .CoefNameLen = 15};
  const TByteVec A = Rec(Ints({5, 6, 9, 12, 20, 15}));
  const TByteVec B = Rec(TBytes().Long(1).Long(0).Long(0).Int64(0));
  // Records D and H have the same content, a single 0, so this one value stands in both places of
  // the expected lists.
  const TByteVec D = Rec(Ints({0}));
  // Name is blank-padded to HeadNameLen, here from 4 characters to 6; record G likewise pads
  // "Flows" to the 9 bytes of LongNameLen.
  const TByteVec E = Rec(TBytes().Raw("ABCD  "));
  const TByteVec F = Rec(TBytes().Raw("reFULL").Long(2).Int64(5).Int64(3));
  const TByteVec G = Rec(TBytes().Raw("Flows    "));
  // No integers follow the long name because DescInts is empty. The long name keeps its 70 bytes
  // here whatever LongNameLen says.
  const TByteVec Head = Rec(TBytes().Raw("03FULL").Text("Flows", 70));
  const std::vector<TCase> Cases = {
      {"c = 1: 8 records after the name",
       [L](THarWriter& H) {
         // NDim is left unset, so record F states 2, the number of entries in Sizes.
         WriteV3Desc(
             H,
             {.Name = "ABCD", .V3Type = "re", .LongName = "Flows", .Sizes = {5, 3}, .Lengths = L});
       },
       {Head, A, B, Rec(Ints({1, 0})), D, E, F, G, D}},
      {"c = 3: two further records after D; V3NDim stated apart from the sizes",
       [L](THarWriter& H) {
         // NDim = 9 changes only the stated number: record F still carries just the two sizes. C =
         // 3 goes into record C and adds two records after D, holding 1 and 2. AFirst = 4 replaces
         // the first integer of record A alone.
         WriteV3Desc(H, {.Name = "ABCD",
                         .V3Type = "re",
                         .LongName = "Flows",
                         .Sizes = {5, 3},
                         .NDim = 9,
                         .Lengths = L,
                         .AFirst = 4,
                         .C = 3});
       },
       {Head, Rec(Ints({4, 6, 9, 12, 20, 15})), B, Rec(Ints({3, 0})), D, Rec(Ints({1})),
        Rec(Ints({2})), E, Rec(TBytes().Raw("reFULL").Long(9).Int64(5).Int64(3)), G, D}},
  };
  RunCases(Cases);
}

TEST(WriteStrings, SplitsBlocksInEitherForm) {
  // The strings run from 1 to 5 characters, so a field length of 4 shows padding, an exact fit and
  // a cut within one block.
  const std::vector<std::string> Five = {"a", "bb", "ccc", "dddd", "eeeee"};
  // The sizes record of the version-3 form: 5 strings in all, one dimension, and its size of 5.
  // With a single dimension the first and last values coincide.
  const TBytes V3Head = TBytes().Int64(5).Long(1).Int64(5);
  // In the case split by the limit, 24 bytes less 4 lead bytes and 12 for counter, total and count
  // leave 8, room for two fields of 4. The five strings therefore go out as 2 + 2 + 1 with
  // counters 3, 2, 1, and the total stays 5 in each record.
  const std::vector<TCase> Cases = {
      {"version 1, one record",
       [Five](THarWriter& H) { WriteStrings(H, {.Strings = Five, .Len = 4}); },
       {Rec(Ints({1, 5, 5}).Raw("a   bb  ccc ddddeeee"))}},
      {"version 1, split 3 + 2",
       [Five](THarWriter& H) {
         WriteStrings(H, {.Strings = Five, .Len = 4, .Split = {3, 2}});
       },
       {Rec(Ints({2, 5, 3}).Raw("a   bb  ccc ")), Rec(Ints({1, 5, 2}).Raw("ddddeeee"))}},
      {"version 1, split by the record limit",
       [Five](THarWriter& H) { WriteStrings(H, {.Strings = Five, .Len = 4}); },
       {Rec(Ints({3, 5, 2}).Raw("a   bb  ")), Rec(Ints({2, 5, 2}).Raw("ccc dddd")),
        Rec(Ints({1, 5, 1}).Raw("eeee"))},
       24},
      {"version 1, no strings: one record of 16 bytes",
       [](THarWriter& H) { WriteStrings(H, {.Strings = {}, .Len = 12}); },
       {Rec(Ints({1, 0, 0}))}},
      {"version 1, stated total and counters spoilt, padding past the list",
       [](THarWriter& H) {
         // Split asks for two strings where the list has one. The record then states a count of 2
         // and the second field is filled with blanks, so the record's length still agrees with
         // its count.
         WriteStrings(H, {.Strings = {"x"}, .Len = 2, .Split = {2}, .Counters = {7}, .Total = 9});
       },
       {Rec(Ints({7, 9, 2}).Raw("x   "))}},
      {"version 3, split 4 + 1",
       [Five](THarWriter& H) {
         // The second 8-byte value counts characters, not strings: 4 strings of 3 give 12, and the
         // last one alone gives 3.
         WriteStrings(H, {.Strings = Five, .Len = 3, .V3 = true, .Split = {4, 1}});
       },
       {Rec(Ints({1})), Rec(V3Head), Rec(TBytes().Int64(2).Int64(12).Int64(0).Raw("a  bb cccddd")),
        Rec(TBytes().Int64(1).Int64(3).Int64(0).Raw("eee"))}},
  };
  RunCases(Cases);
}

TEST(WriteMatrix, WritesBlocksWithTheRowIndexFastest) {
  // With three rows, element (r, c) holds (c - 1) * 3 + r, so each expected value tells which
  // element it came from and a row-major write would be noticed.
  const std::vector<int32_t> Six = {1, 2, 3, 4, 5, 6};
  // A matrix record has 32 bytes before its values: the lead, the counter, two zeros and four
  // block limits. The limits in the split cases are written as 32 plus the room for values: 12
  // bytes hold one column of three.
  const std::vector<TCase> Cases = {
      {"2I 3 x 2 in one record",
       [Six](THarWriter& H) { WriteMatrix(H, {.NRows = 3, .NCols = 2, .Ints = Six}); },
       {Rec(Ints({1, 0, 0, 1, 3, 1, 2, 1, 2, 3, 4, 5, 6}))}},
      {"2I 3 x 2, one record per column",
       [Six](THarWriter& H) {
         WriteMatrix(H,
                     {.NRows = 3, .NCols = 2, .Ints = Six, .Blocks = {{1, 3, 1, 1}, {1, 3, 2, 2}}});
       },
       {Rec(Ints({2, 0, 0, 1, 3, 1, 1, 1, 2, 3})), Rec(Ints({1, 0, 0, 1, 3, 2, 2, 4, 5, 6}))}},
      {"2I 3 x 2 split by the record limit into columns",
       [Six](THarWriter& H) { WriteMatrix(H, {.NRows = 3, .NCols = 2, .Ints = Six}); },
       {Rec(Ints({2, 0, 0, 1, 3, 1, 1, 1, 2, 3})), Rec(Ints({1, 0, 0, 1, 3, 2, 2, 4, 5, 6}))},
       32 + 12},
      {"2I 3 x 1 split by the record limit within the column",
       [](THarWriter& H) {
         // The 8 bytes left for values hold two of the three rows, so the column itself is divided
         // into rows 1 to 2 and row 3, with the row limits of each record stating which part it
         // holds.
         WriteMatrix(H, {.NRows = 3, .NCols = 1, .Ints = {7, 8, 9}});
       },
       {Rec(Ints({2, 0, 0, 1, 2, 1, 1, 7, 8})), Rec(Ints({1, 0, 0, 3, 3, 1, 1, 9}))},
       32 + 8},
      {"2R 2 x 2 block of the lower row only",
       [](THarWriter& H) {
         // Row 2 is picked out of each column: index (1 - 1) * 2 + 1 = 1 gives 2 and index (2 - 1)
         // * 2 + 1 = 3 gives 4. Only what the given blocks cover is written, and the counter
         // follows the number of blocks, here one.
         WriteMatrix(H, {.Real = true,
                         .NRows = 2,
                         .NCols = 2,
                         .Reals = {1, 2, 3, 4},
                         .Blocks = {{2, 2, 1, 2}}});
       },
       {Rec(Ints({1, 0, 0, 2, 2, 1, 2}).Raw(Singles({2, 4})))}},
  };
  RunCases(Cases);
}

TEST(WriteSetLabels, WritesTheRecordAndOneListPerNewSet) {
  const std::vector<std::string> Com = {"agr", "mfg", "ser"};
  const std::vector<std::string> Reg = {"north", "south"};
  // COM comes twice to show that a repeated set keeps its name, kind and size in the label record
  // but gets no second list.
  const std::vector<TSetDim> ComRegCom = {KDim("COM", Com), KDim("REG", Reg), KDim("COM", Com)};
  // The fields in order: lists to read, lead flag, number of dimensions, coefficient name,
  // coefficient flag, set names, one kind letter per dimension, sizes, and the number of element
  // names. The first value is 2, not 3, as it counts lists written.
  TBytes Labels = Ints({2, 1, 3}).Text("FLOW", 12).Long(0);
  Labels.Text("COM", 12).Text("REG", 12).Text("COM", 12).Raw("kkk").Raw(Ints({3, 2, 3})).Long(0);
  // Neither kind brings a list, so the first value is 0. The 'e' dimension instead adds its
  // element to the names at the end, after their count of 1.
  TBytes Mixed = Ints({0, 0, 2}).Text("C", 12).Long(1);
  Mixed.Text("CROP", 12).Text("unk10", 12).Raw("eu").Raw(Ints({1, 10})).Long(1).Text("wheat", 12);
  // The announced lengths apply to each name field: "COEF" is cut to 3 bytes and "COM" padded to
  // 4. Only the sizes grow to 8 bytes; the counts and flags stay at 4.
  TBytes V3 = Ints({1, 1, 1}).Raw("COE").Long(0).Text("COM", 4).Raw("k").Int64(3).Long(0);
  const std::vector<TCase> Cases = {
      {"COM, REG, COM: two lists, the repeat none",
       [ComRegCom](THarWriter& H) { WriteSetLabels(H, {.CoefName = "FLOW", .Dims = ComRegCom}); },
       {Rec(Labels), Rec(Ints({1, 3, 3}).Raw("agr         mfg         ser         ")),
        Rec(Ints({1, 2, 2}).Raw("north       south       "))}},
      {"one element and one unlabelled dimension: no lists",
       [](THarWriter& H) {
         WriteSetLabels(H,
                        {.CoefName = "C",
                         .Dims = {{.Kind = 'e', .SetName = "CROP", .Size = 1, .Element = "wheat"},
                                  {.Kind = 'u', .SetName = "unk10", .Size = 10}},
                         .LeadFlag = false,
                         .CoefFlag = true});
       },
       {Rec(Mixed)}},
      {"version 3: 8-byte sizes, announced name lengths, version-3 list",
       [Com](THarWriter& H) {
         // ElemNameLen reaches the element list too: three names of 5 bytes give the character
         // count of 15 in its data record.
         WriteSetLabels(H, {.CoefName = "COEF",
                            .Dims = {KDim("COM", Com)},
                            .V3 = true,
                            .Lengths = {.SetNameLen = 4, .ElemNameLen = 5, .CoefNameLen = 3}});
       },
       {Rec(V3), Rec(Ints({1})), Rec(TBytes().Int64(3).Long(1).Int64(3)),
        Rec(TBytes().Int64(1).Int64(15).Int64(0).Raw("agr  mfg  ser  "))}},
      {"counts spoilt on purpose",
       [Com](THarWriter& H) {
         // The overrides change what the record states, not what follows from Dims: there is still
         // one set name, one kind, one size and one list after it. EltNames supplies a name
         // although no dimension is of kind 'e'.
         WriteSetLabels(H, {.Dims = {KDim("COM", Com)},
                            .SetsToRead = 5,
                            .AcDim = 16,
                            .EltNames = std::vector<std::string>{"x"}});
       },
       {Rec(Ints({5, 1, 16})
                .Text("", 12)
                .Long(0)
                .Text("COM", 12)
                .Raw("k")
                .Long(3)
                .Long(1)
                .Text("x", 12)),
        Rec(Ints({1, 3, 3}).Raw("agr         mfg         ser         "))}},
  };
  RunCases(Cases);
}

TEST(FullBlocks, CutsTheFirstDimensionThatDoesNotFit) {
  // Want holds pairs of first and last indices instead of TRange7, which has no equality operator;
  // the loop below compares the two arrays one at a time.
  struct TBlockCase {
    const char* Name;
    std::vector<int32_t> Dims;
    int64_t Max;
    std::vector<std::pair<std::array<int32_t, 7>, std::array<int32_t, 7>>> Want;
  };
  // Dimensions are kept whole while their product fits. For {2, 3} with at most 4 values the first
  // dimension takes 2, so the second is cut into runs of 4 / 2 = 2: columns 1 to 2, then 3. A zero
  // size gives one block whose last index 0 lies below its first, so it holds no values, yet there
  // is still a block to write.
  const TBlockCase Cases[] = {
      {"all fits", {2, 3}, 6, {{{1, 1, 1, 1, 1, 1, 1}, {2, 3, 1, 1, 1, 1, 1}}}},
      {"no dimensions", {}, 1, {{{1, 1, 1, 1, 1, 1, 1}, {1, 1, 1, 1, 1, 1, 1}}}},
      {"a zero size: one empty block",
       {4, 0, 3},
       2,
       {{{1, 1, 1, 1, 1, 1, 1}, {4, 0, 3, 1, 1, 1, 1}}}},
      {"whole first dimension, second in chunks of 2",
       {2, 3},
       4,
       {{{1, 1, 1, 1, 1, 1, 1}, {2, 2, 1, 1, 1, 1, 1}},
        {{1, 3, 1, 1, 1, 1, 1}, {2, 3, 1, 1, 1, 1, 1}}}},
      {"first dimension too long: cut, the others one index at a time",
       {5, 2},
       3,
       {{{1, 1, 1, 1, 1, 1, 1}, {3, 1, 1, 1, 1, 1, 1}},
        {{4, 1, 1, 1, 1, 1, 1}, {5, 1, 1, 1, 1, 1, 1}},
        {{1, 2, 1, 1, 1, 1, 1}, {3, 2, 1, 1, 1, 1, 1}},
        {{4, 2, 1, 1, 1, 1, 1}, {5, 2, 1, 1, 1, 1, 1}}}},
      {"outer dimensions run with the last slowest",
       {2, 2, 2, 2},
       2,
       {{{1, 1, 1, 1, 1, 1, 1}, {2, 1, 1, 1, 1, 1, 1}},
        {{1, 2, 1, 1, 1, 1, 1}, {2, 2, 1, 1, 1, 1, 1}},
        {{1, 1, 2, 1, 1, 1, 1}, {2, 1, 2, 1, 1, 1, 1}},
        {{1, 2, 2, 1, 1, 1, 1}, {2, 2, 2, 1, 1, 1, 1}},
        {{1, 1, 1, 2, 1, 1, 1}, {2, 1, 1, 2, 1, 1, 1}},
        {{1, 2, 1, 2, 1, 1, 1}, {2, 2, 1, 2, 1, 1, 1}},
        {{1, 1, 2, 2, 1, 1, 1}, {2, 1, 2, 2, 1, 1, 1}},
        {{1, 2, 2, 2, 1, 1, 1}, {2, 2, 2, 2, 1, 1, 1}}}},
  };
  for (const TBlockCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    const std::vector<TRange7> Got = FullBlocks(C.Dims, C.Max);
    ASSERT_EQ(C.Want.size(), Got.size());
    for (size_t I = 0; I < Got.size(); ++I) {
      SCOPED_TRACE(I);
      EXPECT_EQ(C.Want[I].first, Got[I].First);
      EXPECT_EQ(C.Want[I].second, Got[I].Last);
    }
  }
}

TEST(WriteFull, WritesLeadingLimitsAndDataRecords) {
  const std::vector<double> Six = {1, 2, 3, 4, 5, 6};
  // A leading record is 7, the seven dimension sizes padded with 1, and the number of blocks,
  // which is the only difference between the two here.
  const TByteVec Lead1 = Rec(Ints({7, 2, 3, 1, 1, 1, 1, 1, 1}));
  const TByteVec Lead3 = Rec(Ints({7, 2, 3, 1, 1, 1, 1, 1, 3}));
  // Limits are written as first and last for one dimension after another, behind the counter.
  // Dimension 1 is fixed at 1 to 2, since the blocks built with this helper take whole columns.
  auto Limits = [](int32_t Counter, int32_t F2, int32_t L2) {
    return Rec(Ints({Counter, 1, 2, F2, L2, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}));
  };
  const std::vector<TCase> Cases = {
      {"2 x 3 singles in one block",
       [Six](THarWriter& H) {
         WriteFull(H, {.Dims = {2, 3}, .Values = Six});
       },
       {Lead1, Limits(1, 1, 3), Rec(Ints({1}).Raw(Singles({1, 2, 3, 4, 5, 6})))}},
      {"2 x 3 doubles",
       [](THarWriter& H) {
         // 0.1 has different nearest values as a single and as a double, so a value that passed
         // through a single on its way would not match.
         WriteFull(H, {.Double = true, .Dims = {2, 3}, .Values = {0.1, 2, 3, 4, 5, 6}});
       },
       {Lead1, Limits(1, 1, 3),
        Rec(Ints({1}).Double(0.1).Double(2).Double(3).Double(4).Double(5).Double(6))}},
      {"2 x 3 one block per column from a generator, counters 3, 2, 1",
       [](THarWriter& H) {
         // The limit of 16 bytes is the lead, the counter and two singles, so each column makes
         // its own block. The generator gets the index within the whole array, not within the
         // block: the second column asks for 2 and 3 and yields 20 and 30. A limits record and its
         // data record share one counter.
         WriteFull(
             H, {.Dims = {2, 3}, .Gen = [](int64_t I) { return 10.0 * static_cast<double>(I); }});
       },
       {Lead3, Limits(3, 1, 1), Rec(Ints({3}).Raw(Singles({0, 10}))), Limits(2, 2, 2),
        Rec(Ints({2}).Raw(Singles({20, 30}))), Limits(1, 3, 3),
        Rec(Ints({1}).Raw(Singles({40, 50})))},
       4 + 4 + 8},
      {"given blocks and counters; values outside the array are 0",
       [Six](THarWriter& H) {
         // Row 3 does not exist in an array with two rows. Element (2, 3) has flat index (3 - 1) *
         // 2 + 1 = 5 and gives 6; (3, 3) is written as 0, so the data record still has as many
         // values as its limits announce.
         TRange7 R;
         R.First = {2, 3, 1, 1, 1, 1, 1};
         R.Last = {3, 3, 1, 1, 1, 1, 1};
         WriteFull(H, {.Dims = {2, 3}, .Values = Six, .Blocks = {R}, .Counters = {5}});
       },
       {Rec(Ints({7, 2, 3, 1, 1, 1, 1, 1, 1})),
        Rec(Ints({5, 2, 3, 3, 3, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1})),
        Rec(Ints({5}).Raw(Singles({6, 0})))}},
      {"no dimensions: one value",
       [](THarWriter& H) { WriteFull(H, {.Dims = {}, .Values = {7.5}}); },
       {Rec(Ints({7, 1, 1, 1, 1, 1, 1, 1, 1})),
        Rec(Ints({1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1})),
        Rec(Ints({1}).Raw(Singles({7.5})))}},
  };
  RunCases(Cases);
  // Sizes with the lead bytes: nine integers make 4 + 36 = 40 and fifteen make 4 + 60 = 64, even
  // when no dimensions are given.
  EXPECT_EQ(40u, Rec(FullLeadBody({}, 1)).size());
  EXPECT_EQ(64u, Rec(FullLimitsBody(1, {})).size());
}

TEST(WriteSparse, WritesLeadingAndDataRecords) {
  const std::vector<TCase> Cases = {
      {"two singles in one record",
       [](THarWriter& H) {
         WriteSparse(H, {.Positions = {2, 6}, .Values = {5, 9}});
       },
       {Rec(Ints({2, 4, 4})), Rec(Ints({1, 2, 2, 2, 6}).Raw(Singles({5, 9})))}},
      {"doubles split 2 + 1",
       [](THarWriter& H) {
         // All positions of a record come before its values. The total of 3 is repeated in both
         // records, while the count gives each record's own share, 2 and then 1.
         WriteSparse(
             H, {.Double = true, .Positions = {1, 2, 3}, .Values = {1, 2, 3}, .Split = {2, 1}});
       },
       {Rec(Ints({3, 4, 8})), Rec(Ints({2, 3, 2, 1, 2}).Double(1).Double(2)),
        Rec(Ints({1, 3, 1, 3}).Double(3))}},
      {"entries from a generator, split by the record limit",
       [](THarWriter& H) {
         // An entry of a single takes 8 bytes, 4 for the position and 4 for the value. The limit
         // leaves 16 bytes after the lead and the three counts, so two entries fit and the third
         // starts a new record.
         WriteSparse(H, {.Count = 3, .Entry = [](int64_t I) {
                           return std::pair<int32_t, double>(static_cast<int32_t>(10 * I + 1), 0.5);
                         }});
       },
       {Rec(Ints({3, 4, 4})), Rec(Ints({2, 3, 2, 1, 11}).Raw(Singles({0.5, 0.5}))),
        Rec(Ints({1, 3, 1, 21}).Raw(Singles({0.5})))},
       4 + 12 + 16},
      {"counts and kinds spoilt on purpose",
       [](THarWriter& H) {
         // PosBytes and ValBytes alter only the leading record; the data record keeps 4-byte
         // positions and singles. NNZ and Total are set apart, so they can disagree with each
         // other and with the count of 1, which follows the entries.
         WriteSparse(H, {.Positions = {4},
                         .Values = {1},
                         .Counters = {2},
                         .NNZ = 3,
                         .Total = 5,
                         .PosBytes = 8,
                         .ValBytes = 2});
       },
       {Rec(Ints({3, 8, 2})), Rec(Ints({2, 5, 1, 4}).Raw(Singles({1})))}},
      {"no entries: one empty data record",
       [](THarWriter& H) { WriteSparse(H, {}); },
       {Rec(Ints({0, 4, 4})), Rec(Ints({1, 0, 0}))}},
  };
  RunCases(Cases);
}

TEST(WriteV3Data, WritesFirstSizesAndDataRecords) {
  const TByteVec First = Rec(Ints({1}));
  // The number of values, 2 * 3 = 6, the number of dimensions, and then each size in 8 bytes.
  const TByteVec Sizes23 = Rec(TBytes().Int64(6).Long(2).Int64(2).Int64(3));
  const std::vector<TCase> Cases = {
      {"reals in one record",
       [](THarWriter& H) {
         WriteV3Data(H, {.Kind = 'r', .Sizes = {2, 3}, .Reals = {1, 2, 3, 4, 5, 6}});
       },
       {First, Sizes23, Rec(TBytes().Int64(1).Int64(6).Int64(0).Raw(Singles({1, 2, 3, 4, 5, 6})))}},
      {"reals split 4 + 2",
       [](THarWriter& H) {
         // The third 8-byte value is the number of values already written in earlier records: 0
         // for the first and 4 for the second.
         WriteV3Data(H,
                     {.Kind = 'r', .Sizes = {2, 3}, .Reals = {1, 2, 3, 4, 5, 6}, .Split = {4, 2}});
       },
       {First, Sizes23, Rec(TBytes().Int64(2).Int64(4).Int64(0).Raw(Singles({1, 2, 3, 4}))),
        Rec(TBytes().Int64(1).Int64(2).Int64(4).Raw(Singles({5, 6})))}},
      {"doubles from a generator, split by the record limit",
       [](THarWriter& H) {
         // After the lead and three 8-byte fields, 16 bytes are left, enough for two doubles.
         // Sizes gives the generator's length of three values, and its index runs on across
         // records, so the second record starts at index 2.
         WriteV3Data(H, {.Kind = 'd', .Sizes = {3}, .Gen = [](int64_t I) {
                           return 0.1 * static_cast<double>(I);
                         }});
       },
       {First, Rec(TBytes().Int64(3).Long(1).Int64(3)),
        Rec(TBytes().Int64(2).Int64(2).Int64(0).Double(0.0).Double(0.1)),
        Rec(TBytes().Int64(1).Int64(1).Int64(2).Double(0.2))},
       4 + 24 + 16},
      {"integers",
       [](THarWriter& H) {
         // Sizes go out in the order given, 3 before 2, and the values follow unchanged as one
         // run.
         WriteV3Data(H, {.Kind = 'i', .Sizes = {3, 2}, .Ints = {1, 2, 3, 4, 5, 6}});
       },
       {First, Rec(TBytes().Int64(6).Long(2).Int64(3).Int64(2)),
        Rec(TBytes().Int64(1).Int64(6).Int64(0).Raw(Ints({1, 2, 3, 4, 5, 6})))}},
  };
  RunCases(Cases);
}

TEST(THarWriter, RecPutsTheLeadBytesFirst) {
  TRecWriter Out(TFraming::Fujitsu);
  THarWriter H(Out);
  // Four different bytes make the byte order visible: the lead appears as 4, 3, 2, 1.
  H.Lead = 0x01020304;
  H.Rec(TBytes().Raw("xy"));
  // An empty body still gives a record of 4 bytes, the lead. TrailerValue puts 9 in place of the
  // closing length word, so the raw bytes are compared here: SplitFujitsu would report the two
  // lengths as unequal.
  H.Rec(TBytes(), {.TrailerValue = 9});
  EXPECT_EQ(
      (TByteVec{6, 0, 0, 0, 4, 3, 2, 1, 'x', 'y', 6, 0, 0, 0, 4, 0, 0, 0, 4, 3, 2, 1, 9, 0, 0, 0}),
      Out.Bytes());
}

}  // namespace
}  // namespace tabulor::writer
