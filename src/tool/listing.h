// The listing of a Header Array file that --list writes.
#ifndef TABULOR_TOOL_LISTING_H_
#define TABULOR_TOOL_LISTING_H_

#include <string>

namespace tabulor {

// Reads FileName as a run does (its refusals through StopWithError, exit code 1), then lists the
// sets of the set store, the valid mappings side by side by target set with the header of each,
// the headers refused as sets or mappings with the reason, and one example command line for each
// set that two mappings lead to. Returns the exit code.
[[nodiscard]] int ListHarFile(const std::string& FileName);

}  // namespace tabulor

#endif  // TABULOR_TOOL_LISTING_H_
