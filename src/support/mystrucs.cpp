// Checked memory: the allocation seam, the vectors, the tables and the number texts.
#include "support/mystrucs.h"

#include <algorithm>
#include <charconv>
#include <limits>
#include <system_error>

#include "platform/platform.h"
#include "support/memstat.h"

namespace tabulor {
namespace {

int64_t SeamFailAt = 0;
int64_t SeamCount = 0;

// True when a block of Bytes does not fit in the memory that data may use.
bool TooBigForMemory(int64_t Bytes) { return Bytes / 1024 > static_cast<int64_t>(MemAvailKB()); }

constexpr std::string_view kAllocSingleVec = " [AllocSingleVec]";
constexpr std::string_view kAllocPStrVec = " [AllocPStrVec]";
constexpr int32_t kStringSlotSize = static_cast<int32_t>(sizeof(std::string));

std::string VectorMemoryText(int32_t N) {
  return "Not enough memory for vector length " + LongToStr(static_cast<int64_t>(N));
}

}  // namespace

namespace detail {

bool AllocSeamRefuses() {
  ++SeamCount;
  return SeamFailAt != 0 && SeamCount == SeamFailAt;
}

void* RawAllocZeroed(size_t Bytes) { return PlatAllocZeroed(Bytes); }

void RawFree(void* P, size_t Bytes) noexcept { PlatFreeZeroed(P, Bytes); }

void RawAdviseFill(void* Block, size_t BlockBytes, size_t Offset, size_t Bytes, size_t Values) {
  PlatAdviseDenseFill(Block, BlockBytes, Offset, Bytes, Values);
}

bool CheckArr2(int32_t MaxRow, int32_t MaxCol, int32_t ElemSize, int64_t RealElemSize,
               int64_t& Bytes, std::string& ErrMsg) {
  ErrMsg.clear();
  Bytes = 0;
  if (NElmTooBig(MaxRow, MaxElm, "MaxPtr", ErrMsg)) return false;
  // Unsigned, as the limit has always been computed: a negative size gives a limit of 0.
  const uint32_t Divisor = static_cast<uint32_t>(ElemSize);
  const int32_t ColLimit = static_cast<int32_t>(1073741823u / (Divisor == 0 ? 1u : Divisor));
  if (NElmTooBig(MaxCol, ColLimit, "MaxCol", ErrMsg)) return false;
  const int64_t Rows = static_cast<int64_t>(MaxRow) + 1;
  const int64_t Cols = static_cast<int64_t>(MaxCol) + 1;
  // Rows come first: with no rows there is nothing whose column count could be wrong.
  if (Rows < 0 || (Rows > 0 && Cols < 0)) {
    Bytes = -1;
    return true;
  }
  Bytes = Rows * Cols * RealElemSize;  // at most 2^28 x 2^30 bytes
  if (Bytes > 0 && TooBigForMemory(Bytes)) {
    ErrMsg = "Not enough memory for table " + LongToStr(Rows) + " rows and " + LongToStr(Cols) +
             " columns[AllocArr]";
    return false;
  }
  return true;
}

}  // namespace detail

void SetAllocFailAt(int64_t K) {
  SeamFailAt = K;
  SeamCount = 0;
}

int64_t CheckedAllocations() { return SeamCount; }

bool NElmTooBig(int32_t N, int32_t Max, std::string_view MaxName, std::string& ErrMsg) {
  ErrMsg.clear();
  if (N <= Max) return false;
  ErrMsg = "NElm(";
  ErrMsg += LongToStr(static_cast<int64_t>(N));
  ErrMsg += ")>";
  ErrMsg.append(MaxName);
  ErrMsg += '(';
  ErrMsg += LongToStr(static_cast<int64_t>(Max));
  ErrMsg += ')';
  return true;
}

// ---- Vectors ----
bool LongVecFits(int32_t N, std::string& ErrMsg) {
  ErrMsg.clear();
  if (NElmTooBig(N, MaxElm, "MaxLongInt", ErrMsg)) return false;
  const int64_t Bytes = static_cast<int64_t>(N) * 4;
  if (Bytes > 0 && TooBigForMemory(Bytes)) {
    ErrMsg = VectorMemoryText(N);
    return false;
  }
  return true;
}

bool AllocLongVec(TLongVec& P, int32_t N, std::string& ErrMsg) {
  if (!LongVecFits(N, ErrMsg)) return false;
  return SafeGetMem(P, static_cast<int64_t>(N) * 4, ErrMsg);
}

bool FreeLongVec(TLongVec& P, int32_t N, std::string& ErrMsg) {
  return SafeFreeMem(P, static_cast<int64_t>(N) * 4, ErrMsg);
}

bool FreeLongVecUpTo(TLongVec& P, int32_t N, std::string& ErrMsg) {
  return SafeFreeMem(P, (static_cast<int64_t>(N) + 1) * 4, ErrMsg);
}

bool SingleVecFits(int32_t N, std::string& ErrMsg) {
  ErrMsg.clear();
  if (NElmTooBig(N, MaxElm, "MaxSingle", ErrMsg)) return Up(ErrMsg, kAllocSingleVec);
  if (TooBigForMemory((static_cast<int64_t>(N) + 1) * 4)) {
    return Fail(ErrMsg, VectorMemoryText(N), kAllocSingleVec);
  }
  return true;
}

bool AllocSingleVec(TSingleVec& P, int32_t N, std::string& ErrMsg) {
  if (!SingleVecFits(N, ErrMsg)) return false;
  if (!SafeGetMem(P, (static_cast<int64_t>(N) + 1) * 4, ErrMsg)) {
    return Up(ErrMsg, kAllocSingleVec);
  }
  return true;
}

bool FreeSingleVec(TSingleVec& P, int32_t N, std::string& ErrMsg) {
  return SafeFreeMem(P, (static_cast<int64_t>(N) + 1) * 4, ErrMsg);
}

bool AllocByteVecUpTo(TByteVec& P, int32_t N, std::string& ErrMsg) {
  ErrMsg.clear();
  if (NElmTooBig(N, MaxElm, "MaxByte", ErrMsg)) return false;
  const int64_t Bytes = static_cast<int64_t>(N) + 1;
  if (Bytes > 0 && TooBigForMemory(Bytes)) {
    ErrMsg = VectorMemoryText(N);
    return false;
  }
  return SafeGetMem(P, Bytes, ErrMsg);
}

bool FreeByteVecUpTo(TByteVec& P, int32_t N, std::string& ErrMsg) {
  return SafeFreeMem(P, static_cast<int64_t>(N) + 1, ErrMsg);
}

bool PStrVecFits(int32_t N, std::string& ErrMsg) {
  ErrMsg.clear();
  if (NElmTooBig(N, MaxElm, "MaxPtr", ErrMsg)) return false;
  const int64_t Bytes = (static_cast<int64_t>(N) + 1) * kStringSlotSize;
  if (Bytes > 0 && TooBigForMemory(Bytes)) return Fail(ErrMsg, VectorMemoryText(N), kAllocPStrVec);
  return true;
}

bool AllocPStrVec(TPStrVec& P, int32_t N, std::string& ErrMsg) {
  if (!PStrVecFits(N, ErrMsg)) return false;
  // N <= MaxElm, so N + 1 cannot overflow.
  if (!SafeGetMem2(P, N + 1, kStringSlotSize, ErrMsg)) return Up(ErrMsg, kAllocPStrVec);
  return true;
}

bool FreePStrVec(TPStrVec& P, int32_t N, std::string& ErrMsg) {
  return SafeFreeMem(P, (static_cast<int64_t>(N) + 1) * static_cast<int64_t>(sizeof(std::string)),
                     ErrMsg);
}

bool DupePStrVec(const TPStrVec& Src, TPStrVec& Dest, int32_t& MaxLen, int32_t N,
                 std::string& ErrMsg) {
  constexpr std::string_view Me = " [DupePStrVec]";
  ErrMsg.clear();
  MaxLen = 1;
  if (IsNilPtr(Src, ErrMsg)) {
    MaxLen = 0;
    return Up(ErrMsg, Me);
  }
  if (NotNilPtr(Dest, ErrMsg)) return Up(ErrMsg, Me);
  // Never read past the slots that Src holds.
  const int64_t SrcMax = BlockCount(Src) - 1;
  if (N > SrcMax) {
    (void)NElmTooBig(N, static_cast<int32_t>(SrcMax), "MaxSrc", ErrMsg);
    return Up(ErrMsg, Me);
  }
  TPStrVec Copy;
  if (!AllocPStrVec(Copy, N, ErrMsg)) return Up(ErrMsg, Me);
  int64_t Longest = 1;
  for (int32_t I = 0; I <= N; ++I) {
    Copy[I] = Src[I];
    Longest = std::max<int64_t>(Longest, static_cast<int64_t>(Copy[I].size()));
  }
  MaxLen = static_cast<int32_t>(std::min<int64_t>(Longest, std::numeric_limits<int32_t>::max()));
  Dest = std::move(Copy);
  return true;
}

// ---- Tables ----
namespace {
// MaxRow or MaxCol of a count, without overflow for the lowest count.
int32_t MaxIndexOf(int32_t Count) {
  return Count == std::numeric_limits<int32_t>::min() ? Count : Count - 1;
}
}  // namespace

bool AllocLongArr(TLongArr& P, int32_t Rows, int32_t Cols, std::string& ErrMsg) {
  return AllocArr(P, MaxIndexOf(Rows), MaxIndexOf(Cols), 4, ErrMsg);
}

bool FreeLongArr(TLongArr& P, int32_t Rows, int32_t Cols, std::string& ErrMsg) {
  return FreeArr(P, MaxIndexOf(Rows), MaxIndexOf(Cols), 4, ErrMsg);
}

bool FreeLongArrUpTo(TLongArr& P, int32_t MaxRow, int32_t MaxCol, std::string& ErrMsg) {
  return FreeArr(P, MaxRow, MaxCol, 4, ErrMsg);
}

// ---- Number texts ----
void LongToStr(int32_t Value, std::string& S) { S = LongToStr(static_cast<int64_t>(Value)); }

std::string LongToStr(int64_t Value) {
  char Buf[24];
  const auto Res = std::to_chars(Buf, Buf + sizeof Buf, Value);
  return std::string(Buf, Res.ptr);
}

void StrToLong(std::string_view S, int32_t& Value, int32_t& Code) {
  const auto IsDigit = [](char C) { return C >= '0' && C <= '9'; };
  Code = 1;
  if (S.empty()) return;
  const char First = S.front();
  if (First != '+' && First != '-' && First != '.' && !IsDigit(First)) return;
  size_t Pos = 0;
  const bool Negative = First == '-';
  if (First == '+' || First == '-') Pos = 1;
  if (Pos == S.size() || !IsDigit(S[Pos])) {
    Code = static_cast<int32_t>(std::min<size_t>(Pos + 1, 0x7fffffff));
    return;
  }
  // 64 bits hold one digit past the limit, which is then refused at that digit.
  int64_t Acc = 0;
  const int64_t Limit = Negative ? int64_t{2147483648} : int64_t{2147483647};
  for (; Pos < S.size(); ++Pos) {
    if (!IsDigit(S[Pos])) {
      Code = static_cast<int32_t>(std::min<size_t>(Pos + 1, 0x7fffffff));
      return;
    }
    Acc = Acc * 10 + (S[Pos] - '0');
    if (Acc > Limit) {
      Code = static_cast<int32_t>(std::min<size_t>(Pos + 1, 0x7fffffff));
      return;
    }
  }
  Value = static_cast<int32_t>(Negative ? -Acc : Acc);
  Code = 0;
}

}  // namespace tabulor
