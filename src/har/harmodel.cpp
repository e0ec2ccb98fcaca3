// The queries on a header: type families, kinds of header, matrix access and bad-value repair.
#include "har/harmodel.h"

#include <bit>
#include <cstdint>
#include <initializer_list>
#include <string_view>

#include "support/ascii.h"

namespace tabulor {
namespace {

// True when the first two characters of Code equal one of Codes exactly.
bool FirstTwoIn(std::string_view Code, std::initializer_list<std::string_view> Codes) {
  if (Code.size() < 2) return false;
  const std::string_view Two = Code.substr(0, 2);
  for (const std::string_view C : Codes) {
    if (Two == C) return true;
  }
  return false;
}

constexpr float kBadReplacement = 424242.0F;

}  // namespace

bool IsIntType(std::string_view Code) { return FirstTwoIn(Code, {"2I", "il", "ie"}); }
bool IsCharType(std::string_view Code) { return FirstTwoIn(Code, {"1C", "cl", "ce"}); }
bool IsRealType(std::string_view Code) { return FirstTwoIn(Code, {"2R", "RL", "RE", "rl", "re"}); }
bool IsDoubleType(std::string_view Code) { return FirstTwoIn(Code, {"dl", "de"}); }
bool IsSetType(std::string_view Code) { return FirstTwoIn(Code, {"RE", "re", "de", "ie", "ce"}); }
bool IsKnownV3Type(std::string_view Code) {
  return FirstTwoIn(Code, {"rl", "dl", "il", "cl", "re", "de", "ie", "ce"});
}

bool IsStringHeader(const THeadRecz* H) { return H != nullptr && H->HeadType == "1C"; }
bool IsIntHeader(const THeadRecz* H) { return H != nullptr && H->HeadType == "2I"; }
bool IsStringOrIntHeader(const THeadRecz* H) { return IsStringHeader(H) || IsIntHeader(H); }

int32_t HeadAcDim(const THeadRecz& H) { return H.SetInfo.AcDim; }

std::string_view TrimmedHeadName(std::string_view HeadName) { return TrimTrailingBlanks(HeadName); }

int32_t IntElement(const THeadRecz& H, int32_t Row, int32_t Col) {
  return H.IntData.At(Row - 1, Col - 1);
}

bool IsIntVector(const THeadRecz* H) {
  // A matrix with a side below 1 holds nothing to map, whatever its other side.
  return IsIntHeader(H) && !H->IntData.Empty() && H->NRows >= 1 && H->NCols >= 1 &&
         (H->NRows == 1 || H->NCols == 1);
}

bool FixBadDouble(double& X) {
  constexpr uint64_t kExponent = 0x7FF0000000000000ULL;
  if ((std::bit_cast<uint64_t>(X) & kExponent) != kExponent) return false;
  X = kBadReplacement;
  return true;
}

bool FixBadSingle(float& X) {
  constexpr uint32_t kExponent = 0x7F800000U;
  if ((std::bit_cast<uint32_t>(X) & kExponent) != kExponent) return false;
  X = kBadReplacement;
  return true;
}

}  // namespace tabulor
