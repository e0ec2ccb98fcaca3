// Real arrays of up to seven dimensions and matrices: checks, estimates and the record routines.
#include "support/newdim.h"

#include <limits>

#include "support/errors.h"

namespace tabulor {
namespace {

// The two ends of the 64-bit range also stand for "too large to express": once a figure has
// reached kI64Max, adding or multiplying by further positive values keeps it there, so it still
// fails a comparison with the memory left.
constexpr int64_t kI64Max = std::numeric_limits<int64_t>::max();
constexpr int64_t kI64Min = std::numeric_limits<int64_t>::min();

// Products and sums of the estimates saturate instead of wrapping, so that an absurd request is
// refused rather than passed as a small one.
int64_t SatMul(int64_t A, int64_t B) {
  // Leaving early for a zero also keeps the division by UB below from dividing by 0.
  if (A == 0 || B == 0) return 0;
  const bool Negative = (A < 0) != (B < 0);
  // The magnitude is taken in unsigned arithmetic because negating kI64Min as a signed value would
  // overflow.
  const uint64_t UA = A < 0 ? uint64_t{0} - static_cast<uint64_t>(A) : static_cast<uint64_t>(A);
  const uint64_t UB = B < 0 ? uint64_t{0} - static_cast<uint64_t>(B) : static_cast<uint64_t>(B);
  // Dividing the limit tests for overflow before the product is formed; UA * UB exceeds kI64Max
  // exactly when UA is above the whole quotient.
  if (UA > static_cast<uint64_t>(kI64Max) / UB) return Negative ? kI64Min : kI64Max;
  const int64_t P = static_cast<int64_t>(UA * UB);
  return Negative ? -P : P;
}

// Each test moves B to the limit's side, so the test cannot overflow itself.
int64_t SatAdd(int64_t A, int64_t B) {
  if (B > 0 && A > kI64Max - B) return kI64Max;
  if (B < 0 && A < kI64Min - B) return kI64Min;
  return A + B;
}

// Bytes to KB, rounded to the nearest integer with halves to the even neighbour.
int64_t RoundKB(int64_t Bytes) {
  // Division truncates toward zero, so R carries the sign of Bytes and both signs need a test.
  // 1536 bytes give Q = 1, R = 512 and round to 2; 2560 give Q = 2, R = 512 and stay 2.
  const int64_t Q = Bytes / 1024;
  const int64_t R = Bytes % 1024;
  if (R > 512 || (R == 512 && Q % 2 != 0)) return Q + 1;
  if (R < -512 || (R == -512 && Q % 2 != 0)) return Q - 1;
  return Q;
}

// Relies on the enumerators running from 0 to 4 without a gap, in the order of TypeNames and
// ElemSizes; a new type must extend all three and this range.
bool KnownType(TElemType Type) { return Type >= etReal && Type <= etDouble; }

std::string TypeNameOf(TElemType Type) {
  if (KnownType(Type)) return TypeNames[static_cast<size_t>(Type)];
  return "Type" + LongToStr(static_cast<int64_t>(Type));
}

int32_t ElemSizeOf(TElemType Type) {
  return KnownType(Type) ? ElemSizes[static_cast<size_t>(Type)] : 0;
}

// Cuts off rather than rounds: 2047 KB reads as "1". A refusal can therefore show equal megabytes
// for required and available.
std::string MBText(int64_t KB) { return LongToStr(KB / 1024); }

const std::string& MaxElmText() {
  static const std::string Text = LongToStr(static_cast<int64_t>(MaxElm));
  return Text;
}

bool CheckType(TElemType Type, std::string& ErrMsg) {
  if (KnownType(Type)) return true;
  ErrMsg = "Unknown element type(" + LongToStr(static_cast<int64_t>(Type)) + ")";
  return false;
}

}  // namespace

std::array<int64_t, 8> Strides7(const TDims7& Dims) {
  std::array<int64_t, 8> Stride{};
  Stride[7] = 1;
  // Works outward from the contiguous dimension: with Dims[7] = 5 and Dims[6] = 3, Stride[6] is 5
  // and Stride[5] is 15.
  for (int K = 6; K >= 1; --K) Stride[K] = SatMul(Stride[K + 1], Dims[K + 1]);
  return Stride;
}

int64_t Product7(const TDims7& Dims) {
  int64_t P = 1;
  // A 0 anywhere gives 0, even after saturation. Two negative sizes give a positive product, so
  // the sign alone does not prove the sizes valid.
  for (int K = 1; K <= 7; ++K) P = SatMul(P, Dims[K]);
  return P;
}

std::string DimSizesText(const TDims7& Dims, int32_t Count) {
  if (Count <= 0) return "1";
  if (Count > 7) Count = 7;
  std::string Text;
  // Dims[7] is written first: sizes 5 in Dims[7] and 3 in Dims[6] with Count 2 give "5*3".
  for (int K = 7; K >= 8 - Count; --K) {
    if (!Text.empty()) Text += '*';
    Text += LongToStr(static_cast<int64_t>(Dims[K]));
  }
  return Text;
}

int64_t Arr7MemKB(const TDims7& Dims, int32_t ElemSize, int64_t& DataKB, int64_t& PtrKB,
                  int64_t& HeapKB) {
  const int64_t DataBytes = SatMul(Product7(Dims), ElemSize);
  // Four bytes for every pointer of the six pointer levels.
  int64_t Inner = SatAdd(1, Dims[6]);
  // Inner counts the pointers below and including one pointer of level K, built from the inside
  // out. With Dims[1] = 2 and the rest 1 it grows from 2 to 6, and PtrBytes becomes 4 x 2 x 6 =
  // 48.
  for (int K = 5; K >= 2; --K) Inner = SatAdd(1, SatMul(Dims[K], Inner));
  const int64_t PtrBytes = SatMul(SatMul(4, Dims[1]), Inner);
  const int64_t HeapBytes = SatMul(PtrBytes, Dims[7] % 2 == 0 ? 2 : 1);
  DataKB = RoundKB(DataBytes);
  PtrKB = RoundKB(PtrBytes);
  HeapKB = RoundKB(HeapBytes);
  // The parts are summed after rounding, so three parts of 512 bytes count as 0 KB, not 2.
  return SatAdd(SatAdd(DataKB, PtrKB), HeapKB);
}

int64_t Mat2MemKB(int32_t Rows, int32_t Cols, TElemType Type) {
  // A Real matrix of 1000 x 1000 gives 3906 KB of data, 4 KB of pointers and 8 KB of heap, 3918 KB
  // together.
  const int64_t DataBytes = SatMul(SatMul(Rows, Cols), ElemSizeOf(Type));
  const int64_t PtrBytes = SatMul(Rows, 4);
  const int64_t HeapBytes = SatMul(PtrBytes, Rows % 2 == 0 ? 2 : 1);
  return SatAdd(SatAdd(RoundKB(DataBytes), RoundKB(PtrBytes)), RoundKB(HeapBytes));
}

std::string ArrayMemoryText(const TDims7& Dims, TElemType Type, int64_t AvailableKB) {
  int64_t DataKB = 0;
  int64_t PtrKB = 0;
  int64_t HeapKB = 0;
  const int64_t Required = Arr7MemKB(Dims, ElemSizeOf(Type), DataKB, PtrKB, HeapKB);
  const std::string TN = TypeNameOf(Type);
  std::string Text = "Not enough memory for " + TN + " array size (" + DimSizesText(Dims, 7) + ") ";
  Text.append(CRLF);
  // The three parts are cut to megabytes separately and may add up to less than the required
  // figure.
  Text += "Required: " + MBText(Required) + " MB, " + "[" + TN + "s:" + MBText(DataKB) + "MB, " +
          "Pointers:" + MBText(PtrKB) + "MB, " + "Heap:" + MBText(HeapKB) + "MB]";
  Text.append(CRLF);
  Text += "Available: " + MBText(AvailableKB) + " MB. ";
  Text.append(CRLF);
  return Text;
}

std::string MatrixMemoryText(int32_t Rows, int32_t Cols) {
  return "Not enough memory for array size " + LongToStr(static_cast<int64_t>(Rows)) +
         " rows and " + LongToStr(static_cast<int64_t>(Cols)) + " columns";
}

std::string Mat7MemoryRefusal(const TDims7& Dims, TElemType Type, int64_t AvailableKB) {
  // The inner routine's suffix comes first, as when a failure passes outward from AllocArr7UK to
  // AllocMat7UK.
  return ArrayMemoryText(Dims, Type, AvailableKB) + detail::TypedSuffix("AllocArr7UK", Type) +
         detail::TypedSuffix("AllocMat7UK", Type);
}

namespace detail {

std::string TypedSuffix(std::string_view Routine, TElemType Type) {
  std::string S = " [";
  S.append(Routine);
  S += " (" + TypeNameOf(Type) + ")]";
  return S;
}

// Two element sizes are in play: the estimate uses the ElemSizes entry of Type, while Bytes uses
// RealElemSize, the size of the element actually stored.
bool CheckArr7(const TDims7& Dims, TElemType Type, int64_t RealElemSize, int64_t& Bytes,
               std::string& ErrMsg) {
  ErrMsg.clear();
  Bytes = 0;
  if (!CheckType(Type, ErrMsg)) return false;
  for (int K = 1; K <= 7; ++K) {
    // Only the upper limit is tested here; negative sizes go on to the last loop.
    if (Dims[K] > MaxElm) {
      ErrMsg = "Dimension too large(" + LongToStr(static_cast<int64_t>(Dims[K])) + "), max is " +
               MaxElmText();
      return false;
    }
  }
  int64_t DataKB = 0;
  int64_t PtrKB = 0;
  int64_t HeapKB = 0;
  const int64_t Required = Arr7MemKB(Dims, ElemSizeOf(Type), DataKB, PtrKB, HeapKB);
  // Read once, so that the message quotes the same figure the comparison used.
  const int64_t Available = MemLeftKB();
  if (Required > Available) {
    ErrMsg = ArrayMemoryText(Dims, Type, Available);
    return false;
  }
  // The outer dimensions are taken first: a 0 ends the array before a later negative size is met.
  for (int K = 1; K <= 7; ++K) {
    if (Dims[K] < 0) {
      // The result is still true: the caller's SafeGetBlock turns the -1 into the failure. Sizes
      // 0, -1 end with Bytes 0, but -1, 0 end with -1.
      Bytes = -1;
      return true;
    }
    if (Dims[K] == 0) return true;
  }
  Bytes = SatMul(Product7(Dims), RealElemSize);
  return true;
}

bool CheckMat2(int32_t Rows, int32_t Cols, TElemType Type, int64_t RealElemSize, int64_t& Bytes,
               std::string& ErrMsg) {
  ErrMsg.clear();
  Bytes = 0;
  if (!CheckType(Type, ErrMsg)) return false;
  if (Rows > MaxElm) {
    ErrMsg = "Too many rows(" + LongToStr(static_cast<int64_t>(Rows)) + "), max is " + MaxElmText();
    return false;
  }
  if (Cols > MaxElm) {
    ErrMsg = "Too many cols(" + LongToStr(static_cast<int64_t>(Cols)) + "), max is " + MaxElmText();
    return false;
  }
  if (Mat2MemKB(Rows, Cols, Type) > MemLeftKB()) {
    ErrMsg = MatrixMemoryText(Rows, Cols);
    return false;
  }
  // The rows come first: with none there is no row whose length could be wrong.
  if (Rows < 0 || (Rows > 0 && Cols < 0)) {
    Bytes = -1;
    return true;
  }
  // 0 rows give 0 bytes here even when Cols is negative.
  Bytes = SatMul(SatMul(Rows, Cols), RealElemSize);
  return true;
}

}  // namespace detail

// Dims must not refer to Mat.Dims, because the release zeroes that field before the sizes are
// read.
bool AllocMat7UK(TMat7& Mat, const TDims7& Dims, TElemType Type, std::string& ErrMsg) {
  ErrMsg.clear();
  std::string Ignored;
  (void)FreeMat7UK(Mat, Type, Ignored);
  if (!AllocArr7UK(Mat.Data, Dims, Type, ErrMsg)) {
    (void)FreeMat7UK(Mat, Type, Ignored);
    return Up(ErrMsg, detail::TypedSuffix("AllocMat7UK", Type));
  }
  // Recorded only after success, so a failed call leaves the sizes at 0 beside an empty block.
  Mat.Dims = Dims;
  return true;
}

bool FreeMat7UK(TMat7& Mat, TElemType Type, std::string& ErrMsg) {
  if (!FreeArr7UK(Mat.Data, Mat.Dims, Type, ErrMsg)) {
    return Up(ErrMsg, detail::TypedSuffix("FreeMat7UK", Type));
  }
  Mat.Dims = TDims7{};
  Mat.BadValueCount = 0;
  return true;
}

// A negative size passes, since CheckArr7 reports it only through Bytes, which is not looked at
// here.
bool RealMat7Fits(const TDims7& Dims, std::string& ErrMsg) {
  int64_t Bytes = 0;
  if (detail::CheckArr7(Dims, etReal, static_cast<int64_t>(sizeof(float)), Bytes, ErrMsg)) {
    return true;
  }
  ErrMsg.append(detail::TypedSuffix("AllocArr7UK", etReal));
  return Up(ErrMsg, detail::TypedSuffix("AllocMat7UK", etReal));
}

bool AllocRealMat7(TMat7& Mat, const TDims7& Dims, std::string& ErrMsg) {
  return AllocMat7UK(Mat, Dims, etReal, ErrMsg);
}

bool FreeRealMat7(TMat7& Mat, std::string& ErrMsg) { return FreeMat7UK(Mat, etReal, ErrMsg); }

bool FreeBoolMat7(TArr7Root<uint8_t>& Root, const TDims7& Dims, std::string& ErrMsg) {
  if (!FreeArr7UK(Root, Dims, etLogical, ErrMsg)) return Up(ErrMsg, " [FreeBoolMat7]");
  return true;
}

bool AllocRealMat2(TRealMat2& P, int32_t Rows, int32_t Cols, std::string& ErrMsg) {
  return AllocMat2UK(P, Rows, Cols, etReal, ErrMsg);
}

bool FreeRealMat2(TRealMat2& P, int32_t Rows, int32_t Cols, std::string& ErrMsg) {
  return FreeMat2UK(P, Rows, Cols, etReal, ErrMsg);
}

}  // namespace tabulor
