// Version-3 data: the flat sequence of values, and its move into the version-1 form.
#include <cstdint>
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

constexpr int32_t kMaxV3Dims = 15;
constexpr int64_t kMaxInt32 = std::numeric_limits<int32_t>::max();
// The three 8-byte counts that open a data record after its 4 unread bytes.
constexpr int32_t kCountBytes = 24;

// Total := the product of Count sizes taken by Size(k), k = 1..Count; each must lie in 0 to
// 2^31 - 1, and so must the product. False with the message, without suffix.
template <typename TSizeOf>
bool SizeProduct(int32_t Count, TSizeOf Size, int64_t& Total, std::string& ErrMsg) {
  Total = 1;
  bool Zero = false;
  for (int32_t K = 1; K <= Count; ++K) {
    const int64_t S = Size(K);
    if (!CheckRange(S, 0, kMaxInt32, "V3 dimension size", ErrMsg)) return false;
    if (S == 0) Zero = true;
  }
  if (Zero) {
    Total = 0;
    return true;
  }
  for (int32_t K = 1; K <= Count; ++K) {
    Total *= Size(K);
    if (Total > kMaxInt32) {
      ErrMsg = "Too many values in V3 data";
      return false;
    }
  }
  return true;
}

}  // namespace

bool ReadV3Data(TInFile& File, bool Fujitsu, std::string_view V3Type, int64_t ExpectedTotal,
                TLongVec& V3IntValues, TSingleVec& V3RealValues, std::string& ErrMsg) {
  constexpr std::string_view Me = " [ReadV3Data]";
  ErrMsg.clear();
  const bool Ints = IsIntType(V3Type);
  const bool Doubles = IsDoubleType(V3Type);
  if (IsCharType(V3Type)) return Fail(ErrMsg, "IsChar not implemented here yet", Me);
  if (!Ints && !Doubles && !IsRealType(V3Type)) {
    return Fail(ErrMsg, "Unrecognized V3 Data Type " + std::string(V3Type), Me);
  }
  const uint8_t* Prefix = nullptr;
  const uint8_t* Data = nullptr;
  int32_t NElems = 0;
  if (!GetRecBuf(File, Prefix, 0, Data, NElems, 1, Fujitsu, ErrMsg)) return Up(ErrMsg, Me);
  if (NElems != 4) return Fail(ErrMsg, "Expect 4 bytes start of V3 1C data", Me);

  if (!GetRecBuf(File, Prefix, 12, Data, NElems, 1, Fujitsu, ErrMsg)) return Up(ErrMsg, Me);
  const int32_t D = PeekLong(Prefix + 8);
  if (!CheckRange(D, 0, kMaxV3Dims, "Number of dimensions", ErrMsg)) return Up(ErrMsg, Me);
  if (NElems < 8 * int64_t{D}) {
    ErrMsg = "Record too Short " + std::to_string(int64_t{16} + NElems) + "/" +
             std::to_string(16 + 8 * int64_t{D});
    return Up(ErrMsg, Me);
  }
  int64_t Total = 0;
  const auto SizeOf = [Data](int32_t K) { return PeekInt64(Data + 8 * (int64_t{K} - 1)); };
  if (!SizeProduct(D, SizeOf, Total, ErrMsg)) return Up(ErrMsg, Me);
  if (Total != ExpectedTotal) {
    ErrMsg = "V3 data holds " + std::to_string(Total) + " values but its header " +
             std::to_string(ExpectedTotal);
    return Up(ErrMsg, Me);
  }
  const int64_t Width = Doubles ? 8 : 4;

  // The vector of Total values passes the memory check whole (the real one as entries 0..Total)
  // but is made only as long as the rest of the file can fill, and grows should more values come.
  // Both vectors hold value j (1-based) at entry j - 1, so that the real block can become the
  // array's block as it is.
  const auto Total32 = static_cast<int32_t>(Total);
  if (Ints ? !LongVecFits(Total32, ErrMsg) : !SingleVecFits(Total32, ErrMsg)) {
    return Up(ErrMsg, Me);
  }
  const auto MakeInts = [](TLongVec& P, int64_t Count, std::string& Msg) {
    return AllocLongVec(P, static_cast<int32_t>(Count), Msg);
  };
  const auto MakeReals = [](TSingleVec& P, int64_t Count, std::string& Msg) {
    return AllocSingleVec(P, static_cast<int32_t>(Count - 1), Msg);
  };
  TLongVec IntValues;
  TSingleVec RealValues;
  const int64_t FirstCount = SlotsTheFileHolds(File, Total, Width);
  if (FirstCount > 0 && !(Ints ? MakeInts(IntValues, FirstCount, ErrMsg)
                               : MakeReals(RealValues, FirstCount, ErrMsg))) {
    return Up(ErrMsg, Me);
  }
  int64_t S = 0;
  for (;;) {
    TRecRest Rest;
    if (!GetRecBufBegin(File, Prefix, kCountBytes, NElems, 1, Rest, Fujitsu, ErrMsg)) {
      return Up(ErrMsg, Me);
    }
    const int64_t Counter = PeekInt64(Prefix);
    const int64_t N = PeekInt64(Prefix + 8);
    if (N < 0 || N > Total - S || NElems < N * Width) {
      RefuseRecord(File, Rest, "V3 record wrong length", ErrMsg);
      return Up(ErrMsg, Me);
    }
    const bool Room = Ints ? GrowBlock(IntValues, S, S + N, Total, MakeInts, ErrMsg)
                           : GrowBlock(RealValues, S, S + N, Total, MakeReals, ErrMsg);
    if (!Room) return Up(ErrMsg, Me);
    // Each record's values land one after another, straight in their place.
    if (Ints) {
      AdviseFill(IntValues, S, N);
      auto* Bytes = reinterpret_cast<uint8_t*>(IntValues.get() + S);
      if (N > 0 && !GetRecBufRead(File, Rest, Bytes, 4 * N, ErrMsg)) return Up(ErrMsg, Me);
      if constexpr (!kLittleEndian) {
        for (int64_t I = 0; I < N; ++I) IntValues[S + I] = PeekLong(Bytes + 4 * I);
      }
    } else if (!Doubles) {
      AdviseFill(RealValues, S, N);
      int64_t Unused = 0;
      if (N > 0 && !ReadSinglesInto(File, Rest, RealValues.get() + S, N, false, Unused, ErrMsg)) {
        return Up(ErrMsg, Me);
      }
    } else {
      AdviseFill(RealValues, S, N);
      int64_t Unused = 0;
      if (N > 0 && !ReadDoublesInto(File, Rest, RealValues.get() + S, N, false, Unused, ErrMsg)) {
        return Up(ErrMsg, Me);
      }
    }
    if (!GetRecBufEnd(File, Rest, ErrMsg)) return Up(ErrMsg, Me);
    S += N;
    if (Counter == 1) break;
  }
  if (S != Total) return Fail(ErrMsg, "Too few values in V3 record", Me);
  if (Ints) {
    V3IntValues = std::move(IntValues);
  } else {
    V3RealValues = std::move(RealValues);
  }
  return true;
}

bool TransferV3Data(THeadRecz* Header, std::string_view V1Type, std::string& ErrMsg) {
  constexpr std::string_view Me = " [TransferV3Data]";
  if (IsNilPtr(Header, ErrMsg)) return Up(ErrMsg, Me);
  const bool Ints = IsIntType(V1Type);
  if (!Ints && !IsRealType(V1Type) && !IsDoubleType(V1Type)) {
    return Fail(ErrMsg, "Not implemented here", Me);
  }
  const int32_t D = Header->V3Head.V3NDim;
  if (D > 7) return Fail(ErrMsg, "Too many dimensions", Me);
  if (!CheckRange(D, 0, 7, "Number of dimensions", ErrMsg)) return Up(ErrMsg, Me);
  const auto SizeOf = [Header](int32_t K) {
    return Header->V3Head.V3DimSize[static_cast<size_t>(K)];
  };
  int64_t Total = 0;
  if (!SizeProduct(D, SizeOf, Total, ErrMsg)) return Up(ErrMsg, Me);
  TDims7 Dims = OnesDims7();
  for (int32_t K = 1; K <= D; ++K)
    Dims[static_cast<size_t>(8 - K)] = static_cast<int32_t>(SizeOf(K));

  if (Ints) {
    const int32_t NRows = Header->NRows;
    const int32_t NCols = Header->NCols;
    const int64_t Count = int64_t{NRows} * NCols;
    if (NRows < 0 || NCols < 0 || Count != BlockCount(Header->V3IntValues)) {
      return Fail(ErrMsg, "V3 values do not fit the header", Me);
    }
    TLongArr Local;
    if (Count > 0 && (NRows == 1 || NCols == 1)) {
      // A vector is laid out alike in both forms. It moves over once the table it becomes has
      // passed the checks of its own allocation, made while the vector is held.
      if (!LongArrFits(NRows, NCols, ErrMsg)) return Up(ErrMsg, Me);
      Local.Data = std::move(Header->V3IntValues);
      Local.MaxRow = NRows - 1;
      Local.MaxCol = NCols - 1;
    } else {
      if (!AllocLongArr(Local, NRows, NCols, ErrMsg)) return Up(ErrMsg, Me);
      AdviseFill(Local.Data, 0, Count);
      // Values run with the row index fastest; the matrix is held row after row.
      const int32_t* Src = Header->V3IntValues.get();
      for (int32_t C = 0; C < NCols; ++C) {
        for (int32_t R = 0; R < NRows; ++R) Local.At(R, C) = *Src++;
      }
      Header->V3IntValues.reset();
    }
    Header->IntData = std::move(Local);
    return true;
  }
  if (Total != BlockCount(Header->V3RealValues)) {
    return Fail(ErrMsg, "V3 values do not fit the header", Me);
  }
  // The values run with dimension 1 fastest, as the array's block does: the block moves over,
  // once the array it becomes has passed the checks of its own allocation.
  if (!RealMat7Fits(Dims, ErrMsg)) return Up(ErrMsg, Me);
  TMat7 Local;
  if (Total == 0) {
    if (!AllocRealMat7(Local, Dims, ErrMsg)) return Up(ErrMsg, Me);
  } else {
    Local.Data = std::move(Header->V3RealValues);
    Local.Dims = Dims;
  }
  Header->RealData = std::move(Local);
  return true;
}

}  // namespace tabulor
