// Helpers of the Windows tests: wide names, handles, swapped system calls, the system's texts,
// the settings key and the session's user-interface state.
#ifndef TABULOR_TESTS_PLATFORM_WINTEST_H_
#define TABULOR_TESTS_PLATFORM_WINTEST_H_

#include <gtest/gtest.h>
#include <windows.h>
#include <winioctl.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "testhooks.h"
#include "testutil.h"

namespace tabulor::wintest {

// True when Text holds, at I, the three-byte form of a surrogate (ED, A0 to BF, continuation).
inline bool SurrogateAt(std::string_view Text, size_t I) {
  return I + 2 < Text.size() && static_cast<uint8_t>(Text[I]) == 0xED &&
         (static_cast<uint8_t>(Text[I + 1]) & 0xE0) == 0xA0 &&
         (static_cast<uint8_t>(Text[I + 2]) & 0xC0) == 0x80;
}

// UTF-8 to UTF-16 as the system converts it, except that a surrogate's three-byte form becomes
// that surrogate (so that a test can hand the program a name with an unpaired one).
inline std::wstring Wide(std::string_view Utf8) {
  std::wstring W;
  size_t From = 0;
  const auto Convert = [&W, Utf8](size_t Begin, size_t End) {
    if (End == Begin) return;
    const int Len = static_cast<int>(End - Begin);
    const int N = ::MultiByteToWideChar(CP_UTF8, 0, Utf8.data() + Begin, Len, nullptr, 0);
    const size_t At = W.size();
    W.resize(At + static_cast<size_t>(N));
    ::MultiByteToWideChar(CP_UTF8, 0, Utf8.data() + Begin, Len, W.data() + At, N);
  };
  for (size_t I = 0; I < Utf8.size(); ++I) {
    if (!SurrogateAt(Utf8, I)) continue;
    Convert(From, I);
    W.push_back(static_cast<wchar_t>(0xD000 | ((Utf8[I + 1] & 0x3F) << 6) | (Utf8[I + 2] & 0x3F)));
    From = I + 3;
    I += 2;
  }
  Convert(From, Utf8.size());
  return W;
}

// True when the folder Dir takes a file name with an unpaired surrogate (NTFS does; Wine, which
// keeps its files under host names, does not).
inline bool TakesUnpairedSurrogates(const std::wstring& Dir) {
  const std::wstring Probe = Dir + L"\\probe-" + wchar_t(0xDBFF) + L".tmp";
  const HANDLE H = ::CreateFileW(Probe.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                 FILE_ATTRIBUTE_NORMAL | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
  if (H == INVALID_HANDLE_VALUE) return false;
  ::CloseHandle(H);
  return true;
}

// One parameter as the run-time's command-line parser reads it back: quotes around blanks and
// quotes, a backslash before an embedded quote, doubled backslashes before a closing quote.
inline std::wstring QuoteArg(const std::wstring& A) {
  if (!A.empty() && A.find_first_of(L" \t\n\v\"") == std::wstring::npos) return A;
  std::wstring Q = L"\"";
  size_t Backslashes = 0;
  for (const wchar_t C : A) {
    if (C == L'\\') {
      ++Backslashes;
      continue;
    }
    Q.append(C == L'"' ? 2 * Backslashes + 1 : Backslashes, L'\\');
    Backslashes = 0;
    Q.push_back(C);
  }
  Q.append(2 * Backslashes, L'\\');
  Q.push_back(L'"');
  return Q;
}

// The command line that starts Program (a full path) with Args.
inline std::wstring CommandLine(const std::wstring& Program, const std::vector<std::string>& Args) {
  std::wstring Line = QuoteArg(Program);
  for (const std::string& A : Args) Line += L" " + QuoteArg(Wide(A));
  return Line;
}

inline std::wstring FullPath(const std::wstring& Name) {
  const DWORD N = ::GetFullPathNameW(Name.c_str(), 0, nullptr, nullptr);
  if (N == 0) return Name;
  std::wstring Full(N, L'\0');
  const DWORD Got = ::GetFullPathNameW(Name.c_str(), N, Full.data(), nullptr);
  if (Got == 0 || Got >= N) return Name;
  Full.resize(Got);
  return Full;
}

// A handle, closed when it goes.
class THandle {
 public:
  explicit THandle(HANDLE H) : H_(H) {}
  THandle(const THandle&) = delete;
  THandle& operator=(const THandle&) = delete;
  ~THandle() {
    if (Valid()) ::CloseHandle(H_);
  }
  [[nodiscard]] bool Valid() const { return H_ != nullptr && H_ != INVALID_HANDLE_VALUE; }
  [[nodiscard]] HANDLE Get() const { return H_; }

 private:
  HANDLE H_;
};

// Puts Fake in the platform layer's table of system calls, as the call Name, for its lifetime;
// the layer's other calls of that name are Fake's too. Only the test build has the table's hook.
template <typename TCall>
class TSwappedCall {
 public:
  TSwappedCall(std::string_view Name, TCall Fake)
      : Name_(Name),
        Before_(PlatSwapSystemCallForTests(Name, reinterpret_cast<TSystemCall>(Fake))) {}
  TSwappedCall(const TSwappedCall&) = delete;
  TSwappedCall& operator=(const TSwappedCall&) = delete;
  ~TSwappedCall() { (void)PlatSwapSystemCallForTests(Name_, Before_); }
  // False for a name the table does not hold.
  [[nodiscard]] bool Swapped() const { return Before_ != nullptr; }

 private:
  std::string Name_;
  TSystemCall Before_;
};

// The handle whose close TLateWriteFailure makes fail; nullptr for none.
inline HANDLE LateCloseOf = nullptr;

inline BOOL WINAPI FlushThatFailsLate(HANDLE) {
  ::SetLastError(ERROR_NETNAME_DELETED);
  return FALSE;
}

inline BOOL WINAPI CloseThatFailsLate(HANDLE H) {
  const BOOL Closed = ::CloseHandle(H);
  if (H != LateCloseOf || !Closed) return Closed;
  ::SetLastError(ERROR_NETNAME_DELETED);
  return FALSE;
}

// While it lives, the platform layer's flush of every disk file fails (Flush), or the close of the
// handle Of fails after the handle is closed (Close), with ERROR_NETNAME_DELETED, as a write that
// a lost network share reports late. Wine's own flushes and closes never fail so.
enum class TLateWrite { Flush, Close };
class TLateWriteFailure {
 public:
  explicit TLateWriteFailure(TLateWrite Where, HANDLE Of = nullptr) {
    if (Where == TLateWrite::Flush) {
      Flush_.emplace("FlushFileBuffers", &FlushThatFailsLate);
    } else {
      LateCloseOf = Of;
      Close_.emplace("CloseHandle", &CloseThatFailsLate);
    }
  }
  TLateWriteFailure(const TLateWriteFailure&) = delete;
  TLateWriteFailure& operator=(const TLateWriteFailure&) = delete;
  ~TLateWriteFailure() { LateCloseOf = nullptr; }
  [[nodiscard]] bool Swapped() const {
    return (Flush_ && Flush_->Swapped()) || (Close_ && Close_->Swapped());
  }

 private:
  std::optional<TSwappedCall<decltype(&::FlushFileBuffers)>> Flush_;
  std::optional<TSwappedCall<decltype(&::CloseHandle)>> Close_;
};

// UTF-8 names of paths, self-removing folders (one named for the running test, which a death
// test's child meets again) and whole-file reads and writes, as on every system.
using testutil::PathOf;
using testutil::PathText;
using testutil::ReadWhole;
using testutil::TTempDir;
using testutil::TTestDir;
using testutil::WriteWhole;

// Runs Body in a death test's child whose standard output is a file, and expects exit code 1
// and nothing on standard error; returns what reached standard output.
inline std::string WhatStandardOutputGot(const std::function<void()>& Body) {
  const TTestDir Dir;
  const std::string Out = Dir.File("stdout.txt");
  EXPECT_EXIT(
      {
        ::SetStdHandle(STD_OUTPUT_HANDLE,
                       ::CreateFileW(Wide(Out).c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                     CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
        Body();
        std::exit(4);
      },
      ::testing::ExitedWithCode(1), "^$");
  return ReadWhole(Out);
}

// Makes Name a sparse file of Size bytes with Marker written at each of the given offsets.
inline bool MakeSparseFile(const std::string& Name, int64_t Size, const std::vector<int64_t>& At,
                           std::string_view Marker) {
  const HANDLE H = ::CreateFileW(Wide(Name).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                 CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (H == INVALID_HANDLE_VALUE) return false;
  DWORD Ignored = 0;
  // Without the sparse mark NTFS would write out the zeros in between.
  (void)::DeviceIoControl(H, FSCTL_SET_SPARSE, nullptr, 0, nullptr, 0, &Ignored, nullptr);
  bool Ok = true;
  for (const int64_t Pos : At) {
    LARGE_INTEGER To{};
    To.QuadPart = Pos;
    DWORD Done = 0;
    Ok = Ok && ::SetFilePointerEx(H, To, nullptr, FILE_BEGIN) &&
         ::WriteFile(H, Marker.data(), static_cast<DWORD>(Marker.size()), &Done, nullptr) &&
         Done == Marker.size();
  }
  LARGE_INTEGER End{};
  End.QuadPart = Size;
  Ok = Ok && ::SetFilePointerEx(H, End, nullptr, FILE_BEGIN) && ::SetEndOfFile(H);
  ::CloseHandle(H);
  return Ok;
}

// The system's text for Code, as the platform layer shows it: UTF-8, no final line end.
inline std::string SystemText(DWORD Code) {
  wchar_t Buf[512];
  DWORD N = ::FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                             Code, 0, Buf, 512, nullptr);
  while (N > 0 && (Buf[N - 1] == L'\r' || Buf[N - 1] == L'\n' || Buf[N - 1] == L' ')) --N;
  const int Len = static_cast<int>(N);
  const int Bytes = ::WideCharToMultiByte(CP_UTF8, 0, Buf, Len, nullptr, 0, nullptr, nullptr);
  std::string Text(static_cast<size_t>(Bytes), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, Buf, Len, Text.data(), Bytes, nullptr, nullptr);
  return Text;
}

// The reason the tool shows for Code: the system's text, or "system error " + Code where the
// system has none (Wine, for some newer codes).
inline std::string ShownSystemText(DWORD Code) {
  const std::string Text = SystemText(Code);
  return Text.empty() ? "system error " + std::to_string(Code) : Text;
}

// A regular expression of GoogleTest's that matches Text literally.
using testutil::Literal;

inline constexpr wchar_t kSettingsKey[] = L"Software\\VELMORA";

// A value's type and bytes.
struct TRegData {
  DWORD Type = REG_NONE;
  std::vector<uint8_t> Bytes;
  bool operator==(const TRegData&) const = default;
};

// One value under HKEY_CURRENT_USER as it was, put back however a test ends; the key goes again
// when the test made it and left it empty.
class TRegValue {
 public:
  TRegValue(const wchar_t* Key, const wchar_t* Name) : Key_(Key), Name_(Name) {
    KeyExisted_ = KeyExists(Key);
    Saved_ = Read();
  }
  TRegValue(const TRegValue&) = delete;
  TRegValue& operator=(const TRegValue&) = delete;
  ~TRegValue() {
    if (Saved_) {
      (void)SetRaw(Saved_->Type, Saved_->Bytes);
    } else {
      Remove();
    }
    if (!KeyExisted_) (void)RemoveKeyIfEmpty(Key_);
  }

  // The value as it stands now; none when it is absent.
  [[nodiscard]] std::optional<TRegData> Read() const {
    HKEY Key = nullptr;
    if (::RegOpenKeyExW(HKEY_CURRENT_USER, Key_, 0, KEY_READ, &Key) != 0) return std::nullopt;
    TRegData Data;
    DWORD Size = 0;
    std::optional<TRegData> Result;
    if (::RegQueryValueExW(Key, Name_, nullptr, &Data.Type, nullptr, &Size) == 0) {
      Data.Bytes.resize(Size);
      if (::RegQueryValueExW(Key, Name_, nullptr, &Data.Type, Data.Bytes.data(), &Size) == 0) {
        Data.Bytes.resize(Size);
        Result = Data;
      }
    }
    ::RegCloseKey(Key);
    return Result;
  }
  [[nodiscard]] bool SetRaw(DWORD Type, const std::vector<uint8_t>& Bytes) const {
    return ::RegSetKeyValueW(HKEY_CURRENT_USER, Key_, Name_, Type, Bytes.data(),
                             static_cast<DWORD>(Bytes.size())) == 0;
  }
  [[nodiscard]] bool SetDword(uint32_t V) const {
    return SetRaw(REG_DWORD, {static_cast<uint8_t>(V), static_cast<uint8_t>(V >> 8),
                              static_cast<uint8_t>(V >> 16), static_cast<uint8_t>(V >> 24)});
  }
  void Remove() const { ::RegDeleteKeyValueW(HKEY_CURRENT_USER, Key_, Name_); }

  // Removes Key when nothing is in it; true when it is gone.
  static bool RemoveKeyIfEmpty(const wchar_t* KeyName) {
    HKEY Key = nullptr;
    if (::RegOpenKeyExW(HKEY_CURRENT_USER, KeyName, 0, KEY_READ, &Key) != 0) return true;
    DWORD SubKeys = 0;
    DWORD Values = 0;
    const LSTATUS Rc = ::RegQueryInfoKeyW(Key, nullptr, nullptr, nullptr, &SubKeys, nullptr,
                                          nullptr, &Values, nullptr, nullptr, nullptr, nullptr);
    ::RegCloseKey(Key);
    if (Rc != 0 || SubKeys != 0 || Values != 0) return false;
    return ::RegDeleteKeyW(HKEY_CURRENT_USER, KeyName) == 0;
  }

  static bool KeyExists(const wchar_t* KeyName) {
    HKEY Key = nullptr;
    if (::RegOpenKeyExW(HKEY_CURRENT_USER, KeyName, 0, KEY_READ, &Key) != 0) return false;
    ::RegCloseKey(Key);
    return true;
  }

 private:
  const wchar_t* Key_;
  const wchar_t* Name_;
  bool KeyExisted_ = false;
  std::optional<TRegData> Saved_;
};

// The foreground lock timeout and the keyboard cues of the session, put back however a test ends.
class TUserInterfaceState {
 public:
  TUserInterfaceState() {
    ::SystemParametersInfoW(SPI_GETFOREGROUNDLOCKTIMEOUT, 0, &Timeout_, 0);
    ::SystemParametersInfoW(SPI_GETKEYBOARDCUES, 0, &Cues_, 0);
  }
  TUserInterfaceState(const TUserInterfaceState&) = delete;
  TUserInterfaceState& operator=(const TUserInterfaceState&) = delete;
  ~TUserInterfaceState() {
    SetTimeout(Timeout_);
    SetCues(Cues_ != FALSE);
  }
  // Changes the timeout for the session; Save writes it to the user's profile too.
  static void SetTimeout(DWORD Ms, bool Save = false) {
    ::SystemParametersInfoW(SPI_SETFOREGROUNDLOCKTIMEOUT, 0,
                            reinterpret_cast<PVOID>(static_cast<uintptr_t>(Ms)),
                            Save ? SPIF_UPDATEINIFILE : 0);
  }
  static DWORD Timeout() {
    DWORD Ms = 0;
    ::SystemParametersInfoW(SPI_GETFOREGROUNDLOCKTIMEOUT, 0, &Ms, 0);
    return Ms;
  }
  static void SetCues(bool On, bool Save = false) {
    ::SystemParametersInfoW(SPI_SETKEYBOARDCUES, 0,
                            reinterpret_cast<PVOID>(static_cast<uintptr_t>(On ? TRUE : FALSE)),
                            Save ? SPIF_UPDATEINIFILE : 0);
  }
  static bool Cues() {
    BOOL On = FALSE;
    ::SystemParametersInfoW(SPI_GETKEYBOARDCUES, 0, &On, 0);
    return On != FALSE;
  }

 private:
  DWORD Timeout_ = 0;
  BOOL Cues_ = FALSE;
};

}  // namespace tabulor::wintest

#endif  // TABULOR_TESTS_PLATFORM_WINTEST_H_
