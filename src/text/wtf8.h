// Conversions between WTF-8 and UTF-16: portable code below every layer, for Windows names.
#ifndef TABULOR_TEXT_WTF8_H_
#define TABULOR_TEXT_WTF8_H_

#include <string>
#include <string_view>

namespace tabulor {

// Names travel through the program as WTF-8: UTF-8 in which an unpaired surrogate (legal in a
// Windows name, though no character) keeps a three-byte form of its own, so that a wide name
// converted there and back is the same name.

// WTF-8 to UTF-16. False for bytes that are not WTF-8 (an overlong or cut form, a code beyond
// U+10FFFF, a surrogate pair written as two three-byte forms); Wide is then empty.
[[nodiscard]] bool Wtf8ToUtf16(std::string_view Text, std::u16string& Wide);
// UTF-16 to WTF-8; cannot fail: an unpaired surrogate keeps its three-byte form.
[[nodiscard]] std::string Utf16ToWtf8(std::u16string_view Wide);
// Text as it is shown: each unpaired surrogate's three-byte form becomes U+FFFD, so that what goes
// to a console, a pipe or a file is UTF-8; every other byte stays.
[[nodiscard]] std::string ShownWtf8(std::string_view Text);

}  // namespace tabulor

#endif  // TABULOR_TEXT_WTF8_H_
