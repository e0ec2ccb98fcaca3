// The directory records of a header: name, description, version-3 description and completion.
#include "har/hardir.h"

#include <array>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <utility>

#include "har/hardata.h"
#include "har/harmodel.h"
#include "records/lheyfile.h"
#include "support/ascii.h"
#include "support/errors.h"
#include "support/mystrucs.h"
#include "support/namechars.h"
#include "support/newdim.h"
#include "support/ptrarith.h"

namespace tabulor {
namespace {

// Three places depend on this width: the 70 bytes GetDesc cuts out after the type and storage, the
// limit CouldBeV1Header sets, and the length CompleteHeaderRecord truncates to.
constexpr int32_t kMaxLongNameLen = 70;
constexpr int32_t kMaxShortNameLen = 12;
constexpr int32_t kMaxV1Dims = 7;
// Integer data is kept as NRows by NCols, so there is no place for a third dimension.
constexpr int32_t kMaxIntDims = 2;
constexpr int64_t kMaxInt32 = std::numeric_limits<int32_t>::max();
// Record F: V3Type (2 bytes), the storage word (4), V3NDim (4), after the 4 unread bytes.
constexpr int64_t kV3FFixedBytes = 14;

// A name length of a version-3 description: a negative one can never be a field width. The
// limits of the version-1 model are the fit test's. False with the message, without suffix.
bool CheckNameLen(int32_t Len, std::string_view What, std::string& ErrMsg) {
  return CheckRange(Len, 0, kMaxInt32, What, ErrMsg);
}

// Whether the set-label fields of a version-3 header are narrow enough to be read at all.
bool LabelWidthsFit(const TV3Sizes& V3Sizes) {
  // The long name length and the dimension count are left out because they are not widths of
  // set-label fields. CouldBeV1Header uses the same three limits, so a false result here means
  // that it refuses the header too.
  return V3Sizes.CoefNameLen <= kMaxShortNameLen && V3Sizes.SetNameLen <= kMaxShortNameLen &&
         V3Sizes.ElemNameLen <= kMaxShortNameLen;
}

// The failure of GetHeaderDetails: its text so far behind the "At header " line.
bool FailAtHeader(std::string_view Name, std::string& ErrMsg) {
  // The text is built in a separate string because ErrMsg is itself appended in the middle of it.
  std::string Text = "At header ";
  Text.append(Name).append(CRLF).append(ErrMsg).append(" [GetHeaderDetails]");
  ErrMsg = std::move(Text);
  return false;
}

// The failure of GetHeaderDetails for a version-3 header that the version-1 model cannot hold,
// around the reason CouldBeV1Header gave in ErrMsg.
bool FailCannotProcess(const THeadRecz& H, std::string_view Name, std::string& ErrMsg) {
  // The reason in ErrMsg becomes the second line of this text. FailAtHeader then puts its own line
  // in front and the suffix behind, so the header is named twice.
  std::string Text = "Cannnot yet process this V3 Data Type \"";
  Text.append(H.V3Head.V3Type).append("\" at header ").append(H.HeadName).append(CRLF);
  Text.append(ErrMsg).append(CRLF);
  Text.append("You may need a later program version to read this file");
  ErrMsg = std::move(Text);
  return FailAtHeader(Name, ErrMsg);
}

// Dims from the sizes of dimensions 1 to 7 of a version-3 description (checked to fit 32 bits).
void TakeV3Dims(const TV3Head& V3Head, TDims7& Dims) {
  // Dims runs backwards: dimension 1 is in slot 7 and dimension 7 in slot 1. ReadHAV3Info sets the
  // sizes beyond V3NDim to 1, so a 3 by 4 header gives Dims[7]=3, Dims[6]=4 and 1 in slots 5 to 1.
  for (int32_t K = 1; K <= kMaxV1Dims; ++K) {
    Dims[static_cast<size_t>(8 - K)] =
        static_cast<int32_t>(V3Head.V3DimSize[static_cast<size_t>(K)]);
  }
}

}  // namespace

int64_t ProductOfDims(const TDims7& Dims, int32_t NDim) {
  constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
  // The cap keeps slot 8 - K at 1 or above; a larger NDim would index below the slots in use.
  const int32_t Last = NDim < kMaxV1Dims ? NDim : kMaxV1Dims;
  int64_t Product = 1;
  bool Saturated = false;
  for (int32_t K = 1; K <= Last; ++K) {
    const int64_t D = Dims[static_cast<size_t>(8 - K)];
    // A zero size gives 0 even when earlier sizes have already saturated the product.
    if (D == 0) return 0;
    // D is already 64 bits wide, so negating the smallest 32-bit value does not overflow.
    const int64_t Magnitude = D < 0 ? -D : D;
    const int64_t Have = Product < 0 ? -Product : Product;
    // Dividing first shows whether the multiplication would overflow without performing it. Once
    // saturated, later sizes can change only the sign, unless one of them is 0.
    if (Saturated || Have > kMax / Magnitude) {
      Saturated = true;
      // The negative bound is -kMax and not the type's minimum, because the next pass negates
      // Product and the minimum has no positive counterpart.
      Product = (Product < 0) != (D < 0) ? -kMax : kMax;
    } else {
      Product *= D;
    }
  }
  return Product;
}

// A value equal to the limit passes, and negative values pass too, so a lower bound needs a
// separate check. A length of 80 against 70 gives "Longname length 80 exceeds current limit=70".
bool CheckLimit(int64_t Value, int64_t Limit, std::string_view What, std::string& ErrMsg) {
  ErrMsg.clear();
  if (Value <= Limit) return true;
  ErrMsg.assign(What);
  ErrMsg.push_back(' ');
  ErrMsg.append(std::to_string(Value)).append(" exceeds current limit=");
  ErrMsg.append(std::to_string(Limit));
  return false;
}

bool FindNDim(const TDims7& Dims, int32_t& NDim, std::string& ErrMsg) {
  ErrMsg.clear();
  NDim = 0;
  // All seven slots are tested before any counting, since the second loop stops at the first size
  // that is not 1 and would miss a negative one behind it.
  for (size_t I = 1; I <= 7; ++I) {
    if (Dims[I] < 0) {
      ErrMsg = "Dimension < 0 [FindNDim]";
      return false;
    }
  }
  // The scan starts at dimension 7 and drops trailing sizes of 1. For 3 by 4 it stops at slot 6
  // and gives 8 - 6 = 2; for 3 by 1 it gives 1. Slot 7 ends the scan whatever it holds, so a
  // successful result is at least 1. A size of 0 counts as a dimension.
  for (size_t I = 1; I <= 7; ++I) {
    if (Dims[I] != 1 || I == 7) {
      NDim = static_cast<int32_t>(8 - I);
      break;
    }
  }
  return true;
}

void DimsToText(const TDims7& Dims, const std::array<std::string, 8>& SetNames, int32_t NDim,
                bool NumbersOnly, std::string& Text) {
  Text.clear();
  if (NDim <= 0) {
    Text.assign(1, '1');
    return;
  }
  // Slot 8 - k holds dimension k; seven slots are all there are.
  const int32_t Last = NDim < kMaxV1Dims ? NDim : kMaxV1Dims;
  for (int32_t K = 1; K <= Last; ++K) {
    const auto Slot = static_cast<size_t>(8 - K);
    if (K > 1) Text.push_back('*');
    // The choice is made per dimension, so names and numbers can mix: sizes 3 and 4 with the set
    // name "REG" on dimension 1 alone give "REG*4", or "3*4" with NumbersOnly.
    if (!NumbersOnly && !SetNames[Slot].empty()) {
      Text.append(SetNames[Slot]);
    } else {
      Text.append(std::to_string(Dims[Slot]));
    }
  }
}

bool GetIntsExpected(std::string_view Type, std::string_view Storage, int32_t& Count,
                     std::string& ErrMsg) {
  constexpr std::string_view Me = " [GetIntsExpected]";
  ErrMsg.clear();
  Count = 0;
  bool StorageOk = false;
  if (Type == "RL" || Type == "RE" || Type == "DL" || Type == "DE") {
    // Integer 0 plus the seven dimension sizes that GetHeaderDetails takes from Ints[1] to
    // Ints[7].
    Count = 8;
    StorageOk = Storage == "FULL" || Storage == "SPSE";
  } else if (Type == "1C" || Type == "2I" || Type == "2R") {
    // Integer 0 plus two sizes: string count and length for "1C", rows and columns for "2I" and
    // "2R".
    Count = 3;
    StorageOk = Storage == "FULL";
  } else {
    std::string Text = "Unrecognized Data Type ";
    Text.append(Type).append(CRLF);
    Text.append("You may be able to read this data using a more recent version of this program.");
    Text.append(CRLF);
    Text.append("The Gridlook option \"Ignore Bad Headers\" lets you see remaining good headers.");
    Text.append(CRLF);
    return Fail(ErrMsg, Text, Me);
  }
  if (!StorageOk) {
    // Count was set from the type before the storage method was judged, so it is taken back on
    // refusal.
    Count = 0;
    return Fail(ErrMsg, "Unrecognized Storage Method: " + std::string(Storage), Me);
  }
  return true;
}

bool ReadHAV3Info(TInFile& File, bool Fujitsu, TV3Head& V3Head, TV3Sizes& V3Sizes,
                  std::string& ErrMsg) {
  constexpr std::string_view Me = " [ReadHAV3Info]";
  ErrMsg.clear();
  const uint8_t* Prefix = nullptr;
  const uint8_t* Data = nullptr;
  int32_t NElems = 0;

  // Record A: the name lengths, none of which may be negative.
  if (!GetRecBuf(File, Prefix, 24, Data, NElems, 1, Fujitsu, ErrMsg)) return Up(ErrMsg, Me);
  // Five lengths follow this leading integer, which makes up the 24 bytes asked for: 4 + 5 * 4.
  if (PeekLong(Prefix) < 5) return Fail(ErrMsg, "expected Ints^[1]>=5", Me);
  TV3Sizes Sizes;
  Sizes.HeadNameLen = PeekLong(Prefix + 4);
  Sizes.LongNameLen = PeekLong(Prefix + 8);
  Sizes.SetNameLen = PeekLong(Prefix + 12);
  Sizes.ElemNameLen = PeekLong(Prefix + 16);
  Sizes.CoefNameLen = PeekLong(Prefix + 20);
  if (!CheckNameLen(Sizes.HeadNameLen, "Head name length", ErrMsg) ||
      !CheckNameLen(Sizes.LongNameLen, "Longname length", ErrMsg) ||
      !CheckNameLen(Sizes.CoefNameLen, "Coefficient name length", ErrMsg) ||
      !CheckNameLen(Sizes.SetNameLen, "Set name length", ErrMsg) ||
      !CheckNameLen(Sizes.ElemNameLen, "Set element length", ErrMsg)) {
    return Up(ErrMsg, Me);
  }

  // Record B, not used.
  if (!GetRecBuf(File, Prefix, 0, Data, NElems, 1, Fujitsu, ErrMsg)) return Up(ErrMsg, Me);
  // Record C: c, the number of records from D up to E.
  if (!GetRecBuf(File, Prefix, 8, Data, NElems, 1, Fujitsu, ErrMsg)) return Up(ErrMsg, Me);
  const int32_t C = PeekLong(Prefix);
  if (C < 1) return Fail(ErrMsg, "Expect 1 record here", Me);
  // Record D, then the c - 1 records after it, then E (the name): none is used.
  if (!GetRecBuf(File, Prefix, 4, Data, NElems, 1, Fujitsu, ErrMsg)) return Up(ErrMsg, Me);
  // The c passes cover the c - 1 extra records and the name together. With c = 3, two records are
  // passed over and the third pass reads E; with c = 1 the single pass reads E.
  for (int32_t I = 1; I <= C; ++I) {
    if (!GetRecBuf(File, Prefix, 0, Data, NElems, 1, Fujitsu, ErrMsg)) return Up(ErrMsg, Me);
  }

  // Record F: the type and the sizes.
  if (!GetRecBuf(File, Prefix, 0, Data, NElems, 1, Fujitsu, ErrMsg)) return Up(ErrMsg, Me);
  // NElems leaves out the 4 unread bytes, so they are added back to compare with lengths that
  // count them. The first test covers the fixed fields, which must be present before V3NDim can be
  // read and the full length worked out.
  const int64_t RecLen = int64_t{NElems} + 4;
  if (RecLen < kV3FFixedBytes) {
    ErrMsg = "Record too Short " + std::to_string(RecLen) + "/" + std::to_string(kV3FFixedBytes);
    return Up(ErrMsg, Me);
  }
  TV3Head Head;
  for (int I = 0; I < 2; ++I) {
    const auto Ch = static_cast<char>(Prefix[I]);
    // Characters outside the legal set are dropped, so V3Type may end up shorter than two
    // characters. GetHeaderDetails then tests the result with IsKnownV3Type.
    if (LegalNameChars.Has(Ch)) Head.V3Type.push_back(Ch);
  }
  Head.V3NDim = PeekLong(Prefix + 6);
  // This must come before V3NDim is used, since it sets both the length required of the record and
  // the number of sizes read from it.
  if (!CheckRange(Head.V3NDim, 0, MaxV3Dims, "V3NDim", ErrMsg)) return Up(ErrMsg, Me);
  // Each size takes 8 bytes: two dimensions need 14 + 16 = 30.
  const int64_t Needed = kV3FFixedBytes + int64_t{8} * Head.V3NDim;
  if (RecLen < Needed) {
    ErrMsg = "Record too Short " + std::to_string(RecLen) + "/" + std::to_string(Needed);
    return Up(ErrMsg, Me);
  }
  for (int32_t K = 1; K <= MaxV3Dims; ++K) {
    const auto Slot = static_cast<size_t>(K);
    if (K > Head.V3NDim) {
      // Filling the unused slots with 1 keeps them neutral in products and lets TakeV3Dims copy
      // seven sizes whatever V3NDim is.
      Head.V3DimSize[Slot] = 1;
      continue;
    }
    Head.V3DimSize[Slot] = PeekInt64(Prefix + 10 + int64_t{8} * (K - 1));
    // Sizes are stored in 64 bits but must fit 32, because TakeV3Dims narrows them without a check
    // of its own.
    if (!CheckRange(Head.V3DimSize[Slot], 0, kMaxInt32, "V3 dimension size", ErrMsg)) {
      return Up(ErrMsg, Me);
    }
  }

  // Record G (the long name) and record H, not used.
  if (!GetRecBuf(File, Prefix, 0, Data, NElems, 1, Fujitsu, ErrMsg)) return Up(ErrMsg, Me);
  if (!GetRecBuf(File, Prefix, 4, Data, NElems, 1, Fujitsu, ErrMsg)) return Up(ErrMsg, Me);
  // The caller's structures are written only after the last record has been read, so a failure at
  // any step leaves them as they were.
  V3Head = std::move(Head);
  V3Sizes = Sizes;
  return true;
}

bool GetDesc(TInFile& File, std::string& Type, std::string& Storage, std::string& LongName,
             std::array<int32_t, 16>& Ints, int32_t& NInts, bool Fujitsu, TV3Head& V3Head,
             TV3Sizes& V3Sizes, std::string& ErrMsg) {
  constexpr std::string_view Me = " [GetDesc]";
  ErrMsg.clear();
  Ints.fill(0);
  NInts = 0;
  const uint8_t* Prefix = nullptr;
  const uint8_t* Data = nullptr;
  int32_t NElems = 0;
  if (!GetRecBuf(File, Prefix, 76, Data, NElems, 4, Fujitsu, ErrMsg)) return Up(ErrMsg, Me);
  // The copies are needed because Prefix points into the read buffer, which ReadHAV3Info goes on
  // to reuse.
  const auto Text = [Prefix](int32_t Off, int32_t Len) {
    return std::string(reinterpret_cast<const char*>(Prefix + Off), static_cast<size_t>(Len));
  };
  Type = Text(0, 2);
  Storage = Text(2, 4);
  LongName = TrimTrailingBlanks(Text(6, 70));
  // The integers stay in RecBuf only until the next read: take them now.
  NInts = NElems;
  // Integers beyond the sixteenth are dropped, while NInts still reports how many the record
  // holds.
  const int32_t Deliver = NElems < 16 ? NElems : 16;
  for (int32_t I = 0; I < Deliver; ++I)
    Ints[static_cast<size_t>(I)] = PeekLong(Data + int64_t{4} * I);

  if (Type == "02") return Fail(ErrMsg, "Illegal data type " + Type, Me);
  V3Sizes = TV3Sizes{};
  // For "03" the storage method and the number of integers are not checked; the sizes come from
  // the records that follow.
  if (Type == "03") {
    if (!ReadHAV3Info(File, Fujitsu, V3Head, V3Sizes, ErrMsg)) return Up(ErrMsg, Me);
    return true;
  }
  int32_t Count = 0;
  if (!GetIntsExpected(Type, Storage, Count, ErrMsg)) return Up(ErrMsg, Me);
  // The count must match exactly. An "RE" record with 7 integers would otherwise leave Ints[7] at
  // its initial 0, which would pass for the size of dimension 7.
  if (NElems != Count) return Fail(ErrMsg, "Description Record wrong length", Me);
  return true;
}

bool CouldBeV1Header(const TV3Head& V3Head, const TV3Sizes& V3Sizes, std::string& V1Type,
                     std::string& ErrMsg) {
  constexpr std::string_view Me = " [CouldBeV1Header]";
  ErrMsg.clear();
  V1Type = "??";
  // The tests stop at the first failure, so ErrMsg describes that one. V3NDim is tested twice:
  // CheckLimit words the case of too many dimensions, and CheckRange also catches a negative
  // count.
  if (!CheckLimit(V3Sizes.LongNameLen, kMaxLongNameLen, "Longname length", ErrMsg) ||
      !CheckLimit(V3Sizes.CoefNameLen, kMaxShortNameLen, "Coefficient name length", ErrMsg) ||
      !CheckLimit(V3Sizes.SetNameLen, kMaxShortNameLen, "Set name length", ErrMsg) ||
      !CheckLimit(V3Sizes.ElemNameLen, kMaxShortNameLen, "Set element length", ErrMsg) ||
      !CheckLimit(V3Head.V3NDim, kMaxV1Dims, "Number of dimensions", ErrMsg) ||
      !CheckRange(V3Head.V3NDim, 0, kMaxV1Dims, "V3NDim", ErrMsg)) {
    return Up(ErrMsg, Me);
  }
  const std::string_view Code = V3Head.V3Type;
  if (IsIntType(Code)) {
    if (!CheckLimit(V3Head.V3NDim, kMaxIntDims, "Number of dimensions", ErrMsg)) {
      return Up(ErrMsg, Me);
    }
  } else if (IsCharType(Code)) {
    return Fail(ErrMsg, "v3 string type not yet supported", Me);
  }
  // Integer types give "2I" with or without set labels, while real and double types share "RE" or
  // "RL" according to whether they have labels. GetHeaderDetails keeps the finer code in OrigType.
  if (IsIntType(Code)) {
    V1Type = "2I";
  } else if (IsRealType(Code) || IsDoubleType(Code)) {
    V1Type = IsSetType(Code) ? "RE" : "RL";
  }
  if (V1Type == "??") {
    return Fail(ErrMsg, "unrecognized v3 data type \"" + V3Head.V3Type + "\"", Me);
  }
  return true;
}

bool CompleteHeaderRecord(THeadRecz* Header, std::string& ErrMsg) {
  constexpr std::string_view Me = " [CompleteHeaderRecord]";
  if (IsNilPtr(Header, ErrMsg)) return Up(ErrMsg, Me);
  THeadRecz& H = *Header;

  std::string Name;
  // Blanks and unprintable characters are skipped, not replaced, and the first four others are
  // kept in upper case: "a b-cd" becomes "AB-C". Shorter names are padded, so "x1" becomes "X1"
  // and two blanks.
  for (const char Ch : H.HeadName) {
    const auto C = static_cast<unsigned char>(Ch);
    if (C < 33 || C > 126) continue;
    Name.push_back(AsciiUpper(Ch));
    if (Name.size() == 4) break;
  }
  Name.resize(4, ' ');
  H.HeadName = std::move(Name);

  std::string Long = H.LongName;
  // Unprintable characters become blanks before trimming, so a tab at either end is trimmed away
  // as well. The cut to 70 comes last, so leading blanks do not use up the width.
  for (char& Ch : Long) {
    const auto C = static_cast<unsigned char>(Ch);
    if (C < 32 || C > 126) Ch = ' ';
  }
  const size_t First = Long.find_first_not_of(' ');
  if (First == std::string::npos) {
    Long.clear();
  } else {
    Long = Long.substr(First, Long.find_last_not_of(' ') - First + 1);
  }
  if (Long.size() > static_cast<size_t>(kMaxLongNameLen)) Long.resize(kMaxLongNameLen);
  H.LongName = std::move(Long);

  // "RL" and "DL" have no branch in the chain below, so the conversion has to come first.
  if (H.HeadType == "RL" || H.HeadType == "DL") {
    H.IsReal = true;
    H.HasSets = false;
    if (!TurnRLtoRE(Header, ErrMsg)) return Up(ErrMsg, Me);
  }
  // A type that was already recorded is kept. GetHeaderDetails sets OrigType before calling here,
  // so the code found in the file outlasts the conversion above.
  if (H.OrigType == "??") H.OrigType = H.HeadType;

  if (H.HeadType == "1C") {
    H.NDim = 1;
    H.DimsText = std::to_string(H.NStrings) + " length " + std::to_string(H.StringLength);
    H.DimsNumbers = H.DimsText;
  } else if (H.HeadType == "RE" || H.HeadType == "DE") {
    H.IsReal = true;
    H.HasSets = true;
    H.NumVals = ProductOfDims(H.Dims, 7);
    DimsToText(H.Dims, H.SetNames, H.NDim, false, H.DimsText);
    DimsToText(H.Dims, H.SetNames, H.NDim, true, H.DimsNumbers);
    // The order matters: a coefficient name of "?" taken over as the long name is turned into a
    // blank by the next line too.
    if (H.LongName.empty()) H.LongName = H.SetInfo.CoefName;
    if (H.LongName == "?") H.LongName = " ";
  } else if (H.HeadType == "2I" || H.HeadType == "2R") {
    const std::string Rows = std::to_string(H.NRows);
    const std::string Cols = std::to_string(H.NCols);
    H.Dims = OnesDims7();
    // One factor is widened before multiplying: 70000 by 70000 is 4,900,000,000, which does not
    // fit 32 bits.
    H.NumVals = int64_t{H.NRows} * H.NCols;
    H.NDim = 1;
    // Set labels were read into slot 7 for dimension 1 and slot 6 for dimension 2: the sizes
    // stay beside their labels whichever of them is 1.
    const bool Labelled = H.IsV3 && IsSetType(H.V3Head.V3Type);
    // A 1 by 5 matrix shows the difference. With labels it keeps Dims[7]=1 and Dims[6]=5 and reads
    // "1*5"; without them it becomes one dimension, Dims[7]=5, and reads "5".
    if (Labelled) {
      H.Dims[7] = H.NRows;
      H.Dims[6] = H.NCols;
      H.NDim = H.NCols != 1 ? 2 : 1;
      H.DimsText = H.NDim == 2 ? Rows + "*" + Cols : Rows;
    } else if (H.NRows != 1 && H.NCols != 1) {
      H.NDim = 2;
      H.Dims[7] = H.NRows;
      H.Dims[6] = H.NCols;
      H.DimsText = Rows + "*" + Cols;
    } else if (H.NCols != 1) {
      H.Dims[7] = H.NCols;
      H.DimsText = Cols;
    } else if (H.NRows != 1) {
      H.Dims[7] = H.NRows;
      H.DimsText = Rows;
    } else {
      // A fill, not a copy of "1": gcc 12 with sanitizers at -O3 warns of a false overlap there.
      H.DimsText.assign(1, '1');
    }
    H.DimsNumbers = H.DimsText;
  } else {
    return Fail(ErrMsg, "Unrecognized Header Type \"" + H.HeadType + "\"", Me);
  }
  return true;
}

bool GetHeaderDetails(TInFile& File, std::string_view Name, bool Fujitsu, bool& DetailsOk,
                      THeadRecz* Header, std::string& ErrMsg) {
  constexpr std::string_view Me = " [GetHeaderDetails]";
  DetailsOk = false;
  if (IsNilPtr(Header, ErrMsg)) return FailAtHeader(Name, ErrMsg);
  THeadRecz& H = *Header;
  // A fresh record: whatever a previous use owned is released here.
  H = THeadRecz{};
  H.HeadName = Name;
  H.Dims = OnesDims7();
  std::array<int32_t, 16> Ints{};
  int32_t NInts = 0;
  if (!GetDesc(File, H.HeadType, H.StorageMethod, H.LongName, Ints, NInts, Fujitsu, H.V3Head,
               H.V3Sizes, ErrMsg)) {
    // Returning true here leaves it to GetHeaderRecord to skip the header or report it, with the
    // reason kept in ErrMsg.
    ErrMsg.append(Me);
    return true;
  }
  DetailsOk = true;

  if (H.HeadType == "03") {
    H.IsV3 = true;
    if (!IsKnownV3Type(H.V3Head.V3Type)) {
      ErrMsg = "Unrecognized V3 Data Type " + H.V3Head.V3Type;
      return FailAtHeader(Name, ErrMsg);
    }
    H.OrigType = H.V3Head.V3Type;
  } else {
    if (H.HeadType == "1C") {
      H.NDim = 1;
      H.NStrings = Ints[1];
      H.StringLength = Ints[2];
    } else if (H.HeadType == "RL" || H.HeadType == "RE" || H.HeadType == "DL" ||
               H.HeadType == "DE") {
      H.IsReal = true;
      // Integer K of the description is the size of dimension K, so it goes to slot 8 - K.
      for (size_t K = 1; K <= 7; ++K) H.Dims[8 - K] = Ints[K];
      if (!FindNDim(H.Dims, H.NDim, ErrMsg)) return FailAtHeader(Name, ErrMsg);
    } else if (H.HeadType == "2I" || H.HeadType == "2R") {
      H.NRows = Ints[1];
      H.NCols = Ints[2];
    }
    H.OrigType = H.HeadType;
  }

  if (H.HeadType == "RE" || H.HeadType == "DE" || (H.IsV3 && IsSetType(H.V3Head.V3Type))) {
    if (H.IsV3) {
      // Name lengths beyond the model's limits would be field widths of the set-label record:
      // such a header is refused before it, with the text the fit test below gives it.
      std::string V1Type;
      // When the widths fit, the second test is not run here; the labels are read first and the
      // full fit test follows them.
      if (!LabelWidthsFit(H.V3Sizes) && !CouldBeV1Header(H.V3Head, H.V3Sizes, V1Type, ErrMsg)) {
        return FailCannotProcess(H, Name, ErrMsg);
      }
      // GetREData is given Dims, so the sizes must be in place before the call.
      TakeV3Dims(H.V3Head, H.Dims);
    }
    if (!GetREData(File, H.SetInfo, H.NDim, H.Dims, H.ElementNames, H.SetNames, H.IsV3, H.V3Sizes,
                   H.V3Head, Fujitsu, ErrMsg)) {
      return FailAtHeader(Name, ErrMsg);
    }
  }

  if (H.IsV3) {
    std::string V1Type;
    if (!CouldBeV1Header(H.V3Head, H.V3Sizes, V1Type, ErrMsg)) {
      return FailCannotProcess(H, Name, ErrMsg);
    }
    H.HeadType = V1Type;
    // For a header without set labels this is the first time its sizes reach Dims.
    TakeV3Dims(H.V3Head, H.Dims);
    if (V1Type == "2I") {
      // Dimension 1 gives the rows and dimension 2 the columns; a header with one dimension has 1
      // column, from the filled-up sizes.
      H.NRows = H.Dims[7];
      H.NCols = H.Dims[6];
    } else if (V1Type == "RL" && !FindNDim(H.Dims, H.NDim, ErrMsg)) {
      // An unlabelled array counts its dimensions as a version-1 "RL" description would.
      return FailAtHeader(Name, ErrMsg);
    }
  }

  if (!CompleteHeaderRecord(Header, ErrMsg)) return FailAtHeader(Name, ErrMsg);
  return true;
}

bool GetHeaderRecord(TInFile& File, bool& Found, bool& HadBad, bool Fujitsu, bool IgnoreBad,
                     THeadRecz* Header, std::string& ErrMsg) {
  constexpr std::string_view Me = " [GetHeaderRecord]";
  HadBad = false;
  for (;;) {
    Found = false;
    bool DetailsOk = false;
    if (IsNilPtr(Header, ErrMsg)) return Up(ErrMsg, Me);
    std::string Name;
    bool HeadFound = false;
    // A failure to read the name ends the search even with IgnoreBad, which covers bad details
    // alone.
    if (!GetHead(File, Name, HeadFound, Fujitsu, ErrMsg)) return Up(ErrMsg, Me);
    // HadBad keeps its value here, so a caller can see that headers were skipped before the end
    // was reached.
    if (!HeadFound) return true;
    if (!GetHeaderDetails(File, Name, Fujitsu, DetailsOk, Header, ErrMsg)) {
      if (!IgnoreBad) return Up(ErrMsg, Me);
      // GetHeaderDetails may fail after it has set DetailsOk, for instance when the set labels
      // cannot be read. Without this reset the half-filled record would be returned as found.
      DetailsOk = false;
    }
    if (DetailsOk) {
      Found = true;
      return true;
    }
    HadBad = true;
    // Without IgnoreBad this point is reached when the description failed, as the other failures
    // returned above.
    if (!IgnoreBad) {
      std::string Text = "Bad details at header \"";
      Text.append(Name).append("\"").append(CRLF).append(ErrMsg);
      ErrMsg = std::move(Text);
      return Up(ErrMsg, Me);
    }
    // The record is used again for the next header: nothing of this one may stay in it.
    *Header = THeadRecz{};
  }
}

}  // namespace tabulor
