// The one rule for the names of sets, elements and mappings.
#ifndef TABULOR_SETS_NAMES_H_
#define TABULOR_SETS_NAMES_H_

#include <cstdint>
#include <string>
#include <string_view>

#include "support/namechars.h"

namespace tabulor {

// True when Name has at most MaxLen characters, is not empty, starts with a letter and holds
// only LegalNameChars. Otherwise false with the first broken rule's text, Noun first, in ErrMsg;
// no suffix is added.
[[nodiscard]] bool CheckName(std::string_view Name, int32_t MaxLen, std::string_view Noun,
                             std::string& ErrMsg);

// CheckName with the limit 12 and the noun "Element name".
[[nodiscard]] bool CheckElementName(std::string_view Name, std::string& ErrMsg);

}  // namespace tabulor

#endif  // TABULOR_SETS_NAMES_H_
