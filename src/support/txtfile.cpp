// Line-oriented text output files with a private buffer and CR LF line ends.
#include "support/txtfile.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <utility>

#include "support/errors.h"
#include "support/ioerror.h"

namespace tabulor {
namespace {

// Writes the buffer out; false when the system reports an error (the bytes stay).
bool FlushTxt(TTxtFile& F) {
  if (F.Used == 0) return true;
  if (!PlatWrite(F.File, F.Buf.get(), F.Used)) return false;
  F.Used = 0;
  return true;
}

// What standard error says of an incomplete file that is not removed: the interrupt handlers
// write them as they are, the others with the system's reason.
TDiscardNotes NotesFor(const std::string& Name) {
  return TDiscardNotes{
      "Tabulor: emptied the incomplete file " + Name + " but kept its name: it is a symbolic link",
      "Tabulor: emptied the incomplete file, but " + Name +
          " now leads to another file, which is left as it is",
      "Tabulor: could not remove the incomplete file " + Name};
}

// Empties what a failed write leaves of a regular file and removes its name (errno stays that of
// the failure).
void DiscardTxt(TTxtFile& F) {
  if (F.Kind == TOutputKind::RegularFile) {
    std::string Reason;
    const TDiscardNotes& Notes = F.Guard.Notes;  // those TxtCreate armed the guard with
    switch (PlatDiscardOutput(F.File, F.Guard, Reason)) {
      case TDiscardResult::Linked:
        PlatErrorWriteLine(Notes.Linked);
        break;
      case TDiscardResult::Replaced:
        PlatErrorWriteLine(Notes.Replaced);
        break;
      case TDiscardResult::Refused:
        PlatErrorWriteLine(Notes.Refused + ": " + Reason);
        break;
      case TDiscardResult::Removed:
      case TDiscardResult::Gone:
        break;
    }
  }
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

bool TxtCreate(TTxtFile& F, const std::string& FileName, const TPlatformFile& Keep, bool& IsKept,
               std::string& ErrMsg) {
  constexpr std::string_view Me = "[TxtCreate]";
  ErrMsg.clear();
  IsKept = false;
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
  // The buffer first: a file emptied and then left for want of it would have lost its rows.
  TBlock<char> Buf;
  if (!SafeGetMem(Buf, TxtBufSize, ErrMsg)) return Up(ErrMsg, Me);
  const std::string CreateFailed = "Cannot create file " + FileName;
  if (!PlatCreateOutput(FileName, F.File, F.Kind)) {
    F.CreateReason = PlatLastErrorText();
    return Fail(ErrMsg, CreateFailed, Me);
  }
  // Asked of the two open files: a name that changed since it was last asked cannot mislead.
  if (PlatSameOpenFile(F.File, Keep) != TSameness::Different) {
    (void)PlatCloseWrite(F.File);
    F.Kind = TOutputKind::Other;
    IsKept = true;
    return false;
  }
  if (F.Kind == TOutputKind::RegularFile &&
      (!PlatGuardOutput(F.File, F.Guard, NotesFor(FileName)) || !PlatEmptyFile(F.File))) {
    const int Err = errno;  // the reason, for whoever reports the failure
    F.CreateReason = PlatLastErrorText();
    PlatEndGuard(F.Guard);
    (void)PlatCloseWrite(F.File);
    F.Kind = TOutputKind::Other;
    errno = Err;
    return Fail(ErrMsg, CreateFailed, Me);
  }
  F.Buf = std::move(Buf);
  ChargeToMargin(F.Buf);
  F.State = TTxtState::Open;
  return true;
}

bool TxtCreate(TTxtFile& F, const std::string& FileName, std::string& ErrMsg) {
  const TPlatformFile None;
  bool IsKept = false;
  return TxtCreate(F, FileName, None, IsKept, ErrMsg);
}

void TxtWrite(TTxtFile& F, std::string_view Text) {
  if (F.State != TTxtState::Open) {
    errno = EBADF;
    FatalIoError("writing", F.Name);
  }
  AppendTxt(F, Text);
}

void TxtWriteLine(TTxtFile& F, std::string_view Text) {
  TxtWrite(F, Text);
  AppendTxt(F, CRLF);
}

bool TxtClose(TTxtFile& F, std::string& ErrMsg) {
  constexpr std::string_view Me = "[TxtClose]";
  ErrMsg.clear();
  if (F.State == TTxtState::Closed) return true;
  if (F.State == TTxtState::Unbound) return Fail(ErrMsg, "Cannot close file", Me);
  // A failure leaves the file incomplete: it is emptied through the guard's handle, which stays
  // open when the file's own is closed. The buffer stays with the file object until it is
  // created again or dies.
  const bool Closed = FlushTxt(F) && PlatCloseWrite(F.File);
  F.State = TTxtState::Closed;
  if (!Closed) {
    DiscardTxt(F);
    (void)PlatCloseWrite(F.File);  // a stream or device, which is left alone
    return Fail(ErrMsg, "Cannot close file", Me);
  }
  PlatEndGuard(F.Guard);
  F.Kind = TOutputKind::Other;
  F.Buf.reset();
  F.Used = 0;
  return true;
}

}  // namespace tabulor
