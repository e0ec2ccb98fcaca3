// The command driver: the command line, the run from input file to table, the console messages.
#ifndef TABULOR_TOOL_DRIVER_H_
#define TABULOR_TOOL_DRIVER_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tabulor {

struct TInSource;
struct TMapStoreRecxx;
struct TTxtFile;

// One line: the three cells in double quotes, separated by commas, ended by CR LF.
void WriteCSVRow(TTxtFile& F, std::string_view A, std::string_view B, std::string_view C);
// What a table holds beyond what a spreadsheet keeps: Rows, the rows written (the header row
// included); WideElm, the first element of M whose row holds a cell of more than
// kSpreadsheetCellChars characters (0 for none), and WideChars, that cell's length.
struct TTableSize {
  int64_t Rows = 0;
  int32_t WideElm = 0;
  int64_t WideChars = 0;
};
inline constexpr int64_t kSpreadsheetCellChars = 32767;
inline constexpr int64_t kSpreadsheetRows = 1048576;
// The header row and one row per element of Map1's target set, with Size as written. Map2 must
// share that set. False, with nothing written, when the memory to group the sources by target
// cannot be had: then ErrMsg is AllocLongVec's message + " [GroupByTarget]".
[[nodiscard]] bool WriteCrossTable(TTxtFile& F, const TMapStoreRecxx& Map1,
                                   const TMapStoreRecxx& Map2, TTableSize& Size,
                                   std::string& ErrMsg);
// The whole run; Args are the parameters after the command name. Returns the exit code.
[[nodiscard]] int RunTabulor(const std::vector<std::string>& Args);
// The whole run on an input that is open already (bytes in memory, say) and stands for the file
// that the first parameter names.
[[nodiscard]] int RunTabulor(const std::vector<std::string>& Args, TInSource& Input);

}  // namespace tabulor

#endif  // TABULOR_TOOL_DRIVER_H_
