// Tests of the set store.
#include "sets/setstore.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "har/harmodel.h"
#include "headerbuild.h"
#include "support/mystrucs.h"

namespace tabulor {
namespace {

using headerbuild::FileOf;
using headerbuild::Headers;
using headerbuild::LabelHeader;
using headerbuild::ListOf;
using headerbuild::Names;
using headerbuild::RefusedOf;
using headerbuild::StringHeader;
using headerbuild::TDim;
using headerbuild::TSeamGuard;

// Prefix followed by I in decimal.
std::string Numbered(const std::string& Prefix, int32_t I) {
  std::string Name = Prefix;
  Name.append(std::to_string(I));
  return Name;
}

// Uses EXPECT_TRUE because the ASSERT macros of googletest return without a value and so can't be
// used in a function that returns one. When InitSetStore fails the test is marked failed but goes
// on with whatever Store holds.
std::unique_ptr<TSetStore> NewStore() {
  std::unique_ptr<TSetStore> Store;
  std::string ErrMsg;
  EXPECT_TRUE(InitSetStore(Store, ErrMsg)) << ErrMsg;
  return Store;
}

// Adds a set and expects it stored.
void MustAdd(TSetStore* Store, const std::string& Name, const std::vector<std::string>& Elements) {
  // The element count handed to the store is the size of Elements, so a name list and its size
  // can't disagree here. An ASSERT below leaves only this helper; the calling test carries on
  // after it.
  const TPStrVec V = Names(Elements);
  int32_t Pos = 0;
  bool Added = false;
  std::string ErrMsg;
  // Two checks are needed because a refused set also returns true. The return value tells a
  // failure from normal running, and Added tells whether the set went in.
  ASSERT_TRUE(
      AddToSetStore(Store, Name, &V, static_cast<int32_t>(Elements.size()), Pos, Added, ErrMsg))
      << ErrMsg;
  ASSERT_TRUE(Added) << Name << ": " << ErrMsg;
}

std::vector<std::string> KeysOf(const TSetStore& Store) {
  std::vector<std::string> Keys;
  // Positions run from 1 to Count while the slots are indexed from 0, hence Pos - 1. Slots beyond
  // Count are not read, since an unfilled one holds a null pointer.
  for (int32_t Pos = 1; Pos <= Store.Count; ++Pos) Keys.push_back(Store.Slots[Pos - 1]->SetKey);
  return Keys;
}

// Pos is a 1-based store position and must lie in 1..Count: the slot is dereferenced unchecked, so
// tests confirm the count or the position first where it could be wrong.
const TSetStoreRecxx& SetAt(const TSetStore& Store, int32_t Pos) { return *Store.Slots[Pos - 1]; }

TEST(MakeSetKey, UpperCasesAsciiAndAppendsTheSize) {
  EXPECT_EQ("COM(3)", MakeSetKey(3, "Com"));
  EXPECT_EQ("NAME(0)", MakeSetKey(0, "name"));
  // Digits, the underscore and the at sign pass through unchanged, and the largest int32_t is
  // written out in full. A negative size is formatted as well; it is AddToSetStore that refuses
  // one.
  EXPECT_EQ("A_B@9(2147483647)", MakeSetKey(2147483647, "a_b@9"));
  EXPECT_EQ("X(-1)", MakeSetKey(-1, "x"));
  // Only ASCII letters are upper-cased: byte E9 stays as it is while the t after it becomes T. A
  // locale-aware conversion could change that byte and so give another key for the same set.
  EXPECT_EQ("\xE9T(1)", MakeSetKey(1, "\xE9t"));
}

// SetText builds name and size from the record and leaves the case alone, unlike MakeSetKey: com
// with 3 elements reads com(3), where the key would be COM(3). A null record gives a question mark
// instead of a crash.
TEST(SetText, KeepsTheStoredCase) {
  TSetStoreRecxx Set;
  Set.SetName = "com";
  Set.NumElements = 3;
  EXPECT_EQ("com(3)", SetText(&Set));
  EXPECT_EQ("?", SetText(nullptr));
}

TEST(InitSetStore, MakesAnEmptyStoreOnlyFromNil) {
  std::unique_ptr<TSetStore> Store;
  // Starting with text in ErrMsg shows that a successful call clears it, so a caller can't mistake
  // an older message for a new one.
  std::string ErrMsg = "stale";
  ASSERT_TRUE(InitSetStore(Store, ErrMsg));
  EXPECT_EQ("", ErrMsg);
  ASSERT_NE(nullptr, Store);
  EXPECT_EQ(0, Store->Count);
  EXPECT_TRUE(std::all_of(Store->Slots.begin(), Store->Slots.end(),
                          [](const auto& S) { return S == nullptr; }));

  // A set is added before the second InitSetStore call so that the checks after it can tell an
  // untouched store from one that was emptied or replaced.
  MustAdd(Store.get(), "com", {"a"});
  const TSetStore* Before = Store.get();
  EXPECT_FALSE(InitSetStore(Store, ErrMsg));
  EXPECT_EQ("Expected Nil Pointer[InitSetStore]", ErrMsg);
  EXPECT_EQ(Before, Store.get());
  EXPECT_EQ(1, Store->Count);

  std::unique_ptr<TSetStore> Other;
  // The guard makes the first allocation fail. It is declared only after the earlier calls, which
  // need their allocations to succeed.
  TSeamGuard Seam(1);
  EXPECT_FALSE(InitSetStore(Other, ErrMsg));
  EXPECT_EQ("Out of Memory [SafeGetMem][InitSetStore]", ErrMsg);
  EXPECT_EQ(nullptr, Other);
}

TEST(FreeSetStore, ReleasesAllAndAcceptsNil) {
  std::unique_ptr<TSetStore> Store = NewStore();
  MustAdd(Store.get(), "com", {"a", "b"});
  MustAdd(Store.get(), "reg", {"x"});
  std::string ErrMsg = "stale";
  EXPECT_TRUE(FreeSetStore(Store, ErrMsg));
  EXPECT_EQ(nullptr, Store);
  EXPECT_EQ("", ErrMsg);
  // The first call left Store null, so this one covers freeing what has already been freed: it
  // counts as success, not as an error.
  EXPECT_TRUE(FreeSetStore(Store, ErrMsg));

  std::unique_ptr<TSetStoreRecxx> Rec;
  EXPECT_TRUE(FreeSetStoreRec(Rec, ErrMsg));
}

TEST(FindSetByKey, FindsTheFirstExactKey) {
  std::unique_ptr<TSetStore> Store = NewStore();
  MustAdd(Store.get(), "Com", {"a", "b", "c"});
  MustAdd(Store.get(), "Com", {"a", "b", "c", "d"});
  EXPECT_EQ(1, FindSetByKey(Store.get(), "COM(3)"));
  EXPECT_EQ(2, FindSetByKey(Store.get(), "COM(4)"));
  // The lookup compares keys byte for byte and does no upper-casing of its own, so a caller must
  // pass a key in the form MakeSetKey gives. Position 0 means not found, which is unambiguous
  // because positions start at 1.
  EXPECT_EQ(0, FindSetByKey(Store.get(), "Com(3)"));
  EXPECT_EQ(0, FindSetByKey(Store.get(), "COM(5)"));
  EXPECT_EQ(0, FindSetByKey(nullptr, "COM(3)"));
}

TEST(FindSetByNameAndSize, IgnoresCaseButNotSize) {
  std::unique_ptr<TSetStore> Store = NewStore();
  MustAdd(Store.get(), "Com", {"a", "b", "c"});
  int32_t Pos = 0;
  bool Added = false;
  std::string ErrMsg;
  ASSERT_TRUE(AddToSetStore(Store.get(), "Bare", nullptr, 5, Pos, Added, ErrMsg));
  ASSERT_TRUE(Added);

  const TPStrVec* Elements = nullptr;
  EXPECT_TRUE(FindSetByNameAndSize(Store.get(), "com", 3, Pos, Elements));
  EXPECT_EQ(1, Pos);
  ASSERT_NE(nullptr, Elements);
  // The pointer handed out is the address of the record's own element list, not of a copy. It can
  // be used only as long as that record lives in the store.
  EXPECT_EQ(&SetAt(*Store, 1).Elements, Elements);

  // Pos and Elements still hold 1 and a valid pointer from the lookup above, so this also checks
  // that a failed lookup resets both.
  EXPECT_FALSE(FindSetByNameAndSize(Store.get(), "com", 4, Pos, Elements));
  EXPECT_EQ(0, Pos);
  EXPECT_EQ(nullptr, Elements);

  // A set can be found and still give a null Elements, so callers must test the pointer as well as
  // the return value before they read names.
  EXPECT_TRUE(FindSetByNameAndSize(Store.get(), "BARE", 5, Pos, Elements));
  EXPECT_EQ(2, Pos);
  EXPECT_EQ(nullptr, Elements) << "a set without element names hands out none";
}

TEST(CreateSetStoreRec, CopiesWhatItIsGiven) {
  TPStrVec Source = Names({"agr", "Mfg"});
  // Element names start at index 1. Slot 0 belongs to no element, but it is copied along with the
  // rest.
  Source[0] = "slot zero";
  std::unique_ptr<TSetStoreRecxx> Rec;
  std::string ErrMsg;
  // The key is passed in and stored as given, not derived from the name: KEY(2) has nothing to do
  // with the letters before it. The name is cut to 12 characters, so the 15 letters here lose MNO.
  ASSERT_TRUE(CreateSetStoreRec(Rec, "ABCDEFGHIJKLMNO", "KEY(2)", &Source, 2, ErrMsg)) << ErrMsg;
  EXPECT_EQ("ABCDEFGHIJKL", Rec->SetName);
  EXPECT_EQ("KEY(2)", Rec->SetKey);
  EXPECT_EQ(2, Rec->NumElements);
  ASSERT_EQ(3, BlockCount(Rec->Elements));
  EXPECT_EQ("slot zero", Rec->Elements[0]);
  // Changing the source after the call shows that the record owns its own copy of the names: its
  // first element stays agr.
  Source[1] = "changed";
  EXPECT_EQ((std::vector<std::string>{"agr", "Mfg"}), ListOf(Rec->Elements, 2));

  EXPECT_FALSE(CreateSetStoreRec(Rec, "X", "X(2)", &Source, 2, ErrMsg));
  EXPECT_EQ("Expected Nil Pointer[CreateSetStoreRec]", ErrMsg);
  EXPECT_EQ("ABCDEFGHIJKL", Rec->SetName) << "the record given stays as it was";

  std::unique_ptr<TSetStoreRecxx> Bare;
  ASSERT_TRUE(CreateSetStoreRec(Bare, "u", "U(4)", nullptr, 4, ErrMsg));
  EXPECT_FALSE(Bare->Elements);
  EXPECT_EQ(4, Bare->NumElements);

  std::unique_ptr<TSetStoreRecxx> Short;
  // Source has three slots, but slot 0 is not an element, so it covers only elements 1 and 2.
  // Asking for 3 would read index 3, past its end, and is refused.
  EXPECT_FALSE(CreateSetStoreRec(Short, "s", "S(3)", &Source, 3, ErrMsg));
  EXPECT_EQ("Fewer element names than elements[CreateSetStoreRec]", ErrMsg);
  EXPECT_EQ(nullptr, Short);
}

TEST(CreateSetStoreRec, AllocationFailuresCarryTheTrail) {
  const TPStrVec Source = Names({"a", "b"});
  struct TCase {
    const char* Name;
    // Which allocation is to fail, counted from 1 within one CreateSetStoreRec call: the record
    // itself comes first, then the copy of the element names.
    int64_t FailAt;
    std::string Msg;
  };
  // Each level appends its own name in brackets as a failure passes through it, so the trail reads
  // from the innermost routine out to the one the test called. Callers that compare messages
  // depend on that order.
  const TCase Cases[] = {
      {"the record", 1, "Out of Memory [SafeGetMem][CreateSetStoreRec]"},
      {"the element copy", 2,
       "Out of Memory [SafeGetMem2] [AllocPStrVec] [DupePStrVec][CreateSetStoreRec]"},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    std::unique_ptr<TSetStoreRecxx> Rec;
    std::string ErrMsg;
    TSeamGuard Seam(Case.FailAt);
    EXPECT_FALSE(CreateSetStoreRec(Rec, "s", "S(2)", &Source, 2, ErrMsg));
    EXPECT_EQ(Case.Msg, ErrMsg);
    // Holds for the second case too, where the record had been allocated before the copy failed:
    // the half-built record is not handed out.
    EXPECT_EQ(nullptr, Rec);
  }
}

TEST(CheckDupeElms, FindsTheFirstRepeatIgnoringCase) {
  struct TCase {
    const char* Name;
    std::vector<std::string> Elements;
    bool Found;
    int32_t First;
    int32_t Second;
  };
  // Names are taken in order and the first one that repeats an earlier name ends the search. For
  // a, b, B, A that is B at 3, which repeats b at 2, so the answer is 2 and 3 although a and A
  // also match. First is the index of the earlier name, Second that of the repeat. An empty name
  // and a single blank count as the same name.
  const TCase Cases[] = {
      {"all different", {"agr", "mfg", "ser"}, false, 0, 0},
      {"case ignored", {"Agr", "Mfg", "AGR"}, true, 1, 3},
      {"first repeat wins", {"a", "b", "B", "A"}, true, 2, 3},
      {"earlier index first", {"x", "y", "z", "y"}, true, 2, 4},
      {"empty names meet as a blank", {"", "x", ""}, true, 1, 3},
      {"blank and empty are the same", {" ", "x", ""}, true, 1, 3},
      {"one element", {"a"}, false, 0, 0},
      {"none", {}, false, 0, 0},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    const TPStrVec V = Names(Case.Elements);
    int32_t First = -1;
    int32_t Second = -1;
    // The outputs start at values the case does not expect, Found reversed and both indexes at -1,
    // so a result that was never written can't pass by chance.
    bool Found = !Case.Found;
    std::string ErrMsg = "stale";
    // Finding a repeat is a normal result: the call returns true and leaves ErrMsg empty. False is
    // kept for a failed tree insert or a list shorter than the given count.
    ASSERT_TRUE(
        CheckDupeElms(V, static_cast<int32_t>(Case.Elements.size()), First, Found, Second, ErrMsg));
    EXPECT_EQ("", ErrMsg);
    EXPECT_EQ(Case.Found, Found);
    EXPECT_EQ(Case.First, First);
    EXPECT_EQ(Case.Second, Second);
  }
}

TEST(CheckDupeElms, TreeFailureCarriesTheTrail) {
  const TPStrVec V = Names({"a", "b", "c"});
  int32_t First = 0;
  int32_t Second = 0;
  bool Found = false;
  std::string ErrMsg;
  TSeamGuard Seam(1);
  EXPECT_FALSE(CheckDupeElms(V, 3, First, Found, Second, ErrMsg));
  EXPECT_EQ("Tree insert error (probably ran out of memory)[RBStringInsert][CheckDupeElms]",
            ErrMsg);
  EXPECT_FALSE(Found);
}

TEST(CheckDupeElms, RefusesAListShorterThanN) {
  const TPStrVec V = Names({"a", "b"});
  int32_t First = 0;
  int32_t Second = 0;
  bool Found = false;
  std::string ErrMsg;
  EXPECT_FALSE(CheckDupeElms(V, 3, First, Found, Second, ErrMsg));
  EXPECT_EQ("Fewer element names than elements[CheckDupeElms]", ErrMsg);
}

TEST(AddToSetStore, AddsANewSetAtTheEnd) {
  std::unique_ptr<TSetStore> Store = NewStore();
  // A set already in the store makes the expected position 2, so a position that was simply left
  // at 1 would be noticed.
  MustAdd(Store.get(), "reg", {"x"});
  const TPStrVec V = Names({"agr", "Mfg", "ser"});
  int32_t Pos = 0;
  bool Added = false;
  std::string ErrMsg = "stale";
  ASSERT_TRUE(AddToSetStore(Store.get(), "Com", &V, 3, Pos, Added, ErrMsg));
  EXPECT_EQ("", ErrMsg);
  EXPECT_TRUE(Added);
  EXPECT_EQ(2, Pos);
  EXPECT_EQ(2, Store->Count);
  const TSetStoreRecxx& Set = SetAt(*Store, 2);
  EXPECT_EQ("Com", Set.SetName);
  EXPECT_EQ("COM(3)", Set.SetKey);
  EXPECT_EQ(3, Set.NumElements);
  EXPECT_EQ((std::vector<std::string>{"agr", "Mfg", "ser"}), ListOf(Set.Elements, 3));
}

TEST(AddToSetStore, TheFirstDefinitionWins) {
  std::unique_ptr<TSetStore> Store = NewStore();
  MustAdd(Store.get(), "com", {"a", "b", "c"});
  const TPStrVec Other = Names({"x", "y", "z"});
  int32_t Pos = 0;
  // Added starts as true because the call has to set it to false for a set that is already stored.
  bool Added = true;
  std::string ErrMsg;
  // COM with 3 elements has the same key as the stored com, COM(3). The call succeeds and gives
  // the position of the stored set, but its name and elements stay as first defined and x, y, z
  // are dropped.
  ASSERT_TRUE(AddToSetStore(Store.get(), "COM", &Other, 3, Pos, Added, ErrMsg));
  EXPECT_FALSE(Added);
  EXPECT_EQ(1, Pos);
  EXPECT_EQ(1, Store->Count);
  EXPECT_EQ("com", SetAt(*Store, 1).SetName);
  EXPECT_EQ((std::vector<std::string>{"a", "b", "c"}), ListOf(SetAt(*Store, 1).Elements, 3));

  // The same name with another size is another set.
  const TPStrVec Four = Names({"a", "b", "c", "d"});
  ASSERT_TRUE(AddToSetStore(Store.get(), "com", &Four, 4, Pos, Added, ErrMsg));
  EXPECT_TRUE(Added);
  EXPECT_EQ(2, Pos);
}

TEST(AddToSetStore, RefusesBadElementsWithoutFailing) {
  struct TCase {
    const char* Name;
    std::vector<std::string> Elements;
    std::string Msg;
  };
  // A refusal is an answer, not a failure: the call returns true, Added is false, Pos is 0 and
  // ErrMsg has the reason without a trail of routine names. Too long means 13 characters here. An
  // element name over 12 is refused, whereas a set name over 12 is cut without complaint.
  const TCase Cases[] = {
      {"digit first", {"agr", "1abc"}, "Element name must start with a letter A-Z"},
      {"hyphen", {"abc-d"}, "Illegal character \"-\" in Element name"},
      {"blank", {"a", ""}, "Element name must not be blank"},
      {"too long", {"ABCDEFGHIJKLM"}, "Element name must be at most 12 characters long"},
      {"repeat in another case", {"Agr", "Mfg", "AGR"}, "Elements 1 and 3 are the same"},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    std::unique_ptr<TSetStore> Store = NewStore();
    const TPStrVec V = Names(Case.Elements);
    int32_t Pos = -1;
    bool Added = true;
    std::string ErrMsg;
    EXPECT_TRUE(AddToSetStore(Store.get(), "com", &V, static_cast<int32_t>(Case.Elements.size()),
                              Pos, Added, ErrMsg));
    EXPECT_EQ(Case.Msg, ErrMsg);
    EXPECT_FALSE(Added);
    EXPECT_EQ(0, Pos);
    EXPECT_EQ(0, Store->Count);
  }
}

TEST(AddToSetStore, RefusesWhatCannotBeASet) {
  std::unique_ptr<TSetStore> Store = NewStore();
  int32_t Pos = -1;
  bool Added = true;
  std::string ErrMsg;
  EXPECT_TRUE(AddToSetStore(Store.get(), "neg", nullptr, -1, Pos, Added, ErrMsg));
  EXPECT_EQ("Set size must not be negative", ErrMsg);
  EXPECT_FALSE(Added);

  const TPStrVec Two = Names({"a", "b"});
  // The same short list makes CreateSetStoreRec and CheckDupeElms return false with a trail.
  // AddToSetStore treats it as a refusal and returns true, so one bad set does not stop a caller
  // that is adding many.
  EXPECT_TRUE(AddToSetStore(Store.get(), "short", &Two, 3, Pos, Added, ErrMsg));
  EXPECT_EQ("Fewer element names than elements", ErrMsg);
  EXPECT_FALSE(Added);
  EXPECT_EQ(0, Pos);
  EXPECT_EQ(0, Store->Count);
}

TEST(AddToSetStore, KeepsSetsWithoutElementNamesAndEmptySets) {
  std::unique_ptr<TSetStore> Store = NewStore();
  int32_t Pos = 0;
  bool Added = false;
  std::string ErrMsg;
  ASSERT_TRUE(AddToSetStore(Store.get(), "labels", nullptr, 10, Pos, Added, ErrMsg));
  EXPECT_TRUE(Added);
  EXPECT_FALSE(SetAt(*Store, 1).Elements);
  EXPECT_EQ(10, SetAt(*Store, 1).NumElements);

  // A list with no names is not the same as a null list. Both are accepted, and size 0 gives a set
  // of its own with key NAME(0).
  const TPStrVec None = Names({});
  ASSERT_TRUE(AddToSetStore(Store.get(), "name", &None, 0, Pos, Added, ErrMsg));
  EXPECT_TRUE(Added);
  EXPECT_EQ("NAME(0)", SetAt(*Store, 2).SetKey);
  EXPECT_EQ(0, SetAt(*Store, 2).NumElements);
}

// The order matters: were the key made from the full name, two names that share their first 12
// letters would be stored under one name but different keys, and the second would not be seen as a
// repeat.
TEST(AddToSetStore, CutsTheNameBeforeMakingTheKey) {
  std::unique_ptr<TSetStore> Store = NewStore();
  MustAdd(Store.get(), "ABCDEFGHIJKLMNO", {"a"});
  EXPECT_EQ("ABCDEFGHIJKL", SetAt(*Store, 1).SetName);
  EXPECT_EQ("ABCDEFGHIJKL(1)", SetAt(*Store, 1).SetKey);
}

TEST(AddToSetStore, NilStoreAndFullStore) {
  int32_t Pos = 0;
  bool Added = false;
  std::string ErrMsg;
  EXPECT_FALSE(AddToSetStore(nullptr, "a", nullptr, 1, Pos, Added, ErrMsg));
  EXPECT_EQ("Unexpected Nil Pointer[AddToSetStore]", ErrMsg);

  std::unique_ptr<TSetStore> Store = NewStore();
  for (int32_t I = 1; I <= MaxStoredSets; ++I) {
    ASSERT_TRUE(AddToSetStore(Store.get(), Numbered("S", I), nullptr, 1, Pos, Added, ErrMsg));
    ASSERT_TRUE(Added);
  }
  EXPECT_EQ(MaxStoredSets, Store->Count);
  EXPECT_NE(nullptr, Store->Slots[MaxStoredSets - 1]);
  // The name must not be in the store yet, or the call would find it and succeed. This relies on
  // MaxStoredSets being below 2001.
  EXPECT_FALSE(AddToSetStore(Store.get(), "S2001", nullptr, 1, Pos, Added, ErrMsg));
  EXPECT_EQ("Too many sets[AddToSetStore]", ErrMsg);
  EXPECT_FALSE(Added);
  EXPECT_EQ(MaxStoredSets, Store->Count);

  // A stored set is still found when the store is full.
  ASSERT_TRUE(AddToSetStore(Store.get(), "s7", nullptr, 1, Pos, Added, ErrMsg));
  // The key S7(1) belongs to the seventh set added. The search for a stored key has to come before
  // the check for a full store, or this call would fail with too many sets.
  EXPECT_EQ(7, Pos);
  EXPECT_FALSE(Added);
}

TEST(SetNameFromDescription, SkipsSetWordsAndDefaults) {
  struct TCase {
    const char* Name;
    std::string Description;
    std::string Want;
  };
  // Leading set words are skipped in any case, even with punctuation around them, and the next
  // word up to a blank is the name with illegal characters deleted: COM(57) becomes COM57. A tab
  // is not a blank, so it is deleted from inside the word and joins its two sides. The word
  // mapping gives an empty name, which means no set; no word at all gives a default name.
  const TCase Cases[] = {
      {"plain", "Set COM Commodities", "COM"},
      {"several set words", "set set REG regions", "REG"},
      {"set words in any case", "SeT sET reg", "reg"},
      {"mapping", "Mapping M1 from A 3 to B 2", ""},
      {"mapping after set", "set mapping x", ""},
      {"mapping in small letters", "mapping", ""},
      {"blank", "", "Set57_ABCD"},
      {"blanks only", "    ", "Set57_ABCD"},
      {"set alone", "set", "Set57_ABCD"},
      {"set and blanks", "set   ", "Set57_ABCD"},
      {"set words and punctuation", " set (SET) -- ", "Set57_ABCD"},
      {"illegal characters deleted", "COM(57) goods", "COM57"},
      {"leading punctuation dropped", "((*reg)) regions", "reg"},
      {"no blank", "commodities", "commodities"},
      {"cut to twelve", "VeryLongSetName1 list", "VeryLongSetN"},
      {"may start with a digit", "1abc things", "1abc"},
      {"sets is a name", "SETS of things", "SETS"},
      {"tab is not a separator", "COM\tgoods", "COMgoods"},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    // The number and the header name matter only for the default, which is Set, the number, an
    // underscore and the header name: 57 and ABCD give Set57_ABCD.
    EXPECT_EQ(Case.Want, SetNameFromDescription(Case.Description, 57, "ABCD"));
  }
  EXPECT_EQ("Set0_XY", SetNameFromDescription("", 0, "XY"));
  EXPECT_EQ("Set3_XY", SetNameFromDescription("", 3, "XY  "));
  // The default name is cut to 12 characters as well: Set1000000_ABCD has 15, so only the A of the
  // header name is left. Trailing blanks of the header name are dropped, as the check above shows.
  EXPECT_EQ("Set1000000_A", SetNameFromDescription("", 1000000, "ABCD"));
}

TEST(StoreHeaderSets, StringHeaders) {
  struct TCase {
    const char* Name;
    std::string LongName;
    std::vector<std::string> Strings;
    int32_t StringLength;
    int32_t WantAdded;
    std::string WantKey;
    // Empty for a stored set and also for a header that is passed over, so WantAdded is needed to
    // tell those two apart. Only a refused set leaves a message.
    std::string WantMsg;
  };
  // The number in a default name is the count of strings, so two strings in header ABCD give
  // SET2_ABCD(2). The length case turns on the header's declared string length: agr would fit, but
  // a length of 13 rules the header out, and without a message.
  const TCase Cases[] = {
      {"named set", "Set COM Commodities", {"agr", "mfg", "ser"}, 12, 1, "COM(3)", ""},
      {"default name", "", {"a", "b"}, 12, 1, "SET2_ABCD(2)", ""},
      {"no strings", "NAME of nothing", {}, 12, 1, "NAME(0)", ""},
      {"mapping description", "Mapping M1 from A 3 to B 2", {"b", "b", "c"}, 12, 0, "", ""},
      {"strings too long", "Set COM", {"agr"}, 13, 0, "", ""},
      {"refused set", "Set COM", {"Agr", "Mfg", "AGR"}, 12, 0, "", "Elements 1 and 3 are the same"},
      {"refused name", "Set COM", {"1abc"}, 12, 0, "", "Element name must start with a letter A-Z"},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    std::unique_ptr<TSetStore> Store = NewStore();
    const auto H = StringHeader("ABCD", Case.LongName, Case.Strings, Case.StringLength);
    int32_t Added = -1;
    std::string ErrMsg;
    ASSERT_TRUE(StoreHeaderSets(Store.get(), H.get(), Added, ErrMsg));
    EXPECT_EQ(Case.WantMsg, ErrMsg);
    EXPECT_EQ(Case.WantAdded, Added);
    // Stops the test here on a wrong count, because SetAt below dereferences the first slot.
    ASSERT_EQ(Case.WantAdded, Store->Count);
    if (Case.WantAdded == 1) {
      EXPECT_EQ(Case.WantKey, SetAt(*Store, 1).SetKey);
      const int32_t N = static_cast<int32_t>(Case.Strings.size());
      EXPECT_EQ(Case.Strings, ListOf(SetAt(*Store, 1).Elements, N));
    }
  }
}

TEST(StoreHeaderSets, NegativeStringCountGivesNoSet) {
  std::unique_ptr<TSetStore> Store = NewStore();
  auto H = StringHeader("ABCD", "Set COM", {});
  // A negative count is read as no set at all, with success returned and nothing added.
  H->NStrings = -1;
  int32_t Added = -1;
  std::string ErrMsg;
  ASSERT_TRUE(StoreHeaderSets(Store.get(), H.get(), Added, ErrMsg));
  EXPECT_EQ(0, Added);
  EXPECT_EQ(0, Store->Count);
}

TEST(StoreHeaderSets, SetLabels) {
  std::unique_ptr<TSetStore> Store = NewStore();
  const auto H =
      LabelHeader("LAB", {
                             {"REG", 'k', 2, {"north", "south"}, true},
                             {"wheat", 'e', 1, {"wheat"}, true},  // a single element: no set
                             {"COM", 'k', 3, {"agr", "mfg", "ser"}, true},
                             {"REG", 'k', 2, {"north", "south"}, true},  // offered once
                             {"", 'u', 4, {}, false},                    // no name: no set
                             {"EMPTY", 'k', 0, {}, true},                // size 0: no set
                             {"FREE", 'u', 5, {}, false},  // a set without element names
                         });
  int32_t Added = 0;
  std::string ErrMsg;
  ASSERT_TRUE(StoreHeaderSets(Store.get(), H.get(), Added, ErrMsg));
  EXPECT_EQ("", ErrMsg);
  // Of the seven dimensions four drop out: the single element, the second REG, the one without a
  // name and the one of size 0. The remaining three are stored in dimension order.
  EXPECT_EQ(3, Added);
  EXPECT_EQ((std::vector<std::string>{"REG(2)", "COM(3)", "FREE(5)"}), KeysOf(*Store));
  EXPECT_EQ((std::vector<std::string>{"agr", "mfg", "ser"}), ListOf(SetAt(*Store, 2).Elements, 3));
  EXPECT_FALSE(SetAt(*Store, 3).Elements);
}

TEST(StoreHeaderSets, RepeatsAreJudgedByExactNameAmongOtherThanSingleElements) {
  std::unique_ptr<TSetStore> Store = NewStore();
  // reg and REG differ byte for byte, so both are offered; the store sees one set of two
  // definitions and keeps the first. An earlier single-element dimension named like a set does
  // not hide the set.
  const auto H = LabelHeader("LAB", {
                                        {"reg", 'k', 2, {"n", "s"}, true},
                                        {"REG", 'k', 2, {"e", "w"}, true},
                                        {"COM", 'e', 1, {"COM"}, true},
                                        {"COM", 'k', 2, {"a", "b"}, true},
                                    });
  int32_t Added = 0;
  std::string ErrMsg;
  ASSERT_TRUE(StoreHeaderSets(Store.get(), H.get(), Added, ErrMsg));
  // Three dimensions reach the store, reg, REG and the second COM, but REG meets the key REG(2)
  // already made from reg. Added therefore counts sets stored, not sets offered.
  EXPECT_EQ(2, Added);
  EXPECT_EQ((std::vector<std::string>{"REG(2)", "COM(2)"}), KeysOf(*Store));
  EXPECT_EQ((std::vector<std::string>{"n", "s"}), ListOf(SetAt(*Store, 1).Elements, 2));
}

TEST(StoreHeaderSets, ReadsAtMostSevenDimensionsAndKeepsTheFirstRefusal) {
  std::unique_ptr<TSetStore> Store = NewStore();
  auto H = LabelHeader("LAB", {
                                  {"BAD", 'k', 2, {"a", "A"}, true},
                                  {"WORSE", 'k', 1, {"1x"}, true},
                                  {"GOOD", 'k', 1, {"g"}, true},
                              });
  H->SetInfo.AcDim = 9;  // dimensions 8 and 9 have no slots
  int32_t Added = 0;
  std::string ErrMsg;
  ASSERT_TRUE(StoreHeaderSets(Store.get(), H.get(), Added, ErrMsg));
  // BAD and WORSE are both refused, and the message of the first one stays. Neither the second
  // refusal nor the later success of GOOD overwrites it, and a refusal does not end the loop over
  // the dimensions.
  EXPECT_EQ("Elements 1 and 2 are the same", ErrMsg);
  EXPECT_EQ(1, Added);
  EXPECT_EQ((std::vector<std::string>{"GOOD(1)"}), KeysOf(*Store));
}

TEST(StoreHeaderSets, NilsAndOtherHeaders) {
  int32_t Added = -1;
  std::string ErrMsg;
  const auto H = StringHeader("ABCD", "Set COM", {"a"});
  EXPECT_FALSE(StoreHeaderSets(nullptr, H.get(), Added, ErrMsg));
  EXPECT_EQ("Unexpected Nil Pointer[StoreHeaderSets]", ErrMsg);

  std::unique_ptr<TSetStore> Store = NewStore();
  // A missing header simply has no sets and counts as success, while a missing store is a failure
  // because there is nowhere to put them. An integer header gives no set either, even though its
  // description starts with Set COM.
  EXPECT_TRUE(StoreHeaderSets(Store.get(), nullptr, Added, ErrMsg));
  EXPECT_EQ(0, Added);
  const auto Ints = headerbuild::IntHeader("INTS", "Set COM", 1, 1, {1});
  EXPECT_TRUE(StoreHeaderSets(Store.get(), Ints.get(), Added, ErrMsg));
  EXPECT_EQ(0, Added);
  EXPECT_EQ(0, Store->Count);
}

TEST(StoreHeaderSets, FullStoreCarriesTheTrail) {
  std::unique_ptr<TSetStore> Store = NewStore();
  int32_t Pos = 0;
  bool Added = false;
  std::string ErrMsg;
  for (int32_t I = 1; I <= MaxStoredSets; ++I) {
    ASSERT_TRUE(AddToSetStore(Store.get(), Numbered("S", I), nullptr, 1, Pos, Added, ErrMsg));
  }
  const auto H = LabelHeader("LAB", {{"NEW", 'u', 3, {}, false}});
  int32_t Count = 0;
  // Unlike a refused set, a full store is a failure: the call returns false and adds its own name
  // behind the one from AddToSetStore.
  EXPECT_FALSE(StoreHeaderSets(Store.get(), H.get(), Count, ErrMsg));
  EXPECT_EQ("Too many sets[AddToSetStore][StoreHeaderSets]", ErrMsg);
}

TEST(SortSetStore, OrdersKeysAsBytes) {
  std::unique_ptr<TSetStore> Store = NewStore();
  int32_t Pos = 0;
  bool Added = false;
  std::string ErrMsg;
  // Sizes are compared as text, not as numbers: B(10) comes before B(9) because 1 sorts before 9,
  // and A(3) before A1(3) because the bracket sorts before the digit 1.
  const std::pair<const char*, int32_t> Sets[] = {{"B", 9}, {"a1", 3}, {"B", 10}, {"A", 3}};
  for (const auto& [Name, Size] : Sets) {
    ASSERT_TRUE(AddToSetStore(Store.get(), Name, nullptr, Size, Pos, Added, ErrMsg));
  }
  SortSetStore(Store.get());
  EXPECT_EQ((std::vector<std::string>{"A(3)", "A1(3)", "B(10)", "B(9)"}), KeysOf(*Store));

  // Many keys in a scrambled order come out as a byte-wise sort gives them.
  std::unique_ptr<TSetStore> Big = NewStore();
  for (int32_t I = 0; I < 700; ++I) {
    const int32_t Scrambled = (I * 379) % 700;
    ASSERT_TRUE(AddToSetStore(Big.get(), Numbered("S", Scrambled % 97), nullptr, Scrambled, Pos,
                              Added, ErrMsg));
  }
  // The expected order is taken from the store before SortSetStore changes it, and std::sort
  // compares the strings as bytes, which is the order the store must match.
  std::vector<std::string> Want = KeysOf(*Big);
  std::sort(Want.begin(), Want.end());
  SortSetStore(Big.get());
  EXPECT_EQ(Want, KeysOf(*Big));

  std::unique_ptr<TSetStore> Empty = NewStore();
  SortSetStore(Empty.get());
  EXPECT_EQ(0, Empty->Count);
  SortSetStore(nullptr);
}

TEST(StoreHARFileSets, StringHeadersComeBeforeSetLabels) {
  // The label header comes first in the file and offers com and REG too, with other contents.
  // String headers are handled in an earlier pass, so the later CNAM and RNAM win both keys. The
  // null entry checks that an empty header place is passed over.
  const auto File = FileOf(Headers(
      LabelHeader("LAB", {{"com", 'k', 3, {"x", "y", "z"}, true}, {"REG", 'u', 2, {}, false}}),
      nullptr, StringHeader("CNAM", "Set COM commodities", {"agr", "mfg", "ser"}),
      StringHeader("RNAM", "set REG regions", {"north", "south"})));
  std::unique_ptr<TSetStore> Store;
  std::string ErrMsg = "stale";
  ASSERT_TRUE(StoreHARFileSets(Store, File.get(), false, ErrMsg)) << ErrMsg;
  EXPECT_EQ("", ErrMsg);
  ASSERT_NE(nullptr, Store);
  EXPECT_EQ((std::vector<std::string>{"COM(3)", "REG(2)"}), KeysOf(*Store));
  EXPECT_EQ("COM", SetAt(*Store, 1).SetName);
  EXPECT_EQ((std::vector<std::string>{"agr", "mfg", "ser"}), ListOf(SetAt(*Store, 1).Elements, 3));
  EXPECT_EQ((std::vector<std::string>{"north", "south"}), ListOf(SetAt(*Store, 2).Elements, 2));
}

TEST(StoreHARFileSets, SortsOnRequestAndClearsRefusals) {
  const auto File =
      FileOf(Headers(StringHeader("H1", "Set ZED", {"a"}), StringHeader("H2", "Set ALPHA", {"b"}),
                     StringHeader("H3", "Set BAD", {"c", "C"})));
  std::unique_ptr<TSetStore> Store;
  std::string ErrMsg;
  ASSERT_TRUE(StoreHARFileSets(Store, File.get(), true, ErrMsg));
  // Header H3 was refused for c and C, yet the message is empty: refusals are not reported from
  // here. ListRefusedSets is the routine that returns them.
  EXPECT_EQ("", ErrMsg);
  EXPECT_EQ((std::vector<std::string>{"ALPHA(1)", "ZED(1)"}), KeysOf(*Store));

  std::unique_ptr<TSetStore> Unsorted;
  ASSERT_TRUE(StoreHARFileSets(Unsorted, File.get(), false, ErrMsg));
  EXPECT_EQ((std::vector<std::string>{"ZED(1)", "ALPHA(1)"}), KeysOf(*Unsorted));

  std::unique_ptr<TSetStore> FromNothing;
  // A null file still gives a store, an empty one, so callers can use the result without a null
  // check after success.
  ASSERT_TRUE(StoreHARFileSets(FromNothing, nullptr, true, ErrMsg));
  EXPECT_EQ(0, FromNothing->Count);
}

// A file of N string headers, each defining its own one-element set S1..SN.
std::unique_ptr<THarFile> ManySetsFile(int32_t N, const std::string& Prefix) {
  std::vector<std::unique_ptr<THeadRecz>> Heads;
  // Prefix must be short enough that it and the number fit in 12 characters. Longer names would be
  // cut to the same key, and the file would then define fewer than N sets.
  for (int32_t I = 1; I <= N; ++I) {
    Heads.push_back(StringHeader("H", "Set " + Prefix + std::to_string(I), {"e"}));
  }
  return FileOf(std::move(Heads));
}

TEST(ReFreshSetsFromHAR, FillsANilStoreSorted) {
  const auto File = FileOf(Headers(StringHeader("H1", "Set b", {"x"}),
                                   LabelHeader("LAB", {{"A", 'u', 3, {}, false}}),
                                   StringHeader("H2", "Set a1", {"x", "y", "z"})));
  std::unique_ptr<TSetStore> Store;
  std::string ErrMsg;
  // The sort covers the sets of both passes together: A comes from the label header but goes ahead
  // of A1 and B from the string headers.
  ASSERT_TRUE(ReFreshSetsFromHAR(Store, File.get(), ErrMsg)) << ErrMsg;
  EXPECT_EQ((std::vector<std::string>{"A(3)", "A1(3)", "B(1)"}), KeysOf(*Store));
}

TEST(ReFreshSetsFromHAR, KeepsOlderSetsAfterTheFilesOwn) {
  std::unique_ptr<TSetStore> Store = NewStore();
  MustAdd(Store.get(), "OLD", {"p", "q"});
  MustAdd(Store.get(), "COM", {"x", "y", "z"});
  MustAdd(Store.get(), "AAA", {"k"});
  // Keeps the address of the first record so the last check can show that an older set is moved
  // into the new store and not copied.
  const TSetStoreRecxx* OldRec = Store->Slots[0].get();
  const auto File = FileOf(Headers(StringHeader("H1", "Set ZZ", {"z"}),
                                   StringHeader("H2", "Set com", {"agr", "mfg", "ser"})));
  std::string ErrMsg;
  ASSERT_TRUE(ReFreshSetsFromHAR(Store, File.get(), ErrMsg)) << ErrMsg;
  // The file's own sets come first, sorted among themselves. The older ones follow in their old
  // order, unsorted, which is why OLD stands before AAA. The old COM(3) is left out because the
  // file defines that key itself.
  EXPECT_EQ((std::vector<std::string>{"COM(3)", "ZZ(1)", "OLD(2)", "AAA(1)"}), KeysOf(*Store));
  EXPECT_EQ("com", SetAt(*Store, 1).SetName) << "the file's definition replaces the old one";
  EXPECT_EQ((std::vector<std::string>{"agr", "mfg", "ser"}), ListOf(SetAt(*Store, 1).Elements, 3));
  EXPECT_EQ(OldRec, Store->Slots[2].get()) << "an older set moves over as it is";
}

TEST(ReFreshSetsFromHAR, TooManySetsLeavesTheOldStore) {
  std::unique_ptr<TSetStore> Store;
  std::string ErrMsg;
  // One below the limit, so a file with two new sets goes over by one and a file with one new set
  // fills the store exactly.
  const auto Old = ManySetsFile(MaxStoredSets - 1, "OLD");
  ASSERT_TRUE(ReFreshSetsFromHAR(Store, Old.get(), ErrMsg)) << ErrMsg;
  ASSERT_EQ(MaxStoredSets - 1, Store->Count);
  const TSetStore* Before = Store.get();

  const auto File = ManySetsFile(2, "NEW");
  EXPECT_FALSE(ReFreshSetsFromHAR(Store, File.get(), ErrMsg));
  EXPECT_EQ("Too many sets[ReFreshSetsFromHAR]", ErrMsg);
  // The limit is checked before the old store is given up: after the failure the caller still has
  // the same object with all its sets.
  EXPECT_EQ(Before, Store.get());
  EXPECT_EQ(MaxStoredSets - 1, Store->Count);

  // Exactly full is fine.
  const auto One = ManySetsFile(1, "NEW");
  ASSERT_TRUE(ReFreshSetsFromHAR(Store, One.get(), ErrMsg)) << ErrMsg;
  EXPECT_EQ(MaxStoredSets, Store->Count);
}

TEST(ReFreshSetsFromHAR, TheFileAloneTooBigCarriesTheWholeTrail) {
  const auto File = ManySetsFile(MaxStoredSets + 1, "S");
  std::unique_ptr<TSetStore> Store;
  std::string ErrMsg;
  EXPECT_FALSE(ReFreshSetsFromHAR(Store, File.get(), ErrMsg));
  // Here the file overflows the new store by itself, so the trail starts in AddToSetStore. In the
  // test above only the merge was too big, and ReFreshSetsFromHAR reported that directly.
  EXPECT_EQ("Too many sets[AddToSetStore][StoreHeaderSets][StoreHARFileSets][ReFreshSetsFromHAR]",
            ErrMsg);
  EXPECT_EQ(nullptr, Store);
}

TEST(ListRefusedSets, NotesEachRefusedSetInHeaderOrderWithTheStoresText) {
  // The numbers expected below are places in the file and count the null entry: LAB is 1, the null
  // is 2, DUPS is 3. Label sets are judged after all string headers, so the list has to be put
  // back into header order for LAB to come first.
  const auto File = FileOf(Headers(
      // Set labels are met after every string header, yet listed in their place.
      LabelHeader("LAB", {{"REG", 'k', 2, {"north", "2south"}, true}}), nullptr,
      StringHeader("DUPS", "Set DUP dupes", {"Agr", "Mfg", "AGR"}),
      StringHeader("COM", "Set COM commodities", {"agr", "mfg", "ser"}),
      // A later definition of a stored set is no refusal, whatever its names: the first wins.
      StringHeader("COM2", "Set com again", {"1a", "b", "c"}),
      StringHeader("LONG", "set set K long", {"k1", "k2"}, 13),
      // Long strings under a description that does not begin with the word set mean no set.
      StringHeader("TEXT", "Descriptions of COM", {"agr", "mfg", "ser"}, 40),
      StringHeader("MAPS", "Mapping M from COM(3) to COM(3)", {"agr", "mfg", "1x"}),
      StringHeader("BLNK", "Set B blank", {"b1", ""}), StringHeader("ILLC", "Set C", {"c-1"})));
  std::vector<TRefusedHeader> Refused(1);  // emptied first
  std::string ErrMsg = "stale";
  // LONG is reported although StoreHeaderSets passes over such a header silently: its description
  // begins with the word set, so a set was evidently meant. TEXT has long strings too, but without
  // that word it is not listed.
  ASSERT_TRUE(ListRefusedSets(File.get(), Refused, ErrMsg)) << ErrMsg;
  EXPECT_EQ("", ErrMsg);
  EXPECT_EQ((std::vector<std::string>{
                "1 LAB [labelled reals] Element name must start with a letter A-Z",
                "3 DUPS [Set DUP dupes] Elements 1 and 3 are the same",
                std::string("6 LONG [set set K long] ") +
                    "Strings of length 13: element names must be at most 12 characters long",
                "9 BLNK [Set B blank] Element name must not be blank",
                "10 ILLC [Set C] Illegal character \"-\" in Element name"}),
            RefusedOf(Refused));
  // What the store itself keeps of the same file.
  std::unique_ptr<TSetStore> Store;
  ASSERT_TRUE(StoreHARFileSets(Store, File.get(), false, ErrMsg)) << ErrMsg;
  EXPECT_EQ((std::vector<std::string>{"COM(3)"}), KeysOf(*Store));

  const auto Clean = FileOf(Headers(StringHeader("COM", "Set COM", {"agr"})));
  // Refused still holds the five entries from the first file, so this also checks that a file
  // without refusals empties the list. A null file does the same and counts as success.
  ASSERT_TRUE(ListRefusedSets(Clean.get(), Refused, ErrMsg)) << ErrMsg;
  EXPECT_TRUE(Refused.empty());
  ASSERT_TRUE(ListRefusedSets(nullptr, Refused, ErrMsg)) << ErrMsg;
  EXPECT_TRUE(Refused.empty());
}

TEST(ListRefusedSets, FailuresCarryTheTrail) {
  std::vector<TRefusedHeader> Refused;
  std::string ErrMsg;
  const auto Full = ManySetsFile(MaxStoredSets + 1, "S");
  EXPECT_FALSE(ListRefusedSets(Full.get(), Refused, ErrMsg));
  EXPECT_EQ("Too many sets[AddToSetStore][StoreHeaderSets][StoreHARFileSets][ListRefusedSets]",
            ErrMsg);
  const auto File = FileOf(Headers(StringHeader("COM", "Set COM", {"agr"})));
  // Declared only now because the first half and the building of File need their allocations to
  // succeed. The first one after this point is the store that ListRefusedSets makes through
  // StoreHARFileSets, and the trail names each of those levels.
  TSeamGuard Seam(1);
  EXPECT_FALSE(ListRefusedSets(File.get(), Refused, ErrMsg));
  EXPECT_EQ("Out of Memory [SafeGetMem][InitSetStore][StoreHARFileSets][ListRefusedSets]", ErrMsg);
}

}  // namespace
}  // namespace tabulor
