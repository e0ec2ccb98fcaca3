// The one rule for the names of sets, elements and mappings.
#include "sets/names.h"

#include <string>
#include <string_view>

namespace tabulor {

// Runs the tests from length to single characters and returns at the first failure, so ErrMsg
// carries one reason; element names take the same path.
bool CheckName(std::string_view Name, int32_t MaxLen, std::string_view Noun, std::string& ErrMsg) {
  ErrMsg.clear();
  // A negative limit counts as 0; cast directly, -1 would become a huge size_t and every length
  // would pass.
  if (Name.size() > static_cast<size_t>(MaxLen < 0 ? 0 : MaxLen)) {
    ErrMsg.append(Noun).append(" must be at most ").append(std::to_string(MaxLen));
    ErrMsg.append(" characters long");
    return false;
  }
  if (Name.empty()) {
    ErrMsg.append(Noun).append(" must not be blank");
    return false;
  }
  // front() is undefined on an empty view, so the blank test must come first.
  const char First = Name.front();
  if (!((First >= 'A' && First <= 'Z') || (First >= 'a' && First <= 'z'))) {
    ErrMsg.append(Noun).append(" must start with a letter A-Z");
    return false;
  }
  for (const char C : Name) {
    if (!LegalNameChars.Has(C)) {
      ErrMsg.append("Illegal character \"").append(1, C).append("\" in ").append(Noun);
      return false;
    }
  }
  return true;
}

bool CheckElementName(std::string_view Name, std::string& ErrMsg) {
  // A 13-character name starting with a digit gets the length message.
  return CheckName(Name, 12, "Element name", ErrMsg);
}

}  // namespace tabulor
