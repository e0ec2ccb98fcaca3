// Fuzz target: arbitrary bytes as the input file of a whole run of the tool, in process.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <span>
#include <string>
#include <system_error>

#include "platform/platform.h"
#include "recmutator.h"
#include "records/insource.h"
#include "records/lheyfile.h"
#include "support/memstat.h"
#include "testhooks.h"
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

// The part of the record buffer that inputs of the fuzzer's sizes can reach.
constexpr size_t kReachable = size_t{64} << 10;

// Runs the tool with the record buffer first filled with Fill: a reader that took bytes beyond
// its record would see the fill, and the two runs would differ.
TOutcome RunOnce(std::span<const uint8_t> Bytes, bool ReadNotSeek, uint8_t Fill) {
  TOutcome O;
  tabulor::TInSource In;
  tabulor::UseInImage(In, "in.har", Bytes);
  std::memset(tabulor::RecBuf(), Fill, kReachable);
  tabulor::SetForceReadNotSeek(ReadNotSeek);
  tabulor::SetConsoleCapture(&O.Console);
  O.Code = tabulor::RunTabulor({"in.har", "L2M", "R2M", TableName()}, In);
  tabulor::SetConsoleCapture(nullptr);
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
  const std::span<const uint8_t> Bytes(Data, Size);
  const TOutcome Seek = RunOnce(Bytes, false, 0x00);
  const TOutcome Read = RunOnce(Bytes, true, 0xFF);
  // Every run ends with 0 or 1; "Finished OK" is said exactly when it succeeded; skipping by
  // reading and by positioning, over different stale bytes, read the same file.
  const bool Finished = Seek.Console.find("\nFinished OK, created file ") != std::string::npos;
  if (Seek.Code != 0 && Seek.Code != 1) std::abort();
  if ((Seek.Code == 0) != Finished) std::abort();
  if (Seek.Code != Read.Code || Seek.Console != Read.Console) std::abort();
  return 0;
}

extern "C" size_t LLVMFuzzerCustomMutator(uint8_t* Data, size_t Size, size_t MaxSize,
                                          unsigned int Seed) {
  return tabulor::fuzzing::MutateRecords(Data, Size, MaxSize, Seed);
}
