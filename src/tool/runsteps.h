// The steps that every command of the tool shares: the usage text, the stop on an error, the
// input read into its stores.
#ifndef TABULOR_TOOL_RUNSTEPS_H_
#define TABULOR_TOOL_RUNSTEPS_H_

#include <memory>
#include <string>
#include <string_view>

namespace tabulor {

struct THarFile;
struct TInSource;
struct TMapStore;
struct TSetStore;

// The twelve lines of the usage text, nothing else.
void WriteUsageText();
// Writes the usage text and pauses under a debugger; returns the exit code 1 with which the
// process then ends.
int ShowUsage();
// An empty line, "Error: " + Message, an empty line, then ShowUsage; returns 1.
int StopWithError(std::string_view Message);
// The reading steps of a run: the input opened once from InputName (unless Input is open
// already), the file test, OpenInputHAR, then both stores made and filled. Input stays open.
// False: the failure has been reported through StopWithError, whose exit code the run returns.
[[nodiscard]] bool ReadInputStores(const std::string& InputName, TInSource& Input,
                                   std::unique_ptr<THarFile>& HarFile,
                                   std::unique_ptr<TSetStore>& Sets,
                                   std::unique_ptr<TMapStore>& Maps);

}  // namespace tabulor

#endif  // TABULOR_TOOL_RUNSTEPS_H_
