// The set store: every set that an in-memory Header Array file defines.
#ifndef TABULOR_SETS_SETSTORE_H_
#define TABULOR_SETS_SETSTORE_H_

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "support/mystrucs.h"

namespace tabulor {

struct THarFile;
struct THeadRecz;

inline constexpr int32_t MaxStoredSets = 2000;

// One set. Elements holds slots 0..NumElements (element j at j), or is empty when the set came
// without element names.
struct TSetStoreRecxx {
  std::string SetName;  // 12 characters at most, case kept
  int32_t NumElements = 0;
  TPStrVec Elements;
  std::string SetKey;  // upper-cased SetName + "(" + NumElements + ")"
};

// A header that describes a set or a mapping which the stores do not take, and why.
struct TRefusedHeader {
  int32_t HeadPos = 0;  // 1-based position among the file's headers
  std::string HeadName;
  std::string LongName;
  std::string Reason;
};

// Slots[Pos - 1] holds the set at position Pos = 1..Count.
struct TSetStore {
  int32_t Count = 0;
  std::array<std::unique_ptr<TSetStoreRecxx>, MaxStoredSets> Slots;
};

// Store must be nil ("Expected Nil Pointer"); it becomes a new empty store. Suffix
// "[InitSetStore]".
[[nodiscard]] bool InitSetStore(std::unique_ptr<TSetStore>& Store, std::string& ErrMsg);
// Releases every record and the store; Store becomes nil. A nil store is accepted; always true.
bool FreeSetStore(std::unique_ptr<TSetStore>& Store, std::string& ErrMsg);
// Releases one record with its Elements; Rec becomes nil. Always true.
bool FreeSetStoreRec(std::unique_ptr<TSetStoreRecxx>& Rec, std::string& ErrMsg);

// The upper-cased Name, "(", Size, ")".
[[nodiscard]] std::string MakeSetKey(int32_t Size, std::string_view Name);
// The first position 1..Count whose SetKey equals Key byte for byte; 0 for none or a nil store.
[[nodiscard]] int32_t FindSetByKey(const TSetStore* Store, std::string_view Key);
// Pos := FindSetByKey of the key of Name and Size. True when that set has Size elements; then
// Elements points at its element names, or is nil when it has none. False: Elements nil (Pos may
// still be non-zero).
[[nodiscard]] bool FindSetByNameAndSize(const TSetStore* Store, std::string_view Name, int32_t Size,
                                        int32_t& Pos, const TPStrVec*& Elements);
// Name + "(" + NumElements + ")", case kept; "?" for a missing set.
[[nodiscard]] std::string SetText(const TSetStoreRecxx* Set);

// Rec must be nil ("Expected Nil Pointer"). Builds a record of the first 12 characters of Name,
// Key and Size, with a copy of slots 0..Size of Elements (none when Elements is nil or empty).
// Suffix "[CreateSetStoreRec]".
[[nodiscard]] bool CreateSetStoreRec(std::unique_ptr<TSetStoreRecxx>& Rec, std::string_view Name,
                                     std::string_view Key, const TPStrVec* Elements, int32_t Size,
                                     std::string& ErrMsg);
// Looks for the first element name among 1..N (compared upper-cased) equal to an earlier one:
// Found with First < Second, their indices. False only when the index cannot be built (suffix
// "[CheckDupeElms]"). Elements must hold slots 0..N.
[[nodiscard]] bool CheckDupeElms(const TPStrVec& Elements, int32_t N, int32_t& First, bool& Found,
                                 int32_t& Second, std::string& ErrMsg);
// Adds the set Name of Size elements (element names in slots 1..Size of Elements, or none) unless
// a set of that key is stored (Pos := its position, Added false). A set with an illegal or
// repeated element name is refused: true, Added false, Pos 0, the reason in ErrMsg. Fails with
// "Too many sets" when full. Suffix "[AddToSetStore]".
[[nodiscard]] bool AddToSetStore(TSetStore* Store, std::string_view Name, const TPStrVec* Elements,
                                 int32_t Size, int32_t& Pos, bool& Added, std::string& ErrMsg);
// The set name that a string header's description gives (12 characters at most), leading words
// "set" skipped; empty for a "Mapping" description; "Set" + Size + "_" + HeadName when the
// description names nothing.
[[nodiscard]] std::string SetNameFromDescription(std::string_view Description, int32_t Size,
                                                 std::string_view HeadName);
// Stores the sets of one header: its set labels, or the set that a string header of strings of
// at most 12 characters defines. A refused set leaves the refusal's text in ErrMsg and the result
// true. A nil header stores nothing. Suffix "[StoreHeaderSets]".
[[nodiscard]] bool StoreHeaderSets(TSetStore* Store, const THeadRecz* Header, int32_t& AddedCount,
                                   std::string& ErrMsg);
// Stores the sets of every header: string headers first, then the others; then sorts when Sort.
// A nil Store is made first. Suffix "[StoreHARFileSets]".
[[nodiscard]] bool StoreHARFileSets(std::unique_ptr<TSetStore>& Store, const THarFile* HarFile,
                                    bool Sort, std::string& ErrMsg);
// The headers of HarFile whose sets a new store refuses, in header order, each with the refusal's
// text; among them the string headers whose description begins with the word set but whose
// strings are longer than element names may be. Suffix "[ListRefusedSets]".
[[nodiscard]] bool ListRefusedSets(const THarFile* HarFile, std::vector<TRefusedHeader>& Refused,
                                   std::string& ErrMsg);
// Puts the sets into ascending byte order of SetKey.
void SortSetStore(TSetStore* Store);
// Rebuilds Store from HarFile (sorted), then keeps the older sets that the file lacks after them.
// On failure ("Too many sets" or a callee's, then "[ReFreshSetsFromHAR]") Store is unchanged.
[[nodiscard]] bool ReFreshSetsFromHAR(std::unique_ptr<TSetStore>& Store, const THarFile* HarFile,
                                      std::string& ErrMsg);

}  // namespace tabulor

#endif  // TABULOR_SETS_SETSTORE_H_
