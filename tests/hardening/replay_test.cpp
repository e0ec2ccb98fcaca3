// Replays the fuzz targets' seed corpora and the inputs that once broke a target.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "hardening/inprocess.h"
#include "hardening/recscript.h"
#include "platform/platform.h"
#include "tool/runtool.h"

namespace tabulor::hardening {
namespace {

// The files of Folder below the fuzz folder, in name order; none when it is missing.
std::vector<std::filesystem::path> InputsOf(const std::string& Folder) {
  std::vector<std::filesystem::path> Paths;
  // With an error code the iterator does not throw on a missing folder but starts at its end, so
  // the loop runs zero times.
  std::error_code Ec;
  for (const auto& E :
       std::filesystem::directory_iterator(std::filesystem::path(TABULOR_FUZZ_DIR) / Folder, Ec)) {
    const std::string Name = E.path().filename().string();
    if (E.is_regular_file() && Name != "README" && Name[0] != '.') Paths.push_back(E.path());
  }
  // Directory iteration has no set order; sorting makes each run replay the inputs in the same
  // sequence.
  std::sort(Paths.begin(), Paths.end());
  return Paths;
}

std::vector<uint8_t> BytesOf(const std::filesystem::path& Path) {
  const std::string Text = testing::ReadWhole(Path.string());
  return {Text.begin(), Text.end()};
}

// The source tree's fuzz folder, where the test runs beside it.
bool HaveFuzzFolder() {
  std::error_code Ec;
  return std::filesystem::is_directory(std::filesystem::path(TABULOR_FUZZ_DIR) / "corpus", Ec);
}

TEST(RunTabulor, FuzzInputsEndInOrder) {
  if (!HaveFuzzFolder()) GTEST_SKIP() << "no fuzz folder at " << TABULOR_FUZZ_DIR;
  TRunDir Dir;
  int32_t Seeds = 0;
  for (const char* Folder : {"corpus/run", "regressions/run"}) {
    for (const std::filesystem::path& Path : InputsOf(Folder)) {
      SCOPED_TRACE(Path.string());
      const std::vector<uint8_t> Bytes = BytesOf(Path);
      const TRunResult R = RunOnBytes(Bytes, Dir.File("table.csv"));
      EXPECT_TRUE(R.ExitCode == 0 || R.ExitCode == 1) << R.ExitCode;
      // Both directions count: exit code 0 without the closing line fails, and so does exit code 1
      // with it.
      EXPECT_EQ(R.ExitCode == 0,
                R.Console.find("\nFinished OK, created file ") != std::string::npos);
      // Only the corpus counts towards the minimum below, so a regressions folder may be empty or
      // missing, while a corpus that yields no inputs cannot pass unnoticed.
      if (std::string(Folder) == "corpus/run") ++Seeds;
    }
  }
  EXPECT_GE(Seeds, 8);
}

TEST(GetRecBuf, FuzzInputsKeepTheRecordInvariants) {
  if (!HaveFuzzFolder()) GTEST_SKIP() << "no fuzz folder at " << TABULOR_FUZZ_DIR;
  int32_t Seeds = 0;
  for (const char* Folder : {"corpus/records", "regressions/records"}) {
    for (const std::filesystem::path& Path : InputsOf(Folder)) {
      SCOPED_TRACE(Path.string());
      const std::vector<uint8_t> Bytes = BytesOf(Path);
      // The seed is read from Bytes[0] and subspan(1) needs at least one byte, so an empty file is
      // passed over and not counted.
      if (Bytes.empty()) continue;
      TInSource In;
      // Byte 0 picks the script and the rest is the HAR image: a file of 10 bytes gives an image
      // of 9, one of 1 byte an empty image.
      UseInImage(In, "in.har", std::span<const uint8_t>(Bytes).subspan(1));
      const std::vector<TStep> Seek = RunScript(In, Bytes[0], false);
      const std::vector<TStep> Read = RunScript(In, Bytes[0], true);
      EXPECT_TRUE(Seek == Read);
      // RunScript records the format check and the open before it can return, so even a refused
      // image gives two steps.
      EXPECT_GE(Seek.size(), 2u);
      if (std::string(Folder) == "corpus/records") ++Seeds;
    }
  }
  EXPECT_GE(Seeds, 16);
}

}  // namespace
}  // namespace tabulor::hardening
