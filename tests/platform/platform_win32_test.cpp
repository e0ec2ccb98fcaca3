// Tests of the Windows platform layer beyond the contract that every system keeps: wide names,
// devices, pipes, file identities, attributes, long paths, late write errors, the memory query,
// the registry and the session's user interface.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "platform/outputcases.h"
#include "platform/platform.h"
#include "platform/wintest.h"
#include "records/recfiles.h"
#include "support/console.h"
#include "support/ioerror.h"
#include "testhooks.h"
#include "tool/driver.h"
#include "tool/runprocess.h"
#include "writer/examples.h"
#include "writer/harwriter.h"

namespace tabulor {
namespace {

using rectest::Pattern;
using wintest::MakeSparseFile;
using wintest::ReadWhole;
using wintest::SystemText;
using wintest::TSwappedCall;
using wintest::TTempDir;
using wintest::TTestDir;
using wintest::Wide;
using wintest::WriteWhole;

const std::string kWorldName = std::string(testutil::kWorldStem) + ".har";

// Points standard output (or error, or input) of this process at H for the rest of its life.
void SetStd(DWORD Which, HANDLE H) { ::SetStdHandle(Which, H); }

HANDLE CreateForWrite(const std::string& Name) {
  return ::CreateFileW(Wide(Name).c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
}

// ---- Files and their names ----

// The folder holds a file under exactly the wide name that the UTF-8 name stands for.
TEST(PlatCreateWrite, NamesOutsideTheAnsiCodePageReachTheSystemAsTheyAre) {
  TTempDir Dir;
  const std::string Name = Dir.File(kWorldName);
  TPlatformFile Out;
  ASSERT_TRUE(PlatCreateWrite(Name, Out));
  EXPECT_TRUE(PlatWrite(Out, "world", 5));
  EXPECT_TRUE(PlatCloseWrite(Out));
  EXPECT_NE(INVALID_FILE_ATTRIBUTES, ::GetFileAttributesW(Wide(Name).c_str()));
  EXPECT_EQ("world", ReadWhole(Name));
}

TEST(PlatOpenRead, RefusesNamesThatAreNotUtf8AndPatterns) {
  TTempDir Dir;
  WriteWhole(Dir.File("a.har"), "x");
  struct TCase {
    const char* Name;
    std::string FileName;
  };
  const TCase Cases[] = {{"not UTF-8", Dir.Path() + "\\\xFF\xFE.har"},
                         {"wildcard", Dir.File("*.har")}};
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    TPlatformFile F;
    EXPECT_FALSE(PlatOpenRead(Case.FileName, F));
    EXPECT_FALSE(F.IsOpen());
    EXPECT_FALSE(PlatFileExists(Case.FileName));
    EXPECT_EQ(-1, PlatFileSizeBytes(Case.FileName));
  }
  TPlatformFile W;
  EXPECT_FALSE(PlatCreateWrite(Dir.Path() + "\\\xC3.csv", W));
  EXPECT_FALSE(W.IsOpen());
}

TEST(PlatLastErrorText, TheReasonsOfNamesThatReachNoFile) {
  TTempDir Dir;
  TPlatformFile F;
  struct TCase {
    const char* Name;
    std::function<bool()> Call;  // fails
    DWORD Reason;
  };
  const TCase Cases[] = {
      {"a name that is not WTF-8", [&] { return PlatCreateWrite(Dir.Path() + "\\\xC3.csv", F); },
       ERROR_NO_UNICODE_TRANSLATION},
      {"an empty name created", [&] { return PlatCreateWrite("", F); }, ERROR_FILE_NOT_FOUND},
      {"an empty name opened", [&] { return PlatOpenRead("", F); }, ERROR_FILE_NOT_FOUND},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    ::SetLastError(ERROR_SUCCESS);
    ASSERT_FALSE(Case.Call());
    EXPECT_EQ(wintest::ShownSystemText(Case.Reason), PlatLastErrorText());
  }
}

// Names are WTF-8: a name of any other bytes reaches no file, with the system's reason. The forms
// that are refused are the conversion's own tests; these stand for the kinds of them.
TEST(PlatCreateWrite, RefusesNamesThatAreNotWtf8) {
  TTempDir Dir;
  struct TCase {
    const char* Name;
    std::string Leaf;
  };
  const TCase Cases[] = {
      {"a surrogate pair in two three-byte forms", "\xED\xA0\x80\xED\xB0\x80.csv"},
      {"an overlong form", "\xC0\xAF.csv"},
      {"a cut character at the end", "x\xE2\x82"},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    const std::string Name = Dir.Path() + "\\" + Case.Leaf;
    TPlatformFile F;
    EXPECT_FALSE(PlatCreateWrite(Name, F));
    EXPECT_EQ(ERROR_NO_UNICODE_TRANSLATION, ::GetLastError());
    EXPECT_FALSE(F.IsOpen());
    EXPECT_FALSE(PlatFileExists(Name));
    EXPECT_FALSE(PlatOpenRead(Name, F));
  }
  EXPECT_TRUE(std::filesystem::is_empty(wintest::PathOf(Dir.Path())));
}

// An unpaired surrogate is legal in an NTFS name: the name reaches the system with it, never with
// U+FFFD in its place. Wine cannot make such a name; there the file is refused.
TEST(PlatCreateWrite, AnUnpairedSurrogateKeepsItsPlaceInTheName) {
  TTempDir Dir;
  const bool Taken = wintest::TakesUnpairedSurrogates(Wide(Dir.Path()));
  WriteWhole(Dir.File("in\xEF\xBF\xBD.har"), "the name with U+FFFD");
  struct TCase {
    const char* Name;
    std::string Leaf;  // its surrogate's unit, as the system sees it
    wchar_t Unit;
  };
  const TCase Cases[] = {{"a lead surrogate", "out\xED\xA0\x80.csv", 0xD800},
                         {"a trail surrogate", "out\xED\xBF\xBF.csv", 0xDFFF},
                         {"a lead surrogate at the end", "out\xED\xAF\xBF", 0xDBFF}};
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    const std::string Name = Dir.Path() + "\\" + Case.Leaf;
    TPlatformFile F;
    ASSERT_EQ(Taken, PlatCreateWrite(Name, F));
    if (Taken) {
      EXPECT_TRUE(PlatWrite(F, "surrogate", 9));
      EXPECT_TRUE(PlatCloseWrite(F));
      // The folder holds the name with the surrogate itself.
      const std::wstring Leaf = Wide(Case.Leaf);
      ASSERT_NE(std::wstring::npos, Leaf.find(Case.Unit));
      EXPECT_NE(INVALID_FILE_ATTRIBUTES,
                ::GetFileAttributesW((Wide(Dir.Path()) + L"\\" + Leaf).c_str()));
      EXPECT_EQ(9, PlatFileSizeBytes(Name));
      ASSERT_TRUE(PlatOpenRead(Name, F));
      EXPECT_EQ(TSameness::Same, PlatNameIsFile(Name, F));
      EXPECT_TRUE(PlatCloseRead(F));
    }
  }
  // The input's surrogate does not become the U+FFFD of another file's name.
  EXPECT_FALSE(PlatFileExists(Dir.Path() + "\\in\xED\xA0\x80.har"));
  TPlatformFile Other;
  ASSERT_TRUE(PlatOpenRead(Dir.File("in\xEF\xBF\xBD.har"), Other));
  EXPECT_EQ(TSameness::Different, PlatNameIsFile(Dir.Path() + "\\in\xED\xA0\x80.har", Other));
  EXPECT_FALSE(PlatFileExists(Dir.File("out\xEF\xBF\xBD.csv")));
}

TEST(PlatFileSizeBytes, FilesOfAnyAttributes) {
  TTempDir Dir;
  struct TCase {
    const char* Name;
    DWORD Attributes;
  };
  const TCase Cases[] = {{"read-only", FILE_ATTRIBUTE_READONLY},
                         {"hidden", FILE_ATTRIBUTE_HIDDEN},
                         {"system", FILE_ATTRIBUTE_SYSTEM},
                         {"archive", FILE_ATTRIBUTE_ARCHIVE}};
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    const std::string Name = Dir.File(std::string(Case.Name) + ".har");
    WriteWhole(Name, std::string(1500, 'h'));
    ASSERT_TRUE(::SetFileAttributesW(Wide(Name).c_str(), Case.Attributes));
    EXPECT_EQ(1500, PlatFileSizeBytes(Name));
    EXPECT_TRUE(PlatFileExists(Name));
    TPlatformFile F;
    EXPECT_TRUE(PlatOpenRead(Name, F));
    EXPECT_TRUE(PlatCloseRead(F));
    ASSERT_TRUE(::SetFileAttributesW(Wide(Name).c_str(), FILE_ATTRIBUTE_NORMAL));
  }
}

// Windows gives no attributes for the names of devices; Wine does. The swapped call refuses them
// as Windows does, so that the path that opens the device runs here too.
DWORD WINAPI AttributesAsWindowsGivesThem(LPCWSTR Name) {
  wchar_t Full[MAX_PATH];
  const DWORD N = ::GetFullPathNameW(Name, MAX_PATH, Full, nullptr);
  if (N >= 4 && N < MAX_PATH && std::wstring_view(Full, 4) == L"\\\\.\\") {
    ::SetLastError(ERROR_FILE_NOT_FOUND);
    return INVALID_FILE_ATTRIBUTES;
  }
  return ::GetFileAttributesW(Name);
}

TEST(PlatFileExists, DeviceNamesByOpeningThemWhereWindowsGivesNoAttributes) {
  TTempDir Dir;
  const std::string File = Dir.File("in.har");
  WriteWhole(File, "x");
  for (const bool AsWindows : {false, true}) {
    SCOPED_TRACE(AsWindows ? "the attributes refused, as Windows refuses them" : "as Wine answers");
    std::optional<TSwappedCall<decltype(&::GetFileAttributesW)>> Swap;
    if (AsWindows) {
      Swap.emplace("GetFileAttributesW", &AttributesAsWindowsGivesThem);
      ASSERT_TRUE(Swap->Swapped());
      ASSERT_EQ(INVALID_FILE_ATTRIBUTES, AttributesAsWindowsGivesThem(L"NUL"));
    }
    EXPECT_TRUE(PlatFileExists("NUL"));
    EXPECT_TRUE(PlatFileExists("\\\\.\\NUL"));
    EXPECT_TRUE(PlatFileExists(Dir.File("nul")));  // a device's name in any folder
    EXPECT_TRUE(PlatFileExists(File));
    EXPECT_FALSE(PlatFileExists(Dir.File("missing.har")));
    EXPECT_FALSE(PlatFileExists(Dir.Path()));
    EXPECT_FALSE(PlatFileExists("\\\\.\\tabulor-no-such-device"));
    // A whole run on the null device: an input that opens, and holds nothing.
    std::string Console;
    SetConsoleCapture(&Console);
    const int Code = RunTabulor({"NUL", "L2M", "R2M", Dir.File("out.csv")});
    SetConsoleCapture(nullptr);
    EXPECT_EQ(1, Code);
    EXPECT_EQ(0u, Console.find("Input file \"NUL\" is not a Header Array file.\n\nError: Empty "
                               "file:NUL [IsWhichLaheyFile]\n"))
        << Console;
  }
}

// Windows opens the console only for reading or writing: asked for its attributes alone, it
// refuses. Wine without a console refuses otherwise; the swapped call gives it Windows's answer.
HANDLE WINAPI CreateAsWindowsOpensTheConsole(LPCWSTR Name, DWORD Access, DWORD Share,
                                             LPSECURITY_ATTRIBUTES Security, DWORD How, DWORD Flags,
                                             HANDLE Template) {
  wchar_t Full[MAX_PATH];
  const DWORD N = ::GetFullPathNameW(Name, MAX_PATH, Full, nullptr);
  const std::wstring_view Path(Full, N < MAX_PATH ? N : 0);
  const bool Console =
      Path == L"\\\\.\\CON" || Path == L"\\\\.\\CONOUT$" || Path == L"\\\\.\\CONIN$";
  if (Console && (Access & (GENERIC_READ | GENERIC_WRITE)) == 0) {
    ::SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  return ::CreateFileW(Name, Access, Share, Security, How, Flags, Template);
}

// A console name is told from its form, never opened to be compared with the input: the table
// goes to the console, or where there is none (as here) is refused with the create message.
TEST(RunTabulor, AConsoleNameAsTheTableIsNeverTheInputFile) {
  TTempDir Dir;
  const std::vector<uint8_t> Har =
      writer::MakeHar(writer::TFraming::Fujitsu, writer::ExampleHeads());
  const std::string In = Dir.File("in.har");
  WriteWhole(In, std::string_view(reinterpret_cast<const char*>(Har.data()), Har.size()));
  const TSwappedCall<decltype(&::CreateFileW)> Swap("CreateFileW", &CreateAsWindowsOpensTheConsole);
  ASSERT_TRUE(Swap.Swapped());
  ASSERT_EQ(INVALID_HANDLE_VALUE,
            CreateAsWindowsOpensTheConsole(L"CON", FILE_READ_ATTRIBUTES, 0, nullptr, OPEN_EXISTING,
                                           0, nullptr));
  for (const std::string Console : {"CON", "CONOUT$", "\\\\.\\CON"}) {
    SCOPED_TRACE(Console);
    std::string Text;
    SetConsoleCapture(&Text);
    const int Code = RunTabulor({In, "COM2SEC", "IND2SEC", Console});
    SetConsoleCapture(nullptr);
    EXPECT_EQ(std::string::npos, Text.find("is the input file")) << Text;
    if (Code != 0) {
      EXPECT_NE(std::string::npos, Text.find("Problem -- is file " + Console +
                                             " open in Excel?\nError: Cannot create "
                                             "file " +
                                             Console + "[TxtCreate]\n"))
          << Text;
    }
  }
}

// Windows hands a reader of a pipe an empty message as a read of no bytes that succeeds; only the
// writer's going ends the pipe. (Wine skips such messages: the swapped call makes one appear.)
// A message longer than the read asks for comes in pieces.
std::atomic<int> ReadsBeforeEmpty{-1};
BOOL WINAPI ReadWithAnEmptyMessage(HANDLE H, LPVOID Buf, DWORD N, LPDWORD Got, LPOVERLAPPED At) {
  if (ReadsBeforeEmpty.fetch_sub(1) == 0 && ::GetFileType(H) == FILE_TYPE_PIPE) {
    *Got = 0;
    return TRUE;
  }
  return ::ReadFile(H, Buf, N, Got, At);
}

TEST(PlatRead, APipeEndsOnlyWhenItsWriterGoes) {
  const std::vector<uint8_t> Bytes = Pattern(100000);
  struct TCase {
    const char* Name;
    bool EmptyMessage;  // a read of no bytes comes after the first read
    bool MessageMode;   // the reader reads messages, in pieces shorter than they are
  };
  const TCase Cases[] = {{"an empty message between two reads", true, false},
                         {"messages read in pieces", false, true}};
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    // A server of one instance that sends the bytes as one message, then goes.
    const std::string Name =
        "\\\\.\\pipe\\tabulor-messages-" + std::to_string(::GetCurrentProcessId());
    const wintest::THandle Pipe(::CreateNamedPipeW(Wide(Name).c_str(), PIPE_ACCESS_OUTBOUND,
                                                   PIPE_TYPE_MESSAGE | PIPE_WAIT, 1, 1 << 16,
                                                   1 << 16, 0, nullptr));
    ASSERT_TRUE(Pipe.Valid());
    std::atomic<bool> Sent{false};
    std::thread Server([&] {
      if (!::ConnectNamedPipe(Pipe.Get(), nullptr) && ::GetLastError() != ERROR_PIPE_CONNECTED) {
        return;
      }
      DWORD Done = 0;
      Sent = ::WriteFile(Pipe.Get(), Bytes.data(), static_cast<DWORD>(Bytes.size()), &Done,
                         nullptr) != 0;
      ::FlushFileBuffers(Pipe.Get());
      ::DisconnectNamedPipe(Pipe.Get());
    });
    std::optional<TSwappedCall<decltype(&::ReadFile)>> Swap;
    if (Case.EmptyMessage) {
      Swap.emplace("ReadFile", &ReadWithAnEmptyMessage);
      ASSERT_TRUE(Swap->Swapped());
      ReadsBeforeEmpty = 1;
    }
    TPlatformFile F;
    ASSERT_TRUE(PlatOpenRead(Name, F));
    EXPECT_EQ(TFileKind::Stream, F.Kind);
    if (Case.MessageMode) {
      DWORD Mode = PIPE_READMODE_MESSAGE;
      EXPECT_TRUE(::SetNamedPipeHandleState(reinterpret_cast<HANDLE>(F.Handle),  // NOLINT
                                            &Mode, nullptr, nullptr));
    }
    std::vector<uint8_t> Got(Bytes.size() + 10);
    int64_t Done = 0;
    for (;;) {
      const int64_t Step = Case.MessageMode ? 1000 : static_cast<int64_t>(Got.size()) - Done;
      const int64_t N = PlatRead(F, Got.data() + Done, Step);
      Done += N;
      if (N < Step || Done == static_cast<int64_t>(Got.size())) break;
    }
    Got.resize(static_cast<size_t>(Done));
    EXPECT_EQ(Bytes, Got);
    if (Case.EmptyMessage) {
      EXPECT_LE(ReadsBeforeEmpty, -1);  // the empty read came, when it was to
    }
    ReadsBeforeEmpty = -1;
    Swap.reset();
    EXPECT_TRUE(PlatCloseRead(F));
    Server.join();
    EXPECT_TRUE(Sent);
  }
}

TEST(PlatRead, FilesBeyondFourGigabytesUseWholeOffsets) {
  TTempDir Dir;
  const std::string Name = Dir.File("big.har");
  const int64_t FourGB = int64_t{1} << 32;
  const int64_t Size = FourGB + (int64_t{1} << 30) + 123;
  ASSERT_TRUE(MakeSparseFile(Name, Size, {FourGB - 4, FourGB + 17, Size - 8}, "MARKER!!"));
  EXPECT_EQ(Size, PlatFileSizeBytes(Name));
  TPlatformFile F;
  ASSERT_TRUE(PlatOpenRead(Name, F));
  struct TCase {
    const char* Name;
    int64_t Pos;
    int64_t Want;
    std::string Text;
  };
  const TCase Cases[] = {{"across 4 GB", FourGB - 4, 8, "MARKER!!"},
                         {"beyond 4 GB", FourGB + 17, 8, "MARKER!!"},
                         {"the last bytes", Size - 8, 8, "MARKER!!"},
                         {"at the end", Size, 0, ""},
                         {"beyond the end", Size + FourGB, 0, ""},
                         {"back to the start", 0, 8, std::string(8, '\0')}};
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    char Buf[16] = {};
    ASSERT_EQ(Case.Want, PlatReadAt(F, Case.Pos, Buf, 8));
    EXPECT_EQ(Case.Text, std::string(Buf, static_cast<size_t>(Case.Want)));
  }
  EXPECT_TRUE(PlatCloseRead(F));
}

TEST(PlatCreateWrite, AFileHeldOpenByAnotherProgramIsRefused) {
  TTempDir Dir;
  const std::string Name = Dir.File("open in a spreadsheet.csv");
  WriteWhole(Name, "kept");
  // A spreadsheet holds the file without sharing it.
  const HANDLE Held = ::CreateFileW(Wide(Name).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(INVALID_HANDLE_VALUE, Held);
  TPlatformFile F;
  EXPECT_FALSE(PlatCreateWrite(Name, F));
  EXPECT_FALSE(F.IsOpen());
  ::CloseHandle(Held);
  EXPECT_EQ("kept", ReadWhole(Name));
  // An input file stays readable while another program writes it.
  const HANDLE Writer =
      ::CreateFileW(Wide(Name).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(INVALID_HANDLE_VALUE, Writer);
  EXPECT_TRUE(PlatOpenRead(Name, F));
  EXPECT_TRUE(PlatCloseRead(F));
  ::CloseHandle(Writer);
}

// Creating over an existing hidden or system file without naming its attributes is refused as
// Windows refuses it, with ERROR_ACCESS_DENIED.
HANDLE WINAPI CreateAsWindowsGuardsHiddenFiles(LPCWSTR Name, DWORD Access, DWORD Share,
                                               LPSECURITY_ATTRIBUTES Security, DWORD How,
                                               DWORD Flags, HANDLE Template) {
  constexpr DWORD kGuarded = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;
  const DWORD Old = How == CREATE_ALWAYS ? ::GetFileAttributesW(Name) : INVALID_FILE_ATTRIBUTES;
  if (Old != INVALID_FILE_ATTRIBUTES && (Old & FILE_ATTRIBUTE_DIRECTORY) == 0 &&
      (Old & kGuarded & ~Flags) != 0) {
    ::SetLastError(ERROR_ACCESS_DENIED);
    return INVALID_HANDLE_VALUE;
  }
  return ::CreateFileW(Name, Access, Share, Security, How, Flags, Template);
}

// Windows refuses to replace a hidden or system file by one without those attributes, yet an
// existing table is to be emptied: it is, and keeps them. Wine has no such rule: the swapped call
// gives it Windows's, and the same expectations hold with and without it.
TEST(PlatCreateWrite, AHiddenOrSystemFileIsEmptiedAndKeepsItsAttributes) {
  TTempDir Dir;
  // Windows protects a read-only file from being emptied; Wine, run by the superuser, may not.
  const std::string ReadOnly = Dir.File("read-only.csv");
  WriteWhole(ReadOnly, "kept");
  ASSERT_TRUE(::SetFileAttributesW(Wide(ReadOnly).c_str(), FILE_ATTRIBUTE_READONLY));
  const bool ReadOnlyEmptied = wintest::THandle(CreateForWrite(ReadOnly)).Valid();
  ASSERT_TRUE(::SetFileAttributesW(Wide(ReadOnly).c_str(), FILE_ATTRIBUTE_NORMAL));
  struct TCase {
    const char* Name;
    DWORD Attributes;
    bool Created;
  };
  const TCase Cases[] = {
      {"hidden", FILE_ATTRIBUTE_HIDDEN, true},
      {"system", FILE_ATTRIBUTE_SYSTEM, true},
      {"hidden and system", FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM, true},
      {"hidden and archived", FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE, true},
      {"hidden and read-only", FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_READONLY, ReadOnlyEmptied},
  };
  constexpr DWORD kKept = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_READONLY;
  for (const bool Rule : {false, true}) {
    std::optional<TSwappedCall<decltype(&::CreateFileW)>> Swap;
    if (Rule) {
      Swap.emplace("CreateFileW", &CreateAsWindowsGuardsHiddenFiles);
      ASSERT_TRUE(Swap->Swapped());
    }
    for (const TCase& Case : Cases) {
      SCOPED_TRACE(std::string(Case.Name) + (Rule ? ", the rule of Windows" : ""));
      const std::string Name = Dir.File(std::string(Case.Name) + ".csv");
      WriteWhole(Name, "the old table, longer than the new one");
      ASSERT_TRUE(::SetFileAttributesW(Wide(Name).c_str(), Case.Attributes));
      TPlatformFile F;
      ASSERT_EQ(Case.Created, PlatCreateWrite(Name, F));
      if (Case.Created) {
        EXPECT_TRUE(PlatWrite(F, "new", 3));
        EXPECT_TRUE(PlatCloseWrite(F));
        EXPECT_EQ("new", ReadWhole(Name));
      } else {
        EXPECT_EQ(ERROR_ACCESS_DENIED, ::GetLastError());
        EXPECT_FALSE(F.IsOpen());
        EXPECT_EQ("the old table, longer than the new one", ReadWhole(Name));
      }
      if (!ReadOnlyEmptied) {
        EXPECT_EQ(Case.Attributes & kKept, ::GetFileAttributesW(Wide(Name).c_str()) & kKept);
      }
      ASSERT_TRUE(::SetFileAttributesW(Wide(Name).c_str(), FILE_ATTRIBUTE_NORMAL));
    }
  }
}

// A write may fail after the last WriteFile (a network share reports it late): the close flushes
// first and reports either failure, and the handle is closed all the same.
TEST(PlatCloseWrite, ALateWriteErrorIsReportedAndTheFileStillCloses) {
  TTempDir Dir;
  struct TCase {
    const char* Name;
    wintest::TLateWrite Failure;
  };
  const TCase Cases[] = {{"the flush fails", wintest::TLateWrite::Flush},
                         {"the close fails", wintest::TLateWrite::Close}};
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    const std::string Name = Dir.File("table.csv");
    TPlatformFile F;
    ASSERT_TRUE(PlatCreateWrite(Name, F));
    EXPECT_TRUE(PlatWrite(F, "table", 5));
    {
      const wintest::TLateWriteFailure Late(Case.Failure, reinterpret_cast<HANDLE>(F.Handle));
      ASSERT_TRUE(Late.Swapped());
      EXPECT_FALSE(PlatCloseWrite(F));
      EXPECT_EQ(ERROR_NETNAME_DELETED, ::GetLastError());
    }
    EXPECT_FALSE(F.IsOpen());
    EXPECT_TRUE(PlatCloseWrite(F));
    EXPECT_EQ("table", ReadWhole(Name));
    // No handle is left behind: the file can be had for oneself.
    const wintest::THandle Alone(::CreateFileW(Wide(Name).c_str(), GENERIC_READ | GENERIC_WRITE, 0,
                                               nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                                               nullptr));
    EXPECT_TRUE(Alone.Valid());
  }
  // A device has nothing to flush (a console would refuse it): its close succeeds.
  const wintest::TLateWriteFailure Late(wintest::TLateWrite::Flush);
  TPlatformFile Nul;
  ASSERT_TRUE(PlatCreateWrite("NUL", Nul));
  EXPECT_TRUE(PlatWrite(Nul, "gone", 4));
  EXPECT_TRUE(PlatCloseWrite(Nul));
}

// The name of standard output's file in another case is that file, and written through the stream.
TEST(PlatCreateOutput, NamesDifferingOnlyInCaseLeadToTheStreamsFile) {
  TTestDir Dir;
  const std::string Out = Dir.File("stdout.txt");
  WriteWhole(Out, "before\r\n");
  EXPECT_EXIT(
      {
        const HANDLE H =
            ::CreateFileW(Wide(Out).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                          nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        LARGE_INTEGER Zero{};
        if (H == INVALID_HANDLE_VALUE || !::SetFilePointerEx(H, Zero, nullptr, FILE_END)) {
          std::exit(2);
        }
        SetStd(STD_OUTPUT_HANDLE, H);
        TPlatformFile F;
        TOutputKind Kind = TOutputKind::Other;
        if (!PlatCreateOutput(Dir.File("STDOUT.TXT"), F, Kind) || Kind != TOutputKind::StdStream) {
          std::exit(3);
        }
        if (!PlatWrite(F, "table\r\n", 7) || !PlatCloseWrite(F)) std::exit(4);
        std::exit(PlatStdOutWriteLine("the console goes on") ? 0 : 5);
      },
      ::testing::ExitedWithCode(0), "");
  EXPECT_EQ("before\r\ntable\r\nthe console goes on\r\n", ReadWhole(Out));
}

// A standard stream open only for reading on the table's file is no way to write it: the file is
// opened and written as any other.
TEST(PlatCreateOutput, AStreamOpenOnlyForReadingIsNotWrittenThrough) {
  TTestDir Dir;
  const std::string Out = Dir.File("out.csv");
  WriteWhole(Out, "read by standard error\r\n");
  EXPECT_EXIT(
      {
        const HANDLE H = ::CreateFileW(Wide(Out).c_str(), GENERIC_READ,
                                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                       nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (H == INVALID_HANDLE_VALUE) std::exit(2);
        SetStd(STD_ERROR_HANDLE, H);
        TPlatformFile F;
        TOutputKind Kind = TOutputKind::Other;
        if (!PlatCreateOutput(Out, F, Kind) || Kind != TOutputKind::RegularFile) std::exit(3);
        if (!PlatEmptyFile(F) || !PlatWrite(F, "table\r\n", 7) || !PlatCloseWrite(F)) std::exit(4);
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "");
  EXPECT_EQ("table\r\n", ReadWhole(Out));
}

// Another program that holds the incomplete file open (sharing it fully, since the writer may
// delete it) sees it empty, and the name goes when it lets the file go.
TEST(PlatDiscardOutput, AFileHeldOpenByAnotherProgramIsEmptiedAndRemoved) {
  TTempDir Dir;
  const std::string Name = Dir.File("part " + kWorldName);
  TPlatformFile F;
  TOutputGuard G;
  ASSERT_NO_FATAL_FAILURE(testutil::StartGuardedOutput(Name, F, G, "part"));
  {
    const wintest::THandle Other(::CreateFileW(
        Wide(Name).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
        nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    ASSERT_TRUE(Other.Valid());
    ::SetLastError(ERROR_DISK_FULL);
    errno = ENOSPC;
    std::string Reason = "stale";
    EXPECT_EQ(TDiscardResult::Removed, PlatDiscardOutput(F, G, Reason));
    EXPECT_EQ("", Reason);
    EXPECT_EQ(ENOSPC, errno);
    EXPECT_EQ(static_cast<DWORD>(ERROR_DISK_FULL), ::GetLastError());
    LARGE_INTEGER Size{};
    ASSERT_TRUE(::GetFileSizeEx(Other.Get(), &Size));
    EXPECT_EQ(0, Size.QuadPart);
  }
  EXPECT_TRUE(std::filesystem::is_empty(wintest::PathOf(Dir.Path())));
}

// A name that is a symbolic link leads the writer to another file: that file is emptied, and the
// link is left, with the note that says so. Windows makes such links only for the privileged.
TEST(PlatDiscardOutput, ASymbolicLinkIsLeftAndItsTargetEmptied) {
  TTempDir Dir;
  const std::string Target = Dir.File("target.csv");
  const std::string Link = Dir.File("link.csv");
  WriteWhole(Target, "an older table");
  if (!::CreateSymbolicLinkW(Wide(Link).c_str(), Wide(Target).c_str(), 0) ||
      ReadWhole(Link) != ReadWhole(Target)) {
    GTEST_SKIP() << "no symbolic links here that lead to their target";
  }
  TPlatformFile F;
  TOutputGuard G;
  ASSERT_NO_FATAL_FAILURE(testutil::StartGuardedOutput(Link, F, G, "part"));
  std::string Reason;
  EXPECT_EQ(TDiscardResult::Linked, PlatDiscardOutput(F, G, Reason));
  EXPECT_EQ("", ReadWhole(Target));
  EXPECT_NE(INVALID_FILE_ATTRIBUTES, ::GetFileAttributesW(Wide(Link).c_str()));
}

// What the removal's look at the table's name meets: another file (a name that was made to lead
// elsewhere, as a junction's folder can be moved), or a name that cannot be opened.
std::wstring NameOpenedInstead;
HANDLE WINAPI OpenTheNameAsAsked(LPCWSTR Name, DWORD Access, DWORD Share,
                                 LPSECURITY_ATTRIBUTES Security, DWORD How, DWORD Flags,
                                 HANDLE Template) {
  if (Access == FILE_READ_ATTRIBUTES && (Flags & FILE_FLAG_OPEN_REPARSE_POINT) != 0) {
    if (NameOpenedInstead.empty()) {
      ::SetLastError(ERROR_ACCESS_DENIED);
      return INVALID_HANDLE_VALUE;
    }
    Name = NameOpenedInstead.c_str();
  }
  return ::CreateFileW(Name, Access, Share, Security, How, Flags, Template);
}

// A name that no longer leads to the table, or that cannot be told, is not removed, whatever the
// reason: the table is emptied and the note says that the name leads elsewhere.
TEST(PlatDiscardOutput, ANameThatLeadsElsewhereOrCannotBeToldIsLeft) {
  struct TCase {
    const char* Name;
    bool Elsewhere;
  };
  const TCase Cases[] = {{"another file", true}, {"a name that cannot be opened", false}};
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    TTempDir Dir;
    const std::string Out = Dir.File("out.csv");
    const std::string Other = Dir.File("other.csv");
    WriteWhole(Other, "another program's file");
    TPlatformFile F;
    TOutputGuard G;
    ASSERT_NO_FATAL_FAILURE(testutil::StartGuardedOutput(Out, F, G, "part"));
    NameOpenedInstead = Case.Elsewhere ? Wide(Other) : std::wstring();
    std::string Reason = "stale";
    {
      const TSwappedCall<decltype(&::CreateFileW)> Opens("CreateFileW", &OpenTheNameAsAsked);
      ASSERT_TRUE(Opens.Swapped());
      EXPECT_EQ(TDiscardResult::Replaced, PlatDiscardOutput(F, G, Reason));
    }
    EXPECT_EQ("", Reason);
    EXPECT_EQ("", ReadWhole(Out));
    EXPECT_EQ("another program's file", ReadWhole(Other));
  }
}

// Spellings of a name that Windows takes for the same file, and names that are told by their form
// alone to be a device or pipe, never opened.
TEST(PlatNameIsFile, SpellingsOfWindowsNamesAndDeviceForms) {
  TTempDir Dir;
  const std::string A = Dir.File("a.har");
  WriteWhole(A, "same text");
  TPlatformFile FA;
  ASSERT_TRUE(PlatOpenRead(A, FA));
  struct TCase {
    const char* Name;
    std::string Other;
    TSameness Same;
  };
  const TCase Cases[] = {
      {"backslashes and a dot folder", Dir.Path() + "\\.\\a.har", TSameness::Same},
      {"other case", Dir.File("A.HAR"), TSameness::Same},
      {"the long-path form", "\\\\?\\" + A, TSameness::Same},
      {"the console", "CON", TSameness::Different},
      {"a device in a folder", Dir.File("nul"), TSameness::Different},
      {"a pipe", "\\\\.\\pipe\\tabulor-no-such-pipe", TSameness::Different}};
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    EXPECT_EQ(Case.Same, PlatNameIsFile(Case.Other, FA));
  }
  TPlatformFile Again;
  ASSERT_TRUE(PlatOpenRead(Dir.File("A.HAR"), Again));
  EXPECT_EQ(TSameness::Same, PlatSameOpenFile(FA, Again));
}

// What the system's identity calls answer in the cases that follow; Wine always gives a real id
// and path.
enum class TIdAnswer { Real, Refused, Zero, AllOnes, UpperHalf };
TIdAnswer IdAnswer = TIdAnswer::Real;

BOOL WINAPI FileIdAsAsked(HANDLE H, FILE_INFO_BY_HANDLE_CLASS Class, LPVOID Info, DWORD Size) {
  if (Class != FileIdInfo) return ::GetFileInformationByHandleEx(H, Class, Info, Size);
  if (IdAnswer == TIdAnswer::Refused) {
    ::SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (!::GetFileInformationByHandleEx(H, Class, Info, Size)) return FALSE;
  BYTE* const Id = static_cast<FILE_ID_INFO*>(Info)->FileId.Identifier;
  switch (IdAnswer) {
    case TIdAnswer::Zero:
      std::fill_n(Id, 16, BYTE{0});
      break;
    case TIdAnswer::AllOnes:
      std::fill_n(Id, 16, BYTE{0xFF});
      break;
    case TIdAnswer::UpperHalf:
      // The real id moves to the upper half; the lower half is the same for every file.
      std::copy_n(Id, 8, Id + 8);
      std::fill_n(Id, 8, BYTE{1});
      break;
    default:
      break;
  }
  return TRUE;
}

DWORD WINAPI NoFinalPath(HANDLE, LPWSTR, DWORD, DWORD) {
  ::SetLastError(ERROR_ACCESS_DENIED);
  return 0;
}

// A file that exists cannot be opened for its attributes (as a file of another user may not).
HANDLE WINAPI NoOpenForAttributes(LPCWSTR Name, DWORD Access, DWORD Share,
                                  LPSECURITY_ATTRIBUTES Security, DWORD How, DWORD Flags,
                                  HANDLE Template) {
  if (Access == FILE_READ_ATTRIBUTES && ::GetFileAttributesW(Name) != INVALID_FILE_ATTRIBUTES) {
    ::SetLastError(ERROR_ACCESS_DENIED);
    return INVALID_HANDLE_VALUE;
  }
  return ::CreateFileW(Name, Access, Share, Security, How, Flags, Template);
}

// The 128-bit file id decides where the file system gives one; an id of 0 or all ones is none,
// and ReFS ids may differ only above their first 64 bits. Without an id the final path names
// decide, in any case; without either, whether they are one file cannot be told. The swapped
// calls make the system answer so.
TEST(PlatNameIsFile, FileIdsFinalPathsAndWhatCannotBeTold) {
  TTempDir Dir;
  const std::string A = Dir.File("a.har");
  const std::string B = Dir.File("b.har");
  const std::string Link = Dir.File("link.har");
  WriteWhole(A, "same text");
  WriteWhole(B, "same text");
  const bool Linked = ::CreateHardLinkW(Wide(Link).c_str(), Wide(A).c_str(), nullptr) != 0;
  TPlatformFile FA;
  ASSERT_TRUE(PlatOpenRead(A, FA));
  TPlatformFile FB;
  ASSERT_TRUE(PlatOpenRead(B, FB));
  struct TCase {
    const char* Name;
    TIdAnswer Id;
    bool FinalPathRefused;
    bool OpenRefused;
    TSameness Itself;    // the name of A itself, in another case
    TSameness HardLink;  // the same file under another name
    TSameness Another;   // another file, or a folder
  };
  using enum TIdAnswer;
  constexpr TSameness Same = TSameness::Same;
  constexpr TSameness Diff = TSameness::Different;
  constexpr TSameness Unknown = TSameness::Unknown;
  const TCase Cases[] = {
      {"real ids", Real, false, false, Same, Same, Diff},
      {"ids that differ above 64 bits", UpperHalf, false, false, Same, Same, Diff},
      {"real ids, no final path", Real, true, false, Same, Same, Diff},
      {"no id: the final paths", Refused, false, false, Same, Diff, Diff},
      {"ids of 0: the final paths", Zero, false, false, Same, Diff, Diff},
      {"ids of all ones: the final paths", AllOnes, false, false, Same, Diff, Diff},
      {"neither id nor final path", Refused, true, false, Unknown, Unknown, Unknown},
      {"ids of 0, no final path", Zero, true, false, Unknown, Unknown, Unknown},
      {"the names cannot be opened", Real, false, true, Unknown, Unknown, Unknown},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    IdAnswer = Case.Id;
    const TSwappedCall<decltype(&::GetFileInformationByHandleEx)> Ids(
        "GetFileInformationByHandleEx", &FileIdAsAsked);
    ASSERT_TRUE(Ids.Swapped());
    std::optional<TSwappedCall<decltype(&::GetFinalPathNameByHandleW)>> Paths;
    if (Case.FinalPathRefused) Paths.emplace("GetFinalPathNameByHandleW", &NoFinalPath);
    std::optional<TSwappedCall<decltype(&::CreateFileW)>> Opens;
    if (Case.OpenRefused) Opens.emplace("CreateFileW", &NoOpenForAttributes);
    EXPECT_EQ(Case.Itself, PlatNameIsFile(Dir.File("A.HAR"), FA));
    if (Linked) {
      EXPECT_EQ(Case.HardLink, PlatNameIsFile(Link, FA));
    }
    EXPECT_EQ(Case.Another, PlatNameIsFile(B, FA));
    EXPECT_EQ(Case.Another, PlatNameIsFile(Dir.Path(), FA));
    // Two open files are told by their handles alone: a name that cannot be opened again does
    // not stand in the way.
    const TSameness Handles = Case.OpenRefused ? Diff : Case.Another;
    EXPECT_EQ(Handles, PlatSameOpenFile(FA, FB));
    // A missing file, or a device, is never the file.
    EXPECT_EQ(Diff, PlatNameIsFile(Dir.File("missing"), FA));
    EXPECT_EQ(Diff, PlatNameIsFile("NUL", FA));
  }
  IdAnswer = TIdAnswer::Real;
}

TEST(PlatOpenRead, LongNamesGoThroughTheLongPathForm) {
  TTempDir Dir;
  const std::string Part(60, 'f');
  std::vector<std::string> Folders = {Dir.Path()};
  for (int I = 0; I < 5; ++I) {
    Folders.push_back(Folders.back() + "\\" + Part);
    ASSERT_TRUE(::CreateDirectoryW((L"\\\\?\\" + Wide(Folders.back())).c_str(), nullptr));
  }
  const std::string Deep = Folders.back() + "\\" + kWorldName;
  ASSERT_GT(Deep.size(), size_t{MAX_PATH});
  wchar_t Old[MAX_PATH];
  ASSERT_NE(0u, ::GetCurrentDirectoryW(MAX_PATH, Old));
  ASSERT_TRUE(::SetCurrentDirectoryW(Wide(Folders[2]).c_str()));
  struct TCase {
    const char* Name;
    std::string FileName;
  };
  // Short itself, the second name is long only once the current folder is put before it.
  const TCase Cases[] = {{"absolute", Deep},
                         {"relative", Part + "\\" + Part + "\\" + Part + "\\" + kWorldName}};
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    TPlatformFile Out;
    ASSERT_TRUE(PlatCreateWrite(Case.FileName, Out));
    EXPECT_TRUE(PlatWrite(Out, "deep", 4));
    EXPECT_TRUE(PlatCloseWrite(Out));
    EXPECT_TRUE(PlatFileExists(Case.FileName));
    EXPECT_EQ(4, PlatFileSizeBytes(Case.FileName));
    TPlatformFile F;
    ASSERT_TRUE(PlatOpenRead(Case.FileName, F));
    char Buf[8] = {};
    EXPECT_EQ(4, PlatRead(F, Buf, 8));
    EXPECT_EQ("deep", std::string(Buf, 4));
    EXPECT_EQ(TSameness::Same, PlatNameIsFile(Deep, F));
    EXPECT_TRUE(PlatCloseRead(F));
    EXPECT_TRUE(::DeleteFileW((L"\\\\?\\" + Wide(Deep)).c_str()));
  }
  ::SetCurrentDirectoryW(Old);
  // The run-time's own folder removal may not reach this deep.
  for (size_t I = Folders.size() - 1; I > 0; --I) {
    ::RemoveDirectoryW((L"\\\\?\\" + Wide(Folders[I])).c_str());
  }
}

// ---- Console ----

// A name with an unpaired surrogate (WTF-8) is shown with U+FFFD, so that what the console, a
// pipe or a file is given is UTF-8; every other character keeps its bytes. The message that ends
// a run shows its name so too.
TEST(PlatStdOutWriteLine, AnUnpairedSurrogateIsShownAsUFFFD) {
  struct TCase {
    const char* Name;
    std::string Line;
    std::string Shown;
  };
  const TCase Cases[] = {
      {"a lead surrogate", "Cannot locate file: in\xED\xA0\x80.har",
       "Cannot locate file: in\xEF\xBF\xBD.har"},
      {"a trail surrogate at the end", "x\xED\xBF\xBF", "x\xEF\xBF\xBD"},
      {"characters of four bytes", kWorldName, kWorldName},
  };
  TTestDir Dir;
  const std::string Out = Dir.File("stdout.txt");
  const std::string Err = Dir.File("stderr.txt");
  EXPECT_EXIT(
      {
        SetStd(STD_OUTPUT_HANDLE, CreateForWrite(Out));
        SetStd(STD_ERROR_HANDLE, CreateForWrite(Err));
        for (const TCase& Case : Cases) {
          if (!PlatStdOutWriteLine(Case.Line)) std::exit(3);
        }
        PlatErrorWriteLine("Tabulor: cannot open in\xED\xA0\x80.har: the reason");
        errno = EIO;
        FatalIoError("writing", "out\xED\xBF\xBF.csv");
      },
      ::testing::ExitedWithCode(1), "");
  std::string Expected;
  for (const TCase& Case : Cases) Expected += Case.Shown + "\r\n";
  EXPECT_EQ(Expected + "Tabulor: input/output error while writing out\xEF\xBF\xBD.csv: " +
                std::strerror(EIO) + "\r\n",
            ReadWhole(Out));
  EXPECT_EQ("Tabulor: cannot open in\xEF\xBF\xBD.har: the reason\r\n", ReadWhole(Err));
}

TEST(PlatStdOutWriteLine, AClosedPipeIsRefusedWithItsReason) {
  HANDLE Read = nullptr;
  HANDLE Write = nullptr;
  ASSERT_TRUE(::CreatePipe(&Read, &Write, nullptr, 0));
  ::CloseHandle(Read);
  const HANDLE Old = ::GetStdHandle(STD_OUTPUT_HANDLE);
  SetStd(STD_OUTPUT_HANDLE, Write);
  const bool Ok = PlatStdOutWriteLine("nobody reads this");
  const std::string Reason = PlatFailureText();
  SetStd(STD_OUTPUT_HANDLE, Old);
  ::CloseHandle(Write);
  EXPECT_FALSE(Ok);
  EXPECT_EQ(EPIPE, errno);
  EXPECT_EQ(SystemText(ERROR_NO_DATA), Reason);
}

// ---- Memory ----

// Got lies between the system's own figures A and B, taken just before and after the layer's.
void ExpectBetween(uint64_t A, uint64_t B, uint64_t Got, const char* What) {
  EXPECT_GE(Got, std::min(A, B)) << What;
  EXPECT_LE(Got, std::max(A, B)) << What;
}

// Where the extended query fails, the older one gives the figures.
BOOL WINAPI NoExtendedMemoryQuery(LPMEMORYSTATUSEX) {
  ::SetLastError(ERROR_CALL_NOT_IMPLEMENTED);
  return FALSE;
}

TEST(PlatGetMemStatus, TheExtendedQueryAndTheOlderOne) {
  struct TCase {
    const char* Name;
    bool Older;
  };
  const TCase Cases[] = {{"extended", false}, {"older", true}};
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    std::optional<TSwappedCall<decltype(&::GlobalMemoryStatusEx)>> Swap;
    if (Case.Older) {
      Swap.emplace("GlobalMemoryStatusEx", &NoExtendedMemoryQuery);
      ASSERT_TRUE(Swap->Swapped());
    }
    MEMORYSTATUSEX Before{};
    Before.dwLength = sizeof Before;
    ASSERT_TRUE(::GlobalMemoryStatusEx(&Before));
    TPlatMemStatus S;
    S.MemoryLoad = -1;
    PlatGetMemStatus(S);
    MEMORYSTATUSEX After{};
    After.dwLength = sizeof After;
    ASSERT_TRUE(::GlobalMemoryStatusEx(&After));
    EXPECT_EQ(Before.ullTotalPhys, S.TotalPhys);
    EXPECT_EQ(Before.ullTotalVirtual, S.TotalVirtual);
    ExpectBetween(Before.dwMemoryLoad, After.dwMemoryLoad, static_cast<uint64_t>(S.MemoryLoad),
                  "load");
    ExpectBetween(Before.ullTotalPageFile, After.ullTotalPageFile, S.TotalPageFile, "page file");
    // Free figures move with every allocation anywhere: a margin of 64 MB.
    const uint64_t Slack = uint64_t{64} << 20;
    EXPECT_NEAR(static_cast<double>(Before.ullAvailPhys), static_cast<double>(S.AvailPhys),
                static_cast<double>(Slack));
    EXPECT_NEAR(static_cast<double>(Before.ullAvailPageFile), static_cast<double>(S.AvailPageFile),
                static_cast<double>(Slack));
    EXPECT_NEAR(static_cast<double>(Before.ullAvailVirtual), static_cast<double>(S.AvailVirtual),
                static_cast<double>(Slack));
    EXPECT_GT(S.TotalPhys, 0u);
    EXPECT_LE(S.AvailPhys, S.TotalPhys);
    EXPECT_LE(S.AvailVirtual, S.TotalVirtual);
  }
}

// ---- Settings and start-up ----

// What the registry holds under a name: only a 32-bit integer is one; a value of another type or
// size is no integer, and names match in any case.
TEST(PlatReadUserDword, ValuesOfTheRegistry) {
  wintest::TRegValue Value(wintest::kSettingsKey, L"FlashTaskBar");
  struct TCase {
    const char* Name;
    DWORD Type;  // REG_NONE: no value at all
    std::vector<uint8_t> Data;
    TUserValue Kind;
    uint32_t Value;
  };
  const TCase Cases[] = {
      {"absent", REG_NONE, {}, TUserValue::Missing, 0},
      {"one", REG_DWORD, {1, 0, 0, 0}, TUserValue::Dword, 1},
      {"zero", REG_DWORD, {0, 0, 0, 0}, TUserValue::Dword, 0},
      {"high bit only", REG_DWORD, {0, 0, 0, 0x80}, TUserValue::Dword, 0x80000000u},
      {"all bits", REG_DWORD, {0xFF, 0xFF, 0xFF, 0xFF}, TUserValue::Dword, 0xFFFFFFFFu},
      {"text", REG_SZ, {'1', 0, 0, 0}, TUserValue::NotDword, 0},
      {"64 bits", REG_QWORD, {1, 0, 0, 0, 0, 0, 0, 0}, TUserValue::NotDword, 0},
      {"4 bytes of binary", REG_BINARY, {1, 0, 0, 0}, TUserValue::NotDword, 0},
      {"a short DWORD", REG_DWORD, {1, 0}, TUserValue::NotDword, 0},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    Value.Remove();
    if (Case.Type != REG_NONE) {
      ASSERT_TRUE(Value.SetRaw(Case.Type, Case.Data));
    }
    for (const char* Name : {"FlashTaskBar", "flashtaskbar"}) {
      uint32_t Got = 12345;
      EXPECT_EQ(Case.Kind, PlatReadUserDword("Software\\VELMORA", Name, Got)) << Name;
      EXPECT_EQ(Case.Value, Got) << Name;
    }
  }
}

TEST(PlatReadUserDword, AMissingKeyIsCreatedEmpty) {
  wintest::TRegValue Value(wintest::kSettingsKey, L"FlashTaskBar");
  Value.Remove();
  if (!wintest::TRegValue::RemoveKeyIfEmpty(wintest::kSettingsKey))
    GTEST_SKIP() << "the settings key holds more";
  ASSERT_FALSE(wintest::TRegValue::KeyExists(wintest::kSettingsKey));
  uint32_t Got = 7;
  EXPECT_EQ(TUserValue::Missing, PlatReadUserDword("Software\\VELMORA", "FlashTaskBar", Got));
  EXPECT_EQ(0u, Got);
  EXPECT_TRUE(wintest::TRegValue::KeyExists(wintest::kSettingsKey));
}

TEST(PlatInitUserInterface, TheForegroundLockTimeoutAndKeyboardCues) {
  wintest::TUserInterfaceState Saved;
  using State = wintest::TUserInterfaceState;
  struct TCase {
    const char* Name;
    bool FlashTaskBar;
    DWORD Timeout;  // after the call, from 200000 ms before it
  };
  const TCase Cases[] = {{"the timeout goes", false, 0}, {"FlashTaskBar keeps it", true, 200000}};
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    State::SetTimeout(200000);
    State::SetCues(false);
    ASSERT_EQ(200000u, State::Timeout());
    PlatInitUserInterface(Case.FlashTaskBar);
    EXPECT_EQ(Case.Timeout, State::Timeout());
    EXPECT_TRUE(State::Cues());
  }
}

TEST(PlatInitUserInterface, NothingIsSavedToTheUserProfile) {
  using State = wintest::TUserInterfaceState;
  constexpr wchar_t kDesktop[] = L"Control Panel\\Desktop";
  State Saved;
  const wintest::TRegValue Timeout(kDesktop, L"ForegroundLockTimeout");
  const wintest::TRegValue Mask(kDesktop, L"UserPreferencesMask");
  // The profile holds a timeout and no keyboard cues; the call changes the session alone.
  State::SetTimeout(200000, true);
  State::SetCues(false, true);
  const std::optional<wintest::TRegData> StoredTimeout = Timeout.Read();
  const std::optional<wintest::TRegData> StoredMask = Mask.Read();
  PlatInitUserInterface(false);
  EXPECT_EQ(0u, State::Timeout());
  EXPECT_TRUE(State::Cues());
  EXPECT_EQ(StoredTimeout, Timeout.Read());
  EXPECT_EQ(StoredMask, Mask.Read());
}

}  // namespace
}  // namespace tabulor
