// Outputs opened as a table is: names written through what PlatCreateOutput opened (in a death
// test's child) and what the streams' files hold afterwards, and a table part of the way through.
#ifndef TABULOR_TESTS_PLATFORM_OUTPUTCASES_H_
#define TABULOR_TESTS_PLATFORM_OUTPUTCASES_H_

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"

namespace tabulor::testutil {

struct TOutputCase {
  std::string Name;
  TOutputKind Kind;
  int Stream;  // the descriptor or standard stream written through; 0 for a file of its own
};

// Opens each case's name as an output, writes its number and a line feed, closes it, then writes
// Last as a line of standard output (closing left the stream open); ends the process with 0, with
// 10 + I when case I opened as another kind or not at all, 40 + I when its write or close failed,
// 3 when the last line failed.
[[noreturn]] inline void WriteEachOutputAndEnd(const std::vector<TOutputCase>& Cases,
                                               std::string_view Last) {
  for (size_t I = 0; I < Cases.size(); ++I) {
    TPlatformFile F;
    TOutputKind Kind = TOutputKind::Other;
    if (!PlatCreateOutput(Cases[I].Name, F, Kind) || Kind != Cases[I].Kind) {
      std::_Exit(10 + static_cast<int>(I));
    }
    const std::string Text = std::to_string(I) + "\n";
    if (!PlatWrite(F, Text.data(), static_cast<int64_t>(Text.size())) || !PlatCloseWrite(F)) {
      std::_Exit(40 + static_cast<int>(I));
    }
  }
  std::_Exit(PlatStdOutWriteLine(Last) ? 0 : 3);
}

// What the file of Stream holds after WriteEachOutputAndEnd: Before, then the number of each case
// written through Stream.
inline std::string WrittenThrough(const std::vector<TOutputCase>& Cases, int Stream,
                                  std::string Before) {
  for (size_t I = 0; I < Cases.size(); ++I) {
    if (Cases[I].Stream == Stream) Before += std::to_string(I) + "\n";
  }
  return Before;
}

// Opens Name as a regular output guarded with notes of its own, empties it and writes Part: a
// table part of the way through.
inline void StartGuardedOutput(const std::string& Name, TPlatformFile& F, TOutputGuard& G,
                               std::string_view Part) {
  TOutputKind Kind = TOutputKind::Other;
  ASSERT_TRUE(PlatCreateOutput(Name, F, Kind));
  ASSERT_EQ(TOutputKind::RegularFile, Kind);
  ASSERT_TRUE(PlatGuardOutput(F, G, {"linked", "replaced", "refused"}));
  ASSERT_TRUE(PlatEmptyFile(F));
  ASSERT_TRUE(PlatWrite(F, Part.data(), static_cast<int64_t>(Part.size())));
}

}  // namespace tabulor::testutil

#endif  // TABULOR_TESTS_PLATFORM_OUTPUTCASES_H_
