// The set store: every set that an in-memory Header Array file defines.
#ifndef TABULOR_SETS_SETSTORE_H_
#define TABULOR_SETS_SETSTORE_H_

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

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
  std::string SetKey;   // upper-cased SetName + "(" + NumElements + ")"
};

// Slots[Pos - 1] holds the set at position Pos = 1..Count.
struct TSetStore {
  int32_t Count = 0;
  std::array<std::unique_ptr<TSetStoreRecxx>, MaxStoredSets> Slots;
};

[[nodiscard]] bool InitSetStore(std::unique_ptr<TSetStore>& Store, std::string& ErrMsg);
bool FreeSetStore(std::unique_ptr<TSetStore>& Store, std::string& ErrMsg);
[[nodiscard]] bool ReFreshSetsFromHAR(std::unique_ptr<TSetStore>& Store, const THarFile* HarFile,
                                      std::string& ErrMsg);
// Name + "(" + NumElements + ")", case kept; "?" for a missing set.
[[nodiscard]] std::string SetText(const TSetStoreRecxx* Set);

}  // namespace tabulor

#endif  // TABULOR_SETS_SETSTORE_H_
