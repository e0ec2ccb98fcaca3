// Tests of the name rules.
#include "sets/names.h"

#include <gtest/gtest.h>

#include <string>

namespace tabulor {
namespace {

// Table-driven checks compare both the verdict and the exact message for each name, so rewording a
// message breaks its rows. The first test supplies its own length limit and noun; the second
// passes neither, so its expected messages pin the values built into the element check.
TEST(CheckName, TriesTheRulesInOrder) {
  struct TCase {
    const char* Name;
    std::string Text;
    int32_t MaxLen;
    bool Ok;
    std::string Msg;
  };
  // Names that break several rules fix the order: "1BC-EFGHIJKLM" has 13 characters, a leading
  // digit and a hyphen, yet must report its length. The \xE9 byte is negative where char is
  // signed, and must still be rejected and quoted unchanged.
  const TCase Cases[] = {
      {"legal mix", "A@b_9", 12, true, ""},
      {"small first letter", "abc", 12, true, ""},
      {"exactly the limit", "ABCDEFGHIJKL", 12, true, ""},
      {"one above the limit", "ABCDEFGHIJKLM", 12, false,
       "Set name must be at most 12 characters long"},
      {"length before characters", "1BC-EFGHIJKLM", 12, false,
       "Set name must be at most 12 characters long"},
      {"other limit", "ABCD", 3, false, "Set name must be at most 3 characters long"},
      {"blank", "", 12, false, "Set name must not be blank"},
      {"digit first", "1abc", 12, false, "Set name must start with a letter A-Z"},
      {"underscore first", "_abc", 12, false, "Set name must start with a letter A-Z"},
      {"blank first", " abc", 12, false, "Set name must start with a letter A-Z"},
      {"hyphen", "abc-d", 12, false, "Illegal character \"-\" in Set name"},
      {"blank inside", "ab c", 12, false, "Illegal character \" \" in Set name"},
      {"first illegal only", "a.b-c", 12, false, "Illegal character \".\" in Set name"},
      {"byte above 127", "ab\xE9", 12, false, "Illegal character \"\xE9\" in Set name"},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    // Starting from leftover text makes the legal rows prove that success empties the message.
    std::string ErrMsg = "stale";
    EXPECT_EQ(Case.Ok, CheckName(Case.Text, Case.MaxLen, "Set name", ErrMsg));
    EXPECT_EQ(Case.Msg, ErrMsg);
  }
}

TEST(CheckElementName, UsesTwelveAndTheElementNoun) {
  struct TCase {
    const char* Name;
    std::string Text;
    bool Ok;
    std::string Msg;
  };
  const TCase Cases[] = {
      {"legal", "A@b_9", true, ""},
      {"blank", "", false, "Element name must not be blank"},
      {"digit first", "1abc", false, "Element name must start with a letter A-Z"},
      {"hyphen", "abc-d", false, "Illegal character \"-\" in Element name"},
      {"blank inside", "ab c", false, "Illegal character \" \" in Element name"},
      {"thirteen letters", "ABCDEFGHIJKLM", false,
       "Element name must be at most 12 characters long"},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    std::string ErrMsg;
    // No limit is passed, so the thirteen-letter row alone shows that 12 applies here.
    EXPECT_EQ(Case.Ok, CheckElementName(Case.Text, ErrMsg));
    EXPECT_EQ(Case.Msg, ErrMsg);
  }
}

}  // namespace
}  // namespace tabulor
