// Tests of inputs that are streams on Windows: named pipes and devices read into memory as their
// bytes are needed, no further than the memory allows.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/wintest.h"
#include "records/insource.h"
#include "support/seams.h"
#include "tool/runprocess.h"

namespace tabulor {
namespace {

// Checks that named pipes and devices open as streams held in memory, while disk files are read
// through their handle and other names open nothing. Pattern makes the bytes a pipe sends, and
// ReadAt turns a read at a position into a vector to compare with them. A stream is first read in
// part and then asked for its size, which reads on to the end or to the memory limit. TMemAvail
// sets that limit and has to be in force when the source is opened.
std::vector<uint8_t> Pattern(size_t N) {
  std::vector<uint8_t> Bytes(N);
  for (size_t I = 0; I < N; ++I) Bytes[I] = static_cast<uint8_t>((I * 7 + I / 251) & 0xFF);
  return Bytes;
}

// Shrinks the buffer to the count ReadInSource returns, so a short read gives a shorter vector;
// the count must lie between 0 and N.
std::vector<uint8_t> ReadAt(TInSource& S, int64_t Pos, int64_t N) {
  std::vector<uint8_t> Got(static_cast<size_t>(N));
  Got.resize(static_cast<size_t>(ReadInSource(S, Pos, Got.data(), N)));
  return Got;
}

TEST(OpenInSource, NamedPipesAndDevicesAreStreamsReadIntoMemory) {
  const std::vector<uint8_t> Bytes = Pattern((size_t{3} << 20) + 5);  // the memory grows twice
  const testutil::TMemAvail Mem(64 * 1024);
  for (const bool Pipe : {true, false}) {
    SCOPED_TRACE(Pipe ? "a named pipe" : "the null device");
    wintest::TTempDir Dir;
    std::unique_ptr<testing::TPipeFeed> Feed;
    std::vector<uint8_t> Want;
    std::string Name = "NUL";
    if (Pipe) {
      Want = Bytes;
      Feed =
          std::make_unique<testing::TPipeFeed>(Dir.Path(), std::string(Want.begin(), Want.end()));
      Name = Feed->Name();
    }
    // Telling that the pipe is there leaves its one instance to the open that follows.
    EXPECT_TRUE(PlatFileExists(Name));
    TInSource S;
    ASSERT_TRUE(OpenInSource(S, Name));
    EXPECT_EQ(TInKind::Stream, S.Kind);
    EXPECT_EQ(Pattern(Want.empty() ? 0 : 10), ReadAt(S, 0, 10));
    // A stream's size is known only at its end, so this call reads the rest; the end flag and the
    // closed handle below depend on it.
    EXPECT_EQ(static_cast<int64_t>(Want.size()), InSourceBytes(S));
    EXPECT_TRUE(S.AtEnd);
    EXPECT_FALSE(S.Cut);
    EXPECT_FALSE(S.Os.IsOpen());
    EXPECT_EQ(Want, ReadAt(S, 0, static_cast<int64_t>(Want.size()) + 10));
    if (Feed) {
      EXPECT_TRUE(Feed->Served());
    }
  }
}

TEST(OpenInSource, ADeviceWithoutEndIsCutAtTheLimit) {
  // Wine reaches the host's devices below this prefix; Windows has no such name.
  const std::string Name = "\\\\?\\unix\\dev\\zero";
  {
    const wintest::THandle H(::CreateFileW(wintest::Wide(Name).c_str(), GENERIC_READ,
                                           FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
    if (!H.Valid() || ::GetFileType(H.Get()) != FILE_TYPE_CHAR) {
      GTEST_SKIP() << "no endless device on this system";
    }
  }
  TInSource S;
  {
    // The limit is taken at the open and still holds after Mem is gone. Here 4 gives 5119, the
    // largest byte count that divides down to 4 KB.
    const testutil::TMemAvail Mem(4);
    ASSERT_TRUE(OpenInSource(S, Name));
  }
  EXPECT_EQ(5 * 1024 - 1, S.Limit);
  EXPECT_EQ(std::vector<uint8_t>(100, 0), ReadAt(S, 0, 100));
  EXPECT_FALSE(S.Cut);
  // The device never ends, so the read stops at the limit and INT64_MAX stands for the unknown
  // size.
  EXPECT_EQ(INT64_MAX, InSourceBytes(S));
  EXPECT_TRUE(S.Cut);
  EXPECT_FALSE(S.AtEnd);
  EXPECT_FALSE(S.Os.IsOpen());
  // After the cut even position 0, which could be read before, gives nothing.
  EXPECT_TRUE(ReadAt(S, 0, 100).empty());
}

TEST(OpenInSource, DiskFilesAreReadThroughTheirHandleAndAbsentNamesOpenNothing) {
  wintest::TTempDir Dir;
  const std::string File = Dir.File("in.har");
  wintest::WriteWhole(File, "a disk file");
  TInSource S;
  ASSERT_TRUE(OpenInSource(S, File));
  EXPECT_EQ(TInKind::File, S.Kind);
  EXPECT_EQ(11, InSourceBytes(S));
  const std::string NoPipe = "\\\\.\\pipe\\tabulor-no-such-pipe";
  const std::string Cases[] = {Dir.Path(), Dir.File("missing"), "", NoPipe};
  for (const std::string& Name : Cases) {
    SCOPED_TRACE(Name);
    // In the first round S still holds the disk file, so a failed open must also let go of the
    // earlier input.
    EXPECT_FALSE(OpenInSource(S, Name));
    EXPECT_FALSE(InSourceExists(S));
    EXPECT_EQ(-1, InSourceBytes(S));
  }
  EXPECT_FALSE(PlatFileExists(NoPipe));
}

}  // namespace
}  // namespace tabulor
