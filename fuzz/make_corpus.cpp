// make_corpus: writes the seed corpora of the fuzz targets with the project's own writer.
// Usage: make_corpus DIR (DIR/run and DIR/records are filled; files of the same name are
// replaced).
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "hardening/fixtures.h"
#include "writer/harheads.h"

namespace {

namespace h = tabulor::hardening;
namespace w = tabulor::writer;

bool Write(const std::filesystem::path& Path, const std::vector<uint8_t>& Bytes) {
  std::ofstream Out(Path, std::ios::binary | std::ios::trunc);
  Out.write(reinterpret_cast<const char*>(Bytes.data()),
            static_cast<std::streamsize>(Bytes.size()));
  return static_cast<bool>(Out);
}

// Files that stop on the way: a version-3 string header, which the reader refuses, and a file
// of sets without mappings.
std::vector<h::TFixture> FailingFixtures() {
  w::THeaderDef Strings = w::StringHeader("V3ST", "Strings", {"one", "two"});
  Strings.V3 = true;
  return {{"v3-strings-fujitsu", h::MakeFixture(w::TFraming::Fujitsu, {Strings})},
          {"sets-only-lahey",
           h::MakeFixture(w::TFraming::Lahey, {w::SetHeader("SETL", "L", "left", {"a", "b"})})}};
}

}  // namespace

int main(int Argc, char** Argv) {
  if (Argc != 2) {
    std::fputs("Usage: make_corpus DIR\n", stderr);
    return 2;
  }
  const std::filesystem::path Dir = Argv[1];
  std::error_code Ec;
  std::filesystem::create_directories(Dir / "run", Ec);
  std::filesystem::create_directories(Dir / "records", Ec);
  std::vector<h::TFixture> All = h::CompleteFixtures();
  for (h::TFixture& F : FailingFixtures()) All.push_back(std::move(F));
  int Written = 0;
  for (const h::TFixture& F : All) {
    if (!Write(Dir / "run" / (F.Name + ".har"), F.Bytes)) return 1;
    ++Written;
    // The records target takes a script seed before the file.
    for (const uint8_t Seed : {uint8_t{0x11}, uint8_t{0xa7}}) {
      std::vector<uint8_t> Bytes = {Seed};
      Bytes.insert(Bytes.end(), F.Bytes.begin(), F.Bytes.end());
      char Hex[8];
      std::snprintf(Hex, sizeof Hex, "%02x", Seed);
      if (!Write(Dir / "records" / (F.Name + "-" + Hex + ".bin"), Bytes)) return 1;
      ++Written;
    }
  }
  std::printf("make_corpus: %d files in %s\n", Written, Dir.string().c_str());
  return 0;
}
