// Reading a whole file into its file record, the housekeeping headers, order and release.
#include <algorithm>
#include <array>
#include <cassert>
#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <limits>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "har/harfile.h"
#include "records/lheyfile.h"
#include "support/ascii.h"
#include "support/errors.h"
#include "support/memstat.h"
#include "support/mystrucs.h"

namespace tabulor {
namespace {

// Reads a HAR file header by header into a THarFile, putting five named housekeeping headers in
// their own slots and the rest in the Heads list. ReadHarFile starts from a new record and
// discards it on failure; ReadMoreIntoHarFile adds to a record the caller already has. When the
// last header is in, CompleteHarFile totals the real values, creates missing housekeeping headers
// and sorts on request. NHeads and Heads must stay in step, since the loops index Heads by NHeads.
// Failures return false, and the callers on the way out add their own suffix to ErrMsg.
constexpr std::string_view kProgramStamp = "HARFILE 8/Apr/2013";
constexpr int32_t kCompilerWordLen = 6;

// The housekeeping slot that a header of this name belongs in, or nullptr for the list.
std::unique_ptr<THeadRecz>* HousekeepingSlot(THarFile& HarFile, std::string_view Name) {
  if (Name == "XXCD") return &HarFile.HeadXXCD;
  if (Name == "XXCR") return &HarFile.HeadXXCR;
  if (Name == "XXCP") return &HarFile.HeadXXCP;
  if (Name == "XXHS") return &HarFile.HeadXXHS;
  if (Name == "XXFF") return &HarFile.HeadXXFF;
  // Other names beginning with "XX" also end up here and join the list, which is why MoveXXToFront
  // has work to do.
  return nullptr;
}

// Without the unsigned cast, bytes above 127 would be negative where char is signed and would
// count as blanks.
bool IsBlankOrControl(char C) { return static_cast<unsigned char>(C) <= 32; }

// A 1C string vector of entries 1..Strings.size(); false with AllocPStrVec's message.
template <size_t N>
bool MakeStrings(TPStrVec& Vec, const std::array<std::string, N>& Strings, std::string& ErrMsg) {
  if (!AllocPStrVec(Vec, static_cast<int32_t>(N), ErrMsg)) return false;
  for (size_t I = 0; I < N; ++I) Vec[static_cast<int64_t>(I) + 1] = Strings[I];
  return true;
}

// The input file, closed on every way out.
struct TOpenFile {
  TInFile File;
  TOpenFile() = default;
  // A copy would close the same file a second time from its own destructor.
  TOpenFile(const TOpenFile&) = delete;
  TOpenFile& operator=(const TOpenFile&) = delete;
  ~TOpenFile() { CloseInFile(File); }
};

}  // namespace

// Clang is tested first because it defines __GNUC__ as well and would otherwise be reported as
// GCC.
std::string CompilerWord() {
#if defined(__clang__)
  std::string Word = "CLANG";
#elif defined(__GNUC__)
  std::string Word = "GCC";
#elif defined(_MSC_VER)
  std::string Word = "MSVC";
#elif defined(TABULOR_COMPILER_ID)
  std::string Word;
  for (const char C : std::string_view(TABULOR_COMPILER_ID)) {
    const char Upper = AsciiUpper(C);
    // Only letters are kept, and the resize below also cuts long names: "IntelLLVM" becomes
    // "INTELLLVM" and then "INTELL".
    if (Upper >= 'A' && Upper <= 'Z') Word.push_back(Upper);
  }
#else
  std::string Word;
#endif
  if (Word.empty()) Word = "UNKNWN";
  // Six characters: shorter names are padded on the right with blanks.
  Word.resize(kCompilerWordLen, ' ');
  return Word;
}

bool IsXXHead(const THeadRecz* Header) {
  return Header != nullptr && Header->HeadName.size() >= 2 && Header->HeadName[0] == 'X' &&
         Header->HeadName[1] == 'X';
}

void MoveXXToFront(THarFile& HarFile) {
  // The leading "XX" headers stay; the other "XX" headers follow them in the reverse of their
  // order (as moving each from the back of the list to the front would leave them), then the
  // rest in order. Partitioning gives that without moving the list once per header.
  auto& Heads = HarFile.Heads;
  const auto End = Heads.begin() + std::min<int64_t>(HarFile.NHeads, std::ssize(Heads));
  const auto IsXX = [](const std::unique_ptr<THeadRecz>& H) { return IsXXHead(H.get()); };
  // For XX1, A, XX2, B, XX3 the search stops at A. The partition then gives XX2, XX3, A, B, and
  // reversing its first two leaves XX1, XX3, XX2, A, B. A second call changes nothing, because all
  // "XX" headers lead by then.
  const auto Rest = std::find_if_not(Heads.begin(), End, IsXX);
  const auto Others = std::stable_partition(Rest, End, IsXX);
  std::reverse(Rest, Others);
}

bool sortheaders(THarFile* HarFile, std::string& ErrMsg) {
  ErrMsg.clear();
  if (HarFile == nullptr) {
    ErrMsg = "Error in [sortheaders]";
    return false;
  }
  MoveXXToFront(*HarFile);
  auto& Heads = HarFile->Heads;
  const int64_t N = HarFile->NHeads;
  int64_t Start = 0;
  while (Start < N && IsXXHead(Heads[static_cast<size_t>(Start)].get())) ++Start;
  // When every header is an "XX" header there is no remainder to sort, so the whole list is sorted
  // instead.
  if (Start == N) Start = 0;
  // Comb sort by name, byte by byte; equal names are not swapped.
  int64_t Gap = N - Start;
  bool Swapped = true;
  while (Gap > 1 || Swapped) {
    // The gap shrinks by a third each pass, for example 10, 6, 4, 2, 1, and cannot fall below 1
    // from here. At gap 1 the passes repeat until one makes no swap, which is what proves the
    // order. Headers of equal name may still change places relative to each other through swaps
    // across wider gaps.
    if (Gap > 1) Gap = Gap * 2 / 3;
    Swapped = false;
    for (int64_t J = Start; J + Gap < N; ++J) {
      auto& A = Heads[static_cast<size_t>(J)];
      auto& B = Heads[static_cast<size_t>(J + Gap)];
      if (A->HeadName > B->HeadName) {
        std::swap(A, B);
        Swapped = true;
      }
    }
  }
  return true;
}

bool IsTrumbelHistory(const THarFile* HarFile) {
  if (HarFile == nullptr || HarFile->HeadXXHS == nullptr) return false;
  const THeadRecz& H = *HarFile->HeadXXHS;
  // Strings count from entry 1, so the block needs at least two entries before StringRec[1] may be
  // read.
  if (!H.StringRec || H.NStrings < 1 || BlockCount(H.StringRec) < 2) return false;
  std::string_view First = H.StringRec[1];
  while (!First.empty() && IsBlankOrControl(First.front())) First.remove_prefix(1);
  while (!First.empty() && IsBlankOrControl(First.back())) First.remove_suffix(1);
  constexpr std::string_view kMark = "#TRUMBEL";
  // Only the start of the trimmed string must match, in either case: "  #Trumbel abc" qualifies.
  return First.size() >= kMark.size() && SameTextIgnoringCase(First.substr(0, kMark.size()), kMark);
}

void MarkTrumbelHeads(THarFile& HarFile) {
  if (!IsTrumbelHistory(&HarFile)) return;
  HarFile.TrumbelFile = 1;
  for (int32_t I = 0; I < HarFile.NHeads; ++I) {
    THeadRecz& H = *HarFile.Heads[static_cast<size_t>(I)];
    // A mark that is already 'p' or 'c' is kept, and a name under three characters cannot hold the
    // suffix taken below.
    if (H.TailMark == 'p' || H.TailMark == 'c' || H.LongName.size() <= 2) continue;
    const std::string_view Tail = std::string_view(H.LongName).substr(H.LongName.size() - 3);
    if (Tail == "(p)") H.TailMark = 'p';
    if (Tail == "(c)") H.TailMark = 'c';
  }
}

bool FreeHead(std::unique_ptr<THeadRecz>& Slot, std::string& ErrMsg) {
  ErrMsg.clear();
  // The header owns all its blocks; releasing it releases them.
  Slot.reset();
  return true;
}

// A null HarFile counts as already released. On success the caller's pointer is null.
bool FreeHarData(std::unique_ptr<THarFile>& HarFile, std::string& ErrMsg) {
  constexpr std::string_view Me = " [FreeHarData]";
  ErrMsg.clear();
  if (!HarFile) return true;
  THarFile& F = *HarFile;
  for (auto& Head : F.Heads) {
    if (!FreeHead(Head, ErrMsg)) return Up(ErrMsg, Me);
  }
  F.Heads.clear();
  F.NHeads = 0;
  for (auto* Slot : {&F.HeadXXHS, &F.HeadXXCD, &F.HeadXXCR, &F.HeadXXCP, &F.HeadXXFF}) {
    if (!FreeHead(*Slot, ErrMsg)) return Up(ErrMsg, Me);
  }
  HarFile.reset();
  return true;
}

// Builds a complete string header and puts it in Slot in place of what was there. Strings is taken
// over and left empty even when the call fails, so a caller cannot retry with the same vector.
bool Create1C(std::unique_ptr<THeadRecz>& Slot, std::string_view Name, std::string_view LongName,
              TPStrVec& Strings, int32_t NStrings, int32_t StringLength, std::string& ErrMsg) {
  constexpr std::string_view Me = " [Create1C]";
  TPStrVec Taken = std::move(Strings);
  Strings.reset();
  assert(BlockCount(Taken) == int64_t{NStrings} + 1);
  // The old header goes before the new one is built, so a later failure leaves the slot empty
  // rather than holding the old header.
  if (!FreeHead(Slot, ErrMsg)) return Up(ErrMsg, Me);
  std::unique_ptr<THeadRecz> Head;
  if (!SafeGetRec(Head, ErrMsg)) return Up(ErrMsg, Me);
  Head->HeadName = Name;
  Head->LongName = LongName;
  Head->HeadType = "1C";
  Head->StorageMethod = "FULL";
  Head->StringLength = StringLength;
  Head->NStrings = NStrings;
  Head->StringRec = std::move(Taken);
  if (!CompleteHeaderRecord(Head.get(), ErrMsg)) return Up(ErrMsg, Me);
  Slot = std::move(Head);
  return true;
}

bool CreateHistoryHeader(THarFile* HarFile, std::string& ErrMsg) {
  constexpr std::string_view Me = " [CreateHistoryHeader]";
  if (IsNilPtr(HarFile, ErrMsg)) return Up(ErrMsg, Me);
  // A history read from the file is kept; only a missing one is replaced by a header with no
  // strings.
  if (HarFile->HeadXXHS) return true;
  TPStrVec Strings;
  if (!AllocPStrVec(Strings, 0, ErrMsg)) return Up(ErrMsg, Me);
  if (!Create1C(HarFile->HeadXXHS, "XXHS", "File History", Strings, 0, 60, ErrMsg)) {
    return Up(ErrMsg, Me);
  }
  return true;
}

bool SetCreationDateHeader(THarFile* HarFile, std::string_view TimeText, std::string& ErrMsg) {
  constexpr std::string_view Me = " [SetCreationDateHeader]";
  if (IsNilPtr(HarFile, ErrMsg)) return Up(ErrMsg, Me);
  TPStrVec Strings;
  const std::array<std::string, 1> Texts = {"at " + std::string(TimeText)};
  if (!MakeStrings(Strings, Texts, ErrMsg) ||
      !Create1C(HarFile->HeadXXCD, "XXCD", "Creation Date and Time", Strings, 1, 70, ErrMsg)) {
    return Up(ErrMsg, Me);
  }
  return true;
}

// Fills two slots, XXCR and then XXCP. If the second fails, the new XXCR stays in place.
bool SetCreatingProgHeader(THarFile* HarFile, std::string_view ProgText, std::string& ErrMsg) {
  constexpr std::string_view Me = " [SetCreatingProgHeader]";
  if (IsNilPtr(HarFile, ErrMsg)) return Up(ErrMsg, Me);
  TPStrVec Prog;
  const std::array<std::string, 2> ProgTexts = {std::string(ProgText), std::string(kProgramStamp)};
  if (!MakeStrings(Prog, ProgTexts, ErrMsg) ||
      !Create1C(HarFile->HeadXXCR, "XXCR", "Creating Program", Prog, 2, 70, ErrMsg)) {
    return Up(ErrMsg, Me);
  }
  TPStrVec Compiler;
  const std::array<std::string, 1> CompilerTexts = {CompilerWord()};
  if (!MakeStrings(Compiler, CompilerTexts, ErrMsg) ||
      !Create1C(HarFile->HeadXXCP, "XXCP", "compiler used to make EXE which created this file",
                Compiler, 1, kCompilerWordLen, ErrMsg)) {
    return Up(ErrMsg, Me);
  }
  return true;
}

bool CompleteHarFile(THarFile* HarFile, bool SortHeads, std::string& ErrMsg) {
  constexpr std::string_view Me = " [CompleteHarFile]";
  if (IsNilPtr(HarFile, ErrMsg)) return Up(ErrMsg, Me);
  constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
  int64_t Total = 0;
  for (int32_t I = 0; I < HarFile->NHeads; ++I) {
    const THeadRecz& H = *HarFile->Heads[static_cast<size_t>(I)];
    if (!H.IsReal || H.NumVals <= 0) continue;
    // The sum stops at the largest int64_t instead of overflowing. Comparing with kMax - Total is
    // sound because Total stays within 0..kMax. The whole list is summed anew, so headers from
    // earlier reads are included.
    Total = H.NumVals > kMax - Total ? kMax : Total + H.NumVals;
  }
  HarFile->TotalReals = static_cast<double>(Total);
  if (!CreateHistoryHeader(HarFile, ErrMsg)) return Up(ErrMsg, Me);
  if (!HarFile->HeadXXCD && !SetCreationDateHeader(HarFile, "unknown time", ErrMsg)) {
    return Up(ErrMsg, Me);
  }
  // XXCR alone decides: when it is missing, an XXCP read from the file is replaced too, and when
  // it is present, a missing XXCP is not added.
  if (!HarFile->HeadXXCR && !SetCreatingProgHeader(HarFile, "unknown", ErrMsg)) {
    return Up(ErrMsg, Me);
  }
  if (SortHeads && !sortheaders(HarFile, ErrMsg)) return Up(ErrMsg, Me);
  return true;
}

// On failure the headers already placed stay in HarFile, so the caller must decide what becomes of
// a partly filled record.
bool ReadMoreIntoHarFile(TInSource& In, THarFile* HarFile, bool SortHeads, bool IgnoreBad,
                         bool& HadBad, std::string& ErrMsg) {
  constexpr std::string_view Me = " [ReadMoreIntoHarFile]";
  HadBad = false;
  if (IsNilPtr(HarFile, ErrMsg)) return Up(ErrMsg, Me);
  const int32_t SizeKB = BytesToKB(InSourceBytes(In));
  if (SizeKB < 0) return Fail(ErrMsg, "File " + In.Name + " does not exist. ", Me);
  // The file's size serves as an estimate of the memory needed, so a file too large is refused
  // before it is opened.
  if (MemAvailKB() < SizeKB) {
    return Fail(ErrMsg, "Insufficent Memory to read HAR file " + In.Name, Me);
  }
  TOpenFile Open;
  bool Fujitsu = false;
  if (!OpenLaheyFile(Open.File, In, Fujitsu, ErrMsg)) return Up(ErrMsg, Me);
  HarFile->OldLahey = Fujitsu ? 0 : 1;
  for (;;) {
    // The header being read is owned here until it is placed.
    std::unique_ptr<THeadRecz> Head;
    if (!SafeGetRec(Head, ErrMsg)) return Up(ErrMsg, Me);
    bool Found = false;
    bool Bad = false;
    if (!GetHeaderRecord(Open.File, Found, Bad, Fujitsu, IgnoreBad, Head.get(), ErrMsg)) {
      return Up(ErrMsg, Me);
    }
    // This is noted before the test of Found, so a bad header reported along with the end of the
    // file still counts.
    if (Bad) HadBad = true;
    if (!Found) break;
    if (!ReadHeaderData(Open.File, Head.get(), Fujitsu, ErrMsg)) return Up(ErrMsg, Me);
    if (std::unique_ptr<THeadRecz>* Slot = HousekeepingSlot(*HarFile, Head->HeadName)) {
      // A repeated housekeeping header: the later one takes the slot, the earlier is released.
      *Slot = std::move(Head);
      continue;
    }
    // Housekeeping headers have already left through the branch above, so only list headers count
    // towards the limit.
    if (HarFile->NHeads >= MaxHeads) {
      return Fail(ErrMsg, "Too many headers: max is " + std::to_string(MaxHeads), Me);
    }
    HarFile->Heads.push_back(std::move(Head));
    ++HarFile->NHeads;
  }
  if (!CompleteHarFile(HarFile, SortHeads, ErrMsg)) return Up(ErrMsg, Me);
  CloseInFile(Open.File);
  return true;
}

bool ReadHarFile(TInSource& In, std::unique_ptr<THarFile>& HarFile, bool SortHeads, bool IgnoreBad,
                 bool& HadBad, std::string& ErrMsg) {
  constexpr std::string_view Me = " [ReadHarFile]";
  HadBad = false;
  if (!SafeGetRec(HarFile, ErrMsg)) return Up(ErrMsg, Me);
  if (!ReadMoreIntoHarFile(In, HarFile.get(), SortHeads, IgnoreBad, HadBad, ErrMsg)) {
    Up(ErrMsg, Me);
    // FreeHarData clears the message it is given, so it gets its own string and the reason for the
    // failed read survives in ErrMsg.
    std::string FreeMsg;
    if (!FreeHarData(HarFile, FreeMsg)) HarFile.reset();
    return false;
  }
  // After a sorted read this changes nothing; after an unsorted one it is what brings the "XX"
  // headers forward.
  MoveXXToFront(*HarFile);
  // The marks depend on the history header, so they can be set only once the whole file is in.
  MarkTrumbelHeads(*HarFile);
  return true;
}

bool ReadMoreIntoHarFile(const std::string& FileName, THarFile* HarFile, bool SortHeads,
                         bool IgnoreBad, bool& HadBad, std::string& ErrMsg) {
  TInSource In;
  (void)OpenInSource(In, FileName);  // one that cannot be opened is refused with its message
  return ReadMoreIntoHarFile(In, HarFile, SortHeads, IgnoreBad, HadBad, ErrMsg);
}

bool ReadHarFile(const std::string& FileName, std::unique_ptr<THarFile>& HarFile, bool SortHeads,
                 bool IgnoreBad, bool& HadBad, std::string& ErrMsg) {
  TInSource In;
  (void)OpenInSource(In, FileName);
  return ReadHarFile(In, HarFile, SortHeads, IgnoreBad, HadBad, ErrMsg);
}

}  // namespace tabulor
