// Whole runs of the tool inside the test process, on an input file backed by memory.
#ifndef TABULOR_TESTS_HARDENING_INPROCESS_H_
#define TABULOR_TESTS_HARDENING_INPROCESS_H_

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "hardening/fixtures.h"
#include "platform/platform.h"
#include "records/insource.h"
#include "testhooks.h"
#include "tool/driver.h"

namespace tabulor::hardening {

// A folder of its own for the tables of the runs, removed with everything in it.
class TRunDir {
 public:
  TRunDir() {
    std::random_device Rd;
    Path_ = std::filesystem::temp_directory_path() /
            ("tabulor-hard-" + std::to_string(Rd()) + "-" + std::to_string(Rd()));
    std::filesystem::create_directories(Path_);
  }
  ~TRunDir() {
    std::error_code Ec;
    std::filesystem::remove_all(Path_, Ec);
  }
  TRunDir(const TRunDir&) = delete;
  TRunDir& operator=(const TRunDir&) = delete;
  [[nodiscard]] std::string File(const std::string& Name) const { return (Path_ / Name).string(); }

 private:
  std::filesystem::path Path_;
};

struct TRunResult {
  int ExitCode = -1;
  std::string Console;
  std::chrono::steady_clock::duration Took{};
};

// Runs the tool on Bytes as the input file "in.har" with the fixtures' two mappings, the table
// going to Table, and the console captured.
inline TRunResult RunOnBytes(std::span<const uint8_t> Bytes, const std::string& Table) {
  TRunResult R;
  TInSource In;
  UseInImage(In, "in.har", Bytes);
  SetConsoleCapture(&R.Console);
  const auto Start = std::chrono::steady_clock::now();
  R.ExitCode = RunTabulor({"in.har", kMap1, kMap2, Table}, In);
  R.Took = std::chrono::steady_clock::now() - Start;
  SetConsoleCapture(nullptr);
  return R;
}

}  // namespace tabulor::hardening

#endif  // TABULOR_TESTS_HARDENING_INPROCESS_H_
