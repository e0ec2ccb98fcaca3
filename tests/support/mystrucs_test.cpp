// Tests of the cursor readers.
#include <gtest/gtest.h>

#include <cstdint>

#include "support/ptrarith.h"

namespace tabulor {
namespace {

TEST(NextLong, ReadsLittleEndianWithoutAlignment) {
  const uint8_t Bytes[] = {0xAA, 0x78, 0x56, 0x34, 0x12, 0xFF, 0xFF, 0xFF, 0xFF};
  const uint8_t* Cur = Bytes + 1;
  EXPECT_EQ(0x12345678, NextLong(Cur));
  EXPECT_EQ(-1, NextLong(Cur));
  EXPECT_EQ(Bytes + 9, Cur);
}

}  // namespace
}  // namespace tabulor
