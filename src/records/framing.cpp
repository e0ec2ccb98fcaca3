// Reading and checking the head and trailer of single records in both framings.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "records/lheyfile.h"
#include "records/recframe.h"
#include "support/errors.h"
#include "support/ptrarith.h"

namespace tabulor {

int32_t LenCodeBytes(int64_t V) {
  if (V < 64) return 1;
  if (V < 16384) return 2;
  if (V < 4194304) return 3;
  return 4;
}

bool GetRecLenA(TInFile& F, int32_t& RecLen, int32_t& RecLenCheck, bool& AtEnd,
                std::string& ErrMsg) {
  constexpr std::string_view Me = " [GetRecLenA]";
  ErrMsg.clear();
  RecLen = 0;
  RecLenCheck = 0;
  uint8_t B0 = 0;
  // A single byte is either there or not: this read cannot fail halfway.
  if (!FileRead(F, &B0, 1, AtEnd, ErrMsg)) return Up(ErrMsg, Me);
  if (AtEnd) return true;
  const int32_t NExtra = B0 & 3;
  std::array<uint8_t, 3> Extra = {0, 0, 0};
  if (!FileRead(F, Extra.data(), NExtra, ErrMsg)) return Up(ErrMsg, Me);
  RecLen = (B0 >> 2) + 64 * Extra[0] + 16384 * Extra[1] + 4194304 * Extra[2];
  RecLenCheck = RecLen + NExtra + 1;
  return true;
}

bool ChkRecLen(TInFile& F, int32_t RecLenCheck, std::string& ErrMsg) {
  constexpr std::string_view Me = " [ChkRecLen]";
  ErrMsg.clear();
  // The trailer's size follows from its value, not from the head: a 63-byte record has a
  // 1-byte head and a 2-byte trailer.
  const int32_t M = LenCodeBytes(RecLenCheck);
  std::array<uint8_t, 4> T = {0, 0, 0, 0};
  if (!FileRead(F, T.data(), M, ErrMsg)) return Up(ErrMsg, Me);
  const uint8_t Last = T[M - 1];
  if ((Last & 3) != M - 1) return Fail(ErrMsg, "Bad NExtraCheck value", Me);
  int64_t Value = Last >> 2;
  int64_t Weight = 64;
  for (int32_t Idx = M - 2; Idx >= 0; --Idx) {
    Value += Weight * T[Idx];
    Weight *= 256;
  }
  if (Value != RecLenCheck) return Fail(ErrMsg, "Bad RecLenCheck value", Me);
  return true;
}

bool FujiGetRecLen(TInFile& F, int32_t& RecLen, bool& AtEnd, std::string& ErrMsg) {
  constexpr std::string_view Me = " [FujiGetRecLen]";
  ErrMsg.clear();
  RecLen = 0;
  std::array<uint8_t, 4> B = {0, 0, 0, 0};
  if (!FileRead(F, B.data(), 4, AtEnd, ErrMsg)) return Up(ErrMsg, Me);
  if (AtEnd) return true;
  RecLen = PeekLong(B.data());
  if (RecLen < 0) return Fail(ErrMsg, "RecLen<0", Me);
  return true;
}

bool FujiChkRecLen(TInFile& F, int32_t RecLen, std::string& ErrMsg) {
  constexpr std::string_view Me = " [FujiChkRecLen]";
  ErrMsg.clear();
  std::array<uint8_t, 4> B = {0, 0, 0, 0};
  if (!FileRead(F, B.data(), 4, ErrMsg)) return Up(ErrMsg, Me);
  if (PeekLong(B.data()) != RecLen) return Fail(ErrMsg, "Bad RecLenCheck value", Me);
  return true;
}

namespace recframe {

bool ReadHead(TInFile& F, int32_t& RecLen, int32_t& RecLenCheck, bool Fujitsu, bool& AtEnd,
              std::string& ErrMsg) {
  RecLenCheck = 0;
  if (Fujitsu) return FujiGetRecLen(F, RecLen, AtEnd, ErrMsg);
  return GetRecLenA(F, RecLen, RecLenCheck, AtEnd, ErrMsg);
}

bool CheckTrailer(TInFile& F, int32_t RecLen, int32_t RecLenCheck, bool Fujitsu,
                  std::string& ErrMsg) {
  if (Fujitsu) return FujiChkRecLen(F, RecLen, ErrMsg);
  return ChkRecLen(F, RecLenCheck, ErrMsg);
}

}  // namespace recframe

bool GetLaheyRecA(TInFile& F, uint8_t* Buf, int32_t& RecLen, bool Fujitsu, bool& AtEnd,
                  std::string& ErrMsg) {
  constexpr std::string_view Me = recframe::kGetLaheyRecA;
  ErrMsg.clear();
  int32_t RecLenCheck = 0;
  if (!recframe::ReadHead(F, RecLen, RecLenCheck, Fujitsu, AtEnd, ErrMsg)) return Up(ErrMsg, Me);
  if (AtEnd) return true;
  if (RecLen > MaxHarBuf) return Fail(ErrMsg, "File record too long", Me);
  if (!FileRead(F, Buf, RecLen, ErrMsg)) return Up(ErrMsg, Me);
  if (!recframe::CheckTrailer(F, RecLen, RecLenCheck, Fujitsu, ErrMsg)) return Up(ErrMsg, Me);
  return true;
}

bool GetLaheyRec(TInFile& F, uint8_t* Buf, int32_t& RecLen, bool Fujitsu, std::string& ErrMsg) {
  bool AtEnd = false;
  if (!GetLaheyRecA(F, Buf, RecLen, Fujitsu, AtEnd, ErrMsg)) return false;
  return !AtEnd;
}

}  // namespace tabulor
