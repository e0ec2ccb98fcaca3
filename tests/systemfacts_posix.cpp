// What the tests that run on every system need to know of a POSIX system.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "systemfacts.h"
#include "testutil.h"

namespace tabulor::facts {

// The string is a function-local static, so the returned reference stays valid for the rest of the
// process.
const std::string& LineEnd() {
  static const std::string End = "\n";
  return End;
}

const std::string& HelpSwitch() {
  static const std::string None;
  return None;
}

bool ShrinkingFreesAddressSpace() { return true; }

// A missing file and a missing folder share ENOENT, because opening a path reports both alike
// here. The text is copied into the returned string, so a later strerror call cannot change it.
std::string FailureText(TFailure Failure) {
  switch (Failure) {
    case TFailure::NoSuchFile:
    case TFailure::NoSuchFolder:
      return std::strerror(ENOENT);
    case TFailure::IsFolder:
      return std::strerror(EISDIR);
    case TFailure::DiskFull:
      return std::strerror(ENOSPC);
    case TFailure::NegativePosition:
      return std::strerror(EINVAL);
    case TFailure::BadHandle:
      return std::strerror(EBADF);
  }
  // Reached only by a value outside the enumerators; each of the six returns above.
  return {};
}

void PointStdStream(int Which, const std::string& Name) {
  // Without O_CREAT the file must exist already.
  const int Fd = ::open(Name.c_str(), Which == 0 ? O_RDONLY : O_WRONLY);
  // The position is set once, without O_APPEND: after 10 bytes already in the file, the first
  // write lands at offset 10. dup2 shares that position with the standard descriptor.
  if (Fd == -1 || (Which != 0 && ::lseek(Fd, 0, SEEK_END) < 0) || ::dup2(Fd, Which) == -1) {
    // _Exit runs no exit handlers and flushes no stdio buffers.
    std::_Exit(2);
  }
  ::close(Fd);
}

void RefuseStdOut() {
  const int Fd = ::open("/dev/null", O_RDONLY);
  if (Fd == -1 || ::dup2(Fd, STDOUT_FILENO) == -1) std::_Exit(2);
  ::close(Fd);
}

void StdErrOntoStdOut() {
  if (::dup2(STDOUT_FILENO, STDERR_FILENO) == -1) std::_Exit(2);
}

std::string StdErrOf(const std::function<void()>& Body) {
  const testutil::TTempFile Err;
  const int Saved = ::dup(STDERR_FILENO);
  // dup2 does not copy O_CLOEXEC, so a program started by Body inherits descriptor 2 but not this
  // one.
  const int File = ::open(Err.Name().c_str(), O_WRONLY | O_TRUNC | O_CREAT | O_CLOEXEC, 0600);
  EXPECT_NE(-1, File);
  ::dup2(File, STDERR_FILENO);
  Body();
  ::dup2(Saved, STDERR_FILENO);
  ::close(Saved);
  ::close(File);
  return testutil::ReadWhole(Err.Name());
}

std::string RestOfStdIn() {
  std::string Rest;
  char Buf[256];
  for (;;) {
    const ssize_t Got = ::read(STDIN_FILENO, Buf, sizeof Buf);
    // A signal that interrupts the read is no end of input, so the read is tried again.
    if (Got < 0 && errno == EINTR) continue;
    if (Got <= 0) return Rest;
    Rest.append(Buf, static_cast<size_t>(Got));
  }
}

std::string StdoutOfFatalRun(const std::function<void()>& Body) {
  return testutil::StdoutOfFatalRun(Body);
}

}  // namespace tabulor::facts
