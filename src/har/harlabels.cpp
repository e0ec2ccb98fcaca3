// The set labels of real arrays: the set-label record, its element lists and the blank labelling.
#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>

#include "har/hardata.h"
#include "records/lheyfile.h"
#include "support/ascii.h"
#include "support/errors.h"
#include "support/mystrucs.h"
#include "support/namechars.h"
#include "support/ptrarith.h"

namespace tabulor {
namespace {

constexpr int32_t kMaxLabelledDims = 7;
constexpr int32_t kMaxElementNames = 15;
constexpr int32_t kMaxNameLen = 255;
constexpr size_t kShortNameLen = 12;
constexpr size_t kFullNameLen = 40;
constexpr int64_t kMaxInt32 = std::numeric_limits<int32_t>::max();

// A name field with everything but name characters deleted (blanks included, so trailing
// blanks go too).
std::string CleanName(const uint8_t* Field, int32_t Len) {
  std::string Name;
  Name.reserve(static_cast<size_t>(Len));
  for (int32_t I = 0; I < Len; ++I) {
    const auto C = static_cast<char>(Field[I]);
    if (LegalNameChars.Has(C)) Name.push_back(C);
  }
  return Name;
}

// Takes the fields of one record in order, refusing any field that runs past its end. Offsets
// count from the start of the record's content, the 4 unread bytes included.
class TFieldCursor {
 public:
  TFieldCursor(const uint8_t* Prefix, int32_t RecLen) : Cur_(Prefix), RecLen_(RecLen) {}

  // False, with "Record too Short " + RecLen + "/" + needed in ErrMsg, when Bytes more bytes are
  // not there; otherwise the field's start, and the cursor moves past it.
  [[nodiscard]] bool Take(int64_t Bytes, const uint8_t*& Field, std::string& ErrMsg) {
    if (Bytes < 0 || Off_ + Bytes > RecLen_) {
      ErrMsg = "Record too Short " + std::to_string(RecLen_) + "/" + std::to_string(Off_ + Bytes);
      return false;
    }
    Field = Cur_;
    Cur_ += Bytes;
    Off_ += Bytes;
    return true;
  }
  [[nodiscard]] bool Long(int32_t& V, std::string& ErrMsg) {
    const uint8_t* F = nullptr;
    if (!Take(4, F, ErrMsg)) return false;
    V = PeekLong(F);
    return true;
  }
  [[nodiscard]] bool Bool(bool& V, std::string& ErrMsg) {
    const uint8_t* F = nullptr;
    if (!Take(4, F, ErrMsg)) return false;
    V = NextBool(F);
    return true;
  }

 private:
  const uint8_t* Cur_;
  int64_t RecLen_;
  int64_t Off_ = 4;
};

// The number of elements of dimension K as the element lists count them.
int64_t ListSize(int32_t K, const TDims7& Dims, bool IsV3, const TV3Head& V3Head) {
  return IsV3 ? V3Head.V3DimSize[static_cast<size_t>(K)] : Dims[static_cast<size_t>(8 - K)];
}

// No list in any slot, and in every field of the labelling the mark of a field left unread.
void ResetLabels(TSetInfo& SetInfo, std::array<TPStrVec, 8>& ElementNames) {
  for (TPStrVec& Slot : ElementNames) Slot.reset();
  SetInfo = TSetInfo{};
  for (size_t K = 1; K <= 7; ++K) {
    SetInfo.DimSetNames[K].assign(1, '?');
    SetInfo.RDelst[K] = '!';
    SetInfo.DimElementNames[K].assign(1, '#');
  }
}

// The name lengths of the description, each 0..kMaxNameLen.
bool CheckNameLengths(const TV3Sizes& V3Sizes, std::string& ErrMsg) {
  return CheckRange(V3Sizes.CoefNameLen, 0, kMaxNameLen, "Coefficient name length", ErrMsg) &&
         CheckRange(V3Sizes.SetNameLen, 0, kMaxNameLen, "Set name length", ErrMsg) &&
         CheckRange(V3Sizes.ElemNameLen, 0, kMaxNameLen, "Set element length", ErrMsg);
}

// The record's first fields: SetsToRead, LeadFlag and AcDim.
bool ReadLabelCounts(TFieldCursor& Rec, TSetInfo& SetInfo, int32_t& SetsToRead,
                     std::string& ErrMsg) {
  if (!Rec.Long(SetsToRead, ErrMsg) || !Rec.Bool(SetInfo.LeadFlag, ErrMsg) ||
      !Rec.Long(SetInfo.AcDim, ErrMsg)) {
    return false;
  }
  // The record may describe up to 15 dimensions; the header's slots hold only seven.
  return CheckRange(SetInfo.AcDim, 0, MaxV3Dims, "AcDim", ErrMsg) &&
         CheckRange(SetInfo.AcDim, 0, kMaxLabelledDims, "AcDim", ErrMsg);
}

// The coefficient's name and flag, then the set name and the kind of each dimension, the names
// C and S bytes long.
bool ReadCoefAndSets(TFieldCursor& Rec, int32_t C, int32_t S, TSetInfo& SetInfo,
                     std::string& ErrMsg) {
  const uint8_t* Field = nullptr;
  if (!Rec.Take(C, Field, ErrMsg)) return false;
  SetInfo.FullCoefName = CleanName(Field, C).substr(0, kFullNameLen);
  SetInfo.CoefName = SetInfo.FullCoefName.substr(0, kShortNameLen);
  if (!Rec.Bool(SetInfo.CoefFlag, ErrMsg)) return false;
  for (int32_t K = 1; K <= SetInfo.AcDim; ++K) {
    if (!Rec.Take(S, Field, ErrMsg)) return false;
    const auto Slot = static_cast<size_t>(K);
    SetInfo.FullSetNames[Slot] = CleanName(Field, S).substr(0, kFullNameLen);
    SetInfo.DimSetNames[Slot] = SetInfo.FullSetNames[Slot].substr(0, kShortNameLen);
  }
  if (!Rec.Take(SetInfo.AcDim, Field, ErrMsg)) return false;
  for (int32_t K = 1; K <= SetInfo.AcDim; ++K) {
    const auto Slot = static_cast<size_t>(K);
    SetInfo.FullRDelst[Slot] = static_cast<char>(Field[K - 1]);
    SetInfo.RDelst[Slot] = SetInfo.FullRDelst[Slot];
  }
  return true;
}

// The size of each dimension, 8 bytes in a version-3 header and 4 in others; it must fit in 32
// bits.
bool ReadSetSizes(TFieldCursor& Rec, bool IsV3, TSetInfo& SetInfo, std::string& ErrMsg) {
  const int32_t W = IsV3 ? 8 : 4;
  for (int32_t K = 1; K <= SetInfo.AcDim; ++K) {
    const uint8_t* Field = nullptr;
    if (!Rec.Take(W, Field, ErrMsg)) return false;
    const int64_t Size = IsV3 ? PeekInt64(Field) : PeekLong(Field);
    if (!CheckRange(Size, std::numeric_limits<int32_t>::min(), kMaxInt32, "Set size", ErrMsg)) {
      return false;
    }
    SetInfo.FullSetSizes[static_cast<size_t>(K)] = Size;
    SetInfo.DimSetSizes[static_cast<size_t>(K)] = static_cast<int32_t>(Size);
  }
  return true;
}

// NEltrd and the names of the single elements, E bytes each.
bool ReadSingleElements(TFieldCursor& Rec, int32_t E, TSetInfo& SetInfo, std::string& ErrMsg) {
  if (!Rec.Long(SetInfo.NEltrd, ErrMsg)) return false;
  // More names than the labelling holds are refused here; fewer than none mean no name, and the
  // count check after the walk refuses them.
  if (!CheckRange(SetInfo.NEltrd, std::numeric_limits<int32_t>::min(), kMaxElementNames, "NEltrd",
                  ErrMsg)) {
    return false;
  }
  for (int32_t X = 1; X <= SetInfo.NEltrd; ++X) {
    const uint8_t* Field = nullptr;
    if (!Rec.Take(E, Field, ErrMsg)) return false;
    const auto Slot = static_cast<size_t>(X);
    SetInfo.FullElementNames[Slot] = CleanName(Field, E).substr(0, kFullNameLen);
    if (X <= 7) SetInfo.DimElementNames[Slot] = SetInfo.FullElementNames[Slot].substr(0, 12);
  }
  return true;
}

// The set-label record, field by field into SetInfo; SetsToRead is kept for the count check.
bool ReadLabelRecord(TInFile& File, const TV3Sizes& V3Sizes, bool IsV3, bool Fujitsu,
                     TSetInfo& SetInfo, int32_t& SetsToRead, std::string& ErrMsg) {
  const uint8_t* Prefix = nullptr;
  const uint8_t* Data = nullptr;
  int32_t NElems = 0;
  if (!GetRecBuf(File, Prefix, 0, Data, NElems, 1, Fujitsu, ErrMsg)) return false;
  TFieldCursor Rec(Prefix, NElems + 4);
  return ReadLabelCounts(Rec, SetInfo, SetsToRead, ErrMsg) &&
         ReadCoefAndSets(Rec, V3Sizes.CoefNameLen, V3Sizes.SetNameLen, SetInfo, ErrMsg) &&
         ReadSetSizes(Rec, IsV3, SetInfo, ErrMsg) &&
         ReadSingleElements(Rec, V3Sizes.ElemNameLen, SetInfo, ErrMsg);
}

// Where the element lists come from: the file after the set-label record, and the header's sizes.
struct TListSource {
  TInFile& File;
  const TDims7& Dims;
  bool IsV3;
  const TV3Head& V3Head;
  int32_t ElemNameLen;
  bool Fujitsu;
};

// The list of 'k' dimension Dim: a copy of the list of the first earlier 'k' dimension with the
// same set name, else read from the file (Read counts the lists read). One set name with two
// sizes fails.
bool ReadOrShareList(const TListSource& Src, const TSetInfo& SetInfo, int32_t Dim,
                     std::array<TPStrVec, 8>& Lists, int32_t& Read, std::string& ErrMsg) {
  const auto D = static_cast<size_t>(Dim);
  const int64_t Size = ListSize(Dim, Src.Dims, Src.IsV3, Src.V3Head);
  if (!CheckRange(Size, 0, kMaxInt32, "Set size", ErrMsg)) return false;
  int32_t Same = 0;
  for (int32_t P = 1; P < Dim; ++P) {
    const auto PD = static_cast<size_t>(P);
    if (SetInfo.RDelst[PD] != 'k' || SetInfo.DimSetNames[PD] != SetInfo.DimSetNames[D]) continue;
    if (ListSize(P, Src.Dims, Src.IsV3, Src.V3Head) != Size) {
      ErrMsg = "Set " + SetInfo.DimSetNames[D] + " has 2 different sizes in same header. ";
      return false;
    }
    if (Same == 0) Same = P;
  }
  const auto N = static_cast<int32_t>(Size);
  TPStrVec& List = Lists[static_cast<size_t>(8 - Dim)];
  if (Same != 0) {
    int32_t MaxLen = 0;
    return DupePStrVec(Lists[static_cast<size_t>(8 - Same)], List, MaxLen, N, ErrMsg);
  }
  ++Read;
  return GetHarStrings(Src.File, List, N, Src.ElemNameLen, Src.IsV3, Src.Fujitsu, ErrMsg);
}

// The list of an 'e' dimension: the name of single element J. A dimension beyond the names read
// gets no list: the count check after the walk refuses the labelling.
bool SingleElementList(const TSetInfo& SetInfo, int32_t J, TPStrVec& List, std::string& ErrMsg) {
  if (J > SetInfo.NEltrd) return true;
  if (!AllocPStrVec(List, 1, ErrMsg)) return false;
  List[1] = TrimTrailingBlanks(SetInfo.DimElementNames[static_cast<size_t>(J)]);
  return true;
}

// The list of each dimension by its kind, in dimension order; J counts the 'e' dimensions, K
// the lists read from the file. Kind 'n' becomes 'u'.
bool ReadElementLists(const TListSource& Src, TSetInfo& SetInfo, std::array<TPStrVec, 8>& Lists,
                      int32_t& J, int32_t& K, std::string& ErrMsg) {
  for (int32_t Dim = 1; Dim <= SetInfo.AcDim; ++Dim) {
    char& Kind = SetInfo.RDelst[static_cast<size_t>(Dim)];
    switch (Kind) {
      case 'k':
        if (!ReadOrShareList(Src, SetInfo, Dim, Lists, K, ErrMsg)) return false;
        break;
      case 'u':
        break;
      case 'n':
        Kind = 'u';
        break;
      case 'e':
        if (!SingleElementList(SetInfo, ++J, Lists[static_cast<size_t>(8 - Dim)], ErrMsg)) {
          return false;
        }
        break;
      default:
        ErrMsg = "RDelst not k, e, u or n";
        return false;
    }
  }
  return true;
}

}  // namespace

bool CheckRange(int64_t Value, int64_t Min, int64_t Max, std::string_view What,
                std::string& ErrMsg) {
  ErrMsg.clear();
  if (Value < Min) {
    ErrMsg.assign(What).append(" too small=" + std::to_string(Value) + " but min is " +
                               std::to_string(Min));
    return false;
  }
  if (Value > Max) {
    ErrMsg.assign(What).append(" too large=" + std::to_string(Value) + " but max is " +
                               std::to_string(Max));
    return false;
  }
  return true;
}

std::string UnkSetName(int64_t Size) { return "Unk" + std::to_string(Size); }

void BlankSetInfo(int32_t NDim, TSetInfo& SetInfo) {
  SetInfo.LeadFlag = true;
  SetInfo.CoefFlag = false;
  SetInfo.AcDim = NDim;
  SetInfo.CoefName.clear();
  SetInfo.NEltrd = 0;
  for (size_t K = 1; K <= 7; ++K) {
    SetInfo.DimSetNames[K].clear();
    SetInfo.RDelst[K] = 'u';
    SetInfo.DimElementNames[K].clear();
    SetInfo.DimSetSizes[K] = 0;
  }
}

bool GetOrgREData(TInFile& File, const TDims7& Dims, TSetInfo& SetInfo,
                  std::array<TPStrVec, 8>& ElementNames, bool IsV3, const TV3Sizes& V3Sizes,
                  const TV3Head& V3Head, bool Fujitsu, std::string& ErrMsg) {
  constexpr std::string_view Me = " [GetOrgREData]";
  ErrMsg.clear();
  ResetLabels(SetInfo, ElementNames);
  int32_t SetsToRead = 0;
  if (!CheckNameLengths(V3Sizes, ErrMsg) ||
      !ReadLabelRecord(File, V3Sizes, IsV3, Fujitsu, SetInfo, SetsToRead, ErrMsg)) {
    return Up(ErrMsg, Me);
  }
  // The element lists: built here and handed over only when the whole labelling has been read.
  std::array<TPStrVec, 8> Lists;
  int32_t J = 0;
  int32_t K = 0;
  const TListSource Src{File, Dims, IsV3, V3Head, V3Sizes.ElemNameLen, Fujitsu};
  if (!ReadElementLists(Src, SetInfo, Lists, J, K, ErrMsg)) return Up(ErrMsg, Me);
  if (J != SetInfo.NEltrd) {
    ErrMsg =
        "neltrd mismatch: J=" + std::to_string(J) + ",NEltrd=" + std::to_string(SetInfo.NEltrd);
    return Up(ErrMsg, Me);
  }
  if (K != SetsToRead) return Fail(ErrMsg, "SetsToRead mismatch", Me);
  ElementNames = std::move(Lists);
  return true;
}

bool TransferREData(TSetInfo& SetInfo, int32_t& NDim, std::array<TPStrVec, 8>& ElementNames,
                    std::array<std::string, 8>& SetNames, const TDims7& Dims, std::string& ErrMsg) {
  ErrMsg.clear();
  const int32_t Last = std::min(SetInfo.AcDim, kMaxLabelledDims);
  for (int32_t K = 1; K <= Last; ++K) {
    const auto D = static_cast<size_t>(K);
    const auto Slot = static_cast<size_t>(8 - K);
    if (SetInfo.RDelst[D] == 'u' &&
        SameTextIgnoringCase(SetInfo.DimSetNames[D], UnkSetName(Dims[Slot]))) {
      SetInfo.DimSetNames[D].clear();
    }
  }
  NDim = SetInfo.AcDim;
  for (int32_t K = 1; K <= Last; ++K) {
    const auto D = static_cast<size_t>(K);
    const auto Slot = static_cast<size_t>(8 - K);
    SetNames[Slot] = SetInfo.DimSetNames[D];
    if (SetInfo.RDelst[D] == 'e' && BlockCount(ElementNames[Slot]) >= 2) {
      SetNames[Slot] = ElementNames[Slot][1].substr(0, kShortNameLen);
    }
  }
  return true;
}

bool GetREData(TInFile& File, TSetInfo& SetInfo, int32_t& NDim, const TDims7& Dims,
               std::array<TPStrVec, 8>& ElementNames, std::array<std::string, 8>& SetNames,
               bool IsV3, const TV3Sizes& V3Sizes, const TV3Head& V3Head, bool Fujitsu,
               std::string& ErrMsg) {
  constexpr std::string_view Me = " [GetREData]";
  if (!GetOrgREData(File, Dims, SetInfo, ElementNames, IsV3, V3Sizes, V3Head, Fujitsu, ErrMsg)) {
    return Up(ErrMsg, Me);
  }
  return TransferREData(SetInfo, NDim, ElementNames, SetNames, Dims, ErrMsg);
}

bool TurnRLtoRE(THeadRecz* Header, std::string& ErrMsg) {
  constexpr std::string_view Me = " [TurnRLtoRE]";
  if (IsNilPtr(Header, ErrMsg)) return Up(ErrMsg, Me);
  BlankSetInfo(Header->NDim, Header->SetInfo);
  if (Header->HeadType == "RL") {
    Header->HeadType = "RE";
  } else if (Header->HeadType == "DL") {
    Header->HeadType = "DE";
  } else {
    return Fail(ErrMsg, "UnExpected header type " + Header->HeadType, Me);
  }
  Header->IsReal = true;
  Header->HasSets = true;
  return true;
}

}  // namespace tabulor
