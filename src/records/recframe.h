// The framing of one record in either framing, shared by the record layer's own files.
#ifndef TABULOR_RECORDS_RECFRAME_H_
#define TABULOR_RECORDS_RECFRAME_H_

#include <cstdint>
#include <string>
#include <string_view>

namespace tabulor {

struct TInFile;

namespace recframe {

inline constexpr std::string_view kUnexpectedEof = "Unexpected end-of-file [FileRead]";
inline constexpr std::string_view kGetLaheyRecA = " [GetLaheyRecA]";

// The head of either framing: FujiGetRecLen or GetRecLenA, with their messages and suffixes.
// RecLenCheck is set for the Old Lahey framing only.
[[nodiscard]] bool ReadHead(TInFile& F, int32_t& RecLen, int32_t& RecLenCheck, bool Fujitsu,
                            bool& AtEnd, std::string& ErrMsg);
// The trailer of either framing: FujiChkRecLen or ChkRecLen, with their messages and suffixes.
[[nodiscard]] bool CheckTrailer(TInFile& F, int32_t RecLen, int32_t RecLenCheck, bool Fujitsu,
                                std::string& ErrMsg);

}  // namespace recframe
}  // namespace tabulor

#endif  // TABULOR_RECORDS_RECFRAME_H_
