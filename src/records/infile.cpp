// Reading an input file through a large block buffer, with exact positions and cheap skips.
#include <algorithm>
#include <cassert>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <utility>

#include "records/lheyfile.h"
#include "support/mystrucs.h"

namespace tabulor {
namespace {

// Large enough that a system call is made per megabyte, not per field; a file smaller than this
// gets a block of its own size.
constexpr int64_t kBlockBytes = int64_t{1} << 20;
// A request of at least this many bytes that the block cannot serve goes straight into the
// destination: staging it would copy every byte twice, and a system call costs less than copying
// this much.
constexpr int64_t kStraightBytes = int64_t{64} << 10;

constexpr const char* kUnexpectedEof = "Unexpected end-of-file [FileRead]";

int64_t BlockCapacity(const TInFile& F) { return BlockCount(F.Block); }

// Reads from the input at F.Pos until N bytes have come or the input ends; F.Pos is left for the
// caller to move. Returns the count read.
int64_t ReadFromOs(TInFile& F, uint8_t* Dest, int64_t N) {
  assert(F.In != nullptr);  // every reader is opened before it reads
  if (F.In == nullptr) return 0;
  const int64_t Done = ReadInSource(*F.In, F.Pos, Dest, N);
  F.OsPos = F.Pos + Done;
  if (Done < N) F.Size = F.Pos + Done;  // the end as met, even if the file has changed
  return Done;
}

// Copies up to N bytes from F.Pos into Dest and moves past them; fewer only at the end of the
// file. Bytes in the block come from there; what the block cannot serve goes straight from the
// system into Dest when it is kStraightBytes or more (or the block is missing).
int64_t ReadAt(TInFile& F, uint8_t* Dest, int64_t N) {
  int64_t Done = 0;
  while (Done < N) {
    if (F.Pos >= F.BlockStart && F.Pos < F.BlockStart + F.BlockLen) {
      const int64_t Idx = F.Pos - F.BlockStart;
      const int64_t Take = std::min(N - Done, F.BlockLen - Idx);
      std::memcpy(Dest + Done, F.Block.get() + Idx, static_cast<size_t>(Take));
      Done += Take;
      F.Pos += Take;
      continue;
    }
    const int64_t Want = N - Done;
    if (Want >= std::min(kStraightBytes, BlockCapacity(F))) {
      const int64_t Got = ReadFromOs(F, Dest + Done, Want);
      Done += Got;
      F.Pos += Got;
      F.Straight = true;
      break;
    }
    // Right after a straight read the next large record is likely near: a short fill keeps its
    // values from being staged in the block.
    const int64_t Fill = F.Straight ? std::min(kStraightBytes, BlockCapacity(F)) : BlockCapacity(F);
    F.Straight = false;
    F.BlockStart = F.Pos;
    F.BlockLen = ReadFromOs(F, F.Block.get(), Fill);
    if (F.BlockLen == 0) break;
  }
  return Done;
}

}  // namespace

bool OpenInFile(TInFile& F, TInSource& In) {
  CloseInFile(F);
  if (!InSourceOpen(In)) return false;
  F.In = &In;
  // From the open input itself: a folder's entry may give a size that the file no longer has.
  F.Size = InSourceKnownBytes(In);
  const int64_t Want = F.Size >= 0 ? std::min(F.Size, kBlockBytes) : kBlockBytes;
  std::string AllocMsg;
  // Without a block (memory refused) every read goes to the system: slower, never wrong.
  if (!SafeGetMem(F.Block, Want, AllocMsg)) F.Block.reset();
  ChargeToMargin(F.Block);
  return true;
}

bool OpenInFile(TInFile& F, const std::string& Name) {
  CloseInFile(F);
  auto Own = std::make_unique<TInSource>();
  if (!OpenInSource(*Own, Name) || !OpenInFile(F, *Own)) return false;
  F.Own = std::move(Own);
  return true;
}

void CloseInFile(TInFile& F) {
  F.In = nullptr;
  F.Own.reset();
  F.Block.reset();
  F.BlockStart = 0;
  F.BlockLen = 0;
  F.Pos = 0;
  F.OsPos = 0;
  F.Size = -1;
  F.ReadNotSeek = false;
  F.Straight = false;
}

bool FileRead(TInFile& F, uint8_t* Buf, int64_t N, std::string& ErrMsg) {
  ErrMsg.clear();
  if (N <= 0) return true;
  if (ReadAt(F, Buf, N) == N) return true;
  ErrMsg = kUnexpectedEof;
  return false;
}

bool FileRead(TInFile& F, uint8_t* Buf, int64_t N, bool& AtEnd, std::string& ErrMsg) {
  ErrMsg.clear();
  AtEnd = false;
  if (N <= 0) return true;
  const int64_t Got = ReadAt(F, Buf, N);
  if (Got == N) return true;
  AtEnd = true;
  if (Got == 0) return true;
  ErrMsg = kUnexpectedEof;
  return false;
}

bool SkipBytes(TInFile& F, int64_t N) {
  if (N <= 0) return true;
  if (!F.ReadNotSeek && F.Size >= 0) {
    if (N > F.Size - F.Pos) {
      F.Pos = std::max(F.Pos, F.Size);
      return false;
    }
    F.Pos += N;
    return true;
  }
  // A record may be longer than the buffer: read it in pieces that fit.
  constexpr int64_t kPiece = int64_t{MaxHarBuf} + 1;
  for (int64_t Left = N; Left > 0;) {
    const int64_t Piece = std::min(Left, kPiece);
    if (ReadAt(F, RecBuf(), Piece) != Piece) return false;
    Left -= Piece;
  }
  return true;
}

uint8_t* RecBuf() {
  // Zero-initialised static storage: there from the start of the run to its end, never moved,
  // and no allocation that could fail halfway through a file.
  static uint8_t Buffer[MaxHarBuf + 1];
  return Buffer;
}

}  // namespace tabulor
