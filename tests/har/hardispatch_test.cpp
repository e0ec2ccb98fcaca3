// Tests of the data dispatch: the reader by version, type and storage, and the forms it leaves.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "har/datafile.h"
#include "har/harfile.h"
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

// The records that Write makes, followed by a name record "NEXT", in a file of their own in
// memory, opened at the first record.
using THarRecords = hartest::THarRecordsOf<rectest::TBacking::Memory, true>;

// Element (i1, ..., i7), dimension 1 first, of a header's real array.
float RealAt(const THeadRecz& H, const std::vector<int32_t>& Index) {
  // Strides7 returns strides by slot, and dimension 1 sits in slot 7, so zero-based index K uses
  // Stride[7 - K]. In a 3 x 4 matrix, element (2, 3) lies at offset 1 * 1 + 2 * 3 = 7, which holds
  // the eighth value.
  const std::array<int64_t, 8> Stride = Strides7(H.RealData.Dims);
  int64_t Off = 0;
  for (size_t K = 0; K < Index.size(); ++K) Off += (Index[K] - 1) * Stride[7 - K];
  return H.RealData.Data[Off];
}

// Each case fills a header by hand and calls the dispatch on a file that holds just the "NEXT"
// record. If a refusal consumed a record first, AtNext would fail.
TEST(ReadHeaderData, RefusalsThatReadNoRecord) {
  struct TCase {
    const char* Name;
    std::function<void(THeadRecz&)> Fill;
    std::string Msg;
    // The type left in the header after the refusal. It is compared apart from the message because
    // the dispatch may shorten the type in place, as "3XYZ" becoming "3X" shows.
    std::string HeadTypeAfter;
  };
  const std::vector<TCase> Cases = {
      {"storage SPRS",
       [](THeadRecz& H) {
         H.HeadName = "SPRS";
         H.HeadType = "RE";
         H.StorageMethod = "SPRS";
       },
       "Unrecognized Storage Method: \"SPRS\" [ReadHeaderData:SPRS]", "RE"},
      {"double with storage full",
       [](THeadRecz& H) {
         H.HeadName = "DBLE";
         H.HeadType = "DE";
         H.StorageMethod = "full";
       },
       "Unrecognized Storage Method: \"full\" [ReadHeaderData:DBLE]", "DE"},
      {"type 3X",
       [](THeadRecz& H) {
         H.HeadName = "BADT";
         H.HeadType = "3X";
       },
       "Bad HeadType: 3X [ReadHeaderData:BADT]", "3X"},
      {"a long type is cut to two characters",
       [](THeadRecz& H) {
         H.HeadName = "LONG";
         H.HeadType = "3XYZ";
       },
       "Bad HeadType: 3X [ReadHeaderData:LONG]", "3X"},
      {"the name in the trail has four characters at most",
       [](THeadRecz& H) {
         // The empty type puts nothing between the blank after the colon and the blank before the
         // bracket, so the expected text has two blanks in a row.
         H.HeadName = "NAMELONG";
         H.HeadType = "";
       },
       "Bad HeadType:  [ReadHeaderData:NAME]", ""},
      {"version 3 of type cl",
       [](THeadRecz& H) {
         // HeadType is set to "1C" here, yet the message quotes V3Type: for a version-3 header it
         // is the version-3 type that decides the refusal.
         H.HeadName = "V3CL";
         H.IsV3 = true;
         H.HeadType = "1C";
         H.V3Head.V3Type = "cl";
       },
       "Cannot convert this header V3CL type cl to V1 [ReadHeaderData:V3CL]", "1C"},
      {"version 3 of type ce",
       [](THeadRecz& H) {
         // HeadType stays empty, which in a version-1 header gives "Bad HeadType". Getting the
         // conversion message instead shows that the version is looked at before HeadType.
         H.HeadName = "V3CE";
         H.IsV3 = true;
         H.V3Head.V3Type = "ce";
       },
       "Cannot convert this header V3CE type ce to V1 [ReadHeaderData:V3CE]", ""},
  };
  for (const bool Fujitsu : kFramings) {
    for (const TCase& C : Cases) {
      SCOPED_TRACE(std::string(C.Name) + ", " + rectest::FramingName(Fujitsu));
      THarRecords F(Fujitsu, [](THarWriter&) {});
      THeadRecz H;
      C.Fill(H);
      // A non-empty start value shows that the dispatch replaces the message and does not append
      // to it.
      std::string Msg = "stale";
      EXPECT_FALSE(ReadHeaderData(F.In, &H, Fujitsu, Msg));
      EXPECT_EQ(C.Msg, Msg);
      EXPECT_EQ(C.HeadTypeAfter, H.HeadType);
      EXPECT_TRUE(F.AtNext()) << "no record was read";
    }
  }
  // Without a header there is no name to quote, so the trail ends in a bare colon. The check for
  // null has to come before the name is fetched.
  std::string Msg;
  THarRecords F(true, [](THarWriter&) {});
  EXPECT_FALSE(ReadHeaderData(F.In, nullptr, true, Msg));
  EXPECT_EQ("Unexpected Nil Pointer [ReadHeaderData:]", Msg);
}

// A failure deep in a reader must come out with the innermost routine first in the trail and the
// dispatch, with the header's name, last.
TEST(ReadHeaderData, AReaderFailureCarriesItsTrail) {
  for (const bool Fujitsu : kFramings) {
    SCOPED_TRACE(rectest::FramingName(Fujitsu));
    // The records are written one by one so that they can disagree: labels, lead and limits
    // describe two values, and the data record carries three.
    THarRecords F(Fujitsu, [](THarWriter& H) {
      writer::WriteName(H, "XYZ1");
      writer::WriteDesc(H, writer::DescArray("RE", "FULL", "short block", {2}));
      writer::WriteSetLabels(H, {.Dims = {{.Kind = 'u', .Size = 2}}});
      writer::TRange7 R;
      R.Last[0] = 2;
      H.Rec(writer::FullLeadBody({2}, 1));
      H.Rec(writer::FullLimitsBody(1, R));
      H.Rec(writer::FullDataBody(1, std::vector<double>{1.0, 2.0, 3.0}, false));
    });
    THeadRecz H;
    F.ReadDirectory(H);
    std::string Msg;
    EXPECT_FALSE(ReadHeaderData(F.In, &H, Fujitsu, Msg));
    EXPECT_EQ("RL record wrong length [GetRLData] [ReadHeaderData:XYZ1]", Msg);
  }
}

// An unlabelled "2R" matrix ends up as type "RE" with blank labels. OrigType keeps the type found
// in the file, so the conversion stays visible to callers.
TEST(ReadHeaderData, RealMatrixBecomesALabelledArray) {
  for (const bool Fujitsu : kFramings) {
    SCOPED_TRACE(rectest::FramingName(Fujitsu));
    writer::THeaderDef S;
    S.Name = "MAT2";
    S.LongName = "a real matrix";
    S.Type = "2R";
    S.Dims = {3, 4};
    for (int I = 1; I <= 12; ++I) S.Reals.push_back(I);  // (r, c) = (c - 1) 3 + r
    THarRecords F(Fujitsu, [&S](THarWriter& H) { writer::WriteHeader(H, S); });
    THeadRecz H;
    F.ReadDirectory(H);
    std::string Msg;
    ASSERT_TRUE(ReadHeaderData(F.In, &H, Fujitsu, Msg)) << Msg;
    EXPECT_EQ("", Msg);
    EXPECT_TRUE(F.AtNext());
    EXPECT_EQ("RE", H.HeadType);
    EXPECT_EQ("2R", H.OrigType);
    EXPECT_EQ(2, H.NDim);
    EXPECT_EQ(Dims7({3, 4}), H.Dims);
    EXPECT_EQ(2, H.SetInfo.AcDim);
    // Blank labels mean kind 'u' and an empty set name. HasSets is nevertheless true, so it tells
    // that the label fields are filled, not that the sets have names.
    EXPECT_EQ('u', H.SetInfo.RDelst[1]);
    EXPECT_EQ('u', H.SetInfo.RDelst[2]);
    EXPECT_EQ("", H.SetInfo.DimSetNames[1]);
    EXPECT_EQ("", H.SetNames[7]);
    EXPECT_TRUE(H.IsReal);
    EXPECT_TRUE(H.HasSets);
    EXPECT_EQ(12, H.NumVals);
    EXPECT_EQ(1.0F, RealAt(H, {1, 1}));
    // Column 3 starts after two full columns of three rows: (3 - 1) * 3 + 2 = 8.
    EXPECT_EQ(8.0F, RealAt(H, {2, 3}));
    EXPECT_EQ(12.0F, RealAt(H, {3, 4}));
  }
}

// A version-3 header to write, with the fields expected after reading. NDim may differ from the
// number of dimensions written, since 1 x 4 integers come back as one dimension.
struct TV3Case {
  const char* Name;
  writer::THeaderDef Def;
  std::string HeadType;
  int32_t NDim;
  int64_t NumVals;
  bool IsReal, HasSets;
};

std::vector<TV3Case> V3Cases() {
  // Sets what the cases share. Each case then adds Dims for an unlabelled array or Sets for a
  // labelled one, and the values in Reals or Ints.
  const auto Def = [](const char* Name, const char* Type, const char* V3Type) {
    writer::THeaderDef S;
    S.Name = Name;
    S.LongName = std::string("version 3 ") + V3Type;
    S.Type = Type;
    S.V3 = true;
    S.V3Type = V3Type;
    return S;
  };
  writer::THeaderDef Rl = Def("V3RL", "RL", "rl");
  Rl.Dims = {2, 3};
  Rl.Reals = {1, 2, 3, 4, 5, 6};
  // The values are doubles in the file and floats in the header, so the test casts each expected
  // value to float before comparing. 0.1, for one, differs between the two.
  writer::THeaderDef Dl = Def("V3DL", "DL", "dl");
  Dl.Dims = {3};
  Dl.Reals = {0.1, 0.2, 0.3};
  writer::THeaderDef Re = Def("V3RE", "RE", "re");
  Re.Sets = {writer::SetDim("COM", {"c1", "c2"}), writer::SetDim("REG", {"r1", "r2", "r3"})};
  Re.Reals = {1, 2, 3, 4, 5, 6};
  writer::THeaderDef De = Def("V3DE", "DE", "de");
  De.Sets = {writer::SetDim("COM", {"c1", "c2"})};
  De.Reals = {0.5, 0.25};
  writer::THeaderDef Il = Def("V3IL", "2I", "il");
  Il.Dims = {3, 2};
  Il.Ints = {1, 2, 3, 4, 5, 6};
  // One row without labels reduces to a vector, NDim 1. The labelled 1 x 5 case below keeps NDim
  // 2, because dropping a dimension would lose its set.
  writer::THeaderDef IlRow = Def("V3IR", "2I", "il");
  IlRow.Dims = {1, 4};
  IlRow.Ints = {7, 8, 9, 10};
  writer::THeaderDef Ie = Def("V3IE", "2I", "ie");
  Ie.Sets = {writer::SetDim("ONE", {"o"}), writer::SetDim("FIVE", {"a", "b", "c", "d", "e"})};
  Ie.Ints = {1, 2, 3, 4, 5};
  // No dimensions at all still means one value, and the header reports it as one dimension.
  writer::THeaderDef Scalar = Def("V3SC", "RL", "rl");
  Scalar.Reals = {7.5};
  return {
      {"rl 2 x 3", Rl, "RE", 2, 6, true, false},
      {"dl of 3", Dl, "RE", 1, 3, true, false},
      {"re over COM, REG", Re, "RE", 2, 6, true, true},
      {"de over COM", De, "RE", 1, 2, true, true},
      {"il 3 x 2", Il, "2I", 2, 6, false, false},
      {"il 1 x 4", IlRow, "2I", 1, 4, false, false},
      {"ie 1 x 5 keeps both labelled dimensions", Ie, "2I", 2, 5, false, true},
      {"rl without dimensions", Scalar, "RE", 1, 1, true, false},
  };
}

TEST(ReadHeaderData, VersionThreeHeadersTakeTheVersionOneForm) {
  for (const bool Fujitsu : kFramings) {
    for (const TV3Case& C : V3Cases()) {
      SCOPED_TRACE(std::string(C.Name) + ", " + rectest::FramingName(Fujitsu));
      THarRecords F(Fujitsu, [&C](THarWriter& H) { writer::WriteHeader(H, C.Def); });
      THeadRecz H;
      F.ReadDirectory(H);
      std::string Msg;
      ASSERT_TRUE(ReadHeaderData(F.In, &H, Fujitsu, Msg)) << Msg;
      EXPECT_TRUE(F.AtNext());
      EXPECT_EQ(C.HeadType, H.HeadType);
      // For a version-3 header OrigType holds the version-3 type, such as "il", while HeadType
      // holds the version-1 type it became.
      EXPECT_EQ(C.Def.V3Type, H.OrigType);
      EXPECT_EQ(C.NDim, H.NDim);
      EXPECT_EQ(C.NumVals, H.NumVals);
      EXPECT_EQ(C.IsReal, H.IsReal);
      EXPECT_EQ(C.HasSets, H.HasSets);
      EXPECT_GE(H.NDim, 0);
      EXPECT_LE(H.NDim, 7);
      if (C.IsReal) {
        // The real block has exactly NumVals entries and is indexed from 0, unlike the string
        // blocks, which carry an extra entry 0.
        ASSERT_EQ(C.NumVals, BlockCount(H.RealData.Data));
        for (int64_t I = 0; I < C.NumVals; ++I) {
          EXPECT_EQ(static_cast<float>(C.Def.Reals[static_cast<size_t>(I)]), H.RealData.Data[I])
              << "value " << I;
        }
      } else {
        ASSERT_FALSE(H.IntData.Empty());
        int64_t J = 0;
        // Rows run fastest in the file, so the row loop is the inner one. For 3 x 2, column 1 is
        // 1, 2, 3 and column 2 is 4, 5, 6.
        for (int32_t Col = 1; Col <= H.NCols; ++Col) {
          for (int32_t Row = 1; Row <= H.NRows; ++Row) {
            EXPECT_EQ(C.Def.Ints[static_cast<size_t>(J++)], IntElement(H, Row, Col));
          }
        }
        // Guards against NRows or NCols being too small, in which case the loops would compare
        // fewer values, or none, and still pass.
        EXPECT_EQ(C.NumVals, J);
      }
    }
  }
}

TEST(ReadHeaderData, VersionThreeRefusals) {
  writer::THeaderDef Rl;
  Rl.Name = "V3RL";
  Rl.Type = "RL";
  Rl.V3 = true;
  Rl.Dims = {2, 3};
  Rl.Reals = {1, 2, 3, 4, 5, 6};
  writer::THeaderDef Re = Rl;
  Re.Name = "V3RE";
  Re.Type = "RE";
  // The copy takes its sizes from the sets, so the dimensions inherited from the unlabelled header
  // are cleared.
  Re.Dims = {};
  Re.Sets = {writer::SetDim("COM", {"c1", "c2"}), writer::SetDim("REG", {"r1", "r2", "r3"})};
  for (const bool Fujitsu : kFramings) {
    SCOPED_TRACE(rectest::FramingName(Fujitsu));
    {
      // A description that no longer fits: the dispatch's own text replaces the reason.
      THarRecords F(Fujitsu, [&Rl](THarWriter& H) { writer::WriteHeader(H, Rl); });
      THeadRecz H;
      F.ReadDirectory(H);
      // Changed after ReadDirectory, so the directory pass succeeds and only the data pass meets
      // the mismatch.
      H.V3Sizes.LongNameLen = 80;
      std::string Msg;
      EXPECT_FALSE(ReadHeaderData(F.In, &H, Fujitsu, Msg));
      EXPECT_EQ("Cannot convert this header V3RL to V1 [ReadHeaderData:V3RL]", Msg);
    }
    {
      // Labels of more than seven dimensions cannot give the header's dimension count.
      THarRecords F(Fujitsu, [&Re](THarWriter& H) { writer::WriteHeader(H, Re); });
      THeadRecz H;
      F.ReadDirectory(H);
      H.SetInfo.AcDim = 9;
      std::string Msg;
      EXPECT_FALSE(ReadHeaderData(F.In, &H, Fujitsu, Msg));
      EXPECT_EQ("AcDim too large=9 but max is 7 [ReadHeaderData:V3RE]", Msg);
    }
    {
      // The data's own sizes must give the description's number of values.
      THarRecords F(Fujitsu, [](THarWriter& H) {
        writer::WriteName(H, "V3RL");
        writer::TV3Desc D;
        D.Name = "V3RL";
        D.V3Type = "rl";
        // The description promises 2 * 3 = 6 values. The data record below is consistent in
        // itself, one dimension of 7 with 7 values, so only the comparison between the two can
        // refuse it.
        D.Sizes = {2, 3};
        writer::WriteV3Desc(H, D);
        writer::WriteV3Data(H, {.Kind = 'r', .Sizes = {7}, .Reals = {1, 2, 3, 4, 5, 6, 7}});
      });
      THeadRecz H;
      F.ReadDirectory(H);
      std::string Msg;
      EXPECT_FALSE(ReadHeaderData(F.In, &H, Fujitsu, Msg));
      EXPECT_EQ("V3 data holds 7 values but its header 6 [ReadV3Data] [ReadHeaderData:V3RL]", Msg);
    }
  }
}

// Two headers are read in turn from one file. The second directory read can find "INTS" only if
// the first data read consumed the string records to their end.
TEST(ReadHeaderData, StringsAndIntegersOfVersionOne) {
  for (const bool Fujitsu : kFramings) {
    SCOPED_TRACE(rectest::FramingName(Fujitsu));
    THarRecords F(Fujitsu, [](THarWriter& H) {
      writer::WriteHeader(H, writer::StringHeader("STRS", "strings", {"alpha", "beta", "gamma"}));
      writer::WriteHeader(H, writer::IntVectorHeader("INTS", "ints", {4, 5, 6}));
    });
    THeadRecz S;
    F.ReadDirectory(S);
    std::string Msg;
    ASSERT_TRUE(ReadHeaderData(F.In, &S, Fujitsu, Msg)) << Msg;
    // Three strings give a block of four: entry 0 is unused and the strings have indices 1 to 3.
    ASSERT_EQ(4, BlockCount(S.StringRec));
    EXPECT_EQ("gamma", S.StringRec[3]);
    THeadRecz I;
    F.ReadDirectory(I);
    ASSERT_TRUE(ReadHeaderData(F.In, &I, Fujitsu, Msg)) << Msg;
    EXPECT_TRUE(IsIntVector(&I));
    EXPECT_EQ(6, IntElement(I, 1, 3));
    EXPECT_TRUE(F.AtNext());
  }
}

}  // namespace
}  // namespace tabulor
