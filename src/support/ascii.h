// The small jobs on ASCII text, each done in this one place: the case fold, the case-blind
// compare, the trim of trailing blanks.
#ifndef TABULOR_SUPPORT_ASCII_H_
#define TABULOR_SUPPORT_ASCII_H_

#include <cstddef>
#include <string>
#include <string_view>

namespace tabulor {

// C with a small ASCII letter made capital; every other byte as it is (names are compared
// without regard to the locale).
[[nodiscard]] constexpr char AsciiUpper(char C) {
  return (C >= 'a' && C <= 'z') ? static_cast<char>(C - 'a' + 'A') : C;
}
// S with every small ASCII letter made capital.
[[nodiscard]] std::string UpperAscii(std::string_view S);
// True when A and B are the same once ASCII letters are taken without regard to case. Inline: the
// name index compares a name on almost every lookup.
[[nodiscard]] constexpr bool SameTextIgnoringCase(std::string_view A, std::string_view B) {
  if (A.size() != B.size()) return false;
  for (size_t I = 0; I < A.size(); ++I) {
    if (AsciiUpper(A[I]) != AsciiUpper(B[I])) return false;
  }
  return true;
}
// S without the blanks at its end (the blank alone; other white space stays).
[[nodiscard]] constexpr std::string_view TrimTrailingBlanks(std::string_view S) {
  while (!S.empty() && S.back() == ' ') S.remove_suffix(1);
  return S;
}

}  // namespace tabulor

#endif  // TABULOR_SUPPORT_ASCII_H_
