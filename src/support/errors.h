// The two helpers that keep every failure of the ErrMsg convention to one line.
#ifndef TABULOR_SUPPORT_ERRORS_H_
#define TABULOR_SUPPORT_ERRORS_H_

#include <string>
#include <string_view>

namespace tabulor {

// Up: a callee failed; add this routine's suffix to its message. Fail: this routine found the
// fault itself. Both return false so that the caller can return them.
inline bool Up(std::string& ErrMsg, std::string_view Me) {
  ErrMsg.append(Me);
  return false;
}
inline bool Fail(std::string& ErrMsg, std::string_view Text, std::string_view Me) {
  ErrMsg.assign(Text);
  return Up(ErrMsg, Me);
}

// The carriage return and line feed that some messages hold.
inline constexpr std::string_view CRLF = "\r\n";

}  // namespace tabulor

#endif  // TABULOR_SUPPORT_ERRORS_H_
