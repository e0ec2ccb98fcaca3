// Handing out the next record of a header through the shared record buffer.
#include <cassert>
#include <cstdint>
#include <string>
#include <string_view>

#include "records/lheyfile.h"
#include "records/recframe.h"
#include "support/errors.h"

namespace tabulor {
namespace {

constexpr std::string_view Me = " [GetRecBuf]";
// Bytes at the start of every record that no reader examines.
constexpr int64_t kSkippedBytes = 4;

// The shape checks that follow a whole record's read: the fixed part must be there and the rest
// must be whole elements. No suffix: the caller adds GetRecBuf's.
bool CheckShape(int32_t RecLen, int32_t PrefixBytes, int32_t sizelms, int32_t& NElems,
                std::string& ErrMsg) {
  const int64_t Fixed = kSkippedBytes + PrefixBytes;
  if (RecLen < Fixed) {
    ErrMsg = "Record too Short " + std::to_string(RecLen) + "/" + std::to_string(Fixed);
    return false;
  }
  const int64_t Rest = RecLen - Fixed;
  if (Rest % sizelms != 0) {
    ErrMsg = "Non-Unit Record Length";
    return false;
  }
  NElems = static_cast<int32_t>(Rest / sizelms);
  return true;
}

// A fault inside the framing: the trail that GetLaheyRecA and then GetRecBuf give it.
bool UpFraming(std::string& ErrMsg) {
  ErrMsg.append(recframe::kGetLaheyRecA);
  return Up(ErrMsg, Me);
}

}  // namespace

bool GetRecBuf(TInFile& F, const uint8_t*& Prefix, int32_t PrefixBytes, const uint8_t*& Data,
               int32_t& NElems, int32_t sizelms, bool Fujitsu, std::string& ErrMsg) {
  assert(PrefixBytes >= 0 && sizelms >= 0);
  ErrMsg.clear();
  Prefix = nullptr;
  Data = nullptr;
  NElems = 0;
  if (sizelms == 0) return Fail(ErrMsg, "sizelms=0", Me);
  int32_t RecLen = 0;
  if (!GetLaheyRec(F, RecBuf(), RecLen, Fujitsu, ErrMsg)) return Up(ErrMsg, Me);
  int32_t Count = 0;
  if (!CheckShape(RecLen, PrefixBytes, sizelms, Count, ErrMsg)) return Up(ErrMsg, Me);
  Prefix = RecBuf() + kSkippedBytes;
  Data = Prefix + PrefixBytes;
  NElems = Count;
  return true;
}

bool GetRecBufBegin(TInFile& F, const uint8_t*& Prefix, int32_t PrefixBytes, int32_t& NElems,
                    int32_t sizelms, TRecRest& Rest, bool Fujitsu, std::string& ErrMsg) {
  assert(PrefixBytes >= 0 && sizelms >= 0);
  ErrMsg.clear();
  Prefix = nullptr;
  NElems = 0;
  Rest = TRecRest{};
  Rest.Fujitsu = Fujitsu;
  if (sizelms == 0) return Fail(ErrMsg, "sizelms=0", Me);
  int32_t RecLen = 0;
  int32_t RecLenCheck = 0;
  bool AtEnd = false;
  if (!recframe::ReadHead(F, RecLen, RecLenCheck, Fujitsu, AtEnd, ErrMsg)) {
    return UpFraming(ErrMsg);
  }
  if (AtEnd) return Up(ErrMsg, Me);
  if (RecLen > MaxHarBuf) {
    return Fail(ErrMsg, std::string("File record too long").append(recframe::kGetLaheyRecA), Me);
  }
  int32_t Count = 0;
  std::string ShapeMsg;
  if (!CheckShape(RecLen, PrefixBytes, sizelms, Count, ShapeMsg)) {
    // A record of the wrong shape is read whole first, as GetRecBuf does, so that a fault of its
    // framing is reported before its shape.
    if (!FileRead(F, RecBuf(), RecLen, ErrMsg) ||
        !recframe::CheckTrailer(F, RecLen, RecLenCheck, Fujitsu, ErrMsg)) {
      return UpFraming(ErrMsg);
    }
    return Fail(ErrMsg, ShapeMsg, Me);
  }
  if (!FileRead(F, RecBuf(), kSkippedBytes + PrefixBytes, ErrMsg)) {
    return UpFraming(ErrMsg);
  }
  Prefix = RecBuf() + kSkippedBytes;
  NElems = Count;
  Rest.Left = RecLen - kSkippedBytes - PrefixBytes;
  Rest.RecLen = RecLen;
  Rest.RecLenCheck = RecLenCheck;
  return true;
}

bool GetRecBufRead(TInFile& F, TRecRest& Rest, uint8_t* Dest, int64_t N, std::string& ErrMsg) {
  ErrMsg.clear();
  if (N < 0 || N > Rest.Left) return Fail(ErrMsg, "Read beyond the record", Me);
  if (!FileRead(F, Dest, N, ErrMsg)) {
    Rest.Left = 0;
    return UpFraming(ErrMsg);
  }
  Rest.Left -= N;
  return true;
}

bool GetRecBufEnd(TInFile& F, TRecRest& Rest, std::string& ErrMsg) {
  ErrMsg.clear();
  const int64_t Left = Rest.Left;
  Rest.Left = 0;
  if (!SkipBytes(F, Left)) {
    return Fail(ErrMsg, std::string(recframe::kUnexpectedEof).append(recframe::kGetLaheyRecA), Me);
  }
  if (!recframe::CheckTrailer(F, Rest.RecLen, Rest.RecLenCheck, Rest.Fujitsu, ErrMsg)) {
    return UpFraming(ErrMsg);
  }
  return true;
}

}  // namespace tabulor
