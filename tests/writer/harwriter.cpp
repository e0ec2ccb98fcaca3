// The records of a Header Array file, written header part by header part over a record writer.
#include "writer/harwriter.h"

#include <algorithm>

namespace tabulor::writer {

namespace {

// THarWriter::Rec puts this many bytes before each body, so the size sums below must count them
// along with the fixed fields.
constexpr int64_t kLeadBytes = 4;

// The counter of record Idx of NRec: the given one, else counting down so that the last is 1.
int64_t CounterOf(const std::vector<int64_t>& Given, size_t Idx, size_t NRec) {
  // A list shorter than the number of records covers just the first ones: {9} over three records
  // gives 9, 2, 1.
  if (Idx < Given.size()) return Given[Idx];
  return static_cast<int64_t>(NRec - Idx);
}

// The callers' 32-bit lists are widened so that they can share the helpers that version 3 uses
// with 64-bit counts.
std::vector<int64_t> Widen(const std::vector<int32_t>& V) {
  return std::vector<int64_t>(V.begin(), V.end());
}

// Counts of items per record: the given split, else chunks of at most PerRec (at least one
// record, which may be empty).
std::vector<int64_t> SplitCounts(int64_t N, int64_t PerRec, const std::vector<int64_t>& Given) {
  // Taken as it stands, even when its sum is not N; the writers cope with counts that reach past
  // their data.
  if (!Given.empty()) return Given;
  // PerRec is 0 or negative when the fixed fields alone fill the limit; without this the loop
  // would never advance. For N = 10 and PerRec = 4 the counts are 4, 4, 2.
  PerRec = std::max<int64_t>(1, PerRec);
  std::vector<int64_t> Counts;
  for (int64_t Done = 0; Done < N; Done += PerRec) Counts.push_back(std::min(PerRec, N - Done));
  if (Counts.empty()) Counts.push_back(0);
  return Counts;
}

// How many items of ItemBytes fit a record after Fixed bytes of content.
int64_t PerRecord(const THarWriter& H, int64_t Fixed, int64_t ItemBytes) {
  // Items without width never fill a record, and this also avoids a division by zero.
  if (ItemBytes <= 0) return INT64_MAX;
  // With a limit of 100 bytes, 16 fixed bytes and items of 12, 7 items fit.
  return (H.MaxRecordBytes - Fixed) / ItemBytes;
}

// Fills up to seven sizes with 1, which leaves the number of values unchanged: {3} becomes 3, 1,
// 1, 1, 1, 1, 1. Sizes after the seventh are ignored.
std::array<int64_t, 7> Pad7(const std::vector<int32_t>& Dims) {
  std::array<int64_t, 7> D{1, 1, 1, 1, 1, 1, 1};
  for (size_t K = 0; K < Dims.size() && K < 7; ++K) D[K] = Dims[K];
  return D;
}

int64_t Product(std::span<const int64_t> Sizes) {
  int64_t P = 1;
  for (const int64_t S : Sizes) P *= S;
  return P;
}

// The strings S[From..From+N), those past the end blank.
std::vector<std::string> Slice(const std::vector<std::string>& S, int64_t From, int64_t N) {
  std::vector<std::string> Out;
  for (int64_t I = From; I < From + N; ++I) {
    Out.push_back(I < static_cast<int64_t>(S.size()) ? S[static_cast<size_t>(I)] : std::string());
  }
  return Out;
}

// Whether dimension Idx of a set-labelled array gets an element list after the set-label record.
bool WritesList(const std::vector<TSetDim>& Dims, size_t Idx) {
  const TSetDim& D = Dims[Idx];
  // An explicit choice overrides all the rules below.
  if (D.WriteList.has_value()) return *D.WriteList;
  if (D.Kind != 'k' || Idx >= 7) return false;
  // A set that labels several dimensions gets its list once, at the first of them: COM, REG, COM
  // writes two lists. The test looks at kind and name alone, so the later dimension gets no
  // default list even if the first had its list switched off.
  for (size_t P = 0; P < Idx; ++P) {
    if (Dims[P].Kind == 'k' && Dims[P].SetName == D.SetName) return false;
  }
  return true;
}

}  // namespace

// Records that start with the lead go through here. WriteName hands its four characters straight
// to Out, because the name record has no lead.
void THarWriter::Rec(const TBytes& Body, const TRecShape& Shape) {
  TBytes Content;
  Content.Buf.reserve(Body.Size() + kLeadBytes);
  Content.Long(Lead).Raw(Body);
  Out.Record(Content, Shape);
}

// ---- name and description records ----

void WriteName(THarWriter& H, std::string_view Name) { H.Out.Record(TBytes().Text(Name, 4)); }

// The three texts have fixed widths, 76 characters together, so the integers start at the same
// place whatever the long name is.
TBytes DescBody(const TDesc& D) {
  TBytes B;
  B.Text(D.Type, 2).Text(D.Storage, 4).Text(D.LongName, 70);
  AppendInts(B, D.Ints);
  return B;
}

void WriteDesc(THarWriter& H, const TDesc& D) { H.Rec(DescBody(D)); }

// The first integer, 2, is the number of sizes that follow it, here the string count and the
// string length.
TDesc Desc1C(std::string_view LongName, int32_t NStrings, int32_t StringLength) {
  return {"1C", "FULL", std::string(LongName), {2, NStrings, StringLength}};
}

TDesc DescMatrix(std::string_view Type, std::string_view LongName, int32_t NRows, int32_t NCols) {
  return {std::string(Type), "FULL", std::string(LongName), {2, NRows, NCols}};
}

TDesc DescArray(std::string_view Type, std::string_view Storage, std::string_view LongName,
                const std::vector<int32_t>& Dims) {
  // Starts with 7 since the sizes are padded to seven: Dims {2, 2} gives the integers 7, 2, 2, 1,
  // 1, 1, 1, 1.
  TDesc D{std::string(Type), std::string(Storage), std::string(LongName), {7}};
  const std::array<int64_t, 7> Padded = Pad7(Dims);
  for (const int64_t S : Padded) D.Ints.push_back(static_cast<int32_t>(S));
  return D;
}

// Announces the widths of the name fields. The labels written later must be given the same
// lengths, or their fields will not match what this record says.
TBytes V3ABody(int32_t AFirst, const TV3Sizes& L) {
  return TBytes()
      .Long(AFirst)
      .Long(L.HeadNameLen)
      .Long(L.LongNameLen)
      .Long(L.SetNameLen)
      .Long(L.ElemNameLen)
      .Long(L.CoefNameLen);
}

// NDim is written as passed and not counted from Sizes, so the two can be made to differ.
TBytes V3FBody(std::string_view V3Type, std::string_view Storage, int32_t NDim,
               std::span<const int64_t> Sizes) {
  TBytes B;
  B.Text(V3Type, 2).Text(Storage, 4).Long(NDim);
  for (const int64_t S : Sizes) B.Int64(S);
  return B;
}

void WriteV3Desc(THarWriter& H, const TV3Desc& D) {
  // The type field holds "03" in place of a data type; the real type code comes later, in the
  // V3FBody record.
  WriteDesc(H, {"03", D.Storage, D.LongName, D.DescInts});
  H.Rec(V3ABody(D.AFirst, D.Lengths));
  H.Rec(TBytes().Long(1).Long(0).Long(0).Int64(0));
  H.Rec(TBytes().Long(D.C).Long(0));
  H.Rec(TBytes().Long(0));
  // Writes C - 1 records, so C = 3 adds one holding 1 and one holding 2, and a C of 1 or less adds
  // none.
  for (int32_t I = 1; I < D.C; ++I) H.Rec(TBytes().Long(I));
  // A negative length is raised to 0 before the cast, as it would otherwise turn into a huge
  // unsigned width.
  H.Rec(TBytes().Text(D.Name, static_cast<size_t>(std::max(0, D.Lengths.HeadNameLen))));
  const int32_t NDim = D.NDim.value_or(static_cast<int32_t>(D.Sizes.size()));
  H.Rec(V3FBody(D.V3Type, D.Storage, NDim, D.Sizes));
  // The long name appears a second time, now with the width given in Lengths, whereas the
  // description above holds it in 70 characters.
  H.Rec(TBytes().Text(D.LongName, static_cast<size_t>(std::max(0, D.Lengths.LongNameLen))));
  H.Rec(TBytes().Long(0));
}

// ---- string blocks ----

TBytes StringsBody(int32_t Counter, int32_t Total, int32_t N, std::span<const std::string> Strings,
                   int32_t Len) {
  TBytes B;
  // 12 is the size of the three integers in front; WriteStrings counts the same 12 when it works
  // out how many strings fit.
  B.Buf.reserve(12 + Strings.size() * static_cast<size_t>(std::max(0, Len)));
  B.Long(Counter).Long(Total).Long(N);
  for (const std::string& S : Strings) B.Text(S, static_cast<size_t>(std::max(0, Len)));
  return B;
}

// Opens both string blocks and data in version 3, always followed by the sizes record.
TBytes V3FirstBody() { return TBytes().Long(1); }

TBytes V3SizesBody(int64_t Unused, std::span<const int64_t> Sizes) {
  TBytes B;
  B.Int64(Unused).Long(static_cast<int32_t>(Sizes.size()));
  for (const int64_t S : Sizes) B.Int64(S);
  return B;
}

// Chars counts characters, not strings, so three strings of length 12 are given as 36.
TBytes V3StringsBody(int64_t Counter, int64_t Chars, std::span<const std::string> Strings,
                     int32_t Len) {
  TBytes B;
  B.Buf.reserve(24 + Strings.size() * static_cast<size_t>(std::max(0, Len)));
  B.Int64(Counter).Int64(Chars).Int64(0);
  for (const std::string& S : Strings) B.Text(S, static_cast<size_t>(std::max(0, Len)));
  return B;
}

void WriteStrings(THarWriter& H, const TStrings& S) {
  const int64_t N = static_cast<int64_t>(S.Strings.size());
  // Must match the fields that V3StringsBody and StringsBody put before the strings, or a full
  // record would exceed the limit.
  const int64_t Fixed = S.V3 ? kLeadBytes + 24 : kLeadBytes + 12;
  const std::vector<int64_t> Counts = SplitCounts(N, PerRecord(H, Fixed, S.Len), Widen(S.Split));
  const std::vector<int64_t> Counters = Widen(S.Counters);
  if (S.V3) {
    H.Rec(V3FirstBody());
    // A list of strings is described as an array of one dimension with N entries.
    const std::vector<int64_t> Sizes = {N};
    H.Rec(V3SizesBody(N, Sizes));
  }
  int64_t From = 0;
  for (size_t R = 0; R < Counts.size(); ++R) {
    const std::vector<std::string> Part = Slice(S.Strings, From, Counts[R]);
    const int64_t Counter = CounterOf(Counters, R, Counts.size());
    if (S.V3) {
      H.Rec(V3StringsBody(Counter, Counts[R] * S.Len, Part, S.Len));
    } else {
      // Total is the string count of the whole block and is the same in each of its records; the
      // next field is the count in this record.
      H.Rec(StringsBody(static_cast<int32_t>(Counter), S.Total.value_or(static_cast<int32_t>(N)),
                        static_cast<int32_t>(Counts[R]), Part, S.Len));
    }
    From += Counts[R];
  }
}

// ---- matrices ----

TBytes MatrixBody(int32_t Counter, const TBlock2& B, const TBytes& Values) {
  TBytes Body;
  // The seven integers before the values take 28 bytes, the figure that WriteMatrix uses to size
  // its blocks.
  Body.Buf.reserve(28 + Values.Size());
  Body.Long(Counter).Long(0).Long(0).Long(B.R1).Long(B.R2).Long(B.C1).Long(B.C2).Raw(Values);
  return Body;
}

void WriteMatrix(THarWriter& H, const TMatrix& M) {
  std::vector<TBlock2> Blocks = M.Blocks;
  if (Blocks.empty()) {
    const int64_t Max = std::max<int64_t>(1, PerRecord(H, kLeadBytes + 28, 4));
    // Widened first, so that rows times columns is computed in 64 bits.
    const int64_t Rows = M.NRows;
    // A matrix without rows or columns also ends here and still gets one block, such as rows 1..0,
    // with no values.
    if (Rows * M.NCols <= Max) {
      Blocks.push_back({1, M.NRows, 1, M.NCols});
    } else if (Rows <= Max) {
      // Whole columns per block. With 300 rows and room for 1000 values, Cols is 3 and the blocks
      // cover columns 1..3, 4..6 and so on. Rows is above 0 and at most Max here, so Cols is at
      // least 1.
      const int64_t Cols = Max / Rows;
      for (int64_t C = 1; C <= M.NCols; C += Cols) {
        Blocks.push_back({1, M.NRows, static_cast<int32_t>(C),
                          static_cast<int32_t>(std::min<int64_t>(C + Cols - 1, M.NCols))});
      }
    } else {
      // One column alone is too long for a record, so each block is a piece of a single column:
      // 2500 rows with room for 1000 give rows 1..1000, 1001..2000 and 2001..2500.
      for (int32_t C = 1; C <= M.NCols; ++C) {
        for (int64_t R = 1; R <= Rows; R += Max) {
          Blocks.push_back({static_cast<int32_t>(R),
                            static_cast<int32_t>(std::min<int64_t>(R + Max - 1, Rows)), C, C});
        }
      }
    }
  }
  const std::vector<int64_t> Counters = Widen(M.Counters);
  for (size_t I = 0; I < Blocks.size(); ++I) {
    const TBlock2& B = Blocks[I];
    TBytes Values;
    // Columns outside, rows inside, because the values are stored with the row index fastest.
    for (int64_t C = B.C1; C <= B.C2; ++C) {
      for (int64_t R = B.R1; R <= B.R2; ++R) {
        // The position in the source, counted from 0: in a matrix of 3 rows, row 1 of column 2 is
        // at 3.
        const int64_t Idx = (C - 1) * M.NRows + (R - 1);
        // Given blocks may reach outside the matrix, and such cells are written as 0. Testing the
        // index alone is not enough, since row 4 of a 3-row matrix would land on row 1 of the next
        // column.
        const bool In = R >= 1 && R <= M.NRows && C >= 1 && C <= M.NCols;
        if (M.Real) {
          const bool Have = In && Idx < static_cast<int64_t>(M.Reals.size());
          Values.Single(Have ? static_cast<float>(M.Reals[static_cast<size_t>(Idx)]) : 0.0F);
        } else {
          const bool Have = In && Idx < static_cast<int64_t>(M.Ints.size());
          Values.Long(Have ? M.Ints[static_cast<size_t>(Idx)] : 0);
        }
      }
    }
    H.Rec(MatrixBody(static_cast<int32_t>(CounterOf(Counters, I, Blocks.size())), B, Values));
  }
}

// ---- set labels ----

TBytes SetLabelBody(const TSetLabels& L) {
  // Outside version 3 all names are 12 wide, whatever Lengths says.
  const size_t C = static_cast<size_t>(std::max(0, L.V3 ? L.Lengths.CoefNameLen : 12));
  const size_t S = static_cast<size_t>(std::max(0, L.V3 ? L.Lengths.SetNameLen : 12));
  const size_t E = static_cast<size_t>(std::max(0, L.V3 ? L.Lengths.ElemNameLen : 12));
  int32_t Lists = 0;
  std::vector<std::string> Elts;
  for (size_t K = 0; K < L.Dims.size(); ++K) {
    // Uses the same test as WriteSetLabels, so the number announced by default equals the number
    // of lists that follow.
    if (WritesList(L.Dims, K)) ++Lists;
    if (L.Dims[K].Kind == 'e') Elts.push_back(L.Dims[K].Element);
  }
  // Replaces the names collected from the 'e' dimensions, and the count written further down
  // follows the replacement.
  if (L.EltNames.has_value()) Elts = *L.EltNames;
  TBytes B;
  B.Long(L.SetsToRead.value_or(Lists))
      .Long(L.LeadFlag ? 1 : 0)
      .Long(L.AcDim.value_or(static_cast<int32_t>(L.Dims.size())))
      .Text(L.CoefName, C)
      .Long(L.CoefFlag ? 1 : 0);
  // The fields are grouped by sort, not by dimension, hence three loops: for COM and REG of two
  // elements each, the names COM and REG, then "kk", then 2 and 2.
  for (const TSetDim& D : L.Dims) B.Text(D.SetName, S);
  for (const TSetDim& D : L.Dims) B.Bytes(1, static_cast<uint8_t>(D.Kind));
  for (const TSetDim& D : L.Dims) {
    if (L.V3) {
      // Sizes take 8 bytes in version 3 and 4 bytes otherwise.
      B.Int64(D.Size);
    } else {
      B.Long(static_cast<int32_t>(D.Size));
    }
  }
  B.Long(static_cast<int32_t>(Elts.size()));
  for (const std::string& Name : Elts) B.Text(Name, E);
  return B;
}

// The label record comes first because it says how many lists follow; the lists then come in the
// order of the dimensions.
void WriteSetLabels(THarWriter& H, const TSetLabels& L) {
  H.Rec(SetLabelBody(L));
  const int32_t E = L.V3 ? L.Lengths.ElemNameLen : 12;
  for (size_t K = 0; K < L.Dims.size(); ++K) {
    if (!WritesList(L.Dims, K)) continue;
    TStrings List;
    List.Strings = L.Dims[K].Elements;
    List.Len = E;
    List.V3 = L.V3;
    WriteStrings(H, List);
  }
}

// ---- full storage ----

std::vector<TRange7> FullBlocks(const std::vector<int32_t>& Dims, int64_t MaxValues) {
  const std::array<int64_t, 7> D = Pad7(Dims);
  MaxValues = std::max<int64_t>(1, MaxValues);
  TRange7 Whole;
  for (int K = 0; K < 7; ++K) Whole.Last[K] = static_cast<int32_t>(D[K]);
  // An array with a zero size has no values but still gets one block, so its limits and data
  // records are written.
  if (std::find(D.begin(), D.end(), 0) != D.end()) return {Whole};
  // P becomes the number of values in the leading dimensions that fit whole. For 1000 by 5000 with
  // room for 7000 values, P stops at 1000 and K at the second dimension, so Chunk is 7 and the
  // blocks take columns 1..7, 8..14 and so on.
  int64_t P = 1;
  int K = 0;
  while (K < 7 && P * D[K] <= MaxValues) P *= D[K++];
  if (K == 7) return {Whole};
  // Dimensions below K go whole, K is cut into chunks, the ones above it run one index at a time.
  const int64_t Chunk = std::max<int64_t>(1, MaxValues / P);
  std::vector<TRange7> Blocks;
  // Holds the current index of each dimension above K; the entries up to K are not used.
  std::array<int32_t, 7> Outer{1, 1, 1, 1, 1, 1, 1};
  for (;;) {
    for (int64_t S = 1; S <= D[K]; S += Chunk) {
      TRange7 R = Whole;
      R.First[K] = static_cast<int32_t>(S);
      R.Last[K] = static_cast<int32_t>(std::min(S + Chunk - 1, D[K]));
      // Pinning the higher dimensions to one index keeps a block contiguous in storage order, so
      // the data records joined together give the array in order.
      for (int J = K + 1; J < 7; ++J) R.First[J] = R.Last[J] = Outer[J];
      Blocks.push_back(R);
    }
    // Steps the outer indices like an odometer: one that passes its size goes back to 1 and
    // carries to the next. Reaching 7 means that all combinations are done, which holds at once
    // when K is the last dimension.
    int J = K + 1;
    while (J < 7 && ++Outer[J] > D[J]) Outer[J++] = 1;
    if (J >= 7) break;
  }
  return Blocks;
}

TBytes FullLeadBody(const std::vector<int32_t>& Dims, int32_t NBlocks) {
  TBytes B;
  B.Long(7);
  for (const int64_t S : Pad7(Dims)) B.Long(static_cast<int32_t>(S));
  return B.Long(NBlocks);
}

// The counter, then first and last index of each dimension in turn, not all firsts followed by all
// lasts.
TBytes FullLimitsBody(int32_t Counter, const TRange7& R) {
  TBytes B;
  B.Long(Counter);
  for (int K = 0; K < 7; ++K) B.Long(R.First[K]).Long(R.Last[K]);
  return B;
}

// WriteFull builds this same layout itself, value by value, so a change to the layout has to be
// made in both places.
TBytes FullDataBody(int32_t Counter, std::span<const double> Values, bool Double) {
  TBytes B;
  B.Buf.reserve(4 + Values.size() * (Double ? 8 : 4));
  B.Long(Counter);
  AppendReals(B, Values, Double);
  return B;
}

void WriteFull(THarWriter& H, const TFullArray& A) {
  const int64_t Width = A.Double ? 8 : 4;
  const std::vector<TRange7> Blocks =
      A.Blocks.empty() ? FullBlocks(A.Dims, PerRecord(H, kLeadBytes + 4, Width)) : A.Blocks;
  const std::array<int64_t, 7> D = Pad7(A.Dims);
  // The distance between neighbours along each dimension: sizes {2, 3} give the strides 1, 2, and
  // then 6 for the rest.
  std::array<int64_t, 7> Stride{};
  int64_t NumVals = 1;
  for (int K = 0; K < 7; ++K) {
    Stride[K] = NumVals;
    NumVals *= D[K];
  }
  H.Rec(FullLeadBody(A.Dims, static_cast<int32_t>(Blocks.size())));
  const std::vector<int64_t> Counters = Widen(A.Counters);
  for (size_t I = 0; I < Blocks.size(); ++I) {
    const TRange7& R = Blocks[I];
    // The limits record and the data record after it carry the same counter.
    const int32_t Counter = static_cast<int32_t>(CounterOf(Counters, I, Blocks.size()));
    H.Rec(FullLimitsBody(Counter, R));
    int64_t NBlock = 1;
    // A range whose last index is below its first counts as empty rather than giving a negative
    // size.
    for (int K = 0; K < 7; ++K) NBlock *= std::max<int64_t>(0, int64_t{R.Last[K]} - R.First[K] + 1);
    TBytes Body;
    Body.Buf.reserve(static_cast<size_t>(4 + NBlock * Width));
    Body.Long(Counter);
    std::array<int64_t, 7> Idx{};
    for (int K = 0; K < 7; ++K) Idx[K] = R.First[K];
    // The body is built one block at a time, so a generated array never has to exist as a whole
    // list of values here.
    for (int64_t V = 0; V < NBlock; ++V) {
      int64_t Flat = 0;
      bool In = true;
      for (int K = 0; K < 7; ++K) {
        In = In && Idx[K] >= 1 && Idx[K] <= D[K];
        // With sizes {2, 3}, the index pair (2, 3) gives 1 * 1 + 2 * 2 = 5, the last of six
        // values.
        Flat += (Idx[K] - 1) * Stride[K];
      }
      double X = 0.0;
      // Given values take precedence over the generator, even where the list is too short; the
      // cells it lacks become 0, as do those outside the array.
      if (In && !A.Values.empty()) {
        if (Flat < static_cast<int64_t>(A.Values.size())) X = A.Values[static_cast<size_t>(Flat)];
      } else if (In && A.Gen) {
        X = A.Gen(Flat);
      }
      if (A.Double) {
        Body.Double(X);
      } else {
        Body.Single(static_cast<float>(X));
      }
      // Advances dimension 1 first; an index that passes its last value returns to its first and
      // the loop moves on to the next dimension.
      for (int K = 0; K < 7 && ++Idx[K] > R.Last[K]; ++K) Idx[K] = R.First[K];
    }
    H.Rec(Body);
  }
}

// ---- sparse storage ----

TBytes SparseLeadBody(int32_t NNZ, int32_t PosBytes, int32_t ValBytes) {
  return TBytes().Long(NNZ).Long(PosBytes).Long(ValBytes);
}

// All positions come before all values, and the count of this record is taken from Positions.
TBytes SparseDataBody(int32_t Counter, int32_t Total, std::span<const int32_t> Positions,
                      std::span<const double> Values, bool Double) {
  TBytes B;
  B.Buf.reserve(12 + Positions.size() * 4 + Values.size() * (Double ? 8 : 4));
  B.Long(Counter).Long(Total).Long(static_cast<int32_t>(Positions.size()));
  AppendInts(B, Positions);
  AppendReals(B, Values, Double);
  return B;
}

void WriteSparse(THarWriter& H, const TSparseArray& A) {
  // Count is used only with a generator; otherwise the length of Positions decides.
  const int64_t N = A.Entry ? A.Count : static_cast<int64_t>(A.Positions.size());
  // A given NNZ changes the announced numbers, here and in the default Total, but not how many
  // entries are written.
  const int32_t NNZ = A.NNZ.value_or(static_cast<int32_t>(N));
  H.Rec(SparseLeadBody(NNZ, A.PosBytes, A.ValBytes.value_or(A.Double ? 8 : 4)));
  // An entry costs 4 bytes of position plus its value. With a limit of 1000 bytes, 123 single or
  // 82 double entries fit after the 16 fixed bytes.
  const int64_t PerRec = PerRecord(H, kLeadBytes + 12, 4 + (A.Double ? 8 : 4));
  const std::vector<int64_t> Counts = SplitCounts(N, PerRec, Widen(A.Split));
  const std::vector<int64_t> Counters = Widen(A.Counters);
  int64_t From = 0;
  std::vector<int32_t> Pos;
  std::vector<double> Val;
  for (size_t R = 0; R < Counts.size(); ++R) {
    Pos.clear();
    Val.clear();
    // A given split that asks for more than N entries gets a shorter record, and its count field
    // shrinks with it; strings and version-3 data are padded instead.
    for (int64_t I = From; I < From + Counts[R] && I < N; ++I) {
      if (A.Entry) {
        const std::pair<int32_t, double> E = A.Entry(I);
        Pos.push_back(E.first);
        Val.push_back(E.second);
      } else {
        Pos.push_back(A.Positions[static_cast<size_t>(I)]);
        // A position without a matching value is written with 0.
        Val.push_back(I < static_cast<int64_t>(A.Values.size()) ? A.Values[static_cast<size_t>(I)]
                                                                : 0.0);
      }
    }
    const int32_t Counter = static_cast<int32_t>(CounterOf(Counters, R, Counts.size()));
    H.Rec(SparseDataBody(Counter, A.Total.value_or(NNZ), Pos, Val, A.Double));
    From += Counts[R];
  }
}

// ---- version-3 data ----

TBytes V3DataBody(int64_t Counter, int64_t N, int64_t Unused, const TBytes& Values) {
  // The three 8-byte fields make up the 24 that WriteV3Data allows for when it sizes its records.
  TBytes B;
  B.Buf.reserve(24 + Values.Size());
  B.Int64(Counter).Int64(N).Int64(Unused).Raw(Values);
  return B;
}

void WriteV3Data(THarWriter& H, const TV3Data& D) {
  const bool Ints = D.Kind == 'i';
  const int64_t Width = D.Kind == 'd' ? 8 : 4;
  int64_t N = Product(D.Sizes);
  // The length of a given list decides how much is written, while the sizes record still follows
  // Sizes. Integers have no generator, so an empty Ints gives one record without values.
  if (Ints) N = static_cast<int64_t>(D.Ints.size());
  if (!Ints && !D.Reals.empty()) N = static_cast<int64_t>(D.Reals.size());
  H.Rec(V3FirstBody());
  H.Rec(V3SizesBody(Product(D.Sizes), D.Sizes));
  const std::vector<int64_t> Counts = SplitCounts(N, PerRecord(H, kLeadBytes + 24, Width), D.Split);
  int64_t From = 0;
  for (size_t R = 0; R < Counts.size(); ++R) {
    TBytes Values;
    Values.Buf.reserve(static_cast<size_t>(Counts[R] * Width));
    for (int64_t I = From; I < From + Counts[R]; ++I) {
      // A given split may run past N; the extra places are filled with zeros so that the record
      // holds the count it states.
      const bool Have = I < N;
      if (Ints) {
        Values.Long(Have ? D.Ints[static_cast<size_t>(I)] : 0);
        continue;
      }
      double X = 0.0;
      if (Have) X = D.Reals.empty() ? (D.Gen ? D.Gen(I) : 0.0) : D.Reals[static_cast<size_t>(I)];
      if (D.Kind == 'd') {
        Values.Double(X);
      } else {
        Values.Single(static_cast<float>(X));
      }
    }
    // The third field gets From, the number of values in the records before this one: 0 in the
    // first record, then 1000 if that one held 1000 values.
    H.Rec(V3DataBody(CounterOf(D.Counters, R, Counts.size()), Counts[R], From, Values));
    From += Counts[R];
  }
}

// ---- value encoding ----

void AppendInts(TBytes& B, std::span<const int32_t> V) {
  for (const int32_t X : V) B.Long(X);
}

// Double must agree with the width used to size the record; without it each value is rounded to
// single precision.
void AppendReals(TBytes& B, std::span<const double> V, bool Double) {
  for (const double X : V) {
    if (Double) {
      B.Double(X);
    } else {
      B.Single(static_cast<float>(X));
    }
  }
}

}  // namespace tabulor::writer
