// What the tests that run on every system need to know of Windows.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdlib>
#include <string>

#include "platform/wintest.h"
#include "systemfacts.h"
#include "testutil.h"

namespace tabulor::facts {

const std::string& LineEnd() {
  static const std::string End = "\r\n";
  return End;
}

const std::string& HelpSwitch() {
  static const std::string Switch = "/?";
  return Switch;
}

bool ShrinkingFreesAddressSpace() { return false; }

// Unlike POSIX, Windows has separate codes for a missing file and a missing folder on its path, so
// these two cases give different texts.
std::string FailureText(TFailure Failure) {
  switch (Failure) {
    case TFailure::NoSuchFile:
      return wintest::ShownSystemText(ERROR_FILE_NOT_FOUND);
    case TFailure::NoSuchFolder:
      return wintest::ShownSystemText(ERROR_PATH_NOT_FOUND);
    case TFailure::IsFolder:
      return wintest::ShownSystemText(336);  // ERROR_DIRECTORY_NOT_SUPPORTED
    case TFailure::DiskFull:
      return wintest::ShownSystemText(ERROR_DISK_FULL);
    case TFailure::NegativePosition:
      return wintest::ShownSystemText(ERROR_NEGATIVE_SEEK);
    case TFailure::BadHandle:
      return wintest::ShownSystemText(ERROR_INVALID_HANDLE);
  }
  return {};
}

namespace {

// Indexed by Which, so the order must stay input, output, error.
constexpr DWORD kStdHandles[] = {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE};

}  // namespace

// SetStdHandle changes what GetStdHandle returns from now on; C runtime streams that are already
// open keep their old handles. The new handle is left open because it has to serve for the rest of
// the process.
void PointStdStream(int Which, const std::string& Name) {
  const bool Input = Which == 0;
  // OPEN_EXISTING requires the file to be there already, and sharing reads and writes lets it be
  // opened by name again while this handle is held.
  const HANDLE H = ::CreateFileW(wintest::Wide(Name).c_str(), Input ? GENERIC_READ : GENERIC_WRITE,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                 FILE_ATTRIBUTE_NORMAL, nullptr);
  LARGE_INTEGER Zero{};
  // Only a disk file is moved to its end; a device such as NUL has no position to set and is used
  // as it is.
  if (H == INVALID_HANDLE_VALUE || (!Input && ::GetFileType(H) == FILE_TYPE_DISK &&
                                    !::SetFilePointerEx(H, Zero, nullptr, FILE_END))) {
    std::_Exit(2);
  }
  ::SetStdHandle(kStdHandles[Which], H);
}

void RefuseStdOut() { ::SetStdHandle(STD_OUTPUT_HANDLE, nullptr); }

// Both streams get the same handle value, not a duplicate, so they share one position, and closing
// either would close both.
void StdErrOntoStdOut() { ::SetStdHandle(STD_ERROR_HANDLE, ::GetStdHandle(STD_OUTPUT_HANDLE)); }

std::string StdErrOf(const std::function<void()>& Body) {
  const testutil::TTempFile Err;
  const HANDLE Saved = ::GetStdHandle(STD_ERROR_HANDLE);
  // The handle does not share deletion, so it must be closed before Err goes out of scope and
  // removes the file.
  const HANDLE File =
      ::CreateFileW(wintest::Wide(Err.Name()).c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                    CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  EXPECT_NE(INVALID_HANDLE_VALUE, File);
  ::SetStdHandle(STD_ERROR_HANDLE, File);
  // Body has to return normally, since the saved handle is put back only after it.
  Body();
  ::SetStdHandle(STD_ERROR_HANDLE, Saved);
  ::CloseHandle(File);
  return wintest::ReadWhole(Err.Name());
}

std::string RestOfStdIn() {
  std::string Rest;
  char Buf[256];
  DWORD Got = 0;
  // At the end of a file ReadFile succeeds with 0 bytes, while a pipe whose writer has gone makes
  // it fail; either ends the loop. A file of 600 bytes arrives as 256, 256 and 88.
  while (::ReadFile(::GetStdHandle(STD_INPUT_HANDLE), Buf, sizeof Buf, &Got, nullptr) && Got > 0) {
    Rest.append(Buf, Got);
  }
  return Rest;
}

std::string StdoutOfFatalRun(const std::function<void()>& Body) {
  return wintest::WhatStandardOutputGot(Body);
}

}  // namespace tabulor::facts
