// Tests of the one open input: images handed over, regular files asked through their handle, and
// names that lead to no file.
#include "records/insource.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "records/recfiles.h"
#include "testutil.h"

namespace tabulor {
namespace {

using rectest::Pattern;

// Reads N bytes from Pos on; the bytes that came.
std::vector<uint8_t> ReadAt(TInSource& S, int64_t Pos, int64_t N) {
  std::vector<uint8_t> Got(static_cast<size_t>(N) + 1, 0xEE);
  Got.resize(static_cast<size_t>(ReadInSource(S, Pos, Got.data(), N)));
  return Got;
}

TEST(UseInImage, TheBytesStandForAFileOfThatName) {
  const std::vector<uint8_t> Bytes = Pattern(100);
  TInSource S;
  UseInImage(S, "image.har", Bytes);
  EXPECT_EQ(TInKind::Image, S.Kind);
  EXPECT_EQ("image.har", S.Name);
  EXPECT_TRUE(InSourceOpen(S));
  EXPECT_TRUE(InSourceExists(S));
  EXPECT_EQ(100, InSourceBytes(S));
  EXPECT_EQ(100, InSourceKnownBytes(S));
  EXPECT_EQ(Pattern(30), ReadAt(S, 0, 30));
  EXPECT_EQ(Pattern(10, 90), ReadAt(S, 90, 64));  // fewer at the end
  EXPECT_TRUE(ReadAt(S, 100, 5).empty());
  EXPECT_TRUE(ReadAt(S, 500, 5).empty());
  EXPECT_TRUE(ReadAt(S, 5, 0).empty());
  // Any reader, any number of times: the same bytes.
  EXPECT_EQ(Pattern(30), ReadAt(S, 0, 30));
  ReleaseInSourceBytes(S);  // an image is not the input's to release
  EXPECT_EQ(100, InSourceBytes(S));
  CloseInSource(S);
  EXPECT_FALSE(InSourceOpen(S));
  EXPECT_FALSE(InSourceExists(S));

  UseInImage(S, "empty.har", {});
  EXPECT_EQ(0, InSourceBytes(S));
  EXPECT_TRUE(ReadAt(S, 0, 4).empty());
}

// A regular file is asked through its handle: its size follows the file, whatever its folder's
// entry says, and its bytes are read at any position.
TEST(OpenInSource, ARegularFileThroughItsHandle) {
  testutil::TTempDir Dir;
  const std::string Name = Dir.File("in.har");
  testutil::WriteWhole(Name, std::string(1000, 'a'));
  TInSource S;
  ASSERT_TRUE(OpenInSource(S, Name));
  EXPECT_EQ(TInKind::File, S.Kind);
  EXPECT_EQ(Name, S.Name);
  EXPECT_TRUE(S.Os.IsOpen());
  {
    const rectest::TStaleFolderEntry Stale(7);
    EXPECT_EQ(1000, InSourceBytes(S));
  }
  EXPECT_EQ(std::vector<uint8_t>(3, 'a'), ReadAt(S, 997, 10));
  // Another program replaces the name: the open file is still the one read.
  std::filesystem::rename(Name, Dir.File("moved.har"));
  testutil::WriteWhole(Name, "another file");
  EXPECT_EQ(1000, InSourceBytes(S));
  EXPECT_EQ(std::vector<uint8_t>(2, 'a'), ReadAt(S, 0, 2));
  // Opening again closes the first file.
  ASSERT_TRUE(OpenInSource(S, Name));
  EXPECT_EQ(12, InSourceBytes(S));
}

TEST(OpenInSource, NamesThatOpenNoFile) {
  testutil::TTempDir Dir;
  struct TCase {
    const char* Name;
    std::string FileName;
  };
  const TCase Cases[] = {
      {"missing", Dir.File("missing.har")}, {"a folder", Dir.Path()}, {"empty", ""}};
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    TInSource S;
    EXPECT_FALSE(OpenInSource(S, Case.FileName));
    EXPECT_EQ(TInKind::Closed, S.Kind);
    EXPECT_EQ(Case.FileName, S.Name);
    EXPECT_FALSE(InSourceExists(S));
    EXPECT_EQ(-1, S.NameBytes);
    EXPECT_EQ(-1, InSourceBytes(S));
    EXPECT_TRUE(ReadAt(S, 0, 4).empty());
  }
}

}  // namespace
}  // namespace tabulor
