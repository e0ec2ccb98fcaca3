// Tests of the directory parser: dimensions, descriptions, version-3 descriptions, completion.
#include "har/hardir.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "har/datafile.h"
#include "har/harmodel.h"
#include "records/lheyfile.h"
#include "records/recfiles.h"
#include "support/mystrucs.h"
#include "support/newdim.h"
#include "writer/bytes.h"
#include "writer/harheads.h"
#include "writer/harwriter.h"

namespace tabulor {
namespace {

using hartest::Dims7;
using rectest::kFramings;
using writer::TBytes;
using writer::THarWriter;

// The records that Write makes, in a file of their own on disk, opened at the first one.
using THarRecords = hartest::THarRecordsOf<rectest::TBacking::Disk, false>;

// A version-3 description as the writer makes it, but with record F's contents as given.
void WriteV3DescWithF(THarWriter& H, const TBytes& FBody) {
  // The type "03" makes this a version-3 description, so its details come from the records that
  // follow, in this fixed order. The ones ahead of FBody are well formed: the reader gets past
  // them, and the refusal a test sees belongs to record F.
  writer::WriteDesc(H, {"03", "FULL", "hand-made", {}});
  H.Rec(writer::V3ABody(5, {}));
  H.Rec(TBytes().Long(1).Long(0).Long(0).Int64(0));
  H.Rec(TBytes().Long(1).Long(0));
  H.Rec(TBytes().Long(0));
  H.Rec(TBytes().Text("BAD1", 4));
  H.Rec(FBody);
  H.Rec(TBytes().Text("hand-made", 70));
  H.Rec(TBytes().Long(0));
}

// The name "BAD1" is the one the expected messages quote. Name lengths and the leading integers
// keep the writer's defaults, so a caller that spoils one field gets a description with that
// single fault.
writer::TV3Desc V3Desc(const std::string& V3Type, const std::vector<int64_t>& Sizes) {
  writer::TV3Desc D;
  D.Name = "BAD1";
  D.V3Type = V3Type;
  D.LongName = "version 3";
  D.Sizes = Sizes;
  return D;
}

// Written behind a bad header to show where reading resumes. Its name, its long name and its count
// of 2 strings identify it in the result.
writer::THeaderDef Good1C() { return writer::StringHeader("GOOD", "good strings", {"A", "B"}); }

// ---- dimensions ----

TEST(FindNDim, CountsFromTheFirstSizeThatIsNotOne) {
  struct TCase {
    const char* Name;
    std::vector<int32_t> Sizes;  // dimension 1 first
    int32_t NDim;
  };
  // The count runs from dimension 1 to the last size that is not 1. For {5, 1, 3} the slots are
  // Dims[7] = 5, Dims[6] = 1 and Dims[5] = 3; going up from Dims[1] the first size other than 1 is
  // in slot 5, so NDim is 8 - 5 = 3. With no such size the result is 1, not 0.
  const std::vector<TCase> Cases = {
      {"5, 3", {5, 3}, 2},
      {"5, 1, 3: an inner size of 1 counts", {5, 1, 3}, 3},
      {"all 1", {}, 1},
      {"5 alone", {5}, 1},
      {"1, 5: a leading 1 counts", {1, 5}, 2},
      {"a 0 counts as a size", {3, 0}, 2},
      {"seven", {2, 2, 2, 2, 2, 2, 2}, 7},
      {"the last of seven only", {1, 1, 1, 1, 1, 1, 4}, 7},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    // Both outputs start with values no case expects, so a call that leaves NDim unset or an old
    // message in place fails the test.
    int32_t NDim = -5;
    std::string Msg = "stale";
    EXPECT_TRUE(FindNDim(Dims7(C.Sizes), NDim, Msg));
    EXPECT_EQ(C.NDim, NDim);
    EXPECT_EQ("", Msg);
  }
}

TEST(FindNDim, RefusesANegativeSizeInAnyEntry) {
  // Entries after the first size that is not 1 are refused too, not passed over.
  for (size_t Slot = 1; Slot <= 7; ++Slot) {
    SCOPED_TRACE("negative in Dims[" + std::to_string(Slot) + "]");
    TDims7 D = Dims7({4, 3});
    // With Slot = 7 the sizes are Dims[7] = -1 and Dims[6] = 3. A search from Dims[1] that stopped
    // at the 3 would give NDim = 2 and miss the negative size, so the check has to cover the whole
    // array.
    D[Slot] = -1;
    int32_t NDim = 9;
    std::string Msg;
    EXPECT_FALSE(FindNDim(D, NDim, Msg));
    EXPECT_EQ("Dimension < 0 [FindNDim]", Msg);
  }
}

TEST(DimsToText, SetNamesWhereKnownElseSizes) {
  // Names are indexed by the same slots as the dimensions: slot 7 is dimension 1 and slot 5 is
  // dimension 3. Slot 6 stays empty, which is why dimension 2 shows its size 3 in "COM*3*REG".
  std::array<std::string, 8> Names{};
  Names[7] = "COM";
  Names[5] = "REG";
  const TDims7 D = Dims7({5, 3, 2, 4});
  struct TCase {
    const char* Name;
    int32_t NDim;
    bool NumbersOnly;
    const char* Expected;
  };
  // A count of 0 or below gives "1" and not an empty text. A count of 9 is held to the seven
  // slots, since going on past dimension 7 would leave the part of the array that holds sizes.
  const std::vector<TCase> Cases = {
      {"names and a size", 3, false, "COM*3*REG"},
      {"numbers only", 3, true, "5*3*2"},
      {"four dimensions", 4, false, "COM*3*REG*4"},
      {"no dimensions", 0, false, "1"},
      {"negative count", -2, true, "1"},
      {"beyond seven stays within the slots", 9, true, "5*3*2*4*1*1*1"},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    std::string Text = "stale";
    DimsToText(D, Names, C.NDim, C.NumbersOnly, Text);
    EXPECT_EQ(C.Expected, Text);
  }
}

TEST(CheckLimit, RefusesOnlyAboveTheLimit) {
  // A value equal to the limit passes and clears the old message. The refusal carries no bracketed
  // function name of its own, so a caller such as CouldBeV1Header can add its own tag behind it.
  std::string Msg = "stale";
  EXPECT_TRUE(CheckLimit(70, 70, "Longname length", Msg));
  EXPECT_EQ("", Msg);
  EXPECT_FALSE(CheckLimit(80, 70, "Longname length", Msg));
  EXPECT_EQ("Longname length 80 exceeds current limit=70", Msg);
  // 2 to the power 40 is 1099511627776, so the value has to stay 64 bits wide in both the
  // comparison and the message; cut to 32 bits it would be 0 and pass.
  EXPECT_FALSE(CheckLimit(int64_t{1} << 40, 7, "Number of dimensions", Msg));
  EXPECT_EQ("Number of dimensions 1099511627776 exceeds current limit=7", Msg);
}

TEST(ProductOfDims, MultipliesTheDimensionsInUseWithoutOverflow) {
  EXPECT_EQ(30, ProductOfDims(Dims7({5, 3, 2}), 3));
  EXPECT_EQ(15, ProductOfDims(Dims7({5, 3, 2}), 2));
  // With no dimensions in use the product is the empty one, 1, whatever the slots hold.
  EXPECT_EQ(1, ProductOfDims(Dims7({5, 3, 2}), 0));
  EXPECT_EQ(0, ProductOfDims(Dims7({5, 0, 2}), 3));
  const int32_t Big = 2147483647;
  // Two factors of 2147483647 still fit in 64 bits but a third does not, so the result is held at
  // INT64_MAX instead of wrapping round.
  EXPECT_EQ(INT64_MAX, ProductOfDims(Dims7({Big, Big, Big, Big, Big, Big, Big}), 7));
  // The 0 is in dimension 7, behind six factors that already exceed 64 bits. The answer must still
  // be 0, so reaching the ceiling may not end the calculation before the remaining sizes have been
  // looked at.
  EXPECT_EQ(0, ProductOfDims(Dims7({Big, Big, Big, Big, Big, Big, 0}), 7));
}

// ---- descriptions ----

TEST(GetIntsExpected, CountsByTypeAndChecksTheStorage) {
  // Count is the number of integers that the description record must hold for a type: 8 for the
  // real arrays, which are a leading integer and seven sizes, and 3 for strings and matrices.
  // GetDesc relies on it to tell a record of the wrong length.
  struct TCase {
    const char* Type;
    const char* Storage;
    bool Ok;
    int32_t Count;
    std::string Msg;
  };
  const auto Unknown = [](const std::string& Type) {
    return "Unrecognized Data Type " + Type +
           "\r\nYou may be able to read this data using a more recent version of this "
           "program.\r\nThe Gridlook option \"Ignore Bad Headers\" lets you see remaining good "
           "headers.\r\n [GetIntsExpected]";
  };
  // SPSE is accepted for the four real types and refused for 1C and 2I. Both texts are compared
  // with their case, so "full" and "re" are as unknown as "SPRS" and "3X".
  const std::vector<TCase> Cases = {
      {"RL", "FULL", true, 8, ""},
      {"RE", "SPSE", true, 8, ""},
      {"DL", "SPSE", true, 8, ""},
      {"DE", "FULL", true, 8, ""},
      {"1C", "FULL", true, 3, ""},
      {"2I", "FULL", true, 3, ""},
      {"2R", "FULL", true, 3, ""},
      {"1C", "SPSE", false, 0, "Unrecognized Storage Method: SPSE [GetIntsExpected]"},
      {"2I", "full", false, 0, "Unrecognized Storage Method: full [GetIntsExpected]"},
      {"RE", "SPRS", false, 0, "Unrecognized Storage Method: SPRS [GetIntsExpected]"},
      {"3X", "FULL", false, 0, Unknown("3X")},
      {"re", "FULL", false, 0, Unknown("re")},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(std::string(C.Type) + " " + C.Storage);
    // A refused type must set Count to 0, not leave it alone; the -1 here would show up if it did.
    int32_t Count = -1;
    std::string Msg = "stale";
    EXPECT_EQ(C.Ok, GetIntsExpected(C.Type, C.Storage, Count, Msg));
    EXPECT_EQ(C.Count, Count);
    EXPECT_EQ(C.Msg, Msg);
  }
}

TEST(CouldBeV1Header, LimitsInOrderThenTheTypes) {
  struct TCase {
    const char* Name;
    std::string V3Type;
    int32_t NDim;
    writer::TV3Sizes L;
    bool Ok;
    std::string V1Type;
    std::string Msg;
  };
  // The default lengths lie within the version-1 limits, so in the cases that use Std the outcome
  // depends on the type and the number of dimensions alone.
  const writer::TV3Sizes Std;
  const std::vector<TCase> Cases = {
      {"rl", "rl", 3, Std, true, "RL", ""},
      {"dl", "dl", 7, Std, true, "RL", ""},
      {"re", "re", 2, Std, true, "RE", ""},
      {"de", "de", 0, Std, true, "RE", ""},
      {"il of 2", "il", 2, Std, true, "2I", ""},
      {"ie of 1", "ie", 1, Std, true, "2I", ""},
      {"long name first",
       "rl",
       9,
       {.LongNameLen = 71, .CoefNameLen = 13},
       false,
       "??",
       "Longname length 71 exceeds current limit=70 [CouldBeV1Header]"},
      {"coefficient before set name",
       "rl",
       1,
       {.SetNameLen = 13, .CoefNameLen = 13},
       false,
       "??",
       "Coefficient name length 13 exceeds current limit=12 [CouldBeV1Header]"},
      {"set name before element",
       "rl",
       1,
       {.SetNameLen = 20, .ElemNameLen = 13},
       false,
       "??",
       "Set name length 20 exceeds current limit=12 [CouldBeV1Header]"},
      {"element length",
       "rl",
       1,
       {.ElemNameLen = 13},
       false,
       "??",
       "Set element length 13 exceeds current limit=12 [CouldBeV1Header]"},
      {"eight dimensions", "re", 8, Std, false, "??",
       "Number of dimensions 8 exceeds current limit=7 [CouldBeV1Header]"},
      {"il of 3", "il", 3, Std, false, "??",
       "Number of dimensions 3 exceeds current limit=2 [CouldBeV1Header]"},
      {"negative dimensions", "rl", -1, Std, false, "??",
       "V3NDim too small=-1 but min is 0 [CouldBeV1Header]"},
      {"ce", "ce", 1, Std, false, "??", "v3 string type not yet supported [CouldBeV1Header]"},
      {"cl", "cl", 1, Std, false, "??", "v3 string type not yet supported [CouldBeV1Header]"},
      {"unknown", "xl", 1, Std, false, "??", "unrecognized v3 data type \"xl\" [CouldBeV1Header]"},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    TV3Head Head;
    Head.V3Type = C.V3Type;
    Head.V3NDim = C.NDim;
    // A length left out of this copy would keep the parser's default, and the case that sets it
    // would then be judged on a value it did not ask for.
    TV3Sizes Sizes;
    Sizes.HeadNameLen = C.L.HeadNameLen;
    Sizes.LongNameLen = C.L.LongNameLen;
    Sizes.SetNameLen = C.L.SetNameLen;
    Sizes.ElemNameLen = C.L.ElemNameLen;
    Sizes.CoefNameLen = C.L.CoefNameLen;
    std::string V1Type = "stale";
    std::string Msg = "stale";
    EXPECT_EQ(C.Ok, CouldBeV1Header(Head, Sizes, V1Type, Msg));
    EXPECT_EQ(C.V1Type, V1Type);
    EXPECT_EQ(C.Msg, Msg);
  }
}

// ---- completion ----

TEST(CompleteHeaderRecord, NormalisesTheNameAndTheLongName) {
  struct TCase {
    const char* Name;
    std::string HeadName, LongName;
    std::string WantName, WantLong;
  };
  // For the name, blanks, control characters and 127 are dropped, letters become capitals, and the
  // rest is cut or padded to four characters: "ab c" gives "ABC ". In the long name such
  // characters become blanks instead, so words stay apart, and the ends are trimmed: a, tab, b, 1,
  // c, 0xE9 gives "a b c". The literal with \x01 is split because a c right after it would be read
  // as another hex digit.
  const std::vector<TCase> Cases = {
      {"blank inside the name", "ab c", "x", "ABC ", "x"},
      {"control character dropped", std::string("A\tB\x01"), "x", "AB  ", "x"},
      {"only the first four kept", "abcdef", "x", "ABCD", "x"},
      {"punctuation kept, 127 dropped", "#a\x7f~", "x", "#A~ ", "x"},
      {"empty name", "", "x", "    ", "x"},
      {"long name trimmed", "N", "  Flows of goods \t ", "N   ", "Flows of goods"},
      {"control characters inside become blanks", "N",
       "a\tb\x01"
       "c\xe9",
       "N   ", "a b c"},
      {"long name cut at 70", "N", std::string(80, 'L'), "N   ", std::string(70, 'L')},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    THeadRecz H;
    H.HeadName = C.HeadName;
    H.LongName = C.LongName;
    // A recognised type is needed even though only the names are tested, since completion refuses
    // an unknown one. Strings need no dimensions to be set up first.
    H.HeadType = "1C";
    std::string Msg;
    ASSERT_TRUE(CompleteHeaderRecord(&H, Msg)) << Msg;
    EXPECT_EQ(C.WantName, H.HeadName);
    EXPECT_EQ(C.WantLong, H.LongName);
  }
}

TEST(CompleteHeaderRecord, MatrixDimensionsByTheirSizes) {
  struct TCase {
    const char* Name;
    int32_t Rows, Cols;
    int32_t NDim;
    std::vector<int32_t> Dims;
    const char* Text;
  };
  // A size of 1 is left out of an unlabelled matrix, so 1 x 9 and 9 x 1 both become one dimension
  // of 9, and 1 x 1 becomes a single dimension with every slot 1. A size of 0 is kept: 0 x 3 has
  // two dimensions and no values.
  const std::vector<TCase> Cases = {
      {"1 x 1", 1, 1, 1, {}, "1"},       {"1 x 9", 1, 9, 1, {9}, "9"},
      {"9 x 1", 9, 1, 1, {9}, "9"},      {"4 x 9", 4, 9, 2, {4, 9}, "4*9"},
      {"0 x 3", 0, 3, 2, {0, 3}, "0*3"},
  };
  for (const char* Type : {"2I", "2R"}) {
    for (const TCase& C : Cases) {
      SCOPED_TRACE(std::string(Type) + " " + C.Name);
      THeadRecz H;
      H.HeadName = "MATX";
      H.HeadType = Type;
      H.NRows = C.Rows;
      H.NCols = C.Cols;
      // These old sizes must be replaced by those from NRows and NCols. If slot 5 kept its 7, a 4
      // x 9 matrix would compare unequal to {4, 9}.
      H.Dims = Dims7({7, 7, 7});
      std::string Msg;
      ASSERT_TRUE(CompleteHeaderRecord(&H, Msg)) << Msg;
      EXPECT_EQ(C.NDim, H.NDim);
      EXPECT_EQ(Dims7(C.Dims), H.Dims);
      // The row count is widened before the multiplication so that the product is formed in 64
      // bits, the same width as NumVals is compared in.
      EXPECT_EQ(int64_t{C.Rows} * C.Cols, H.NumVals);
      EXPECT_EQ(C.Text, H.DimsText);
      EXPECT_EQ(C.Text, H.DimsNumbers);
      EXPECT_FALSE(H.IsReal);
    }
  }
}

TEST(CompleteHeaderRecord, LabelledMatrixKeepsSizesBesideTheirLabels) {
  // A version-3 "ie" header's labels sit in slot 7 (dimension 1) and slot 6 (dimension 2),
  // whichever size is 1.
  struct TCase {
    const char* Name;
    int32_t Rows, Cols, NDim;
    const char* Text;
  };
  // Unlike the unlabelled matrix, 1 x 5 is not squeezed to {5}: that would put the 5 beside the
  // labels of ROWS. The count still follows the FindNDim rule, so 1 x 5 has 2 dimensions, while 5
  // x 1 has a trailing 1 and counts as 1.
  const std::vector<TCase> Cases = {
      {"1 x 5", 1, 5, 2, "1*5"}, {"5 x 1", 5, 1, 1, "5"}, {"3 x 4", 3, 4, 2, "3*4"}};
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    THeadRecz H;
    H.HeadName = "IE";
    H.HeadType = "2I";
    // The header type is the plain "2I" in this test as well. What sets it apart from the matrix
    // that gets squeezed is the version-3 flag and type, so both are filled in as the reader would
    // leave them.
    H.IsV3 = true;
    H.V3Head.V3Type = "ie";
    H.NRows = C.Rows;
    H.NCols = C.Cols;
    H.SetNames[7] = "ROWS";
    H.SetNames[6] = "COLS";
    std::string Msg;
    ASSERT_TRUE(CompleteHeaderRecord(&H, Msg)) << Msg;
    EXPECT_EQ(C.Rows, H.Dims[7]);
    EXPECT_EQ(C.Cols, H.Dims[6]);
    EXPECT_EQ(C.NDim, H.NDim);
    EXPECT_EQ(int64_t{C.Rows} * C.Cols, H.NumVals);
    // The text shows sizes although both set names are filled in; for a labelled matrix the names
    // do not replace the numbers as they do for a real array.
    EXPECT_EQ(C.Text, H.DimsText);
  }
}

TEST(CompleteHeaderRecord, StringsRealsAndRefusals) {
  std::string Msg;
  THeadRecz S;
  S.HeadName = "STRS";
  S.HeadType = "1C";
  S.NStrings = 12;
  S.StringLength = 20;
  // Strings form one dimension, so this 5 must be overwritten with 1. Their text gives the count
  // and the length instead of a product of sizes.
  S.NDim = 5;
  ASSERT_TRUE(CompleteHeaderRecord(&S, Msg)) << Msg;
  EXPECT_EQ(1, S.NDim);
  EXPECT_EQ("12 length 20", S.DimsText);
  EXPECT_EQ("12 length 20", S.DimsNumbers);

  THeadRecz R;
  R.HeadName = "REAL";
  R.HeadType = "RE";
  // Dimension 3 has no set name, so DimsText mixes names and a number, "COM*REG*2", while
  // DimsNumbers keeps the pure sizes "5*3*2". The value count is 5 * 3 * 2 = 30.
  R.Dims = Dims7({5, 3, 2});
  R.NDim = 3;
  R.SetNames[7] = "COM";
  R.SetNames[6] = "REG";
  R.SetInfo.CoefName = "COEF";
  ASSERT_TRUE(CompleteHeaderRecord(&R, Msg)) << Msg;
  EXPECT_TRUE(R.IsReal);
  EXPECT_TRUE(R.HasSets);
  EXPECT_EQ(30, R.NumVals);
  EXPECT_EQ("COM*REG*2", R.DimsText);
  EXPECT_EQ("5*3*2", R.DimsNumbers);
  EXPECT_EQ("COEF", R.LongName) << "a blank long name takes the coefficient name";

  THeadRecz Q;
  Q.HeadName = "QUES";
  Q.HeadType = "DE";
  // A long name of just a question mark is treated as no name. There is no coefficient name to
  // take its place here, so a single blank is left.
  Q.LongName = " ? ";
  Q.Dims = OnesDims7();
  ASSERT_TRUE(CompleteHeaderRecord(&Q, Msg)) << Msg;
  EXPECT_EQ(" ", Q.LongName);
  EXPECT_EQ(1, Q.NumVals);
  EXPECT_EQ("1", Q.DimsText);

  // An array without labels is turned into the labelled type, here DL into DE. To match,
  // completion fills in the set information itself: AcDim takes the 2 dimensions and the kind of
  // the first is 'u'. Later code can then treat both sorts of array alike.
  THeadRecz L;
  L.HeadName = "RLRL";
  L.HeadType = "DL";
  L.OrigType = "??";
  L.Dims = Dims7({4, 2});
  L.NDim = 2;
  ASSERT_TRUE(CompleteHeaderRecord(&L, Msg)) << Msg;
  EXPECT_EQ("DE", L.HeadType);
  EXPECT_EQ("DE", L.OrigType) << "\"??\" takes the type as completed";
  EXPECT_EQ(2, L.SetInfo.AcDim);
  EXPECT_EQ('u', L.SetInfo.RDelst[1]);
  EXPECT_TRUE(L.HasSets);
  EXPECT_EQ(8, L.NumVals);

  // No name or sizes are given, as the type alone is enough for a refusal. Msg still exists from
  // the calls above and must be replaced by the new message.
  THeadRecz X;
  X.HeadType = "3X";
  EXPECT_FALSE(CompleteHeaderRecord(&X, Msg));
  EXPECT_EQ("Unrecognized Header Type \"3X\" [CompleteHeaderRecord]", Msg);
  EXPECT_FALSE(CompleteHeaderRecord(nullptr, Msg));
  EXPECT_EQ("Unexpected Nil Pointer [CompleteHeaderRecord]", Msg);
}

// ---- whole directories read from files ----

// Reads the first header's directory; Write writes everything after its name record "NAME".
struct TRead {
  bool Ok = false;
  bool Found = false;
  bool HadBad = false;
  std::string Msg;
  THeadRecz H;
};
// Write makes all the records, the name record included. The file is closed when F leaves scope,
// so the result can hold just what was read into memory: the flags, the message and the header
// with its lists.
TRead ReadDir(bool Fujitsu, const std::function<void(THarWriter&)>& Write, bool IgnoreBad = false) {
  THarRecords F(Fujitsu, Write);
  TRead R;
  R.Ok = GetHeaderRecord(F.In, R.Found, R.HadBad, Fujitsu, IgnoreBad, &R.H, R.Msg);
  return R;
}

TEST(GetHeaderRecord, ReadsDescriptionsIntoTheHeader) {
  for (const bool Fujitsu : kFramings) {
    SCOPED_TRACE(rectest::FramingName(Fujitsu));
    {
      const TRead R = ReadDir(Fujitsu, [](THarWriter& H) {
        writer::WriteName(H, "ab c");
        writer::WriteDesc(H, writer::Desc1C("  some strings  ", 3, 12));
      });
      ASSERT_TRUE(R.Ok) << R.Msg;
      EXPECT_TRUE(R.Found);
      EXPECT_FALSE(R.HadBad);
      EXPECT_EQ("ABC ", R.H.HeadName);
      EXPECT_EQ("some strings", R.H.LongName);
      EXPECT_EQ("1C", R.H.HeadType);
      EXPECT_EQ("1C", R.H.OrigType);
      EXPECT_EQ("FULL", R.H.StorageMethod);
      EXPECT_EQ(3, R.H.NStrings);
      EXPECT_EQ(12, R.H.StringLength);
      EXPECT_EQ("3 length 12", R.H.DimsText);
    }
    struct TArrayCase {
      const char* Name;
      // The sizes are written behind a leading 7, which makes the 8 integers GetIntsExpected asks
      // for. NDim does not come from that 7: it is counted from the sizes, so {5, 3, 1, 1, 1, 1,
      // 1} gives 2.
      std::vector<int32_t> Ints;  // dimensions 1 to 7
      int32_t NDim;
      int64_t NumVals;
      const char* Text;
    };
    const std::vector<TArrayCase> Arrays = {
        {"5, 3", {5, 3, 1, 1, 1, 1, 1}, 2, 15, "5*3"},
        {"5, 1, 3", {5, 1, 3, 1, 1, 1, 1}, 3, 15, "5*1*3"},
        {"all 1", {1, 1, 1, 1, 1, 1, 1}, 1, 1, "1"},
    };
    for (const TArrayCase& C : Arrays) {
      SCOPED_TRACE(C.Name);
      const TRead R = ReadDir(Fujitsu, [&C](THarWriter& H) {
        writer::WriteName(H, "RLRL");
        writer::WriteDesc(
            H, {"RL",
                "SPSE",
                "an array",
                {7, C.Ints[0], C.Ints[1], C.Ints[2], C.Ints[3], C.Ints[4], C.Ints[5], C.Ints[6]}});
      });
      ASSERT_TRUE(R.Ok) << R.Msg;
      EXPECT_EQ(Dims7(C.Ints), R.H.Dims);
      EXPECT_EQ(C.NDim, R.H.NDim);
      EXPECT_EQ(C.NumVals, R.H.NumVals);
      EXPECT_EQ(C.Text, R.H.DimsText);
      EXPECT_EQ("RE", R.H.HeadType) << "completion labels an unlabelled array";
      EXPECT_EQ("RL", R.H.OrigType);
      EXPECT_EQ("SPSE", R.H.StorageMethod);
      EXPECT_EQ(C.NDim, R.H.SetInfo.AcDim);
      EXPECT_TRUE(R.H.IsReal);
      EXPECT_TRUE(R.H.HasSets);
    }
    {
      // The description has a blank long name and the label records follow it, so this header
      // shows both the set names replacing sizes in DimsText and the coefficient name "Flows"
      // becoming the long name.
      const TRead R = ReadDir(Fujitsu, [](THarWriter& H) {
        writer::WriteName(H, "LABL");
        writer::WriteDesc(H, writer::DescArray("RE", "FULL", "", {3, 2}));
        writer::WriteSetLabels(H, {.CoefName = "Flows",
                                   .Dims = {writer::SetDim("COM", {"c1", "c2", "c3"}),
                                            writer::SetDim("REG", {"N", "S"})}});
      });
      ASSERT_TRUE(R.Ok) << R.Msg;
      EXPECT_EQ(2, R.H.NDim);
      EXPECT_EQ("COM", R.H.SetNames[7]);
      EXPECT_EQ("REG", R.H.SetNames[6]);
      EXPECT_EQ("COM*REG", R.H.DimsText);
      EXPECT_EQ("3*2", R.H.DimsNumbers);
      EXPECT_EQ("Flows", R.H.LongName);
      // A block has one entry more than the set has elements, because elements are numbered from
      // 1: the 3 elements of COM need 4 entries, and the last is at index 3.
      ASSERT_EQ(4, BlockCount(R.H.ElementNames[7]));
      EXPECT_EQ("c3", R.H.ElementNames[7][3]);
      ASSERT_EQ(3, BlockCount(R.H.ElementNames[6]));
      EXPECT_EQ("S", R.H.ElementNames[6][2]);
    }
    {
      const TRead R = ReadDir(Fujitsu, [](THarWriter& H) {
        writer::WriteName(H, "MATX");
        writer::WriteDesc(H, writer::DescMatrix("2I", "ints", 4, 9));
      });
      ASSERT_TRUE(R.Ok) << R.Msg;
      EXPECT_EQ(4, R.H.NRows);
      EXPECT_EQ(9, R.H.NCols);
      EXPECT_EQ("4*9", R.H.DimsText);
    }
  }
}

TEST(GetHeaderRecord, ReadsVersion3Descriptions) {
  struct TCase {
    const char* Name;
    writer::THeaderDef Def;
    std::string HeadType, OrigType;
    int32_t NDim;
    std::vector<int32_t> Dims;
    int32_t NRows, NCols;
    std::string Text;
  };
  // The definition is taken by value, so the same base can be turned into several version-3
  // headers without changing it for the next case.
  const auto V3 = [](writer::THeaderDef S, const std::string& Type) {
    S.V3 = true;
    S.V3Type = Type;
    return S;
  };
  writer::THeaderDef Rl;
  Rl.Name = "V3RL";
  Rl.Type = "RL";
  Rl.Dims = {2, 3};
  Rl.Reals = {1, 2, 3, 4, 5, 6};
  writer::THeaderDef RlOne = Rl;
  RlOne.Dims = {2, 3, 1};
  writer::THeaderDef Il;
  Il.Name = "V3IL";
  Il.Type = "2I";
  Il.Dims = {3, 2};
  Il.Ints = {1, 2, 3, 4, 5, 6};
  // The sizes now come from the sets, 1 and 5, so Dims is emptied and there are 1 * 5 = 5 integers
  // in place of the 6 of the 3 x 2 matrix.
  writer::THeaderDef Ie = Il;
  Ie.Dims = {};
  Ie.Ints = {1, 2, 3, 4, 5};
  Ie.Sets = {writer::SetDim("ONE", {"o"}), writer::SetDim("FIVE", {"a", "b", "c", "d", "e"})};
  writer::THeaderDef Re = Rl;
  Re.Dims = {};
  Re.Sets = {writer::SetDim("COM", {"c1", "c2"}), writer::SetDim("REG", {"r1", "r2", "r3"})};
  const std::vector<TCase> Cases = {
      {"rl of 2, 3", V3(Rl, "rl"), "RE", "rl", 2, {2, 3}, 0, 0, "2*3"},
      {"dl of 2, 3, 1: a trailing 1 is not counted",
       V3(RlOne, "dl"),
       "RE",
       "dl",
       2,
       {2, 3},
       0,
       0,
       "2*3"},
      {"il of 3, 2", V3(Il, "il"), "2I", "il", 2, {3, 2}, 3, 2, "3*2"},
      {"ie of 1, 5 keeps its sizes in their slots",
       V3(Ie, "ie"),
       "2I",
       "ie",
       2,
       {1, 5},
       1,
       5,
       "1*5"},
      {"re over COM, REG", V3(Re, "re"), "RE", "re", 2, {2, 3}, 0, 0, "COM*REG"},
  };
  for (const bool Fujitsu : kFramings) {
    for (const TCase& C : Cases) {
      SCOPED_TRACE(std::string(C.Name) + ", " + rectest::FramingName(Fujitsu));
      // The whole header is written, data records included, though the directory does not need
      // them. OrigType keeps the version-3 type, such as "rl", while HeadType holds the completed
      // version-1 type "RE".
      const TRead R = ReadDir(Fujitsu, [&C](THarWriter& H) { writer::WriteHeader(H, C.Def); });
      ASSERT_TRUE(R.Ok) << R.Msg;
      EXPECT_TRUE(R.H.IsV3);
      EXPECT_EQ(C.HeadType, R.H.HeadType);
      EXPECT_EQ(C.OrigType, R.H.OrigType);
      EXPECT_EQ(C.NDim, R.H.NDim);
      EXPECT_EQ(Dims7(C.Dims), R.H.Dims);
      EXPECT_EQ(C.NRows, R.H.NRows);
      EXPECT_EQ(C.NCols, R.H.NCols);
      EXPECT_EQ(C.Text, R.H.DimsText);
    }
  }
}

struct TBadCase {
  std::string Name;
  std::function<void(THarWriter&)> Write;  // after the name record "BAD1"
  std::string Msg;                         // GetHeaderRecord's message without IgnoreBad
};

std::vector<TBadCase> BadCases() {
  // There are two openings. "Bad details" heads a failure inside GetDesc, while the description
  // records are being read; "At header" heads one that comes afterwards, in the labels, the fit
  // test or the dimension count. The bracketed names at the end run from the innermost function
  // outwards.
  const std::string Bad = "Bad details at header \"BAD1\"\r\n";
  const std::string At = "At header BAD1\r\n";
  const std::string Tail = " [GetHeaderDetails] [GetHeaderRecord]";
  const std::string V3Tail = " [ReadHAV3Info] [GetDesc]" + Tail;
  const auto Cannot = [&At, &Tail](const std::string& Type, const std::string& Why) {
    return At + "Cannnot yet process this V3 Data Type \"" + Type + "\" at header BAD1\r\n" + Why +
           " [CouldBeV1Header]\r\nYou may need a later program version to read this file" + Tail;
  };
  const auto V3With = [](const std::function<void(writer::TV3Desc&)>& Change) {
    // Change is captured by copy because the writer runs long after V3With has returned, when a
    // reference to its argument would be dangling. Each run starts again from a sound "rl"
    // description of 2 x 3.
    return [Change](THarWriter& H) {
      writer::TV3Desc D = V3Desc("rl", {2, 3});
      Change(D);
      writer::WriteV3Desc(H, D);
    };
  };
  const auto V3Strings = [](bool Labelled) {
    return [Labelled](THarWriter& H) {
      // The labelled type has set labels between the description and the strings. They have to be
      // well formed, because the reader gets through them before it refuses the type.
      writer::WriteV3Desc(H, V3Desc(Labelled ? "ce" : "cl", {2}));
      if (Labelled) {
        writer::WriteSetLabels(H, {.Dims = {writer::SetDim("STR", {"s1", "s2"})}, .V3 = true});
      }
      writer::WriteStrings(H, {.Strings = {"x", "y"}, .Len = 1, .V3 = true});
    };
  };
  // A whole version-3 header over 2 x 3 with these name lengths, labelled by COM and REG or not.
  const auto V3Header = [](const std::string& V3Type, const writer::TV3Sizes& Lengths,
                           std::optional<int32_t> AcDim = std::nullopt) {
    // An AcDim of 16 is a probe for whether the labels were read at all. If they were, the message
    // is the label reader's complaint about 16; if the lengths stop the reader first, it is the
    // fit test's refusal. A long name of 80 gives the former, a set name of 13 the latter.
    return [V3Type, Lengths, AcDim](THarWriter& H) {
      writer::TV3Desc D = V3Desc(V3Type, {2, 3});
      D.Lengths = Lengths;
      writer::WriteV3Desc(H, D);
      // The second letter of the type tells whether labels follow: 'e' for re, de and ie, 'l' for
      // the unlabelled ones. The labels are given the same lengths as the description.
      if (V3Type[1] == 'e') {
        writer::WriteSetLabels(H, {.CoefName = "BAD1",
                                   .Dims = {writer::SetDim("COM", {"c1", "c2"}),
                                            writer::SetDim("REG", {"r1", "r2", "r3"})},
                                   .V3 = true,
                                   .Lengths = Lengths,
                                   .AcDim = AcDim});
      }
      // The first letter picks the kind of the data, and it decides which of the two value lists
      // is filled. Both have 2 * 3 = 6 values.
      writer::TV3Data V = {.Kind = V3Type[0], .Sizes = {2, 3}};
      if (V.Kind == 'i') {
        V.Ints = {1, 2, 3, 4, 5, 6};
      } else {
        V.Reals = {1, 2, 3, 4, 5, 6};
      }
      writer::WriteV3Data(H, V);
    };
  };
  // In "Record too Short" messages the first number is 4 more than the body written: 2 + 4 + 69 =
  // 75 bytes are reported as 79. For record F with two sizes it is 4 + 2 + 4 + 4 + 2 * 8 = 30, and
  // a third size of 8 bytes would need 38. Without V3NDim it is 4 + 2 + 4 = 10 where 14 are
  // needed.
  std::vector<TBadCase> Cases = {
      {"1C stored SPSE",
       [](THarWriter& H) {
         writer::WriteDesc(H, {"1C", "SPSE", "strings", {2, 3, 12}});
       },
       Bad + "Unrecognized Storage Method: SPSE [GetIntsExpected] [GetDesc]" + Tail},
      {"type 02",
       [](THarWriter& H) {
         // The three integers would suit a 1C header, so the type is the one thing wrong with this
         // record.
         writer::WriteDesc(H, {"02", "FULL", "old", {2, 3, 12}});
       },
       Bad + "Illegal data type 02 [GetDesc]" + Tail},
      {"1C with 4 integers",
       [](THarWriter& H) {
         // The count must match exactly: 4 integers are refused where 1C expects 3, although the
         // record is long enough to supply them.
         writer::WriteDesc(H, {"1C", "FULL", "strings", {2, 3, 12, 0}});
       },
       Bad + "Description Record wrong length [GetDesc]" + Tail},
      {"unknown type 3X",
       [](THarWriter& H) {
         writer::WriteDesc(H, {"3X", "FULL", "what", {2, 3, 12}});
       },
       Bad +
           "Unrecognized Data Type 3X\r\nYou may be able to read this data using a more recent "
           "version of this program.\r\nThe Gridlook option \"Ignore Bad Headers\" lets you see "
           "remaining good headers.\r\n [GetIntsExpected] [GetDesc]" +
           Tail},
      {"description of 79 bytes",
       [](THarWriter& H) { H.Rec(TBytes().Text("1C", 2).Text("FULL", 4).Text("short", 69)); },
       Bad + "Record too Short 79/80 [GetRecBuf] [GetDesc]" + Tail},
      {"record A of 12 bytes",
       [](THarWriter& H) {
         writer::WriteDesc(H, {"03", "FULL", "v3", {}});
         H.Rec(TBytes().Long(5).Long(4));
       },
       Bad + "Record too Short 12/28 [GetRecBuf]" + V3Tail},
      {"record C of 8 bytes",
       [](THarWriter& H) {
         writer::WriteDesc(H, {"03", "FULL", "v3", {}});
         H.Rec(writer::V3ABody(5, {}));
         H.Rec(TBytes().Long(1).Long(0).Long(0).Int64(0));
         H.Rec(TBytes().Long(1));
       },
       Bad + "Record too Short 8/12 [GetRecBuf]" + V3Tail},
      {"record A's first integer 4", V3With([](writer::TV3Desc& D) { D.AFirst = 4; }),
       Bad + "expected Ints^[1]>=5" + V3Tail},
      {"record C's first integer 0", V3With([](writer::TV3Desc& D) { D.C = 0; }),
       Bad + "Expect 1 record here" + V3Tail},
      {"negative V3NDim", V3With([](writer::TV3Desc& D) { D.NDim = -1; }),
       Bad + "V3NDim too small=-1 but min is 0" + V3Tail},
      {"V3NDim of 16", V3With([](writer::TV3Desc& D) { D.Sizes = std::vector<int64_t>(16, 1); }),
       Bad + "V3NDim too large=16 but max is 15" + V3Tail},
      {"record F without its third size", V3With([](writer::TV3Desc& D) { D.NDim = 3; }),
       Bad + "Record too Short 30/38" + V3Tail},
      {"record F without V3NDim",
       [](THarWriter& H) { WriteV3DescWithF(H, TBytes().Text("rl", 2).Text("FULL", 4)); },
       Bad + "Record too Short 10/14" + V3Tail},
      {"a size beyond 32 bits", V3With([](writer::TV3Desc& D) {
         // Sizes are stored in 64 bits, and 2 to the power 32 is 4294967296. It has to be refused
         // before it is narrowed, since its low 32 bits are 0 and would pass for an empty
         // dimension.
         D.Sizes = {2, int64_t{1} << 32};
       }),
       Bad + "V3 dimension size too large=4294967296 but max is 2147483647" + V3Tail},
      {"a negative size", V3With([](writer::TV3Desc& D) { D.Sizes = {-3}; }),
       Bad + "V3 dimension size too small=-3 but min is 0" + V3Tail},
      {"negative head name length", V3With([](writer::TV3Desc& D) { D.Lengths.HeadNameLen = -1; }),
       Bad + "Head name length too small=-1 but min is 0" + V3Tail},
      {"negative set name length", V3With([](writer::TV3Desc& D) { D.Lengths.SetNameLen = -4; }),
       Bad + "Set name length too small=-4 but min is 0" + V3Tail},
      {"a negative length before a length beyond its limit", V3With([](writer::TV3Desc& D) {
         // The long name of 80 comes earlier in the fit test's order, yet the negative coefficient
         // length is reported. Negative lengths are refused while the description is read, and the
         // upper limits are tested only after that.
         D.Lengths.LongNameLen = 80;
         D.Lengths.CoefNameLen = -1;
       }),
       Bad + "Coefficient name length too small=-1 but min is 0" + V3Tail},
      {"labels of a long name of 80 are read before the fit test",
       V3Header("re", {.LongNameLen = 80}, 16),
       At + "AcDim too large=16 but max is 15 [GetOrgREData] [GetREData]" + Tail},
      {"labels of set names of 13 are not read", V3Header("re", {.SetNameLen = 13}, 16),
       Cannot("re", "Set name length 13 exceeds current limit=12")},
      {"labels of element names of 300 are not read", V3Header("de", {.ElemNameLen = 300}),
       Cannot("de", "Set element length 300 exceeds current limit=12")},
      {"unknown V3 type", V3With([](writer::TV3Desc& D) { D.V3Type = "zz"; }),
       At + "Unrecognized V3 Data Type zz" + Tail},
      {"V3 type keeps only name characters", V3With([](writer::TV3Desc& D) { D.V3Type = "r-"; }),
       At + "Unrecognized V3 Data Type r" + Tail},
      {"ce, after its labels", V3Strings(true), Cannot("ce", "v3 string type not yet supported")},
      {"cl", V3Strings(false), Cannot("cl", "v3 string type not yet supported")},
      {"il of 3 dimensions", V3With([](writer::TV3Desc& D) {
         D.V3Type = "il";
         D.Sizes = {2, 2, 2};
       }),
       Cannot("il", "Number of dimensions 3 exceeds current limit=2")},
      {"rl of 8 dimensions",
       V3With([](writer::TV3Desc& D) { D.Sizes = std::vector<int64_t>(8, 2); }),
       Cannot("rl", "Number of dimensions 8 exceeds current limit=7")},
      {"RL with a negative size",
       [](THarWriter& H) {
         // The record has the right 8 integers, so GetDesc accepts it. The -1 is the seventh size
         // and lands in Dims[1]; it is found later, when the dimensions are counted, and hence the
         // message opens with "At header".
         writer::WriteDesc(H, {"RL", "FULL", "neg", {7, 2, 2, 2, 2, 2, 2, -1}});
       },
       At + "Dimension < 0 [FindNDim]" + Tail},
      {"RE with AcDim 16",
       [](THarWriter& H) {
         writer::WriteDesc(H, writer::DescArray("RE", "FULL", "labels", {2}));
         writer::WriteSetLabels(H, {.Dims = {}, .AcDim = 16});
       },
       At + "AcDim too large=16 but max is 15 [GetOrgREData] [GetREData]" + Tail},
  };
  // Name lengths beyond the version-1 model: the fit test's refusal, in its order, whether or
  // not the header has set labels to read first.
  struct TLengthCase {
    const char* Name;
    writer::TV3Sizes Lengths;
    std::string Why;
  };
  const TLengthCase Lengths[] = {
      {"long name of 80", {.LongNameLen = 80}, "Longname length 80 exceeds current limit=70"},
      {"coefficient name of 13",
       {.CoefNameLen = 13},
       "Coefficient name length 13 exceeds current limit=12"},
      {"set name of 13", {.SetNameLen = 13}, "Set name length 13 exceeds current limit=12"},
      {"element name of 20", {.ElemNameLen = 20}, "Set element length 20 exceeds current limit=12"},
      {"element name of 20 after a long name of 71",
       {.LongNameLen = 71, .ElemNameLen = 20},
       "Longname length 71 exceeds current limit=70"},
  };
  // Each length is combined with six types, labelled and unlabelled, giving 5 * 6 = 30 further
  // cases. Both dimensions fit even the limit of 2 for il and ie, so the length is what gets
  // refused.
  for (const TLengthCase& L : Lengths) {
    for (const char* Type : {"rl", "dl", "il", "re", "de", "ie"}) {
      Cases.push_back({std::string(Type) + " with a " + L.Name, V3Header(Type, L.Lengths),
                       Cannot(Type, L.Why)});
    }
  }
  return Cases;
}

TEST(GetHeaderRecord, StopsAtABadHeaderWithTheWholeTrail) {
  for (const bool Fujitsu : kFramings) {
    for (const TBadCase& C : BadCases()) {
      SCOPED_TRACE(C.Name + ", " + rectest::FramingName(Fujitsu));
      // C can be captured by reference here because ReadDir has finished with the writer by the
      // time it returns.
      const TRead R = ReadDir(Fujitsu, [&C](THarWriter& H) {
        writer::WriteName(H, "BAD1");
        C.Write(H);
      });
      EXPECT_FALSE(R.Ok);
      EXPECT_FALSE(R.Found);
      // The message is compared whole, so a change to the wording, the line breaks or the order of
      // the bracketed names has to be made in BadCases as well.
      EXPECT_EQ(C.Msg, R.Msg);
    }
  }
}

TEST(GetHeaderRecord, SkipsBadHeadersWhenAsked) {
  for (const bool Fujitsu : kFramings) {
    for (const TBadCase& C : BadCases()) {
      SCOPED_TRACE(C.Name + ", " + rectest::FramingName(Fujitsu));
      // With IgnoreBad set, the same faults must not end the read. The reader may stop anywhere
      // inside the bad header, so it has to pass over whatever records are left until the next
      // name record, "GOOD".
      const TRead R = ReadDir(
          Fujitsu,
          [&C](THarWriter& H) {
            writer::WriteName(H, "BAD1");
            C.Write(H);
            writer::WriteHeader(H, Good1C());
          },
          true);
      ASSERT_TRUE(R.Ok) << R.Msg;
      EXPECT_TRUE(R.Found);
      // HadBad is the sole sign that something was skipped: the call succeeds, a header is found
      // and the message is empty.
      EXPECT_TRUE(R.HadBad);
      EXPECT_EQ("", R.Msg);
      EXPECT_EQ("GOOD", R.H.HeadName);
      EXPECT_EQ("good strings", R.H.LongName);
      EXPECT_EQ(2, R.H.NStrings);
    }
  }
}

TEST(GetHeaderRecord, VersionThreeLabelsOfMoreThanSevenDimensionsAreRefused) {
  // The labels are read before the version-1 fit is checked, so the label reader refuses them.
  writer::THeaderDef S;
  S.Name = "BAD1";
  S.Type = "RE";
  S.V3 = true;
  // Eight dimensions are one more than the seven slots can hold. The label reader has a second
  // limit further up: the AcDim of 16 in BadCases is refused with a maximum of 15, this 8 with a
  // maximum of 7.
  for (int I = 0; I < 8; ++I) S.Sets.push_back({.Kind = 'u', .Size = 2});
  for (const bool Fujitsu : kFramings) {
    SCOPED_TRACE(rectest::FramingName(Fujitsu));
    const TRead R = ReadDir(Fujitsu, [&S](THarWriter& H) { writer::WriteHeader(H, S); });
    EXPECT_FALSE(R.Ok);
    EXPECT_EQ(
        "At header BAD1\r\nAcDim too large=8 but max is 7 [GetOrgREData] [GetREData] "
        "[GetHeaderDetails] [GetHeaderRecord]",
        R.Msg);
  }
}

TEST(GetHeaderRecord, EndOfFileAndABadLastHeader) {
  for (const bool Fujitsu : kFramings) {
    SCOPED_TRACE(rectest::FramingName(Fujitsu));
    // No closing name record is added to this file, so the bad header really is the last thing in
    // it and skipping it runs into the end of the file.
    THarRecords F(Fujitsu, [](THarWriter& H) {
      writer::WriteHeader(H, Good1C());
      writer::WriteName(H, "BAD1");
      writer::WriteDesc(H, {"02", "FULL", "old", {2, 3, 12}});
    });
    THeadRecz H;
    bool Found = false;
    // Starting from true shows that the call clears the flag itself when it meets no bad header on
    // its way.
    bool HadBad = true;
    std::string Msg;
    ASSERT_TRUE(GetHeaderRecord(F.In, Found, HadBad, Fujitsu, true, &H, Msg)) << Msg;
    EXPECT_TRUE(Found);
    EXPECT_FALSE(HadBad);
    // Its data records are passed over on the way to the next name.
    ASSERT_TRUE(GetHeaderRecord(F.In, Found, HadBad, Fujitsu, true, &H, Msg)) << Msg;
    // Reaching the end is a success with Found false, not an error. HadBad still reports the
    // header that was skipped before the end.
    EXPECT_FALSE(Found);
    EXPECT_TRUE(HadBad);
    EXPECT_EQ("", Msg);
    // A further call at the end of the file gives the same quiet answer, and HadBad is false again
    // because it covers one call and not the whole file.
    ASSERT_TRUE(GetHeaderRecord(F.In, Found, HadBad, Fujitsu, true, &H, Msg)) << Msg;
    EXPECT_FALSE(Found);
    EXPECT_FALSE(HadBad);

    EXPECT_FALSE(GetHeaderRecord(F.In, Found, HadBad, Fujitsu, true, nullptr, Msg));
    EXPECT_EQ("Unexpected Nil Pointer [GetHeaderRecord]", Msg);
  }
}

TEST(GetHeaderRecord, AReusedRecordKeepsNothingOfItsPreviousHeader) {
  // These records are sound, but the type "ce" is refused after its labels have been read. By then
  // the version-3 fields and the labels of slot 7 may have been filled, which is what the next
  // header must not inherit.
  writer::THeaderDef Ce;
  Ce.Name = "BAD1";
  Ce.Type = "1C";
  Ce.V3 = true;
  Ce.Strings = {"x", "y"};
  Ce.Sets = {writer::SetDim("STR", {"s1", "s2"})};
  for (const bool Fujitsu : kFramings) {
    SCOPED_TRACE(rectest::FramingName(Fujitsu));
    THarRecords F(Fujitsu, [&Ce](THarWriter& H) {
      writer::WriteHeader(H, Ce);
      writer::WriteHeader(H, Good1C());
    });
    // The record already owns lists, as one used for an earlier header does.
    THeadRecz H;
    std::string Msg;
    // Lists, a set name and AcDim are put in by hand so that there is something to clear that
    // neither header in the file supplies.
    ASSERT_TRUE(AllocPStrVec(H.ElementNames[7], 3, Msg)) << Msg;
    ASSERT_TRUE(AllocPStrVec(H.StringRec, 2, Msg)) << Msg;
    H.SetNames[7] = "OLD";
    H.SetInfo.AcDim = 3;
    bool Found = false;
    bool HadBad = false;
    // One call passes over the bad header and returns the good one, so leftovers could come from
    // two sources: the values set above and the header just skipped.
    ASSERT_TRUE(GetHeaderRecord(F.In, Found, HadBad, Fujitsu, true, &H, Msg)) << Msg;
    EXPECT_TRUE(Found);
    EXPECT_TRUE(HadBad);
    EXPECT_EQ("GOOD", H.HeadName);
    // All eight entries are checked, including slot 0, which stands for no dimension.
    for (size_t Slot = 0; Slot < 8; ++Slot) {
      EXPECT_FALSE(H.ElementNames[Slot]) << "slot " << Slot;
      EXPECT_EQ("", H.SetNames[Slot]) << "slot " << Slot;
    }
    EXPECT_FALSE(H.StringRec) << "the strings are not read by the directory";
    EXPECT_EQ(0, H.SetInfo.AcDim);
    // The skipped header was version 3 and the one returned is not, so these two fields show that
    // its version-3 details were reset too.
    EXPECT_FALSE(H.IsV3);
    EXPECT_EQ("", H.V3Head.V3Type);
  }
}

TEST(GetHeaderDetails, NilHeaderFailsWithTheAtHeaderLine) {
  // The flag passed to GetHeaderDetails below has to agree with the framing chosen here, as the
  // function is called directly and not through ReadDir.
  THarRecords F(true, [](THarWriter& H) { writer::WriteHeader(H, Good1C()); });
  bool DetailsOk = true;
  std::string Msg;
  // The name in the message is the "NAME" passed in, not the "GOOD" in the file: the caller has
  // read the name already and hands it over. DetailsOk starts as true so that the refusal must
  // clear it.
  EXPECT_FALSE(GetHeaderDetails(F.In, "NAME", true, DetailsOk, nullptr, Msg));
  EXPECT_FALSE(DetailsOk);
  EXPECT_EQ("At header NAME\r\nUnexpected Nil Pointer [GetHeaderDetails]", Msg);
}

}  // namespace
}  // namespace tabulor
