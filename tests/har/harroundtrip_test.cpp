// Round trips: headers of every kind written by the project's writer, read back as a whole file.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "har/harfile.h"
#include "records/recfiles.h"
#include "support/mystrucs.h"
#include "support/newdim.h"
#include "writer/harheads.h"
#include "writer/harwriter.h"
#include "writer/recwriter.h"

namespace tabulor {
namespace {

using writer::SetDim;
using writer::THeaderDef;
using writer::TSetDim;

constexpr double kInf = std::numeric_limits<double>::infinity();

// One header and what reading it must give. Sizes and set names are in dimension order.
struct TTrip {
  // Both the input to the writer and the source of the expected names, values and elements; the
  // other fields hold only what reading changes or derives.
  THeaderDef Def;
  std::string HeadType;
  // The type as the file marks it, while HeadType is the one the reader settles on: an RL header
  // reads as RE, and a version-3 DE gives RE with "de" here.
  std::string OrigType;
  int32_t NDim;
  std::vector<int32_t> Sizes;
  // Built per dimension from the set name, the single element or, with neither, the size, so REFU
  // gives "COM*wheat*REG*2". For strings it is the count and length.
  std::string DimsText;
  // May be shorter than NDim; ExpectHeader takes a missing entry as an empty name.
  std::vector<std::string> SetNames;
  bool IsReal;
  // Not the same as having a named set: version-1 RL and 2R headers expect true with empty names,
  // version-3 RL and DL expect false.
  bool HasSets;
};

THeaderDef Def(const char* Name, const char* Type, bool V3 = false) {
  THeaderDef S;
  S.Name = Name;
  S.LongName = std::string("Header ") + Name + " of type " + Type;
  S.Type = Type;
  S.V3 = V3;
  return S;
}

std::vector<double> Counting(int N, double From = 1) {
  std::vector<double> V;
  V.reserve(static_cast<size_t>(N));
  for (int I = 0; I < N; ++I) V.push_back(From + I);
  return V;
}

std::vector<TTrip> Trips() {
  const std::vector<std::string> Com = {"food", "mfg", "svc"};
  const std::vector<std::string> Reg = {"north", "south"};
  std::vector<TTrip> T;

  // Covers an empty string and one that fills the whole StringLength of 12, the two ends of
  // padding.
  THeaderDef S = Def("STRS", "1C");
  S.Strings = {"alpha", "beta", "", "gamma delta", std::string(12, 'z')};
  S.StringLength = 12;
  T.push_back({S, "1C", "1C", 1, {}, "5 length 12", {}, false, false});

  S = Def("INT2", "2I");
  S.Dims = {3, 2};
  // Includes both ends of the 32-bit range; the lowest is written as a subtraction because
  // 2147483648 does not fit an int literal.
  S.Ints = {1, -2, 3, 2147483647, -2147483647 - 1, 6};
  T.push_back({S, "2I", "2I", 2, {3, 2}, "3*2", {}, false, false});

  // A single row reads back as one dimension of size 4, yet NRows must still be 1, which
  // ExpectHeader takes from Def.Dims rather than Sizes.
  S = Def("IROW", "2I");
  S.Dims = {1, 4};
  S.Ints = {10, 20, 30, 40};
  T.push_back({S, "2I", "2I", 1, {4}, "4", {}, false, false});

  S = Def("MAT2", "2R");
  S.Dims = {3, 4};
  S.Reals = Counting(12, 0.5);
  S.Reals[4] = -kInf;
  T.push_back({S, "RE", "2R", 2, {3, 4}, "3*4", {"", ""}, true, true});

  S = Def("RLFU", "RL");
  S.Dims = {2, 3, 2};
  S.Reals = Counting(12, -3.25);
  S.Reals[7] = kInf;
  T.push_back({S, "RE", "RL", 3, {2, 3, 2}, "2*3*2", {"", "", ""}, true, true});

  // Sparse storage with values at the first and last positions (0 and 19), so an index off by one
  // at either end shows up. The zeros must come back too, as all 20 values are compared.
  S = Def("RLSP", "RL");
  S.Storage = "SPSE";
  S.Dims = {4, 5};
  S.Reals = std::vector<double>(20, 0.0);
  S.Reals[0] = 1.5;
  S.Reals[7] = -2.0;
  S.Reals[19] = 1e30;
  T.push_back({S, "RE", "RL", 2, {4, 5}, "4*5", {"", ""}, true, true});

  S = Def("DLFU", "DL");
  S.Dims = {3};
  // 1e300 is finite as a double but too large for a single, so it is expected to count as one bad
  // value after narrowing.
  S.Reals = {0.1, 1e300, -0.3};
  T.push_back({S, "DE", "DL", 1, {3}, "3", {""}, true, true});

  // Mixes the three kinds of dimension: known sets, a single element and a set of unknown
  // elements. GOOD and unk2 are not expected back: the element name stands in for the first and an
  // empty name for the second.
  S = Def("REFU", "RE");
  S.Sets = {SetDim("COM", Com),
            {.Kind = 'e', .SetName = "GOOD", .Size = 1, .Element = "wheat"},
            SetDim("REG", Reg),
            {.Kind = 'u', .SetName = "unk2", .Size = 2}};
  S.Reals = Counting(12);
  T.push_back(
      {S, "RE", "RE", 4, {3, 1, 2, 2}, "COM*wheat*REG*2", {"COM", "wheat", "REG", ""}, true, true});

  S = Def("RESP", "RE");
  S.Storage = "SPSE";
  // The same set twice, so its elements must appear under both dimensions.
  S.Sets = {SetDim("COM", Com), SetDim("COM", Com)};
  S.Reals = std::vector<double>(9, 0.0);
  S.Reals[4] = 44.0;
  S.Reals[8] = 88.0;
  T.push_back({S, "RE", "RE", 2, {3, 3}, "COM*COM", {"COM", "COM"}, true, true});

  S = Def("DESP", "DE");
  S.Storage = "SPSE";
  S.Sets = {SetDim("REG", Reg)};
  S.Reals = {0.0, 0.7};
  T.push_back({S, "DE", "DE", 1, {2}, "REG", {"REG"}, true, true});

  // No dimensions and no sets: NumVals stays at 1, the size text is "1" and Scalar is checked as
  // well.
  S = Def("SCAL", "RE");
  S.Reals = {7.5};
  T.push_back({S, "RE", "RE", 0, {}, "1", {}, true, true});

  S = Def("V3RL", "RL", true);
  S.Dims = {2, 3};
  S.Reals = Counting(6);
  S.Reals[2] = kInf;  // version-3 values are kept as they are
  T.push_back({S, "RE", "rl", 2, {2, 3}, "2*3", {"", ""}, true, false});

  S = Def("V3DL", "DL", true);
  S.Dims = {3};
  S.Reals = {0.1, 0.2, 0.3};
  T.push_back({S, "RE", "dl", 1, {3}, "3", {""}, true, false});

  S = Def("V3RE", "RE", true);
  S.Sets = {SetDim("COM", Com), SetDim("REG", Reg)};
  S.Reals = Counting(6, 100);
  T.push_back({S, "RE", "re", 2, {3, 2}, "COM*REG", {"COM", "REG"}, true, true});

  S = Def("V3DE", "DE", true);
  S.Sets = {SetDim("REG", Reg)};
  S.Reals = {0.25, 1.0 / 3.0};
  T.push_back({S, "RE", "de", 1, {2}, "REG", {"REG"}, true, true});

  S = Def("V3IL", "2I", true);
  S.Dims = {3, 2};
  S.Ints = {1, 2, 3, 4, 5, 6};
  T.push_back({S, "2I", "il", 2, {3, 2}, "3*2", {}, false, false});

  // Sets in place of Dims turn "il" into "ie". The names and elements come back, but DimsText
  // still shows sizes, "1*3", unlike the real headers.
  S = Def("V3IE", "2I", true);
  S.Sets = {SetDim("ONE", {"only"}), SetDim("COM", Com)};
  S.Ints = {7, 8, 9};
  T.push_back({S, "2I", "ie", 2, {1, 3}, "1*3", {"ONE", "COM"}, false, true});
  return T;
}

// A file of all the trips' headers in one framing, with records of at most MaxRecordBytes.
std::vector<uint8_t> TripFile(bool Fujitsu, int64_t MaxRecordBytes) {
  writer::TRecWriter Out(rectest::FramingOf(Fujitsu));
  writer::THarWriter H(Out);
  H.MaxRecordBytes = MaxRecordBytes;
  for (const TTrip& T : Trips()) writer::WriteHeader(H, T.Def);
  return Out.Bytes();
}

std::string Text(const std::vector<int32_t>& Sizes) {
  std::string S;
  for (const int32_t D : Sizes) S += (S.empty() ? "" : "*") + std::to_string(D);
  return S.empty() ? "1" : S;
}

// A double as a single; beyond the range of singles, the infinity of its sign.
float ToSingle(double X) {
  // The range is tested before the cast because converting a double outside the range of float is
  // undefined in C++. NaN fails both tests and passes through the cast.
  constexpr double kMax = std::numeric_limits<float>::max();
  if (X > kMax) return std::numeric_limits<float>::infinity();
  if (X < -kMax) return -std::numeric_limits<float>::infinity();
  return static_cast<float>(X);
}

// A failed ASSERT here leaves only this function, so the test goes on with the next header.
void ExpectHeader(const TTrip& T, const THeadRecz& H) {
  const THeaderDef& S = T.Def;
  EXPECT_EQ(S.Name, H.HeadName);
  EXPECT_EQ(S.LongName, H.LongName);
  EXPECT_EQ(T.HeadType, H.HeadType);
  EXPECT_EQ(T.OrigType, H.OrigType);
  EXPECT_EQ(S.Storage, H.StorageMethod);
  EXPECT_EQ(S.V3, H.IsV3);
  EXPECT_EQ(T.IsReal, H.IsReal);
  EXPECT_EQ(T.HasSets, H.HasSets);
  EXPECT_EQ(0, H.TailMark);
  EXPECT_EQ(T.NDim, H.NDim);
  TDims7 Dims = OnesDims7();
  int64_t NumVals = 1;
  for (size_t K = 0; K < T.Sizes.size(); ++K) {
    // Dimensions fill the array from slot 7 downwards: sizes {3, 4} give Dims[7] = 3 and Dims[6] =
    // 4, and unused slots keep their ones.
    Dims[7 - K] = T.Sizes[K];
    NumVals *= T.Sizes[K];
  }
  EXPECT_EQ(T.DimsText, H.DimsText);
  if (T.HeadType == "1C") {
    EXPECT_EQ(T.DimsText, H.DimsNumbers);
    ASSERT_EQ(static_cast<int64_t>(S.Strings.size()) + 1, BlockCount(H.StringRec));
    EXPECT_EQ(static_cast<int32_t>(S.Strings.size()), H.NStrings);
    EXPECT_EQ(S.StringLength, H.StringLength);
    for (size_t I = 0; I < S.Strings.size(); ++I) {
      EXPECT_EQ(S.Strings[I], H.StringRec[static_cast<int64_t>(I) + 1]) << "string " << I + 1;
    }
    return;
  }
  EXPECT_EQ(Dims, H.Dims);
  EXPECT_EQ(NumVals, H.NumVals);
  EXPECT_EQ(Text(T.Sizes), H.DimsNumbers);
  for (size_t K = 0; K < 7; ++K) {
    const size_t Slot = 7 - K;
    const std::string Want = K < T.SetNames.size() ? T.SetNames[K] : "";
    EXPECT_EQ(Want, H.SetNames[Slot]) << "set name of dimension " << K + 1;
    // Only kinds 'k' and 'e' carry elements. Otherwise the list stays empty and the block must
    // have 0 entries, not 1; the three elements of COM need 4.
    std::vector<std::string> List;
    if (K < S.Sets.size() && S.Sets[K].Kind == 'k') List = S.Sets[K].Elements;
    if (K < S.Sets.size() && S.Sets[K].Kind == 'e') List = {S.Sets[K].Element};
    ASSERT_EQ(List.empty() ? 0 : static_cast<int64_t>(List.size()) + 1,
              BlockCount(H.ElementNames[Slot]))
        << "element list of dimension " << K + 1;
    for (size_t I = 0; I < List.size(); ++I) {
      EXPECT_EQ(List[I], H.ElementNames[Slot][static_cast<int64_t>(I) + 1]);
    }
  }
  if (T.HeadType == "2I") {
    // V3IE has no Def.Dims, so version 3 takes the row count from Sizes; version 1 needs Def.Dims
    // because of IROW.
    EXPECT_EQ(S.V3 ? T.Sizes[0] : S.Dims[0], H.NRows);
    const int32_t Rows = H.NRows;
    const int32_t Cols = H.NCols;
    ASSERT_EQ(static_cast<int64_t>(S.Ints.size()), int64_t{Rows} * Cols);
    for (int32_t C = 1; C <= Cols; ++C) {
      for (int32_t R = 1; R <= Rows; ++R) {
        // Values run down the columns: in INT2, with 3 rows, element (1, 2) is at index (2 - 1) *
        // 3 + 1 - 1 = 3, which holds 2147483647.
        EXPECT_EQ(S.Ints[static_cast<size_t>((C - 1) * Rows + R - 1)], IntElement(H, R, C))
            << "(" << R << ", " << C << ")";
      }
    }
    return;
  }
  EXPECT_EQ(Dims, H.RealData.Dims);
  // Unlike the string blocks, real data starts at index 0 and has no extra entry.
  ASSERT_EQ(NumVals, BlockCount(H.RealData.Data));
  int64_t Bad = 0;
  for (int64_t I = 0; I < NumVals; ++I) {
    // Narrowing comes first so that a double too large for a single is already infinite when
    // FixBadSingle sees it. For version 3 the && stops before that call, leaving Want unchanged.
    float Want = ToSingle(S.Reals[static_cast<size_t>(I)]);
    // Version-1 readers replace infinities; version 3 keeps them.
    if (!S.V3 && FixBadSingle(Want)) ++Bad;
    EXPECT_EQ(Want, H.RealData.Data[I]) << "value " << I + 1;
  }
  EXPECT_EQ(Bad, H.RealData.BadValueCount);
  if (T.NDim == 0) {
    EXPECT_EQ(static_cast<float>(S.Reals[0]), H.Scalar);
  }
}

TEST(ReadHarFile, RoundTripsEveryKindOfHeader) {
  const std::vector<TTrip> Expected = Trips();
  for (const bool Fujitsu : {false, true}) {
    // The record limit must not affect the result: both limits are checked against the same
    // expectations.
    for (const int64_t MaxRecord : {int64_t{8000000}, int64_t{100}}) {
      SCOPED_TRACE(std::string(rectest::FramingName(Fujitsu)) + ", records of at most " +
                   std::to_string(MaxRecord) + " bytes");
      const rectest::TTestFile File(rectest::TBacking::Disk, TripFile(Fujitsu, MaxRecord));
      std::unique_ptr<THarFile> Har;
      // Starts as true so that the reader has to clear it. It must end false even though some
      // headers hold infinities; those show only in BadValueCount.
      bool HadBad = true;
      std::string Msg;
      ASSERT_TRUE(ReadHarFile(File.Name(), Har, false, false, HadBad, Msg)) << Msg;
      EXPECT_FALSE(HadBad);
      EXPECT_EQ(Fujitsu ? 0 : 1, Har->OldLahey);
      // Asserted before the loop, which indexes Heads by the expected count.
      ASSERT_EQ(static_cast<int32_t>(Expected.size()), Har->NHeads);
      double Reals = 0;
      for (size_t I = 0; I < Expected.size(); ++I) {
        SCOPED_TRACE(Expected[I].Def.Name);
        ExpectHeader(Expected[I], *Har->Heads[I]);
        // Sparse headers count in full, so RLSP adds 20 and not its 3 nonzero values. Integer
        // headers add nothing, and the total comes to 88.
        if (Har->Heads[I]->IsReal) Reals += static_cast<double>(Har->Heads[I]->NumVals);
      }
      EXPECT_EQ(Reals, Har->TotalReals);
    }
  }
}

}  // namespace
}  // namespace tabulor
