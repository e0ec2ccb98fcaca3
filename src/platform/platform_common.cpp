// The part of the operating-system layer that is the same on every system: memory images that
// stand in for files, the file record, console capture and the start-up record.
#include <algorithm>
#include <cstring>
#include <map>
#include <span>
#include <utility>

#include "platform/platform.h"
#include "platform/platform_internal.h"

namespace tabulor {
namespace {

std::map<std::string, std::span<const uint8_t>>& MemoryFiles() {
  static std::map<std::string, std::span<const uint8_t>> Files;
  return Files;
}

const std::span<const uint8_t>* FindMemoryFile(const std::string& Name) {
  const auto& Files = MemoryFiles();
  const auto It = Files.find(Name);
  return It == Files.end() ? nullptr : &It->second;
}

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
      MemData(std::exchange(Other.MemData, nullptr)),
      MemSize(std::exchange(Other.MemSize, 0)),
      MemPos(std::exchange(Other.MemPos, 0)),
      InMemory(std::exchange(Other.InMemory, false)),
      Writing(std::exchange(Other.Writing, false)),
      Name(std::move(Other.Name)) {}

TPlatformFile& TPlatformFile::operator=(TPlatformFile&& Other) noexcept {
  if (this != &Other) {
    if (Handle != -1) OsCloseHandle(Handle);
    Handle = std::exchange(Other.Handle, -1);
    MemData = std::exchange(Other.MemData, nullptr);
    MemSize = std::exchange(Other.MemSize, 0);
    MemPos = std::exchange(Other.MemPos, 0);
    InMemory = std::exchange(Other.InMemory, false);
    Writing = std::exchange(Other.Writing, false);
    Name = std::move(Other.Name);
  }
  return *this;
}

TPlatformFile::~TPlatformFile() {
  if (Handle != -1) OsCloseHandle(Handle);
}

void RegisterMemoryFile(const std::string& Name, std::span<const uint8_t> Bytes) {
  MemoryFiles()[Name] = Bytes;
}

void UnregisterMemoryFiles() { MemoryFiles().clear(); }

bool PlatFileExists(const std::string& Name) {
  if (FindMemoryFile(Name) != nullptr) return true;
  return OsFileExists(Name);
}

int64_t PlatFileSizeBytes(const std::string& Name) {
  if (const auto* Mem = FindMemoryFile(Name)) return static_cast<int64_t>(Mem->size());
  const int64_t Bytes = OsFileSizeBytes(Name);
  if (Bytes >= 0 && DirectorySizeForTests() >= 0) return DirectorySizeForTests();
  return Bytes;
}

int64_t PlatOpenFileSizeBytes(const TPlatformFile& F) {
  if (F.InMemory) return F.MemSize;
  if (F.Handle == -1) return -1;
  return OsOpenFileSizeBytes(F);
}

void PlatSetDirectorySizeForTests(int64_t Bytes) {
  DirectorySizeForTests() = Bytes < 0 ? -1 : Bytes;
}

bool PlatSameFile(const std::string& A, const std::string& B) {
  const bool MemA = FindMemoryFile(A) != nullptr;
  const bool MemB = FindMemoryFile(B) != nullptr;
  if (MemA || MemB) return MemA && MemB && A == B;
  return OsSameFile(A, B);
}

bool PlatOpenRead(const std::string& Name, TPlatformFile& F) {
  PlatCloseRead(F);
  if (const auto* Mem = FindMemoryFile(Name)) {
    F.InMemory = true;
    F.MemData = Mem->data();
    F.MemSize = static_cast<int64_t>(Mem->size());
    F.MemPos = 0;
    F.Writing = false;
    F.Name = Name;
    return true;
  }
  return OsOpenRead(Name, F);
}

int64_t PlatRead(TPlatformFile& F, void* Buf, int64_t N) {
  if (N <= 0) return 0;
  if (F.InMemory) {
    const int64_t Left = F.MemPos < F.MemSize ? F.MemSize - F.MemPos : 0;
    const int64_t Take = std::min(N, Left);
    if (Take > 0) std::memcpy(Buf, F.MemData + F.MemPos, static_cast<size_t>(Take));
    F.MemPos += Take;
    return Take;
  }
  return OsRead(F, Buf, N);
}

void PlatSeek(TPlatformFile& F, int64_t Pos) {
  // A negative position is fatal for memory images too; the system's part reports it.
  if (F.InMemory && Pos >= 0) {
    F.MemPos = Pos;
    return;
  }
  OsSeek(F, Pos);
}

void PlatCloseRead(TPlatformFile& F) {
  if (F.InMemory) {
    F.InMemory = false;
    F.MemData = nullptr;
    F.MemSize = 0;
    F.MemPos = 0;
    return;
  }
  OsCloseRead(F);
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
