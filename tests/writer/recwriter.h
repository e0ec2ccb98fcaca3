// Record framing of Fortran unformatted sequential files, written to memory or to a file.
#ifndef TABULOR_WRITER_RECWRITER_H_
#define TABULOR_WRITER_RECWRITER_H_

#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "writer/bytes.h"

namespace tabulor::writer {

enum class TFraming { Lahey, Fujitsu };

// The byte that opens a file in the Lahey framing.
inline constexpr uint8_t kLaheyMarker = 253;
// The longest record that the reader accepts; the writer itself has no limit.
inline constexpr int64_t kMaxRecord = 8000000;
// The longest length that a 4-byte Lahey length code holds.
inline constexpr int64_t kMaxLaheyLen = (int64_t{1} << 30) - 1;

// The fewest bytes of a Lahey length code for V: 1 below 64, 2 below 16384, 3 below 4194304,
// else 4.
[[nodiscard]] int CodeBytes(int64_t V);
// A Lahey head stating Len in NBytes (1..4); empty when Len is negative or does not fit.
[[nodiscard]] std::vector<uint8_t> LaheyHead(int64_t Len, int NBytes);
// A Lahey trailer: Check written backwards in NBytes (1..4) bytes, the last carrying CountBits
// (0..3) and Check mod 64; bits of Check beyond NBytes are dropped.
[[nodiscard]] std::vector<uint8_t> LaheyTrailer(int64_t Check, int NBytes, int CountBits);

// How one record is framed. The defaults give a sound record; each field set spoils or varies
// one part of it, e.g. W.Record(C, {.TrailerValue = 99}).
struct TRecShape {
  // Lahey head size 1..4; 0: the fewest that hold the stated length.
  int HeadBytes = 0;
  // The length stated in the head; by default the contents' size.
  std::optional<int64_t> HeadLen = std::nullopt;
  // The trailer's value (Lahey RecLenCheck, Fujitsu RecLen); by default the right one.
  std::optional<int64_t> TrailerValue = std::nullopt;
  // Lahey trailer size 1..4; 0: the fewest that hold its value.
  int TrailerBytes = 0;
  // Lahey count bits of the trailer's last byte; -1: the trailer size less one.
  int TrailerCountBits = -1;
  // False: nothing follows the contents.
  bool Trailer = true;
};

// Writes records in one framing to memory or to a file. Faults (a file that cannot be written,
// a head that cannot hold its length) are kept: the first one is reported by Ok and Finish, and
// later writes are dropped.
class TRecWriter {
 public:
  // A memory sink. In the Lahey framing the marker byte comes first unless Marker is false.
  explicit TRecWriter(TFraming Framing, bool Marker = true);
  // A file sink: Path is created or emptied and the records stream to it.
  TRecWriter(TFraming Framing, const std::string& Path, bool Marker = true);
  TRecWriter(const TRecWriter&) = delete;
  TRecWriter& operator=(const TRecWriter&) = delete;
  TRecWriter(TRecWriter&&) = default;
  TRecWriter& operator=(TRecWriter&&) = default;
  ~TRecWriter() = default;

  [[nodiscard]] TFraming Framing() const { return Framing_; }
  // One record holding Content, framed as Shape says.
  void Record(std::span<const uint8_t> Content, const TRecShape& Shape = {});
  void Record(const TBytes& Content, const TRecShape& Shape = {}) { Record(Content.Buf, Shape); }
  // A record whose head promises Missing more bytes than follow; the file should end here.
  void TruncatedRecord(const TBytes& Content, int64_t Missing);
  // Bytes outside any record: stray bytes, a spoilt marker, a hand-made frame.
  void Raw(std::span<const uint8_t> B);
  void Raw(const TBytes& B) { Raw(B.Buf); }

  // Records and bytes written so far (the marker counts as a byte).
  [[nodiscard]] int64_t Records() const { return Records_; }
  [[nodiscard]] int64_t Size() const { return Size_; }
  // The bytes of a memory sink; empty for a file sink.
  [[nodiscard]] const std::vector<uint8_t>& Bytes() const { return Mem_; }
  [[nodiscard]] bool Ok() const { return Error_.empty(); }
  [[nodiscard]] const std::string& Error() const { return Error_; }
  // Closes a file sink. False, with the first fault in ErrMsg, when anything went wrong.
  [[nodiscard]] bool Finish(std::string& ErrMsg);

 private:
  struct TCloser {
    void operator()(std::FILE* F) const { std::fclose(F); }
  };
  void Put(std::span<const uint8_t> B);
  void Fault(const std::string& Text);

  TFraming Framing_;
  std::vector<uint8_t> Mem_;
  std::unique_ptr<std::FILE, TCloser> File_;
  bool ToFile_ = false;
  int64_t Records_ = 0;
  int64_t Size_ = 0;
  std::string Error_;
};

// Writes B to Path, replacing it; false with a reason in ErrMsg when that fails.
[[nodiscard]] bool SaveBytes(const std::string& Path, std::span<const uint8_t> B,
                             std::string& ErrMsg);

}  // namespace tabulor::writer

#endif  // TABULOR_WRITER_RECWRITER_H_
