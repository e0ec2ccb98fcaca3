// Temporary folders and files of the tests that remove themselves, with whole-file reads and
// writes, and what a run that ends at once wrote to standard output.
#ifndef TABULOR_TESTS_TESTUTIL_H_
#define TABULOR_TESTS_TESTUTIL_H_

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <random>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

namespace tabulor::testutil {

// A file name beyond any ANSI code page (Cyrillic, Greek, Chinese and a character outside the
// BMP), without its extension.
inline constexpr std::string_view kWorldStem = "данные-δεδομένα-数据-\xF0\x9F\x93\x8A";

// A path in the temporary folder that no other test, in this process or another, uses: ctest
// runs tests side by side. Nothing is made there.
inline std::string UniqueTempPath(std::string_view Stem, std::string_view Ext = "") {
  static std::atomic<uint32_t> Counter{0};
  static const uint32_t Salt = std::random_device{}();
  std::string Leaf = "tabulor_";
  Leaf.append(Stem).append("_").append(std::to_string(Salt)).append("_");
  Leaf.append(std::to_string(Counter++)).append(Ext);
  return (std::filesystem::temp_directory_path() / Leaf).string();
}

// A path of the file system from its UTF-8 name, and back.
inline std::filesystem::path PathOf(const std::string& Utf8) {
  return std::filesystem::path(std::u8string(Utf8.begin(), Utf8.end()));
}
inline std::string PathText(const std::filesystem::path& P) {
  const std::u8string U = P.u8string();
  return std::string(U.begin(), U.end());
}

// A name for a file that a test makes itself, removed (if made) when the object goes.
class TTempFile {
 public:
  explicit TTempFile(std::string Name = UniqueTempPath("file")) : Name_(std::move(Name)) {}
  TTempFile(const TTempFile&) = delete;
  TTempFile& operator=(const TTempFile&) = delete;
  ~TTempFile() {
    std::error_code Ec;
    std::filesystem::remove(Name_, Ec);
  }
  [[nodiscard]] const std::string& Name() const { return Name_; }

 private:
  std::string Name_;
};

// A fresh folder for one test, removed with everything in it when the object goes.
class TTempDir {
 public:
  explicit TTempDir(std::string_view Stem = "dir") : Path_(UniqueTempPath(Stem)) {
    std::filesystem::create_directories(Path_);
  }
  TTempDir(const TTempDir&) = delete;
  TTempDir& operator=(const TTempDir&) = delete;
  ~TTempDir() {
    std::error_code Ec;
    std::filesystem::remove_all(Path_, Ec);
  }
  // The path of Name (which may hold folders) inside this folder. Names are UTF-8.
  [[nodiscard]] std::string File(const std::string& Name) const {
    return PathText(Path_ / PathOf(Name));
  }
  [[nodiscard]] std::string Path() const { return PathText(Path_); }

 private:
  std::filesystem::path Path_;
};

// A path in the temporary folder named for the running test and Stem, so that a death test's
// child, which may run the test again from its start, meets the same one. Nothing is made there.
inline std::filesystem::path TestNamedPath(std::string_view Stem) {
  const ::testing::TestInfo* Info = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string Leaf = "tabulor_";
  Leaf.append(Stem).append("_").append(Info->test_suite_name()).append(".").append(Info->name());
  return std::filesystem::temp_directory_path() / Leaf;
}

// A folder named for the running test (see TestNamedPath): emptied when made, removed when the
// test's process ends it. Names are UTF-8.
class TTestDir {
 public:
  TTestDir() : Path_(TestNamedPath("dir")) {
    std::error_code Ec;
    std::filesystem::remove_all(Path_, Ec);
    std::filesystem::create_directories(Path_);
  }
  TTestDir(const TTestDir&) = delete;
  TTestDir& operator=(const TTestDir&) = delete;
  ~TTestDir() {
    std::error_code Ec;
    std::filesystem::remove_all(Path_, Ec);
  }
  [[nodiscard]] std::string File(const std::string& Name) const {
    return PathText(Path_ / PathOf(Name));
  }

 private:
  std::filesystem::path Path_;
};

// Runs Body in a death test's child whose standard output goes to a file, and expects it to end
// with exit code 1 and nothing on standard error; returns what reached standard output.
inline std::string StdoutOfFatalRun(const std::function<void()>& Body) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const std::filesystem::path Out = TestNamedPath("stdout");
  std::error_code Ec;
  std::filesystem::remove(Out, Ec);
  EXPECT_EXIT(
      {
        if (std::freopen(Out.string().c_str(), "w", stdout) == nullptr) std::exit(3);
        Body();
        std::exit(4);
      },
      ::testing::ExitedWithCode(1), "^$");
  std::string Text;
  {
    std::ifstream In(Out, std::ios::binary);
    Text.assign(std::istreambuf_iterator<char>(In), std::istreambuf_iterator<char>());
  }
  std::filesystem::remove(Out, Ec);
  return Text;
}

// The bytes of a file; empty when it cannot be read.
inline std::string ReadWhole(const std::string& Name) {
  std::ifstream In(PathOf(Name), std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(In), std::istreambuf_iterator<char>());
}

// Replaces a file's contents by Bytes, making the folders on its path first.
inline void WriteWhole(const std::string& Name, std::string_view Bytes) {
  std::error_code Ec;
  std::filesystem::create_directories(PathOf(Name).parent_path(), Ec);
  std::ofstream Out(PathOf(Name), std::ios::binary);
  Out.write(Bytes.data(), static_cast<std::streamsize>(Bytes.size()));
}

// "name=content" of every entry of the folder Dir, in name order; a symbolic link shows as
// "name=@target".
inline std::vector<std::string> DirEntries(const std::string& Dir) {
  std::vector<std::string> Left;
  for (const auto& Entry : std::filesystem::directory_iterator(Dir)) {
    std::string Line = Entry.path().filename().string();
    if (Entry.is_symlink()) {
      Line.append("=@").append(std::filesystem::read_symlink(Entry).string());
    } else {
      Line.append("=").append(ReadWhole(Entry.path().string()));
    }
    Left.push_back(Line);
  }
  std::sort(Left.begin(), Left.end());
  return Left;
}

// A regular expression of GoogleTest's (either kind) that matches Text literally.
inline std::string Literal(std::string_view Text) {
  std::string Re;
  for (const char C : Text) {
    if (std::string_view("\\^$.[](){}|*+?").find(C) != std::string_view::npos) Re += '\\';
    Re += C;
  }
  return Re;
}

// True in a build with AddressSanitizer, which reserves the address space for itself and runs
// about twenty times slower.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
inline constexpr bool kSanitized = true;
#else
inline constexpr bool kSanitized = false;
#endif
#else
inline constexpr bool kSanitized = false;
#endif

}  // namespace tabulor::testutil

#endif  // TABULOR_TESTS_TESTUTIL_H_
