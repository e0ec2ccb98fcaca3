// Telling which record framing a file uses, and opening it at its first record.
#include "records/lheyfile.h"

#include <cassert>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "records/recframe.h"
#include "support/errors.h"
#include "support/memstat.h"

#ifdef TABULOR_TEST_HOOKS
#include "testhooks.h"
#endif

namespace tabulor {
namespace {

constexpr uint8_t kLaheyMarker = 253;

#ifdef TABULOR_TEST_HOOKS
bool ForceReadNotSeek = false;
#endif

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

#ifdef TABULOR_TEST_HOOKS
void SetForceReadNotSeek(bool On) { ForceReadNotSeek = On; }
#endif

bool IsWhichLaheyFile(TInSource& In, bool& Fujitsu, std::string& ErrMsg) {
  constexpr std::string_view Me = " [IsWhichLaheyFile]";
  ErrMsg.clear();
  Fujitsu = true;
  const std::string& Name = In.Name;
  // A stream that held too much to be kept cannot be judged by what is left of it: the memory
  // check that follows refuses it.
  const auto Refuse = [&In, &ErrMsg, Me]() {
    if (!InSourceCut(In)) return Up(ErrMsg, Me);
    ErrMsg.clear();
    return true;
  };
  TInFile F;
  if (!OpenInFile(F, In)) return Fail(ErrMsg, "No such file:" + Name, Me);
  uint8_t First = 0;
  bool AtEnd = false;
  if (!FileRead(F, &First, 1, AtEnd, ErrMsg) || AtEnd) {
    ErrMsg = "Empty file:" + Name;
    return Refuse();
  }
  if (First == kLaheyMarker && LaheyRecordsPass(F)) {
    Fujitsu = false;
    return true;
  }
  Fujitsu = true;
  // The Fujitsu trial reads the same open input again from its first byte: a second open of the
  // name, which could fail or find another file, is not needed.
  const bool Again = OpenInFile(F, In);
  assert(Again);
  (void)Again;
  if (!FujitsuRecordsPass(F, Name, ErrMsg)) return Refuse();
  return true;
}

bool IsLaheyFile(TInSource& In, std::string& ErrMsg) {
  bool Fujitsu = false;
  return IsWhichLaheyFile(In, Fujitsu, ErrMsg);
}

bool OpenLaheyFile(TInFile& F, TInSource& In, bool& Fujitsu, std::string& ErrMsg) {
  constexpr std::string_view Me = " [OpenLaheyFile]";
  ErrMsg.clear();
  CloseInFile(F);
  // The size comes first, as the seek rule is a property of the whole file.
  const int32_t SizeKB = BytesToKB(InSourceBytes(In));
  if (!IsWhichLaheyFile(In, Fujitsu, ErrMsg)) return Up(ErrMsg, Me);
  if (!OpenInFile(F, In)) return Fail(ErrMsg, "No such file:" + In.Name, Me);
  F.ReadNotSeek = SizeKB >= ReadNotSeekKB;
#ifdef TABULOR_TEST_HOOKS
  F.ReadNotSeek = F.ReadNotSeek || ForceReadNotSeek;
#endif
  if (Fujitsu) return true;
  // The file test and this read ask the same open file, but another program may have rewritten it
  // in between.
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

bool IsWhichLaheyFile(const std::string& Name, bool& Fujitsu, std::string& ErrMsg) {
  TInSource In;
  (void)OpenInSource(In, Name);  // one that cannot be opened is "No such file:"
  return IsWhichLaheyFile(In, Fujitsu, ErrMsg);
}

bool IsLaheyFile(const std::string& Name, std::string& ErrMsg) {
  bool Fujitsu = false;
  return IsWhichLaheyFile(Name, Fujitsu, ErrMsg);
}

bool OpenLaheyFile(TInFile& F, const std::string& Name, bool& Fujitsu, std::string& ErrMsg) {
  CloseInFile(F);
  auto Own = std::make_unique<TInSource>();
  (void)OpenInSource(*Own, Name);
  if (!OpenLaheyFile(F, *Own, Fujitsu, ErrMsg)) return false;
  F.Own = std::move(Own);
  return true;
}

}  // namespace tabulor
