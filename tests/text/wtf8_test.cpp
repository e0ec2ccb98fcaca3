// Tests of the conversions between WTF-8 and UTF-16.
#include "text/wtf8.h"

#include <gtest/gtest.h>

#include <string>

namespace tabulor {
namespace {

// Every character form, and each unpaired surrogate, converts both ways and comes back as it was.
TEST(Wtf8ToUtf16, NamesAndUnpairedSurrogatesBothWays) {
  // Text and Wide hold the same name in the two encodings, so one row serves both directions.
  struct TCase {
    const char* Name;
    std::string Text;
    std::u16string Wide;
  };
  const TCase Cases[] = {
      {"empty", "", u""},
      {"ASCII", "in 1.har", u"in 1.har"},
      {"two bytes",
       "donn\xC3\xA9"
       "es",
       u"donn\u00E9es"},
      {"three bytes", "\xE6\x95\xB0\xE6\x8D\xAE", u"\u6570\u636E"},
      {"the last code below the surrogates", "\xED\x9F\xBF", u"\uD7FF"},
      {"four bytes: a surrogate pair", "\xF0\x9F\x93\x8A", u"\xD83D\xDCCA"},
      {"the last code", "\xF4\x8F\xBF\xBF", u"\xDBFF\xDFFF"},
      {"a lead surrogate alone", "out\xED\xA0\x80.csv", u"out\xD800.csv"},
      {"a trail surrogate alone", "out\xED\xBF\xBF.csv", u"out\xDFFF.csv"},
      {"a lead surrogate at the end", "out\xED\xAF\xBF", u"out\xDBFF"},
      {"a trail before a lead is no pair", "\xED\xB0\x80\xED\xA0\x80", u"\xDC00\xD800"},
      {"a lead, then a character", "\xED\xA0\x80x", u"\xD800x"},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    // The old contents show whether the conversion replaces its output or appends to it, even for
    // the empty name.
    std::u16string Wide = u"stale";
    ASSERT_TRUE(Wtf8ToUtf16(Case.Text, Wide));
    EXPECT_EQ(Case.Wide, Wide);
    // The way back starts from the expected wide text, not from the result above, so each
    // direction is checked on its own.
    EXPECT_EQ(Case.Text, Utf16ToWtf8(Case.Wide));
  }
}

// Every other byte sequence is refused, so that no two names lead to one wide name.
TEST(Wtf8ToUtf16, RefusesWhatIsNotWtf8) {
  struct TCase {
    const char* Name;
    std::string Text;
  };
  // Each refused form would otherwise double another name or stand for no code. ED A0 80 ED B0 80
  // would give D800 DC00, which is also what F0 90 80 80 gives; C0 AF and E0 80 AF would both give
  // a slash, 0x2F; F4 90 80 80 would be 0x110000, one past the last code.
  const TCase Cases[] = {
      {"a surrogate pair in two three-byte forms", "\xED\xA0\x80\xED\xB0\x80.csv"},
      {"an overlong two-byte form", "\xC0\xAF.csv"},
      {"the least lead byte of no form", "\xC1\xBF"},
      {"an overlong three-byte form", "\xE0\x80\xAF.csv"},
      {"an overlong four-byte form", "\xF0\x8F\xBF\xBF.csv"},
      {"beyond U+10FFFF", "\xF4\x90\x80\x80.csv"},
      {"a lead byte of five", "\xF8\x88\x80\x80\x80.csv"},
      {"a cut character", "\xE2\x82.csv"},
      {"a cut character at the end", "x\xE2\x82"},
      {"a continuation byte alone", "\x80.csv"},
      {"a byte that is never UTF-8", "\xFF\xFE.har"},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    std::u16string Wide = u"stale";
    EXPECT_FALSE(Wtf8ToUtf16(Case.Text, Wide));
    // A refusal must also clear the output, so that the stale text cannot pass for a result.
    EXPECT_EQ(u"", Wide);
  }
}

TEST(ShownWtf8, AnUnpairedSurrogateIsShownAsUFFFD) {
  struct TCase {
    const char* Name;
    std::string Text;
    std::string Shown;
  };
  // U+FFFD takes three bytes, as a surrogate does, so the length stays the same. ED alone does not
  // mark a surrogate: ED 9F BF is U+D7FF and stays, while a second byte from A0 up does. ED A0
  // without its third byte is left as it is.
  const TCase Cases[] = {
      {"a lead surrogate", "Cannot locate file: in\xED\xA0\x80.har",
       "Cannot locate file: in\xEF\xBF\xBD.har"},
      {"a trail surrogate at the end", "x\xED\xBF\xBF", "x\xEF\xBF\xBD"},
      {"two of them", "\xED\xB0\x80\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"the last character before them", "\xED\x9F\xBF", "\xED\x9F\xBF"},
      {"characters of four bytes", "\xF0\x9F\x93\x8A.har", "\xF0\x9F\x93\x8A.har"},
      {"a cut form stays", "ab\xED\xA0", "ab\xED\xA0"},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    EXPECT_EQ(Case.Shown, ShownWtf8(Case.Text));
  }
}

}  // namespace
}  // namespace tabulor
