// The one open input of a run, whose kind, size and identity come from what was opened.
#ifndef TABULOR_RECORDS_INSOURCE_H_
#define TABULOR_RECORDS_INSOURCE_H_

#include <cstdint>
#include <span>
#include <string>

#include "platform/platform.h"

namespace tabulor {

// What an input is: not open, a regular file read through its handle, a stream (a pipe, a
// socket, a device) whose bytes are kept in memory as they are read, or bytes handed over.
enum class TInKind { Closed, File, Stream, Image };

// An input opened once from its name (OpenInSource) or made of bytes handed over (UseInImage).
// Readers (TInFile) read it at any position, as often as they like: a stream's bytes are kept
// from its start, no more of them than Limit, which is fixed when the stream is opened.
struct TInSource {
  std::string Name;  // as given: the messages show it
  TInKind Kind = TInKind::Closed;
  TPlatformFile Os;        // the regular file; a stream's until it ends or is cut
  int64_t NameBytes = -1;  // closed: the folder's size for Name; -1 when no file has that name
  std::string OpenReason;  // closed: the system's reason why Name could not be opened
  std::span<const uint8_t> Bytes;  // an image, or a stream's bytes so far
  TReservation Memory;             // where a stream's bytes are kept
  int64_t Limit = 0;               // the most bytes of a stream that are kept
  bool AtEnd = false;              // the stream has ended: Bytes holds all of it
  bool Cut = false;                // the stream held more than Limit bytes: none are kept
};

// Opens Name once for reading. False when it cannot be opened; OpenReason then holds the system's
// reason, and NameBytes tells whether a file of that name exists and its size (the one question
// asked of the name).
[[nodiscard]] bool OpenInSource(TInSource& S, const std::string& Name);
// Bytes, which must outlive every read of S, stand for a file called Name.
void UseInImage(TInSource& S, const std::string& Name, std::span<const uint8_t> Bytes);
void CloseInSource(TInSource& S);
// Hands back the memory of a stream's bytes, once they are read into their final place; the
// stream then reads as ended and empty.
void ReleaseInSourceBytes(TInSource& S);

[[nodiscard]] inline bool InSourceOpen(const TInSource& S) { return S.Kind != TInKind::Closed; }
// True when the input is open, or a file of its name exists though it could not be opened.
[[nodiscard]] inline bool InSourceExists(const TInSource& S) {
  return InSourceOpen(S) || S.NameBytes >= 0;
}
// True when a stream held more bytes than may be kept.
[[nodiscard]] inline bool InSourceCut(const TInSource& S) { return S.Cut; }
// The size in bytes: of a file from its handle; of a stream once read to its end, or INT64_MAX
// when it held more than may be kept (more than any memory holds); of an image its own; of a
// closed input NameBytes.
[[nodiscard]] int64_t InSourceBytes(TInSource& S);
// The size where it is known without reading on; -1 for a stream that has not ended.
[[nodiscard]] int64_t InSourceKnownBytes(const TInSource& S);
// The bytes of a stream held in memory, once it has been read to its end; 0 for a file, an image
// and a stream that held more than may be kept.
[[nodiscard]] int64_t InSourceHeldBytes(TInSource& S);
// Copies up to N bytes from byte Pos on into Dest; fewer only at the end, and none of a stream
// that held too many. An error of the system is fatal.
[[nodiscard]] int64_t ReadInSource(TInSource& S, int64_t Pos, uint8_t* Dest, int64_t N);

}  // namespace tabulor

#endif  // TABULOR_RECORDS_INSOURCE_H_
