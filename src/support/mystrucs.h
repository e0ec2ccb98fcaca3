// Checked memory: the one place raw blocks are taken, and the vectors built on it.
#ifndef TABULOR_SUPPORT_MYSTRUCS_H_
#define TABULOR_SUPPORT_MYSTRUCS_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "support/errors.h"

namespace tabulor {

// The highest index of any vector or table row.
inline constexpr int32_t MaxElm = 268435454;

// Releases a block of the checked allocators: destroys its Count elements, then gives the memory
// back. Count travels with the pointer so that a release never needs the caller's figure.
template <typename T>
struct TBlockDeleter {
  int64_t Count = 0;
  void operator()(T* P) const noexcept;
};

// An owned, zero-filled block of Count elements (release is reset()).
template <typename T>
using TBlock = std::unique_ptr<T[], TBlockDeleter<T>>;

// The number of elements a block holds (0 for an empty one).
template <typename T>
[[nodiscard]] inline int64_t BlockCount(const TBlock<T>& P) {
  return P ? P.get_deleter().Count : 0;
}

namespace detail {
// Counts checked allocations and fails the chosen one (see SetAllocFailAt).
[[nodiscard]] bool AllocSeamRefuses();
[[nodiscard]] void* RawAllocZeroed(size_t Bytes);
void RawFree(void* P, size_t Bytes) noexcept;
void RawAdviseFill(void* Block, size_t BlockBytes, size_t Offset, size_t Bytes, size_t Values);
}  // namespace detail

// Test seam: the K-th checked allocation from now on (1-based; SafeGetMem, SafeGetMem2, SafeGetRec
// and all built on them, size 0 excepted) fails with "Out of Memory"; only that one, and K = 0
// turns it off. CheckedAllocations counts the allocations tried since the last SetAllocFailAt.
void SetAllocFailAt(int64_t K);
[[nodiscard]] int64_t CheckedAllocations();

template <typename T>
void TBlockDeleter<T>::operator()(T* P) const noexcept {
  if constexpr (!std::is_trivially_destructible_v<T>) {
    for (int64_t I = 0; I < Count; ++I) P[I].~T();
  }
  detail::RawFree(P, static_cast<size_t>(Count) * sizeof(T));
}

// Advice before Values values are written into the Count elements of P from Idx on: a dense fill
// of a large block may then be given larger pages, which come faster, while a sparse one keeps
// costing at most a page of the normal size per value. Nothing in P changes; a range that is not
// inside P is ignored.
template <typename T>
void AdviseDenseFill(const TBlock<T>& P, int64_t Idx, int64_t Count, int64_t Values) {
  const int64_t Have = BlockCount(P);
  if (Idx < 0 || Count <= 0 || Values <= 0 || Idx > Have || Count > Have - Idx) return;
  constexpr size_t Size = sizeof(T);
  detail::RawAdviseFill(P.get(), static_cast<size_t>(Have) * Size, static_cast<size_t>(Idx) * Size,
                        static_cast<size_t>(Count) * Size, static_cast<size_t>(Values));
}

// Core of SafeGetMem and SafeGetMem2: Bytes are turned into whole elements of T (a block never
// holds less than asked for). Me is the suffix of the routine that asked.
template <typename T>
[[nodiscard]] bool SafeGetBlock(TBlock<T>& P, int64_t Bytes, std::string_view Me,
                                std::string& ErrMsg) {
  ErrMsg.clear();
  if (P) {
    P.reset();
    ErrMsg = "pointer should be nil";
  } else if (Bytes > 0) {
    constexpr int64_t Size = static_cast<int64_t>(sizeof(T));
    const int64_t Count = Bytes / Size + (Bytes % Size != 0 ? 1 : 0);
    void* Raw = nullptr;
    if (static_cast<uint64_t>(Count) <= SIZE_MAX / sizeof(T) && !detail::AllocSeamRefuses()) {
      Raw = detail::RawAllocZeroed(static_cast<size_t>(Count) * sizeof(T));
    }
    if (Raw == nullptr) {
      ErrMsg = "Out of Memory";
    } else {
      T* Elems = static_cast<T*>(Raw);
      if constexpr (!std::is_trivially_default_constructible_v<T>) {
        // Every element is written here.
        const size_t Len = static_cast<size_t>(Count) * sizeof(T);
        detail::RawAdviseFill(Raw, Len, 0, Len, static_cast<size_t>(Count));
        for (int64_t I = 0; I < Count; ++I) ::new (static_cast<void*>(Elems + I)) T();
      }
      P = TBlock<T>(Elems, TBlockDeleter<T>{Count});
      return true;
    }
  } else if (Bytes == 0) {
    return true;
  } else {
    ErrMsg = "Size<0";
  }
  ErrMsg.append(Me);
  return false;
}

// True when P holds a new zero-filled block of Size bytes, or Size is 0 (P stays empty).
// Fails with "pointer should be nil", "Out of Memory" or "Size<0" + " [SafeGetMem]"; P is empty
// after a failure (a block it held is released).
template <typename T>
[[nodiscard]] bool SafeGetMem(TBlock<T>& P, int64_t Size, std::string& ErrMsg) {
  return SafeGetBlock(P, Size, " [SafeGetMem]", ErrMsg);
}

// As SafeGetMem with Size = Count x ElemSize in 64 bits; suffix " [SafeGetMem2]".
template <typename T>
[[nodiscard]] bool SafeGetMem2(TBlock<T>& P, int32_t Count, int32_t ElemSize, std::string& ErrMsg) {
  return SafeGetBlock(P, static_cast<int64_t>(Count) * ElemSize, " [SafeGetMem2]", ErrMsg);
}

// Releases P's block; always true, P empty afterwards.
template <typename T>
bool SafeFreeMem(TBlock<T>& P, int64_t /*Size*/, std::string& ErrMsg) {
  ErrMsg.clear();
  P.reset();
  return true;
}
template <typename T>
bool SafeFreeMem2(TBlock<T>& P, int32_t /*Count*/, int32_t /*ElemSize*/, std::string& ErrMsg) {
  ErrMsg.clear();
  P.reset();
  return true;
}

// A single checked record (header, store, set...): made value-initialised, counted by the
// allocation seam, with the SafeGetMem messages and suffix.
template <typename T>
[[nodiscard]] bool SafeGetRec(std::unique_ptr<T>& P, std::string& ErrMsg) {
  ErrMsg.clear();
  if (P) {
    P.reset();
    ErrMsg = "pointer should be nil [SafeGetMem]";
    return false;
  }
  if (!detail::AllocSeamRefuses()) P.reset(new (std::nothrow) T());
  if (!P) {
    ErrMsg = "Out of Memory [SafeGetMem]";
    return false;
  }
  return true;
}

// Nil checks: true means a fault, with "Unexpected Nil Pointer" / "Expected Nil Pointer" in
// ErrMsg and no suffix (the caller appends its own).
template <typename P>
[[nodiscard]] bool IsNilPtr(const P& Ptr, std::string& ErrMsg) {
  ErrMsg.clear();
  if (Ptr == nullptr) {
    ErrMsg = "Unexpected Nil Pointer";
    return true;
  }
  return false;
}
template <typename P>
[[nodiscard]] bool NotNilPtr(const P& Ptr, std::string& ErrMsg) {
  ErrMsg.clear();
  if (Ptr != nullptr) {
    ErrMsg = "Expected Nil Pointer";
    return true;
  }
  return false;
}

// True (a fault) when N > Max: ErrMsg = "NElm(N)>MaxName(Max)", no suffix.
[[nodiscard]] bool NElmTooBig(int32_t N, int32_t Max, std::string_view MaxName,
                              std::string& ErrMsg);

// ---- Vectors --------------------------------------------------------------------------------
using TLongVec = TBlock<int32_t>;      // N entries 0..N-1, or 0..N where a routine says so
using TSingleVec = TBlock<float>;      // indices 0..N
using TByteVec = TBlock<uint8_t>;      // indices 0..N
using TPStrVec = TBlock<std::string>;  // indices 0..N, each slot owns its string

// N entries (0..N-1), zero. "NElm(N)>MaxLongInt(268435454)" alone when too many; "Not enough
// memory for vector length " + N alone when the memory check refuses; else SafeGetMem's message.
[[nodiscard]] bool AllocLongVec(TLongVec& P, int32_t N, std::string& ErrMsg);
// AllocLongVec's count and memory checks alone: false with its message; nothing is taken.
[[nodiscard]] bool LongVecFits(int32_t N, std::string& ErrMsg);
bool FreeLongVec(TLongVec& P, int32_t N, std::string& ErrMsg);
bool FreeLongVecUpTo(TLongVec& P, int32_t N, std::string& ErrMsg);
// Indices 0..N, zero; suffix " [AllocSingleVec]" on every failure.
[[nodiscard]] bool AllocSingleVec(TSingleVec& P, int32_t N, std::string& ErrMsg);
// AllocSingleVec's count and memory checks alone: false with its message; nothing is taken.
[[nodiscard]] bool SingleVecFits(int32_t N, std::string& ErrMsg);
bool FreeSingleVec(TSingleVec& P, int32_t N, std::string& ErrMsg);
// Indices 0..N, zero (flags). "NElm(N)>MaxByte(268435454)" alone when too many; "Not enough
// memory for vector length " + N alone when the memory check refuses; else SafeGetMem's message.
[[nodiscard]] bool AllocByteVecUpTo(TByteVec& P, int32_t N, std::string& ErrMsg);
bool FreeByteVecUpTo(TByteVec& P, int32_t N, std::string& ErrMsg);
// Indices 0..N of empty strings; N = -1 leaves P empty. "NElm(N)>MaxPtr(268435454)" alone when
// too many; "Not enough memory for vector length " + N + " [AllocPStrVec]" when the memory check
// refuses; SafeGetMem2's message + " [AllocPStrVec]" when the block cannot be had.
[[nodiscard]] bool AllocPStrVec(TPStrVec& P, int32_t N, std::string& ErrMsg);
// AllocPStrVec's count and memory checks alone: false with its message; nothing is taken.
[[nodiscard]] bool PStrVecFits(int32_t N, std::string& ErrMsg);
bool FreePStrVec(TPStrVec& P, int32_t N, std::string& ErrMsg);
// Copies indices 0..N of Src into a new vector Dest; MaxLen = the longest length, at least 1.
// Suffix " [DupePStrVec]" on every failure; a Src of fewer than N + 1 slots fails with
// "NElm(N)>MaxSrc(highest index of Src)".
[[nodiscard]] bool DupePStrVec(const TPStrVec& Src, TPStrVec& Dest, int32_t& MaxLen, int32_t N,
                               std::string& ErrMsg);

// ---- Two-dimensional tables -----------------------------------------------------------------
// Rows 0..MaxRow of MaxCol + 1 elements, held as one zero-filled block, row after row.
template <typename T>
struct TArr2 {
  TBlock<T> Data;
  int32_t MaxRow = -1;
  int32_t MaxCol = -1;
  [[nodiscard]] bool Empty() const { return !Data; }
  // Row R, column C, both from 0; the caller keeps them within range.
  T& At(int32_t R, int32_t C) {
    return Data[static_cast<int64_t>(R) * (static_cast<int64_t>(MaxCol) + 1) + C];
  }
  const T& At(int32_t R, int32_t C) const {
    return Data[static_cast<int64_t>(R) * (static_cast<int64_t>(MaxCol) + 1) + C];
  }
};
using TLongArr = TArr2<int32_t>;

// Fails with "NElm(MaxRow)>MaxPtr(268435454)" or "NElm(MaxCol)>MaxCol(q)" alone (q = 1073741823
// div ElemSize), "Not enough memory for table " + rows + " rows and " + cols + " columns[AllocArr]"
// or SafeGetMem2's message + "[AllocArr]"; P is empty after a failure. A table of 0 rows, or of
// rows of 0 columns, is made without a block.
template <typename T>
[[nodiscard]] bool AllocArr(TArr2<T>& P, int32_t MaxRow, int32_t MaxCol, int32_t ElemSize,
                            std::string& ErrMsg);
template <typename T>
bool FreeArr(TArr2<T>& P, int32_t MaxRow, int32_t MaxCol, int32_t ElemSize, std::string& ErrMsg);
[[nodiscard]] bool AllocLongArr(TLongArr& P, int32_t Rows, int32_t Cols, std::string& ErrMsg);
bool FreeLongArr(TLongArr& P, int32_t Rows, int32_t Cols, std::string& ErrMsg);
bool FreeLongArrUpTo(TLongArr& P, int32_t MaxRow, int32_t MaxCol, std::string& ErrMsg);

namespace detail {
// The checks of AllocArr before anything is taken. True with the block's size in Bytes (-1 for a
// negative row or column count, so that SafeGetMem2's message follows); false with the message.
[[nodiscard]] bool CheckArr2(int32_t MaxRow, int32_t MaxCol, int32_t ElemSize, int64_t RealElemSize,
                             int64_t& Bytes, std::string& ErrMsg);
}  // namespace detail

template <typename T>
bool AllocArr(TArr2<T>& P, int32_t MaxRow, int32_t MaxCol, int32_t ElemSize, std::string& ErrMsg) {
  int64_t Bytes = 0;
  if (!detail::CheckArr2(MaxRow, MaxCol, ElemSize, static_cast<int64_t>(sizeof(T)), Bytes,
                         ErrMsg)) {
    return false;
  }
  if (!SafeGetBlock(P.Data, Bytes, " [SafeGetMem2]", ErrMsg)) {
    P.MaxRow = -1;
    P.MaxCol = -1;
    return Up(ErrMsg, "[AllocArr]");
  }
  P.MaxRow = MaxRow;
  P.MaxCol = MaxCol;
  return true;
}

template <typename T>
bool FreeArr(TArr2<T>& P, int32_t /*MaxRow*/, int32_t /*MaxCol*/, int32_t /*ElemSize*/,
             std::string& ErrMsg) {
  ErrMsg.clear();
  P.Data.reset();
  P.MaxRow = -1;
  P.MaxCol = -1;
  return true;
}

// ---- Number texts ---------------------------------------------------------------------------
void LongToStr(int32_t Value, std::string& S);
[[nodiscard]] std::string LongToStr(int64_t Value);
// Code 0 and Value set for a valid decimal integer; else Code = 1-based position of the first
// character that stops the conversion (1 for an empty text or a bad first character).
void StrToLong(std::string_view S, int32_t& Value, int32_t& Code);

}  // namespace tabulor

#endif  // TABULOR_SUPPORT_MYSTRUCS_H_
