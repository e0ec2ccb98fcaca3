// Test files of the record layer's tests, on disk or in memory, that remove themselves.
#ifndef TABULOR_TESTS_RECORDS_RECFILES_H_
#define TABULOR_TESTS_RECORDS_RECFILES_H_

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "platform/platform.h"
#include "records/insource.h"
#include "records/lheyfile.h"
#include "testhooks.h"
#include "testutil.h"
#include "writer/recwriter.h"

namespace tabulor::rectest {

// Where a test file's bytes live; every reading test runs on both.
enum class TBacking { Disk, Memory };
inline constexpr std::array<TBacking, 2> kBackings = {TBacking::Disk, TBacking::Memory};
inline const char* BackingName(TBacking B) { return B == TBacking::Disk ? "disk" : "memory"; }

// A path no other test process uses (ctest runs tests side by side).
inline std::string UniquePath(const std::string& Stem) {
  std::string Full = "records_";
  Full.append(Stem);
  return testutil::UniqueTempPath(Full, ".har");
}

// A test file of Bytes: on disk under Name, opened once as Input(); or in memory, an image that
// stands for a file called Name.
class TTestFile {
 public:
  TTestFile(TBacking Backing, std::vector<uint8_t> Bytes)
      : Bytes_(std::move(Bytes)), Path_(UniquePath("t")) {
    if (Backing == TBacking::Memory) {
      UseInImage(Input_, Path_.Name(), std::span<const uint8_t>(Bytes_));
    } else {
      std::string Msg;
      EXPECT_TRUE(writer::SaveBytes(Path_.Name(), Bytes_, Msg)) << Msg;
      EXPECT_TRUE(OpenInSource(Input_, Path_.Name()));
    }
  }
  TTestFile(const TTestFile&) = delete;
  TTestFile& operator=(const TTestFile&) = delete;
  ~TTestFile() = default;
  [[nodiscard]] const std::string& Name() const { return Path_.Name(); }
  [[nodiscard]] const std::vector<uint8_t>& Bytes() const { return Bytes_; }
  [[nodiscard]] TInSource& Input() { return Input_; }

 private:
  std::vector<uint8_t> Bytes_;
  testutil::TTempFile Path_;  // a memory file leaves nothing on disk to remove
  TInSource Input_;           // closed before the file is removed
};

// A removed-on-exit name for a file that a test makes itself (a large sparse file, say).
class TScopedPath : public testutil::TTempFile {
 public:
  TScopedPath() : TTempFile(UniquePath("p")) {}
};

// Holds the ReadNotSeek seam on for its lifetime.
class TForceReadNotSeek {
 public:
  explicit TForceReadNotSeek(bool On) { SetForceReadNotSeek(On); }
  TForceReadNotSeek(const TForceReadNotSeek&) = delete;
  TForceReadNotSeek& operator=(const TForceReadNotSeek&) = delete;
  ~TForceReadNotSeek() { SetForceReadNotSeek(false); }
};

// Makes every directory search report Bytes for the files it finds, as a stale folder entry does,
// for its lifetime.
class TStaleFolderEntry {
 public:
  explicit TStaleFolderEntry(int64_t Bytes) { PlatSetDirectorySizeForTests(Bytes); }
  TStaleFolderEntry(const TStaleFolderEntry&) = delete;
  TStaleFolderEntry& operator=(const TStaleFolderEntry&) = delete;
  ~TStaleFolderEntry() { PlatSetDirectorySizeForTests(-1); }
};

// Bytes that differ from their neighbours at every offset a test may look at.
inline uint8_t PatternByte(int64_t Idx) {
  return static_cast<uint8_t>((Idx * 7) ^ (Idx >> 8) ^ (Idx >> 16) ^ (Idx >> 24));
}
inline std::vector<uint8_t> Pattern(int64_t N, int64_t From = 0) {
  std::vector<uint8_t> B(static_cast<size_t>(N));
  for (int64_t I = 0; I < N; ++I) B[static_cast<size_t>(I)] = PatternByte(From + I);
  return B;
}

// Record contents of N bytes: a record number in the first byte, then the pattern.
inline writer::TBytes Content(int64_t N, uint8_t Tag = 0) {
  writer::TBytes B;
  B.Raw(Pattern(N));
  if (N > 0) B.Buf[0] = Tag;
  return B;
}

// The two framings, as the Fujitsu flag that the readers take; every framing test runs on both.
inline constexpr std::array<bool, 2> kFramings = {false, true};
inline writer::TFraming FramingOf(bool Fujitsu) {
  return Fujitsu ? writer::TFraming::Fujitsu : writer::TFraming::Lahey;
}
inline const char* FramingName(bool Fujitsu) { return Fujitsu ? "Fujitsu" : "Lahey"; }

}  // namespace tabulor::rectest

#endif  // TABULOR_TESTS_RECORDS_RECFILES_H_
