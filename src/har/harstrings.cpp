// Blocks of fixed-length strings: string headers and the element lists of set labels.
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>

#include "har/hardata.h"
#include "records/lheyfile.h"
#include "support/errors.h"
#include "support/mystrucs.h"
#include "support/ptrarith.h"

namespace tabulor {
namespace {

constexpr int32_t kMaxKeptChars = 255;
constexpr int32_t kMaxV3Dims = 15;
constexpr int64_t kMaxInt32 = std::numeric_limits<int32_t>::max();
// Content bytes before the strings of a version-3 data record: 4 unread, then three 8-byte
// counts.
constexpr int64_t kV3StringsAt = 28;

// Fields of at most this many bytes fit the string's own buffer.
constexpr int32_t kShortField = 15;

// Slot := the string in one field: its first 255 bytes at most, without trailing codes 0 to 32.
void TakeField(const uint8_t* Field, int32_t L, std::string& Slot) {
  int32_t Len = L < kMaxKeptChars ? L : kMaxKeptChars;
  while (Len > 0 && Field[Len - 1] <= 32) --Len;
  const char* Text = reinterpret_cast<const char*>(Field);
  // The same copy twice: where the length is known to be short, the compiler copies a name in a
  // few moves instead of a general copy, whose start-up costs several times a name of 8 to 15
  // bytes.
  if (Len <= kShortField) {
    Slot.assign(Text, static_cast<size_t>(Len));
  } else {
    Slot.assign(Text, static_cast<size_t>(Len));
  }
}

std::string TooShort(int64_t RecLen, int64_t Needed) {
  return "Record too Short " + std::to_string(RecLen) + "/" + std::to_string(Needed);
}

// The two records that open a version-3 block: a 4-byte one, then one with d (0 to 15) 8-byte
// sizes that are not used here. False with the message, without suffix.
bool SkipV3Lead(TInFile& File, bool Fujitsu, std::string& ErrMsg) {
  const uint8_t* Prefix = nullptr;
  const uint8_t* Data = nullptr;
  int32_t NElems = 0;
  if (!GetRecBuf(File, Prefix, 0, Data, NElems, 1, Fujitsu, ErrMsg)) return false;
  if (NElems != 4) {
    ErrMsg = "Expected 4 bytes start of V3 1C data";
    return false;
  }
  if (!GetRecBuf(File, Prefix, 12, Data, NElems, 1, Fujitsu, ErrMsg)) return false;
  const int32_t D = PeekLong(Prefix + 8);
  if (!CheckRange(D, 0, kMaxV3Dims, "Number of dimensions", ErrMsg)) return false;
  if (NElems < 8 * int64_t{D}) {
    ErrMsg = TooShort(int64_t{16} + NElems, 16 + 8 * int64_t{D});
    return false;
  }
  return true;
}

}  // namespace

bool GetHarStrings(TInFile& File, TPStrVec& Strings, int32_t N, int32_t L, bool IsV3, bool Fujitsu,
                   std::string& ErrMsg) {
  constexpr std::string_view Me = " [GetHarStrings]";
  ErrMsg.clear();
  if (NotNilPtr(Strings, ErrMsg)) return Up(ErrMsg, Me);
  if (L == 0) return Fail(ErrMsg, "sizelms=0", Me);
  if (!CheckRange(L, 1, kMaxInt32, "String length", ErrMsg)) return Up(ErrMsg, Me);
  const int64_t Total = int64_t{N} * L;
  if (Total > MaxHarBuf) {
    ErrMsg = "Cannot read " + std::to_string(N) + " strings length " + std::to_string(L) +
             " (total size " + std::to_string(Total) +
             ") since buffer size MaxHarBuf is set to just " + std::to_string(MaxHarBuf);
    return Up(ErrMsg, Me);
  }
  // A negative N meets the vector's own refusal ("Size<0" below -1); N = -1 makes no slot, so
  // that no record may bring a string and the last one meets the count check.
  const int64_t Room = N < 0 ? 0 : N;
  // The vector of slots 0..N passes the memory check whole but is made only as long as the rest
  // of the file can fill, and grows should more strings come: each string is constructed when
  // its slot is made, so a count that the file cannot hold costs what the file holds.
  const int64_t Slots = int64_t{N} + 1;
  const int64_t FirstSlots = SlotsTheFileHolds(File, N, L) + 1;
  if (FirstSlots < Slots && !PStrVecFits(N, ErrMsg)) return Up(ErrMsg, Me);
  const auto Make = [](TPStrVec& P, int64_t Count, std::string& Msg) {
    return AllocPStrVec(P, static_cast<int32_t>(Count - 1), Msg);
  };
  TPStrVec Local;
  if (!Make(Local, FirstSlots, ErrMsg)) return Up(ErrMsg, Me);
  if (IsV3 && !SkipV3Lead(File, Fujitsu, ErrMsg)) return Up(ErrMsg, Me);

  int64_t S = 0;
  for (;;) {
    const uint8_t* Prefix = nullptr;
    const uint8_t* Data = nullptr;
    int32_t NElems = 0;
    int64_t Counter = 0;
    int64_t NHere = 0;
    if (IsV3) {
      if (!GetRecBuf(File, Prefix, 0, Data, NElems, 1, Fujitsu, ErrMsg)) return Up(ErrMsg, Me);
      const int64_t RecLen = int64_t{NElems} + 4;
      if (RecLen < kV3StringsAt) return Fail(ErrMsg, "1C record wrong length", Me);
      Counter = PeekInt64(Prefix);
      const int64_t Chars = PeekInt64(Prefix + 8);
      NHere = Chars / L;
      if (Chars < 0 || NHere > Room - S || RecLen < kV3StringsAt + NHere * L) {
        return Fail(ErrMsg, "1C record wrong length", Me);
      }
      Data = Prefix + (kV3StringsAt - 4);
    } else {
      if (!GetRecBuf(File, Prefix, 12, Data, NElems, L, Fujitsu, ErrMsg)) return Up(ErrMsg, Me);
      Counter = PeekLong(Prefix);
      if (PeekLong(Prefix + 4) != N) {
        return Fail(ErrMsg, "Unexpected number of strings in record", Me);
      }
      NHere = PeekLong(Prefix + 8);
      if (NHere != NElems || NHere > Room - S) return Fail(ErrMsg, "1C record wrong length", Me);
    }
    if (NHere > 0 && !GrowBlock(Local, S + 1, S + 1 + NHere, Slots, Make, ErrMsg)) {
      return Up(ErrMsg, Me);
    }
    for (int64_t I = 0; I < NHere; ++I) TakeField(Data + I * L, L, Local[S + 1 + I]);
    S += NHere;
    if (Counter == 1) break;
  }
  if (S != N) return Fail(ErrMsg, "Too few strings in 1C record", Me);
  if (!ChargeStringHeap(Local, N, ErrMsg)) return Up(ErrMsg, Me);
  Strings = std::move(Local);
  return true;
}

bool Get1CData(TInFile& File, THeadRecz* Header, bool Fujitsu, std::string& ErrMsg) {
  constexpr std::string_view Me = " [Get1CData]";
  if (IsNilPtr(Header, ErrMsg)) return Up(ErrMsg, Me);
  if (Header->HeadType != "1C") return Fail(ErrMsg, "Not a String Header", Me);
  if (!GetHarStrings(File, Header->StringRec, Header->NStrings, Header->StringLength, Header->IsV3,
                     Fujitsu, ErrMsg)) {
    return Up(ErrMsg, Me);
  }
  return true;
}

}  // namespace tabulor
