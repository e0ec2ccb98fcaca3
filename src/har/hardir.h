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
// Fills Header (released and zero-filled first) from the directory of header Name. True with
// DetailsOk false when only the description could not be read or taken; false on any other
// failure, with "At header " + Name + CR LF in front and " [GetHeaderDetails]" behind.
[[nodiscard]] bool GetHeaderDetails(TInFile& File, std::string_view Name, bool Fujitsu,
                                    bool& DetailsOk, THeadRecz* Header, std::string& ErrMsg);
// Ints[k] receives integer k of the record (k = 1..15 at most; integer 0, which no type uses,
// lands in Ints[0]); NInts is the record's count of integers. Suffix " [GetDesc]".
[[nodiscard]] bool GetDesc(TInFile& File, std::string& Type, std::string& Storage,
                           std::string& LongName, std::array<int32_t, 16>& Ints, int32_t& NInts,
                           bool Fujitsu, TV3Head& V3Head, TV3Sizes& V3Sizes, std::string& ErrMsg);
// Count: the integers a version-1 description of Type holds, with the storage method checked.
// Suffix " [GetIntsExpected]".
[[nodiscard]] bool GetIntsExpected(std::string_view Type, std::string_view Storage, int32_t& Count,
                                   std::string& ErrMsg);
// Reads records A to H of a version-3 description. Negative name lengths, V3NDim outside 0 to 15
// and sizes outside 0 to 2^31 - 1 are refused; the upper limits of the name lengths are
// CouldBeV1Header's. Suffix " [ReadHAV3Info]".
[[nodiscard]] bool ReadHAV3Info(TInFile& File, bool Fujitsu, TV3Head& V3Head, TV3Sizes& V3Sizes,
                                std::string& ErrMsg);
// V1Type: "2I", "RL" or "RE" when the version-3 header fits the version-1 model.
// Suffix " [CouldBeV1Header]".
[[nodiscard]] bool CouldBeV1Header(const TV3Head& V3Head, const TV3Sizes& V3Sizes,
                                   std::string& V1Type, std::string& ErrMsg);
// Fails "Dimension < 0 [FindNDim]" for any negative entry.
[[nodiscard]] bool FindNDim(const TDims7& Dims, int32_t& NDim, std::string& ErrMsg);
// Normalises the name and long name and derives the type, dimensions, counts and dimension
// texts of a filled header. Suffix " [CompleteHeaderRecord]".
[[nodiscard]] bool CompleteHeaderRecord(THeadRecz* Header, std::string& ErrMsg);
// Dimensions 1 to NDim (at most 7), set names unless NumbersOnly or empty, joined by "*"; "1"
// for NDim 0.
void DimsToText(const TDims7& Dims, const std::array<std::string, 8>& SetNames, int32_t NDim,
                bool NumbersOnly, std::string& Text);
// The product of the sizes of dimensions 1 to NDim (at most 7; 1 for NDim 0), saturated at the
// 64-bit limits rather than overflowing.
[[nodiscard]] int64_t ProductOfDims(const TDims7& Dims, int32_t NDim);
// What + " " + Value + " exceeds current limit=" + Limit when Value > Limit; no suffix.
[[nodiscard]] bool CheckLimit(int64_t Value, int64_t Limit, std::string_view What,
                              std::string& ErrMsg);

}  // namespace tabulor

#endif  // TABULOR_HAR_HARDIR_H_
