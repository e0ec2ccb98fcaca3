// Finding the next header of a file by its 4-byte name record.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "records/lheyfile.h"
#include "records/recframe.h"
#include "support/ascii.h"
#include "support/errors.h"

namespace tabulor {
namespace {

constexpr int32_t kNameBytes = 4;

}  // namespace

bool SkipHead(TInFile& F, std::array<char, 4>& Name4, bool& Found, bool Fujitsu,
              std::string& ErrMsg) {
  constexpr std::string_view Me = " [SkipHead]";
  ErrMsg.clear();
  Found = false;
  int32_t RecLen = 0;
  int32_t RecLenCheck = 0;
  for (;;) {
    bool AtEnd = false;
    if (!recframe::ReadHead(F, RecLen, RecLenCheck, Fujitsu, AtEnd, ErrMsg)) {
      return Up(ErrMsg, Me);
    }
    if (AtEnd) return true;
    if (RecLen == kNameBytes) break;
    if (Fujitsu) {
      // A file that ends inside the data leaves the position at its end, where the trailer read
      // reports it.
      const bool Skipped = SkipBytes(F, RecLen);
      if (!FujiChkRecLen(F, RecLen, ErrMsg)) return Up(ErrMsg, Me);
      if (!Skipped) return Fail(ErrMsg, recframe::kUnexpectedEof, Me);
    } else {
      // The data and the trailer go together, unchecked; a file that ends inside them is
      // truncated, not at its last header.
      if (!SkipBytes(F, int64_t{RecLen} + LenCodeBytes(RecLenCheck))) {
        return Fail(ErrMsg, recframe::kUnexpectedEof, Me);
      }
    }
  }
  std::array<uint8_t, kNameBytes> Bytes = {0, 0, 0, 0};
  if (!FileRead(F, Bytes.data(), kNameBytes, ErrMsg)) return Up(ErrMsg, Me);
  if (!recframe::CheckTrailer(F, RecLen, RecLenCheck, Fujitsu, ErrMsg)) return Up(ErrMsg, Me);
  for (size_t Idx = 0; Idx < Name4.size(); ++Idx) Name4[Idx] = static_cast<char>(Bytes[Idx]);
  Found = true;
  return true;
}

bool GetHead(TInFile& F, std::string& Name, bool& Found, bool Fujitsu, std::string& ErrMsg) {
  constexpr std::string_view Me = " [GetHead]";
  ErrMsg.clear();
  Name = BlankHead;
  std::array<char, 4> Name4 = {' ', ' ', ' ', ' '};
  if (!SkipHead(F, Name4, Found, Fujitsu, ErrMsg)) return Up(ErrMsg, Me);
  if (!Found) return true;
  for (char& C : Name4) C = AsciiUpper(C);
  Name.assign(Name4.data(), Name4.size());
  return true;
}

}  // namespace tabulor
