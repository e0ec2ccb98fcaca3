// An index of the names of a string vector, compared without regard to ASCII case.
#include "sets/nameindex.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/platform.h"
#include "support/ascii.h"
#include "support/mystrucs.h"

namespace tabulor {
namespace {

constexpr std::string_view kBlank = " ";

uint64_t Rotl(uint64_t X, int B) { return (X << B) | (X >> (64 - B)); }

struct TSipState {
  uint64_t V0, V1, V2, V3;
  void Round() {
    V0 += V1;
    V1 = Rotl(V1, 13);
    V1 ^= V0;
    V0 = Rotl(V0, 32);
    V2 += V3;
    V3 = Rotl(V3, 16);
    V3 ^= V2;
    V0 += V3;
    V3 = Rotl(V3, 21);
    V3 ^= V0;
    V2 += V1;
    V1 = Rotl(V1, 17);
    V1 ^= V2;
    V2 = Rotl(V2, 32);
  }
};

// Bytes [From, From + Count) of Text, upper-cased, as a little-endian word (Count at most 8).
uint64_t UpperWord(std::string_view Text, size_t From, size_t Count) {
  uint64_t W = 0;
  for (size_t I = 0; I < Count; ++I) {
    W |= static_cast<uint64_t>(static_cast<uint8_t>(AsciiUpper(Text[From + I]))) << (8 * I);
  }
  return W;
}

// A key for a run whose random source failed, for the hashes that are still asked for: the clock
// and where the program was loaded differ from run to run. The indexes of such a run are sorted
// instead (RunNameIndexKind), since this key can be guessed.
TNameHashKey FallbackKey() {
  const auto Now =
      static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
  const auto Here = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(&FallbackKey));
  const auto Wall =
      static_cast<uint64_t>(std::chrono::system_clock::now().time_since_epoch().count());
  return TNameHashKey{Now ^ Rotl(Here, 29), Wall ^ Rotl(Here, 43) ^ 0x9E3779B97F4A7C15ULL};
}

TNameHashKey DrawKey() {
  TNameHashKey Key;
  uint64_t Words[2] = {0, 0};
  if (PlatRandomBytes(Words, sizeof Words)) {
    Key.K0 = Words[0];
    Key.K1 = Words[1];
    Key.Drawn = true;
    return Key;
  }
  return FallbackKey();
}

std::string_view NameAt(const TNameIndex& Index, int32_t Pos) {
  const std::string_view Name = (*Index.Names)[Pos];
  return Index.BlankForEmpty && Name.empty() ? kBlank : Name;
}

// Where a name of this hash is looked for first.
uint64_t HomeSlot(const TNameIndex& Index, uint64_t Hash) { return Hash & Index.Mask; }
uint32_t TagOf(uint64_t Hash) { return static_cast<uint32_t>(Hash >> 32); }

int32_t AddHashed(TNameIndex& Index, int32_t Pos, std::string_view Name, uint64_t Hash) {
  const uint32_t Tag = TagOf(Hash);
  for (uint64_t Slot = HomeSlot(Index, Hash);; Slot = (Slot + 1) & Index.Mask) {
    TNameSlot& Here = Index.Slots[static_cast<int64_t>(Slot)];
    if (Here.Pos == 0) {
      // One slot always stays free, so that every probe ends.
      if (Index.Used >= static_cast<int64_t>(Index.Mask)) return 0;
      Here = TNameSlot{Tag, Pos};
      ++Index.Used;
      return 0;
    }
    if (Here.Tag == Tag && SameTextIgnoringCase(NameAt(Index, Here.Pos), Name)) return Here.Pos;
  }
}

int32_t FindHashed(const TNameIndex& Index, std::string_view Name, uint64_t Hash) {
  const uint32_t Tag = TagOf(Hash);
  for (uint64_t Slot = HomeSlot(Index, Hash);; Slot = (Slot + 1) & Index.Mask) {
    const TNameSlot& Here = Index.Slots[static_cast<int64_t>(Slot)];
    if (Here.Pos == 0) return 0;
    if (Here.Tag == Tag && SameTextIgnoringCase(NameAt(Index, Here.Pos), Name)) return Here.Pos;
  }
}

// How many names ahead of the one being settled have their hash made and their home slot
// fetched, and, half as far ahead, the name that the home slot holds: enough to keep several
// misses in flight, each fetch landing before it is used.
constexpr int32_t kAhead = 16;
constexpr int32_t kPeekAhead = kAhead / 2;

// Calls Each(I, NameOf(I), its hash) for I = From..To in order while Each returns true, with the
// names further on prepared meanwhile. A lookup compares the name its home slot holds when the
// tags agree, so that name is fetched too; a miss on it would follow the miss on the slot.
template <typename TNameOf, typename TEach>
void ForEachAhead(const TNameIndex& Index, int32_t From, int32_t To, TNameOf NameOf, TEach Each) {
  std::string_view Names[kAhead];
  uint64_t Hashes[kAhead];
  const auto Prepare = [&](int32_t I) {
    const int32_t R = I % kAhead;
    Names[R] = NameOf(I);
    Hashes[R] = NameHash(Names[R]);
    __builtin_prefetch(&Index.Slots[static_cast<int64_t>(HomeSlot(Index, Hashes[R]))]);
  };
  const auto Peek = [&](int32_t I) {
    const uint64_t Hash = Hashes[I % kAhead];
    const TNameSlot& Home = Index.Slots[static_cast<int64_t>(HomeSlot(Index, Hash))];
    if (Home.Pos != 0 && Home.Tag == TagOf(Hash)) __builtin_prefetch(&(*Index.Names)[Home.Pos]);
  };
  for (int32_t I = From; I <= To && I - From < kAhead; ++I) Prepare(I);
  for (int32_t I = From; I <= To && I - From < kPeekAhead; ++I) Peek(I);
  for (int32_t I = From; I <= To; ++I) {
    const int32_t R = I % kAhead;
    const std::string_view Name = Names[R];
    const uint64_t Hash = Hashes[R];
    if (To - I >= kAhead) Prepare(I + kAhead);
    if (To - I >= kPeekAhead) Peek(I + kPeekAhead);
    if (!Each(I, Name, Hash)) return;
  }
}

// -1, 0 or 1 as A comes before, with or after B once ASCII small letters are taken as capitals,
// byte by byte, a prefix first.
int CompareUpper(std::string_view A, std::string_view B) {
  const size_t N = A.size() < B.size() ? A.size() : B.size();
  for (size_t I = 0; I < N; ++I) {
    const auto X = static_cast<unsigned char>(AsciiUpper(A[I]));
    const auto Y = static_cast<unsigned char>(AsciiUpper(B[I]));
    if (X != Y) return X < Y ? -1 : 1;
  }
  if (A.size() == B.size()) return 0;
  return A.size() < B.size() ? -1 : 1;
}

// The sorted index: positions 1..N by name, then by position, so that each name's first position
// leads its run of equals; the first repeat is the lowest second position of any run.
bool BuildSorted(TNameIndex& Index, int32_t N, int32_t& Repeat, int32_t& Earlier,
                 std::string& ErrMsg) {
  if (!AllocLongVec(Index.Sorted, N, ErrMsg)) return false;
  int32_t* P = Index.Sorted.get();
  for (int32_t I = 0; I < N; ++I) P[I] = I + 1;
  std::sort(P, P + N, [&Index](int32_t A, int32_t B) {
    const int C = CompareUpper(NameAt(Index, A), NameAt(Index, B));
    return C != 0 ? C < 0 : A < B;
  });
  Index.NSorted = N;
  for (int32_t K = 0; K < N;) {
    int32_t End = K + 1;
    while (End < N && CompareUpper(NameAt(Index, P[K]), NameAt(Index, P[End])) == 0) ++End;
    if (End - K >= 2 && (Repeat == 0 || P[K + 1] < Repeat)) {
      Repeat = P[K + 1];
      Earlier = P[K];
    }
    K = End;
  }
  return true;
}

int32_t FindSorted(const TNameIndex& Index, std::string_view Name) {
  const int32_t* P = Index.Sorted.get();
  const int32_t* At =
      std::lower_bound(P, P + Index.NSorted, Name, [&Index](int32_t Pos, std::string_view X) {
        return CompareUpper(NameAt(Index, Pos), X) < 0;
      });
  if (At == P + Index.NSorted || CompareUpper(NameAt(Index, *At), Name) != 0) return 0;
  return *At;
}

}  // namespace

TNameIndexKind RunNameIndexKind() {
  return NameHashKey().Drawn ? TNameIndexKind::Hashed : TNameIndexKind::Sorted;
}

bool BuildNameIndex(TNameIndex& Index, const TPStrVec& Names, int32_t N, bool BlankForEmpty,
                    TNameIndexKind Kind, int32_t& Repeat, int32_t& Earlier, std::string& ErrMsg) {
  ErrMsg.clear();
  Repeat = 0;
  Earlier = 0;
  if (Kind == TNameIndexKind::Sorted) {
    Index = TNameIndex{};
    Index.Kind = Kind;
    Index.Names = &Names;
    Index.BlankForEmpty = BlankForEmpty;
    return BuildSorted(Index, N, Repeat, Earlier, ErrMsg);
  }
  if (!InitNameIndex(Index, Names, N, BlankForEmpty, ErrMsg)) return false;
  // Past a repeat the first position stays and the rest go on in.
  for (int32_t From = 1; From <= N;) {
    int32_t Again = 0;
    int32_t Held = 0;
    AddRunToNameIndex(Index, From, N, Again, Held);
    if (Again != 0 && Repeat == 0) {
      Repeat = Again;
      Earlier = Held;
    }
    From = Again == 0 ? N + 1 : Again + 1;
  }
  return true;
}

const TNameHashKey& NameHashKey() {
  static const TNameHashKey Key = DrawKey();
  return Key;
}

template <int C, int D>
uint64_t SipHashUpper(std::string_view Text, const TNameHashKey& Key) {
  TSipState S{Key.K0 ^ 0x736f6d6570736575ULL, Key.K1 ^ 0x646f72616e646f6dULL,
              Key.K0 ^ 0x6c7967656e657261ULL, Key.K1 ^ 0x7465646279746573ULL};
  const size_t Whole = Text.size() / 8 * 8;
  const auto Absorb = [&S](uint64_t M) {
    S.V3 ^= M;
    for (int R = 0; R < C; ++R) S.Round();
    S.V0 ^= M;
  };
  for (size_t At = 0; At < Whole; At += 8) Absorb(UpperWord(Text, At, 8));
  Absorb(UpperWord(Text, Whole, Text.size() - Whole) | (static_cast<uint64_t>(Text.size()) << 56));
  S.V2 ^= 0xff;
  for (int R = 0; R < D; ++R) S.Round();
  return S.V0 ^ S.V1 ^ S.V2 ^ S.V3;
}

template uint64_t SipHashUpper<1, 3>(std::string_view, const TNameHashKey&);
template uint64_t SipHashUpper<2, 4>(std::string_view, const TNameHashKey&);

uint64_t NameHash(std::string_view Name) { return SipHashUpper<1, 3>(Name, NameHashKey()); }

bool InitNameIndex(TNameIndex& Index, const TPStrVec& Names, int32_t N, bool BlankForEmpty,
                   std::string& ErrMsg) {
  ErrMsg.clear();
  Index.Kind = TNameIndexKind::Hashed;
  Index.Sorted.reset();
  Index.NSorted = 0;
  Index.Slots.reset();
  Index.Mask = 0;
  Index.Used = 0;
  Index.Names = &Names;
  Index.BlankForEmpty = BlankForEmpty;
  int64_t Count = 2;
  while (Count < 2 * static_cast<int64_t>(N)) Count *= 2;
  if (!SafeGetMem2(Index.Slots, static_cast<int32_t>(Count),
                   static_cast<int32_t>(sizeof(TNameSlot)), ErrMsg)) {
    return false;
  }
  Index.Mask = static_cast<uint64_t>(Count - 1);
  // The names land all over the table: huge pages spare the faults and the address cache misses.
  AdviseScatteredFill(Index.Slots, 0, Count, N);
  return true;
}

int32_t AddToNameIndex(TNameIndex& Index, int32_t Pos) {
  if (!Index.Slots) return 0;
  const std::string_view Name = NameAt(Index, Pos);
  return AddHashed(Index, Pos, Name, NameHash(Name));
}

void AddRunToNameIndex(TNameIndex& Index, int32_t From, int32_t To, int32_t& Repeat,
                       int32_t& Earlier) {
  Repeat = 0;
  Earlier = 0;
  if (!Index.Slots) return;
  const auto NameOf = [&Index](int32_t Pos) { return NameAt(Index, Pos); };
  const auto Each = [&](int32_t Pos, std::string_view Name, uint64_t Hash) {
    const int32_t Held = AddHashed(Index, Pos, Name, Hash);
    if (Held == 0) return true;
    Repeat = Pos;
    Earlier = Held;
    return false;
  };
  ForEachAhead(Index, From, To, NameOf, Each);
}

int32_t FindInNameIndex(const TNameIndex& Index, std::string_view Name) {
  if (Index.BlankForEmpty && Name.empty()) Name = kBlank;
  if (Index.Kind == TNameIndexKind::Sorted) return FindSorted(Index, Name);
  if (!Index.Slots) return 0;
  return FindHashed(Index, Name, NameHash(Name));
}

int32_t FindRunInNameIndex(const TNameIndex& Index, const TPStrVec& Strings, int32_t N,
                           size_t MaxLen, TLongVec& Positions) {
  if (N < 1) return 0;
  const auto NameOf = [&](int32_t I) {
    const std::string_view Name = std::string_view(Strings[I]).substr(0, MaxLen);
    return Index.BlankForEmpty && Name.empty() ? kBlank : Name;
  };
  if (Index.Kind == TNameIndexKind::Sorted) {
    for (int32_t I = 1; I <= N; ++I) {
      const int32_t Pos = FindSorted(Index, NameOf(I));
      if (Pos == 0) return I;
      Positions[I - 1] = Pos;
    }
    return 0;
  }
  if (!Index.Slots) return 1;
  int32_t Missing = 0;
  const auto Each = [&](int32_t I, std::string_view Name, uint64_t Hash) {
    const int32_t Pos = FindHashed(Index, Name, Hash);
    if (Pos == 0) {
      Missing = I;
      return false;
    }
    Positions[I - 1] = Pos;
    return true;
  };
  ForEachAhead(Index, 1, N, NameOf, Each);
  return Missing;
}

}  // namespace tabulor
