// The data readers of a header by kind: strings, matrices, set labels, full, sparse, version 3.
#ifndef TABULOR_HAR_HARDATA_H_
#define TABULOR_HAR_HARDATA_H_

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "har/harmodel.h"
#include "records/lheyfile.h"
#include "support/newdim.h"

namespace tabulor {

// ---- strings ----
// Strings must be empty; on success it holds entries 0..N. Suffix " [GetHarStrings]".
[[nodiscard]] bool GetHarStrings(TInFile& File, TPStrVec& Strings, int32_t N, int32_t L,
                                 bool IsV3, bool Fujitsu, std::string& ErrMsg);
[[nodiscard]] bool Get1CData(TInFile& File, THeadRecz* Header, bool Fujitsu,
                             std::string& ErrMsg);

// ---- matrices ----
[[nodiscard]] bool Get2IData(TInFile& File, THeadRecz* Header, bool Fujitsu,
                             std::string& ErrMsg);
// Matrix: NCols "rows" of NRows singles, so each column is contiguous.
[[nodiscard]] bool Get2RData(TInFile& File, THeadRecz* Header, TRealMat2& Matrix, bool Fujitsu,
                             std::string& ErrMsg);
[[nodiscard]] bool Turn2RtoRL(THeadRecz* Header, TRealMat2& Matrix, std::string& ErrMsg);

// ---- set labels ----
[[nodiscard]] bool GetREData(TInFile& File, TSetInfo& SetInfo, int32_t& NDim, const TDims7& Dims,
                             std::array<TPStrVec, 8>& ElementNames,
                             std::array<std::string, 8>& SetNames, bool IsV3,
                             const TV3Sizes& V3Sizes, const TV3Head& V3Head, bool Fujitsu,
                             std::string& ErrMsg);
[[nodiscard]] bool GetOrgREData(TInFile& File, const TDims7& Dims, TSetInfo& SetInfo,
                                std::array<TPStrVec, 8>& ElementNames, bool IsV3,
                                const TV3Sizes& V3Sizes, const TV3Head& V3Head, bool Fujitsu,
                                std::string& ErrMsg);
bool TransferREData(TSetInfo& SetInfo, int32_t& NDim, std::array<TPStrVec, 8>& ElementNames,
                    std::array<std::string, 8>& SetNames, const TDims7& Dims,
                    std::string& ErrMsg);
[[nodiscard]] bool TurnRLtoRE(THeadRecz* Header, std::string& ErrMsg);
// What + " too small=" / " too large=" ...; no suffix.
[[nodiscard]] bool CheckRange(int64_t Value, int64_t Min, int64_t Max, std::string_view What,
                              std::string& ErrMsg);
[[nodiscard]] std::string UnkSetName(int64_t Size);
void BlankSetInfo(int32_t NDim, TSetInfo& SetInfo);

// ---- full and sparse real data ----
[[nodiscard]] bool GetRLData(TInFile& File, THeadRecz* Header, bool Fujitsu, std::string& ErrMsg);
[[nodiscard]] bool GetRLSparseData(TInFile& File, THeadRecz* Header, bool Fujitsu,
                                   std::string& ErrMsg);
void SparseStrides(const TDims7& Dims, int64_t Total, std::array<int64_t, 8>& Weights);
void OffsetToIndices(int64_t Position, const TDims7& Dims, const std::array<int64_t, 8>& Weights,
                     std::array<int32_t, 8>& Indices);

// ---- version-3 data ----
// ExpectedTotal: the product of the description's sizes, which the data's own sizes must equal.
[[nodiscard]] bool ReadV3Data(TInFile& File, bool Fujitsu, std::string_view V3Type,
                              int64_t ExpectedTotal, TLongVec& V3IntValues,
                              TSingleVec& V3RealValues, std::string& ErrMsg);
[[nodiscard]] bool TransferV3Data(THeadRecz* Header, std::string_view V1Type,
                                  std::string& ErrMsg);

}  // namespace tabulor

#endif  // TABULOR_HAR_HARDATA_H_
