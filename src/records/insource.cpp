// The one open input of a run, whose kind, size and identity come from what was opened.
#include "records/insource.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "support/ioerror.h"
#include "support/memstat.h"

namespace tabulor {
namespace {

// The most of a stream that is ever kept: 2 TB, as much as any limit from the memory figures (KB
// in 31 bits) can allow; the address space for it is reserved at once where the system has it.
constexpr int64_t kMaxStreamBytes = int64_t{1} << 41;
// A stream's memory is made usable this much first, then twice as much each time it fills.
constexpr int64_t kStreamFirstBytes = int64_t{1} << 20;

// The most bytes of a stream that are kept: no more than ReadHarFile's memory check lets a file
// have (its size in KB, rounded down, within MemAvailKB), and no more than the memory free now,
// since that check counts all physical memory and an endless stream would meet the system's own
// end first. Where the machine's memory is known, none free (a cgroup at its limit) means none.
int64_t StreamLimitBytes() {
  const int64_t ForData = (int64_t{MemAvailKB()} + 1) * 1024 - 1;
  TMemFigures F;
  GetMemFigures(F);
  const bool Known = F.AvailPhysKB > 0 || F.TotalPhysKB > 0;
  const int64_t FreeNow = Known ? int64_t{F.AvailPhysKB} * 1024 : kMaxStreamBytes;
  return std::clamp<int64_t>(std::min(ForData, FreeNow), 0, kMaxStreamBytes);
}

int64_t HeldBytes(const TInSource& S) { return static_cast<int64_t>(S.Bytes.size()); }

// The system's calls on the input; an error that the system reports ends the run.
int64_t ReadOs(TInSource& S, void* Buf, int64_t N) {
  const int64_t Got = PlatRead(S.Os, Buf, N);
  if (Got < 0) FatalIoError("reading", S.Os.Name);
  return Got;
}

void CloseOs(TInSource& S) {
  if (!PlatCloseRead(S.Os)) FatalIoError("closing", S.Os.Name);
}

// A stream with more bytes than may be kept: none of them are kept.
void CutStream(TInSource& S) {
  S.Cut = true;
  S.Bytes = {};
  CloseOs(S);
  PlatFreeReservation(S.Memory);
}

void EndStream(TInSource& S) {
  S.AtEnd = true;
  CloseOs(S);
  // The address space kept for bytes that never came goes back.
  PlatShrinkReservation(S.Memory, HeldBytes(S));
  if (S.Memory.Base == nullptr) S.Bytes = {};
}

// Reads the stream on until it holds Upto bytes, ends, or shows more than Limit bytes; no byte
// beyond the first one over Limit is read, so that an endless stream stops there.
void LoadStream(TInSource& S, int64_t Upto) {
  if (S.Kind != TInKind::Stream || S.AtEnd || S.Cut) return;
  Upto = std::min(Upto, S.Limit + 1);
  int64_t Size = HeldBytes(S);
  while (Size < Upto) {
    if (Size == S.Memory.Usable &&
        !PlatGrowReservation(S.Memory, std::max(2 * S.Memory.Usable, kStreamFirstBytes))) {
      // No room for more: one byte tells a stream that ends here from one that goes on.
      uint8_t Probe = 0;
      if (ReadOs(S, &Probe, 1) == 0) {
        EndStream(S);
      } else {
        CutStream(S);
      }
      return;
    }
    const int64_t Want = std::min(S.Memory.Usable, Upto) - Size;
    const int64_t Got = ReadOs(S, S.Memory.Base + Size, Want);
    Size += Got;
    S.Bytes = std::span<const uint8_t>(S.Memory.Base, static_cast<size_t>(Size));
    if (Got < Want) {
      EndStream(S);
      return;
    }
  }
  if (Size > S.Limit) CutStream(S);
}

}  // namespace

bool OpenInSource(TInSource& S, const std::string& Name) {
  CloseInSource(S);
  S.Name = Name;
  if (!PlatOpenRead(Name, S.Os)) {
    S.OpenReason = PlatLastErrorText();
    S.NameBytes = PlatFileSizeBytes(Name);
    return false;
  }
  if (S.Os.Kind == TFileKind::Regular) {
    S.Kind = TInKind::File;
    return true;
  }
  S.Kind = TInKind::Stream;
  S.Limit = StreamLimitBytes();
  // Room for one byte more than may be kept: that byte tells a stream that holds more. Where the
  // address space is short, less is reserved, and a stream that outgrows it is cut as one that
  // outgrows memory.
  for (int64_t Room = S.Limit + 1; !PlatReserve(S.Memory, Room); Room /= 2) {
    if (Room <= kStreamFirstBytes) break;
  }
  return true;
}

void UseInImage(TInSource& S, const std::string& Name, std::span<const uint8_t> Bytes) {
  CloseInSource(S);
  S.Name = Name;
  S.Kind = TInKind::Image;
  S.Bytes = Bytes;
  S.AtEnd = true;
}

void CloseInSource(TInSource& S) {
  CloseOs(S);
  PlatFreeReservation(S.Memory);
  S.Name.clear();
  S.Kind = TInKind::Closed;
  S.NameBytes = -1;
  S.OpenReason.clear();
  S.Bytes = {};
  S.Limit = 0;
  S.AtEnd = false;
  S.Cut = false;
}

void ReleaseInSourceBytes(TInSource& S) {
  if (S.Kind != TInKind::Stream) return;
  CloseOs(S);
  PlatFreeReservation(S.Memory);
  S.Bytes = {};
  S.AtEnd = true;
}

int64_t InSourceBytes(TInSource& S) {
  LoadStream(S, INT64_MAX);  // a stream then has ended or been cut
  return InSourceKnownBytes(S);
}

int64_t InSourceHeldBytes(TInSource& S) {
  if (S.Kind != TInKind::Stream) return 0;
  LoadStream(S, INT64_MAX);  // reading to the end may show it held too many: a cut keeps none
  return HeldBytes(S);
}

int64_t InSourceKnownBytes(const TInSource& S) {
  switch (S.Kind) {
    case TInKind::File:
      return PlatOpenFileSizeBytes(S.Os);
    case TInKind::Image:
      return HeldBytes(S);
    case TInKind::Stream:
      if (S.Cut) return INT64_MAX;
      return S.AtEnd ? HeldBytes(S) : -1;
    case TInKind::Closed:
      break;
  }
  return S.NameBytes;
}

int64_t ReadInSource(TInSource& S, int64_t Pos, uint8_t* Dest, int64_t N) {
  if (N <= 0 || Pos < 0) return 0;
  if (S.Kind == TInKind::File) {
    const int64_t Got = PlatReadAt(S.Os, Pos, Dest, N);
    if (Got < 0) FatalIoError("reading", S.Os.Name);
    return Got;
  }
  if (S.Kind == TInKind::Closed) return 0;
  LoadStream(S, Pos > INT64_MAX - N ? INT64_MAX : Pos + N);
  const int64_t Size = HeldBytes(S);
  if (Pos >= Size) return 0;
  const int64_t Take = std::min(N, Size - Pos);
  std::memcpy(Dest, S.Bytes.data() + Pos, static_cast<size_t>(Take));
  return Take;
}

}  // namespace tabulor
