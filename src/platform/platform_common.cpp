// The part of the operating-system layer that is the same on every system: the file record, the
// records that hand their resources back, console capture and the start-up record.
#include <utility>

#include "platform/platform.h"
#include "platform/platform_internal.h"

namespace tabulor {
namespace {

// The size that the directory search reports for every file found, or -1 for the true one.
int64_t& DirectorySizeForTests() {
  static int64_t Bytes = -1;
  return Bytes;
}

std::string*& CaptureSink() {
  static std::string* Sink = nullptr;
  return Sink;
}

// ---- settings of the start-up ----
bool DefaultOpenReadOnly = false;
int32_t UserInterfaceCalls = 0;
bool LastFlashTaskBar = false;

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
  if (Bytes >= 0 && DirectorySizeForTests() >= 0) return DirectorySizeForTests();
  return Bytes;
}

void PlatSetDirectorySizeForTests(int64_t Bytes) {
  DirectorySizeForTests() = Bytes < 0 ? -1 : Bytes;
}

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
    PlatCloseRead(F);
  }
}

// ---- console ----
bool CaptureConsoleLine(std::string_view Line) {
  std::string* Sink = CaptureSink();
  if (Sink == nullptr) return false;
  Sink->append(Line).push_back('\n');
  return true;
}

bool ConsoleCaptured() { return CaptureSink() != nullptr; }

void PlatSetConsoleCapture(std::string* Sink) { CaptureSink() = Sink; }

// ---- start-up ----
void RecordUserInterfaceCall(bool FlashTaskBar) {
  ++UserInterfaceCalls;
  LastFlashTaskBar = FlashTaskBar;
}

// Every open of this layer states its access, so the mode only needs recording.
void PlatSetDefaultOpenReadOnly() { DefaultOpenReadOnly = true; }

TPlatStartState PlatStartState() {
  return TPlatStartState{UserInterfaceCalls, LastFlashTaskBar, DefaultOpenReadOnly};
}

}  // namespace tabulor
