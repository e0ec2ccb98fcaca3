// The one rule for the names of sets, elements and mappings.
#ifndef TABULOR_SETS_NAMES_H_
#define TABULOR_SETS_NAMES_H_

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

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

// True when Name has at most MaxLen characters, is not empty, starts with a letter and holds
// only LegalNameChars. Otherwise false with the first broken rule's text, Noun first, in ErrMsg;
// no suffix is added.
[[nodiscard]] bool CheckName(std::string_view Name, int32_t MaxLen, std::string_view Noun,
                             std::string& ErrMsg);

// CheckName with the limit 12 and the noun "Element name".
[[nodiscard]] bool CheckElementName(std::string_view Name, std::string& ErrMsg);

}  // namespace tabulor

#endif  // TABULOR_SETS_NAMES_H_
