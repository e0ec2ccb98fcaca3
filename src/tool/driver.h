// The command driver: the command line, the run from input file to table, the console messages.
#ifndef TABULOR_TOOL_DRIVER_H_
#define TABULOR_TOOL_DRIVER_H_

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace tabulor {

struct THarFile;
struct TInSource;
struct TMapStore;
struct TMapStoreRecxx;
struct TSetStore;
struct TTxtFile;

// The twelve lines of the usage text, nothing else.
void WriteUsageText();
// Writes the usage text and pauses under a debugger; returns the exit code 1 with which the
// process then ends.
int ShowUsage();
// An empty line, "Error: " + Message, an empty line, then ShowUsage; returns 1.
int StopWithError(std::string_view Message);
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
// The reading steps of a run: the input opened once from InputName (unless Input is open
// already), the file test, OpenInputHAR, then both stores made and filled. Input stays open.
// False: the failure has been reported through StopWithError, whose exit code the run returns.
[[nodiscard]] bool ReadInputStores(const std::string& InputName, TInSource& Input,
                                   std::unique_ptr<THarFile>& HarFile,
                                   std::unique_ptr<TSetStore>& Sets,
                                   std::unique_ptr<TMapStore>& Maps);
// The whole run; Args are the parameters after the command name. Returns the exit code.
[[nodiscard]] int RunTabulor(const std::vector<std::string>& Args);
// The whole run on an input that is open already (bytes in memory, say) and stands for the file
// that the first parameter names.
[[nodiscard]] int RunTabulor(const std::vector<std::string>& Args, TInSource& Input);

}  // namespace tabulor

#endif  // TABULOR_TOOL_DRIVER_H_
