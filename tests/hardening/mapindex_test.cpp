// String mappings into one set look their targets up in one index of its elements, however many
// mappings there are: the work grows with the file, not with mappings times the set's size.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "har/harmodel.h"
#include "sets/headerbuild.h"
#include "sets/mapstore.h"
#include "sets/setstore.h"
#include "support/mystrucs.h"
#include "testhooks.h"

namespace tabulor {
namespace {

namespace hb = headerbuild;

// The allocations of a refresh of the map store from a file of the sets A(1) and M(1000) and
// NMaps mappings from A to M, of strings or of integers.
int64_t RefreshAllocations(int32_t NMaps, bool Strings) {
  auto File = std::make_unique<THarFile>();
  std::vector<std::string> M;
  for (int32_t I = 1; I <= 1000; ++I) M.push_back(std::string("m").append(std::to_string(I)));
  File->Heads.push_back(hb::StringHeader("SETM", "Set M", M, 12));
  File->Heads.push_back(hb::StringHeader("SETA", "Set A", {"a1"}, 12));
  for (int32_t I = 0; I < NMaps; ++I) {
    const std::string Number = std::to_string(I);
    const std::string Name = std::string("MP").append(Number);
    const std::string Desc =
        std::string("Mapping X").append(Number).append(" from A(1) to M(1000)");
    File->Heads.push_back(Strings ? hb::StringHeader(Name, Desc, {"m7"}, 12)
                                  : hb::IntHeader(Name, Desc, 1, 1, {7}));
  }
  File->NHeads = static_cast<int32_t>(File->Heads.size());
  std::unique_ptr<TSetStore> Sets;
  std::unique_ptr<TMapStore> Maps;
  std::string ErrMsg;
  EXPECT_TRUE(ReFreshSetsFromHAR(Sets, File.get(), ErrMsg)) << ErrMsg;
  EXPECT_TRUE(InitMapStore(Maps, ErrMsg)) << ErrMsg;
  SetAllocFailAt(0);
  EXPECT_TRUE(RefreshMapsFromHAR(Maps, Sets.get(), File.get(), ErrMsg)) << ErrMsg;
  const int64_t Count = CheckedAllocations();
  EXPECT_EQ(NMaps, Maps->Count);
  return Count;
}

TEST(RefreshMapsFromHAR, BuildsTheElementIndexOfATargetSetOnce) {
  for (const int32_t NMaps : {1, 50}) {
    SCOPED_TRACE(NMaps);
    EXPECT_EQ(RefreshAllocations(NMaps, false) + 1, RefreshAllocations(NMaps, true));
  }
}

}  // namespace
}  // namespace tabulor
