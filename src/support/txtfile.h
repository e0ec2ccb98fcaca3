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

// A text output file. A regular file that it created or emptied and that cannot be written whole
// is emptied and its name removed: when a write fails, when closing fails, when the record goes
// while still open (the run was cut short), and when an interrupt ends the run. A name that is a
// symbolic link, or that leads to another file by then, is left (with a line on standard error).
// Standard output, standard error, devices and pipes are left alone.
struct TTxtFile {
  TPlatformFile File;
  TOutputGuard Guard;  // of a regular file, while open
  TBlock<char> Buf;    // TxtBufSize bytes while open
  int64_t Used = 0;
  TTxtState State = TTxtState::Unbound;
  TOutputKind Kind = TOutputKind::Other;
  std::string Name;
  std::string CreateReason;  // the system's reason when TxtCreate could not create the file

  TTxtFile() = default;
  TTxtFile(const TTxtFile&) = delete;
  TTxtFile& operator=(const TTxtFile&) = delete;
  ~TTxtFile();
};

// Creates FileName empty for writing; a name that leads to standard output or standard error is
// written through that stream instead, and not emptied (PlatCreateOutput). "Cannot create file " +
// FileName + "[TxtCreate]", the system's reason then in F.CreateReason.
[[nodiscard]] bool TxtCreate(TTxtFile& F, const std::string& FileName, std::string& ErrMsg);
// TxtCreate for a file that must not be Keep (the input): when FileName turns out to lead to it,
// or whether it does cannot be told, nothing is emptied, F stays closed, IsKept is true and
// ErrMsg is empty.
[[nodiscard]] bool TxtCreate(TTxtFile& F, const std::string& FileName, const TPlatformFile& Keep,
                             bool& IsKept, std::string& ErrMsg);
// Appends Text and CR LF. A write error that the system reports is fatal (FatalIoError), after
// the incomplete file is discarded (see TTxtFile).
void TxtWriteLine(TTxtFile& F, std::string_view Text);
// Appends Text alone, a piece of a line that a later TxtWriteLine ends; as TxtWriteLine otherwise.
void TxtWrite(TTxtFile& F, std::string_view Text);
// Flushes and closes. "Cannot close file[TxtClose]" when the system reports an error (the buffer
// stays, the incomplete file is discarded); true at once for a closed file; an unbound file fails
// with the close message.
[[nodiscard]] bool TxtClose(TTxtFile& F, std::string& ErrMsg);

}  // namespace tabulor

#endif  // TABULOR_SUPPORT_TXTFILE_H_
