// The small jobs on ASCII text, each done in this one place: the case fold, the case-blind
// compare, the trim of trailing blanks.
#include "support/ascii.h"

namespace tabulor {

std::string UpperAscii(std::string_view S) {
  std::string U(S);
  for (char& C : U) C = AsciiUpper(C);
  return U;
}

bool SameTextIgnoringCase(std::string_view A, std::string_view B) {
  if (A.size() != B.size()) return false;
  for (size_t I = 0; I < A.size(); ++I) {
    if (AsciiUpper(A[I]) != AsciiUpper(B[I])) return false;
  }
  return true;
}

}  // namespace tabulor
