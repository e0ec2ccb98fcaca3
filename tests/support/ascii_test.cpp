// Tests of the ASCII case fold and the case-blind compare.
#include "support/ascii.h"

#include <gtest/gtest.h>

#include <string>

namespace tabulor {
namespace {

// Only the 26 small letters change: digits, signs, bytes beyond ASCII and the neighbours of the
// letters' ranges ('`', '{', '@', '[') stay as they are.
TEST(UpperAscii, FoldsTheSmallLettersAndNothingElse) {
  std::string All;
  // The counter is an int because a char cannot count to 256. The text starts with a zero byte, so
  // an UpperAscii that stopped there would fail the length check.
  for (int C = 0; C < 256; ++C) All.push_back(static_cast<char>(C));
  const std::string Upper = UpperAscii(All);
  ASSERT_EQ(All.size(), Upper.size());
  for (int C = 0; C < 256; ++C) {
    SCOPED_TRACE(C);
    // The range is tested on the int, where bytes from 128 up stay positive. 'a' is 97 and gives
    // 65, which is 'A'.
    const char Want = C >= 'a' && C <= 'z' ? static_cast<char>(C - 32) : static_cast<char>(C);
    EXPECT_EQ(Want, Upper[static_cast<size_t>(C)]);
    EXPECT_EQ(Want, AsciiUpper(static_cast<char>(C)));
  }
  EXPECT_EQ("COM2SEC_@9", UpperAscii("com2Sec_@9"));
  EXPECT_EQ("ABC_XYZ@09 -\xE9\xC0", UpperAscii("abc_xYz@09 -\xE9\xC0"));
  EXPECT_EQ("", UpperAscii(""));
}

TEST(SameTextIgnoringCase, LettersOfEitherCaseAndNothingElse) {
  struct TCase {
    const char* A;
    const char* B;
    bool Same;
  };
  // '@' and '`' (64 and 96) and '[' and '{' (91 and 123) differ by 32, just as the two cases of a
  // letter do, and so do the last bytes of the final pair. A compare that merely masked that bit
  // would call them equal.
  const TCase Cases[] = {
      {"FlashTaskBar", "flashtaskbar", true},
      {"Agr", "aGr", true},
      {"a_1", "A_1", true},
      {"ab c", "AB C", true},
      {"agr", "agri", false},
      {"CONOUT$", "conout$", true},
      {"", "", true},
      {"ab", "abc", false},
      {"@", "`", false},
      {"[", "{", false},
      {"a1", "A2", false},
      {"\xC3\xA9", "\xC3\x89", false},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(std::string(Case.A) + " / " + Case.B);
    EXPECT_EQ(Case.Same, SameTextIgnoringCase(Case.A, Case.B));
    // Swapping the arguments puts the shorter text on either side.
    EXPECT_EQ(Case.Same, SameTextIgnoringCase(Case.B, Case.A));
  }
}

TEST(TrimTrailingBlanks, RemovesTheBlanksAtTheEndAlone) {
  struct TCase {
    const char* Text;
    const char* Trimmed;
  };
  // The space alone counts as a blank: "ab \t " loses its last space and stops at the tab.
  const TCase Cases[] = {
      {"", ""},         {"   ", ""},      {"COM ", "COM"},     {"  COM", "  COM"},
      {"A B  ", "A B"}, {"ab\t", "ab\t"}, {"ab \t ", "ab \t"}, {"x\r\n ", "x\r\n"},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(std::string("\"") + Case.Text + "\"");
    EXPECT_EQ(Case.Trimmed, TrimTrailingBlanks(Case.Text));
  }
}

}  // namespace
}  // namespace tabulor
