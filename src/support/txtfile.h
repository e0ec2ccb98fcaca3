// Line-oriented text output files with a private buffer and CR LF line ends.
#ifndef TABULOR_SUPPORT_TXTFILE_H_
#define TABULOR_SUPPORT_TXTFILE_H_

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/platform.h"
#include "support/mystrucs.h"

namespace tabulor {

inline constexpr int32_t TxtBufSize = 60001;

enum class TTxtState { Unbound, Closed, Open };

struct TTxtFile {
  TPlatformFile File;
  TBlock<char> Buf;  // TxtBufSize bytes while open
  int64_t Used = 0;
  TTxtState State = TTxtState::Unbound;
  std::string Name;
};

// Creates FileName empty for writing. "Cannot create file " + FileName + "[TxtCreate]".
[[nodiscard]] bool TxtCreate(TTxtFile& F, const std::string& FileName, std::string& ErrMsg);
// Appends Text and CR LF. A write error that the system reports is fatal (FatalIoError).
void TxtWriteLine(TTxtFile& F, std::string_view Text);
// Flushes and closes. "Cannot close file[TxtClose]" when the system reports an error (the buffer
// stays); true at once for a closed file; an unbound file fails with the close message.
[[nodiscard]] bool TxtClose(TTxtFile& F, std::string& ErrMsg);

}  // namespace tabulor

#endif  // TABULOR_SUPPORT_TXTFILE_H_
