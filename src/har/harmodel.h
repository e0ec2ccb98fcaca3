// The in-memory model of a Header Array file: one record per header, one per file.
#ifndef TABULOR_HAR_HARMODEL_H_
#define TABULOR_HAR_HARMODEL_H_

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "support/mystrucs.h"
#include "support/newdim.h"

namespace tabulor {

inline constexpr int32_t MaxHeads = 10050;
inline constexpr int32_t MaxV3Dims = 15;

// The set-label record of a real array. Arrays indexed 1..7 (or 1..15) leave slot 0 unused.
struct TSetInfo {
  int32_t AcDim = 0;
  std::array<std::string, 8> DimSetNames;  // dimension order, 12 characters at most
  std::array<char, 8> RDelst{};            // 'k', 'e' or 'u' after reading
  bool CoefFlag = false;
  int32_t NEltrd = 0;
  std::string CoefName;  // 12 characters at most
  bool LeadFlag = false;
  std::array<std::string, 8> DimElementNames;
  std::array<int32_t, 8> DimSetSizes{};
  std::array<std::string, 16> FullSetNames;  // 40 characters at most
  std::array<char, 16> FullRDelst{};
  std::string FullCoefName;
  std::array<std::string, 16> FullElementNames;
  std::array<int64_t, 16> FullSetSizes{};
};

// Name lengths of a version-3 description.
struct TV3Sizes {
  int32_t HeadNameLen = 4;
  int32_t LongNameLen = 70;
  int32_t SetNameLen = 12;
  int32_t ElemNameLen = 12;
  int32_t CoefNameLen = 12;
};

// What a version-3 description gives; V3DimSize[k] is the size of dimension k (1..15).
struct TV3Head {
  std::string V3Type;
  int32_t V3NDim = 0;
  std::array<int64_t, 16> V3DimSize{};
};

// One header. Dimension k (k = 1 is the first as the file lists it) has size Dims[8 - k];
// SetNames and ElementNames use the same slot order. Each ElementNames slot owns its own list,
// whose block knows its own length.
struct THeadRecz {
  std::string HeadName;       // 4 characters
  std::string LongName;       // up to 70
  std::string OrigType;       // type code as on file; V3Type for version 3
  std::string StorageMethod;  // "FULL" or "SPSE"
  int32_t NStrings = 0;
  int32_t StringLength = 0;
  int32_t NRows = 0;
  int32_t NCols = 0;
  int32_t NDim = 0;
  TDims7 Dims{};
  std::string HeadType;  // "1C", "2I", "2R", "RE", "DE" once complete
  TSetInfo SetInfo;
  TV3Sizes V3Sizes;
  TV3Head V3Head;
  TLongVec V3IntValues;
  TSingleVec V3RealValues;
  TLongArr IntData;  // "2I": NRows rows of NCols; IntElement addresses it
  std::array<TPStrVec, 8> ElementNames;
  std::array<std::string, 8> SetNames;
  TPStrVec StringRec;  // "1C": entries 1..NStrings
  TMat7 RealData;
  std::string DimsText;
  std::string DimsNumbers;
  int64_t NumVals = 0;
  bool IsReal = false;
  bool HasSets = false;
  bool IsV3 = false;
  char TailMark = 0;
  float Scalar = 0;
};

// One whole file. Heads[I - 1] is listed header I (I = 1..NHeads); the file record owns them
// and the five housekeeping headers.
struct THarFile {
  int32_t NHeads = 0;
  std::vector<std::unique_ptr<THeadRecz>> Heads;
  std::unique_ptr<THeadRecz> HeadXXCD;
  std::unique_ptr<THeadRecz> HeadXXCR;
  std::unique_ptr<THeadRecz> HeadXXCP;
  std::unique_ptr<THeadRecz> HeadXXHS;
  std::unique_ptr<THeadRecz> HeadXXFF;
  double TotalReals = 0;
  uint8_t OldLahey = 0;
  uint8_t TrumbelFile = 0;
};

// Type families: each looks at the first two characters only and compares exactly.
[[nodiscard]] bool IsIntType(std::string_view Code);
[[nodiscard]] bool IsCharType(std::string_view Code);
[[nodiscard]] bool IsRealType(std::string_view Code);
[[nodiscard]] bool IsDoubleType(std::string_view Code);
[[nodiscard]] bool IsSetType(std::string_view Code);
[[nodiscard]] bool IsKnownV3Type(std::string_view Code);

[[nodiscard]] bool IsStringHeader(const THeadRecz* H);
[[nodiscard]] bool IsIntHeader(const THeadRecz* H);
[[nodiscard]] bool IsStringOrIntHeader(const THeadRecz* H);
[[nodiscard]] int32_t HeadAcDim(const THeadRecz& H);
// A header's name without the blanks that pad it to 4 characters.
[[nodiscard]] std::string_view TrimmedHeadName(std::string_view HeadName);
// The integer at (Row, Col), both from 1; the caller keeps them within NRows and NCols.
[[nodiscard]] int32_t IntElement(const THeadRecz& H, int32_t Row, int32_t Col);
// A "2I" header with its matrix present, at least 1 x 1, and NRows = 1 or NCols = 1.
[[nodiscard]] bool IsIntVector(const THeadRecz* H);
// Non-finite values become 424242.0; true when replaced.
bool FixBadDouble(double& X);
bool FixBadSingle(float& X);

}  // namespace tabulor

#endif  // TABULOR_HAR_HARMODEL_H_
