// Small Header Array files of every header kind, shared by the hardening sweeps and the fuzz seeds.
#ifndef TABULOR_TESTS_HARDENING_FIXTURES_H_
#define TABULOR_TESTS_HARDENING_FIXTURES_H_

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "writer/harheads.h"
#include "writer/harwriter.h"
#include "writer/recwriter.h"

namespace tabulor::hardening {

// The mappings that every complete fixture holds: L2M from L(3) to M(2), R2M from R(2) to M(2).
inline constexpr const char* kMap1 = "L2M";
inline constexpr const char* kMap2 = "R2M";

// Every version-1 kind: housekeeping headers, sets, an integer and a string mapping, "2I" and
// "2R" matrices, "RL", "RE", "DL" and "DE" arrays in full storage (known, one-element and
// unlabelled dimensions, an infinity) and "RE" and "DE" arrays in sparse storage.
[[nodiscard]] std::vector<writer::THeaderDef> VersionOneHeads();
// The version-3 kinds the reader turns into version-1 ones ("rl", "re", "dl", "de", "il", "ie"),
// with the sets and the string mapping as version-1 headers; L2M is a version-3 "il" vector.
[[nodiscard]] std::vector<writer::THeaderDef> VersionThreeHeads();

// The file of Heads in one framing, each record at most MaxRecordBytes long so that blocks can
// be made to span several records.
[[nodiscard]] std::vector<uint8_t> MakeFixture(writer::TFraming Framing,
                                               const std::vector<writer::THeaderDef>& Heads,
                                               int64_t MaxRecordBytes = writer::kMaxRecord);

// The complete version-1 fixture in one framing, then the records that Write makes.
[[nodiscard]] std::vector<uint8_t> FixtureWith(
    writer::TFraming Framing, const std::function<void(writer::THarWriter&)>& Write);

// The name record and a version-3 description of one header of type Type ("rl", "il" ...) with
// the sizes of dimensions 1 to Sizes.size().
void WriteV3Head(writer::THarWriter& H, std::string_view Name, std::string_view Type,
                 std::vector<int64_t> Sizes);

struct TFixture {
  std::string Name;
  std::vector<uint8_t> Bytes;
};
// Both versions in both framings, with records of every size and with blocks split over short
// records; every one of them makes a complete run with kMap1 and kMap2.
[[nodiscard]] std::vector<TFixture> CompleteFixtures();

// Sets L, M and R of N elements each and the identity mappings L2M and R2M: a table of about
// 20 N bytes.
[[nodiscard]] std::vector<uint8_t> BigTableFile(int32_t N);
// The console lines of a run on BigTableFile(N) saved as File, up to the table.
[[nodiscard]] std::vector<std::string> BigTableListing(const std::string& File, int32_t N);

}  // namespace tabulor::hardening

#endif  // TABULOR_TESTS_HARDENING_FIXTURES_H_
