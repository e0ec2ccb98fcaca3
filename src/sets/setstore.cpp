// The set store: every set that an in-memory Header Array file defines.
#include "sets/setstore.h"

#include <algorithm>
#include <memory>
#include <string>
#include <string_view>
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

constexpr size_t kMaxNameLen = 12;
constexpr int32_t kMaxNameChars = static_cast<int32_t>(kMaxNameLen);  // as a string length

std::string_view First12(std::string_view Text) { return Text.substr(0, kMaxNameLen); }

// Takes the next word of a string header's description from Rest: the characters outside
// LegalNameChars before it are dropped, it ends at the next blank, and those inside it are
// deleted (so COM(57) becomes COM57).
void NextSetWord(std::string_view& Rest, std::string& Word) {
  size_t Start = 0;
  while (Start < Rest.size() && !LegalNameChars.Has(Rest[Start])) ++Start;
  Rest.remove_prefix(Start);
  const size_t Blank = Rest.find(' ');
  const std::string_view Raw = Rest.substr(0, Blank);
  Rest = Blank == std::string_view::npos ? std::string_view() : Rest.substr(Blank + 1);
  Word.clear();
  for (const char C : Raw) {
    if (LegalNameChars.Has(C)) Word.push_back(C);
  }
}

// What a new store made of Header's sets left in Msg, when it refused one, for a listing. A
// string header that begins with the word set but holds strings too long for element names gives
// no set and no text; it is noted too, since its author meant a set.
void NoteRefusedSet(const THeadRecz& Header, int32_t HeadPos, const std::string& Msg,
                    std::vector<TRefusedHeader>& Refused) {
  std::string Reason = Msg;
  if (Reason.empty() && IsStringHeader(&Header) && Header.StringLength > kMaxNameChars) {
    std::string_view Rest = Header.LongName;
    std::string Word;
    NextSetWord(Rest, Word);
    if (SameTextIgnoringCase(Word, "SET")) {
      Reason = "Strings of length " + std::to_string(Header.StringLength) +
               ": element names must be at most 12 characters long";
    }
  }
  if (!Reason.empty()) Refused.push_back({HeadPos, Header.HeadName, Header.LongName, Reason});
}

// StoreHARFileSets; when Refused is given, every header whose set is refused is noted there.
bool StoreFileSets(std::unique_ptr<TSetStore>& Store, const THarFile* HarFile, bool Sort,
                   std::vector<TRefusedHeader>* Refused, std::string& ErrMsg) {
  constexpr std::string_view Me = "[StoreHARFileSets]";
  ErrMsg.clear();
  if (!Store && !InitSetStore(Store, ErrMsg)) return Up(ErrMsg, Me);
  if (HarFile != nullptr) {
    const int32_t NHeads = std::min(HarFile->NHeads, static_cast<int32_t>(HarFile->Heads.size()));
    for (const bool StringPass : {true, false}) {
      for (int32_t I = 1; I <= NHeads; ++I) {
        const THeadRecz* Header = HarFile->Heads[I - 1].get();
        if (Header == nullptr || IsStringHeader(Header) != StringPass) continue;
        int32_t AddedCount = 0;
        if (!StoreHeaderSets(Store.get(), Header, AddedCount, ErrMsg)) return Up(ErrMsg, Me);
        if (Refused != nullptr) NoteRefusedSet(*Header, I, ErrMsg, *Refused);
      }
    }
  }
  if (Sort) SortSetStore(Store.get());
  ErrMsg.clear();
  return true;
}

// Counts the records of Old whose key New lacks.
int32_t CountMissing(const TSetStore& Old, const TSetStore& New) {
  int32_t N = 0;
  for (int32_t Pos = 1; Pos <= Old.Count; ++Pos) {
    if (FindSetByKey(&New, Old.Slots[Pos - 1]->SetKey) == 0) ++N;
  }
  return N;
}

}  // namespace

bool InitSetStore(std::unique_ptr<TSetStore>& Store, std::string& ErrMsg) {
  constexpr std::string_view Me = "[InitSetStore]";
  ErrMsg.clear();
  if (NotNilPtr(Store, ErrMsg)) return Up(ErrMsg, Me);
  if (!SafeGetRec(Store, ErrMsg)) return Up(ErrMsg, Me);
  return true;
}

bool FreeSetStore(std::unique_ptr<TSetStore>& Store, std::string& ErrMsg) {
  ErrMsg.clear();
  if (!Store) return true;
  for (int32_t Pos = 1; Pos <= Store->Count; ++Pos) {
    FreeSetStoreRec(Store->Slots[Pos - 1], ErrMsg);
  }
  Store.reset();
  ErrMsg.clear();
  return true;
}

bool FreeSetStoreRec(std::unique_ptr<TSetStoreRecxx>& Rec, std::string& ErrMsg) {
  ErrMsg.clear();
  if (!Rec) return true;
  FreePStrVec(Rec->Elements, Rec->NumElements, ErrMsg);
  Rec.reset();
  ErrMsg.clear();
  return true;
}

std::string MakeSetKey(int32_t Size, std::string_view Name) {
  std::string Key = UpperAscii(Name);
  Key.append("(").append(std::to_string(Size)).append(")");
  return Key;
}

int32_t FindSetByKey(const TSetStore* Store, std::string_view Key) {
  if (Store == nullptr) return 0;
  for (int32_t Pos = 1; Pos <= Store->Count; ++Pos) {
    if (Store->Slots[Pos - 1]->SetKey == Key) return Pos;
  }
  return 0;
}

bool FindSetByNameAndSize(const TSetStore* Store, std::string_view Name, int32_t Size, int32_t& Pos,
                          const TPStrVec*& Elements) {
  Elements = nullptr;
  Pos = FindSetByKey(Store, MakeSetKey(Size, Name));
  if (Pos == 0) return false;
  const TSetStoreRecxx& Set = *Store->Slots[Pos - 1];
  if (Set.NumElements != Size) return false;
  if (Set.Elements) Elements = &Set.Elements;
  return true;
}

std::string SetText(const TSetStoreRecxx* Set) {
  if (Set == nullptr) return "?";
  return Set->SetName + "(" + std::to_string(Set->NumElements) + ")";
}

bool CreateSetStoreRec(std::unique_ptr<TSetStoreRecxx>& Rec, std::string_view Name,
                       std::string_view Key, const TPStrVec* Elements, int32_t Size,
                       std::string& ErrMsg) {
  constexpr std::string_view Me = "[CreateSetStoreRec]";
  ErrMsg.clear();
  if (NotNilPtr(Rec, ErrMsg)) return Up(ErrMsg, Me);
  std::unique_ptr<TSetStoreRecxx> New;
  if (!SafeGetRec(New, ErrMsg)) return Up(ErrMsg, Me);
  New->SetName.assign(First12(Name));
  New->NumElements = Size;
  New->SetKey.assign(Key);
  if (Elements != nullptr && *Elements) {
    if (BlockCount(*Elements) <= static_cast<int64_t>(Size)) {
      return Fail(ErrMsg, "Fewer element names than elements", Me);
    }
    int32_t MaxLen = 0;
    if (!DupePStrVec(*Elements, New->Elements, MaxLen, Size, ErrMsg)) return Up(ErrMsg, Me);
  }
  Rec = std::move(New);
  return true;
}

bool CheckDupeElms(const TPStrVec& Elements, int32_t N, int32_t& First, bool& Found,
                   int32_t& Second, std::string& ErrMsg) {
  constexpr std::string_view Me = "[CheckDupeElms]";
  ErrMsg.clear();
  First = 0;
  Second = 0;
  Found = false;
  if (N <= 0) return true;
  if (BlockCount(Elements) <= static_cast<int64_t>(N)) {
    return Fail(ErrMsg, "Fewer element names than elements", Me);
  }
  // The names go into an index, upper-cased, an empty one as a blank: the first name that an
  // earlier one has is the first repeat, and the position held for it is the earlier of the pair.
  // An index that cannot be had fails as an insert into a string tree that runs out of memory
  // always has, so that the message does not depend on the structure.
  TNameIndex Index;
  std::string AllocMsg;
  if (!BuildNameIndex(Index, Elements, N, /*BlankForEmpty=*/true, RunNameIndexKind(), Second, First,
                      AllocMsg)) {
    return Fail(ErrMsg, "Tree insert error (probably ran out of memory)[RBStringInsert]", Me);
  }
  Found = Second != 0;
  return true;
}

bool AddToSetStore(TSetStore* Store, std::string_view Name, const TPStrVec* Elements, int32_t Size,
                   int32_t& Pos, bool& Added, std::string& ErrMsg) {
  constexpr std::string_view Me = "[AddToSetStore]";
  ErrMsg.clear();
  Added = false;
  Pos = 0;
  if (IsNilPtr(Store, ErrMsg)) return Up(ErrMsg, Me);
  // The key is made from the stored (cut) name so that SetKey always matches SetName.
  const std::string_view StoredName = First12(Name);
  const std::string Key = MakeSetKey(Size, StoredName);
  Pos = FindSetByKey(Store, Key);
  if (Pos != 0) return true;  // a set's first definition wins; later ones are ignored
  if (Store->Count >= MaxStoredSets) return Fail(ErrMsg, "Too many sets", Me);
  if (Size < 0) {
    ErrMsg = "Set size must not be negative";
    return true;
  }
  const bool HasNames = Elements != nullptr && *Elements;
  if (HasNames) {
    if (BlockCount(*Elements) <= static_cast<int64_t>(Size)) {
      ErrMsg = "Fewer element names than elements";
      return true;
    }
    for (int32_t I = 1; I <= Size; ++I) {
      if (!CheckElementName((*Elements)[I], ErrMsg)) return true;
    }
    int32_t First = 0;
    int32_t Second = 0;
    bool Found = false;
    if (!CheckDupeElms(*Elements, Size, First, Found, Second, ErrMsg)) return Up(ErrMsg, Me);
    if (Found) {
      ErrMsg =
          "Elements " + std::to_string(First) + " and " + std::to_string(Second) + " are the same";
      return true;
    }
  }
  std::unique_ptr<TSetStoreRecxx> Rec;
  if (!CreateSetStoreRec(Rec, StoredName, Key, HasNames ? Elements : nullptr, Size, ErrMsg)) {
    return Up(ErrMsg, Me);
  }
  Added = true;
  Store->Slots[Store->Count] = std::move(Rec);
  ++Store->Count;
  Pos = Store->Count;
  return true;
}

std::string SetNameFromDescription(std::string_view Description, int32_t Size,
                                   std::string_view HeadName) {
  std::string_view Rest = Description;
  std::string Word;
  do {
    NextSetWord(Rest, Word);
  } while (SameTextIgnoringCase(Word, "SET"));
  if (SameTextIgnoringCase(Word, "MAPPING")) return std::string();
  if (Word.empty()) {
    // The header name is blank-padded to 4; its padding is no part of a usable set name.
    Word = "Set" + std::to_string(Size) + "_" + std::string(TrimmedHeadName(HeadName));
  }
  Word.resize(std::min(Word.size(), kMaxNameLen));
  return Word;
}

bool StoreHeaderSets(TSetStore* Store, const THeadRecz* Header, int32_t& AddedCount,
                     std::string& ErrMsg) {
  constexpr std::string_view Me = "[StoreHeaderSets]";
  ErrMsg.clear();
  AddedCount = 0;
  if (IsNilPtr(Store, ErrMsg)) return Up(ErrMsg, Me);
  if (Header == nullptr) return true;
  std::string Refusal;
  std::string Msg;
  int32_t Pos = 0;
  bool Added = false;
  if (Header->HasSets) {
    const int32_t NDims = std::min(HeadAcDim(*Header), int32_t{7});
    for (int32_t K = 1; K <= NDims; ++K) {
      const int32_t Slot = 8 - K;
      const int32_t Size = Header->Dims[Slot];
      const std::string& Name = Header->SetNames[Slot];
      if (Size < 1 || Header->SetInfo.RDelst[K] == 'e' || Name.empty()) continue;
      bool Repeat = false;
      for (int32_t J = 1; J < K && !Repeat; ++J) {
        Repeat = Header->SetInfo.RDelst[J] != 'e' && Header->SetNames[8 - J] == Name;
      }
      if (Repeat) continue;
      const TPStrVec& Labels = Header->ElementNames[Slot];
      if (!AddToSetStore(Store, Name, Labels ? &Labels : nullptr, Size, Pos, Added, Msg)) {
        ErrMsg = std::move(Msg);
        return Up(ErrMsg, Me);
      }
      if (Added) ++AddedCount;
      if (Refusal.empty()) Refusal = std::move(Msg);
    }
  } else if (IsStringHeader(Header) && Header->StringLength <= kMaxNameChars &&
             Header->NStrings >= 0) {
    const std::string Name =
        SetNameFromDescription(Header->LongName, Header->NStrings, Header->HeadName);
    if (Name.empty()) return true;
    const TPStrVec& Strings = Header->StringRec;
    if (!AddToSetStore(Store, Name, Strings ? &Strings : nullptr, Header->NStrings, Pos, Added,
                       Msg)) {
      ErrMsg = std::move(Msg);
      return Up(ErrMsg, Me);
    }
    if (Added) ++AddedCount;
    Refusal = std::move(Msg);
  }
  ErrMsg = std::move(Refusal);
  return true;
}

bool StoreHARFileSets(std::unique_ptr<TSetStore>& Store, const THarFile* HarFile, bool Sort,
                      std::string& ErrMsg) {
  return StoreFileSets(Store, HarFile, Sort, nullptr, ErrMsg);
}

bool ListRefusedSets(const THarFile* HarFile, std::vector<TRefusedHeader>& Refused,
                     std::string& ErrMsg) {
  constexpr std::string_view Me = "[ListRefusedSets]";
  ErrMsg.clear();
  Refused.clear();
  std::unique_ptr<TSetStore> Scratch;
  std::string FreeMsg;
  const bool Done = StoreFileSets(Scratch, HarFile, false, &Refused, ErrMsg);
  FreeSetStore(Scratch, FreeMsg);
  if (!Done) return Up(ErrMsg, Me);
  // The string headers were met first; the listing goes in header order.
  std::stable_sort(
      Refused.begin(), Refused.end(),
      [](const TRefusedHeader& A, const TRefusedHeader& B) { return A.HeadPos < B.HeadPos; });
  return true;
}

void SortSetStore(TSetStore* Store) {
  if (Store == nullptr) return;
  auto& S = Store->Slots;
  int32_t Gap = Store->Count;
  bool Swapped = false;
  do {
    Gap = std::max(Gap / 2, int32_t{1});
    Swapped = false;
    for (int32_t I = 1; I <= Store->Count - Gap; ++I) {
      if (S[I - 1]->SetKey.compare(S[I + Gap - 1]->SetKey) > 0) {
        std::swap(S[I - 1], S[I + Gap - 1]);
        Swapped = true;
      }
    }
  } while (Gap > 1 || Swapped);
}

bool ReFreshSetsFromHAR(std::unique_ptr<TSetStore>& Store, const THarFile* HarFile,
                        std::string& ErrMsg) {
  constexpr std::string_view Me = "[ReFreshSetsFromHAR]";
  ErrMsg.clear();
  std::unique_ptr<TSetStore> New;  // made by StoreHARFileSets
  std::string FreeMsg;
  if (!StoreHARFileSets(New, HarFile, true, ErrMsg)) {
    FreeSetStore(New, FreeMsg);
    return Up(ErrMsg, Me);
  }
  if (Store) {
    // Checked before anything moves, so that a failed refresh leaves the old store whole.
    if (New->Count + CountMissing(*Store, *New) > MaxStoredSets) {
      FreeSetStore(New, FreeMsg);
      return Fail(ErrMsg, "Too many sets", Me);
    }
    for (int32_t Pos = 1; Pos <= Store->Count; ++Pos) {
      std::unique_ptr<TSetStoreRecxx>& Old = Store->Slots[Pos - 1];
      if (FindSetByKey(New.get(), Old->SetKey) != 0) continue;
      New->Slots[New->Count] = std::move(Old);
      ++New->Count;
    }
    // The moved-out slots are nil now; FreeSetStore skips them.
    FreeSetStore(Store, FreeMsg);
  }
  Store = std::move(New);
  return true;
}

}  // namespace tabulor
