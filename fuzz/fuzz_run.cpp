// Fuzz target: arbitrary bytes as the input file of a whole run of the tool, in process.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <span>
#include <string>
#include <system_error>

#include "platform/platform.h"
#include "records/lheyfile.h"
#include "support/memstat.h"
#include "tool/driver.h"

namespace {

// Arrays of the file are refused beyond this, so that no input takes more than the fuzzer's
// memory limit.
constexpr int32_t kFuzzMemKB = 256 * 1024;

// The folder of this process's tables, removed when the fuzzer ends normally.
struct TScratch {
  std::filesystem::path Dir;
  TScratch() {
    std::string Pattern = (std::filesystem::temp_directory_path() / "tabulor-fuzz-XXXXXX").string();
    if (::mkdtemp(Pattern.data()) == nullptr) std::abort();
    Dir = Pattern;
  }
  ~TScratch() {
    std::error_code Ec;
    std::filesystem::remove_all(Dir, Ec);
  }
};

const std::string& TableName() {
  static const TScratch Scratch;
  static const std::string Name = (Scratch.Dir / "table.csv").string();
  return Name;
}

struct TOutcome {
  int Code = -1;
  std::string Console;
};

TOutcome RunOnce(bool ReadNotSeek) {
  TOutcome O;
  tabulor::SetForceReadNotSeek(ReadNotSeek);
  tabulor::PlatSetConsoleCapture(&O.Console);
  O.Code = tabulor::RunTabulor({"in.har", "L2M", "R2M", TableName()});
  tabulor::PlatSetConsoleCapture(nullptr);
  tabulor::SetForceReadNotSeek(false);
  return O;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* /*Argc*/, char*** /*Argv*/) {
  tabulor::SetMemAvailKBOverride(kFuzzMemKB);
  (void)TableName();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  tabulor::RegisterMemoryFile("in.har", std::span<const uint8_t>(Data, Size));
  const TOutcome Seek = RunOnce(false);
  const TOutcome Read = RunOnce(true);
  tabulor::UnregisterMemoryFiles();
  // Every run ends with 0 or 1; "Finished OK" is said exactly when it succeeded; skipping by
  // reading and by positioning read the same file.
  const bool Finished = Seek.Console.find("\nFinished OK, created file ") != std::string::npos;
  if (Seek.Code != 0 && Seek.Code != 1) std::abort();
  if ((Seek.Code == 0) != Finished) std::abort();
  if (Seek.Code != Read.Code || Seek.Console != Read.Console) std::abort();
  return 0;
}
