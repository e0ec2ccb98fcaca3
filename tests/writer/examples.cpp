// The headers of the example and benchmark files that harmake writes.
#include "writer/examples.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "writer/harwriter.h"

namespace tabulor::writer {

namespace {

// Builds test headers in two ways: some functions return THeaderDef lists with small contents or a
// value generator, while the Write functions send records straight to a THarWriter for shapes such
// lists do not cover. Contents are computed from positions through Mix and FlowValue, with no
// random state, so a call with the same arguments gives the same data again. Numbered and
// Base36Name supply element and header names. The direct writers keep one order: name,
// description, set labels where there are any, then values. Sizes and positions are counted in
// int64_t and narrowed to int32_t for the file, so callers must keep them within that range.
std::string Numbered(std::string_view Prefix, int64_t I, int Digits) {
  std::string N = std::to_string(I);
  if (static_cast<int>(N.size()) < Digits) N.insert(0, static_cast<size_t>(Digits) - N.size(), '0');
  return std::string(Prefix) + N;
}

// Gives the width that NumberedSet needs for its last name, so that names 1 to N come out equally
// long: 250 gives 3, and thus R001 to R250.
int DigitsFor(int64_t N) { return static_cast<int>(std::to_string(N).size()); }

// Scrambles a 64-bit number so that neighbouring indexes give unrelated results. The arithmetic is
// unsigned and wraps by definition, and adding the constant first keeps an input of 0 from staying
// 0.
uint64_t Mix(uint64_t X) {
  X += 0x9E3779B97F4A7C15ULL;
  X = (X ^ (X >> 30)) * 0xBF58476D1CE4E5B9ULL;
  X = (X ^ (X >> 27)) * 0x94D049BB133111EBULL;
  return X ^ (X >> 31);
}

// The lengths of these lists are repeated by hand in ExampleHeads: in the mapping titles, in the
// number of mapping entries and in the value counts 80 and 8. A change here must be carried there.
const std::vector<std::string> kCom = {"Grains",   "Livestock", "Coal",   "OilGas",   "Food",
                                       "Textiles", "Chemicals", "Metals", "TradeSvc", "Transport"};
const std::vector<std::string> kInd = {"Farming", "Mining",   "FoodProc", "Clothing",
                                       "ChemInd", "MetalInd", "Trade",    "Transport"};
// The order counts: CMAP in ExampleHeads refers to these sectors by 1-based position, IMAP by
// name.
const std::vector<std::string> kSec = {"Primary", "Secondary", "Services"};

// The same dimensions twice, in the same order: Sets for the labels, Dims for the sizes in the
// description.
struct TBig {
  std::vector<TSetDim> Sets;
  std::vector<int32_t> Dims;
};

// Sets PROD(1000) x REGN(250) x TIME(n) with n chosen for about Values values.
TBig BigArrayShape(int64_t Values) {
  constexpr int64_t kProd = 1000;
  constexpr int64_t kRegn = 250;
  // Rounds up to whole periods of 250000 values, with at least one. For 600000 values this is
  // 849999 / 250000 = 3, so the array has 750000 values.
  const int64_t Time = std::max<int64_t>(1, (Values + kProd * kRegn - 1) / (kProd * kRegn));
  TBig B;
  B.Sets = {SetDim("PROD", NumberedSet("P", kProd, 4)), SetDim("REGN", NumberedSet("R", kRegn, 3)),
            SetDim("TIME", NumberedSet("T", Time, DigitsFor(Time)))};
  B.Dims = {static_cast<int32_t>(kProd), static_cast<int32_t>(kRegn), static_cast<int32_t>(Time)};
  return B;
}

std::string Base36Name(char First, int64_t I) {
  constexpr std::string_view Digits = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
  std::string N(4, First);
  for (int K = 3; K >= 1; --K) {
    N[static_cast<size_t>(K)] = Digits[static_cast<size_t>(I % 36)];
    I /= 36;
  }
  return N;
}

}  // namespace

// Numbers start at 1, as positions in a mapping do, so an integer entry k points at the name
// numbered k. An N of 0 gives an empty set.
std::vector<std::string> NumberedSet(std::string_view Prefix, int64_t N, int Digits) {
  std::vector<std::string> Out;
  Out.reserve(static_cast<size_t>(N));
  for (int64_t I = 1; I <= N; ++I) Out.push_back(Numbered(Prefix, I, Digits));
  return Out;
}

double FlowValue(int64_t I, int64_t D1) {
  const uint64_t H = Mix(static_cast<uint64_t>(I));
  // About one value in ten is a true zero, so the data also has gaps.
  if (H % 10 == 0) return 0.0;
  // The position in the first dimension sets one factor and the remaining dimensions the other.
  // For I = 12 and D1 = 10, Row is 1 + 74 = 75 and Rest is 0.5 + 5.3 = 5.8.
  const double Row = 1.0 + static_cast<double>((I % D1) * 37 % 101);
  const double Rest = 0.5 + static_cast<double>((I / D1) * 53 % 89) / 10.0;
  // The shift leaves 53 bits, which a double holds exactly; scaled by 2 to the power -53 they lie
  // in [0, 1), so Vary lies in [0.8, 1.2).
  const double Vary = 0.8 + 0.4 * static_cast<double>(H >> 11) * 0x1p-53;
  return std::round(Row * Rest * Vary * 100.0) / 100.0;
}

std::vector<THeaderDef> ExampleHeads() {
  std::vector<THeaderDef> Heads;
  Heads.push_back(HousekeepingHeader("XXCD", {"at 09:30:00 on 14-Mar-2024"}));
  Heads.push_back(HousekeepingHeader("XXCR", {"harmake example"}));
  Heads.push_back(HousekeepingHeader(
      "XXHS", {"Example file: commodities and industries mapped to broad sectors."}));
  Heads.push_back(SetHeader("COM", "COM", "Commodities", kCom));
  Heads.push_back(SetHeader("IND", "IND", "Industries", kInd));
  Heads.push_back(SetHeader("SEC", "SEC", "Broad sectors", kSec));
  // One entry for each commodity in the order of kCom: the first four go to Primary, the next four
  // to Secondary, the last two to Services.
  Heads.push_back(IntVectorHeader("CMAP", "Mapping COM2SEC from COM(10) to SEC(3)",
                                  {1, 1, 1, 1, 2, 2, 2, 2, 3, 3}));
  Heads.push_back(StringHeader("IMAP", "Mapping IND2SEC from IND(8) to SEC(3)",
                               {"Primary", "Primary", "Secondary", "Secondary", "Secondary",
                                "Secondary", "Services", "Services"},
                               12));
  std::vector<double> Use;
  // 80 values are 10 commodities by 8 industries; the 10 passed to FlowValue must match the size
  // of the first set.
  for (int64_t I = 0; I < 80; ++I) Use.push_back(FlowValue(I, 10));
  Heads.push_back(RealHeader("USE", "Intermediate use of commodities by industries",
                             {SetDim("COM", kCom), SetDim("IND", kInd)}, Use));
  std::vector<double> Output;
  // Starting at 1000 keeps these positions apart from the 0 to 79 used above, so the two arrays do
  // not share hash values.
  for (int64_t I = 0; I < 8; ++I) Output.push_back(FlowValue(1000 + I, 8) * 10.0);
  Heads.push_back(RealHeader("OUTP", "Output by industry", {SetDim("IND", kInd)}, Output));
  return Heads;
}

std::vector<THeaderDef> SmallHeads() {
  std::vector<THeaderDef> Heads = ExampleHeads();
  // Drops the three housekeeping headers, which ExampleHeads must therefore keep at the front.
  Heads.erase(Heads.begin(), Heads.begin() + 3);
  return Heads;
}

THeaderDef BigArray(std::string_view Name, std::string_view Type, int64_t Bytes) {
  // Bytes per value: 8 for the two double types, 4 otherwise. Bytes / Width is then the wanted
  // number of values, which BigArrayShape may round up.
  const int64_t Width = Type == "DE" || Type == "DL" ? 8 : 4;
  const TBig B = BigArrayShape(Bytes / Width);
  THeaderDef S;
  S.Name = Name;
  S.LongName = "Flows by product, region and time";
  S.Type = Type;
  S.Sets = B.Sets;
  S.Dims = B.Dims;
  // The 1000 is the size of PROD, the first dimension that BigArrayShape lays out; the two must
  // change together.
  S.RealGen = [](int64_t I) { return FlowValue(I, 1000); };
  return S;
}

void WriteSparseBench(THarWriter& H, int64_t NonZeros) {
  // About one value in ten is stored: position 10 i + 1 + (i mod 7) for entry i.
  const TBig B = BigArrayShape(NonZeros * 10);
  const std::string LongName = "Sparse flows by product, region and time";
  WriteName(H, "SPRS");
  WriteDesc(H, DescArray("RE", "SPSE", LongName, B.Dims));
  WriteSetLabels(H, {.CoefName = "SPRS", .Dims = B.Sets});
  TSparseArray A;
  A.Count = NonZeros;
  A.Entry = [](int64_t I) {
    // Positions are 1-based and strictly ascending: the step is 11, or 4 when i mod 7 falls from 6
    // to 0. The last one is at most 10 * NonZeros - 3, which lies inside the shape.
    const int64_t Pos = 10 * I + 1 + I % 7;
    // FlowValue may be 0, so 1.0 is added to keep every stored entry non-zero.
    return std::pair<int32_t, double>(static_cast<int32_t>(Pos), FlowValue(Pos, 1000) + 1.0);
  };
  WriteSparse(H, A);
}

std::vector<THeaderDef> SetsBench(int64_t Size, int64_t Middle) {
  const int DigitsLR = DigitsFor(Size);
  const int DigitsM = DigitsFor(Middle);
  std::vector<THeaderDef> Heads;
  Heads.push_back(SetHeader("SETL", "L", "Left elements", NumberedSet("L", Size, DigitsLR)));
  Heads.push_back(SetHeader("SETR", "R", "Right elements", NumberedSet("R", Size, DigitsLR)));
  Heads.push_back(SetHeader("SETM", "M", "Middle elements", NumberedSet("M", Middle, DigitsM)));
  // Runs before the mappings are added, so that it changes the three sets alone.
  for (THeaderDef& S : Heads) {
    S.StringLength = 0;  // the longest name: a set of a million names of 8 fits a block
  }
  const std::string From = "(" + std::to_string(Size) + ")";
  const std::string To = "(" + std::to_string(Middle) + ")";
  std::vector<int32_t> L2M;
  L2M.reserve(static_cast<size_t>(Size));
  // Multiplying before dividing spreads the targets evenly in ascending runs from 1 to Middle.
  // With Size 10 and Middle 3 the entries are 1,1,1,1,2,2,2,3,3,3.
  for (int64_t I = 0; I < Size; ++I) L2M.push_back(static_cast<int32_t>(I * Middle / Size + 1));
  Heads.push_back(IntVectorHeader("ML2M", "Mapping L2M from L" + From + " to M" + To, L2M));
  std::vector<std::string> R2M;
  R2M.reserve(static_cast<size_t>(Size));
  for (int64_t I = 0; I < Size; ++I) {
    // Targets are scattered here, unlike the runs of L2M, and given by name. DigitsM must be the
    // width used for SETM, or the names would not match its elements. Middle must be at least 1.
    R2M.push_back(Numbered(
        "M",
        static_cast<int64_t>(Mix(static_cast<uint64_t>(I)) % static_cast<uint64_t>(Middle)) + 1,
        DigitsM));
  }
  Heads.push_back(StringHeader("MR2M", "Mapping R2M from R" + From + " to M" + To, R2M));
  return Heads;
}

namespace {

// The slot that the unkeyed hash of the former element index gives a name of 12 characters in a
// table of Mask + 1 slots: Hi holds the name's first 8 bytes big-endian, Tail its last 4, both
// upper-cased.
uint64_t FormerSlot(uint64_t Hi, uint64_t Tail, uint64_t Mask) {
  constexpr uint64_t kLength = 12;
  // Tail holds 32 bits, so the shift by 4 loses nothing and frees the low bits for the length 12.
  uint64_t X = Hi ^ (((Tail << 4) | kLength) * 0x9E3779B97F4A7C15ULL);
  X = (X ^ (X >> 30)) * 0xBF58476D1CE4E5B9ULL;
  X = (X ^ (X >> 27)) * 0x94D049BB133111EBULL;
  return (X ^ (X >> 31)) & Mask;
}

// Packs the first character highest: "AB" gives 0x4142. The cast to uint8_t stops a negative char
// from spreading ones over the higher bytes. At most 8 characters fit; more would push the first
// ones out.
uint64_t BigEndian(std::string_view Bytes) {
  uint64_t W = 0;
  for (const char C : Bytes) W = (W << 8) | static_cast<uint8_t>(C);
  return W;
}

}  // namespace

// Searches for N distinct 12-character names whose FormerSlot lies below kCraftedWindow, so that
// they crowd together in that hash. The search order is fixed, so the result is repeatable.
std::vector<std::string> CraftedNames(int64_t N) {
  // The characters that upper-casing leaves alone: each name differs from all others.
  constexpr std::string_view kChars = "0123456789@ABCDEFGHIJKLMNOPQRSTUVWXYZ_";
  constexpr std::string_view kBase36 = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
  constexpr int64_t kRadix = static_cast<int64_t>(kChars.size());
  constexpr int64_t kTails = kRadix * kRadix * kRadix * kRadix;
  // The smallest power of two that is at least 2 * N, so that Slots - 1 works as a bit mask: N =
  // 1000 gives 2048 slots and mask 2047.
  int64_t Slots = 2;
  while (Slots < 2 * N) Slots *= 2;
  const uint64_t Mask = static_cast<uint64_t>(Slots - 1);
  std::vector<std::string> Names;
  Names.reserve(static_cast<size_t>(N));
  // Names C + 7 base-36 digits of a running number + 4 characters: the last four are tried in
  // turn, and a name is kept when its slot falls inside the window.
  for (int64_t Head = 0; static_cast<int64_t>(Names.size()) < N; ++Head) {
    std::string Name(12, 'C');
    int64_t H = Head;
    for (size_t K = 7; K >= 1; --K, H /= 36) Name[K] = kBase36[static_cast<size_t>(H % 36)];
    // The first eight characters stay the same through the inner loop, so Hi is computed once for
    // each Head.
    const uint64_t Hi = BigEndian(std::string_view(Name).substr(0, 8));
    for (int64_t T = 0; T < kTails && static_cast<int64_t>(Names.size()) < N; ++T) {
      int64_t Rest = T;
      for (size_t K = 11; K >= 8; --K, Rest /= kRadix) {
        Name[K] = kChars[static_cast<size_t>(Rest % kRadix)];
      }
      const uint64_t Tail = BigEndian(std::string_view(Name).substr(8, 4));
      if (FormerSlot(Hi, Tail, Mask) < static_cast<uint64_t>(kCraftedWindow)) {
        Names.push_back(Name);
      }
    }
  }
  return Names;
}

std::vector<THeaderDef> NamesBench(int64_t N, bool Crafted) {
  const int Digits = DigitsFor(N);
  // Plain names are "M" and 11 digits, as long as the crafted ones, so that the two variants
  // differ in the choice of names and not in their length.
  const std::vector<std::string> M = Crafted ? CraftedNames(N) : NumberedSet("M", N, 11);
  std::vector<THeaderDef> Heads;
  Heads.push_back(SetHeader("SETL", "L", "Left elements", NumberedSet("L", N, Digits)));
  Heads.push_back(SetHeader("SETR", "R", "Right elements", NumberedSet("R", N, Digits)));
  Heads.push_back(SetHeader("SETM", "M", "Middle elements", M));
  const std::string Sizes = "(" + std::to_string(N) + ")";
  for (const char Side : {'L', 'R'}) {
    std::vector<std::string> Targets;
    Targets.reserve(static_cast<size_t>(N));
    for (int64_t I = 0; I < N; ++I) {
      // Even inputs serve L and odd ones R, so the two mappings draw from separate hash inputs.
      // Targets may repeat, and some middle elements may get none.
      const uint64_t Pick = Mix(static_cast<uint64_t>(I) * 2 + (Side == 'R' ? 1 : 0));
      Targets.push_back(M[static_cast<size_t>(Pick % static_cast<uint64_t>(N))]);
    }
    const std::string Map = std::string(1, Side) + "2M";
    Heads.push_back(StringHeader(
        "M" + Map, "Mapping " + Map + " from " + std::string(1, Side) + Sizes + " to M" + Sizes,
        Targets, 12));
  }
  return Heads;
}

// Declares one set of kLongestVector elements and Count mappings from it to itself, without giving
// a single value: the sizes stand in the descriptions while the blocks are empty.
void WriteEmptyMappingsBench(THarWriter& H, int64_t Count) {
  const std::vector<int32_t> Dims = {kLongestVector};
  WriteName(H, "BIGS");
  WriteDesc(H, DescArray("RE", "FULL", "A set of the longest length, unlabelled", Dims));
  WriteSetLabels(H, {.CoefName = "BIGS",
                     .Dims = {TSetDim{.Kind = 'u', .SetName = "BIG", .Size = kLongestVector}}});
  TRange7 NoValues;
  NoValues.Last[0] = 0;
  WriteFull(H, {.Dims = Dims, .Blocks = {NoValues}});
  const std::string Big = "BIG(" + std::to_string(kLongestVector) + ")";
  for (int64_t I = 0; I < Count; ++I) {
    const std::string Name = Base36Name('E', I);
    WriteName(H, Name);
    WriteDesc(
        H, DescMatrix("2I", "Mapping " + Name + " from " + Big + " to " + Big, 1, kLongestVector));
    // Rows and columns both run from 1 to 0, which is an empty block.
    WriteMatrix(H, {.NRows = 1, .NCols = kLongestVector, .Blocks = {TBlock2{1, 0, 1, 0}}});
  }
}

// Writes kScatteredValues values, kScatterStep positions apart, in a vector of kLongestVector.
// Form selects the storage; the matrix forms return early because they have no set labels.
void WriteScattered(THarWriter& H, std::string_view Name, TScatter Form) {
  const auto At = [](int64_t K) { return static_cast<int32_t>(1 + K * kScatterStep); };
  const auto Value = [](int64_t K) { return 1.5 + static_cast<double>(K % 97); };
  const std::string LongName = "Values far apart in " + std::string(Name);
  WriteName(H, Name);
  if (Form == TScatter::Real || Form == TScatter::Int) {
    const bool Real = Form == TScatter::Real;
    WriteDesc(H, DescMatrix(Real ? "2R" : "2I", LongName, 1, kLongestVector));
    for (int64_t K = 0; K < kScatteredValues; ++K) {
      TBytes V;
      if (Real) {
        V.Single(static_cast<float>(Value(K)));
      } else {
        V.Long(static_cast<int32_t>(K + 1));
      }
      // Each value gets a record of its own, whose first and last column are equal. The leading
      // number counts down to 1 at the last record.
      H.Rec(MatrixBody(static_cast<int32_t>(kScatteredValues - K), {1, 1, At(K), At(K)}, V));
    }
    return;
  }
  const std::vector<int32_t> Dims = {kLongestVector};
  const bool Sparse = Form == TScatter::Sparse;
  WriteDesc(H, DescArray("RE", Sparse ? "SPSE" : "FULL", LongName, Dims));
  WriteSetLabels(
      H, {.CoefName = std::string(Name), .Dims = {TSetDim{.Kind = 'u', .Size = kLongestVector}}});
  if (Sparse) {
    TSparseArray A;
    A.Count = kScatteredValues;
    A.Entry = [At, Value](int64_t K) { return std::pair<int32_t, double>(At(K), Value(K)); };
    WriteSparse(H, A);
    return;
  }
  TFullArray A{.Dims = Dims, .Gen = [](int64_t I) { return 1.5 + static_cast<double>(I % 97); }};
  // One block for each value, starting and ending at the same position, so the gaps are never
  // written.
  for (int64_t K = 0; K < kScatteredValues; ++K) {
    TRange7 R;
    R.First[0] = At(K);
    R.Last[0] = At(K);
    A.Blocks.push_back(R);
  }
  WriteFull(H, A);
}

void WriteScatteredBench(THarWriter& H, int64_t Count) {
  constexpr TScatter kForms[] = {TScatter::Sparse, TScatter::Full, TScatter::Real, TScatter::Int};
  // The forms take turns in the order of kForms: S000 is sparse, S001 full, S002 real, S003
  // integer, and S004 sparse again.
  for (int64_t I = 0; I < Count; ++I) WriteScattered(H, Base36Name('S', I), kForms[I % 4]);
}

void WriteSpreadSparse(THarWriter& H, std::string_view Name, int64_t Values, int64_t Total) {
  // The inner maximum avoids dividing by 0 when there are no values, the outer one keeps the step
  // positive. Values 3 in Total 10 give step 3 and positions 1, 4 and 7. Values must not exceed
  // Total, or positions would run past the end.
  const int64_t Step = std::max<int64_t>(1, Total / std::max<int64_t>(1, Values));
  const std::vector<int32_t> Dims = {static_cast<int32_t>(Total)};
  WriteName(H, Name);
  WriteDesc(H, DescArray("RE", "SPSE", "Values spread over " + std::string(Name), Dims));
  WriteSetLabels(H, {.CoefName = std::string(Name), .Dims = {TSetDim{.Kind = 'u', .Size = Total}}});
  TSparseArray A;
  A.Count = Values;
  A.Entry = [Step](int64_t K) {
    return std::pair<int32_t, double>(static_cast<int32_t>(1 + K * Step),
                                      1.5 + static_cast<double>(K % 97));
  };
  WriteSparse(H, A);
}

namespace {

// At 4 bytes a single, these three lengths are 4096, 2097152 and 2048 bytes.
constexpr int32_t kPageOfSingles = 1024;
constexpr int32_t kHugeOfSingles = 524288;
constexpr int32_t kDenseBlock = 512;
constexpr int32_t kLabelledDims = 6;

void WriteAttackHeader(THarWriter& H, TAttack Shape, std::string_view Name, int64_t Size) {
  const auto N = static_cast<int32_t>(Size);
  const std::string LongName = "Memory of " + std::string(Name);
  const auto Gen = [](int64_t I) { return 1.5 + static_cast<double>(I % 97); };
  switch (Shape) {
    case TAttack::StridedFull:
    case TAttack::DenseBlocks: {
      const bool Strided = Shape == TAttack::StridedFull;
      const std::vector<int32_t> Dims = {Strided ? kPageOfSingles : kHugeOfSingles, N};
      WriteName(H, Name);
      WriteDesc(H, DescArray("RE", "FULL", LongName, Dims));
      WriteSetLabels(H, {.CoefName = std::string(Name),
                         .Dims = {TSetDim{.Kind = 'u', .Size = Dims[0]},
                                  TSetDim{.Kind = 'u', .Size = Dims[1]}}});
      TFullArray A{.Dims = Dims, .Gen = Gen};
      if (Strided) {
        // A single block covers all N positions of the second dimension; the bounds not set here
        // keep the defaults of TRange7.
        TRange7 R;
        R.Last[1] = N;
        A.Blocks.push_back(R);
      } else {
        // N blocks, one for each position of the second dimension, each filling the first 512 of
        // 524288 places.
        for (int32_t K = 1; K <= N; ++K) {
          TRange7 R;
          R.First[1] = K;
          R.Last[0] = kDenseBlock;
          R.Last[1] = K;
          A.Blocks.push_back(R);
        }
      }
      WriteFull(H, A);
      return;
    }
    case TAttack::StridedInt: {
      WriteName(H, Name);
      WriteDesc(H, DescMatrix("2I", LongName, N, kPageOfSingles));
      TBytes V;
      for (int32_t R = 1; R <= N; ++R) V.Long(R);
      // One record carries column 1 for rows 1 to N; the other 1023 columns of the declared matrix
      // get no values.
      H.Rec(MatrixBody(1, {1, N, 1, 1}, V));
      return;
    }
    case TAttack::SpreadSparse:
      // The total is 1024 times the number of values, so the step is 1024 and the positions are 1,
      // 1025, 2049 and so on. The product must fit an int32_t, which limits Size to 2097151.
      WriteSpreadSparse(H, Name, Size, Size * kPageOfSingles);
      return;
    case TAttack::RepeatedLabels: {
      // Version 3, so that names of one byte take one byte each on file.
      TV3Desc D{.Name = std::string(Name), .V3Type = "re", .LongName = LongName};
      D.Sizes.assign(kLabelledDims, Size);
      // Must be set before L copies D.Lengths below, so that description and labels agree on the
      // name length.
      D.Lengths.ElemNameLen = 1;
      WriteName(H, Name);
      WriteV3Desc(H, D);
      TSetLabels L{.CoefName = std::string(Name), .V3 = true, .Lengths = D.Lengths};
      for (int32_t K = 0; K < kLabelledDims; ++K) {
        TSetDim Dim{.Kind = 'k', .SetName = "BIG", .Size = Size};
        // The six dimensions share the set name BIG, and the first alone lists elements: N times
        // the same name "a".
        if (K == 0) Dim.Elements.assign(static_cast<size_t>(N), "a");
        L.Dims.push_back(std::move(Dim));
      }
      WriteSetLabels(H, L);
      H.Rec(V3FirstBody());
      H.Rec(V3SizesBody(0, D.Sizes));
      return;
    }
  }
}

}  // namespace

void WriteAttack(THarWriter& H, TAttack Shape, int64_t Count, int64_t Size) {
  // Base36Name gives each header its own name, as long as Count is at most 46656.
  for (int64_t I = 0; I < Count; ++I) WriteAttackHeader(H, Shape, Base36Name('A', I), Size);
}

std::vector<THeaderDef> ManyHeads(int64_t Count) {
  std::vector<THeaderDef> Heads;
  for (int64_t I = 0; I < Count; ++I) {
    const std::string Name = Base36Name('Z', I);
    if (I % 3 == 0) {
      Heads.push_back(StringHeader(Name, "Notes " + std::to_string(I),
                                   {"Note line one of " + Name, "Note line two"}, 40));
    } else if (I % 3 == 1) {
      THeaderDef S;
      S.Name = Name;
      S.LongName = "Counts " + std::to_string(I);
      S.Type = "2I";
      S.Dims = {3, 4};
      // Twelve values fill the 3 by 4 matrix; header 103 holds 3 to 14.
      for (int32_t V = 0; V < 12; ++V) S.Ints.push_back(static_cast<int32_t>(I % 100) + V);
      Heads.push_back(S);
    } else {
      std::vector<double> V;
      for (int64_t K = 0; K < 10; ++K) V.push_back(FlowValue(I * 10 + K, 10));
      Heads.push_back(RealHeader(Name, "Values " + std::to_string(I), {SetDim("COM", kCom)}, V));
    }
  }
  return Heads;
}

}  // namespace tabulor::writer
