// Tests of mapping descriptions, their validation and the map store.
#include "sets/mapstore.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "har/harmodel.h"
#include "headerbuild.h"
#include "sets/setstore.h"
#include "support/mystrucs.h"

namespace tabulor {
namespace {

using headerbuild::FileOf;
using headerbuild::Headers;
using headerbuild::IntHeader;
using headerbuild::LabelHeader;
using headerbuild::Names;
using headerbuild::RefusedOf;
using headerbuild::StringHeader;
using headerbuild::TSeamGuard;

// Checks how a mapping description is parsed, how a header becomes a mapping record, and how a
// store of such records is filled, refreshed and listed. StoreOf builds the sets, the header
// builders make input in memory, and Judge or MapOf runs MapFromHeader on it before the store
// tests take over. Mapping records point at set records they do not own, so a set store has to
// outlive its mappings or be followed by a refresh against a new one. Results are compared as keys
// and entry vectors, and error texts end in a bracketed trail of the functions they passed
// through.
constexpr const char* kComToSec = "Mapping COM2SEC from COM(3) to SEC(2)";

// One set for a test store: its name and element names, or, when BareSize is not negative, a
// set of BareSize elements without names (as set labels can give).
struct TSetDef {
  // A name may occur twice in one list if the sizes differ, as COM with 3 and with 4 elements;
  // name and size together tell sets apart.
  std::string Name;
  std::vector<std::string> Elements;
  // The default of -1 lets a two-part entry mean named elements. {"NONE", {}} is therefore a set
  // with an empty name list, while {"BARE", {}, 2} is a set of size 2 that has no list.
  int32_t BareSize = -1;
};

// Adds the sets in list order to a new store, so the first definition lands in Slots[0] and the
// second in Slots[1]; tests compare record pointers on that basis. The checks are EXPECT and not
// ASSERT because a gtest ASSERT can only be used in a function returning void.
std::unique_ptr<TSetStore> StoreOf(const std::vector<TSetDef>& Defs) {
  std::unique_ptr<TSetStore> Store;
  std::string ErrMsg;
  EXPECT_TRUE(InitSetStore(Store, ErrMsg)) << ErrMsg;
  for (const TSetDef& S : Defs) {
    int32_t Pos = 0;
    bool Added = false;
    if (S.BareSize >= 0) {
      // A null name vector with a size of 0 or more is how a set without element names is added.
      EXPECT_TRUE(AddToSetStore(Store.get(), S.Name, nullptr, S.BareSize, Pos, Added, ErrMsg));
    } else {
      // Names leaves slot 0 blank and starts at slot 1, so the size passed on is taken from
      // Elements and not from V.
      const TPStrVec V = Names(S.Elements);
      EXPECT_TRUE(AddToSetStore(Store.get(), S.Name, &V, static_cast<int32_t>(S.Elements.size()),
                                Pos, Added, ErrMsg));
    }
    // A refused duplicate is not an error of AddToSetStore, so Added needs its own check;
    // otherwise later slot numbers would be off by one.
    EXPECT_TRUE(Added) << S.Name << ": " << ErrMsg;
  }
  return Store;
}

// COM sits in Slots[0] with 3 elements and SEC in Slots[1] with 2, matching kComToSec. The element
// names differ, so string mappings to SEC need "agri" and not "agr".
std::unique_ptr<TSetStore> ComSecStore() {
  return StoreOf({{"COM", {"agr", "mfg", "ser"}}, {"SEC", {"Agri", "Mfg"}}});
}

// Copies the entries into a vector so that gtest can compare and print them. Entry I-1 holds the
// 1-based target position of source element I, and IntMappingSize is the only length known here.
std::vector<int32_t> MapToOf(const TMapStoreRecxx& Map) {
  return std::vector<int32_t>(Map.MapTo.get(), Map.MapTo.get() + Map.IntMappingSize);
}

// Positions in the store run from 1 while Slots is indexed from 0, hence Pos - 1. The order of the
// keys is the order of the slots, which several tests check.
std::vector<std::string> MapKeysOf(const TMapStore& Store) {
  std::vector<std::string> Keys;
  for (int32_t Pos = 1; Pos <= Store.Count; ++Pos) Keys.push_back(Store.Slots[Pos - 1]->MapKey);
  return Keys;
}

// What MapFromHeader says of one header: the record or the reason.
struct TMapResult {
  // Ok and Map give three outcomes: true with a record for a usable mapping, true with a null
  // record and a reason in Msg for a header that is no usable mapping, and false when the judging
  // itself failed.
  bool Ok = false;
  std::unique_ptr<TMapStoreRecxx> Map;
  std::string Msg;
};

// Starts from a new result so that Map is null on entry; MapFromHeader refuses to work with a
// pointer that already holds a record.
TMapResult Judge(const TSetStore* Sets, const THeadRecz* Header) {
  TMapResult R;
  R.Ok = MapFromHeader(Sets, Header, R.Map, R.Msg);
  return R;
}

// NextWord moves Text forward past the word and the blanks behind it, so repeated calls walk
// through a description. From "  ab  cd " it gives "ab" and leaves "cd ", whose trailing blank
// goes with the next call.
TEST(NextWord, TakesOneWordAndTheBlanksAfterIt) {
  struct TCase {
    const char* Name;
    std::string Text;
    std::string Word;
    std::string Rest;
  };
  const TCase Cases[] = {
      {"leading blanks", "  ab  cd ", "ab", "cd "},
      {"last word", "cd ", "cd", ""},
      {"no blank", "abc", "abc", ""},
      {"empty", "", "", ""},
      {"blanks only", "   ", "", ""},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    // Both views refer to characters held by Case.Text, which lives as long as the table, so they
    // stay valid through the comparisons.
    std::string_view Text = Case.Text;
    // A leftover value shows that Word is overwritten even when the text is empty or blank.
    std::string_view Word = "stale";
    NextWord(Text, Word);
    EXPECT_EQ(Case.Word, Word);
    EXPECT_EQ(Case.Rest, Text);
  }
}

// Digits are gathered from anywhere in the word and other characters are skipped, so "x1y2" reads
// as 12. The limit is on the value and not on the number of digits: sixteen characters with
// leading zeros still give 12, while 2147483648 is one more than an int32_t can hold and fails.
TEST(ReadSetSize, ReadsTheDigitsOfTheWord) {
  struct TCase {
    const char* Name;
    std::string Word;
    bool Ok;
    int32_t Size;
  };
  const TCase Cases[] = {
      {"plain", "3", true, 3},
      {"zero", "0", true, 0},
      {"digits among letters", "x1y2", true, 12},
      {"leading zeros", "0000000000000012", true, 12},
      {"largest", "2147483647", true, 2147483647},
      {"one too many", "2147483648", false, 0},
      {"far too many", "99999999999", false, 0},
      {"no digit", "to", false, 0},
      {"empty", "", false, 0},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    int32_t Size = 0;
    EXPECT_EQ(Case.Ok, ReadSetSize(Case.Word, Size));
    // Size is compared only after a success, so callers have no promise about its value after a
    // failure.
    if (Case.Ok) {
      EXPECT_EQ(Case.Size, Size);
    }
  }
}

// Brackets and other punctuation count as blanks, so "COM(3)" and "COM 3" both give a name word
// and a size word. That makes eight words: Mapping, its name, from, the source and its size, to,
// the target and its size. Keywords match in any letter case, names keep their case, and a name of
// fifteen letters is cut to its first twelve.
TEST(ParseMappingDescription, ReadsTheEightWords) {
  struct TCase {
    const char* Name;
    std::string Description;
    std::string MapName;
    std::string FromName;
    int32_t FromSize;
    std::string ToName;
    int32_t ToSize;
  };
  const TCase Cases[] = {
      {"usual form", kComToSec, "COM2SEC", "COM", 3, "SEC", 2},
      {"words in any case", "mapping com2sec FROM com(3) TO sec(2)", "com2sec", "com", 3, "sec", 2},
      {"sizes as words", "Mapping COM2SEC from COM 3 to SEC 2", "COM2SEC", "COM", 3, "SEC", 2},
      {"more words ignored", "  Mapping m from a 10 to b 1 and more", "m", "a", 10, "b", 1},
      {"punctuation is blank", "Mapping,m;from-a.(10)\tto b\xE9(1)", "m", "a", 10, "b", 1},
      {"names cut to twelve", "Mapping ABCDEFGHIJKLMNO from ABCDEFGHIJKLMN 1 to X 1",
       "ABCDEFGHIJKL", "ABCDEFGHIJKL", 1, "X", 1},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    std::string MapName, FromName, ToName;
    // Starting from -1, which no description gives, shows that both sizes are really written.
    int32_t FromSize = -1;
    int32_t ToSize = -1;
    // A success must clear the message, since callers pass the same string from call to call.
    std::string ErrMsg = "stale";
    ASSERT_TRUE(ParseMappingDescription(Case.Description, MapName, FromName, ToName, FromSize,
                                        ToSize, ErrMsg))
        << ErrMsg;
    EXPECT_EQ("", ErrMsg);
    EXPECT_EQ(Case.MapName, MapName);
    EXPECT_EQ(Case.FromName, FromName);
    EXPECT_EQ(Case.FromSize, FromSize);
    EXPECT_EQ(Case.ToName, ToName);
    EXPECT_EQ(Case.ToSize, ToSize);
  }
}

// Words are judged from left to right and the first fault decides. "Mapping 1M from" is reported
// for its bad name although it is also too short, and in "Mapping M1 from COM to SEC" the word
// "to" stands where the source size belongs, so the size is blamed. In "M-1" the hyphen acts as a
// blank, which makes "1" the third word.
TEST(ParseMappingDescription, GivesEachReason) {
  struct TCase {
    const char* Name;
    std::string Description;
    std::string Msg;
  };
  const TCase Cases[] = {
      {"not a mapping", "Set COM commodities", "First word of description must be \"Mapping\"."},
      {"empty", "", "First word of description must be \"Mapping\"."},
      {"joined first word", "Mappings m from a 1 to b 1",
       "First word of description must be \"Mapping\"."},
      {"mapping alone", "Mapping", "Mapping description is incomplete."},
      {"mapping and blanks", "Mapping   ", "Mapping description is incomplete."},
      {"no target size", "Mapping M1 from COM(3) to SEC", "Mapping description is incomplete."},
      {"no target", "Mapping M1 from COM(3) to", "Mapping description is incomplete."},
      {"bad mapping name", "Mapping 1M from",
       "Illegal mapping name -- reason:\r\nMapping name must start with a letter A-Z"},
      {"hyphen splits the name", "Mapping M-1 from A 1 to B 1",
       "Third word of description must be \"from\"."},
      {"third word", "Mapping M1 onto A 1 to B 1", "Third word of description must be \"from\"."},
      {"bad source name", "Mapping M1 from 9A 3 to B 2",
       "Illegal source set name -- reason:\r\nSet name must start with a letter A-Z"},
      {"source size missing", "Mapping M1 from COM to SEC", "Cannot read size of source set"},
      {"source size too big", "Mapping M1 from COM 99999999999 to SEC 2",
       "Cannot read size of source set"},
      {"fifth word", "Mapping M1 from COM 3 into SEC 2",
       "Fifth word of description must be \"to\"."},
      {"bad target name", "Mapping M1 from COM 3 to _SEC 2",
       "Illegal target set name -- reason:\r\nSet name must start with a letter A-Z"},
      {"target size missing", "Mapping M1 from COM 3 to SEC two", "Cannot read size of target set"},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    std::string MapName, FromName, ToName;
    int32_t FromSize = 0;
    int32_t ToSize = 0;
    std::string ErrMsg;
    EXPECT_FALSE(ParseMappingDescription(Case.Description, MapName, FromName, ToName, FromSize,
                                         ToSize, ErrMsg));
    EXPECT_EQ(Case.Msg, ErrMsg);
  }
}

// The arguments are the three names and then the two sizes, source before target in both groups.
// Upper-casing makes descriptions that differ only in letter case share a key, and the sizes keep
// mappings between sets of different sizes apart.
TEST(MakeMapKey, JoinsUpperCasedNamesAndSizes) {
  EXPECT_EQ("COM2SEC/COM(3)SEC(2)", MakeMapKey("com2sec", "com", "Sec", 3, 2));
  EXPECT_EQ("A/A(10)B(1)", MakeMapKey("a", "a", "b", 10, 1));
}

// A mapping record over two hand-made sets.
struct TMapFixture {
  // Map points at From and To of the same fixture, so a fixture is built in place and used there;
  // a copied or moved one would still point at the sets of the first.
  TSetStoreRecxx From;
  TSetStoreRecxx To;
  TMapStoreRecxx Map;
  // The set sizes are given separately from the entries so that a test can make them disagree, as
  // in a source of 3 elements with only two entries.
  TMapFixture(int32_t FromSize, int32_t ToSize, const std::vector<int32_t>& Entries) {
    From.SetName = "com";
    From.NumElements = FromSize;
    From.SetKey = MakeSetKey(FromSize, From.SetName);
    To.SetName = "Sec";
    To.NumElements = ToSize;
    To.SetKey = MakeSetKey(ToSize, To.SetName);
    // Names in mixed case show that the key built by CheckMapValid is upper-cased: "m1", "com" and
    // "Sec" become M1/COM(3)SEC(2).
    Map.MapName = "m1";
    Map.FromSet = &From;
    Map.ToSet = &To;
    Map.IntMappingSize = static_cast<int32_t>(Entries.size());
    std::string ErrMsg;
    // An empty entry list asks for a vector of length 0, and that request is expected to succeed;
    // the case of the empty source set depends on it.
    EXPECT_TRUE(AllocLongVec(Map.MapTo, Map.IntMappingSize, ErrMsg));
    for (size_t I = 0; I < Entries.size(); ++I) Map.MapTo[I] = Entries[I];
  }
};

// The return value says whether the check could be made, and Valid carries the verdict. Set sizes
// are judged before entries, and entries are read in order up to the first bad one: {1, 7, 9}
// against a target of 5 reports 7, and {6, 0} reports 6 and never reaches the zero.
TEST(CheckMapValid, JudgesSizesAndEntries) {
  struct TCase {
    const char* Name;
    int32_t FromSize;
    int32_t ToSize;
    std::vector<int32_t> Entries;
    bool Valid;
    std::string Msg;
  };
  const TCase Cases[] = {
      {"valid", 3, 2, {1, 2, 2}, true, ""},
      {"empty source", 0, 2, {}, false, "FromSetSize<1"},
      {"empty target", 3, 0, {1, 1, 1}, false, "ToSetSize<1"},
      {"zero entry", 3, 2, {1, 0, 2}, false, "MapTo<1"},
      {"negative entry", 3, 2, {-5, 1, 2}, false, "MapTo<1"},
      {"entry past the target", 3, 5, {1, 7, 9}, false, "MapTo=7>ToSetSize=5"},
      {"first bad entry decides", 2, 5, {6, 0}, false, "MapTo=6>ToSetSize=5"},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    TMapFixture F(Case.FromSize, Case.ToSize, Case.Entries);
    // Begins with the opposite of the expected verdict, so a call that leaves Valid untouched is
    // noticed.
    bool Valid = !Case.Valid;
    std::string ErrMsg;
    ASSERT_TRUE(CheckMapValid(&F.Map, Valid, ErrMsg));
    EXPECT_EQ(Case.Valid, Valid);
    EXPECT_EQ(Case.Msg, ErrMsg);
    // The key is filled in only for a valid mapping; after a refusal it is still empty.
    EXPECT_EQ(Case.Valid ? "M1/COM(3)SEC(2)" : "", F.Map.MapKey);
  }
}

// A null record, a null set or an entry count that differs from the source size makes the call
// itself fail. The caller can then tell a broken record from a mapping whose numbers are merely
// wrong.
TEST(CheckMapValid, FailsWhenTheCheckCannotBeDone) {
  bool Valid = true;
  std::string ErrMsg;
  EXPECT_FALSE(CheckMapValid(nullptr, Valid, ErrMsg));
  EXPECT_EQ("Unexpected Nil Pointer[CheckMapValid]", ErrMsg);
  // Valid started as true, so a caller that looks only at the verdict is still told no after a
  // failure.
  EXPECT_FALSE(Valid);

  // Three source elements but two entries: the mismatch is found before any entry is judged.
  TMapFixture Sized(3, 2, {1, 2});
  EXPECT_FALSE(CheckMapValid(&Sized.Map, Valid, ErrMsg));
  EXPECT_EQ("IntMappingSize <>FromSet^.NumElements[CheckMapValid]", ErrMsg);

  TMapFixture NoSet(1, 1, {1});
  NoSet.Map.ToSet = nullptr;
  EXPECT_FALSE(CheckMapValid(&NoSet.Map, Valid, ErrMsg));
  EXPECT_EQ("Unexpected Nil Pointer[CheckMapValid]", ErrMsg);
}

// A 3 x 1 column and a 1 x 3 row count as the same vector, so both must give identical records.
TEST(MapFromHeader, IntegerVectorsAsColumnOrRow) {
  const auto Sets = ComSecStore();
  struct TCase {
    const char* Name;
    int32_t Rows;
    int32_t Cols;
  };
  const TCase Cases[] = {{"column", 3, 1}, {"row", 1, 3}};
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    const auto H = IntHeader("MAP1", kComToSec, Case.Rows, Case.Cols, {1, 2, 2});
    const TMapResult R = Judge(Sets.get(), H.get());
    ASSERT_TRUE(R.Ok) << R.Msg;
    ASSERT_NE(nullptr, R.Map) << R.Msg;
    EXPECT_EQ("", R.Msg);
    EXPECT_EQ("COM2SEC", R.Map->MapName);
    EXPECT_EQ("COM2SEC/COM(3)SEC(2)", R.Map->MapKey);
    // The record must hold the address of the store's own set record and not of a copy, because
    // later tests compare sets by pointer.
    EXPECT_EQ(Sets->Slots[0].get(), R.Map->FromSet);
    EXPECT_EQ(Sets->Slots[1].get(), R.Map->ToSet);
    EXPECT_EQ("COM(3)", R.Map->FromSetKey);
    EXPECT_EQ("SEC(2)", R.Map->ToSetKey);
    EXPECT_EQ(3, R.Map->IntMappingSize);
    EXPECT_EQ((std::vector<int32_t>{1, 2, 2}), MapToOf(*R.Map));
  }
}

// The same description is used with a 4 x 1 and a 1 x 4 matrix. Reading along the wrong axis would
// repeat or lose values, which a permutation such as {4, 3, 1, 2} makes visible.
TEST(MapFromHeader, ReadsEntryIOfTheVectorIntoMapToIMinusOne) {
  // Distinct entries show that element i takes the i-th value, with nothing shifted.
  const auto Sets = StoreOf({{"A", {"a1", "a2", "a3", "a4"}}, {"B", {"b1", "b2", "b3", "b4"}}});
  const auto Column = IntHeader("C", "Mapping p from A 4 to B 4", 4, 1, {4, 3, 1, 2});
  const auto Row = IntHeader("R", "Mapping p from A 4 to B 4", 1, 4, {2, 4, 3, 1});
  const TMapResult C = Judge(Sets.get(), Column.get());
  const TMapResult R = Judge(Sets.get(), Row.get());
  ASSERT_NE(nullptr, C.Map) << C.Msg;
  ASSERT_NE(nullptr, R.Map) << R.Msg;
  EXPECT_EQ((std::vector<int32_t>{4, 3, 1, 2}), MapToOf(*C.Map));
  EXPECT_EQ((std::vector<int32_t>{2, 4, 3, 1}), MapToOf(*R.Map));
}

// MapName keeps the letters of the description for display, while MapKey is upper-cased for
// comparison. The sets are found without regard to case too, since "com" leads to the stored COM.
TEST(MapFromHeader, KeepsTheNameAsWritten) {
  const auto Sets = ComSecStore();
  const auto H = IntHeader("MAP1", "mapping com2sec FROM com(3) TO sec(2)", 3, 1, {1, 2, 2});
  const TMapResult R = Judge(Sets.get(), H.get());
  ASSERT_NE(nullptr, R.Map) << R.Msg;
  EXPECT_EQ("com2sec", R.Map->MapName);
  EXPECT_EQ("COM2SEC/COM(3)SEC(2)", R.Map->MapKey);

  const auto Long =
      IntHeader("MAP2", "Mapping ABCDEFGHIJKLMNO from COM 3 to SEC 2", 3, 1, {1, 1, 1});
  const TMapResult L = Judge(Sets.get(), Long.get());
  ASSERT_NE(nullptr, L.Map) << L.Msg;
  // Fifteen letters were given and twelve are kept, so two long names that differ only after the
  // twelfth letter count as one mapping name.
  EXPECT_EQ("ABCDEFGHIJKL", L.Map->MapName);
}

// A string mapping names a target element for each source element, and the entry becomes that
// element's position in the target. Matching ignores letter case: against AGR and MFG, the strings
// agr, mfg and AGR give 1, 2 and 1.
TEST(MapFromHeader, StringMappings) {
  const auto Sets = StoreOf({{"COM", {"agr", "mfg", "ser"}},
                             {"SEC", {"Agri", "Mfg"}},
                             {"SEC2", {"AGR", "MFG"}},
                             {"LONG", {"ABCDEFGHIJKL"}},
                             {"ONE", {"x"}}});
  const std::vector<std::string> Strings = {"agr", "mfg", "AGR"};
  const auto ToSec = StringHeader("SMAP", "Mapping s from COM 3 to SEC 2", Strings);
  const TMapResult Bad = Judge(Sets.get(), ToSec.get());
  EXPECT_TRUE(Bad.Ok);
  EXPECT_EQ(nullptr, Bad.Map);
  // The first string, "agr", already fails because SEC holds "Agri" and a part of a name does not
  // match. The message shows the name in upper case, as it was looked up.
  EXPECT_EQ("Element \"AGR\" is not a member of the target set", Bad.Msg);

  const auto ToSec2 = StringHeader("SMAP", "Mapping s from COM 3 to SEC2 2", Strings);
  const TMapResult Good = Judge(Sets.get(), ToSec2.get());
  ASSERT_NE(nullptr, Good.Map) << Good.Msg;
  EXPECT_EQ((std::vector<int32_t>{1, 2, 1}), MapToOf(*Good.Map));
  EXPECT_EQ("S/COM(3)SEC2(2)", Good.Map->MapKey);

  // Only the first 12 characters of a string count.
  const auto Cut = StringHeader("SMAP", "Mapping c from ONE 1 to LONG 1", {"abcdefghijklmnop"});
  const TMapResult C = Judge(Sets.get(), Cut.get());
  ASSERT_NE(nullptr, C.Map) << C.Msg;
  EXPECT_EQ((std::vector<int32_t>{1}), MapToOf(*C.Map));
}

TEST(MapFromHeader, StringMappingTakesTheFirstPositionOfAName) {
  // A target whose names repeat cannot come through AddToSetStore; built by hand it shows that
  // the lookup gives the first position, as a scan would.
  auto Sets = StoreOf({{"SRC", {"a", "b", "c"}}});
  std::unique_ptr<TSetStoreRecxx> Rec;
  const TPStrVec Repeats = Names({"Q", "p", "q", "P", "r"});
  std::string ErrMsg;
  ASSERT_TRUE(CreateSetStoreRec(Rec, "TGT", "TGT(5)", &Repeats, 5, ErrMsg)) << ErrMsg;
  // Placing the record by hand goes round AddToSetStore and its checks. Count has to grow along
  // with the slot, or the lookup of TGT would not reach it.
  Sets->Slots[Sets->Count++] = std::move(Rec);
  const auto H = StringHeader("SMAP", "Mapping m from SRC 3 to TGT 5", {"q", "P", "R"});
  const TMapResult R = Judge(Sets.get(), H.get());
  ASSERT_NE(nullptr, R.Map) << R.Msg;
  // Without regard to case, "q" stands at 1 and 3 and "P" at 2 and 4; the lower position wins each
  // time. "R" occurs only at 5.
  EXPECT_EQ((std::vector<int32_t>{1, 2, 5}), MapToOf(*R.Map));
}

// Integer entries need nothing but the size of the target, so sets without names work on either
// side of an integer mapping. Strings have to be looked up by name, so with a nameless target the
// first string already fails, even though the sizes agree.
TEST(MapFromHeader, SetsWithoutElementNames) {
  const auto Sets = StoreOf({{"COM", {"agr", "mfg", "ser"}}, {"BARE", {}, 2}, {"FREE", {}, 3}});
  const auto IntTo = IntHeader("I1", "Mapping i from COM 3 to BARE 2", 3, 1, {1, 2, 2});
  const TMapResult A = Judge(Sets.get(), IntTo.get());
  ASSERT_NE(nullptr, A.Map) << A.Msg;
  EXPECT_EQ((std::vector<int32_t>{1, 2, 2}), MapToOf(*A.Map));

  const auto IntFrom = IntHeader("I2", "Mapping j from FREE 3 to BARE 2", 1, 3, {2, 2, 1});
  const TMapResult B = Judge(Sets.get(), IntFrom.get());
  ASSERT_NE(nullptr, B.Map) << B.Msg;
  EXPECT_EQ((std::vector<int32_t>{2, 2, 1}), MapToOf(*B.Map));

  const auto StrTo = StringHeader("S1", "Mapping s from COM 3 to FREE 3", {"a", "b", "c"});
  const TMapResult C = Judge(Sets.get(), StrTo.get());
  EXPECT_TRUE(C.Ok);
  EXPECT_EQ(nullptr, C.Map);
  EXPECT_EQ("Element \"A\" is not a member of the target set", C.Msg);
}

// None of these is a failure: the call returns true, leaves the record null and gives the reason
// in the message. That lets a caller walk over a whole file without stopping at headers of another
// sort.
TEST(MapFromHeader, HeadersThatAreNotMappings) {
  const auto Sets = StoreOf({{"COM", {"agr", "mfg", "ser"}},
                             {"SEC", {"Agri", "Mfg"}},
                             {"REG", {"north", "south", "east", "west", "up"}},
                             {"NONE", {}}});
  auto NoData = IntHeader("X", kComToSec, 3, 1, {1, 2, 2});
  // Counts and description still say 3 x 1; only the data block is gone, so the refusal must come
  // from looking at the block itself.
  NoData->IntData = TLongArr{};
  auto NoStrings = StringHeader("X", "Mapping s from COM 3 to SEC 2", {"agr", "mfg", "ser"});
  NoStrings->StringRec.reset();
  auto NoCols = IntHeader("X", kComToSec, 1, 1, {1});
  NoCols->NCols = 0;  // the block is there, the count says none
  auto Reals = LabelHeader("X", {{"COM", 'k', 3, {"agr", "mfg", "ser"}, true}});
  // The description is that of a good mapping, which leaves the header type as the only ground for
  // refusal.
  Reals->LongName = kComToSec;

  struct TCase {
    const char* Name;
    const THeadRecz* Header;
    std::string Msg;
  };
  // Nine values are listed because IntHeader records a test failure when the number of values does
  // not equal rows times columns.
  const auto Square = IntHeader("X", kComToSec, 3, 3, {1, 1, 1, 1, 1, 1, 1, 1, 1});
  const auto Empty = IntHeader("X", kComToSec, 1, 0, {});
  const auto NotDesc = IntHeader("X", "Just numbers", 3, 1, {1, 2, 2});
  const auto BadName = IntHeader("X", "Mapping 1M from COM 3 to SEC 2", 3, 1, {1, 2, 2});
  const auto NoSize = IntHeader("X", "Mapping M1 from COM to SEC", 3, 1, {1, 2, 2});
  // The store has COM, but with 3 elements. A set is looked up by name and size together, so size
  // 4 finds nothing, and the message quotes the name as the description wrote it.
  const auto NoFrom = IntHeader("X", "Mapping M1 from com 4 to SEC 2", 4, 1, {1, 2, 2, 1});
  const auto NoTo = IntHeader("X", "Mapping M1 from COM 3 to sec 3", 3, 1, {1, 2, 2});
  const auto Short = IntHeader("X", kComToSec, 2, 1, {1, 2});
  const auto Zero = IntHeader("X", kComToSec, 3, 1, {1, 0, 2});
  const auto Past = IntHeader("X", "Mapping M1 from COM 3 to REG 5", 3, 1, {1, 7, 2});
  // 5 equals the size of REG and is allowed; 6 in the last column is one past it. This shows that
  // a row is checked to its end.
  const auto PastInRow = IntHeader("X", "Mapping M1 from COM 3 to REG 5", 1, 3, {5, 2, 6});
  const auto NoTargets = IntHeader("X", "Mapping M1 from COM 3 to NONE 0", 3, 1, {1, 1, 1});
  const auto WrongCount = StringHeader("X", "Mapping s from COM 3 to SEC 2", {"agri", "mfg"});
  // The table stores plain pointers, so the headers above stay owned by their variables until the
  // loop is over. A null header is listed here as one more unusable header, although a null set
  // store counts as a failure.
  const TCase Cases[] = {
      {"nil header", nullptr, "unspecified reason"},
      {"real array", Reals.get(), "Not an integer or string header"},
      {"matrix", Square.get(), "Not an integer vector"},
      {"1 x 0", Empty.get(), "Not an integer vector"},
      {"1 x 0 with a matrix block", NoCols.get(), "Not an integer vector"},
      {"no matrix", NoData.get(), "Not an integer vector"},
      {"no mapping description", NotDesc.get(), "First word of description must be \"Mapping\"."},
      {"bad mapping name", BadName.get(),
       "Illegal mapping name -- reason:\r\nMapping name must start with a letter A-Z"},
      {"to read as the size", NoSize.get(), "Cannot read size of source set"},
      {"no such source", NoFrom.get(), "There is no set \"com\" of size 4 in the set library"},
      {"no such target", NoTo.get(), "There is no set \"sec\" of size 3 in the set library"},
      {"integer vector too short", Short.get(), "Integer vector is wrong size"},
      {"entry zero", Zero.get(), "Invalid mapping: MapTo<1"},
      {"entry past the target", Past.get(), "Invalid mapping: MapTo=7>ToSetSize=5"},
      {"last entry of a row past the target", PastInRow.get(),
       "Invalid mapping: MapTo=6>ToSetSize=5"},
      {"empty target set", NoTargets.get(), "Invalid mapping: ToSetSize<1"},
      {"no strings", NoStrings.get(), "StringRec = nil"},
      {"string count", WrongCount.get(), "String vector is wrong size"},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    const TMapResult R = Judge(Sets.get(), Case.Header);
    EXPECT_TRUE(R.Ok);
    EXPECT_EQ(nullptr, R.Map);
    EXPECT_EQ(Case.Msg, R.Msg);
  }
}

// Zero strings agree with a source of size 0, so the count check passes and it is the validity
// check that turns the mapping away.
TEST(MapFromHeader, EmptySourceSetIsInvalid) {
  const auto Sets = StoreOf({{"NONE", {}}, {"SEC", {"a"}}});
  const auto H = StringHeader("X", "Mapping e from NONE 0 to SEC 1", {});
  const TMapResult R = Judge(Sets.get(), H.get());
  EXPECT_TRUE(R.Ok);
  EXPECT_EQ(nullptr, R.Map);
  EXPECT_EQ("Invalid mapping: FromSetSize<1", R.Msg);
}

// Only wrong use by the caller is tested here: no set store, or a result pointer that is not
// empty.
TEST(MapFromHeader, Failures) {
  const auto Sets = ComSecStore();
  const auto H = IntHeader("MAP1", kComToSec, 3, 1, {1, 2, 2});
  std::string ErrMsg;
  std::unique_ptr<TMapStoreRecxx> Map;
  EXPECT_FALSE(MapFromHeader(nullptr, H.get(), Map, ErrMsg));
  EXPECT_EQ("Unexpected Nil Pointer[MapFromHeader]", ErrMsg);
  EXPECT_EQ(nullptr, Map);

  Map = std::make_unique<TMapStoreRecxx>();
  const TMapStoreRecxx* Given = Map.get();
  EXPECT_FALSE(MapFromHeader(Sets.get(), H.get(), Map, ErrMsg));
  EXPECT_EQ("Expected Nil Pointer[MapFromHeader]", ErrMsg);
  // A record the caller already holds is neither freed nor replaced, so the refusal cannot lose
  // it.
  EXPECT_EQ(Given, Map.get());
}

// The seam number picks which allocation fails inside MapFromHeader: the first is the record, the
// second its entries, and the third, tried here with a string header, the index of the target's
// element names. The third has a different tag in its message.
TEST(MapFromHeader, AllocationFailuresCarryTheTrail) {
  const auto Sets = ComSecStore();
  // Both headers are finished before the seam is set, so the failing allocation belongs to
  // MapFromHeader and not to the test's own setup.
  const auto Ints = IntHeader("MAP1", kComToSec, 3, 1, {1, 2, 2});
  const auto Strings =
      StringHeader("SMAP", "Mapping s from COM 3 to SEC 2", {"agri", "mfg", "mfg"});
  struct TCase {
    const char* Name;
    const THeadRecz* Header;
    int64_t FailAt;
    std::string Msg;
  };
  const TCase Cases[] = {
      {"the record", Ints.get(), 1, "Out of Memory [SafeGetMem][MapFromHeader]"},
      {"the entries", Ints.get(), 2, "Out of Memory [SafeGetMem][MapFromHeader]"},
      {"the element index", Strings.get(), 3, "Out of Memory [SafeGetMem2][MapFromHeader]"},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    std::unique_ptr<TMapStoreRecxx> Map;
    std::string ErrMsg;
    // The guard lives for one pass of the loop, so the seam is off again before the next case sets
    // its own number.
    TSeamGuard Seam(Case.FailAt);
    EXPECT_FALSE(MapFromHeader(Sets.get(), Case.Header, Map, ErrMsg));
    EXPECT_EQ(Case.Msg, ErrMsg);
    EXPECT_EQ(nullptr, Map);
  }
}

// A valid mapping record built from a header.
std::unique_ptr<TMapStoreRecxx> MapOf(const TSetStore* Sets, const THeadRecz& Header) {
  // A header that gives no mapping is recorded as a test failure and null is returned, so callers
  // should pass only headers known to be good.
  TMapResult R = Judge(Sets, &Header);
  EXPECT_NE(nullptr, R.Map) << R.Msg;
  // The explicit move is needed because Map is a member of a local object; the language moves a
  // whole local on return, but not a part of one.
  return std::move(R.Map);
}

// An existing store is refused and left as it was, so a second call cannot drop the mappings
// already held.
TEST(InitMapStore, MakesAnEmptyStoreOnlyFromNil) {
  std::unique_ptr<TMapStore> Store;
  std::string ErrMsg = "stale";
  ASSERT_TRUE(InitMapStore(Store, ErrMsg));
  EXPECT_EQ("", ErrMsg);
  EXPECT_EQ(0, Store->Count);
  const TMapStore* Before = Store.get();
  EXPECT_FALSE(InitMapStore(Store, ErrMsg));
  EXPECT_EQ("Expected Nil Pointer[InitMapStore]", ErrMsg);
  EXPECT_EQ(Before, Store.get());

  std::unique_ptr<TMapStore> Other;
  // With the seam at 1 the store's own allocation fails, and the message names InitMapStore as the
  // place.
  TSeamGuard Seam(1);
  EXPECT_FALSE(InitMapStore(Other, ErrMsg));
  EXPECT_EQ("Out of Memory [SafeGetMem][InitMapStore]", ErrMsg);
}

// The mapping store owns its records but only borrows the sets, so after the release the set store
// must still have both of its sets. Freeing a null store or a null record succeeds, which makes a
// repeated call harmless.
TEST(FreeMapStore, ReleasesRecordsButNotTheirSets) {
  const auto Sets = ComSecStore();
  std::unique_ptr<TMapStore> Store;
  std::string ErrMsg;
  ASSERT_TRUE(InitMapStore(Store, ErrMsg));
  const auto H = IntHeader("MAP1", kComToSec, 3, 1, {1, 2, 2});
  auto Map = MapOf(Sets.get(), *H);
  bool Added = false;
  int32_t Pos = 0;
  ASSERT_TRUE(AddToMapStore(Store.get(), Map, Added, Pos, ErrMsg));
  EXPECT_TRUE(FreeMapStore(Store, ErrMsg));
  EXPECT_EQ(nullptr, Store);
  EXPECT_TRUE(FreeMapStore(Store, ErrMsg));
  EXPECT_EQ(2, Sets->Count);
  EXPECT_EQ("COM(3)", Sets->Slots[0]->SetKey);

  std::unique_ptr<TMapStoreRecxx> Nil;
  EXPECT_TRUE(FreeMapStoreRec(Nil, ErrMsg));
  auto Rec = MapOf(Sets.get(), *H);
  EXPECT_TRUE(FreeMapStoreRec(Rec, ErrMsg));
  EXPECT_EQ(nullptr, Rec);
}

// The caller's pointer tells who owns the record afterwards: it is emptied when the store takes
// the record and left alone when the key is already stored. Here the second description differs in
// letter case and its entries differ too, but the key is equal, so Added is false and Pos gives
// the position of the first.
TEST(AddToMapStore, AddsOnceByKey) {
  const auto Sets = ComSecStore();
  std::unique_ptr<TMapStore> Store;
  std::string ErrMsg;
  ASSERT_TRUE(InitMapStore(Store, ErrMsg));
  const auto H1 = IntHeader("MAP1", kComToSec, 3, 1, {1, 2, 2});
  const auto H2 = IntHeader("MAP2", "mapping com2sec from com 3 to sec 2", 3, 1, {2, 2, 2});
  auto First = MapOf(Sets.get(), *H1);
  auto Second = MapOf(Sets.get(), *H2);
  // The address is noted beforehand because First is null once the store has taken the record.
  const TMapStoreRecxx* FirstRec = First.get();
  bool Added = false;
  int32_t Pos = 0;
  ASSERT_TRUE(AddToMapStore(Store.get(), First, Added, Pos, ErrMsg)) << ErrMsg;
  EXPECT_TRUE(Added);
  EXPECT_EQ(1, Pos);
  EXPECT_EQ(nullptr, First) << "the store owns the record now";
  EXPECT_EQ(FirstRec, Store->Slots[0].get());

  ASSERT_TRUE(AddToMapStore(Store.get(), Second, Added, Pos, ErrMsg)) << ErrMsg;
  EXPECT_FALSE(Added);
  EXPECT_EQ(1, Pos);
  EXPECT_NE(nullptr, Second) << "the caller keeps a record the store did not take";
  EXPECT_EQ(1, Store->Count);
}

TEST(AddToMapStore, Refusals) {
  const auto Sets = ComSecStore();
  std::unique_ptr<TMapStore> Store;
  std::string ErrMsg;
  ASSERT_TRUE(InitMapStore(Store, ErrMsg));
  // Starts as true to show that a refusal resets it.
  bool Added = true;
  int32_t Pos = 0;
  std::unique_ptr<TMapStoreRecxx> Nil;
  EXPECT_FALSE(AddToMapStore(Store.get(), Nil, Added, Pos, ErrMsg));
  EXPECT_EQ("Unexpected Nil Pointer[AddToMapStore]", ErrMsg);
  EXPECT_FALSE(Added);
  const auto H = IntHeader("MAP1", kComToSec, 3, 1, {1, 2, 2});
  auto Map = MapOf(Sets.get(), *H);
  EXPECT_FALSE(AddToMapStore(nullptr, Map, Added, Pos, ErrMsg));
  EXPECT_EQ("Unexpected Nil Pointer[AddToMapStore]", ErrMsg);

  // The record was valid when built and is spoilt afterwards, which shows that AddToMapStore
  // checks the entries again and does not rely on an earlier verdict. The caller keeps the refused
  // record, and the next step uses it again.
  Map->MapTo[1] = 0;
  EXPECT_FALSE(AddToMapStore(Store.get(), Map, Added, Pos, ErrMsg));
  EXPECT_EQ("Bad mapping -- reason:\r\nMapTo<1[AddToMapStore]", ErrMsg);
  EXPECT_EQ(0, Store->Count);

  // Two entries for a source of 3 elements make the check itself fail, so its own message comes
  // through with a longer trail and without the "Bad mapping" lead. The zero set above is still
  // there, but the size is looked at first.
  Map->IntMappingSize = 2;
  EXPECT_FALSE(AddToMapStore(Store.get(), Map, Added, Pos, ErrMsg));
  EXPECT_EQ("IntMappingSize <>FromSet^.NumElements[CheckMapValid][AddToMapStore]", ErrMsg);
}

// A file whose integer headers define N mappings Prefix1..PrefixN from COM(3) to SEC(2).
std::unique_ptr<THarFile> ManyMapsFile(int32_t N, const std::string& Prefix) {
  std::vector<std::unique_ptr<THeadRecz>> Heads;
  for (int32_t I = 1; I <= N; ++I) {
    // The number makes each key different while the sets stay the same. Names are cut to twelve
    // characters, so a prefix long enough to push the number past that point would make keys
    // coincide and the counts fall short.
    Heads.push_back(IntHeader(
        "M", "Mapping " + Prefix + std::to_string(I) + " from COM(3) to SEC(2)", 3, 1, {1, 2, 2}));
  }
  return FileOf(std::move(Heads));
}

TEST(AddToMapStore, The2001stMappingIsRefused) {
  const auto Sets = ComSecStore();
  std::unique_ptr<TMapStore> Store;
  std::string ErrMsg;
  const auto File = ManyMapsFile(MaxStoredMaps, "M");
  // Filling the store through a refresh creates it as well, since Store is still null here.
  ASSERT_TRUE(RefreshMapsFromHAR(Store, Sets.get(), File.get(), ErrMsg)) << ErrMsg;
  ASSERT_EQ(MaxStoredMaps, Store->Count);
  EXPECT_NE(nullptr, Store->Slots[MaxStoredMaps - 1]);

  const auto H = IntHeader("X", "Mapping EXTRA from COM 3 to SEC 2", 3, 1, {1, 1, 1});
  auto Map = MapOf(Sets.get(), *H);
  bool Added = true;
  int32_t Pos = 0;
  EXPECT_FALSE(AddToMapStore(Store.get(), Map, Added, Pos, ErrMsg));
  // The limit stops a new key before anything is stored.
  EXPECT_EQ("Too many Mappings[AddToMapStore]", ErrMsg);
  EXPECT_FALSE(Added);

  // A stored key is still found when the store is full.
  const auto Again = IntHeader("X", "Mapping m7 from COM 3 to SEC 2", 3, 1, {1, 1, 1});
  auto Same = MapOf(Sets.get(), *Again);
  ASSERT_TRUE(AddToMapStore(Store.get(), Same, Added, Pos, ErrMsg)) << ErrMsg;
  EXPECT_FALSE(Added);
  // The file's mappings were stored in order, so M7 is at position 7. The key is searched for
  // before the limit is applied; otherwise a repeated mapping would be reported as too many.
  EXPECT_EQ(7, Pos);
}

// A header that cannot be stored is passed over without a word: the call succeeds and the message
// stays empty. Of the four headers only the first is kept, the others being a repeated key, a set
// definition and an entry of 9 against a target of size 2.
TEST(StoreHeaderMaps, StoresOnlyUsableMappings) {
  const auto Sets = ComSecStore();
  std::unique_ptr<TMapStore> Store;
  std::string ErrMsg;
  ASSERT_TRUE(InitMapStore(Store, ErrMsg));
  const auto Map = IntHeader("MAP1", kComToSec, 3, 1, {1, 2, 2});
  const auto Same = IntHeader("MAP2", kComToSec, 3, 1, {2, 2, 2});
  const auto SetDef = StringHeader("CNAM", "Set COM commodities", {"agr", "mfg", "ser"});
  const auto Broken = IntHeader("MAP3", kComToSec, 3, 1, {1, 9, 2});
  for (const THeadRecz* H : {Map.get(), Same.get(), SetDef.get(), Broken.get()}) {
    ASSERT_TRUE(StoreHeaderMaps(Store.get(), Sets.get(), H, ErrMsg)) << ErrMsg;
    EXPECT_EQ("", ErrMsg);
  }
  ASSERT_EQ(1, Store->Count);
  EXPECT_EQ((std::vector<int32_t>{1, 2, 2}), MapToOf(*Store->Slots[0])) << "the first one stays";
}

TEST(StoreHeaderMaps, Failures) {
  const auto Sets = ComSecStore();
  std::unique_ptr<TMapStore> Store;
  std::string ErrMsg;
  ASSERT_TRUE(InitMapStore(Store, ErrMsg));
  const auto H = IntHeader("MAP1", kComToSec, 3, 1, {1, 2, 2});
  EXPECT_FALSE(StoreHeaderMaps(nullptr, Sets.get(), H.get(), ErrMsg));
  EXPECT_EQ("Unexpected Nil Pointer[StoreHeaderMaps]", ErrMsg);
  EXPECT_FALSE(StoreHeaderMaps(Store.get(), nullptr, H.get(), ErrMsg));
  EXPECT_EQ("Unexpected Nil Pointer[StoreHeaderMaps]", ErrMsg);
  // A null header is a failure here, whereas MapFromHeader takes it as just another header that is
  // no mapping.
  EXPECT_FALSE(StoreHeaderMaps(Store.get(), Sets.get(), nullptr, ErrMsg));
  EXPECT_EQ("Unexpected Nil Pointer[StoreHeaderMaps]", ErrMsg);

  TSeamGuard Seam(1);
  EXPECT_FALSE(StoreHeaderMaps(Store.get(), Sets.get(), H.get(), ErrMsg));
  // Each function adds its name as the error passes outward, so the trail reads from the innermost
  // call to the outermost.
  EXPECT_EQ("Out of Memory [SafeGetMem][MapFromHeader][StoreHeaderMaps]", ErrMsg);
}

// The eight slots hold one case each: a string mapping, a set definition, an empty slot, a real
// array, an integer mapping, a repeat of its key, the same name with another source size, and a
// zero entry. Three survive, in the order of the file.
TEST(RefreshMapsFromHAR, TakesTheFilesMappingsInHeaderOrder) {
  const auto Sets = StoreOf({{"COM", {"agr", "mfg", "ser"}},
                             {"COM", {"agr", "mfg", "ser", "oth"}},
                             {"SEC", {"Agri", "Mfg"}}});
  const auto File = FileOf(Headers(
      StringHeader("SMAP", "Mapping s2 from COM 3 to SEC 2", {"agri", "MFG", "mfg"}),
      StringHeader("CNAM", "Set COM commodities", {"agr", "mfg", "ser"}), nullptr,
      LabelHeader("LAB", {{"COM", 'k', 3, {"agr", "mfg", "ser"}, true}}),
      IntHeader("MAP1", kComToSec, 3, 1, {1, 2, 2}), IntHeader("MAP2", kComToSec, 1, 3, {2, 2, 2}),
      IntHeader("MAP3", "Mapping COM2SEC from COM(4) to SEC(2)", 4, 1, {1, 2, 2, 1}),
      IntHeader("MAP4", "Mapping bad from COM(3) to SEC(2)", 3, 1, {0, 2, 2})));
  std::unique_ptr<TMapStore> Store;  // made by the refresh
  std::string ErrMsg;
  ASSERT_TRUE(RefreshMapsFromHAR(Store, Sets.get(), File.get(), ErrMsg)) << ErrMsg;
  EXPECT_EQ("", ErrMsg);
  EXPECT_EQ(
      (std::vector<std::string>{"S2/COM(3)SEC(2)", "COM2SEC/COM(3)SEC(2)", "COM2SEC/COM(4)SEC(2)"}),
      MapKeysOf(*Store));
  // {1, 2, 2} comes from MAP1. MAP2 has the same key with {2, 2, 2}, so this shows that the
  // earlier header wins within one file.
  EXPECT_EQ((std::vector<int32_t>{1, 2, 2}), MapToOf(*Store->Slots[1]));
  EXPECT_EQ(Store->Slots[1]->ToSet, Store->Slots[2]->ToSet) << "one target set, one record";
  EXPECT_EQ("Mapping COM2SEC from COM(4) to SEC(2)", MappingText(Store->Slots[2].get()));
}

TEST(RefreshMapsFromHAR, RepointsOlderMappingsAndKeepsThemAfterTheFilesOwn) {
  // The first file gives three mappings over the first set store.
  auto Sets1 = StoreOf({{"COM", {"agr", "mfg", "ser"}}, {"SEC", {"a", "m"}}, {"REG", {"n", "s"}}});
  const auto File1 =
      FileOf(Headers(IntHeader("M1", "Mapping m1 from COM 3 to SEC 2", 3, 1, {1, 2, 2}),
                     IntHeader("M2", "Mapping m2 from COM 3 to REG 2", 3, 1, {2, 1, 1}),
                     IntHeader("M3", "Mapping m3 from SEC 2 to SEC 2", 2, 1, {2, 1})));
  std::unique_ptr<TMapStore> Store;
  std::string ErrMsg;
  ASSERT_TRUE(RefreshMapsFromHAR(Store, Sets1.get(), File1.get(), ErrMsg)) << ErrMsg;
  ASSERT_EQ(3, Store->Count);

  // A new set store without REG replaces the first; m2 loses its target set.
  auto Sets2 = StoreOf({{"sec", {"A", "M"}}, {"com", {"AGR", "MFG", "SER"}}});
  std::string FreeMsg;
  // The first set store is released before the refresh, so the set pointers in the older mappings
  // no longer lead anywhere. The new sets have to be found through the keys the mappings carry,
  // and reading through the old pointers would touch freed memory.
  FreeSetStore(Sets1, FreeMsg);
  const auto File2 =
      FileOf(Headers(IntHeader("M4", "Mapping m4 from COM 3 to COM 3", 3, 1, {3, 2, 1})));
  ASSERT_TRUE(RefreshMapsFromHAR(Store, Sets2.get(), File2.get(), ErrMsg)) << ErrMsg;
  // The file's own m4 comes first, then the older mappings in their former order with m2 left out
  // because REG is gone.
  EXPECT_EQ((std::vector<std::string>{"M4/COM(3)COM(3)", "M1/COM(3)SEC(2)", "M3/SEC(2)SEC(2)"}),
            MapKeysOf(*Store));
  EXPECT_EQ(Sets2->Slots[1].get(), Store->Slots[1]->FromSet);
  EXPECT_EQ(Sets2->Slots[0].get(), Store->Slots[1]->ToSet);
  EXPECT_EQ(Sets2->Slots[0].get(), Store->Slots[2]->FromSet);
  // The mapping's name is its own, but the set names are read from the new records, hence the
  // lower case.
  EXPECT_EQ("Mapping m1 from com(3) to sec(2)", MappingText(Store->Slots[1].get()));
  EXPECT_EQ((std::vector<int32_t>{1, 2, 2}), MapToOf(*Store->Slots[1]));
}

// Within one file the first header of a key wins, but between a file and the older store the file
// wins. COM2SEC changes from {1, 1, 1} to {2, 1, 2} and is stored once, while OTHER, which the new
// file does not define, is carried over behind it.
TEST(RefreshMapsFromHAR, TheFilesMappingReplacesAnOlderOneOfTheSameKey) {
  const auto Sets = ComSecStore();
  std::unique_ptr<TMapStore> Store;
  std::string ErrMsg;
  const auto Old =
      FileOf(Headers(IntHeader("M1", kComToSec, 3, 1, {1, 1, 1}),
                     IntHeader("M2", "Mapping other from COM 3 to SEC 2", 3, 1, {2, 2, 2})));
  ASSERT_TRUE(RefreshMapsFromHAR(Store, Sets.get(), Old.get(), ErrMsg)) << ErrMsg;
  const auto New = FileOf(Headers(IntHeader("M1", kComToSec, 3, 1, {2, 1, 2})));
  ASSERT_TRUE(RefreshMapsFromHAR(Store, Sets.get(), New.get(), ErrMsg)) << ErrMsg;
  EXPECT_EQ((std::vector<std::string>{"COM2SEC/COM(3)SEC(2)", "OTHER/COM(3)SEC(2)"}),
            MapKeysOf(*Store));
  EXPECT_EQ((std::vector<int32_t>{2, 1, 2}), MapToOf(*Store->Slots[0]));
}

TEST(RefreshMapsFromHAR, Failures) {
  const auto Sets = ComSecStore();
  std::unique_ptr<TMapStore> Store;
  std::string ErrMsg;
  EXPECT_FALSE(RefreshMapsFromHAR(Store, nullptr, nullptr, ErrMsg));
  EXPECT_EQ("Unexpected Nil Pointer[RefreshMapsFromHAR]", ErrMsg);

  // A null file is allowed and means that no new mappings come in; the store is still created,
  // with nothing in it.
  ASSERT_TRUE(RefreshMapsFromHAR(Store, Sets.get(), nullptr, ErrMsg));
  EXPECT_EQ(0, Store->Count);

  std::unique_ptr<TMapStore> Full;
  // One mapping more than the limit in a single file is stopped by AddToMapStore, so the trail has
  // three names.
  const auto TooMany = ManyMapsFile(MaxStoredMaps + 1, "M");
  EXPECT_FALSE(RefreshMapsFromHAR(Full, Sets.get(), TooMany.get(), ErrMsg));
  EXPECT_EQ("Too many Mappings[AddToMapStore][StoreHeaderMaps][RefreshMapsFromHAR]", ErrMsg);
}

// Here the file and the older store each fit, but not together: one less than the limit plus two
// new mappings is one too many. The refresh reports this itself, in other words than AddToMapStore
// uses, and the caller keeps the same store with the same count.
TEST(RefreshMapsFromHAR, TooManyMapsLeavesTheOldStore) {
  const auto Sets = ComSecStore();
  std::unique_ptr<TMapStore> Store;
  std::string ErrMsg;
  const auto Old = ManyMapsFile(MaxStoredMaps - 1, "OLD");
  ASSERT_TRUE(RefreshMapsFromHAR(Store, Sets.get(), Old.get(), ErrMsg)) << ErrMsg;
  const TMapStore* Before = Store.get();
  const auto New = ManyMapsFile(2, "NEW");
  EXPECT_FALSE(RefreshMapsFromHAR(Store, Sets.get(), New.get(), ErrMsg));
  EXPECT_EQ("Too many Maps[RefreshMapsFromHAR]", ErrMsg);
  EXPECT_EQ(Before, Store.get());
  EXPECT_EQ(MaxStoredMaps - 1, Store->Count);

  const auto One = ManyMapsFile(1, "NEW");
  ASSERT_TRUE(RefreshMapsFromHAR(Store, Sets.get(), One.get(), ErrMsg)) << ErrMsg;
  // One less than the limit plus one new mapping fills the store exactly, so the limit itself is
  // still allowed.
  EXPECT_EQ(MaxStoredMaps, Store->Count);
  EXPECT_EQ("NEW1/COM(3)SEC(2)", Store->Slots[0]->MapKey);
}

// Without C, m2 loses its target and m3 its source, so both go. m1 stays in Slots[0] and m4 moves
// from Slots[3] to Slots[1], because the used slots must stay without gaps for walks that run up
// to Count.
TEST(RefreshMapSetPointers, DropsMappingsWhoseSetsAreGoneAndClosesTheGaps) {
  auto Sets1 = StoreOf({{"A", {"a"}}, {"B", {"b"}}, {"C", {"c"}}});
  const auto File = FileOf(Headers(IntHeader("1", "Mapping m1 from A 1 to A 1", 1, 1, {1}),
                                   IntHeader("2", "Mapping m2 from A 1 to C 1", 1, 1, {1}),
                                   IntHeader("3", "Mapping m3 from C 1 to B 1", 1, 1, {1}),
                                   IntHeader("4", "Mapping m4 from B 1 to A 1", 1, 1, {1})));
  std::unique_ptr<TMapStore> Store;
  std::string ErrMsg;
  ASSERT_TRUE(RefreshMapsFromHAR(Store, Sets1.get(), File.get(), ErrMsg)) << ErrMsg;
  // B and A have changed places against the first store, so a pointer picked by the old position
  // would be the wrong set.
  const auto Sets2 = StoreOf({{"B", {"b"}}, {"A", {"a"}}});
  std::string FreeMsg;
  FreeSetStore(Sets1, FreeMsg);
  ASSERT_TRUE(RefreshMapSetPointers(Store.get(), Sets2.get(), ErrMsg));
  EXPECT_EQ((std::vector<std::string>{"M1/A(1)A(1)", "M4/B(1)A(1)"}), MapKeysOf(*Store));
  // Slots behind the new Count are cleared, so no moved or dropped record is left there.
  EXPECT_EQ(nullptr, Store->Slots[2]);
  EXPECT_EQ(Sets2->Slots[1].get(), Store->Slots[0]->FromSet);
  EXPECT_EQ(Sets2->Slots[0].get(), Store->Slots[1]->FromSet);
  EXPECT_EQ(Sets2->Slots[1].get(), Store->Slots[1]->ToSet);

  // With either store null there is nothing to match: the call succeeds and must not drop the
  // mappings.
  EXPECT_TRUE(RefreshMapSetPointers(nullptr, Sets2.get(), ErrMsg));
  EXPECT_TRUE(RefreshMapSetPointers(Store.get(), nullptr, ErrMsg));
  EXPECT_EQ(2, Store->Count);
}

// The set names come from the set records and not from the header's text, so COM in the
// description is shown as "com". A missing set is shown as "?" without a size, and a null record
// gives an empty text, so the function can be used on incomplete records.
TEST(MappingText, NamesTheMappingAndItsSets) {
  const auto Sets = StoreOf({{"com", {"a", "b", "c"}}, {"Sec", {"x", "y"}}});
  const auto H = IntHeader("M", "Mapping m1 from COM 3 to SEC 2", 3, 1, {1, 2, 2});
  auto Map = MapOf(Sets.get(), *H);
  ASSERT_NE(nullptr, Map);
  EXPECT_EQ("Mapping m1 from com(3) to Sec(2)", MappingText(Map.get()));
  Map->FromSet = nullptr;
  Map->ToSet = nullptr;
  EXPECT_EQ("Mapping m1 from ? to ?", MappingText(Map.get()));
  EXPECT_EQ("", MappingText(nullptr));
}

// The whole first word has to match, in any letter case and after punctuation has been read as
// blanks: "  (MAPPING): m" counts, while "Mappings" and "xMapping" do not. A description may count
// as meant and still be incomplete.
TEST(IsMappingDescription, ReadsTheFirstWordAsTheParserDoes) {
  struct TCase {
    const char* Description;
    bool Meant;
  };
  const TCase Cases[] = {
      {kComToSec, true},
      {"mapping m from a 1 to b 1", true},
      {"  (MAPPING): m", true},
      {"Mapping", true},
      {"Mappings of COM", false},
      {"Map COM to SEC", false},
      {"xMapping m", false},
      {"Set COM", false},
      {"", false},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Description);
    EXPECT_EQ(Case.Meant, IsMappingDescription(Case.Description));
    // The parser refuses exactly the descriptions whose first word is not Mapping this way.
    std::string MapName;
    std::string From;
    std::string To;
    std::string Msg;
    int32_t FromSize = 0;
    int32_t ToSize = 0;
    (void)ParseMappingDescription(Case.Description, MapName, From, To, FromSize, ToSize, Msg);
    // Only the first-word message is compared, since the parser may refuse for another reason;
    // "Mapping" alone is incomplete but its first word is right.
    EXPECT_EQ(!Case.Meant, Msg == "First word of description must be \"Mapping\".") << Msg;
  }
}

// Turns each kept header into one line of position, name and key, so that a whole list can be
// compared at once.
std::vector<std::string> HeldOf(const std::vector<TMapHeader>& Held) {
  std::vector<std::string> Lines;
  Lines.reserve(Held.size());
  for (const TMapHeader& H : Held) {
    Lines.push_back(std::to_string(H.HeadPos) + " " + H.HeadName + " " + H.MapKey);
  }
  return Lines;
}

// Two lists come from one walk over the file: headers whose mapping is kept, and headers that were
// meant as mappings but cannot be used, with the reason. CNAM and NUMS are in neither, because
// their descriptions do not begin with Mapping. The empty slot counts as position 3, so MAP2 is
// reported at 4.
TEST(ListMapHeaders, GivesTheKeptHeadersAndTheRefusedOnesInHeaderOrder) {
  const auto Sets = ComSecStore();
  auto Reals = LabelHeader("REAL", {{"COM", 'k', 3, {"agr", "mfg", "ser"}, true}});
  // With this description the real array is clearly meant as a mapping, so it has to appear among
  // the refused and not be passed over like NUMS.
  Reals->LongName = "Mapping R from COM(3) to SEC(2)";
  const auto File =
      FileOf(Headers(IntHeader("MAP1", kComToSec, 3, 1, {1, 2, 2}),
                     StringHeader("CNAM", "Set COM commodities", {"agr", "mfg", "ser"}), nullptr,
                     // Another header of a kept key, in other letters: the store keeps the first.
                     IntHeader("MAP2", "mapping com2sec FROM com(3) TO sec(2)", 1, 3, {2, 2, 2}),
                     IntHeader("MAP3", "Mapping bad from COM(3) to SEC(2)", 3, 1, {0, 2, 2}),
                     IntHeader("NUMS", "Numbers", 3, 1, {7, 8, 9}), std::move(Reals),
                     StringHeader("SMAP", "Mapping s2 from COM 3 to SEC 2", {"agri", "MFG", "oth"}),
                     IntHeader("MAP4", "Mapping other from COM(3) to SEC(2)", 3, 1, {2, 1, 1})));
  // Each list starts with one blank entry, to show that the call empties them and does not append.
  std::vector<TMapHeader> Held(1);
  std::vector<TRefusedHeader> Refused(1);
  std::string ErrMsg = "stale";
  ASSERT_TRUE(ListMapHeaders(Sets.get(), File.get(), Held, Refused, ErrMsg)) << ErrMsg;
  EXPECT_EQ("", ErrMsg);
  EXPECT_EQ((std::vector<std::string>{"1 MAP1 COM2SEC/COM(3)SEC(2)", "9 MAP4 OTHER/COM(3)SEC(2)"}),
            HeldOf(Held));
  EXPECT_EQ(
      (std::vector<std::string>{
          "4 MAP2 [mapping com2sec FROM com(3) TO sec(2)] Same name and sets as the mapping of "
          "header MAP1, which is the one kept",
          "5 MAP3 [Mapping bad from COM(3) to SEC(2)] Invalid mapping: MapTo<1",
          "7 REAL [Mapping R from COM(3) to SEC(2)] Not an integer or string header",
          "8 SMAP [Mapping s2 from COM 3 to SEC 2] Element \"OTH\" is not a member of the target "
          "set"}),
      RefusedOf(Refused));
  // The headers kept are those of the store that a refresh makes of the same file.
  std::unique_ptr<TMapStore> Store;
  ASSERT_TRUE(RefreshMapsFromHAR(Store, Sets.get(), File.get(), ErrMsg)) << ErrMsg;
  std::vector<std::string> Keys;
  Keys.reserve(Held.size());
  for (const TMapHeader& H : Held) Keys.push_back(H.MapKey);
  // Listing and refreshing have to agree on which headers count, or a list shown from one would
  // not match the mappings held by the other.
  EXPECT_EQ(MapKeysOf(*Store), Keys);

  // The lists are still full from the call above, so a null file must empty them and not just
  // return.
  ASSERT_TRUE(ListMapHeaders(Sets.get(), nullptr, Held, Refused, ErrMsg)) << ErrMsg;
  EXPECT_TRUE(Held.empty());
  EXPECT_TRUE(Refused.empty());
}

TEST(ListMapHeaders, FailuresCarryTheTrail) {
  const auto Sets = ComSecStore();
  const auto File = FileOf(Headers(IntHeader("MAP1", kComToSec, 3, 1, {1, 2, 2})));
  std::vector<TMapHeader> Held;
  std::vector<TRefusedHeader> Refused;
  std::string ErrMsg;
  EXPECT_FALSE(ListMapHeaders(nullptr, File.get(), Held, Refused, ErrMsg));
  EXPECT_EQ("Unexpected Nil Pointer[ListMapHeaders]", ErrMsg);
  TSeamGuard Seam(2);  // the mapping's entries
  EXPECT_FALSE(ListMapHeaders(Sets.get(), File.get(), Held, Refused, ErrMsg));
  EXPECT_EQ("Out of Memory [SafeGetMem][MapFromHeader][ListMapHeaders]", ErrMsg);
  // The failure comes while the first mapping is being built, so nothing may have been listed as
  // kept.
  EXPECT_TRUE(Held.empty());
}

}  // namespace
}  // namespace tabulor
