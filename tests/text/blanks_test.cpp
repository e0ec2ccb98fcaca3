// Tests of the blanks trimmed around a line of a status or settings file.
#include "text/blanks.h"

#include <gtest/gtest.h>

#include <string_view>

namespace tabulor {
namespace {

TEST(TrimBlanks, BlanksTabsAndLineEndsAtEitherEnd) {
  struct TCase {
    const char* Name;
    std::string_view Text;
    std::string_view Trimmed;
  };
  const TCase Cases[] = {{"none", "a b", "a b"},
                         {"both ends", " \t a b \r\n", "a b"},
                         {"inner blanks stay", "x \t y", "x \t y"},
                         {"blanks only", " \t\r\n", ""},
                         {"empty", "", ""},
                         {"other white space stays", "\va\f", "\va\f"}};
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    EXPECT_EQ(Case.Trimmed, TrimBlanks(Case.Text));
  }
}

}  // namespace
}  // namespace tabulor
