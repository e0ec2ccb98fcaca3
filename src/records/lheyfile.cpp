// Telling which record framing a file uses, and opening it at its first record.
#include "records/lheyfile.h"

#include <cstdint>
#include <string>
#include <string_view>

#include "records/recframe.h"
#include "support/errors.h"
#include "support/memstat.h"

namespace tabulor {
namespace {

constexpr uint8_t kLaheyMarker = 253;

bool ForceReadNotSeek = false;

// The Old Lahey trial, from just after the marker byte. Its messages are dropped by the caller,
// so it reports only whether the records passed.
bool LaheyRecordsPass(TInFile& F) {
  std::string Dropped;
  for (int32_t RecNo = 1;; ++RecNo) {
    int32_t RecLen = 0;
    int32_t RecLenCheck = 0;
    bool AtEnd = false;
    if (!GetRecLenA(F, RecLen, RecLenCheck, AtEnd, Dropped)) return false;
    if (AtEnd) return RecNo > 1;
    if (RecLen > MaxHarBuf) return false;
    if (RecNo == 1 && RecLen != 4) return false;
    if (!FileRead(F, RecBuf(), RecLen, Dropped)) return false;
    if (!ChkRecLen(F, RecLenCheck, Dropped)) return false;
    if (RecNo == FileTestRecords) return true;
  }
}

// The New Fujitsu trial, from the first byte of the file; a failure leaves its message.
bool FujitsuRecordsPass(TInFile& F, const std::string& Name, std::string& ErrMsg) {
  for (int32_t RecNo = 1;; ++RecNo) {
    int32_t RecLen = 0;
    bool AtEnd = false;
    if (!FujiGetRecLen(F, RecLen, AtEnd, ErrMsg)) return false;
    if (AtEnd) {
      if (RecNo > 1) return true;
      ErrMsg = "Strange? Empty file:" + Name;
      return false;
    }
    if (RecLen > MaxHarBuf) {
      ErrMsg = "File record too long";
      return false;
    }
    if (RecNo == 1 && RecLen != 4) {
      ErrMsg = "First record not length 4";
      return false;
    }
    if (!FileRead(F, RecBuf(), RecLen, ErrMsg)) return false;
    if (!FujiChkRecLen(F, RecLen, ErrMsg)) return false;
    if (RecNo == FileTestRecords) return true;
  }
}

}  // namespace

void SetForceReadNotSeek(bool On) { ForceReadNotSeek = On; }

bool IsWhichLaheyFile(const std::string& Name, bool& Fujitsu, std::string& ErrMsg) {
  constexpr std::string_view Me = " [IsWhichLaheyFile]";
  ErrMsg.clear();
  Fujitsu = true;
  TInFile F;
  if (!OpenInFile(F, Name)) return Fail(ErrMsg, "No such file:" + Name, Me);
  uint8_t First = 0;
  bool AtEnd = false;
  if (!FileRead(F, &First, 1, AtEnd, ErrMsg) || AtEnd) {
    CloseInFile(F);
    return Fail(ErrMsg, "Empty file:" + Name, Me);
  }
  if (First == kLaheyMarker && LaheyRecordsPass(F)) {
    Fujitsu = false;
    CloseInFile(F);
    return true;
  }
  Fujitsu = true;
  CloseInFile(F);
  if (!OpenInFile(F, Name)) return Fail(ErrMsg, "Strange? No such file:" + Name, Me);
  const bool Passed = FujitsuRecordsPass(F, Name, ErrMsg);
  CloseInFile(F);
  if (!Passed) return Up(ErrMsg, Me);
  return true;
}

bool IsLaheyFile(const std::string& Name, std::string& ErrMsg) {
  bool Fujitsu = false;
  return IsWhichLaheyFile(Name, Fujitsu, ErrMsg);
}

bool OpenLaheyFile(TInFile& F, const std::string& Name, bool& Fujitsu, std::string& ErrMsg) {
  constexpr std::string_view Me = " [OpenLaheyFile]";
  ErrMsg.clear();
  CloseInFile(F);
  // The size comes first, before any open, as the seek rule is a property of the whole file.
  const int32_t SizeKB = FileSizeKB(Name);
  if (!IsWhichLaheyFile(Name, Fujitsu, ErrMsg)) return Up(ErrMsg, Me);
  if (!OpenInFile(F, Name)) return Fail(ErrMsg, "No such file:" + Name, Me);
  F.ReadNotSeek = SizeKB >= ReadNotSeekKB || ForceReadNotSeek;
  if (Fujitsu) return true;
  uint8_t First = 0;
  bool AtEnd = false;
  std::string ReadMsg;
  if (!FileRead(F, &First, 1, AtEnd, ReadMsg) || AtEnd) {
    CloseInFile(F);
    return Fail(ErrMsg, "Empty file", Me);
  }
  if (First != kLaheyMarker) {
    CloseInFile(F);
    return Fail(ErrMsg, "Not a Lahey file", Me);
  }
  return true;
}

}  // namespace tabulor
