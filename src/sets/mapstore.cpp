// The map store: every valid mapping of an in-memory Header Array file, in header order.
#include "sets/mapstore.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "har/harmodel.h"
#include "sets/nameindex.h"
#include "sets/names.h"
#include "support/ascii.h"
#include "support/errors.h"
#include "support/mystrucs.h"

namespace tabulor {

namespace {

// Longer names are cut to this length, not refused: a 14-character word in a description is
// checked and looked up by its first 12 characters, and string entries are matched to element
// names the same way.
constexpr size_t kMaxNameLen = 12;

// The element names of a set in a keyed hash index (upper-cased, each keeping its first
// position), so that finding a name takes one or two probes whatever the set's size and whatever
// names the file chose; in a sorted index when the run's key could be guessed.
[[nodiscard]] bool BuildElmIndex(const TSetStoreRecxx& Set, TNameIndex& Index,
                                 std::string& ErrMsg) {
  ErrMsg.clear();
  Index = TNameIndex{};
  if (!Set.Elements || Set.NumElements < 1) return true;
  // Elements are numbered from 1 and entry 0 of the block is no element, so a block of 11 entries
  // holds at most 10 names. Taking the smaller count keeps the build inside the block even when
  // NumElements says more.
  const int32_t N =
      static_cast<int32_t>(std::min<int64_t>(Set.NumElements, BlockCount(Set.Elements) - 1));
  if (N < 1) return true;
  // A stored set holds no repeats; should one come, the first position stays.
  int32_t Repeat = 0;
  int32_t Earlier = 0;
  return BuildNameIndex(Index, Set.Elements, N, /*BlankForEmpty=*/false, RunNameIndexKind(), Repeat,
                        Earlier, ErrMsg);
}

// The element indexes of the target sets that one refresh meets, each built once: a file may
// hold many string mappings into one large set.
struct TElmIndexCache {
  // Keyed by the address of the set record, so a cache must not outlive a change to the set store:
  // a freed record's address could come back for another set.
  std::vector<std::pair<const TSetStoreRecxx*, TNameIndex>> Built;
};

// The index of Set, built on its first use; it lives until the next call. Nil with
// BuildElmIndex's message when it cannot be built.
const TNameIndex* CachedElmIndex(TElmIndexCache& Cache, const TSetStoreRecxx& Set,
                                 std::string& ErrMsg) {
  ErrMsg.clear();
  for (const auto& [Key, Index] : Cache.Built) {
    if (Key == &Set) return &Index;
  }
  TNameIndex Index;
  if (!BuildElmIndex(Set, Index, ErrMsg)) return nullptr;
  // Growing the vector may move the indexes already in it, which is why a pointer returned earlier
  // ends with the next call. A failed build adds nothing, so the next request for that set tries
  // again.
  Cache.Built.emplace_back(&Set, std::move(Index));
  return &Cache.Built.back().second;
}

// Counts the mappings of Old whose key New lacks.
int32_t CountMissing(const TMapStore& Old, const TMapStore& New) {
  int32_t N = 0;
  for (int32_t Pos = 1; Pos <= Old.Count; ++Pos) {
    if (FindMapByKey(&New, Old.Slots[Pos - 1]->MapKey) == 0) ++N;
  }
  return N;
}

// The entries of an integer vector header for a source set of Size elements: a column when
// NRows matches, else a row when NCols does. False when neither does. The copy stops after the
// first entry outside 1..ToSize: CheckMapValid refuses the mapping at that entry whatever follows,
// and a header that the file left empty is then read no further than its first entry.
bool ReadIntEntries(const THeadRecz& Header, int32_t Size, int32_t ToSize, TLongVec& MapTo) {
  // The column test comes first, so a 1 by 1 header counts as a column. For a source set of 5
  // elements, 5 rows are read down column 1, while 1 row of 5 columns is read along row 1.
  const bool Column = Header.NRows == Size;
  if (!Column && Header.NCols != Size) return false;
  for (int32_t I = 1; I <= Size; ++I) {
    const int32_t T = Column ? IntElement(Header, I, 1) : IntElement(Header, 1, I);
    MapTo[I - 1] = T;
    if (T < 1 || T > ToSize) break;
  }
  // True says only that the shape fits. After an early stop the rest of MapTo is not filled, so
  // the caller must run CheckMapValid before it uses the entries.
  return true;
}

}  // namespace

// Cuts the first blank-delimited word off Text and leaves Text at the start of the following word:
// "  FROM  REG" gives Word "FROM" and Text "REG". Both are views into the caller's characters,
// which must stay in place while they are used.
void NextWord(std::string_view& Text, std::string_view& Word) {
  const size_t Start = Text.find_first_not_of(' ');
  if (Start == std::string_view::npos) {
    Text = std::string_view();
    Word = std::string_view();
    return;
  }
  Text.remove_prefix(Start);
  const size_t End = Text.find(' ');
  Word = Text.substr(0, End);
  Text.remove_prefix(Word.size());
  // Blanks after the word are dropped here, so that an empty Text is a sufficient test that no
  // word is left; the parser below relies on it.
  const size_t Next = Text.find_first_not_of(' ');
  Text = Next == std::string_view::npos ? std::string_view() : Text.substr(Next);
}

// Gathers the digits of Word and passes over its other characters, so "N12" reads as 12. Size is
// written only on success; a word without digits, or digits that StrToLong refuses, gives false.
bool ReadSetSize(std::string_view Word, int32_t& Size) {
  std::string Digits;
  for (const char C : Word) {
    if (C >= '0' && C <= '9') Digits.push_back(C);
  }
  if (Digits.empty()) return false;
  int32_t Value = 0;
  int32_t Code = 0;
  StrToLong(Digits, Value, Code);
  if (Code != 0) return false;
  Size = Value;
  return true;
}

// Expects eight words, as in "Mapping REGMAP from REG 10 to AREG 3", and ignores what follows
// them. The keywords may be in either case. On false the outputs met before the fault are already
// filled, and ErrMsg holds a plain reason without a routine name, because MapFromHeaderIndexed
// treats it as "not a mapping" and not as an error.
bool ParseMappingDescription(std::string_view Description, std::string& MapName,
                             std::string& FromName, std::string& ToName, int32_t& FromSize,
                             int32_t& ToSize, std::string& ErrMsg) {
  ErrMsg.clear();
  // A copy is needed because characters outside LegalNameChars are turned into blanks, which makes
  // them word separators. Rest and Word point into it, so it must not change once the first word
  // is taken.
  std::string Work(Description);
  for (char& C : Work) {
    if (!LegalNameChars.Has(C)) C = ' ';
  }
  std::string_view Rest = Work;
  std::string_view Word;
  std::string Check;
  // Takes the next word, or sets the incomplete-description reason when none is left.
  const auto Next = [&]() {
    if (Rest.empty()) {
      ErrMsg = "Mapping description is incomplete.";
      return false;
    }
    NextWord(Rest, Word);
    return true;
  };
  // Name := the first 12 characters of Word, held to the name rules under Noun.
  const auto TakeName = [&](std::string& Name, std::string_view Noun, std::string_view What) {
    Name.assign(Word.substr(0, kMaxNameLen));
    if (CheckName(Name, static_cast<int32_t>(kMaxNameLen), Noun, Check)) return true;
    ErrMsg.assign(What).append(CRLF).append(Check);
    return false;
  };

  // The first word is taken without Next, so an empty or blank description fails with the message
  // about its first word and not as an incomplete one.
  NextWord(Rest, Word);
  if (!SameTextIgnoringCase(Word, "MAPPING")) {
    ErrMsg = "First word of description must be \"Mapping\".";
    return false;
  }
  if (!Next()) return false;
  if (!TakeName(MapName, "Mapping name", "Illegal mapping name -- reason:")) return false;
  if (!Next()) return false;
  if (!SameTextIgnoringCase(Word, "FROM")) {
    ErrMsg = "Third word of description must be \"from\".";
    return false;
  }
  if (!Next()) return false;
  if (!TakeName(FromName, "Set name", "Illegal source set name -- reason:")) return false;
  if (!Next()) return false;
  if (!ReadSetSize(Word, FromSize)) {
    ErrMsg = "Cannot read size of source set";
    return false;
  }
  if (!Next()) return false;
  if (!SameTextIgnoringCase(Word, "TO")) {
    ErrMsg = "Fifth word of description must be \"to\".";
    return false;
  }
  if (!Next()) return false;
  if (!TakeName(ToName, "Set name", "Illegal target set name -- reason:")) return false;
  if (!Next()) return false;
  if (!ReadSetSize(Word, ToSize)) {
    ErrMsg = "Cannot read size of target set";
    return false;
  }
  return true;
}

// Builds the identity of a mapping: regmap from reg (10) to areg (3) gives
// "REGMAP/REG(10)AREG(3)". Upper-casing lets FindMapByKey compare exactly and still ignore the
// case of names, and the sizes keep apart mappings between sets of equal names but different
// sizes.
std::string MakeMapKey(std::string_view MapName, std::string_view FromName, std::string_view ToName,
                       int32_t FromSize, int32_t ToSize) {
  std::string Key = UpperAscii(MapName);
  Key.append("/").append(UpperAscii(FromName));
  Key.append("(").append(std::to_string(FromSize)).append(")");
  Key.append(UpperAscii(ToName));
  Key.append("(").append(std::to_string(ToSize)).append(")");
  return Key;
}

// Has three outcomes. False means a record that is not properly built, with a message and trail;
// true with Valid false means well-formed data that is no mapping, with the bare reason in ErrMsg;
// true with Valid true also rewrites MapKey. Callers must test both results.
bool CheckMapValid(TMapStoreRecxx* Map, bool& Valid, std::string& ErrMsg) {
  constexpr std::string_view Me = "[CheckMapValid]";
  ErrMsg.clear();
  Valid = false;
  if (IsNilPtr(Map, ErrMsg)) return Up(ErrMsg, Me);
  if (IsNilPtr(Map->FromSet, ErrMsg) || IsNilPtr(Map->ToSet, ErrMsg)) return Up(ErrMsg, Me);
  const int32_t FromSize = Map->FromSet->NumElements;
  const int32_t ToSize = Map->ToSet->NumElements;
  if (FromSize < 1) {
    ErrMsg = "FromSetSize<1";
    return true;
  }
  if (ToSize < 1) {
    ErrMsg = "ToSetSize<1";
    return true;
  }
  if (FromSize != Map->IntMappingSize) {
    return Fail(ErrMsg, "IntMappingSize <>FromSet^.NumElements", Me);
  }
  // The loop below reads entries 0 to FromSize - 1, so the block's length is checked before the
  // first of them is touched.
  if (BlockCount(Map->MapTo) < FromSize) {
    return Fail(ErrMsg, "MapTo holds fewer entries than IntMappingSize", Me);
  }
  // Stops at the first bad entry, the same one at which ReadIntEntries stops copying, so unfilled
  // entries behind it are not read. With a target set of 5, an entry of 7 gives
  // "MapTo=7>ToSetSize=5".
  for (int32_t I = 1; I <= FromSize; ++I) {
    const int32_t T = Map->MapTo[I - 1];
    if (T < 1) {
      ErrMsg = "MapTo<1";
      return true;
    }
    if (T > ToSize) {
      ErrMsg = "MapTo=" + std::to_string(T) + ">ToSetSize=" + std::to_string(ToSize);
      return true;
    }
  }
  // The key is made from the names and sizes of the sets themselves and replaces the one that
  // MapFromHeaderIndexed made from the description. A mapping that fails keeps the key it had.
  Map->MapKey =
      MakeMapKey(Map->MapName, Map->FromSet->SetName, Map->ToSet->SetName, FromSize, ToSize);
  Valid = true;
  return true;
}

namespace {

// MapFromHeader with the element indexes of the target sets kept in Cache.
bool MapFromHeaderIndexed(const TSetStore* Sets, const THeadRecz* Header,
                          std::unique_ptr<TMapStoreRecxx>& Map, TElmIndexCache& Cache,
                          std::string& ErrMsg) {
  // True with Map still empty means that the header is no mapping, and ErrMsg says why; false is a
  // real failure. Map must be empty on entry and is filled only at the end: until then Rec owns
  // the record, so each early return releases it.
  constexpr std::string_view Me = "[MapFromHeader]";
  ErrMsg.clear();
  if (NotNilPtr(Map, ErrMsg)) return Up(ErrMsg, Me);
  std::unique_ptr<TMapStoreRecxx> Rec;
  if (!SafeGetRec(Rec, ErrMsg)) return Up(ErrMsg, Me);
  if (IsNilPtr(Sets, ErrMsg)) return Up(ErrMsg, Me);
  // Not a usable mapping: no record, the reason in ErrMsg, success.
  const auto NotAMapping = [&ErrMsg](std::string Reason) {
    ErrMsg = std::move(Reason);
    return true;
  };
  if (Header == nullptr) return NotAMapping("unspecified reason");
  const bool IsInt = IsIntHeader(Header);
  if (!IsInt && !IsStringHeader(Header)) return NotAMapping("Not an integer or string header");
  if (IsInt && !IsIntVector(Header)) return NotAMapping("Not an integer vector");

  std::string FromName;
  std::string ToName;
  int32_t FromSize = 0;
  int32_t ToSize = 0;
  if (!ParseMappingDescription(Header->LongName, Rec->MapName, FromName, ToName, FromSize, ToSize,
                               ErrMsg)) {
    return true;  // the parser's reason
  }
  int32_t FromPos = 0;
  int32_t ToPos = 0;
  const TPStrVec* Elements = nullptr;
  const auto NoSet = [&](const std::string& Name, int32_t Size) {
    return NotAMapping("There is no set \"" + Name + "\" of size " + std::to_string(Size) +
                       " in the set library");
  };
  // Name and size must both match: a set REG of 12 elements does not serve a description that says
  // REG 10. The positions found count from 1, hence the - 1 when the slots are read.
  if (!FindSetByNameAndSize(Sets, FromName, FromSize, FromPos, Elements)) {
    return NoSet(FromName, FromSize);
  }
  if (!FindSetByNameAndSize(Sets, ToName, ToSize, ToPos, Elements)) return NoSet(ToName, ToSize);
  // The record borrows both sets from the set store and owns neither. Their keys are kept beside
  // the pointers because RefreshMapSetPointers finds the sets again by key once the store has
  // changed.
  Rec->FromSet = Sets->Slots[FromPos - 1].get();
  Rec->ToSet = Sets->Slots[ToPos - 1].get();
  Rec->FromSetKey = Rec->FromSet->SetKey;
  Rec->ToSetKey = Rec->ToSet->SetKey;
  Rec->MapKey = MakeMapKey(Rec->MapName, FromName, ToName, FromSize, ToSize);
  if (!AllocLongVec(Rec->MapTo, FromSize, ErrMsg)) return Up(ErrMsg, Me);
  // This is the length of MapTo: CheckMapValid holds it against the source set's size, and
  // FreeMapStoreRec frees the vector by it.
  Rec->IntMappingSize = FromSize;

  if (IsInt) {
    // Only a wrong shape is refused here. An entry out of range passes this step and is refused by
    // CheckMapValid below, which gives a reason such as "Invalid mapping: MapTo<1".
    if (!ReadIntEntries(*Header, FromSize, Rec->ToSet->NumElements, Rec->MapTo)) {
      return NotAMapping("Integer vector is wrong size");
    }
  } else {
    if (!Header->StringRec) return NotAMapping("StringRec = nil");
    // The strings stand at 1 to FromSize, with entry 0 unused, so 10 strings need a block of at
    // least 11 entries.
    if (Header->NStrings != FromSize || BlockCount(Header->StringRec) <= FromSize) {
      return NotAMapping("String vector is wrong size");
    }
    const TNameIndex* Index = CachedElmIndex(Cache, *Rec->ToSet, ErrMsg);
    if (Index == nullptr) return Up(ErrMsg, Me);
    // Looks up all the strings in one call, which puts their positions in the target set into
    // MapTo. The result is 0, or the number of a string that the set lacks.
    const int32_t Missing =
        FindRunInNameIndex(*Index, Header->StringRec, FromSize, kMaxNameLen, Rec->MapTo);
    if (Missing != 0) {
      const std::string_view E =
          std::string_view(Header->StringRec[Missing]).substr(0, kMaxNameLen);
      return NotAMapping("Element \"" + UpperAscii(E) + "\" is not a member of the target set");
    }
  }

  bool Valid = false;
  if (!CheckMapValid(Rec.get(), Valid, ErrMsg)) return Up(ErrMsg, Me);
  if (!Valid) return NotAMapping("Invalid mapping: " + ErrMsg);
  Map = std::move(Rec);
  ErrMsg.clear();
  return true;
}

}  // namespace

bool MapFromHeader(const TSetStore* Sets, const THeadRecz* Header,
                   std::unique_ptr<TMapStoreRecxx>& Map, std::string& ErrMsg) {
  // This cache ends with the call, so a caller with many headers would build the same index again
  // for each; the loops in this file share one cache through MapFromHeaderIndexed.
  TElmIndexCache Cache;
  return MapFromHeaderIndexed(Sets, Header, Map, Cache, ErrMsg);
}

bool InitMapStore(std::unique_ptr<TMapStore>& Store, std::string& ErrMsg) {
  constexpr std::string_view Me = "[InitMapStore]";
  ErrMsg.clear();
  if (NotNilPtr(Store, ErrMsg)) return Up(ErrMsg, Me);
  if (!SafeGetRec(Store, ErrMsg)) return Up(ErrMsg, Me);
  return true;
}

bool FreeMapStore(std::unique_ptr<TMapStore>& Store, std::string& ErrMsg) {
  ErrMsg.clear();
  if (!Store) return true;
  // A slot within Count may be empty, as RefreshMapsFromHAR leaves the old store after moving
  // records out of it; FreeMapStoreRec accepts that.
  for (int32_t Pos = 1; Pos <= Store->Count; ++Pos) {
    FreeMapStoreRec(Store->Slots[Pos - 1], ErrMsg);
  }
  Store.reset();
  ErrMsg.clear();
  return true;
}

bool FreeMapStoreRec(std::unique_ptr<TMapStoreRecxx>& Rec, std::string& ErrMsg) {
  ErrMsg.clear();
  if (!Rec) return true;
  if (Rec->IntMappingSize > 0) FreeLongVec(Rec->MapTo, Rec->IntMappingSize, ErrMsg);
  Rec.reset();
  ErrMsg.clear();
  return true;
}

// Returns a position from 1, or 0 when the key is absent or Store is nil. The comparison is exact,
// so Key must have the upper-case form that MakeMapKey gives. Slots 1 to Count must all hold a
// record.
int32_t FindMapByKey(const TMapStore* Store, std::string_view Key) {
  if (Store == nullptr) return 0;
  for (int32_t Pos = 1; Pos <= Store->Count; ++Pos) {
    if (Store->Slots[Pos - 1]->MapKey == Key) return Pos;
  }
  return 0;
}

// Takes Map over only when Added comes back true. If the key is already stored, the call succeeds
// with Added false, Pos names the stored mapping, and Map still belongs to the caller; the same
// holds for Map after a failure.
bool AddToMapStore(TMapStore* Store, std::unique_ptr<TMapStoreRecxx>& Map, bool& Added,
                   int32_t& Pos, std::string& ErrMsg) {
  constexpr std::string_view Me = "[AddToMapStore]";
  ErrMsg.clear();
  Added = false;
  Pos = 0;
  if (IsNilPtr(Store, ErrMsg) || IsNilPtr(Map, ErrMsg)) return Up(ErrMsg, Me);
  bool Valid = false;
  // The check comes before the search because it also sets the MapKey that the search uses.
  if (!CheckMapValid(Map.get(), Valid, ErrMsg)) return Up(ErrMsg, Me);
  if (!Valid) {
    ErrMsg.insert(0, std::string("Bad mapping -- reason:").append(CRLF));
    return Up(ErrMsg, Me);
  }
  Pos = FindMapByKey(Store, Map->MapKey);
  if (Pos != 0) return true;  // the first mapping of a key stays; the caller keeps this one
  // Tested after the search, so a full store still answers for a key it holds and refuses only a
  // new one.
  if (Store->Count >= MaxStoredMaps) return Fail(ErrMsg, "Too many Mappings", Me);
  Added = true;
  // Count is the index of the first free slot and, once raised, the new mapping's position: with 4
  // stored, the mapping goes into Slots[4] and Pos becomes 5.
  Store->Slots[Store->Count] = std::move(Map);
  ++Store->Count;
  Pos = Store->Count;
  return true;
}

namespace {

// StoreHeaderMaps with the element indexes of the target sets kept in Cache.
bool StoreHeaderMapsIndexed(TMapStore* Maps, const TSetStore* Sets, const THeadRecz* Header,
                            TElmIndexCache& Cache, std::string& ErrMsg) {
  constexpr std::string_view Me = "[StoreHeaderMaps]";
  ErrMsg.clear();
  if (IsNilPtr(Maps, ErrMsg) || IsNilPtr(Sets, ErrMsg) || IsNilPtr(Header, ErrMsg)) {
    return Up(ErrMsg, Me);
  }
  std::unique_ptr<TMapStoreRecxx> Map;
  if (!MapFromHeaderIndexed(Sets, Header, Map, Cache, ErrMsg)) return Up(ErrMsg, Me);
  // Success without a record lets RefreshMapsFromHAR go on to the next header. ListMapHeaders is
  // the routine that gathers the reasons.
  if (!Map) {
    ErrMsg.clear();  // not a mapping; the reason is not reported
    return true;
  }
  bool Added = false;
  int32_t Pos = 0;
  std::string FreeMsg;
  if (!AddToMapStore(Maps, Map, Added, Pos, ErrMsg)) {
    // The release gets a message string of its own, because FreeMapStoreRec clears the one it is
    // given and would wipe out the reason in ErrMsg.
    FreeMapStoreRec(Map, FreeMsg);
    return Up(ErrMsg, Me);
  }
  if (!Added) FreeMapStoreRec(Map, FreeMsg);
  return true;
}

}  // namespace

bool StoreHeaderMaps(TMapStore* Maps, const TSetStore* Sets, const THeadRecz* Header,
                     std::string& ErrMsg) {
  TElmIndexCache Cache;
  return StoreHeaderMapsIndexed(Maps, Sets, Header, Cache, ErrMsg);
}

// Points each mapping at the current records of its sets and drops those whose source or target
// set is gone, keeping the order of the rest. It must run after the set store changes and before
// FromSet or ToSet is used again.
bool RefreshMapSetPointers(TMapStore* Maps, const TSetStore* Sets, std::string& ErrMsg) {
  ErrMsg.clear();
  if (Maps == nullptr || Sets == nullptr) return true;
  int32_t Kept = 0;
  for (int32_t Pos = 1; Pos <= Maps->Count; ++Pos) {
    std::unique_ptr<TMapStoreRecxx>& Map = Maps->Slots[Pos - 1];
    // The lookup goes by key alone; the old pointers are not followed, as the sets they led to may
    // no longer exist.
    const int32_t FromPos = FindSetByKey(Sets, Map->FromSetKey);
    const int32_t ToPos = FindSetByKey(Sets, Map->ToSetKey);
    if (FromPos == 0 || ToPos == 0) {
      FreeMapStoreRec(Map, ErrMsg);
      continue;
    }
    Map->FromSet = Sets->Slots[FromPos - 1].get();
    Map->ToSet = Sets->Slots[ToPos - 1].get();
    // Closes the gaps left by dropped mappings. If the second of three is dropped, the third moves
    // from Slots[2] to Slots[1] and Count becomes 2; the slots beyond the new Count are then
    // empty.
    if (Kept != Pos - 1) Maps->Slots[Kept] = std::move(Map);
    ++Kept;
  }
  Maps->Count = Kept;
  ErrMsg.clear();
  return true;
}

// Puts the file's mappings first, in header order, and after them the stored ones whose key the
// file does not bring. For a key in both, the file's mapping replaces the stored one.
bool RefreshMapsFromHAR(std::unique_ptr<TMapStore>& Store, const TSetStore* Sets,
                        const THarFile* HarFile, std::string& ErrMsg) {
  constexpr std::string_view Me = "[RefreshMapsFromHAR]";
  ErrMsg.clear();
  if (IsNilPtr(Sets, ErrMsg)) return Up(ErrMsg, Me);
  if (!Store && !InitMapStore(Store, ErrMsg)) return Up(ErrMsg, Me);
  // The old mappings need current set pointers before they are carried into the new store. Those
  // whose sets are gone are dropped here, so they do not count towards the limit below.
  if (!RefreshMapSetPointers(Store.get(), Sets, ErrMsg)) return Up(ErrMsg, Me);
  std::unique_ptr<TMapStore> New;
  if (!InitMapStore(New, ErrMsg)) return Up(ErrMsg, Me);
  std::string FreeMsg;
  // Without a file New stays empty, and the old mappings are simply carried over.
  if (HarFile != nullptr) {
    const int32_t NHeads = std::min(HarFile->NHeads, static_cast<int32_t>(HarFile->Heads.size()));
    TElmIndexCache Cache;  // the set store does not change while the file's headers are read
    for (int32_t I = 1; I <= NHeads; ++I) {
      const THeadRecz* Header = HarFile->Heads[I - 1].get();
      if (Header == nullptr || !IsStringOrIntHeader(Header)) continue;
      if (!StoreHeaderMapsIndexed(New.get(), Sets, Header, Cache, ErrMsg)) {
        FreeMapStore(New, FreeMsg);
        return Up(ErrMsg, Me);
      }
    }
  }
  // Checked before anything moves, so that a failed refresh leaves the old store whole.
  if (New->Count + CountMissing(*Store, *New) > MaxStoredMaps) {
    FreeMapStore(New, FreeMsg);
    return Fail(ErrMsg, "Too many Maps", Me);
  }
  // The limit check above guarantees a free slot for each record moved here. Slots of Store empty
  // out as this runs, so its keys must not be searched from here on.
  for (int32_t Pos = 1; Pos <= Store->Count; ++Pos) {
    std::unique_ptr<TMapStoreRecxx>& Old = Store->Slots[Pos - 1];
    if (FindMapByKey(New.get(), Old->MapKey) != 0) continue;
    New->Slots[New->Count] = std::move(Old);
    ++New->Count;
  }
  FreeMapStore(Store, FreeMsg);
  Store = std::move(New);
  return true;
}

// Tests the first run of legal name characters, the word that ParseMappingDescription would take
// first, without copying the text. A description with no such character yields an empty word and
// false.
bool IsMappingDescription(std::string_view Description) {
  size_t Start = 0;
  while (Start < Description.size() && !LegalNameChars.Has(Description[Start])) ++Start;
  size_t End = Start;
  while (End < Description.size() && LegalNameChars.Has(Description[End])) ++End;
  return SameTextIgnoringCase(Description.substr(Start, End - Start), "MAPPING");
}

// Judges each header by the rules of a refresh but stores no mapping. Both lists number headers
// from 1 and follow the file's order.
bool ListMapHeaders(const TSetStore* Sets, const THarFile* HarFile, std::vector<TMapHeader>& Held,
                    std::vector<TRefusedHeader>& Refused, std::string& ErrMsg) {
  constexpr std::string_view Me = "[ListMapHeaders]";
  ErrMsg.clear();
  Held.clear();
  Refused.clear();
  if (IsNilPtr(Sets, ErrMsg)) return Up(ErrMsg, Me);
  if (HarFile == nullptr) return true;
  const int32_t NHeads = std::min(HarFile->NHeads, static_cast<int32_t>(HarFile->Heads.size()));
  TElmIndexCache Cache;
  // Maps a key to the index in Held of the mapping kept for it, so that a later duplicate can name
  // that header.
  std::unordered_map<std::string, size_t> HeldByKey;
  std::string FreeMsg;
  for (int32_t I = 1; I <= NHeads; ++I) {
    const THeadRecz* Header = HarFile->Heads[I - 1].get();
    if (Header == nullptr) continue;
    const bool Meant = IsMappingDescription(Header->LongName);
    // A header of another type that is meant as a mapping hears why it is none.
    if (!Meant && !IsStringOrIntHeader(Header)) continue;
    std::unique_ptr<TMapStoreRecxx> Map;
    // Each header has a message of its own: a refusal's reason goes into Refused, and ErrMsg stays
    // empty unless the whole call fails.
    std::string Msg;
    if (!MapFromHeaderIndexed(Sets, Header, Map, Cache, Msg)) {
      ErrMsg = std::move(Msg);
      return Up(ErrMsg, Me);
    }
    if (!Map) {
      if (Meant) Refused.push_back({I, Header->HeadName, Header->LongName, Msg});
      continue;
    }
    // The size of Held before the addition is the index its new entry will get. For a key already
    // present, try_emplace leaves the first index in place, which matches AddToMapStore, where the
    // first mapping of a key stays.
    const auto [Kept, IsFirst] = HeldByKey.try_emplace(Map->MapKey, Held.size());
    if (IsFirst) {
      Held.push_back({I, Header->HeadName, Map->MapKey});
    } else {
      Refused.push_back({I, Header->HeadName, Header->LongName,
                         "Same name and sets as the mapping of header " +
                             std::string(TrimmedHeadName(Held[Kept->second].HeadName)) +
                             ", which is the one kept"});
    }
    // Only the key was wanted, and it is already in Held if this mapping is the one kept, so the
    // record need not outlive its header's turn.
    FreeMapStoreRec(Map, FreeMsg);
  }
  return true;
}

// Reads the sets through the record's borrowed pointers, so after a change of the set store
// RefreshMapSetPointers must have run first. A nil Map gives an empty text.
std::string MappingText(const TMapStoreRecxx* Map) {
  if (Map == nullptr) return std::string();
  return "Mapping " + Map->MapName + " from " + SetText(Map->FromSet) + " to " +
         SetText(Map->ToSet);
}

}  // namespace tabulor
