// Real arrays of up to seven dimensions and matrices, with the memory estimate that guards them.
#ifndef TABULOR_SUPPORT_NEWDIM_H_
#define TABULOR_SUPPORT_NEWDIM_H_

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "support/mystrucs.h"

namespace tabulor {

enum TElemType : int32_t { etReal = 0, etInteger = 1, etString = 2, etLogical = 3, etDouble = 4 };
inline constexpr std::array<const char*, 5> TypeNames = {"Real", "Integer", "String", "Logical",
                                                         "Double"};
inline constexpr std::array<int32_t, 5> ElemSizes = {4, 4, 4, 1, 8};

// Seven dimension sizes, Dims[1]..Dims[7]; slot 0 is unused. An unused dimension has size 1.
using TDims7 = std::array<int32_t, 8>;
[[nodiscard]] inline TDims7 OnesDims7() { return {0, 1, 1, 1, 1, 1, 1, 1}; }

// Strides of the one-block layout: Dims[7] runs fastest, Dims[1] slowest, so that dimension 1
// of a header (held in Dims[7]) is contiguous. Stride[k] is the distance between neighbours in
// Dims[k].
[[nodiscard]] std::array<int64_t, 8> Strides7(const TDims7& Dims);

// A seven-dimensional array held as ONE zero-filled block. Element (j1, ..., j7) in tree order
// (jk counts from 1 along Dims[k]) is Data[sum (jk - 1) x Stride[k]].
struct TMat7 {
  TBlock<float> Data;  // Product7(Dims) values, or empty
  TDims7 Dims{};       // the dimensions the block was made with (all 0 for a zeroed record)
  int64_t BadValueCount = 0;
};

// Seven-dimensional blocks of any element type, for AllocArr7UK and FreeArr7UK.
template <typename T>
using TArr7Root = TBlock<T>;

[[nodiscard]] int64_t Product7(const TDims7& Dims);
// Dims[7] down to Dims[8 - Count], joined by "*"; "1" for Count 0.
[[nodiscard]] std::string DimSizesText(const TDims7& Dims, int32_t Count);
// The memory estimate that guards an array: the figures of a tree of 4-byte pointers (six levels
// above leaves of Dims[7] elements), its data and a heap allowance per pointer (doubled when
// Dims[7] is even), each rounded to whole KB with halves to the even neighbour. The figures are
// 64-bit and saturate rather than wrap; the sum is returned. The estimate is kept although the
// array is one block, so that refusals and their messages stay as they always were.
int64_t Arr7MemKB(const TDims7& Dims, int32_t ElemSize, int64_t& DataKB, int64_t& PtrKB,
                  int64_t& HeapKB);
// The same for a matrix: Rows x Cols data, Rows pointers, heap doubled for an even Rows.
[[nodiscard]] int64_t Mat2MemKB(int32_t Rows, int32_t Cols, TElemType Type);

// The refusals for want of memory. ArrayMemoryText: AllocArr7UK's three CR LF-ended lines
// ("Not enough memory for <Type> array size (...)", the required and the available megabytes),
// without suffix. MatrixMemoryText: AllocMat2UK's "Not enough memory for array size " + Rows +
// " rows and " + Cols + " columns", without suffix. Mat7MemoryRefusal: AllocMat7UK's, suffixes
// included, which a reader gives when filling an array would take more than the machine's figure.
[[nodiscard]] std::string ArrayMemoryText(const TDims7& Dims, TElemType Type, int64_t AvailableKB);
[[nodiscard]] std::string MatrixMemoryText(int32_t Rows, int32_t Cols);
[[nodiscard]] std::string Mat7MemoryRefusal(const TDims7& Dims, TElemType Type,
                                            int64_t AvailableKB);

// Releases what Root holds, then makes a zero-filled block of Product7(Dims) elements of T after
// the size and memory checks; a dimension of 0 makes no block. Fails with "Dimension too large("
// + size + "), max is 268435454", the "Not enough memory for <Type> array size (...)" text of
// three CR LF-ended lines, or SafeGetMem2's message (a negative size: "Size<0"), each followed by
// " [AllocArr7UK (" + TypeName + ")]"; Root is empty after a failure.
template <typename T>
[[nodiscard]] bool AllocArr7UK(TArr7Root<T>& Root, const TDims7& Dims, TElemType Type,
                               std::string& ErrMsg);
template <typename T>
bool FreeArr7UK(TArr7Root<T>& Root, const TDims7& Dims, TElemType Type, std::string& ErrMsg);

// Releases what Mat holds and makes a new array in it; on failure AllocArr7UK's message +
// " [AllocMat7UK (" + TypeName + ")]" and Mat is zero. FreeMat7UK releases and zeroes Mat.
[[nodiscard]] bool AllocMat7UK(TMat7& Mat, const TDims7& Dims, TElemType Type, std::string& ErrMsg);
bool FreeMat7UK(TMat7& Mat, TElemType Type, std::string& ErrMsg);
[[nodiscard]] bool AllocRealMat7(TMat7& Mat, const TDims7& Dims, std::string& ErrMsg);
// AllocRealMat7's limit and memory checks alone: false, with the message and trail that
// AllocRealMat7 gives, when it would refuse Dims so; nothing is taken.
[[nodiscard]] bool RealMat7Fits(const TDims7& Dims, std::string& ErrMsg);
bool FreeRealMat7(TMat7& Mat, std::string& ErrMsg);
bool FreeBoolMat7(TArr7Root<uint8_t>& Root, const TDims7& Dims, std::string& ErrMsg);

// A matrix of Rows x Cols in one block with each row contiguous: element (r, c), from 1, is
// Data[(r - 1) x Cols + (c - 1)]. A real matrix made as NCols "rows" of NRows values thus has its
// columns contiguous and can become a TMat7 without copying.
template <typename T>
struct TMat2 {
  TBlock<T> Data;
  int32_t Rows = 0;
  int32_t Cols = 0;
};
using TRealMat2 = TMat2<float>;

// Releases what P holds and makes Rows x Cols zero elements. Fails with "Too many rows(" or
// "Too many cols(" + size + "), max is 268435454", "Not enough memory for array size " + Rows +
// " rows and " + Cols + " columns" or SafeGetMem2's message, each + " [AllocMat2UK]"; P is empty
// after a failure. 0 rows or columns succeed with P.Data empty.
template <typename T>
[[nodiscard]] bool AllocMat2UK(TMat2<T>& P, int32_t Rows, int32_t Cols, TElemType Type,
                               std::string& ErrMsg);
template <typename T>
bool FreeMat2UK(TMat2<T>& P, int32_t Rows, int32_t Cols, TElemType Type, std::string& ErrMsg);
[[nodiscard]] bool AllocRealMat2(TRealMat2& P, int32_t Rows, int32_t Cols, std::string& ErrMsg);
bool FreeRealMat2(TRealMat2& P, int32_t Rows, int32_t Cols, std::string& ErrMsg);

namespace detail {
// " [" + Routine + " (" + TypeName + ")]".
[[nodiscard]] std::string TypedSuffix(std::string_view Routine, TElemType Type);
// The checks of AllocArr7UK: dimension limits, then the estimate against MemAvailKB. True with
// the block's size in Bytes: 0 when a dimension of 0 comes before any negative one, -1 for a
// negative dimension (SafeGetMem2's "Size<0" follows). The message carries no suffix.
[[nodiscard]] bool CheckArr7(const TDims7& Dims, TElemType Type, int64_t RealElemSize,
                             int64_t& Bytes, std::string& ErrMsg);
// The same for AllocMat2UK: row and column limits, then the estimate.
[[nodiscard]] bool CheckMat2(int32_t Rows, int32_t Cols, TElemType Type, int64_t RealElemSize,
                             int64_t& Bytes, std::string& ErrMsg);
}  // namespace detail

template <typename T>
bool AllocArr7UK(TArr7Root<T>& Root, const TDims7& Dims, TElemType Type, std::string& ErrMsg) {
  ErrMsg.clear();
  // A block held on entry is released first; the release cannot fail, so Root is always empty
  // before the checks.
  Root.reset();
  int64_t Bytes = 0;
  if (!detail::CheckArr7(Dims, Type, static_cast<int64_t>(sizeof(T)), Bytes, ErrMsg) ||
      !SafeGetBlock(Root, Bytes, " [SafeGetMem2]", ErrMsg)) {
    return Up(ErrMsg, detail::TypedSuffix("AllocArr7UK", Type));
  }
  return true;
}

template <typename T>
bool FreeArr7UK(TArr7Root<T>& Root, const TDims7& /*Dims*/, TElemType /*Type*/,
                std::string& ErrMsg) {
  ErrMsg.clear();
  Root.reset();
  return true;
}

template <typename T>
bool AllocMat2UK(TMat2<T>& P, int32_t Rows, int32_t Cols, TElemType Type, std::string& ErrMsg) {
  constexpr std::string_view Me = " [AllocMat2UK]";
  ErrMsg.clear();
  int64_t Bytes = 0;
  if (!detail::CheckMat2(Rows, Cols, Type, static_cast<int64_t>(sizeof(T)), Bytes, ErrMsg)) {
    return Up(ErrMsg, Me);
  }
  std::string Ignored;
  (void)FreeMat2UK(P, P.Rows, P.Cols, Type, Ignored);
  if (!SafeGetBlock(P.Data, Bytes, " [SafeGetMem2]", ErrMsg)) return Up(ErrMsg, Me);
  P.Rows = Rows;
  P.Cols = Cols;
  return true;
}

template <typename T>
bool FreeMat2UK(TMat2<T>& P, int32_t /*Rows*/, int32_t /*Cols*/, TElemType /*Type*/,
                std::string& ErrMsg) {
  ErrMsg.clear();
  P.Data.reset();
  P.Rows = 0;
  P.Cols = 0;
  return true;
}

}  // namespace tabulor

#endif  // TABULOR_SUPPORT_NEWDIM_H_
