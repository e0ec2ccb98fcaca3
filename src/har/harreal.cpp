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
// Values read straight from the file come in slices of 4 MB: more than the file's block, so that
// the system reads them into place, and little enough that each is checked while in cache.
constexpr int64_t kDirectSlice = int64_t{1} << 20;
// Runs are first scanned for bad values this many at a time, a loop the compiler vectorises.
constexpr int64_t kScan = 1024;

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

// The first value of a data record as a single, unchecked.
float FirstValue(const uint8_t* Values, int32_t Size) {
  return Size == 8 ? DoubleToSingle(PeekDouble(Values)) : PeekSingle(Values);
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
  for (int64_t From = 0; From < N; From += kScan) {
    const int64_t To = N - From < kScan ? N : From + kScan;
    uint32_t Any = 0;
    for (int64_t I = From; I < To; ++I) {
      uint32_t Bits = 0;
      std::memcpy(&Bits, P + I, sizeof Bits);
      Any |= static_cast<uint32_t>((Bits & kSingleExponent) == kSingleExponent);
    }
    if (Any == 0) continue;
    for (int64_t I = From; I < To; ++I) {
      if (FixBadSingle(P[I])) ++Count;
    }
  }
  return Count;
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
  int64_t Count = 0;
  for (int64_t I = 0; I < N; ++I) {
    double D = PeekDouble(Src + 8 * I);
    if (FixBadDouble(D)) ++Count;
    float F = DoubleToSingle(D);
    if (FixBadSingle(F)) ++Count;
    Dest[I] = F;
  }
  return Count;
}

bool ReadRestToRecBuf(TInFile& File, TRecRest& Rest, int32_t PrefixBytes, const uint8_t*& Data,
                      std::string& ErrMsg) {
  uint8_t* Dest = RecBuf() + 4 + PrefixBytes;
  if (!GetRecBufRead(File, Rest, Dest, Rest.Left, ErrMsg)) return false;
  Data = Dest;
  return true;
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
  if (!ArrayTotal(Dims, Total, ErrMsg)) return Up(ErrMsg, Me);
  TMat7 Local;
  if (!AllocRealMat7(Local, Dims, ErrMsg)) return Up(ErrMsg, Me);
  const std::array<int64_t, 8> Stride = Strides7(Dims);
  int32_t Counter = 0;
  do {
    if (!GetRecBuf(File, Prefix, 60, Data, NElems, 1, Fujitsu, ErrMsg)) return Up(ErrMsg, Me);
    // First[k]..Last[k] along dimension k, which is Dims[8 - k].
    std::array<int64_t, 8> First{};
    std::array<int64_t, 8> Last{};
    bool Empty = false;
    bool Inside = true;
    for (int32_t K = 1; K <= 7; ++K) {
      const auto D = static_cast<size_t>(K);
      First[D] = PeekLong(Prefix + 4 + 8 * (int64_t{K} - 1));
      Last[D] = PeekLong(Prefix + 8 + 8 * (int64_t{K} - 1));
      if (Last[D] < First[D] - 1) Inside = false;
      if (Last[D] == First[D] - 1) Empty = true;
    }
    int64_t Expected = 0;
    if (Inside && !Empty) {
      Expected = 1;
      for (size_t D = 1; D <= 7; ++D) {
        if (First[D] < 1 || Last[D] > Dims[8 - D]) Inside = false;
        Expected *= Last[D] - First[D] + 1;  // at most Total once every range is inside
        if (!Inside) break;
      }
    }
    if (!Inside) return Fail(ErrMsg, "RL block outside array", Me);
    TRecRest Rest;
    if (!GetRecBufBegin(File, Prefix, 4, NElems, Size, Rest, Fujitsu, ErrMsg)) {
      return Up(ErrMsg, Me);
    }
    Counter = PeekLong(Prefix);
    if (NElems != Expected) return Fail(ErrMsg, "RL record wrong length", Me);
    // The scalar of an array without dimensions is the last record's first value as stored on
    // file, bad or not.
    const bool TakeScalar = Counter == 1 && Header->NDim == 0 && Expected >= 1;
    if (Expected > 0) {
      // Dimensions that the block covers whole, from dimension 1 up, join the run of dimension 1
      // into one contiguous run.
      int64_t Run = Last[1] - First[1] + 1;
      size_t Outer = 2;
      while (Outer <= 7 && First[Outer - 1] == 1 && Last[Outer - 1] == Dims[9 - Outer]) {
        Run *= Last[Outer] - First[Outer] + 1;
        ++Outer;
      }
      // With a single index in every dimension left over, the block is that one run.
      bool OneRun = true;
      for (size_t D = Outer; D <= 7; ++D) OneRun = OneRun && First[D] == Last[D];
      std::array<int64_t, 8> Idx = First;
      auto Offset = [&Idx, &First, &Stride]() {
        int64_t Off = First[1] - 1;
        for (size_t D = 2; D <= 7; ++D) Off += (Idx[D] - 1) * Stride[8 - D];
        return Off;
      };
      if (OneRun && Size == 4) {
        // One contiguous run: the values go from the file straight to their place.
        float* Dest = Local.Data.get() + Offset();
        if (!ReadSinglesInto(File, Rest, Dest, Run, !TakeScalar, Local.BadValueCount, ErrMsg)) {
          return Up(ErrMsg, Me);
        }
        if (TakeScalar) {
          Header->Scalar = Dest[0];
          Local.BadValueCount += FixBadRun(Dest, Run);
        }
      } else {
        if (!ReadRestToRecBuf(File, Rest, 4, Data, ErrMsg)) return Up(ErrMsg, Me);
        if (TakeScalar) Header->Scalar = FirstValue(Data, Size);
        const uint8_t* Cur = Data;
        for (;;) {
          float* Dest = Local.Data.get() + Offset();
          Local.BadValueCount +=
              Size == 8 ? StoreDoublesFixed(Dest, Cur, Run) : StoreSinglesFixed(Dest, Cur, Run);
          Cur += Run * Size;
          size_t D = Outer;
          while (D <= 7 && ++Idx[D] > Last[D]) {
            Idx[D] = First[D];
            ++D;
          }
          if (D > 7) break;
        }
      }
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
  int64_t Total = 0;
  if (!ArrayTotal(Header->Dims, Total, ErrMsg)) return Up(ErrMsg, Me);
  if (!CheckRange(NNZ, 0, Total, "NNZ", ErrMsg)) return Up(ErrMsg, Me);
  TMat7 Local;
  if (!AllocRealMat7(Local, Header->Dims, ErrMsg)) return Up(ErrMsg, Me);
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
    if (NRead + Nhere > NNZ) {
      ErrMsg = "NRead(" + std::to_string(NRead + Nhere) + ") > NNZ(" + std::to_string(NNZ) + ")";
      return Up(ErrMsg, Me);
    }
    const uint8_t* Values = Data + 4 * int64_t{Nhere};
    for (int32_t I = 0; I < Nhere; ++I) {
      const int32_t Pos = PeekLong(Data + 4 * int64_t{I});
      if (Pos < 0) return Fail(ErrMsg, "unexpected offset<0", Me);
      if (Pos == 0 || Pos > Total) {
        ErrMsg =
            "unexpected offset=" + std::to_string(Pos) + " outside 1.." + std::to_string(Total);
        return Up(ErrMsg, Me);
      }
      // Positions count in the array's own order, dimension 1 fastest: position Pos is
      // element Pos - 1 of the block, the offset that OffsetToIndices and the strides give.
      float* Dest = Local.Data.get() + (Pos - 1);
      Local.BadValueCount += Size == 8 ? StoreDoublesFixed(Dest, Values + 8 * int64_t{I}, 1)
                                       : StoreSinglesFixed(Dest, Values + 4 * int64_t{I}, 1);
      ++NRead;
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
