// Line-oriented text output files with a private buffer and CR LF line ends.
#include "support/txtfile.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "support/errors.h"

namespace tabulor {
namespace {

// Writes the buffer out; false when the system reports an error (the bytes stay).
bool FlushTxt(TTxtFile& F) {
  if (F.Used == 0) return true;
  if (!PlatWrite(F.File, F.Buf.get(), F.Used)) return false;
  F.Used = 0;
  return true;
}

// Removes what a failed write leaves of a regular file (errno stays that of the failure).
void DiscardTxt(TTxtFile& F) {
  if (F.Kind == TOutputKind::RegularFile) (void)PlatDiscardOutput(F.File);
  F.Kind = TOutputKind::Other;
}

void AppendTxt(TTxtFile& F, std::string_view Text) {
  while (!Text.empty()) {
    if (F.Used == TxtBufSize && !FlushTxt(F)) {
      DiscardTxt(F);
      FatalIoError("writing", F.Name);
    }
    const size_t Take = std::min(Text.size(), static_cast<size_t>(TxtBufSize - F.Used));
    std::memcpy(F.Buf.get() + F.Used, Text.data(), Take);
    F.Used += static_cast<int64_t>(Take);
    Text.remove_prefix(Take);
  }
}

}  // namespace

TTxtFile::~TTxtFile() {
  if (State == TTxtState::Open) DiscardTxt(*this);
}

bool TxtCreate(TTxtFile& F, const std::string& FileName, std::string& ErrMsg) {
  constexpr std::string_view Me = "[TxtCreate]";
  ErrMsg.clear();
  if (F.State == TTxtState::Open) {
    // Creating again closes the earlier file first, with all that was written to it.
    if (!TxtClose(F, ErrMsg)) return Up(ErrMsg, Me);
  }
  F.Buf.reset();  // a buffer left by a failed close
  F.Used = 0;
  F.Name = FileName;
  F.State = TTxtState::Closed;
  F.Kind = TOutputKind::Other;
  F.CreateReason.clear();
  if (!PlatCreateOutput(FileName, F.File, F.Kind)) {
    F.CreateReason = PlatLastErrorText();
    return Fail(ErrMsg, "Cannot create file " + FileName, Me);
  }
  if (!SafeGetMem(F.Buf, TxtBufSize, ErrMsg)) {
    (void)PlatCloseWrite(F.File);
    return Up(ErrMsg, Me);
  }
  ChargeToMargin(F.Buf);
  F.State = TTxtState::Open;
  return true;
}

void TxtWriteLine(TTxtFile& F, std::string_view Text) {
  if (F.State != TTxtState::Open) {
    errno = EBADF;
    FatalIoError("writing", F.Name);
  }
  AppendTxt(F, Text);
  AppendTxt(F, CRLF);
}

bool TxtClose(TTxtFile& F, std::string& ErrMsg) {
  constexpr std::string_view Me = "[TxtClose]";
  ErrMsg.clear();
  if (F.State == TTxtState::Closed) return true;
  if (F.State == TTxtState::Unbound) return Fail(ErrMsg, "Cannot close file", Me);
  const bool Flushed = FlushTxt(F);
  const bool Closed = PlatCloseWrite(F.File);
  F.State = TTxtState::Closed;
  // After a failure the buffer stays with the file object until it is created again or dies.
  if (!Flushed || !Closed) {
    DiscardTxt(F);
    return Fail(ErrMsg, "Cannot close file", Me);
  }
  F.Kind = TOutputKind::Other;
  F.Buf.reset();
  F.Used = 0;
  return true;
}

}  // namespace tabulor
