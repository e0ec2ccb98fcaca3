// Conversions between WTF-8 and UTF-16: portable code below every layer, for Windows names.
#include "text/wtf8.h"

#include <cstdint>

namespace tabulor {
namespace {

bool IsLeadSurrogate(uint32_t U) { return U >= 0xD800 && U <= 0xDBFF; }
bool IsTrailSurrogate(uint32_t U) { return U >= 0xDC00 && U <= 0xDFFF; }

// The first byte of a form: its length and the bits it holds, and the least code of a form of
// that length (a shorter form of the same code is refused). Len is 0 for a byte no form starts
// with.
struct TLead {
  size_t Len = 0;
  uint32_t Code = 0;
  uint32_t Least = 0;
};

TLead LeadOf(uint32_t B) {
  if (B < 0x80) return {1, B, 0};
  if (B >= 0xC2 && B <= 0xDF) return {2, B & 0x1F, 0x80};
  if (B >= 0xE0 && B <= 0xEF) return {3, B & 0x0F, 0x800};
  if (B >= 0xF0 && B <= 0xF4) return {4, B & 0x07, 0x10000};
  return {};
}

}  // namespace

bool Wtf8ToUtf16(std::string_view Text, std::u16string& Wide) {
  Wide.clear();
  Wide.reserve(Text.size());
  bool AfterLoneLead = false;  // the last character was a lead surrogate of its own
  for (size_t I = 0; I < Text.size();) {
    TLead L = LeadOf(static_cast<uint8_t>(Text[I]));
    bool Ok = L.Len != 0 && L.Len <= Text.size() - I;
    for (size_t K = 1; Ok && K < L.Len; ++K) {
      const uint32_t C = static_cast<uint8_t>(Text[I + K]);
      Ok = (C & 0xC0) == 0x80;
      L.Code = (L.Code << 6) | (C & 0x3F);
    }
    // A lead and a trail surrogate side by side are one character, written in four bytes.
    Ok = Ok && L.Code >= L.Least && L.Code <= 0x10FFFF &&
         !(AfterLoneLead && IsTrailSurrogate(L.Code));
    if (!Ok) {
      Wide.clear();
      return false;
    }
    AfterLoneLead = IsLeadSurrogate(L.Code);
    if (L.Code >= 0x10000) {
      Wide.push_back(static_cast<char16_t>(0xD800 + ((L.Code - 0x10000) >> 10)));
      Wide.push_back(static_cast<char16_t>(0xDC00 + ((L.Code - 0x10000) & 0x3FF)));
    } else {
      Wide.push_back(static_cast<char16_t>(L.Code));
    }
    I += L.Len;
  }
  return true;
}

std::string Utf16ToWtf8(std::u16string_view Wide) {
  std::string Text;
  Text.reserve(Wide.size());
  const auto Put = [&Text](uint32_t Byte) { Text.push_back(static_cast<char>(Byte)); };
  for (size_t I = 0; I < Wide.size(); ++I) {
    uint32_t Code = Wide[I];
    if (IsLeadSurrogate(Code) && I + 1 < Wide.size() && IsTrailSurrogate(Wide[I + 1])) {
      Code = 0x10000 + ((Code - 0xD800) << 10) + (Wide[I + 1] - 0xDC00);
      ++I;
    }
    if (Code < 0x80) {
      Put(Code);
    } else if (Code < 0x800) {
      Put(0xC0 | (Code >> 6));
      Put(0x80 | (Code & 0x3F));
    } else if (Code < 0x10000) {
      Put(0xE0 | (Code >> 12));
      Put(0x80 | ((Code >> 6) & 0x3F));
      Put(0x80 | (Code & 0x3F));
    } else {
      Put(0xF0 | (Code >> 18));
      Put(0x80 | ((Code >> 12) & 0x3F));
      Put(0x80 | ((Code >> 6) & 0x3F));
      Put(0x80 | (Code & 0x3F));
    }
  }
  return Text;
}

std::string ShownWtf8(std::string_view Text) {
  std::string Shown(Text);
  // A surrogate's three-byte form: ED, then A0 to BF, then a continuation byte.
  for (size_t I = 0; I + 2 < Shown.size(); ++I) {
    if (static_cast<uint8_t>(Shown[I]) == 0xED &&
        (static_cast<uint8_t>(Shown[I + 1]) & 0xE0) == 0xA0 &&
        (static_cast<uint8_t>(Shown[I + 2]) & 0xC0) == 0x80) {
      Shown.replace(I, 3, "\xEF\xBF\xBD");
      I += 2;
    }
  }
  return Shown;
}

}  // namespace tabulor
