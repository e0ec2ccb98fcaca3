// The part of the operating-system layer that is the same on every system: the file record and
// the records that hand their resources back.
#include <utility>

#include "platform/platform.h"
#include "platform/platform_internal.h"

#ifdef TABULOR_TEST_HOOKS
#include "testhooks.h"
#endif

namespace tabulor {
namespace {

#ifdef TABULOR_TEST_HOOKS
// The size that the directory search reports for every file found, or -1 for the true one.
int64_t DirectorySizeForTests = -1;
#endif

}  // namespace

// ---- files ----
TPlatformFile::TPlatformFile(TPlatformFile&& Other) noexcept
    : Handle(std::exchange(Other.Handle, -1)),
      Writing(std::exchange(Other.Writing, false)),
      Kind(std::exchange(Other.Kind, TFileKind::Regular)),
      Name(std::move(Other.Name)) {}

TPlatformFile& TPlatformFile::operator=(TPlatformFile&& Other) noexcept {
  if (this != &Other) {
    if (Handle != -1) OsCloseHandle(Handle);
    Handle = std::exchange(Other.Handle, -1);
    Writing = std::exchange(Other.Writing, false);
    Kind = std::exchange(Other.Kind, TFileKind::Regular);
    Name = std::move(Other.Name);
  }
  return *this;
}

TPlatformFile::~TPlatformFile() {
  if (Handle != -1) OsCloseHandle(Handle);
}

TOutputGuard::~TOutputGuard() { PlatEndGuard(*this); }

TReservation::~TReservation() { PlatFreeReservation(*this); }

int64_t PlatFileSizeBytes(const std::string& Name) {
  const int64_t Bytes = OsFileSizeBytes(Name);
#ifdef TABULOR_TEST_HOOKS
  if (Bytes >= 0 && DirectorySizeForTests >= 0) return DirectorySizeForTests;
#endif
  return Bytes;
}

#ifdef TABULOR_TEST_HOOKS
void PlatSetDirectorySizeForTests(int64_t Bytes) { DirectorySizeForTests = Bytes < 0 ? -1 : Bytes; }
#endif

const std::string* NoteOf(const TOutputGuard& G, TDiscardResult R) {
  switch (R) {
    case TDiscardResult::Linked:
      return &G.Notes.Linked;
    case TDiscardResult::Replaced:
      return &G.Notes.Replaced;
    case TDiscardResult::Refused:
      return &G.Notes.Refused;
    default:
      return nullptr;
  }
}

void AdoptHandle(TPlatformFile& F, intptr_t Handle, bool Writing, const std::string& Name,
                 TFileKind Kind) {
  F.Handle = Handle;
  F.Writing = Writing;
  F.Kind = Kind;
  F.Name = Name;
}

void CloseBeforeReuse(TPlatformFile& F) {
  if (!F.IsOpen()) return;
  if (F.Writing) {
    (void)PlatCloseWrite(F);
  } else {
    (void)PlatCloseRead(F);
  }
}

}  // namespace tabulor
