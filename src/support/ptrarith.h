// Cursor readers that take little-endian values out of a byte buffer, whatever the host.
#ifndef TABULOR_SUPPORT_PTRARITH_H_
#define TABULOR_SUPPORT_PTRARITH_H_

#include <cstdint>
#include <cstring>
#include <limits>

namespace tabulor {

static_assert(std::numeric_limits<float>::is_iec559 && sizeof(float) == 4, "IEEE singles");
static_assert(std::numeric_limits<double>::is_iec559 && sizeof(double) == 8, "IEEE doubles");

// None of these can fail: the caller has already counted the bytes that the record holds.
inline void IncPtr(const uint8_t*& Cur, uint32_t Count) { Cur += Count; }
[[nodiscard]] inline const uint8_t* PtrPlus(const uint8_t* P, uint32_t Count) { return P + Count; }

[[nodiscard]] inline uint32_t PeekU32(const uint8_t* P) {
  return static_cast<uint32_t>(P[0]) | (static_cast<uint32_t>(P[1]) << 8) |
         (static_cast<uint32_t>(P[2]) << 16) | (static_cast<uint32_t>(P[3]) << 24);
}
[[nodiscard]] inline uint64_t PeekU64(const uint8_t* P) {
  return static_cast<uint64_t>(PeekU32(P)) | (static_cast<uint64_t>(PeekU32(P + 4)) << 32);
}
[[nodiscard]] inline int32_t PeekLong(const uint8_t* P) { return static_cast<int32_t>(PeekU32(P)); }
[[nodiscard]] inline int64_t PeekInt64(const uint8_t* P) {
  return static_cast<int64_t>(PeekU64(P));
}
[[nodiscard]] inline float PeekSingle(const uint8_t* P) {
  const uint32_t Bits = PeekU32(P);
  float F = 0;
  std::memcpy(&F, &Bits, sizeof F);
  return F;
}
[[nodiscard]] inline double PeekDouble(const uint8_t* P) {
  const uint64_t Bits = PeekU64(P);
  double D = 0;
  std::memcpy(&D, &Bits, sizeof D);
  return D;
}

inline int32_t NextLong(const uint8_t*& Cur) {
  const int32_t V = PeekLong(Cur);
  Cur += 4;
  return V;
}
inline int64_t NextInt64(const uint8_t*& Cur) {
  const int64_t V = PeekInt64(Cur);
  Cur += 8;
  return V;
}
// A 4-byte logical: true for any non-zero value.
inline bool NextBool(const uint8_t*& Cur) {
  const bool V = PeekU32(Cur) != 0;
  Cur += 4;
  return V;
}
inline uint8_t NextByte(const uint8_t*& Cur) { return *Cur++; }
inline float NextSingle(const uint8_t*& Cur) {
  const float V = PeekSingle(Cur);
  Cur += 4;
  return V;
}
inline double NextDouble(const uint8_t*& Cur) {
  const double V = PeekDouble(Cur);
  Cur += 8;
  return V;
}

}  // namespace tabulor

#endif  // TABULOR_SUPPORT_PTRARITH_H_
