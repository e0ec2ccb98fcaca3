// The 64 bytes that a name may hold: the one character set of names, set labels and type codes.
#ifndef TABULOR_SUPPORT_NAMECHARS_H_
#define TABULOR_SUPPORT_NAMECHARS_H_

#include <array>

namespace tabulor {

// A constant set of bytes.
struct TByteSet {
  std::array<bool, 256> Member{};
  [[nodiscard]] constexpr bool Has(char C) const { return Member[static_cast<unsigned char>(C)]; }
};

namespace detail {
constexpr TByteSet MakeLegalNameChars() {
  TByteSet S;
  for (int C = '0'; C <= '9'; ++C) S.Member[C] = true;
  for (int C = 'A'; C <= 'Z'; ++C) S.Member[C] = true;
  for (int C = 'a'; C <= 'z'; ++C) S.Member[C] = true;
  S.Member['@'] = true;
  S.Member['_'] = true;
  return S;
}
}  // namespace detail

// The 64 bytes a name may hold: 0-9, @, A-Z, _ and a-z. Everything else, the blank and every
// byte above 127 included, is illegal.
inline constexpr TByteSet LegalNameChars = detail::MakeLegalNameChars();

}  // namespace tabulor

#endif  // TABULOR_SUPPORT_NAMECHARS_H_
