// Whole headers and whole Header Array files written from plain descriptions with sound defaults.
#include "writer/harheads.h"

#include <algorithm>
#include <utility>

namespace tabulor::writer {

namespace {

// DE belongs to both this group and the labelled one below, while DL is double without labels and
// RE is labelled without being double.
bool IsDoubleCode(const std::string& Type) { return Type == "DL" || Type == "DE"; }
bool IsLabelled(const std::string& Type) { return Type == "RE" || Type == "DE"; }

// Builds the two-letter code from the older type: the first letter gives the kind of value, the
// second is 'e' when there are sets or the type is labelled, else 'l'. So "RE" gives "re", "2I"
// without sets "il", and "2R" with sets "re".
std::string DefaultV3Type(const THeaderDef& S) {
  char Kind = 'r';
  if (S.Type == "1C") Kind = 'c';
  if (S.Type == "2I") Kind = 'i';
  if (IsDoubleCode(S.Type)) Kind = 'd';
  const char Sets = !S.Sets.empty() || IsLabelled(S.Type) ? 'e' : 'l';
  return std::string{Kind, Sets};
}

std::vector<int32_t> DimsOf(const THeaderDef& S) {
  // Explicit dimensions win over the sizes of the sets. With neither, the result is empty, which
  // NumValues counts as one value.
  if (!S.Dims.empty() || S.Sets.empty()) return S.Dims;
  std::vector<int32_t> Dims;
  for (const TSetDim& D : S.Sets) Dims.push_back(static_cast<int32_t>(D.Size));
  return Dims;
}

int32_t StringLengthOf(const THeaderDef& S) {
  if (S.StringLength > 0) return S.StringLength;
  // Starting at 1 keeps the length positive when there are no strings or all of them are empty.
  size_t Longest = 1;
  for (const std::string& Str : S.Strings) Longest = std::max(Longest, Str.size());
  return static_cast<int32_t>(Longest);
}

int64_t NumValues(const std::vector<int32_t>& Dims) {
  // The product is kept in 64 bits, as dimensions that fit 32 bits each can multiply beyond them.
  // Any zero dimension makes it 0.
  int64_t N = 1;
  for (const int32_t D : Dims) N *= D;
  return N;
}

TSetLabels LabelsOf(const THeaderDef& S, const std::vector<int32_t>& Dims, bool V3) {
  TSetLabels L;
  L.CoefName = S.CoefName.empty() ? S.Name : S.CoefName;
  L.Dims = S.Sets;
  L.V3 = V3;
  L.Lengths = S.V3Lengths;
  // Without sets, each dimension still gets an entry of kind 'u' with its size, so the labels
  // always cover the whole array.
  if (L.Dims.empty()) {
    for (const int32_t D : Dims) L.Dims.push_back({.Kind = 'u', .Size = D});
  }
  return L;
}

TFullArray FullOf(const THeaderDef& S, const std::vector<int32_t>& Dims) {
  TFullArray A;
  A.Double = IsDoubleCode(S.Type);
  A.Dims = Dims;
  A.Values = S.Reals;
  A.Gen = S.RealGen;
  return A;
}

// The non-zeros of the header's values, found in one pass over them as WriteSparse asks for each
// entry in turn; a first pass counts them.
TSparseArray SparseOf(const THeaderDef& S, const std::vector<int32_t>& Dims) {
  const int64_t N = NumValues(Dims);
  const std::vector<double> Reals = S.Reals;
  const TRealGen Gen = S.RealGen;
  // The lambda owns copies of the values and the generator, because the Entry built from it
  // outlives this call. Given values win over the generator, and positions past their end read as
  // zero.
  auto Value = [Reals, Gen](int64_t I) {
    if (!Reals.empty()) {
      return I < static_cast<int64_t>(Reals.size()) ? Reals[static_cast<size_t>(I)] : 0.0;
    }
    return Gen ? Gen(I) : 0.0;
  };
  TSparseArray A;
  A.Double = IsDoubleCode(S.Type);
  // The count must be known before any entry is written, so the values are run through twice; a
  // generator must give the same value for the same index both times.
  for (int64_t I = 0; I < N; ++I) {
    if (Value(I) != 0.0) ++A.Count;
  }
  // The argument is ignored: the position lives in Next, so entries must be asked for in order,
  // once each and no more than Count times. For the values 0, 5, 0, 7 the count is 2 and the calls
  // give (2, 5) and (4, 7).
  A.Entry = [Value, N, Next = int64_t{0}](int64_t) mutable {
    while (Next < N && Value(Next) == 0.0) ++Next;
    const int64_t I = Next++;
    // Positions on file count from 1, while Value counts from 0.
    return std::pair<int32_t, double>(static_cast<int32_t>(I + 1), Value(I));
  };
  return A;
}

void WriteArrayData(THarWriter& H, const THeaderDef& S, const std::vector<int32_t>& Dims) {
  if (S.Storage == "SPSE") {
    WriteSparse(H, SparseOf(S, Dims));
  } else {
    WriteFull(H, FullOf(S, Dims));
  }
}

void WriteV1(THarWriter& H, const THeaderDef& S) {
  const std::vector<int32_t> Dims = DimsOf(S);
  if (S.Type == "1C") {
    // The length is worked out once and used for both the description and the strings, so the two
    // can't disagree.
    const int32_t Len = StringLengthOf(S);
    WriteDesc(H, Desc1C(S.LongName, static_cast<int32_t>(S.Strings.size()), Len));
    WriteStrings(H, {.Strings = S.Strings, .Len = Len});
    return;
  }
  if (S.Type == "2I" || S.Type == "2R") {
    TMatrix M;
    M.Real = S.Type == "2R";
    // Missing dimensions count as 1, so {5} becomes a 5 x 1 matrix and an empty list a single
    // value.
    M.NRows = Dims.empty() ? 1 : Dims[0];
    M.NCols = Dims.size() < 2 ? 1 : Dims[1];
    M.Ints = S.Ints;
    M.Reals = S.Reals;
    WriteDesc(H, DescMatrix(S.Type, S.LongName, M.NRows, M.NCols));
    WriteMatrix(H, M);
    return;
  }
  WriteDesc(H, DescArray(S.Type, S.Storage, S.LongName, Dims));
  // Labels go between the description and the data, and only for the types that carry them.
  if (IsLabelled(S.Type)) WriteSetLabels(H, LabelsOf(S, Dims, false));
  WriteArrayData(H, S, Dims);
}

void WriteV3(THarWriter& H, const THeaderDef& S) {
  const std::vector<int32_t> Dims = DimsOf(S);
  const std::string Code = S.V3Type.empty() ? DefaultV3Type(S) : S.V3Type;
  TV3Desc D;
  D.Name = S.Name;
  D.V3Type = Code;
  D.Storage = S.Storage;
  D.LongName = S.LongName;
  D.Lengths = S.V3Lengths;
  D.Sizes.assign(Dims.begin(), Dims.end());
  // For strings the size is their number, whatever Dims or Sets say.
  if (S.Type == "1C") D.Sizes = {static_cast<int64_t>(S.Strings.size())};
  WriteV3Desc(H, D);
  const char Kind = Code.empty() ? 'r' : Code[0];
  // The second letter of the code decides, not S.Type, so a V3Type given by the caller can turn
  // the labels on or off.
  if (Code.size() == 2 && Code[1] == 'e') WriteSetLabels(H, LabelsOf(S, Dims, true));
  if (Kind == 'c') {
    WriteStrings(H, {.Strings = S.Strings, .Len = StringLengthOf(S), .V3 = true});
    return;
  }
  TV3Data V;
  // Any first letter other than 'i' and 'd' is written as singles; 'c' has already returned above.
  V.Kind = Kind == 'i' || Kind == 'd' ? Kind : 'r';
  V.Sizes = D.Sizes;
  V.Ints = S.Ints;
  V.Reals = S.Reals;
  V.Gen = S.RealGen;
  WriteV3Data(H, V);
}

}  // namespace

TSetDim SetDim(std::string_view Name, const std::vector<std::string>& Elements) {
  return {.Kind = 'k',
          .SetName = std::string(Name),
          .Size = static_cast<int64_t>(Elements.size()),
          .Elements = Elements};
}

THeaderDef StringHeader(std::string_view Name, std::string_view LongName,
                        const std::vector<std::string>& Strings, int32_t StringLength) {
  THeaderDef S;
  S.Name = Name;
  S.LongName = LongName;
  S.Type = "1C";
  S.Strings = Strings;
  // Zero here makes StringLengthOf use the longest string instead.
  S.StringLength = StringLength;
  return S;
}

THeaderDef SetHeader(std::string_view Name, std::string_view SetName, std::string_view Text,
                     const std::vector<std::string>& Elements) {
  std::string LongName = "Set ";
  LongName.append(SetName);
  if (!Text.empty()) LongName.append(" ").append(Text);
  // The fixed length of 12 is the limit for element names, so a set of short names is still
  // declared with 12. SetHeader with "COM" and "Commodities" is described "Set COM Commodities";
  // an empty Text leaves no trailing blank.
  return StringHeader(Name, LongName, Elements, 12);
}

THeaderDef IntVectorHeader(std::string_view Name, std::string_view LongName,
                           const std::vector<int32_t>& Values) {
  THeaderDef S;
  S.Name = Name;
  S.LongName = LongName;
  S.Type = "2I";
  // A vector is stored as one row, the 1 x n form that mappings use.
  S.Dims = {1, static_cast<int32_t>(Values.size())};
  S.Ints = Values;
  return S;
}

THeaderDef RealHeader(std::string_view Name, std::string_view LongName,
                      const std::vector<TSetDim>& Sets, const std::vector<double>& Values) {
  THeaderDef S;
  S.Name = Name;
  S.LongName = LongName;
  // Dims stays empty, so the shape comes from the sets when the header is written.
  S.Type = "RE";
  S.Sets = Sets;
  S.Reals = Values;
  return S;
}

THeaderDef HousekeepingHeader(std::string_view Name, const std::vector<std::string>& Strings) {
  struct TKnown {
    std::string_view Name;
    std::string_view LongName;
    int32_t Len;
  };
  static constexpr TKnown Known[] = {
      {"XXCD", "Creation Date and Time", 70},
      {"XXCR", "Creating Program", 70},
      {"XXCP", "compiler used to make EXE which created this file", 6},
      {"XXHS", "File History", 60},
  };
  for (const TKnown& K : Known) {
    if (K.Name == Name) return StringHeader(Name, K.LongName, Strings, K.Len);
  }
  // An unknown name gets an empty description and length 70 rather than an error.
  return StringHeader(Name, "", Strings, 70);
}

// The name must come first, as both versions write only what follows it.
void WriteHeader(THarWriter& H, const THeaderDef& Def) {
  WriteName(H, Def.Name);
  if (Def.V3) {
    WriteV3(H, Def);
  } else {
    WriteV1(H, Def);
  }
}

std::vector<uint8_t> MakeHar(TFraming Framing, const std::vector<THeaderDef>& Heads) {
  TRecWriter Out(Framing);
  THarWriter H(Out);
  for (const THeaderDef& S : Heads) WriteHeader(H, S);
  return Out.Bytes();
}

bool SaveHar(const std::string& Path, TFraming Framing, const std::vector<THeaderDef>& Heads,
             std::string& ErrMsg) {
  TRecWriter Out(Framing, Path);
  // H writes through Out, so Out is declared first and outlives it.
  THarWriter H(Out);
  for (const THeaderDef& S : Heads) WriteHeader(H, S);
  // The loop checks nothing on the way; success or failure is learned only here, from the result
  // and ErrMsg.
  return Out.Finish(ErrMsg);
}

}  // namespace tabulor::writer
