// A script of reads through the record layer alone, chosen by one seed byte: heads, whole
// records, records in pieces and skips, with the invariants each read must keep. The records fuzz
// target runs it, and the tests replay the target's inputs through it.
#ifndef TABULOR_TESTS_HARDENING_RECSCRIPT_H_
#define TABULOR_TESTS_HARDENING_RECSCRIPT_H_

#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "records/lheyfile.h"
#include "testhooks.h"

namespace tabulor::hardening {

inline constexpr int32_t kSteps = 512;
inline constexpr std::array<int32_t, 9> kPrefixes = {0, 4, 8, 12, 24, 28, 36, 60, 76};
inline constexpr std::array<int32_t, 5> kSizes = {1, 2, 4, 8, 12};

// A small generator, so that one seed byte gives a whole script.
struct TScript {
  uint32_t State;
  uint32_t Next() {
    State = State * 1664525u + 1013904223u;
    return State >> 8;
  }
  int32_t Prefix() { return kPrefixes[Next() % kPrefixes.size()]; }
  int32_t ElemSize() { return kSizes[Next() % kSizes.size()]; }
};

// What one step saw: its result, message and counts, compared between the two skip modes.
struct TStep {
  bool Ok = false;
  std::string ErrMsg;
  int64_t Count = 0;
  int64_t Pos = 0;
  uint64_t Sum = 0;  // of the bytes handed out
  bool operator==(const TStep&) const = default;
};

// A hash of N bytes, so that the two modes can be compared on what they handed out.
inline uint64_t SumOf(const uint8_t* P, int64_t N) {
  uint64_t H = 1469598103934665603u;
  for (int64_t I = 0; I < N; ++I) H = (H ^ P[I]) * 1099511628211u;
  return H;
}

// A broken invariant ends the process at once, so that the fuzzer keeps the input.
inline void Check(bool Holds) {
  if (!Holds) std::abort();
}

// Runs the script of Seed on the input In, skipping by reading when ReadNotSeek; the steps it saw.
inline std::vector<TStep> RunScript(TInSource& In, uint8_t Seed, bool ReadNotSeek) {
  // Different stale bytes in the two modes: a view beyond its record would show them.
  std::memset(RecBuf(), ReadNotSeek ? 0xFF : 0x00, size_t{64} << 10);
  std::vector<TStep> Steps;
  TStep First;
  bool Fujitsu = false;
  First.Ok = IsLaheyFile(In, First.ErrMsg);
  Steps.push_back(First);
  SetForceReadNotSeek(ReadNotSeek);
  TInFile F;
  TStep Open;
  Open.Ok = OpenLaheyFile(F, In, Fujitsu, Open.ErrMsg);
  SetForceReadNotSeek(false);
  Steps.push_back(Open);
  if (!Open.Ok) return Steps;
  Check(F.ReadNotSeek == ReadNotSeek);
  TScript Script{Seed * 2654435761u + 1u};
  std::vector<uint8_t> Dest;
  for (int32_t I = 0; I < kSteps; ++I) {
    TStep S;
    switch (Script.Next() % 5) {
      case 0: {
        std::string Name;
        bool Found = false;
        S.Ok = GetHead(F, Name, Found, Fujitsu, S.ErrMsg);
        Check(Name.size() == 4);
        for (const char C : Name) Check(!(C >= 'a' && C <= 'z'));
        S.Count = Found ? 1 : 0;
        S.Sum = SumOf(reinterpret_cast<const uint8_t*>(Name.data()), 4);
        break;
      }
      case 1: {
        const uint8_t* Prefix = nullptr;
        const uint8_t* Data = nullptr;
        int32_t NElems = 0;
        const int32_t PrefixBytes = Script.Prefix();
        const int32_t Size = Script.ElemSize();
        S.Ok = GetRecBuf(F, Prefix, PrefixBytes, Data, NElems, Size, Fujitsu, S.ErrMsg);
        if (S.Ok) {
          Check(Prefix == RecBuf() + 4 && Data == Prefix + PrefixBytes && NElems >= 0);
          Check(4 + PrefixBytes + int64_t{NElems} * Size <= MaxHarBuf);
          S.Sum = SumOf(Prefix, PrefixBytes + int64_t{NElems} * Size);
        }
        S.Count = NElems;
        break;
      }
      case 2: {
        const uint8_t* Prefix = nullptr;
        int32_t NElems = 0;
        TRecRest Rest;
        const int32_t PrefixBytes = Script.Prefix();
        const int32_t Size = Script.ElemSize();
        S.Ok = GetRecBufBegin(F, Prefix, PrefixBytes, NElems, Size, Rest, Fujitsu, S.ErrMsg);
        if (!S.Ok) break;
        Check(Prefix == RecBuf() + 4 && Rest.Left == int64_t{NElems} * Size);
        S.Count = NElems;
        S.Sum = SumOf(Prefix, PrefixBytes);
        // Read some of the elements in pieces, now and then asking for more than is left.
        while (Rest.Left > 0 && Script.Next() % 4 != 0) {
          const int64_t Want = Script.Next() % 8 == 0 ? Rest.Left + 1 : Script.Next() % 64;
          Dest.assign(static_cast<size_t>(Want > 0 ? Want : 1), 0);
          std::string Msg;
          const int64_t Before = Rest.Left;
          const bool Read = GetRecBufRead(F, Rest, Dest.data(), Want, Msg);
          if (Want > Before) Check(!Read && Rest.Left == Before);
          if (!Read) break;
          Check(Rest.Left == Before - Want);
          S.Sum ^= SumOf(Dest.data(), Want);
        }
        S.Ok = GetRecBufEnd(F, Rest, S.ErrMsg);
        break;
      }
      case 3: {
        std::array<char, 4> Name4 = {' ', ' ', ' ', ' '};
        bool Found = false;
        S.Ok = SkipHead(F, Name4, Found, Fujitsu, S.ErrMsg);
        S.Count = Found ? 1 : 0;
        break;
      }
      default:
        S.Ok = SkipBytes(F, static_cast<int64_t>(Script.Next() % 16));
        break;
    }
    S.Pos = F.Pos;
    if (F.Size >= 0) Check(F.Pos >= 0);
    Steps.push_back(S);
    if (F.Size >= 0 && F.Pos >= F.Size && !S.Ok) break;
  }
  CloseInFile(F);
  return Steps;
}

}  // namespace tabulor::hardening

#endif  // TABULOR_TESTS_HARDENING_RECSCRIPT_H_
