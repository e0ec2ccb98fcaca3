// The small jobs on ASCII text, each done in this one place: the case fold, the case-blind
// compare, the trim of trailing blanks.
#include "support/ascii.h"

namespace tabulor {

std::string UpperAscii(std::string_view S) {
  std::string U(S);
  for (char& C : U) C = AsciiUpper(C);
  return U;
}

}  // namespace tabulor
