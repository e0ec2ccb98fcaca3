// A byte builder that lays out little-endian file values one after another.
#ifndef TABULOR_WRITER_BYTES_H_
#define TABULOR_WRITER_BYTES_H_

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string_view>
#include <vector>

namespace tabulor::writer {

static_assert(std::numeric_limits<float>::is_iec559 && sizeof(float) == 4, "IEEE singles");
static_assert(std::numeric_limits<double>::is_iec559 && sizeof(double) == 8, "IEEE doubles");

// The bytes of one record's contents (or of any run of file bytes), built left to right. Every
// appender returns the builder so that a record reads as one expression:
//   TBytes().Long(0).Text("1C", 2).Text("FULL", 4).Text("Set COM", 70)
struct TBytes {
  std::vector<uint8_t> Buf;

  // A 4-byte little-endian signed integer.
  TBytes& Long(int32_t V) { return Unsigned(static_cast<uint32_t>(V), 4); }
  // An 8-byte little-endian signed integer.
  TBytes& Int64(int64_t V) { return Unsigned(static_cast<uint64_t>(V), 8); }
  // A 4-byte little-endian IEEE single.
  TBytes& Single(float V) {
    uint32_t Bits = 0;
    std::memcpy(&Bits, &V, sizeof Bits);
    return Unsigned(Bits, 4);
  }
  // An 8-byte little-endian IEEE double.
  TBytes& Double(double V) {
    uint64_t Bits = 0;
    std::memcpy(&Bits, &V, sizeof Bits);
    return Unsigned(Bits, 8);
  }
  // S in exactly Width bytes: cut when longer, blank-padded when shorter.
  TBytes& Text(std::string_view S, size_t Width) {
    const size_t Take = S.size() < Width ? S.size() : Width;
    Raw(S.substr(0, Take));
    return Bytes(Width - Take, ' ');
  }
  // The characters of S as they are.
  TBytes& Raw(std::string_view S) {
    Buf.insert(Buf.end(), S.begin(), S.end());
    return *this;
  }
  TBytes& Raw(const std::vector<uint8_t>& B) {
    Buf.insert(Buf.end(), B.begin(), B.end());
    return *this;
  }
  TBytes& Raw(const TBytes& B) { return Raw(B.Buf); }
  // N copies of Value.
  TBytes& Bytes(size_t N, uint8_t Value) {
    Buf.insert(Buf.end(), N, Value);
    return *this;
  }
  // The low N bytes of V, least significant first.
  TBytes& Unsigned(uint64_t V, int N) {
    for (int I = 0; I < N; ++I) Buf.push_back(static_cast<uint8_t>(V >> (8 * I)));
    return *this;
  }

  [[nodiscard]] size_t Size() const { return Buf.size(); }
};

}  // namespace tabulor::writer

#endif  // TABULOR_WRITER_BYTES_H_
