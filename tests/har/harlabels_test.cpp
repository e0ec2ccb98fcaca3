// Tests of the set-label reader, its transfer into the header's slots and the blank labelling.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "har/datafile.h"
#include "har/hardata.h"
#include "har/harmodel.h"
#include "records/lheyfile.h"
#include "support/mystrucs.h"
#include "testhooks.h"
#include "writer/bytes.h"
#include "writer/harwriter.h"

namespace tabulor {
namespace {

using hartest::Dims7;
using hartest::TDataFile;
using writer::TBytes;
using writer::THarWriter;
using writer::TSetDim;
using writer::TSetLabels;

// A 'k', 'e', 'u' or 'n' dimension.
TSetDim KDim(const std::string& Name, const std::vector<std::string>& Elements) {
  // The size follows from the element list, so the two cannot disagree by accident. Cases that
  // need a conflict override another field or write the records by hand.
  return {.Kind = 'k',
          .SetName = Name,
          .Size = static_cast<int64_t>(Elements.size()),
          .Elements = Elements};
}
// Such a dimension has size 1 and no set name of its own. Its element's name goes into the
// record's separate list of element names.
TSetDim EDim(const std::string& Element) {
  return {.Kind = 'e', .SetName = "", .Size = 1, .Element = Element};
}
// The kind is a parameter so that a test can also write a letter the reader refuses, such as 'x'.
TSetDim UDim(char Kind, const std::string& Name, int64_t Size) {
  return {.Kind = Kind, .SetName = Name, .Size = Size};
}

// What the header's fields hold after GetREData.
struct THeaderSlots {
  // Slots run backwards: dimension K has its element list and name in slot 8 - K, so dimension 1
  // is in slot 7. SetInfo, by contrast, is indexed by K directly.
  TSetInfo SetInfo;
  // No valid header has -1 dimensions, so finding it after a failed call proves that the count was
  // left alone.
  int32_t NDim = -1;
  std::array<TPStrVec, 8> ElementNames;
  std::array<std::string, 8> SetNames;
};

// Starts at 1 because entry 0 of a string block is unused but is counted by BlockCount.
std::vector<std::string> Entries(const TPStrVec& V) {
  std::vector<std::string> S;
  for (int64_t I = 1; I < BlockCount(V); ++I) S.push_back(V[I]);
  return S;
}

using TList = std::optional<std::vector<std::string>>;

// One set of label records and what the reader should make of it. Lengths matters for version 3,
// where name widths come from the header and are not fixed.
struct TReadCase {
  const char* Name;
  std::function<void(THarWriter&)> Write;
  std::vector<int32_t> Sizes;  // the header's dimension sizes, dimension 1 first
  bool IsV3;
  writer::TV3Sizes Lengths;
  // Expected, dimension 1 first.
  std::vector<std::string> SetNames;
  // One letter for each dimension as stored after reading, which can differ from the record: 'n'
  // is stored as 'u'.
  std::string Kinds;
  // An empty optional stands for a slot that must stay null, as for kinds 'u' and 'n'.
  std::vector<TList> Lists;
};

const std::vector<std::string> kCom = {"c1", "c2", "c3"};
const std::vector<std::string> kReg = {"north", "south"};

// The start message "stale" must be cleared on success, and AtNext checks that the label record
// and its element blocks are consumed, no more and no less.
TEST(GetREData, ReadsLabelsAndElementLists) {
  const std::vector<TReadCase> Cases = {
      {"COM, REG, COM: two blocks, the third a copy of the first",
       [](THarWriter& H) {
         writer::WriteSetLabels(
             H,
             {.CoefName = "X", .Dims = {KDim("COM", kCom), KDim("REG", kReg), KDim("COM", kCom)}});
       },
       {3, 2, 3},
       false,
       {},
       {"COM", "REG", "COM"},
       "kkk",
       {kCom, kReg, kCom}},
      {"kinds e, u and n",
       [](THarWriter& H) {
         // The slot of the 'e' dimension takes the element's name, "wheat". "unk10" at size 10
         // equals the default name for that size and is dropped, while the 'n' dimension keeps
         // "REG".
         writer::WriteSetLabels(H, {.Dims = {KDim("COM", kCom), EDim("wheat"),
                                             UDim('u', "unk10", 10), UDim('n', "REG", 4)}});
       },
       {3, 1, 10, 4},
       false,
       {},
       {"COM", "wheat", "", "REG"},
       "keuu",
       {kCom, std::vector<std::string>{"wheat"}, std::nullopt, std::nullopt}},
      {"an Unk name is dropped only at its own size, in any case",
       [](THarWriter& H) {
         // At size 9 the default name is "Unk9": "unk10" is therefore kept as a real name, and
         // "UNK9" goes despite its capitals.
         writer::WriteSetLabels(H, {.Dims = {UDim('u', "unk10", 9), UDim('u', "UNK9", 9)}});
       },
       {9, 9},
       false,
       {},
       {"unk10", ""},
       "uu",
       {std::nullopt, std::nullopt}},
      {"names lose blanks and other characters",
       [](THarWriter& H) {
         writer::WriteSetLabels(H, {.Dims = {KDim("MY SET", kReg), KDim("A-B", {"x"})}});
       },
       {2, 1},
       false,
       {},
       {"MYSET", "AB"},
       "kk",
       {kReg, std::vector<std::string>{"x"}}},
      {"no dimensions",
       [](THarWriter& H) { writer::WriteSetLabels(H, {.CoefName = "S"}); },
       {},
       false,
       {},
       {},
       "",
       {}},
      {"a record longer than its fields",
       [](THarWriter& H) {
         // Ten bytes of 'z' follow the last field. The reader must pass over them and still find
         // the element block in the next record, so the two records are written separately.
         const TSetLabels L = {.Dims = {KDim("REG", kReg)}};
         H.Rec(writer::SetLabelBody(L).Bytes(10, 'z'));
         writer::WriteStrings(H, {.Strings = kReg});
       },
       {2},
       false,
       {},
       {"REG"},
       "k",
       {kReg}},
      {"version 3: 8-byte sizes, own name lengths, lists in version-3 form",
       [](THarWriter& H) {
         // The first set name has 14 characters and fits its 16-byte field in the file, but the
         // header's slot keeps 12, giving "COMMODITIESX". "barley" fills its 6-byte field exactly.
         writer::WriteSetLabels(
             H, {.CoefName = "COEFFICIENT1",
                 .Dims = {KDim("COMMODITIESXYZ", kCom), EDim("barley"), KDim("REG", kReg)},
                 .V3 = true,
                 .Lengths = {.SetNameLen = 16, .ElemNameLen = 6, .CoefNameLen = 10}});
       },
       {3, 1, 2},
       true,
       {.SetNameLen = 16, .ElemNameLen = 6, .CoefNameLen = 10},
       {"COMMODITIESX", "barley", "REG"},
       "kek",
       {kCom, std::vector<std::string>{"barley"}, kReg}},
  };
  for (const TReadCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    TDataFile F(Case.Write);
    const TDims7 Dims = Dims7(Case.Sizes);
    // The reader needs the same widths as the writer. With a wrong one the fields after the first
    // name would be read from shifted positions.
    TV3Sizes V3Sizes;
    V3Sizes.SetNameLen = Case.Lengths.SetNameLen;
    V3Sizes.ElemNameLen = Case.Lengths.ElemNameLen;
    V3Sizes.CoefNameLen = Case.Lengths.CoefNameLen;
    TV3Head V3Head;
    V3Head.V3NDim = static_cast<int32_t>(Case.Sizes.size());
    // V3DimSize counts from 1, the case's sizes from 0. The version-3 reader takes the length of
    // an element list from here.
    for (size_t K = 0; K < Case.Sizes.size(); ++K) V3Head.V3DimSize[K + 1] = Case.Sizes[K];
    THeaderSlots H;
    std::string ErrMsg = "stale";
    ASSERT_TRUE(GetREData(F.File, H.SetInfo, H.NDim, Dims, H.ElementNames, H.SetNames, Case.IsV3,
                          V3Sizes, V3Head, true, ErrMsg))
        << ErrMsg;
    EXPECT_EQ("", ErrMsg);
    EXPECT_TRUE(F.AtNext());
    const auto A = static_cast<int32_t>(Case.Sizes.size());
    EXPECT_EQ(A, H.NDim);
    EXPECT_EQ(A, H.SetInfo.AcDim);
    // Goes through all seven dimensions, not just the A in use, so that leftovers in the unused
    // slots are caught too.
    for (int32_t K = 1; K <= 7; ++K) {
      SCOPED_TRACE("dimension " + std::to_string(K));
      const auto Slot = static_cast<size_t>(8 - K);
      if (K > A) {
        EXPECT_EQ(nullptr, H.ElementNames[Slot]);
        // '!' marks a dimension the labels do not use. The blank labels of TurnRLtoRE differ here:
        // they put 'u' in all seven places.
        EXPECT_EQ('!', H.SetInfo.RDelst[static_cast<size_t>(K)]);
        continue;
      }
      EXPECT_EQ(Case.SetNames[static_cast<size_t>(K - 1)], H.SetNames[Slot]);
      EXPECT_EQ(Case.Kinds[static_cast<size_t>(K - 1)], H.SetInfo.RDelst[static_cast<size_t>(K)]);
      const TList& Want = Case.Lists[static_cast<size_t>(K - 1)];
      if (!Want.has_value()) {
        EXPECT_EQ(nullptr, H.ElementNames[Slot]);
      } else {
        ASSERT_NE(nullptr, H.ElementNames[Slot]);
        // Checked apart from the contents: the block must have one entry per element plus the
        // unused entry 0.
        EXPECT_EQ(static_cast<int64_t>(Want->size()) + 1, BlockCount(H.ElementNames[Slot]));
        EXPECT_EQ(*Want, Entries(H.ElementNames[Slot]));
      }
    }
  }
}

// COM labels dimensions 1 and 3, slots 7 and 5, but its elements are in the file once. Two slots
// sharing one block would tie their lifetimes together.
TEST(GetREData, RepeatedSetGetsItsOwnCopy) {
  TDataFile F([](THarWriter& H) {
    writer::WriteSetLabels(H, {.Dims = {KDim("COM", kCom), KDim("REG", kReg), KDim("COM", kCom)}});
  });
  THeaderSlots H;
  std::string ErrMsg;
  ASSERT_TRUE(GetREData(F.File, H.SetInfo, H.NDim, Dims7({3, 2, 3}), H.ElementNames, H.SetNames,
                        false, TV3Sizes{}, TV3Head{}, true, ErrMsg))
      << ErrMsg;
  ASSERT_NE(nullptr, H.ElementNames[5]);
  EXPECT_NE(H.ElementNames[7].get(), H.ElementNames[5].get());
  // Releases the first list before the third is read, so the third proves that it owns its
  // strings.
  H.ElementNames[7].reset();
  EXPECT_EQ(kCom, Entries(H.ElementNames[5]));
}

// Follows the names through both sets of fields: the Full ones keep the record's length, the Dim
// ones hold 12 characters at most.
TEST(GetREData, KeepsTheFieldsAsRead) {
  TDataFile F([](THarWriter& H) {
    writer::WriteSetLabels(H, {.CoefName = "co ef-1",
                               .Dims = {KDim("ABCDEFGHIJKLMNOPQRST", kReg), EDim("wheat-x")},
                               .V3 = true,
                               .Lengths = {.SetNameLen = 20},
                               .LeadFlag = false,
                               .CoefFlag = true});
  });
  TV3Sizes V3Sizes;
  // Must equal the SetNameLen given to the writer. The set name fills all 20 bytes, so a shorter
  // width would cut it.
  V3Sizes.SetNameLen = 20;
  TV3Head V3Head;
  V3Head.V3NDim = 2;
  V3Head.V3DimSize[1] = 2;
  V3Head.V3DimSize[2] = 1;
  THeaderSlots H;
  std::string ErrMsg;
  ASSERT_TRUE(GetREData(F.File, H.SetInfo, H.NDim, Dims7({2, 1}), H.ElementNames, H.SetNames, true,
                        V3Sizes, V3Head, true, ErrMsg))
      << ErrMsg;
  const TSetInfo& S = H.SetInfo;
  EXPECT_FALSE(S.LeadFlag);
  EXPECT_TRUE(S.CoefFlag);
  EXPECT_EQ("coef1", S.CoefName);
  EXPECT_EQ("coef1", S.FullCoefName);
  EXPECT_EQ("ABCDEFGHIJKLMNOPQRST", S.FullSetNames[1]);
  // The 20-character name is cut to its first 12, while FullSetNames above keeps all of it.
  EXPECT_EQ("ABCDEFGHIJKL", S.DimSetNames[1]);
  EXPECT_EQ('k', S.FullRDelst[1]);
  EXPECT_EQ('e', S.FullRDelst[2]);
  EXPECT_EQ(2, S.FullSetSizes[1]);
  EXPECT_EQ(2, S.DimSetSizes[1]);
  // Counts the 'e' dimensions, not all dimensions. The element names are indexed by this count, so
  // the name belonging to dimension 2 is found at index 1.
  EXPECT_EQ(1, S.NEltrd);
  EXPECT_EQ("wheatx", S.FullElementNames[1]);
  EXPECT_EQ("wheatx", S.DimElementNames[1]);
  // Entries past the last one in use hold markers: "#" for element names and "?" for set names.
  EXPECT_EQ("#", S.DimElementNames[2]);
  EXPECT_EQ("?", S.DimSetNames[3]);
  // Dimension 2 has slot 6, and being of kind 'e' it shows its element's name in place of a set
  // name.
  EXPECT_EQ("wheatx", H.SetNames[6]);
}

// A kind 'e' list holds one element whatever the dimension's size says, and is released by its
// own count.
TEST(GetREData, SingleElementListOwnsOneEntry) {
  TDataFile F([](THarWriter& H) { writer::WriteSetLabels(H, {.Dims = {EDim("wheat")}}); });
  THeaderSlots H;
  std::string ErrMsg;
  // The size given is 5, although the list has a single element, so the two counts can be told
  // apart.
  ASSERT_TRUE(GetREData(F.File, H.SetInfo, H.NDim, Dims7({5}), H.ElementNames, H.SetNames, false,
                        TV3Sizes{}, TV3Head{}, true, ErrMsg))
      << ErrMsg;
  EXPECT_EQ(2, BlockCount(H.ElementNames[7]));
  EXPECT_EQ("wheat", H.ElementNames[7][1]);
  // Called with a count of 5 for a block of one element. It must succeed and leave the pointer
  // null, which it can do only by using the block's own count.
  EXPECT_TRUE(FreePStrVec(H.ElementNames[7], 5, ErrMsg));
  EXPECT_EQ(nullptr, H.ElementNames[7]);
}

// Records to refuse and the full message with its trail. AtNext marks the faults found only after
// the element blocks have been read.
struct TErrorCase {
  const char* Name;
  std::function<void(THarWriter&)> Write;
  std::vector<int32_t> Sizes;
  const char* Expected;
  bool IsV3 = false;
  writer::TV3Sizes Lengths = {};
  std::vector<int64_t> V3DimSizes = {};  // by default Sizes
  bool AtNext = false;                   // every record of the labels was read
};

// The set-label record of two 'k' dimensions and one 'e', cut to RecLen bytes of content.
std::function<void(THarWriter&)> CutRecord(int32_t RecLen) {
  // The field ends explain the expected messages: lead 16, coefficient name 28, its flag 32, set
  // names 44, 56 and 68, kinds 71, sizes 83, NEltrd 87, element name 99. A record of 50 bytes
  // stops inside the second name, hence "50/56".
  return [RecLen](THarWriter& H) {
    TBytes B = writer::SetLabelBody({.Dims = {KDim("COM", kCom), KDim("REG", kReg), EDim("w")}});
    // RecLen counts four bytes that the buffer does not hold, so a length of 14 leaves 10 bytes in
    // it. The uncut record is 99 long, so lengths below that only shorten the buffer.
    B.Buf.resize(static_cast<size_t>(RecLen - 4));
    H.Rec(B);
  };
}

// Each case breaks one rule, or two where the order of the checks is the point. None may leave a
// dimension count or an element list behind.
TEST(GetOrgREData, RefusesBrokenLabels) {
  const std::vector<TErrorCase> Cases = {
      {"one set of two sizes, after both blocks",
       [](THarWriter& H) {
         // COM has three elements as dimension 1 and four as dimension 3. One set cannot have two
         // sizes in a header, and the reader says so once both blocks are read.
         writer::WriteSetLabels(H, {.Dims = {KDim("COM", kCom), KDim("REG", kReg),
                                             KDim("COM", {"c1", "c2", "c3", "c4"})}});
       },
       {3, 2, 4},
       "Set COM has 2 different sizes in same header.  [GetOrgREData] [GetREData]",
       false,
       {},
       {},
       true},
      {"unknown kind",
       [](THarWriter& H) { writer::WriteSetLabels(H, {.Dims = {UDim('x', "A", 2)}}); },
       {2},
       "RDelst not k, e, u or n [GetOrgREData] [GetREData]"},
      {"more element names than 'e' dimensions",
       [](THarWriter& H) {
         // J counts the 'e' dimensions met and NEltrd the names in the record. Here one dimension
         // faces two names; the next case has it the other way round.
         writer::WriteSetLabels(
             H, {.Dims = {EDim("a")}, .EltNames = std::vector<std::string>{"a", "b"}});
       },
       {1},
       "neltrd mismatch: J=1,NEltrd=2 [GetOrgREData] [GetREData]"},
      {"an 'e' dimension without its name",
       [](THarWriter& H) {
         writer::WriteSetLabels(
             H, {.Dims = {EDim("a"), EDim("b")}, .EltNames = std::vector<std::string>{"a"}});
       },
       {1, 1},
       "neltrd mismatch: J=2,NEltrd=1 [GetOrgREData] [GetREData]"},
      {"lists read differ from SetsToRead",
       [](THarWriter& H) {
         // The record announces two element lists but only one 'k' set needs one, so the lists
         // read do not add up to the announced number.
         writer::WriteSetLabels(H, {.Dims = {KDim("REG", kReg)}, .SetsToRead = 2});
       },
       {2},
       "SetsToRead mismatch [GetOrgREData] [GetREData]",
       false,
       {},
       {},
       true},
      {"16 element names",
       [](THarWriter& H) {
         // There are no 'e' dimensions, so the counts differ as well (0 and 16). The range message
         // wins because the limit is tested before the comparison.
         writer::WriteSetLabels(H, {.EltNames = std::vector<std::string>(16, "e")});
       },
       {},
       "NEltrd too large=16 but max is 15 [GetOrgREData] [GetREData]"},
      {"an 'e' dimension without its name, then a broken list: the list is read first",
       [](THarWriter& H) {
         H.Rec(writer::SetLabelBody({.Dims = {EDim("a"), EDim("b"), KDim("REG", kReg)},
                                     .EltNames = std::vector<std::string>{"a"}}));
         // Total says three strings where two are written, which breaks the block. Its message
         // comes out ahead of the missing name's, so the names are compared after the lists are
         // read.
         writer::WriteStrings(H, {.Strings = kReg, .Total = 3});
       },
       {1, 1, 2},
       "Unexpected number of strings in record [GetHarStrings] [GetOrgREData] [GetREData]"},
      {"negative element names",
       [](THarWriter& H) {
         // With no dimensions and no names the record ends in the four-byte NEltrd. Those bytes
         // are replaced by -1, which passes the upper limit and is caught by the comparison.
         TBytes B = writer::SetLabelBody({});
         B.Buf.erase(B.Buf.end() - 4, B.Buf.end());
         H.Rec(B.Long(-1));
       },
       {},
       "neltrd mismatch: J=0,NEltrd=-1 [GetOrgREData] [GetREData]"},
      {"negative element names for an 'e' dimension",
       [](THarWriter& H) {
         // The empty name list keeps NEltrd as the last four bytes although there is an 'e'
         // dimension.
         TBytes B =
             writer::SetLabelBody({.Dims = {EDim("a")}, .EltNames = std::vector<std::string>{}});
         B.Buf.erase(B.Buf.end() - 4, B.Buf.end());
         H.Rec(B.Long(-1));
       },
       {1},
       "neltrd mismatch: J=1,NEltrd=-1 [GetOrgREData] [GetREData]"},
      {"set names of 256 bytes",
       [](THarWriter&) {},
       {},
       "Set name length too large=256 but max is 255 [GetOrgREData] [GetREData]",
       true,
       {.SetNameLen = 256}},
      {"element names of 300 bytes",
       [](THarWriter&) {},
       {},
       "Set element length too large=300 but max is 255 [GetOrgREData] [GetREData]",
       true,
       {.ElemNameLen = 300}},
      {"coefficient names of -1 bytes",
       [](THarWriter&) {},
       {},
       "Coefficient name length too small=-1 but min is 0 [GetOrgREData] [GetREData]",
       true,
       {.CoefNameLen = -1}},
      {"a version-3 size beyond 32 bits in the record",
       [](THarWriter& H) {
         // 2^32 has 32 zero bits at its low end. Narrowed before the check it would turn into 0
         // and slip through, so the test has to be made on the 64-bit value.
         writer::WriteSetLabels(H, {.Dims = {UDim('u', "", int64_t{1} << 32)}, .V3 = true});
       },
       {1},
       "Set size too large=4294967296 but max is 2147483647 [GetOrgREData] [GetREData]",
       true},
      {"a version-3 list size beyond 32 bits",
       [](THarWriter& H) { writer::WriteSetLabels(H, {.Dims = {KDim("COM", kCom)}, .V3 = true}); },
       {3},
       "Set size too large=4294967296 but max is 2147483647 [GetOrgREData] [GetREData]",
       true,
       {},
       {int64_t{1} << 32}},
      {"a broken element block",
       [](THarWriter& H) {
         H.Rec(writer::SetLabelBody({.Dims = {KDim("REG", kReg)}}));
         writer::WriteStrings(H, {.Strings = kReg, .Total = 3});
       },
       {2},
       "Unexpected number of strings in record [GetHarStrings] [GetOrgREData] [GetREData]"},
      {"cut in the lead fields",
       CutRecord(14),
       {3, 2, 1},
       "Record too Short 14/16 [GetOrgREData] [GetREData]"},
      {"cut in the coefficient name",
       CutRecord(20),
       {3, 2, 1},
       "Record too Short 20/28 [GetOrgREData] [GetREData]"},
      {"cut in its flag",
       CutRecord(30),
       {3, 2, 1},
       "Record too Short 30/32 [GetOrgREData] [GetREData]"},
      {"cut in the set names",
       CutRecord(50),
       {3, 2, 1},
       "Record too Short 50/56 [GetOrgREData] [GetREData]"},
      {"cut in the kinds",
       CutRecord(69),
       {3, 2, 1},
       "Record too Short 69/71 [GetOrgREData] [GetREData]"},
      {"cut in the sizes",
       CutRecord(80),
       {3, 2, 1},
       "Record too Short 80/83 [GetOrgREData] [GetREData]"},
      {"cut before NEltrd",
       CutRecord(83),
       {3, 2, 1},
       "Record too Short 83/87 [GetOrgREData] [GetREData]"},
      {"cut in the element names",
       CutRecord(98),
       {3, 2, 1},
       "Record too Short 98/99 [GetOrgREData] [GetREData]"},
  };
  for (const TErrorCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    TDataFile F(Case.Write);
    TV3Sizes V3Sizes;
    V3Sizes.SetNameLen = Case.Lengths.SetNameLen;
    V3Sizes.ElemNameLen = Case.Lengths.ElemNameLen;
    V3Sizes.CoefNameLen = Case.Lengths.CoefNameLen;
    TV3Head V3Head;
    for (size_t K = 0; K < Case.Sizes.size(); ++K) {
      // A case that gives no version-3 sizes uses its ordinary ones. Only the case of an oversized
      // list lets the two differ.
      V3Head.V3DimSize[K + 1] = K < Case.V3DimSizes.size() ? Case.V3DimSizes[K] : Case.Sizes[K];
    }
    THeaderSlots H;
    std::string ErrMsg;
    EXPECT_FALSE(GetREData(F.File, H.SetInfo, H.NDim, Dims7(Case.Sizes), H.ElementNames, H.SetNames,
                           Case.IsV3, V3Sizes, V3Head, true, ErrMsg));
    EXPECT_EQ(Case.Expected, ErrMsg);
    // The count and the slots are filled only after the labels are read without error, so a
    // refusal leaves the start value here and null lists below.
    EXPECT_EQ(-1, H.NDim);
    for (const TPStrVec& List : H.ElementNames) EXPECT_EQ(nullptr, List);
    if (Case.AtNext) {
      EXPECT_TRUE(F.AtNext());
    }
  }
}

// The record may describe up to 15 dimensions, of which the header's slots hold seven: the
// record's own range comes first, with its own message.
TEST(GetOrgREData, AcDimWithinTheRecordThenWithinTheSlots) {
  struct TCase {
    int32_t AcDim;
    std::string Expected;  // empty: the labels are read
  };
  // 8 and 15 lie within the record's range and fail against the seven slots, while 16 fails
  // against the record's own limit of 15 and quotes that number.
  const TCase Cases[] = {
      {-1, "AcDim too small=-1 but min is 0 [GetOrgREData] [GetREData]"},
      {7, ""},
      {8, "AcDim too large=8 but max is 7 [GetOrgREData] [GetREData]"},
      {15, "AcDim too large=15 but max is 7 [GetOrgREData] [GetREData]"},
      {16, "AcDim too large=16 but max is 15 [GetOrgREData] [GetREData]"},
  };
  for (const TCase& C : Cases) {
    for (const bool IsV3 : {false, true}) {
      SCOPED_TRACE("AcDim " + std::to_string(C.AcDim) + (IsV3 ? ", version 3" : ", version 1"));
      // Every field of every dimension the record counts is there.
      const auto N = static_cast<size_t>(std::max(0, C.AcDim));
      TDataFile F([&C, N, IsV3](THarWriter& H) {
        writer::WriteSetLabels(
            H, {.Dims = std::vector<TSetDim>(N, UDim('u', "", 2)), .V3 = IsV3, .AcDim = C.AcDim});
      });
      TV3Head V3Head;
      V3Head.V3NDim = static_cast<int32_t>(std::min<size_t>(N, 7));
      // Filled for all 15 dimensions a record can describe, beyond the seven that V3NDim and Dims7
      // are limited to.
      for (size_t K = 1; K <= 15; ++K) V3Head.V3DimSize[K] = K <= N ? 2 : 1;
      THeaderSlots H;
      std::string ErrMsg = "stale";
      const bool Ok = GetREData(F.File, H.SetInfo, H.NDim,
                                Dims7(std::vector<int32_t>(std::min<size_t>(N, 7), 2)),
                                H.ElementNames, H.SetNames, IsV3, TV3Sizes{}, V3Head, true, ErrMsg);
      EXPECT_EQ(C.Expected, ErrMsg);
      // Holds for the accepted case too, since 'u' dimensions have no element lists.
      for (const TPStrVec& List : H.ElementNames) EXPECT_EQ(nullptr, List);
      if (!C.Expected.empty()) {
        EXPECT_FALSE(Ok);
        EXPECT_EQ(-1, H.NDim);
        continue;
      }
      EXPECT_TRUE(Ok);
      EXPECT_TRUE(F.AtNext());
      EXPECT_EQ(C.AcDim, H.NDim);
      EXPECT_EQ(C.AcDim, H.SetInfo.AcDim);
      // With seven dimensions every slot is in use: dimension 7 lands in slot 8 - 7 = 1, and slot
      // 0 stays free.
      for (size_t K = 1; K <= 7; ++K) {
        EXPECT_EQ('u', H.SetInfo.RDelst[K]) << "dimension " << K;
        EXPECT_EQ("", H.SetNames[8 - K]) << "dimension " << K;
      }
    }
  }
}

TEST(GetOrgREData, FailsWithAFailedAllocation) {
  // The 'e' dimension makes the reader allocate a one-element list. The file is set up before the
  // failure is armed, so the failure strikes in the reader.
  TDataFile F([](THarWriter& H) { writer::WriteSetLabels(H, {.Dims = {EDim("wheat")}}); });
  TSetInfo SetInfo;
  std::array<TPStrVec, 8> Lists;
  std::string ErrMsg;
  SetAllocFailAt(1);
  EXPECT_FALSE(
      GetOrgREData(F.File, Dims7({1}), SetInfo, Lists, false, TV3Sizes{}, TV3Head{}, true, ErrMsg));
  // Switched off before the checks so that later allocations, in this test or the next, work
  // again.
  SetAllocFailAt(0);
  EXPECT_EQ("Out of Memory [SafeGetMem2] [AllocPStrVec] [GetOrgREData]", ErrMsg);
}

// Calls the second half of GetREData by itself, on labels set by hand: a default name, an element
// and a real set name.
TEST(TransferREData, FillsTheSlots) {
  TSetInfo S;
  S.AcDim = 3;
  // "UNK4" is the default name for size 4, the size given for dimension 1 below, so it has to
  // disappear.
  S.DimSetNames[1] = "UNK4";
  S.DimSetNames[2] = "";
  S.DimSetNames[3] = "COM";
  S.RDelst[1] = 'u';
  S.RDelst[2] = 'e';
  S.RDelst[3] = 'k';
  std::array<TPStrVec, 8> Lists;
  std::string ErrMsg = "stale";
  // Dimension 2 has slot 6. Its list must exist before the transfer, because an 'e' dimension
  // takes its name from entry 1 of that list.
  ASSERT_TRUE(AllocPStrVec(Lists[6], 1, ErrMsg));
  Lists[6][1] = "averyveryverylongname";
  std::array<std::string, 8> SetNames;
  int32_t NDim = -1;
  EXPECT_TRUE(TransferREData(S, NDim, Lists, SetNames, Dims7({4, 1, 2}), ErrMsg));
  EXPECT_EQ("", ErrMsg);
  EXPECT_EQ(3, NDim);
  // The default name is blanked in the labels themselves and not just in the slot.
  EXPECT_EQ("", S.DimSetNames[1]);
  EXPECT_EQ("", SetNames[7]);
  // The element's name is cut to 12 characters on its way into the slot.
  EXPECT_EQ("averyveryver", SetNames[6]);
  EXPECT_EQ("COM", SetNames[5]);
}

TEST(TurnRLtoRE, GivesBlankLabels) {
  struct TCase {
    const char* From;
    const char* To;
  };
  for (const TCase& Case : {TCase{"RL", "RE"}, TCase{"DL", "DE"}}) {
    SCOPED_TRACE(Case.From);
    THeadRecz H;
    H.HeadType = Case.From;
    H.NDim = 2;
    // Only the Dim fields are made blank. This value shows that the Full ones stay as they were.
    H.SetInfo.FullSetNames[1] = "KEPT";
    std::string ErrMsg = "stale";
    ASSERT_TRUE(TurnRLtoRE(&H, ErrMsg));
    EXPECT_EQ("", ErrMsg);
    EXPECT_EQ(Case.To, H.HeadType);
    EXPECT_TRUE(H.IsReal);
    EXPECT_TRUE(H.HasSets);
    EXPECT_EQ(2, H.SetInfo.AcDim);
    EXPECT_TRUE(H.SetInfo.LeadFlag);
    EXPECT_FALSE(H.SetInfo.CoefFlag);
    EXPECT_EQ(0, H.SetInfo.NEltrd);
    // NDim is 2, but all seven places are reset, so no label of an earlier dimension can survive.
    for (size_t K = 1; K <= 7; ++K) {
      EXPECT_EQ('u', H.SetInfo.RDelst[K]);
      EXPECT_EQ("", H.SetInfo.DimSetNames[K]);
      EXPECT_EQ("", H.SetInfo.DimElementNames[K]);
      EXPECT_EQ(0, H.SetInfo.DimSetSizes[K]);
    }
    EXPECT_EQ("KEPT", H.SetInfo.FullSetNames[1]);
  }
}

TEST(TurnRLtoRE, Failures) {
  std::string ErrMsg;
  EXPECT_FALSE(TurnRLtoRE(nullptr, ErrMsg));
  EXPECT_EQ("Unexpected Nil Pointer [TurnRLtoRE]", ErrMsg);
  // An integer header cannot turn into a labelled real one. The refusal names the type and leaves
  // it unchanged.
  THeadRecz H;
  H.HeadType = "2I";
  H.NDim = 1;
  EXPECT_FALSE(TurnRLtoRE(&H, ErrMsg));
  EXPECT_EQ("UnExpected header type 2I [TurnRLtoRE]", ErrMsg);
  EXPECT_EQ(1, H.SetInfo.AcDim);  // the blank labels come before the type test
  EXPECT_EQ("2I", H.HeadType);
}

// Both limits belong to the range, so 0 and 7 pass for 0 to 7. Success clears the message, and
// failure gives the value with the limit it broke.
TEST(CheckRange, MessagesAtEitherEnd) {
  std::string ErrMsg = "stale";
  EXPECT_TRUE(CheckRange(0, 0, 7, "AcDim", ErrMsg));
  EXPECT_EQ("", ErrMsg);
  EXPECT_TRUE(CheckRange(7, 0, 7, "AcDim", ErrMsg));
  EXPECT_FALSE(CheckRange(16, 0, 15, "AcDim", ErrMsg));
  EXPECT_EQ("AcDim too large=16 but max is 15", ErrMsg);
  EXPECT_FALSE(CheckRange(-1, 0, 15, "AcDim", ErrMsg));
  EXPECT_EQ("AcDim too small=-1 but min is 0", ErrMsg);
}

// This is the name that the label reader drops at a matching size. Size 0 gets no special
// treatment.
TEST(UnkSetName, IsUnkAndTheSize) {
  EXPECT_EQ("Unk10", UnkSetName(10));
  EXPECT_EQ("Unk0", UnkSetName(0));
}

}  // namespace
}  // namespace tabulor
