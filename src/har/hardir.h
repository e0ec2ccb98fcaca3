// Reading a header's directory records: name, description, version-3 description, completion.
#ifndef TABULOR_HAR_HARDIR_H_
#define TABULOR_HAR_HARDIR_H_

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "har/harmodel.h"
#include "records/lheyfile.h"

namespace tabulor {

// Reads the next header's name and description into Header (a zero-filled record the caller
// owns). Found false with success: no further header. Suffix " [GetHeaderRecord]".
[[nodiscard]] bool GetHeaderRecord(TInFile& File, bool& Found, bool& HadBad, bool Fujitsu,
                                   bool IgnoreBad, THeadRecz* Header, std::string& ErrMsg);
// True with DetailsOk false when only the description could not be read or taken.
[[nodiscard]] bool GetHeaderDetails(TInFile& File, std::string_view Name, bool Fujitsu,
                                    bool& DetailsOk, THeadRecz* Header, std::string& ErrMsg);
// Ints[1..15] receive the record's integers (at most 15); NInts their count.
[[nodiscard]] bool GetDesc(TInFile& File, std::string& Type, std::string& Storage,
                           std::string& LongName, std::array<int32_t, 16>& Ints, int32_t& NInts,
                           bool Fujitsu, TV3Head& V3Head, TV3Sizes& V3Sizes, std::string& ErrMsg);
[[nodiscard]] bool GetIntsExpected(std::string_view Type, std::string_view Storage,
                                   int32_t& Count, std::string& ErrMsg);
[[nodiscard]] bool ReadHAV3Info(TInFile& File, bool Fujitsu, TV3Head& V3Head, TV3Sizes& V3Sizes,
                                std::string& ErrMsg);
[[nodiscard]] bool CouldBeV1Header(const TV3Head& V3Head, const TV3Sizes& V3Sizes,
                                   std::string& V1Type, std::string& ErrMsg);
// Fails "Dimension < 0 [FindNDim]" for any negative entry.
[[nodiscard]] bool FindNDim(const TDims7& Dims, int32_t& NDim, std::string& ErrMsg);
[[nodiscard]] bool CompleteHeaderRecord(THeadRecz* Header, std::string& ErrMsg);
void DimsToText(const TDims7& Dims, const std::array<std::string, 8>& SetNames, int32_t NDim,
                bool NumbersOnly, std::string& Text);
// What + " " + Value + " exceeds current limit=" + Limit when Value > Limit; no suffix.
[[nodiscard]] bool CheckLimit(int64_t Value, int64_t Limit, std::string_view What,
                              std::string& ErrMsg);

}  // namespace tabulor

#endif  // TABULOR_HAR_HARDIR_H_
