// A structure-aware mutator for the whole-run target: it takes the input apart into the records
// of its framing, mutates the contents of one record or the order of the records, and frames
// them again, so that most mutations reach the readers behind the framing checks.
#ifndef TABULOR_FUZZ_RECMUTATOR_H_
#define TABULOR_FUZZ_RECMUTATOR_H_

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

extern "C" size_t LLVMFuzzerMutate(uint8_t* Data, size_t Size, size_t MaxSize);

namespace tabulor::fuzzing {

inline constexpr uint8_t kLaheyMarker = 253;

struct TFramed {
  bool Lahey = false;
  std::vector<std::vector<uint8_t>> Records;
  std::vector<uint8_t> Tail;  // bytes after the last whole record
};

inline uint32_t Get32(const uint8_t* P) {
  return static_cast<uint32_t>(P[0]) | (static_cast<uint32_t>(P[1]) << 8) |
         (static_cast<uint32_t>(P[2]) << 16) | (static_cast<uint32_t>(P[3]) << 24);
}

// The fewest bytes of a Lahey length code for V.
inline size_t CodeBytes(uint64_t V) {
  if (V < 64) return 1;
  if (V < 16384) return 2;
  if (V < 4194304) return 3;
  return 4;
}

// Takes Data apart; records whose frame does not hold end the list, the rest is the tail.
inline TFramed Parse(const uint8_t* Data, size_t Size) {
  TFramed F;
  size_t At = 0;
  F.Lahey = Size > 0 && Data[0] == kLaheyMarker;
  if (F.Lahey) At = 1;
  while (At < Size) {
    size_t Head = 0;
    uint64_t Len = 0;
    if (F.Lahey) {
      Head = 1 + (Data[At] & 3u);
      if (At + Head > Size) break;
      Len = Data[At] >> 2;
      for (size_t K = 1; K < Head; ++K)
        Len += static_cast<uint64_t>(Data[At + K]) << (6 + 8 * (K - 1));
    } else {
      Head = 4;
      if (At + 4 > Size) break;
      Len = Get32(Data + At);
    }
    const size_t Trailer = F.Lahey ? CodeBytes(Len + Head) : 4;
    if (Len > Size || At + Head + Len + Trailer > Size) break;
    F.Records.emplace_back(Data + At + Head, Data + At + Head + Len);
    At += Head + Len + Trailer;
  }
  F.Tail.assign(Data + At, Data + Size);
  return F;
}

inline void Frame(const TFramed& F, std::vector<uint8_t>& Out) {
  Out.clear();
  if (F.Lahey) Out.push_back(kLaheyMarker);
  for (const std::vector<uint8_t>& R : F.Records) {
    const uint64_t Len = R.size();
    if (F.Lahey) {
      const size_t Head = CodeBytes(Len);
      Out.push_back(static_cast<uint8_t>(((Len & 63u) << 2) | (Head - 1)));
      for (size_t K = 1; K < Head; ++K)
        Out.push_back(static_cast<uint8_t>(Len >> (6 + 8 * (K - 1))));
      Out.insert(Out.end(), R.begin(), R.end());
      const uint64_t Check = Len + Head;
      const size_t M = CodeBytes(Check);
      // Written backwards: the byte with the count bits comes last.
      for (size_t K = M; K-- > 1;) Out.push_back(static_cast<uint8_t>(Check >> (6 + 8 * (K - 1))));
      Out.push_back(static_cast<uint8_t>(((Check & 63u) << 2) | (M - 1)));
    } else {
      for (int K = 0; K < 4; ++K) Out.push_back(static_cast<uint8_t>(Len >> (8 * K)));
      Out.insert(Out.end(), R.begin(), R.end());
      for (int K = 0; K < 4; ++K) Out.push_back(static_cast<uint8_t>(Len >> (8 * K)));
    }
  }
  Out.insert(Out.end(), F.Tail.begin(), F.Tail.end());
}

// One mutation of Data (Size bytes, room for MaxSize), chosen by Seed; returns the new size.
inline size_t MutateRecords(uint8_t* Data, size_t Size, size_t MaxSize, unsigned int Seed) {
  TFramed F = Parse(Data, Size);
  const size_t N = F.Records.size();
  uint32_t R = Seed * 2654435761u + 12345u;
  const auto Next = [&R]() {
    R = R * 1664525u + 1013904223u;
    return R >> 8;
  };
  const uint32_t Op = Next() % 8;
  if (N < 2 || Op >= 6) return LLVMFuzzerMutate(Data, Size, MaxSize);
  const size_t A = Next() % N;
  const size_t B = Next() % N;
  switch (Op) {
    case 0:
    case 1: {
      // The contents of one record, mutated in place by the fuzzer's own mutations.
      std::vector<uint8_t>& Rec = F.Records[A];
      if (Rec.empty()) Rec.push_back(0);
      const size_t Was = Rec.size();
      const size_t Room = Was * 2 + 64;
      Rec.resize(Room);
      Rec.resize(LLVMFuzzerMutate(Rec.data(), Was, Room));
      break;
    }
    case 2:
      F.Records.insert(F.Records.begin() + static_cast<std::ptrdiff_t>(B), F.Records[A]);
      break;
    case 3:
      F.Records.erase(F.Records.begin() + static_cast<std::ptrdiff_t>(A));
      break;
    case 4:
      std::swap(F.Records[A], F.Records[B]);
      break;
    default:
      F.Records[B] = F.Records[A];
      break;
  }
  std::vector<uint8_t> Out;
  Frame(F, Out);
  if (Out.size() > MaxSize) return LLVMFuzzerMutate(Data, Size, MaxSize);
  std::memcpy(Data, Out.data(), Out.size());
  return Out.size();
}

}  // namespace tabulor::fuzzing

#endif  // TABULOR_FUZZ_RECMUTATOR_H_
