// The map store: every valid mapping of an in-memory Header Array file, in header order.
#ifndef TABULOR_SETS_MAPSTORE_H_
#define TABULOR_SETS_MAPSTORE_H_

#include <array>
#include <cstdint>
#include <memory>
#include <string>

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

[[nodiscard]] bool InitMapStore(std::unique_ptr<TMapStore>& Store, std::string& ErrMsg);
bool FreeMapStore(std::unique_ptr<TMapStore>& Store, std::string& ErrMsg);
[[nodiscard]] bool RefreshMapsFromHAR(std::unique_ptr<TMapStore>& Store, const TSetStore* Sets,
                                      const THarFile* HarFile, std::string& ErrMsg);
// "Mapping " + MapName + " from " + SetText(FromSet) + " to " + SetText(ToSet); "" for nil.
[[nodiscard]] std::string MappingText(const TMapStoreRecxx* Map);

}  // namespace tabulor

#endif  // TABULOR_SETS_MAPSTORE_H_
