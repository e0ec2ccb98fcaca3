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

// The units in which the run's account counts what a block commits: a page of the normal size
// and a huge page, as 64-bit systems with transparent huge pages have them.
inline constexpr int64_t kSmallPageBytes = 4096;
inline constexpr int64_t kHugePageBytes = int64_t{2} << 20;

namespace detail {
// The pages of a block charged as it fills that the account has taken so far (see
// ChargeAsFilled).
struct TFillMap;
struct TFillMapFree {
  void operator()(TFillMap* Map) const noexcept;
};
using TFillMapPtr = std::unique_ptr<TFillMap, TFillMapFree>;
void Charge(int64_t Bytes) noexcept;
void Uncharge(int64_t Bytes) noexcept;
}  // namespace detail

// Releases a block of the checked allocators: destroys its Count elements, gives the memory back
// and takes the block's charge off the run's account. Count travels with the pointer so that a
// release never needs the caller's figure; moving the block moves its charge.
template <typename T>
struct TBlockDeleter {
  int64_t Count = 0;
  int64_t Charged = 0;      // bytes of the account that the block holds
  detail::TFillMapPtr Map;  // set while the block is charged as it fills

  TBlockDeleter() = default;
  TBlockDeleter(int64_t N, int64_t Bytes) : Count(N), Charged(Bytes) {}
  TBlockDeleter(TBlockDeleter&& Other) noexcept
      : Count(Other.Count), Charged(std::exchange(Other.Charged, 0)), Map(std::move(Other.Map)) {}
  TBlockDeleter& operator=(TBlockDeleter&& Other) noexcept {
    Count = Other.Count;
    Charged = std::exchange(Other.Charged, 0);
    Map = std::move(Other.Map);
    return *this;
  }
  TBlockDeleter(const TBlockDeleter&) = delete;
  TBlockDeleter& operator=(const TBlockDeleter&) = delete;
  ~TBlockDeleter() = default;
  void operator()(T* P) noexcept;
};

// An owned, zero-filled block of Count elements (release is reset()).
template <typename T>
using TBlock = std::unique_ptr<T[], TBlockDeleter<T>>;

// The number of elements a block holds (0 for an empty one).
template <typename T>
[[nodiscard]] inline int64_t BlockCount(const TBlock<T>& P) {
  return P ? P.get_deleter().Count : 0;
}

// ---- The run's account of memory ------------------------------------------------------------
// Every checked block is charged to one account while it lives: by its size when made, or, for a
// block that ChargeAsFilled hands over, by the pages that its fills touch. The memory checks
// compare a new block's need with what the machine's figure leaves after the account.

// What the run's blocks and TMemCharge records hold, in KB (rounded up).
[[nodiscard]] int64_t HeldKB();
// KB that a new block may take: the physical part of MemAvailKB less HeldKB, or the free address
// space when that is smaller. May be negative.
[[nodiscard]] int64_t MemLeftKB();
// True when the run holds more than the physical part of the machine's figure, as it stood at the
// last MemLeftKB.
[[nodiscard]] bool HoldsTooMuch();

// Memory that the run holds outside the checked blocks (an input read whole into memory), on the
// account for as long as the record lives.
class TMemCharge {
 public:
  explicit TMemCharge(int64_t Bytes) : Bytes_(Bytes > 0 ? Bytes : 0) { detail::Charge(Bytes_); }
  TMemCharge(const TMemCharge&) = delete;
  TMemCharge& operator=(const TMemCharge&) = delete;
  ~TMemCharge() { detail::Uncharge(Bytes_); }

 private:
  int64_t Bytes_;
};

// Takes P off the account: a buffer of fixed size that a run keeps whatever its file (the input's
// read-ahead, a table's output buffer), which the margin kept back from the machine's figure
// covers, as it covers the record buffer.
template <typename T>
void ChargeToMargin(TBlock<T>& P) {
  if (P) detail::Uncharge(std::exchange(P.get_deleter().Charged, 0));
}

namespace detail {
#ifdef TABULOR_TEST_HOOKS
// Counts checked allocations and fails the chosen one (see SetAllocFailAt in testhooks.h).
[[nodiscard]] bool AllocSeamRefuses();
#else
[[nodiscard]] constexpr bool AllocSeamRefuses() { return false; }
#endif
[[nodiscard]] void* RawAllocZeroed(size_t Bytes);
void RawFree(void* P, size_t Bytes) noexcept;
// What a block of Bytes is charged when made: whole pages for a large block, a heap allowance for
// a small one.
[[nodiscard]] int64_t BlockCharge(size_t Bytes);
// Asks for huge pages over every huge page of a large block (all of it is about to be written).
void AdviseWhole(void* Block, size_t BlockBytes);
// AdviseScatteredFill over bytes.
void AdviseScattered(void* Block, size_t BlockBytes, size_t Offset, size_t Bytes, size_t Values);
// ChargeAsFilled over bytes: Charged and Map are the block's own.
void StartFillMap(size_t BlockBytes, int64_t& Charged, TFillMapPtr& Map);

// The values that one fill writes into a block, in bytes from its start, gathered huge page by
// huge page so that huge pages are asked for only where the values fill them, and (for a block
// charged as it fills) each page is charged as the fill first reaches it.
class TFillCore {
 public:
  TFillCore(void* Block, size_t BlockBytes, int64_t ElemSize, int64_t& Charged, TFillMap* Map)
      : Block_(static_cast<uint8_t*>(Block)),
        BlockBytes_(BlockBytes),
        ElemSize_(ElemSize),
        Charged_(Charged),
        Map_(Map) {}
  // Len bytes from Off are about to be written.
  void Add(int64_t Off, int64_t Len) {
    // The common case of a sparse fill: the next value on the page of the last one.
    if ((Off >> kPageShift) == Page_ && ((Off + Len - 1) >> kPageShift) == Page_) {
      RegionBytes_ += Len;
      if (Off != StretchEnd_) StretchStart_ = Off;
      StretchEnd_ = Off + Len;
      return;
    }
    AddSlow(Off, Len);
  }
  // Settles what was added: asks for the huge pages and charges the account. False when the run
  // then holds more than the machine's figure.
  [[nodiscard]] bool Commit();
  // KB that the block had room for: what the account leaves besides the block's own charge.
  [[nodiscard]] int64_t RoomKB() const;

 private:
  static constexpr int kPageShift = 12;
  static constexpr int kHugeShift = 21;
  void AddSlow(int64_t Off, int64_t Len);
  void CloseRegion();
  void MarkHuge(int64_t Region);
  void MarkPages(int64_t First, int64_t Last);
  void FlushAdvice();

  uint8_t* Block_;
  size_t BlockBytes_;
  int64_t ElemSize_;
  int64_t& Charged_;
  TFillMap* Map_;
  // The huge page being visited: its values and its distinct small pages, which the visit covers
  // from VisitLo_ to VisitHi_ moving one way (a turn back over them starts a new visit), and the
  // last of them.
  int64_t Region_ = -1;
  int64_t RegionBytes_ = 0;
  int64_t RegionPages_ = 0;
  int64_t Page_ = -1;
  int64_t VisitLo_ = 0;
  int64_t VisitHi_ = -1;
  // The latest run of contiguous values.
  int64_t StretchStart_ = -1;
  int64_t StretchEnd_ = -1;
  // Huge pages decided on and not yet asked for: [AdviseFrom_, AdviseTo_).
  int64_t AdviseFrom_ = 0;
  int64_t AdviseTo_ = 0;
  bool Grew_ = false;
};
}  // namespace detail

template <typename T>
void TBlockDeleter<T>::operator()(T* P) noexcept {
  if constexpr (!std::is_trivially_destructible_v<T>) {
    for (int64_t I = 0; I < Count; ++I) P[I].~T();
  }
  detail::RawFree(P, static_cast<size_t>(Count) * sizeof(T));
  detail::Uncharge(std::exchange(Charged, 0));
  Map.reset();
}

// From now on P is charged for the pages that its fills touch instead of its size, so that a large
// block that the file fills at a few places costs what they cost: every write into P must first
// be announced through a TBlockFill. A block below a huge page, or one whose map cannot be had,
// stays charged by its size.
template <typename T>
void ChargeAsFilled(TBlock<T>& P) {
  if (!P || P.get_deleter().Map) return;
  TBlockDeleter<T>& D = P.get_deleter();
  detail::StartFillMap(static_cast<size_t>(D.Count) * sizeof(T), D.Charged, D.Map);
}

// One fill of a block (one record's values): Run announces each run of elements about to be
// written, in any order, and Commit settles them before the values land. Huge pages are asked for
// only where the values fill at least half of one and bring at least one value per page of the
// normal size; a stretch of contiguous values at least a huge page long counts as filling the one
// it ends in, which the next record of a dense fill goes on filling. The block must outlive the
// fill.
template <typename T>
class TBlockFill {
 public:
  explicit TBlockFill(TBlock<T>& P)
      : Core_(P.get(), static_cast<size_t>(BlockCount(P)) * sizeof(T),
              static_cast<int64_t>(sizeof(T)), P.get_deleter().Charged, P.get_deleter().Map.get()) {
  }
  // Count elements from Idx are about to be written; the caller keeps them inside the block.
  void Run(int64_t Idx, int64_t Count) {
    if (Count > 0) Core_.Add(Idx * Size, Count * Size);
  }
  // Asks for the huge pages and charges the pages that the announced runs reach first. False when
  // the run then holds more than the machine's figure: nothing may be written, and the caller
  // refuses the block as its allocation would have been refused (with RoomKB as available).
  [[nodiscard]] bool Commit() { return Core_.Commit(); }
  [[nodiscard]] int64_t RoomKB() const { return Core_.RoomKB(); }

 private:
  static constexpr int64_t Size = static_cast<int64_t>(sizeof(T));
  detail::TFillCore Core_;
};

// Advice before all Count elements of P from Idx on are written, as one fill of one run, for a
// block charged by its size.
template <typename T>
void AdviseFill(TBlock<T>& P, int64_t Idx, int64_t Count) {
  TBlockFill<T> Fill(P);
  Fill.Run(Idx, Count);
  (void)Fill.Commit();
}

// Advice before Values values are written at places not known beforehand (a hash table's) among
// the Count elements of P from Idx on: huge pages where there are at least as many values as pages
// of the normal size, so that the values touch every page anyway. A range that is not inside P is
// ignored.
template <typename T>
void AdviseScatteredFill(const TBlock<T>& P, int64_t Idx, int64_t Count, int64_t Values) {
  const int64_t Have = BlockCount(P);
  if (Idx < 0 || Count <= 0 || Values <= 0 || Idx > Have || Count > Have - Idx) return;
  constexpr size_t Size = sizeof(T);
  detail::AdviseScattered(P.get(), static_cast<size_t>(Have) * Size,
                          static_cast<size_t>(Idx) * Size, static_cast<size_t>(Count) * Size,
                          static_cast<size_t>(Values));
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
      const size_t Len = static_cast<size_t>(Count) * sizeof(T);
      if constexpr (!std::is_trivially_default_constructible_v<T>) {
        // Every element is written here.
        detail::AdviseWhole(Raw, Len);
        for (int64_t I = 0; I < Count; ++I) ::new (static_cast<void*>(Elems + I)) T();
      }
      const int64_t Charge = detail::BlockCharge(Len);
      detail::Charge(Charge);
      P = TBlock<T>(Elems, TBlockDeleter<T>(Count, Charge));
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
// Adds to the charge of P, a vector of indices 0..N just filled, the heap that its longer strings
// took besides their slots. False when the run then holds more than the machine's figure, with
// AllocPStrVec's refusal of N ("Not enough memory for vector length " + N + " [AllocPStrVec]"),
// as if the vector had been refused when made; the charge goes with P all the same.
[[nodiscard]] bool ChargeStringHeap(TPStrVec& P, int32_t N, std::string& ErrMsg);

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
// AllocLongArr's count and memory checks alone: false with its message; nothing is taken.
[[nodiscard]] bool LongArrFits(int32_t Rows, int32_t Cols, std::string& ErrMsg);
bool FreeLongArr(TLongArr& P, int32_t Rows, int32_t Cols, std::string& ErrMsg);
bool FreeLongArrUpTo(TLongArr& P, int32_t MaxRow, int32_t MaxCol, std::string& ErrMsg);

// AllocArr's refusal for want of memory: "Not enough memory for table " + Rows + " rows and " +
// Cols + " columns[AllocArr]".
[[nodiscard]] std::string TableMemoryText(int64_t Rows, int64_t Cols);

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
