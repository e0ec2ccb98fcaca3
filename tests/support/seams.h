// Test seams held for one scope, so that a test that fails midway leaves them off.
#ifndef TABULOR_TESTS_SUPPORT_SEAMS_H_
#define TABULOR_TESTS_SUPPORT_SEAMS_H_

#include <cstdint>
#include <optional>
#include <string>

#include "testhooks.h"

namespace tabulor::testutil {

// Sets the memory that data may use (std::nullopt: the machine's figure) for its lifetime.
class TMemAvail {
 public:
  explicit TMemAvail(std::optional<int32_t> KB) { SetMemAvailKBOverride(KB); }
  TMemAvail(const TMemAvail&) = delete;
  TMemAvail& operator=(const TMemAvail&) = delete;
  ~TMemAvail() { SetMemAvailKBOverride(std::nullopt); }
};

// Holds the allocation-failure seam at K for its lifetime, then turns it off.
class TSeam {
 public:
  explicit TSeam(int64_t K) { SetAllocFailAt(K); }
  TSeam(const TSeam&) = delete;
  TSeam& operator=(const TSeam&) = delete;
  ~TSeam() { SetAllocFailAt(0); }
};

// POSIX: the system's status files are read below Root for its lifetime; the memory for data is
// asked of them afresh when it starts and ends, and at Reread (after a test changed them).
class TSystemRoot {
 public:
  explicit TSystemRoot(const std::string& Root) { Set(Root); }
  TSystemRoot(const TSystemRoot&) = delete;
  TSystemRoot& operator=(const TSystemRoot&) = delete;
  ~TSystemRoot() { Set(""); }
  static void Reread() { ForgetDataMemoryForTests(); }

 private:
  static void Set(const std::string& Root) {
    PlatSetSystemRootForTests(Root);
    ForgetDataMemoryForTests();
  }
};

}  // namespace tabulor::testutil

#endif  // TABULOR_TESTS_SUPPORT_SEAMS_H_
