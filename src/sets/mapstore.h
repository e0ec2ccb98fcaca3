// The map store: every valid mapping of an in-memory Header Array file, in header order.
#ifndef TABULOR_SETS_MAPSTORE_H_
#define TABULOR_SETS_MAPSTORE_H_

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "sets/setstore.h"
#include "support/mystrucs.h"

namespace tabulor {

inline constexpr int32_t MaxStoredMaps = 2000;

// One mapping. FromSet and ToSet are borrowed from the set store and are good until that store
// is rebuilt. MapTo[i - 1] is the 1-based position in ToSet of the target of source element i.
struct TMapStoreRecxx {
  std::string MapName;  // 12 characters at most, case kept
  const TSetStoreRecxx* FromSet = nullptr;
  const TSetStoreRecxx* ToSet = nullptr;
  std::string FromSetKey;
  std::string ToSetKey;
  int32_t IntMappingSize = 0;
  TLongVec MapTo;
  std::string MapKey;
};

// Slots[Pos - 1] holds the mapping at position Pos = 1..Count.
struct TMapStore {
  int32_t Count = 0;
  std::array<std::unique_ptr<TMapStoreRecxx>, MaxStoredMaps> Slots;
};

// ---- Mapping descriptions and validation --------------------------------------------------

// Drops the blanks at the front of Text; Word := the text up to the next blank (all of it when
// there is none); then drops the word and every blank after it from Text. Word views Text's
// characters.
void NextWord(std::string_view& Text, std::string_view& Word);
// Size := the decimal number that the digits of Word, in their order, make. False when Word
// holds no digit or the number exceeds 2147483647.
[[nodiscard]] bool ReadSetSize(std::string_view Word, int32_t& Size);
// Reads "Mapping NAME from SET SIZE to SET SIZE" (any case; every character outside
// LegalNameChars counts as a blank; names cut to 12 characters and held to the name rules).
// False with the reason in ErrMsg, no suffix.
[[nodiscard]] bool ParseMappingDescription(std::string_view Description, std::string& MapName,
                                           std::string& FromName, std::string& ToName,
                                           int32_t& FromSize, int32_t& ToSize, std::string& ErrMsg);
// Upper-cased MapName + "/" + upper-cased FromName + "(" + FromSize + ")" + upper-cased ToName
// + "(" + ToSize + ")".
[[nodiscard]] std::string MakeMapKey(std::string_view MapName, std::string_view FromName,
                                     std::string_view ToName, int32_t FromSize, int32_t ToSize);
// Valid says whether Map is a usable mapping (the reason in ErrMsg when not); a valid one gets its
// MapKey. False when the check cannot be done: a nil map or set, or IntMappingSize differing
// from FromSet's NumElements. Suffix "[CheckMapValid]".
[[nodiscard]] bool CheckMapValid(TMapStoreRecxx* Map, bool& Valid, std::string& ErrMsg);
// Map must be nil. True with a record: Header is a valid mapping between stored sets. True with
// Map nil: Header is not a usable mapping, ErrMsg says why. False: a failure (a non-nil Map is
// then left as it was, else Map is nil). Suffix "[MapFromHeader]".
[[nodiscard]] bool MapFromHeader(const TSetStore* Sets, const THeadRecz* Header,
                                 std::unique_ptr<TMapStoreRecxx>& Map, std::string& ErrMsg);

// ---- The store ----------------------------------------------------------------------------

// Store must be nil ("Expected Nil Pointer"); it becomes a new empty store. Suffix
// "[InitMapStore]".
[[nodiscard]] bool InitMapStore(std::unique_ptr<TMapStore>& Store, std::string& ErrMsg);
// Releases every record and the store; Store becomes nil. A nil store is accepted; always true.
bool FreeMapStore(std::unique_ptr<TMapStore>& Store, std::string& ErrMsg);
// Releases one record and its MapTo (not its sets); Rec becomes nil. Always true.
bool FreeMapStoreRec(std::unique_ptr<TMapStoreRecxx>& Rec, std::string& ErrMsg);
// The first position 1..Count whose MapKey equals Key byte for byte; 0 for none or a nil store.
[[nodiscard]] int32_t FindMapByKey(const TMapStore* Store, std::string_view Key);
// Validates Map and, unless a mapping of its MapKey is stored (Pos := that one, Added false, Map
// kept by the caller), moves it into the store (Added true, Map nil). An invalid mapping fails
// with "Bad mapping -- reason:" CR LF and the reason; a full store with "Too many Mappings".
// Suffix "[AddToMapStore]".
[[nodiscard]] bool AddToMapStore(TMapStore* Store, std::unique_ptr<TMapStoreRecxx>& Map,
                                 bool& Added, int32_t& Pos, std::string& ErrMsg);
// Stores the mapping that Header gives, if any; a header that is not a usable mapping, or one
// whose key is stored already, adds nothing. Suffix "[StoreHeaderMaps]".
[[nodiscard]] bool StoreHeaderMaps(TMapStore* Maps, const TSetStore* Sets, const THeadRecz* Header,
                                   std::string& ErrMsg);
// Points every mapping at the records of Sets found by its saved set keys; mappings whose sets
// are gone are released and the rest close up in order. Nil stores: nothing to do.
[[nodiscard]] bool RefreshMapSetPointers(TMapStore* Maps, const TSetStore* Sets,
                                         std::string& ErrMsg);
// Rebuilds Store from HarFile's integer and string headers in header order, then keeps the older
// mappings that the file lacks after them. A nil Store is made first; a nil Sets fails. Suffix
// "[RefreshMapsFromHAR]".
[[nodiscard]] bool RefreshMapsFromHAR(std::unique_ptr<TMapStore>& Store, const TSetStore* Sets,
                                      const THarFile* HarFile, std::string& ErrMsg);
// True when the first word of Description, read as ParseMappingDescription reads it, is Mapping
// (any case): the header means to be a mapping.
[[nodiscard]] bool IsMappingDescription(std::string_view Description);
// A header that gives a mapping of the store: the first header of each MapKey.
struct TMapHeader {
  int32_t HeadPos = 0;  // 1-based position among the file's headers
  std::string HeadName;
  std::string MapKey;
};
// Meets the headers of HarFile as a new map store refreshed against Sets does. Held: in header
// order, the headers whose mappings the store keeps. Refused: in header order, every header whose
// description means a mapping but which gives none, with MapFromHeader's reason, or whose mapping
// repeats the key of a kept one. Suffix "[ListMapHeaders]".
[[nodiscard]] bool ListMapHeaders(const TSetStore* Sets, const THarFile* HarFile,
                                  std::vector<TMapHeader>& Held,
                                  std::vector<TRefusedHeader>& Refused, std::string& ErrMsg);
// "Mapping " + MapName + " from " + SetText(FromSet) + " to " + SetText(ToSet); "" for nil.
[[nodiscard]] std::string MappingText(const TMapStoreRecxx* Map);

}  // namespace tabulor

#endif  // TABULOR_SETS_MAPSTORE_H_
