// Checked memory: the vectors, the tables and the number texts.
#include "support/mystrucs.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <limits>
#include <system_error>

#include "platform/platform.h"
#include "support/memstat.h"

#ifdef TABULOR_TEST_HOOKS
#include "testhooks.h"
#endif

namespace tabulor {
namespace {

constexpr int64_t kPagesPerHuge = kHugePageBytes / kSmallPageBytes;
// A page of the tables that map memory to the process serves each huge page of small pages, and
// one more level above serves each gigabyte.
constexpr int64_t kTableBytes = kSmallPageBytes;
constexpr int64_t kGigabyte = int64_t{1} << 30;

#ifdef TABULOR_TEST_HOOKS
int64_t SeamFailAt = 0;
int64_t SeamCount = 0;
#endif

// The run's account: bytes that its blocks hold, and the physical part of the machine's figure
// as the last memory check found it (KB).
struct TAccount {
  int64_t HeldBytes = 0;
  int64_t FigureKB = 0;
  bool FigureKnown = false;
};

TAccount& Account() {
  static TAccount A;
  return A;
}

int64_t BytesToKBUp(int64_t Bytes) { return Bytes <= 0 ? 0 : (Bytes + 1023) / 1024; }

// True when a block of Bytes does not fit in what the machine's figure leaves after the account.
bool TooBigForMemory(int64_t Bytes) { return Bytes / 1024 > MemLeftKB(); }

constexpr std::string_view kAllocSingleVec = " [AllocSingleVec]";
constexpr std::string_view kAllocPStrVec = " [AllocPStrVec]";
constexpr int32_t kStringSlotSize = static_cast<int32_t>(sizeof(std::string));

std::string VectorMemoryText(int32_t N) {
  return "Not enough memory for vector length " + LongToStr(static_cast<int64_t>(N));
}

}  // namespace

namespace detail {

// One bit for each small page of the block's mapping (whole huge pages) and two for each huge
// page: its table page charged, huge pages asked for.
struct TFillMap {
  int64_t Regions = 0;
  uint64_t* Pages = nullptr;
  uint64_t* Tables = nullptr;
  uint64_t* Huge = nullptr;
  size_t Bytes = 0;  // of the one block that holds the three bit sets
};

namespace {

int64_t WordsFor(int64_t Bits) { return (Bits + 63) / 64; }

bool TestBit(const uint64_t* Bits, int64_t I) { return ((Bits[I >> 6] >> (I & 63)) & 1u) != 0; }
void SetBit(uint64_t* Bits, int64_t I) { Bits[I >> 6] |= uint64_t{1} << (I & 63); }

// Sets bits First..Last and returns how many were not set before.
int64_t SetBits(uint64_t* Bits, int64_t First, int64_t Last) {
  int64_t New = 0;
  for (int64_t W = First >> 6; W <= Last >> 6; ++W) {
    const int64_t Lo = W == (First >> 6) ? (First & 63) : 0;
    const int64_t Hi = W == (Last >> 6) ? (Last & 63) : 63;
    const uint64_t Mask =
        (Hi == 63 ? ~uint64_t{0} : ((uint64_t{1} << (Hi + 1)) - 1)) & ~((uint64_t{1} << Lo) - 1);
    New += std::popcount(Mask & ~Bits[W]);
    Bits[W] |= Mask;
  }
  return New;
}

}  // namespace

void TFillMapFree::operator()(TFillMap* Map) const noexcept {
  if (Map == nullptr) return;
  RawFree(Map->Pages, Map->Bytes);
  Map->~TFillMap();
  RawFree(Map, sizeof(TFillMap));
}

void Charge(int64_t Bytes) noexcept { Account().HeldBytes += Bytes; }
void Uncharge(int64_t Bytes) noexcept { Account().HeldBytes -= Bytes; }

#ifdef TABULOR_TEST_HOOKS
bool AllocSeamRefuses() {
  ++SeamCount;
  return SeamFailAt != 0 && SeamCount == SeamFailAt;
}
#endif

void* RawAllocZeroed(size_t Bytes) { return PlatAllocZeroed(Bytes); }

void RawFree(void* P, size_t Bytes) noexcept { PlatFreeZeroed(P, Bytes); }

int64_t BlockCharge(size_t Bytes) {
  const auto B = static_cast<int64_t>(Bytes);
  // A large block comes whole from the system; a small one from the heap, which keeps a header.
  if (B >= kHugePageBytes) return (B + kSmallPageBytes - 1) / kSmallPageBytes * kSmallPageBytes;
  return (B + 15) / 16 * 16 + 16;
}

void AdviseWhole(void* Block, size_t BlockBytes) {
  if (static_cast<int64_t>(BlockBytes) >= kHugePageBytes) {
    PlatAdviseHugePages(Block, BlockBytes, 0, BlockBytes);
  }
}

void AdviseScattered(void* Block, size_t BlockBytes, size_t Offset, size_t Bytes, size_t Values) {
  if (static_cast<int64_t>(BlockBytes) < kHugePageBytes || Bytes == 0) return;
  const auto First = static_cast<int64_t>(Offset) / kHugePageBytes;
  const auto Last = static_cast<int64_t>(Offset + Bytes - 1) / kHugePageBytes;
  if (static_cast<int64_t>(Values) < (Last - First + 1) * kPagesPerHuge) return;
  PlatAdviseHugePages(Block, BlockBytes, Offset, Bytes);
}

void StartFillMap(size_t BlockBytes, int64_t& Charged, TFillMapPtr& Map) {
  const auto B = static_cast<int64_t>(BlockBytes);
  if (B < kHugePageBytes) return;
  const int64_t Regions = (B + kHugePageBytes - 1) / kHugePageBytes;
  const int64_t Words = WordsFor(Regions * kPagesPerHuge) + 2 * WordsFor(Regions);
  const auto Bytes = static_cast<size_t>(Words) * sizeof(uint64_t);
  void* Raw = RawAllocZeroed(sizeof(TFillMap));
  auto* Bits = static_cast<uint64_t*>(RawAllocZeroed(Bytes));
  if (Raw == nullptr || Bits == nullptr) {
    RawFree(Bits, Bytes);
    RawFree(Raw, sizeof(TFillMap));
    return;
  }
  auto* Record = ::new (Raw) TFillMap();
  Record->Regions = Regions;
  Record->Pages = Bits;
  Record->Tables = Bits + WordsFor(Regions * kPagesPerHuge);
  Record->Huge = Record->Tables + WordsFor(Regions);
  Record->Bytes = Bytes;
  Map.reset(Record);
  // From now on the block holds its map, and the table pages above its huge pages.
  const int64_t Start = BlockCharge(Bytes) + BlockCharge(sizeof(TFillMap)) +
                        (B + kGigabyte - 1) / kGigabyte * kTableBytes;
  Uncharge(Charged);
  Charged = Start;
  Charge(Charged);
}

void TFillCore::AddSlow(int64_t Off, int64_t Len) {
  if (Len <= 0) return;
  if (Off != StretchEnd_) StretchStart_ = Off;
  StretchEnd_ = Off + Len;
  const int64_t End = Off + Len;
  while (Off < End) {
    const int64_t Region = Off >> kHugeShift;
    const int64_t SegEnd = std::min(End, (Region + 1) << kHugeShift);
    const int64_t First = Off >> kPageShift;
    const int64_t Last = (SegEnd - 1) >> kPageShift;
    // The visit goes on while the pages come beyond those it has covered, on either side; it may
    // share the page at its edge.
    const bool Onward = First > VisitHi_ || (First == VisitHi_ && Page_ == VisitHi_);
    const bool Back = Last < VisitLo_ || (Last == VisitLo_ && Page_ == VisitLo_);
    if (Region != Region_ || !(Onward || Back)) {
      CloseRegion();
      Region_ = Region;
      VisitLo_ = First;
      VisitHi_ = Last;
      RegionPages_ = Last - First + 1;
      Page_ = Last;
    } else if (Onward) {
      RegionPages_ += Last - First + (First == VisitHi_ ? 0 : 1);
      VisitHi_ = Last;
      Page_ = Last;
    } else {
      RegionPages_ += Last - First + (Last == VisitLo_ ? 0 : 1);
      VisitLo_ = First;
      Page_ = First;
    }
    RegionBytes_ += SegEnd - Off;
    MarkPages(First, Last);
    Off = SegEnd;
  }
}

void TFillCore::MarkPages(int64_t First, int64_t Last) {
  if (Map_ == nullptr) return;
  const int64_t New = SetBits(Map_->Pages, First, Last);
  if (New == 0) return;
  Charged_ += New * kSmallPageBytes;
  Charge(New * kSmallPageBytes);
  Grew_ = true;
}

void TFillCore::MarkHuge(int64_t Region) {
  if (Map_ != nullptr) {
    if (TestBit(Map_->Huge, Region)) return;
    SetBit(Map_->Huge, Region);
    MarkPages(Region * kPagesPerHuge, (Region + 1) * kPagesPerHuge - 1);
  }
  if (Region == AdviseTo_) {
    ++AdviseTo_;
    return;
  }
  FlushAdvice();
  AdviseFrom_ = Region;
  AdviseTo_ = Region + 1;
}

void TFillCore::CloseRegion() {
  if (Region_ < 0) return;
  const bool Dense = RegionBytes_ / ElemSize_ >= kPagesPerHuge && 2 * RegionPages_ >= kPagesPerHuge;
  if (Dense) {
    MarkHuge(Region_);
  } else if (Map_ != nullptr && !TestBit(Map_->Huge, Region_) && !TestBit(Map_->Tables, Region_)) {
    // Small pages need a page of the tables that map them.
    SetBit(Map_->Tables, Region_);
    Charged_ += kTableBytes;
    Charge(kTableBytes);
    Grew_ = true;
  }
  Region_ = -1;
  RegionBytes_ = 0;
  RegionPages_ = 0;
  Page_ = -1;
  VisitLo_ = 0;
  VisitHi_ = -1;
}

void TFillCore::FlushAdvice() {
  if (AdviseTo_ > AdviseFrom_ && static_cast<int64_t>(BlockBytes_) >= kHugePageBytes) {
    const int64_t From = AdviseFrom_ * kHugePageBytes;
    const int64_t To = std::min(AdviseTo_ * kHugePageBytes, static_cast<int64_t>(BlockBytes_));
    if (To > From) {
      PlatAdviseHugePages(Block_, BlockBytes_, static_cast<size_t>(From),
                          static_cast<size_t>(To - From));
    }
  }
  AdviseFrom_ = 0;
  AdviseTo_ = 0;
}

bool TFillCore::Commit() {
  // A stretch of contiguous values at least a huge page long that runs into this huge page from
  // its start goes on in the next record of a dense fill: it costs no more than the stretch.
  if (Region_ >= 0 && StretchStart_ >= 0 && StretchStart_ < (Region_ << kHugeShift) &&
      StretchEnd_ - StretchStart_ >= kHugePageBytes) {
    MarkHuge(Region_);
    Region_ = -1;
  }
  CloseRegion();
  FlushAdvice();
  StretchStart_ = -1;
  StretchEnd_ = -1;
  if (!Grew_) return true;
  Grew_ = false;
  return !HoldsTooMuch();
}

int64_t TFillCore::RoomKB() const { return MemLeftKB() + BytesToKBUp(Charged_); }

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
    ErrMsg = TableMemoryText(Rows, Cols);
    return false;
  }
  return true;
}

}  // namespace detail

int64_t HeldKB() { return BytesToKBUp(Account().HeldBytes); }

int64_t MemLeftKB() {
  const TDataMemKB F = DataMemKB();
  TAccount& A = Account();
  A.FigureKB = F.PhysKB;
  A.FigureKnown = true;
  return std::min(F.PhysKB - HeldKB(), F.VirtKB);
}

bool HoldsTooMuch() {
  TAccount& A = Account();
  if (!A.FigureKnown) (void)MemLeftKB();
  return HeldKB() > A.FigureKB;
}

std::string TableMemoryText(int64_t Rows, int64_t Cols) {
  return "Not enough memory for table " + LongToStr(Rows) + " rows and " + LongToStr(Cols) +
         " columns[AllocArr]";
}

#ifdef TABULOR_TEST_HOOKS
void SetAllocFailAt(int64_t K) {
  SeamFailAt = K;
  SeamCount = 0;
}

int64_t CheckedAllocations() { return SeamCount; }
#endif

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
  if (!ChargeStringHeap(Copy, N, ErrMsg)) return Up(ErrMsg, Me);
  Dest = std::move(Copy);
  return true;
}

bool ChargeStringHeap(TPStrVec& P, int32_t N, std::string& ErrMsg) {
  ErrMsg.clear();
  static const size_t OwnBuffer = std::string().capacity();
  int64_t Heap = 0;
  const int64_t Slots = BlockCount(P);
  for (int64_t I = 0; I < Slots; ++I) {
    const size_t Cap = P[I].capacity();
    if (Cap > OwnBuffer) Heap += detail::BlockCharge(Cap + 1);
  }
  if (Heap == 0) return true;
  P.get_deleter().Charged += Heap;
  detail::Charge(Heap);
  if (!HoldsTooMuch()) return true;
  ErrMsg = VectorMemoryText(N) + " [AllocPStrVec]";
  return false;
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

bool LongArrFits(int32_t Rows, int32_t Cols, std::string& ErrMsg) {
  int64_t Bytes = 0;
  return detail::CheckArr2(MaxIndexOf(Rows), MaxIndexOf(Cols), 4,
                           static_cast<int64_t>(sizeof(int32_t)), Bytes, ErrMsg);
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
