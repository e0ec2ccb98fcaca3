// The blanks around a line of a status or settings file: portable code below every layer.
#ifndef TABULOR_TEXT_BLANKS_H_
#define TABULOR_TEXT_BLANKS_H_

#include <string_view>

namespace tabulor {

// S without the blanks, tabs, CRs and LFs at either end.
[[nodiscard]] constexpr std::string_view TrimBlanks(std::string_view S) {
  const auto IsBlank = [](char C) { return C == ' ' || C == '\t' || C == '\r' || C == '\n'; };
  while (!S.empty() && IsBlank(S.front())) S.remove_prefix(1);
  while (!S.empty() && IsBlank(S.back())) S.remove_suffix(1);
  return S;
}

}  // namespace tabulor

#endif  // TABULOR_TEXT_BLANKS_H_
