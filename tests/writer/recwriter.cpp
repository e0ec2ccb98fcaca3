// Record framing of Fortran unformatted sequential files, written to memory or to a file.
#include "writer/recwriter.h"

#include <cerrno>
#include <cstring>

namespace tabulor::writer {

namespace {

// Lays a record out as head, contents and trailer and sends it to a byte vector or a stdio stream.
// Record computes and checks the whole frame before its first byte goes out, so a shape it refuses
// leaves no partial record behind. The writer's bytes all pass through Put, which picks the sink;
// the first fault is kept as text, and from then on Record and Raw do nothing. File data may wait
// in the stream buffer until Finish closes it, so a late write fault shows only there.
constexpr size_t kFileBufBytes = size_t{1} << 20;

// Reads errno, so call it straight after the failing call, before another library call can change
// it.
std::string OsText(const std::string& What, const std::string& Path) {
  return What + " " + Path + ": " + std::strerror(errno);
}

std::FILE* OpenForWriting(const std::string& Path) {
  std::FILE* F = std::fopen(Path.c_str(), "wb");
  // The buffer must be set before the first write to the stream.
  if (F != nullptr) std::setvbuf(F, nullptr, _IOFBF, kFileBufBytes);
  return F;
}

}  // namespace

int CodeBytes(int64_t V) {
  if (V < 64) return 1;
  if (V < 16384) return 2;
  if (V < 4194304) return 3;
  return 4;
}

std::vector<uint8_t> LaheyHead(int64_t Len, int NBytes) {
  // CodeBytes gives 1 for a negative length and 4 for one beyond 30 bits, so both need their own
  // test.
  if (NBytes < 1 || NBytes > 4 || Len < 0 || CodeBytes(Len) > NBytes || Len > kMaxLaheyLen) {
    return {};
  }
  std::vector<uint8_t> Head;
  // The low two bits hold the byte count less one, the upper six the length's low bits: 100 in 2
  // bytes gives 36 * 4 + 1 = 145, then 100 >> 6 = 1.
  Head.push_back(static_cast<uint8_t>(((Len & 63) << 2) | (NBytes - 1)));
  for (int I = 1; I < NBytes; ++I) Head.push_back(static_cast<uint8_t>(Len >> (6 + 8 * (I - 1))));
  return Head;
}

std::vector<uint8_t> LaheyTrailer(int64_t Check, int NBytes, int CountBits) {
  std::vector<uint8_t> Trailer;
  // The high bytes come first, so that a reader coming from the end meets the count bits first.
  for (int I = NBytes - 1; I >= 1; --I) {
    Trailer.push_back(static_cast<uint8_t>(Check >> (6 + 8 * (I - 1))));
  }
  Trailer.push_back(static_cast<uint8_t>(((Check & 63) << 2) | (CountBits & 3)));
  return Trailer;
}

TRecWriter::TRecWriter(TFraming Framing, bool Marker) : Framing_(Framing) {
  if (Framing_ == TFraming::Lahey && Marker) Put(std::span<const uint8_t>(&kLaheyMarker, 1));
}

TRecWriter::TRecWriter(TFraming Framing, const std::string& Path, bool Marker)
    : Framing_(Framing), File_(OpenForWriting(Path)), ToFile_(true) {
  if (!File_) {
    Fault(OsText("Cannot create", Path));
    return;
  }
  if (Framing_ == TFraming::Lahey && Marker) Put(std::span<const uint8_t>(&kLaheyMarker, 1));
}

void TRecWriter::Record(std::span<const uint8_t> Content, const TRecShape& Shape) {
  if (!Ok()) return;
  const int64_t Len = Shape.HeadLen.value_or(static_cast<int64_t>(Content.size()));
  TBytes Head;
  TBytes Trailer;
  if (Framing_ == TFraming::Fujitsu) {
    if (Len < INT32_MIN || Len > INT32_MAX) return Fault("Record length beyond 32 bits");
    Head.Long(static_cast<int32_t>(Len));
    const int64_t Check = Shape.TrailerValue.value_or(Len);
    Trailer.Long(static_cast<int32_t>(Check));
  } else {
    const int NHead = Shape.HeadBytes != 0 ? Shape.HeadBytes : CodeBytes(Len);
    Head.Buf = LaheyHead(Len, NHead);
    if (Head.Buf.empty()) return Fault("Lahey head cannot hold " + std::to_string(Len));
    // The check value counts the head too, so the trailer can be longer than the head: 63 bytes
    // take a 1-byte head, but 63 + 1 = 64 needs 2 trailer bytes.
    const int64_t Check = Shape.TrailerValue.value_or(Len + NHead);
    const int NTrail = Shape.TrailerBytes != 0 ? Shape.TrailerBytes : CodeBytes(Check);
    if (NTrail < 1 || NTrail > 4) return Fault("Lahey trailer of 1 to 4 bytes only");
    const int Count = Shape.TrailerCountBits >= 0 ? Shape.TrailerCountBits : NTrail - 1;
    Trailer.Buf = LaheyTrailer(Check, NTrail, Count);
  }
  Put(Head.Buf);
  Put(Content);
  if (Shape.Trailer) Put(Trailer.Buf);
  ++Records_;
}

void TRecWriter::TruncatedRecord(const TBytes& Content, int64_t Missing) {
  Record(Content, {.HeadLen = static_cast<int64_t>(Content.Size()) + Missing, .Trailer = false});
}

void TRecWriter::Raw(std::span<const uint8_t> B) {
  if (Ok()) Put(B);
}

bool TRecWriter::Finish(std::string& ErrMsg) {
  ErrMsg.clear();
  if (File_) {
    // Releasing the pointer first keeps TCloser from closing the stream again. A close fault is
    // noted only when no earlier one is held.
    if (std::fclose(File_.release()) != 0 && Ok()) Fault("Cannot close the file");
  }
  if (!Ok()) {
    ErrMsg = Error_;
    return false;
  }
  return true;
}

void TRecWriter::Put(std::span<const uint8_t> B) {
  Size_ += static_cast<int64_t>(B.size());
  if (!ToFile_) {
    Mem_.insert(Mem_.end(), B.begin(), B.end());
    return;
  }
  // ToFile_ stays true after Finish, so a late write becomes a fault instead of landing in Mem_.
  if (!File_) return Fault("The file is closed");
  if (!B.empty() && std::fwrite(B.data(), 1, B.size(), File_.get()) != B.size()) {
    Fault(std::string("Cannot write: ") + std::strerror(errno));
  }
}

void TRecWriter::Fault(const std::string& Text) {
  if (Error_.empty()) Error_ = Text;
}

bool SaveBytes(const std::string& Path, std::span<const uint8_t> B, std::string& ErrMsg) {
  ErrMsg.clear();
  std::FILE* F = std::fopen(Path.c_str(), "wb");
  if (F == nullptr) {
    ErrMsg = OsText("Cannot create", Path);
    return false;
  }
  const bool Wrote = B.empty() || std::fwrite(B.data(), 1, B.size(), F) == B.size();
  // Closes even after a failed write, so the stream does not leak; the close also flushes, so its
  // result counts as well.
  const bool Closed = std::fclose(F) == 0;
  if (!Wrote || !Closed) {
    ErrMsg = OsText("Cannot write", Path);
    return false;
  }
  return true;
}

}  // namespace tabulor::writer
