// Reading a header's data records by its version, type and storage method.
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>

#include "har/harfile.h"
#include "records/lheyfile.h"
#include "support/errors.h"
#include "support/mystrucs.h"
#include "support/newdim.h"

namespace tabulor {
namespace {

constexpr int32_t kMaxDims = 7;

// The product of the description's sizes of dimensions 1 to V3NDim, which the data's own sizes
// must equal; a product beyond 32 bits is kept just beyond, where no data can match it.
int64_t V3DescTotal(const TV3Head& V3Head) {
  constexpr int64_t kBeyond = int64_t{std::numeric_limits<int32_t>::max()} + 1;
  const int32_t NDim = V3Head.V3NDim < MaxV3Dims ? V3Head.V3NDim : MaxV3Dims;
  int64_t Total = 1;
  for (int32_t K = 1; K <= NDim; ++K) {
    if (V3Head.V3DimSize[static_cast<size_t>(K)] == 0) return 0;
  }
  for (int32_t K = 1; K <= NDim; ++K) {
    const int64_t Size = V3Head.V3DimSize[static_cast<size_t>(K)];
    if (Size < 0 || Total > kBeyond / Size) return kBeyond;
    Total *= Size;
    if (Total > kBeyond) return kBeyond;
  }
  return Total;
}

bool ReadV3HeaderData(TInFile& File, THeadRecz& H, bool Fujitsu, std::string_view Name,
                      std::string& ErrMsg) {
  const std::string_view Code = H.V3Head.V3Type;
  const bool IsReal = IsRealType(Code) || IsDoubleType(Code);
  if (!IsIntType(Code) && !IsReal) {
    ErrMsg =
        "Cannot convert this header " + std::string(Name) + " type " + std::string(Code) + " to V1";
    return false;
  }
  if (!ReadV3Data(File, Fujitsu, Code, V3DescTotal(H.V3Head), H.V3IntValues, H.V3RealValues,
                  ErrMsg)) {
    return false;
  }
  std::string V1Type;
  if (!CouldBeV1Header(H.V3Head, H.V3Sizes, V1Type, ErrMsg)) {
    ErrMsg = "Cannot convert this header " + std::string(Name) + " to V1";
    return false;
  }
  if (!TransferV3Data(&H, V1Type, ErrMsg)) return false;
  // Labelled headers count the dimensions their labels describe. Unlabelled ones keep the count
  // the directory gave them (as for the version-1 types they become), which covers every value
  // that IntData or RealData holds.
  H.HasSets = IsSetType(Code);
  if (H.HasSets) {
    if (!CheckRange(H.SetInfo.AcDim, 0, kMaxDims, "AcDim", ErrMsg)) return false;
    H.NDim = H.SetInfo.AcDim;
  }
  H.NumVals = ProductOfDims(H.Dims, H.NDim);
  H.IsReal = IsReal;
  return true;
}

bool ReadV1HeaderData(TInFile& File, THeadRecz& H, bool Fujitsu, std::string& ErrMsg) {
  const std::string& Type = H.HeadType;
  if (Type == "RE" || Type == "DE") {
    if (H.StorageMethod == "FULL") return GetRLData(File, &H, Fujitsu, ErrMsg);
    if (H.StorageMethod == "SPSE") return GetRLSparseData(File, &H, Fujitsu, ErrMsg);
    ErrMsg = "Unrecognized Storage Method: \"" + H.StorageMethod + "\"";
    return false;
  }
  if (Type == "RL" || Type == "DL") {
    return GetRLData(File, &H, Fujitsu, ErrMsg) && TurnRLtoRE(&H, ErrMsg);
  }
  if (Type == "2I") return Get2IData(File, &H, Fujitsu, ErrMsg);
  if (Type == "2R") {
    TRealMat2 Matrix;
    return Get2RData(File, &H, Matrix, Fujitsu, ErrMsg) && Turn2RtoRL(&H, Matrix, ErrMsg) &&
           TurnRLtoRE(&H, ErrMsg);
  }
  if (Type == "1C") return Get1CData(File, &H, Fujitsu, ErrMsg);
  if (H.HeadType.size() > 2) H.HeadType.resize(2);
  ErrMsg = "Bad HeadType: " + H.HeadType;
  return false;
}

}  // namespace

bool ReadHeaderData(TInFile& File, THeadRecz* Header, bool Fujitsu, std::string& ErrMsg) {
  const std::string Name = Header != nullptr ? Header->HeadName.substr(0, 4) : std::string();
  const auto Suffix = [&Name, &ErrMsg]() {
    ErrMsg.append(" [ReadHeaderData:").append(Name).append("]");
    return false;
  };
  if (IsNilPtr(Header, ErrMsg)) return Suffix();
  const bool Ok = Header->IsV3 ? ReadV3HeaderData(File, *Header, Fujitsu, Name, ErrMsg)
                               : ReadV1HeaderData(File, *Header, Fujitsu, ErrMsg);
  if (!Ok) return Suffix();
  ErrMsg.clear();
  return true;
}

}  // namespace tabulor
