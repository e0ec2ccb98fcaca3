// ASCII letter case: the program's one case fold and one case-blind compare.
#ifndef TABULOR_SUPPORT_ASCII_H_
#define TABULOR_SUPPORT_ASCII_H_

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
// True when A and B are the same once ASCII letters are taken without regard to case.
[[nodiscard]] bool SameTextIgnoringCase(std::string_view A, std::string_view B);

}  // namespace tabulor

#endif  // TABULOR_SUPPORT_ASCII_H_
