// An index of the names of a string vector, compared without regard to ASCII case, for the
// duplicate check of the set store and the element lookups of string mappings.
#ifndef TABULOR_SETS_NAMEINDEX_H_
#define TABULOR_SETS_NAMEINDEX_H_

#include <cstdint>
#include <string>
#include <string_view>

#include "support/mystrucs.h"

namespace tabulor {

// The key of this run's name hashes: drawn from the system's random source on first use, so
// that names cannot be chosen ahead to meet in a few slots of a table. Drawn is false when the
// source failed and the key came from the clock, which a file's author may guess.
struct TNameHashKey {
  uint64_t K0 = 0;
  uint64_t K1 = 0;
  bool Drawn = false;
};
[[nodiscard]] const TNameHashKey& NameHashKey();

// A keyed hash table, or a vector of the positions sorted by name, which costs n log n whatever
// the names and serves where the key could be guessed.
enum class TNameIndexKind { Hashed, Sorted };
// The kind for the indexes of this run: Hashed when the key was drawn, else Sorted.
[[nodiscard]] TNameIndexKind RunNameIndexKind();

// SipHash with C compression and D finalisation rounds of the bytes of Text, each ASCII small
// letter taken as its capital, under Key.
template <int C, int D>
[[nodiscard]] uint64_t SipHashUpper(std::string_view Text, const TNameHashKey& Key);

// The keyed hash of a name, upper-cased (SipHash-1-3 under NameHashKey).
[[nodiscard]] uint64_t NameHash(std::string_view Name);

// One slot: the position of a name (0 for an empty slot) and the top half of its hash, which
// settles almost every probe without reading the name.
struct TNameSlot {
  uint32_t Tag;
  int32_t Pos;
};

// Positions 1..N of a borrowed string vector, by name; each name keeps the first position added.
// Hashed: an open-addressing table of at least twice N slots with linear probing. Sorted: the
// positions ordered by upper-cased name, then by position. With BlankForEmpty an empty name counts
// as a single blank (the duplicate check's rule).
struct TNameIndex {
  TNameIndexKind Kind = TNameIndexKind::Hashed;
  TBlock<TNameSlot> Slots;
  uint64_t Mask = 0;  // the slot count less one; the count is a power of two
  int64_t Used = 0;   // slots taken
  TLongVec Sorted;    // Sorted: the positions in order
  int32_t NSorted = 0;
  const TPStrVec* Names = nullptr;
  bool BlankForEmpty = false;
};

// Makes Index an index of the Kind given over positions 1..N of Names, each name keeping its
// first position; Repeat := the first position whose name an earlier one has and Earlier := that
// earlier position (both 0 when the names differ). False with the allocator's message when the
// table or the vector cannot be had.
[[nodiscard]] bool BuildNameIndex(TNameIndex& Index, const TPStrVec& Names, int32_t N,
                                  bool BlankForEmpty, TNameIndexKind Kind, int32_t& Repeat,
                                  int32_t& Earlier, std::string& ErrMsg);

// The hashed index one position at a time. InitNameIndex makes an empty one over Names for up to
// N positions; false with the allocator's message when the table cannot be had.
[[nodiscard]] bool InitNameIndex(TNameIndex& Index, const TPStrVec& Names, int32_t N,
                                 bool BlankForEmpty, std::string& ErrMsg);
// Adds position Pos (1..N) unless a name equal to it is in: then the result is the position held
// for it, else 0. A table with one free slot left takes no more (which N adds never reach).
int32_t AddToNameIndex(TNameIndex& Index, int32_t Pos);
// Adds positions From..To in order, as AddToNameIndex would one by one, and stops at the first
// whose name is in already: Repeat := that position and Earlier := the position held for it
// (both 0 when every position went in). The slots of the positions to come are fetched a few
// ahead, so that the misses of a table larger than the cache overlap.
void AddRunToNameIndex(TNameIndex& Index, int32_t From, int32_t To, int32_t& Repeat,
                       int32_t& Earlier);
// The position held for Name, 0 for none (and for an index without a table or vector).
[[nodiscard]] int32_t FindInNameIndex(const TNameIndex& Index, std::string_view Name);
// For I = 1..N in order: Positions[I - 1] := the position held for the first MaxLen characters of
// Strings[I]. Stops at the first that has none and returns its I; 0 when all were found. Slots
// are fetched ahead as in AddRunToNameIndex. Strings must hold slots 1..N, Positions N entries.
[[nodiscard]] int32_t FindRunInNameIndex(const TNameIndex& Index, const TPStrVec& Strings,
                                         int32_t N, size_t MaxLen, TLongVec& Positions);

}  // namespace tabulor

#endif  // TABULOR_SETS_NAMEINDEX_H_
