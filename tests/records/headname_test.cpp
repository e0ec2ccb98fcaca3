// Tests of finding the next header by its 4-byte name record.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "records/lheyfile.h"
#include "records/recfiles.h"
#include "writer/bytes.h"
#include "writer/recwriter.h"

namespace tabulor {
namespace {

using rectest::BackingName;
using rectest::Content;
using rectest::kBackings;
using rectest::TTestFile;
using writer::TBytes;
using writer::TRecWriter;

// Every test runs on both backings and in both skip modes.
struct TMode {
  rectest::TBacking Backing;
  // Passes over skipped data by reading it instead of moving the position; the results must be the
  // same either way.
  bool ReadNotSeek;
};
std::vector<TMode> Modes() {
  std::vector<TMode> All;
  for (const auto Backing : kBackings) {
    for (const bool ReadNotSeek : {false, true}) All.push_back({Backing, ReadNotSeek});
  }
  return All;
}
std::string ModeName(const TMode& M, bool Fujitsu) {
  return std::string(BackingName(M.Backing)) + (M.ReadNotSeek ? " reading " : " seeking ") +
         rectest::FramingName(Fujitsu);
}

// A file of the given records (its first is the name "HEAD"), open at its first record. The file
// test is bypassed so that damage among the first five records reaches the routines under test.
struct TOpened {
  // Declared before F, so it is built before F is opened on it and destroyed after F.
  TTestFile File;
  TInFile F;
  TOpened(const TMode& Mode, std::vector<uint8_t> Bytes, bool Fujitsu)
      : File(Mode.Backing, std::move(Bytes)) {
    // A fatal ASSERT can't be used in a constructor, so a failed opening doesn't stop the test
    // here. That is why each test asserts InFileOpen before it reads.
    EXPECT_TRUE(OpenInFile(F, File.Input()));
    F.ReadNotSeek = Mode.ReadNotSeek;
    if (!Fujitsu) {
      EXPECT_TRUE(SkipBytes(F, 1));  // the marker byte
    }
  }
};

using TBuild = std::function<void(TRecWriter&)>;

// Writes the name "HEAD" and then whatever Rest adds. Here the writer keeps its default second
// argument, which puts the marker byte in front of Lahey records; TOpened skips it.
std::vector<uint8_t> HeadThen(bool Fujitsu, const TBuild& Rest) {
  TRecWriter W(rectest::FramingOf(Fujitsu));
  W.Record(TBytes().Raw("HEAD"));
  Rest(W);
  EXPECT_TRUE(W.Ok()) << W.Error();
  return W.Bytes();
}

TEST(GetHead, SkipsToTheNextFourByteRecordAndUpperCasesIt) {
  for (const TMode& Mode : Modes()) {
    for (const bool Fujitsu : {true, false}) {
      SCOPED_TRACE(ModeName(Mode, Fujitsu));
      TOpened O(Mode,
                HeadThen(Fujitsu,
                         [](TRecWriter& W) {
                           W.Record(Content(92, 1));
                           W.Record(Content(12, 2));
                           // Two longer records lie in between and must be passed over. The digit
                           // stays as it is while the letters change case.
                           W.Record(TBytes().Raw("ab1z"));
                         }),
                Fujitsu);
      ASSERT_TRUE(InFileOpen(O.F));
      std::string Name;
      bool Found = false;
      std::string ErrMsg = "stale";
      ASSERT_TRUE(GetHead(O.F, Name, Found, Fujitsu, ErrMsg)) << ErrMsg;
      EXPECT_TRUE(Found);
      EXPECT_EQ("HEAD", Name);
      ASSERT_TRUE(GetHead(O.F, Name, Found, Fujitsu, ErrMsg)) << ErrMsg;
      EXPECT_TRUE(Found);
      EXPECT_EQ("AB1Z", Name);
      EXPECT_EQ("", ErrMsg);
      // At the end: success, nothing found, four blanks.
      ASSERT_TRUE(GetHead(O.F, Name, Found, Fujitsu, ErrMsg)) << ErrMsg;
      EXPECT_FALSE(Found);
      EXPECT_EQ("    ", Name);
      EXPECT_EQ(BlankHead, Name);
    }
  }
}

TEST(SkipHead, CopiesTheNameAsItIs) {
  for (const bool Fujitsu : {true, false}) {
    SCOPED_TRACE(rectest::FramingName(Fujitsu));
    TOpened O({rectest::TBacking::Memory, false},
              HeadThen(Fujitsu,
                       [](TRecWriter& W) {
                         W.Record(Content(30));
                         W.Record(TBytes().Raw("a-b~"));
                       }),
              Fujitsu);
    ASSERT_TRUE(InFileOpen(O.F));
    std::array<char, 4> Name4 = {};
    bool Found = false;
    std::string ErrMsg;
    // The first call consumes "HEAD" and the second searches on from there.
    ASSERT_TRUE(SkipHead(O.F, Name4, Found, Fujitsu, ErrMsg));
    ASSERT_TRUE(SkipHead(O.F, Name4, Found, Fujitsu, ErrMsg)) << ErrMsg;
    EXPECT_TRUE(Found);
    // SkipHead hands out the four bytes unchanged; the upper-casing seen above is done by GetHead.
    EXPECT_EQ((std::array<char, 4>{'a', '-', 'b', '~'}), Name4);
  }
}

// What the search after the first name makes of the records that follow it.
struct TCase {
  const char* Name;
  TBuild Build;
  // Leaves out the final " [GetHead]", which the test adds itself.
  const char* FujitsuMsg;  // "" : success
  const char* LaheyMsg;
  // Left empty where the framing is expected to fail, as no name is compared then.
  const char* FujitsuName;  // the name found on success; "    " for none
  const char* LaheyName;
};

const std::vector<TCase>& Cases() {
  // The framings differ over skipped records. Fujitsu checks the trailer of each one; Lahey passes
  // over data and trailer together without comparing the value, so a wrong trailer goes unnoticed
  // but a missing one still fails as an early end. The name record's own trailer is checked in
  // both. Running out of records is a success with a blank name, even when a skip ends on the
  // file's last byte.
  static const std::vector<TCase> All = {
      {"a skipped record's trailer wrong",
       [](TRecWriter& W) {
         W.Record(Content(40), {.TrailerValue = 39});
         W.Record(TBytes().Raw("NEXT"));
       },
       "Bad RecLenCheck value [FujiChkRecLen] [SkipHead]", "", "", "NEXT"},
      {"a skipped record cut inside its data",
       [](TRecWriter& W) { W.TruncatedRecord(Content(50), 40); },
       "Unexpected end-of-file [FileRead] [FujiChkRecLen] [SkipHead]",
       "Unexpected end-of-file [FileRead] [SkipHead]", "", ""},
      {"a skipped record without its trailer",
       [](TRecWriter& W) { W.Record(Content(50), {.Trailer = false}); },
       "Unexpected end-of-file [FileRead] [FujiChkRecLen] [SkipHead]",
       "Unexpected end-of-file [FileRead] [SkipHead]", "", ""},
      {"a skipped record with half its trailer",
       [](TRecWriter& W) {
         // With its 2-byte head the Lahey check value is 102, which needs a 2-byte trailer, and
         // Fujitsu needs four bytes. The single byte added below is too short for either.
         W.Record(Content(100), {.Trailer = false});
         W.Raw(TBytes().Bytes(1, 1));
       },
       "Unexpected end-of-file [FileRead] [FujiChkRecLen] [SkipHead]",
       "Unexpected end-of-file [FileRead] [SkipHead]", "", ""},
      {"the name record's trailer wrong",
       [](TRecWriter& W) { W.Record(TBytes().Raw("NEXT"), {.TrailerValue = 7}); },
       "Bad RecLenCheck value [FujiChkRecLen] [SkipHead]",
       "Bad RecLenCheck value [ChkRecLen] [SkipHead]", "", ""},
      {"the name record cut", [](TRecWriter& W) { W.TruncatedRecord(Content(2), 2); },
       "Unexpected end-of-file [FileRead] [SkipHead]",
       "Unexpected end-of-file [FileRead] [SkipHead]", "", ""},
      {"a cut head", [](TRecWriter& W) { W.Raw(TBytes().Bytes(1, 2).Bytes(1, 1)); },
       "Unexpected end-of-file [FileRead] [FujiGetRecLen] [SkipHead]",
       "Unexpected end-of-file [FileRead] [GetRecLenA] [SkipHead]", "", ""},
      {"a name record with a head longer than it needs",
       [](TRecWriter& W) {
         // Both Lahey heads are longer than needed, so the trailers hold 20 + 3 = 23 and 4 + 2 =
         // 6. The name must be recognised by its decoded length of 4, not by the look of its head.
         W.Record(Content(20), {.HeadBytes = 3});
         W.Record(TBytes().Raw("NEXT"), {.HeadBytes = 2});
       },
       "", "", "NEXT", "NEXT"},
      {"records longer than the buffer",
       [](TRecWriter& W) {
         // Two times MaxHarBuf + 1 bytes and 3 more: a skip that reads in pieces of that size has
         // to repeat and finish with a short piece. The 64-bit cast keeps the product out of
         // 32-bit arithmetic.
         W.Record(Content(2 * (int64_t{MaxHarBuf} + 1) + 3));
         W.Record(Content(MaxHarBuf + 1));
         W.Record(TBytes().Raw("NEXT"));
       },
       "", "", "NEXT", "NEXT"},
      {"no further name", [](TRecWriter& W) { W.Record(Content(12)); }, "", "", "    ", "    "},
      {"a skip that ends exactly at the end of the file",
       [](TRecWriter& W) { W.Record(Content(3000000)); }, "", "", "    ", "    "},
  };
  return All;
}

TEST(SkipHead, FindsTheNextNameOrFailsWithTheWholeTrail) {
  for (const TMode& Mode : Modes()) {
    for (const bool Fujitsu : {true, false}) {
      for (const TCase& Case : Cases()) {
        SCOPED_TRACE(ModeName(Mode, Fujitsu) + ": " + Case.Name);
        TOpened O(Mode, HeadThen(Fujitsu, Case.Build), Fujitsu);
        ASSERT_TRUE(InFileOpen(O.F));
        std::string Name;
        bool Found = false;
        std::string ErrMsg;
        ASSERT_TRUE(GetHead(O.F, Name, Found, Fujitsu, ErrMsg)) << ErrMsg;
        // The undamaged first name has to be read before the damage counts. It also leaves Name
        // and Found filled, so the checks on failure below prove that GetHead resets both.
        ASSERT_EQ("HEAD", Name);
        const std::string Expected = Fujitsu ? Case.FujitsuMsg : Case.LaheyMsg;
        const std::string ExpectedName = Fujitsu ? Case.FujitsuName : Case.LaheyName;
        const bool Ok = GetHead(O.F, Name, Found, Fujitsu, ErrMsg);
        EXPECT_EQ(Expected.empty(), Ok);
        if (Ok) {
          EXPECT_EQ("", ErrMsg);
          EXPECT_EQ(ExpectedName, Name);
          // Found and a blank name always go together on success: blanks mean that the search
          // reached the end.
          EXPECT_EQ(ExpectedName != BlankHead, Found);
        } else {
          EXPECT_EQ(Expected + " [GetHead]", ErrMsg);
          // After a failure Found and Name look just as they do at the end of the file, so a
          // caller needs the return value to tell the two apart.
          EXPECT_FALSE(Found);
          EXPECT_EQ(BlankHead, Name);
        }
      }
    }
  }
}

// Negative lengths exist in the Fujitsu framing only.
TEST(SkipHead, RefusesANegativeFujitsuLength) {
  TOpened O({rectest::TBacking::Memory, false},
            HeadThen(true, [](TRecWriter& W) { W.Raw(TBytes().Long(-8)); }), true);
  ASSERT_TRUE(InFileOpen(O.F));
  std::array<char, 4> Name4 = {};
  bool Found = false;
  std::string ErrMsg;
  // Reads "HEAD" and sets Found, which the refused length must then turn back to false.
  ASSERT_TRUE(SkipHead(O.F, Name4, Found, true, ErrMsg));
  EXPECT_FALSE(SkipHead(O.F, Name4, Found, true, ErrMsg));
  EXPECT_EQ("RecLen<0 [FujiGetRecLen] [SkipHead]", ErrMsg);
  EXPECT_FALSE(Found);
}

}  // namespace
}  // namespace tabulor
