// The part of the operating-system layer that is the same on every system: memory images that
// stand in for files (streams read whole among them), the file record, console capture and the
// start-up record.
#include <algorithm>
#include <cstring>
#include <map>
#include <span>
#include <utility>

#include "platform/platform.h"
#include "platform/platform_internal.h"

namespace tabulor {
namespace {

// The most of a stream that is kept: 2 TB, as much as any limit from the memory figures (KB in
// 31 bits) can allow; the address space for it is reserved at once.
constexpr int64_t kMaxStreamBytes = int64_t{1} << 41;

struct TMemoryImage {
  std::span<const uint8_t> Bytes;
  bool SizeUnknown = false;  // a stream that was cut: bigger than anything memory holds
};

std::map<std::string, TMemoryImage>& MemoryFiles() {
  static std::map<std::string, TMemoryImage> Files;
  return Files;
}

const TMemoryImage* FindMemoryFile(const std::string& Name) {
  const auto& Files = MemoryFiles();
  const auto It = Files.find(Name);
  return It == Files.end() ? nullptr : &It->second;
}

// The size that the directory search reports for every file found, or -1 for the true one.
int64_t& DirectorySizeForTests() {
  static int64_t Bytes = -1;
  return Bytes;
}

// A stream image is made usable this much first, then twice as much each time it fills.
constexpr int64_t kStreamFirstBytes = int64_t{1} << 20;

void RegisterStream(const TStreamImage& Image) {
  MemoryFiles()[Image.Name] = TMemoryImage{
      std::span<const uint8_t>(Image.Data, static_cast<size_t>(Image.Size)), Image.Cut};
}

void ReleaseStream(TStreamImage& Image) {
  if (Image.Loaded) MemoryFiles().erase(Image.Name);
  Image.Loaded = false;
  Image.AtEnd = false;
  Image.Cut = false;
  Image.Limit = 0;
  PlatCloseRead(Image.Source);
  OsFreeStream(Image);
}

// A stream with more bytes than may be kept: nothing of it is kept.
void CutStream(TStreamImage& Image) {
  Image.Cut = true;
  PlatCloseRead(Image.Source);
  OsFreeStream(Image);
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
  MemoryFiles()[Name] = TMemoryImage{Bytes, false};
}

void UnregisterMemoryFiles() { MemoryFiles().clear(); }

TStreamImage::~TStreamImage() { ReleaseStream(*this); }

bool PlatOpenStream(const std::string& Name, int64_t Limit, TStreamImage& Image) {
  ReleaseStream(Image);
  if (Name.empty() || FindMemoryFile(Name) != nullptr) return false;
  if (!OsOpenStream(Name, Image.Source)) return false;
  Image.Name = Name;
  Image.Limit = std::clamp<int64_t>(Limit, 0, kMaxStreamBytes);
  // Room for one byte more than may be kept: that byte tells a stream that holds more. Where the
  // address space is short, less is reserved; a stream that outgrows it is cut as one that
  // outgrows memory.
  for (int64_t Room = Image.Limit + 1; !OsReserveStream(Image, Room); Room /= 2) {
    if (Room <= kStreamFirstBytes) {
      CutStream(Image);
      break;
    }
  }
  RegisterStream(Image);
  Image.Loaded = true;
  return true;
}

void PlatReadStream(TStreamImage& Image, int64_t Upto) {
  if (!Image.Loaded || Image.AtEnd || Image.Cut) return;
  Upto = std::min(Upto, Image.Limit + 1);
  while (Image.Size < Upto) {
    if (Image.Size == Image.Usable &&
        !OsGrowStream(Image,
                      std::min(Image.Reserved, std::max(2 * Image.Usable, kStreamFirstBytes)))) {
      CutStream(Image);  // no memory for the bytes to come
      break;
    }
    const int64_t Want = std::min(Image.Usable, Upto) - Image.Size;
    const int64_t Got = PlatRead(Image.Source, Image.Data + Image.Size, Want);
    Image.Size += Got;
    if (Got < Want) {
      Image.AtEnd = true;
      PlatCloseRead(Image.Source);
      OsTrimStream(Image);
      break;
    }
  }
  if (!Image.Cut && Image.Size > Image.Limit) CutStream(Image);
  RegisterStream(Image);
}

bool PlatFileExists(const std::string& Name) {
  if (FindMemoryFile(Name) != nullptr) return true;
  return OsFileExists(Name);
}

int64_t PlatFileSizeBytes(const std::string& Name) {
  if (const auto* Mem = FindMemoryFile(Name)) {
    return Mem->SizeUnknown ? INT64_MAX : static_cast<int64_t>(Mem->Bytes.size());
  }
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
    F.MemData = Mem->Bytes.data();
    F.MemSize = static_cast<int64_t>(Mem->Bytes.size());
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

void AdoptHandle(TPlatformFile& F, intptr_t Handle, bool Writing, const std::string& Name) {
  F.Handle = Handle;
  F.Writing = Writing;
  F.Name = Name;
}

bool SameTextIgnoringCase(std::string_view A, std::string_view B) {
  if (A.size() != B.size()) return false;
  const auto Lower = [](char C) { return (C >= 'A' && C <= 'Z') ? static_cast<char>(C + 32) : C; };
  for (size_t I = 0; I < A.size(); ++I) {
    if (Lower(A[I]) != Lower(B[I])) return false;
  }
  return true;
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
