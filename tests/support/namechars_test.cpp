// Tests of the character set of names.
#include "support/namechars.h"

#include <gtest/gtest.h>

#include <string>

namespace tabulor {
namespace {

TEST(LegalNameChars, HoldsExactlyDigitsAtLettersAndUnderscore) {
  std::string Legal;
  for (int C = 0; C < 256; ++C) {
    if (LegalNameChars.Has(static_cast<char>(C))) Legal.push_back(static_cast<char>(C));
  }
  EXPECT_EQ("0123456789@ABCDEFGHIJKLMNOPQRSTUVWXYZ_abcdefghijklmnopqrstuvwxyz", Legal);
}

}  // namespace
}  // namespace tabulor
