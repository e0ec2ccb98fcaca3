// Real arrays stored in full or sparse form, and the conversions of values taken from records.
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>
#include <utility>

#include "har/hardata.h"
#include "records/lheyfile.h"
#include "support/errors.h"
#include "support/mystrucs.h"
#include "support/newdim.h"
#include "support/ptrarith.h"

namespace tabulor {
namespace {

constexpr uint32_t kSingleExponent = 0x7F800000u;
// Values are copied and checked in slices of this many, so that the check finds them in cache.
constexpr int64_t kSlice = 4096;
constexpr int64_t kMaxInt32 = std::numeric_limits<int32_t>::max();
// Values read straight from the file come a megabyte at a time and are checked as each slice
// lands: smaller slices cost more in system calls than they gain in cache.
constexpr int64_t kDirectSlice = int64_t{1} << 18;

// The real size on file: 8 for the double-precision types, else 4.
int32_t SizReal(const THeadRecz& Header) {
  return (Header.HeadType == "DL" || Header.HeadType == "DE") ? 8 : 4;
}

// The number of values of an array of these Dims, refused when a size is negative or when it
// does not fit in 32 bits. False with the message, without suffix.
bool ArrayTotal(const TDims7& Dims, int64_t& Total, std::string& ErrMsg) {
  Total = 1;
  for (size_t K = 1; K <= 7; ++K) {
    if (Dims[K] < 0) {
      ErrMsg = "Dimension < 0";
      return false;
    }
  }
  for (size_t K = 1; K <= 7; ++K) {
    if (Dims[K] == 0) {
      Total = 0;
      return true;
    }
  }
  for (size_t K = 1; K <= 7; ++K) {
    Total *= Dims[K];
    if (Total > kMaxInt32) {
      ErrMsg = "Too many values in array (" + DimSizesText(Dims, 7) + ")";
      return false;
    }
  }
  return true;
}

// The values of a slice are checked this many at a time: a chunk without a bad value, the common
// case, is passed over by one branch-free test that the compiler vectorises.
constexpr int64_t kCheckChunk = 256;
// Doubles come from the file through a slice of RecBuf this many at a time (256 KB), small
// enough to stay in cache while they are rounded into place. The slice starts past the prefix of
// any record that reads doubles.
constexpr int64_t kDoubleSlice = int64_t{1} << 15;
constexpr int64_t kScratchOffset = 64;

// The double whose little-endian bytes are at P.
double LoadDouble(const uint8_t* P) {
  if constexpr (kLittleEndian) {
    double D = 0;
    std::memcpy(&D, P, sizeof D);
    return D;
  } else {
    return PeekDouble(P);
  }
}

// The upper 32 bits of the little-endian double at P: sign, exponent and the top of the fraction.
uint32_t HighWord(const uint8_t* P) {
  if constexpr (kLittleEndian) {
    uint32_t W = 0;
    std::memcpy(&W, P + 4, sizeof W);
    return W;
  } else {
    return PeekU32(P + 4);
  }
}

// Doubles whose magnitude has a smaller upper word than the largest single's are finite and lie
// strictly inside the range of singles.
constexpr uint32_t kSingleRangeHigh =
    static_cast<uint32_t>(std::bit_cast<uint64_t>(double{std::numeric_limits<float>::max()}) >> 32);

// Rounds N doubles into Dest as DoubleToSingle does; with FixBad each infinity or NaN that
// results is replaced by FixBadSingle and counted, which gives what FixBadDouble before the
// rounding and FixBadSingle after it give together: every bad double and every double beyond
// the range of singles becomes 424242.0 and counts once. A chunk whose values all lie inside the
// range, the common case, is found by one vectorised test on the upper words and rounded by plain
// conversion; any other chunk takes the careful path value by value.
int64_t RoundDoublesFixed(float* Dest, const uint8_t* Src, int64_t N, bool FixBad) {
  int64_t Count = 0;
  for (int64_t Done = 0; Done < N; Done += kCheckChunk) {
    const int64_t Take = N - Done < kCheckChunk ? N - Done : kCheckChunk;
    const uint8_t* From = Src + 8 * Done;
    float* To = Dest + Done;
    uint32_t Outside = 0;
    for (int64_t I = 0; I < Take; ++I) {
      Outside |= static_cast<uint32_t>((HighWord(From + 8 * I) & 0x7FFFFFFFu) >= kSingleRangeHigh);
    }
    if (Outside == 0) {
      for (int64_t I = 0; I < Take; ++I) To[I] = static_cast<float>(LoadDouble(From + 8 * I));
      continue;
    }
    for (int64_t I = 0; I < Take; ++I) {
      To[I] = DoubleToSingle(LoadDouble(From + 8 * I));
      if (FixBad && FixBadSingle(To[I])) ++Count;
    }
  }
  return Count;
}

bool AnyBadSingle(const float* P, int64_t N) {
  uint32_t Bad = 0;
  for (int64_t I = 0; I < N; ++I) {
    uint32_t Bits = 0;
    std::memcpy(&Bits, P + I, sizeof Bits);
    Bad |= static_cast<uint32_t>((Bits & kSingleExponent) == kSingleExponent);
  }
  return Bad != 0;
}

// Runs of at least this many bytes are read straight into place, one by one; shorter ones come
// from the whole record in RecBuf, where a run costs less than a read.
constexpr int64_t kStraightRunBytes = 4096;

// Moves Idx to the first index of the next run: dimensions Outer to 7 count up from First to
// Last, the lowest fastest. False when the block has no further run.
bool NextRun(std::array<int64_t, 8>& Idx, const std::array<int64_t, 8>& First,
             const std::array<int64_t, 8>& Last, size_t Outer) {
  size_t D = Outer;
  while (D <= 7 && ++Idx[D] > Last[D]) {
    Idx[D] = First[D];
    ++D;
  }
  return D <= 7;
}

// The array of these Dims, zero, and its number of values. An array that the memory cannot hold
// is refused as its allocation refuses it, also when its count is beyond 32 bits. False with the
// message, without suffix.
bool MakeArray(const TDims7& Dims, TMat7& Array, int64_t& Total, std::string& ErrMsg) {
  if (!ArrayTotal(Dims, Total, ErrMsg)) {
    std::string Memory;
    if (!RealMat7Fits(Dims, Memory)) ErrMsg = std::move(Memory);
    return false;
  }
  return AllocRealMat7(Array, Dims, ErrMsg);
}

// The index ranges of a limits record: First[k]..Last[k] along dimension k (Dims[8 - k]).
struct TFullBlock {
  std::array<int64_t, 8> First{};
  std::array<int64_t, 8> Last{};
  int64_t Values = 1;  // the product of the extents, held as TimesExtent holds it
  bool Inside = true;  // no range runs backwards, and an empty block or every range in the array
};

TFullBlock TakeLimits(const uint8_t* Prefix, const TDims7& Dims) {
  TFullBlock B;
  for (size_t D = 1; D <= 7; ++D) {
    B.First[D] = PeekLong(Prefix + 4 + 8 * (static_cast<int64_t>(D) - 1));
    B.Last[D] = PeekLong(Prefix + 8 + 8 * (static_cast<int64_t>(D) - 1));
    const int64_t Extent = B.Last[D] - B.First[D] + 1;
    B.Values = TimesExtent(B.Values, Extent);
    if (Extent < 0) B.Inside = false;
  }
  for (size_t D = 1; B.Inside && B.Values != 0 && D <= 7; ++D) {
    if (B.First[D] < 1 || B.Last[D] > Dims[8 - D]) B.Inside = false;
  }
  return B;
}

// The first value of a data record as a single, unchecked.
float FirstValue(const uint8_t* Values, int32_t Size) {
  return Size == 8 ? DoubleToSingle(PeekDouble(Values)) : PeekSingle(Values);
}

// The runs of a block, one at a time: each holds Run values that lie one after another in the
// array, the present one from the array position Offset. Dimensions Outer to 7 step from run to
// run (NextRun); a copy walks the runs again from where it was made.
struct TRunWalk {
  const TFullBlock* Block;
  const std::array<int64_t, 8>* Stride;
  int64_t Run = 0;
  size_t Outer = 2;
  std::array<int64_t, 8> Idx{};

  [[nodiscard]] int64_t Offset() const {
    int64_t Off = Block->First[1] - 1;
    for (size_t D = 2; D <= 7; ++D) Off += (Idx[D] - 1) * (*Stride)[8 - D];
    return Off;
  }
  [[nodiscard]] bool Next() { return NextRun(Idx, Block->First, Block->Last, Outer); }
};

// The runs of a block, from its first. The run of dimension 1 grows into one contiguous run over
// the next dimensions while those below are covered whole, and over every dimension where the
// block takes a single index: a block of whole planes and a chunk of the last dimension is one
// run. B and Stride must outlive the walk.
TRunWalk MergeRuns(const TFullBlock& B, const TDims7& Dims, const std::array<int64_t, 8>& Stride) {
  TRunWalk W{&B, &Stride};
  W.Run = B.Last[1] - B.First[1] + 1;
  bool Whole = B.First[1] == 1 && B.Last[1] == Dims[7];
  while (W.Outer <= 7 && (Whole || B.First[W.Outer] == B.Last[W.Outer])) {
    W.Run *= B.Last[W.Outer] - B.First[W.Outer] + 1;
    Whole = Whole && B.First[W.Outer] == 1 && B.Last[W.Outer] == Dims[8 - W.Outer];
    ++W.Outer;
  }
  W.Idx = B.First;
  return W;
}

// Announces every run of the block to the fill account of Array and commits the fill, which asks
// for huge pages where the runs fill them. False, with the refusal for memory, when the run
// cannot hold the pages.
bool AnnounceRuns(TMat7& Array, TRunWalk Walk, const TDims7& Dims, std::string& ErrMsg) {
  TBlockFill Fill(Array.Data);
  do Fill.Run(Walk.Offset(), Walk.Run);
  while (Walk.Next());
  if (Fill.Commit()) return true;
  ErrMsg = Mat7MemoryRefusal(Dims, etReal, Fill.RoomKB());
  return false;
}

// The runs from the file straight to their place, one at a time: singles as they lie, doubles
// through a slice of RecBuf that stays in cache while it is rounded into place. A block that is
// one contiguous run is read in one go. With TakeScalar the block's first value, as it is on
// file, becomes Scalar before the bad values are replaced.
bool ReadRunsStraight(TInFile& File, TRecRest& Rest, TRunWalk Walk, int32_t Size, bool TakeScalar,
                      TMat7& Array, float& Scalar, std::string& ErrMsg) {
  for (bool FirstRun = true;; FirstRun = false) {
    float* Dest = Array.Data.get() + Walk.Offset();
    const bool Read =
        Size == 4
            ? ReadSinglesInto(File, Rest, Dest, Walk.Run, !TakeScalar, Array.BadValueCount, ErrMsg)
            : ReadDoublesInto(File, Rest, Dest, Walk.Run, !TakeScalar, Array.BadValueCount, ErrMsg);
    if (!Read) return false;
    if (TakeScalar) {
      if (FirstRun) Scalar = Dest[0];
      Array.BadValueCount += FixBadRun(Dest, Walk.Run);
    }
    if (!Walk.Next()) return true;
  }
}

// The runs copied to their place from the record read whole into RecBuf, where a short run costs
// less than a read of its own. With TakeScalar the record's first value, as it is on file, becomes
// Scalar.
bool CopyRunsFromRecBuf(TInFile& File, TRecRest& Rest, TRunWalk Walk, int32_t Size, bool TakeScalar,
                        TMat7& Array, float& Scalar, std::string& ErrMsg) {
  const uint8_t* Data = nullptr;
  if (!ReadRestToRecBuf(File, Rest, 4, Data, ErrMsg)) return false;
  if (TakeScalar) Scalar = FirstValue(Data, Size);
  const uint8_t* Cur = Data;
  do {
    float* Dest = Array.Data.get() + Walk.Offset();
    Array.BadValueCount +=
        Size == 8 ? StoreDoublesFixed(Dest, Cur, Walk.Run) : StoreSinglesFixed(Dest, Cur, Walk.Run);
    Cur += Walk.Run * Size;
  } while (Walk.Next());
  return true;
}

}  // namespace

float DoubleToSingle(double X) {
  // Half a unit in the last place above the largest single: from here on X rounds to infinity.
  constexpr double kRoundsToInfinity = 0x1.ffffffp+127;
  constexpr float kMaxSingle = std::numeric_limits<float>::max();
  const double A = std::fabs(X);
  if (A > kMaxSingle) {
    const float Big = A >= kRoundsToInfinity ? std::numeric_limits<float>::infinity() : kMaxSingle;
    return std::signbit(X) ? -Big : Big;
  }
  return static_cast<float>(X);
}

void StoreSingles(float* Dest, const uint8_t* Src, int64_t N) {
  if constexpr (kLittleEndian) {
    if (N > 0) std::memcpy(Dest, Src, static_cast<size_t>(N) * sizeof(float));
  } else {
    for (int64_t I = 0; I < N; ++I) Dest[I] = PeekSingle(Src + 4 * I);
  }
}

int64_t FixBadRun(float* P, int64_t N) {
  int64_t Count = 0;
  for (int64_t Done = 0; Done < N; Done += kCheckChunk) {
    const int64_t Take = N - Done < kCheckChunk ? N - Done : kCheckChunk;
    float* Chunk = P + Done;
    if (!AnyBadSingle(Chunk, Take)) continue;
    for (int64_t I = 0; I < Take; ++I) {
      if (FixBadSingle(Chunk[I])) ++Count;
    }
  }
  return Count;
}

void RoundDoubles(float* Dest, const uint8_t* Src, int64_t N) {
  (void)RoundDoublesFixed(Dest, Src, N, false);
}

int64_t StoreSinglesFixed(float* Dest, const uint8_t* Src, int64_t N) {
  int64_t Count = 0;
  for (int64_t Done = 0; Done < N; Done += kSlice) {
    const int64_t Take = N - Done < kSlice ? N - Done : kSlice;
    StoreSingles(Dest + Done, Src + 4 * Done, Take);
    Count += FixBadRun(Dest + Done, Take);
  }
  return Count;
}

int64_t StoreDoublesFixed(float* Dest, const uint8_t* Src, int64_t N) {
  return RoundDoublesFixed(Dest, Src, N, true);
}

bool ReadRestToRecBuf(TInFile& File, TRecRest& Rest, int32_t PrefixBytes, const uint8_t*& Data,
                      std::string& ErrMsg) {
  uint8_t* Dest = RecBuf() + 4 + PrefixBytes;
  if (!GetRecBufRead(File, Rest, Dest, Rest.Left, ErrMsg)) return false;
  Data = Dest;
  return true;
}

void RefuseRecord(TInFile& File, TRecRest& Rest, std::string_view Text, std::string& ErrMsg) {
  if (GetRecBufEnd(File, Rest, ErrMsg)) ErrMsg.assign(Text);
}

bool ReadSinglesInto(TInFile& File, TRecRest& Rest, float* Dest, int64_t N, bool FixBad,
                     int64_t& BadCount, std::string& ErrMsg) {
  for (int64_t Done = 0; Done < N; Done += kDirectSlice) {
    const int64_t Take = N - Done < kDirectSlice ? N - Done : kDirectSlice;
    auto* Bytes = reinterpret_cast<uint8_t*>(Dest + Done);
    if (!GetRecBufRead(File, Rest, Bytes, 4 * Take, ErrMsg)) return false;
    if constexpr (!kLittleEndian) {
      for (int64_t I = 0; I < Take; ++I) Dest[Done + I] = PeekSingle(Bytes + 4 * I);
    }
    if (FixBad) BadCount += FixBadRun(Dest + Done, Take);
  }
  return true;
}

bool ReadDoublesInto(TInFile& File, TRecRest& Rest, float* Dest, int64_t N, bool FixBad,
                     int64_t& BadCount, std::string& ErrMsg) {
  uint8_t* Scratch = RecBuf() + kScratchOffset;
  for (int64_t Done = 0; Done < N; Done += kDoubleSlice) {
    const int64_t Take = N - Done < kDoubleSlice ? N - Done : kDoubleSlice;
    if (!GetRecBufRead(File, Rest, Scratch, 8 * Take, ErrMsg)) return false;
    BadCount += RoundDoublesFixed(Dest + Done, Scratch, Take, FixBad);
  }
  return true;
}

void SparseStrides(const TDims7& Dims, int64_t Total, std::array<int64_t, 8>& Weights) {
  int64_t T = Total;
  Weights[0] = 0;
  for (size_t J = 1; J <= 7; ++J) {
    T = Dims[J] > 0 ? T / Dims[J] : 0;
    Weights[J] = T;
  }
}

void OffsetToIndices(int64_t Position, const TDims7& Dims, const std::array<int64_t, 8>& Weights,
                     std::array<int32_t, 8>& Indices) {
  int64_t R = Position - 1;
  Indices[0] = 0;
  for (size_t J = 1; J <= 7; ++J) {
    if (Dims[J] <= 1) {
      Indices[J] = 1;
    } else {
      const int64_t Q = R / Weights[J];
      Indices[J] = static_cast<int32_t>(Q + 1);
      R -= Q * Weights[J];
    }
  }
}

bool GetRLData(TInFile& File, THeadRecz* Header, bool Fujitsu, std::string& ErrMsg) {
  constexpr std::string_view Me = " [GetRLData]";
  if (IsNilPtr(Header, ErrMsg)) return Up(ErrMsg, Me);
  const int32_t Size = SizReal(*Header);
  const TDims7& Dims = Header->Dims;
  const uint8_t* Prefix = nullptr;
  const uint8_t* Data = nullptr;
  int32_t NElems = 0;
  if (!GetRecBuf(File, Prefix, 36, Data, NElems, 1, Fujitsu, ErrMsg)) return Up(ErrMsg, Me);
  int64_t Total = 0;
  TMat7 Local;
  if (!MakeArray(Dims, Local, Total, ErrMsg)) return Up(ErrMsg, Me);
  ChargeAsFilled(Local.Data);
  const std::array<int64_t, 8> Stride = Strides7(Dims);
  int32_t Counter = 0;
  do {
    if (!GetRecBuf(File, Prefix, 60, Data, NElems, 1, Fujitsu, ErrMsg)) return Up(ErrMsg, Me);
    const TFullBlock Block = TakeLimits(Prefix, Dims);
    TRecRest Rest;
    if (!GetRecBufBegin(File, Prefix, 4, NElems, Size, Rest, Fujitsu, ErrMsg)) {
      return Up(ErrMsg, Me);
    }
    Counter = PeekLong(Prefix);
    // The count comes first, then where the block lies; either refusal waits for the record's
    // framing.
    if (NElems != Block.Values || !Block.Inside) {
      RefuseRecord(File, Rest,
                   NElems != Block.Values ? "RL record wrong length" : "RL block outside array",
                   ErrMsg);
      return Up(ErrMsg, Me);
    }
    // The scalar of an array without dimensions is the last record's first value as stored on
    // file, bad or not.
    const bool TakeScalar = Counter == 1 && Header->NDim == 0 && Block.Values >= 1;
    if (Block.Values > 0) {
      const TRunWalk Runs = MergeRuns(Block, Dims, Stride);
      if (!AnnounceRuns(Local, Runs, Dims, ErrMsg)) return Up(ErrMsg, Me);
      const bool Read =
          Runs.Run * Size >= kStraightRunBytes
              ? ReadRunsStraight(File, Rest, Runs, Size, TakeScalar, Local, Header->Scalar, ErrMsg)
              : CopyRunsFromRecBuf(File, Rest, Runs, Size, TakeScalar, Local, Header->Scalar,
                                   ErrMsg);
      if (!Read) return Up(ErrMsg, Me);
    }
    if (!GetRecBufEnd(File, Rest, ErrMsg)) return Up(ErrMsg, Me);
  } while (Counter != 1);
  Header->RealData = std::move(Local);
  return true;
}

bool GetRLSparseData(TInFile& File, THeadRecz* Header, bool Fujitsu, std::string& ErrMsg) {
  constexpr std::string_view Me = " [GetRLSparseData]";
  if (IsNilPtr(Header, ErrMsg)) return Up(ErrMsg, Me);
  const uint8_t* Prefix = nullptr;
  const uint8_t* Data = nullptr;
  int32_t NElems = 0;
  if (!GetRecBuf(File, Prefix, 12, Data, NElems, 1, Fujitsu, ErrMsg)) return Up(ErrMsg, Me);
  const int32_t NNZ = PeekLong(Prefix);
  const int32_t IntSize = PeekLong(Prefix + 4);
  const int32_t RealSize = PeekLong(Prefix + 8);
  const int32_t Size = SizReal(*Header);
  if (IntSize != 4) {
    return Fail(ErrMsg, "Expected 4 byte integer kind: found " + std::to_string(IntSize), Me);
  }
  if (RealSize != Size) {
    return Fail(
        ErrMsg,
        "Expected " + std::to_string(Size) + " byte real kind: found " + std::to_string(RealSize),
        Me);
  }
  // NNZ sizes nothing: positions land in the array, and its count is compared only at the end.
  int64_t Total = 0;
  TMat7 Local;
  if (!MakeArray(Header->Dims, Local, Total, ErrMsg)) return Up(ErrMsg, Me);
  ChargeAsFilled(Local.Data);
  const int32_t PerValue = Size == 8 ? 3 : 2;
  int64_t NRead = 0;
  int32_t KREC = 0;
  do {
    if (!GetRecBuf(File, Prefix, 12, Data, NElems, 4, Fujitsu, ErrMsg)) return Up(ErrMsg, Me);
    KREC = PeekLong(Prefix);
    const int32_t TOTAL = PeekLong(Prefix + 4);
    const int32_t Nhere = PeekLong(Prefix + 8);
    if (NElems / PerValue != Nhere) {
      ErrMsg = "Nhere(" + std::to_string(Nhere) + ") <>(Extra(" + std::to_string(NElems) +
               ") div " + std::to_string(PerValue) + ") at KREC=" + std::to_string(KREC);
      return Up(ErrMsg, Me);
    }
    if (TOTAL != NNZ) return Fail(ErrMsg, "TOTAL <> NNZ", Me);
    const uint8_t* Values = Data + 4 * int64_t{Nhere};
    // Every position is checked, and announced to the fill, before any value lands.
    TBlockFill Fill(Local.Data);
    for (int32_t I = 0; I < Nhere; ++I) {
      const int32_t Pos = PeekLong(Data + 4 * int64_t{I});
      if (Pos < 0) return Fail(ErrMsg, "unexpected offset<0", Me);
      if (Pos == 0 || Pos > Total) {
        ErrMsg =
            "unexpected offset=" + std::to_string(Pos) + " outside 1.." + std::to_string(Total);
        return Up(ErrMsg, Me);
      }
      Fill.Run(int64_t{Pos} - 1, 1);
    }
    if (!Fill.Commit()) {
      return Fail(ErrMsg, Mat7MemoryRefusal(Header->Dims, etReal, Fill.RoomKB()), Me);
    }
    for (int32_t I = 0; I < Nhere; ++I) {
      const int32_t Pos = PeekLong(Data + 4 * int64_t{I});
      // Positions count in the array's own order, dimension 1 fastest: position Pos is
      // element Pos - 1 of the block, the offset that OffsetToIndices and the strides give.
      float Value = Size == 8 ? DoubleToSingle(PeekDouble(Values + 8 * int64_t{I}))
                              : PeekSingle(Values + 4 * int64_t{I});
      if (FixBadSingle(Value)) ++Local.BadValueCount;  // also a double that rounds to infinity
      Local.Data[Pos - 1] = Value;
      ++NRead;
    }
    // A position named twice takes its later value. More positions than NNZ are refused only
    // before the last record; there they meet the count check below.
    if (KREC != 1 && NRead > NNZ) {
      ErrMsg = "NRead(" + std::to_string(NRead) + ") > NNZ(" + std::to_string(NNZ) + ")";
      return Up(ErrMsg, Me);
    }
  } while (KREC != 1);
  if (NRead != NNZ) {
    ErrMsg = "NRead(" + std::to_string(NRead) + ") <> NNZ(" + std::to_string(NNZ) + ")";
    return Up(ErrMsg, Me);
  }
  Header->RealData = std::move(Local);
  return true;
}

}  // namespace tabulor
