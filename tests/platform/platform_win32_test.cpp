// Tests of the Windows platform layer: names, large files, errors, console, memory, registry.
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
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "platform/platform.h"
#include "platform/wintest.h"
#include "tool/driver.h"
#include "tool/runprocess.h"
#include "writer/examples.h"
#include "writer/harwriter.h"

namespace tabulor {
namespace {

using wintest::Literal;
using wintest::MakeSparseFile;
using wintest::ReadWhole;
using wintest::SystemText;
using wintest::TTempDir;
using wintest::TTestDir;
using wintest::Wide;
using wintest::WriteWhole;

// Names beyond any ANSI code page: Cyrillic, Greek, Chinese and a character outside the BMP.
const std::string kWorldName = "данные-δεδομένα-数据-\xF0\x9F\x93\x8A.har";

std::vector<uint8_t> Pattern(size_t N) {
  std::vector<uint8_t> Bytes(N);
  for (size_t I = 0; I < N; ++I) Bytes[I] = static_cast<uint8_t>((I * 7 + I / 251) & 0xFF);
  return Bytes;
}

// Points standard output (or error, or input) of this process at H for the rest of its life.
void SetStd(DWORD Which, HANDLE H) { ::SetStdHandle(Which, H); }

HANDLE CreateForWrite(const std::string& Name) {
  return ::CreateFileW(Wide(Name).c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
}

// ---- Files and their names ----

TEST(PlatOpenRead, NamesOutsideTheAnsiCodePage) {
  TTempDir Dir;
  const std::string Name = Dir.File(kWorldName);
  const std::vector<uint8_t> Bytes = Pattern(5000);
  {
    TPlatformFile Out;
    ASSERT_TRUE(PlatCreateWrite(Name, Out));
    EXPECT_TRUE(PlatWrite(Out, Bytes.data(), static_cast<int64_t>(Bytes.size())));
    EXPECT_TRUE(PlatCloseWrite(Out));
  }
  // The folder holds a file of exactly that name, as the system's wide calls see it.
  const DWORD Attr = ::GetFileAttributesW(Wide(Name).c_str());
  ASSERT_NE(INVALID_FILE_ATTRIBUTES, Attr);
  EXPECT_TRUE(PlatFileExists(Name));
  EXPECT_EQ(5000, PlatFileSizeBytes(Name));
  TPlatformFile F;
  ASSERT_TRUE(PlatOpenRead(Name, F));
  EXPECT_EQ(Name, F.Name);
  EXPECT_EQ(TFileKind::Regular, F.Kind);
  EXPECT_EQ(TSameness::Same, PlatNameIsFile(Name, F));
  std::vector<uint8_t> Got(Bytes.size());
  EXPECT_EQ(5000, PlatRead(F, Got.data(), 6000));
  EXPECT_EQ(Bytes, Got);
  PlatCloseRead(F);
}

TEST(PlatOpenRead, RefusesMissingFilesFoldersAndNamesThatAreNotUtf8) {
  TTempDir Dir;
  WriteWhole(Dir.File("a.har"), "x");
  struct TCase {
    const char* Name;
    std::string FileName;
  };
  const TCase Cases[] = {{"missing", Dir.File("none.har")},
                         {"folder", Dir.Path()},
                         {"empty", ""},
                         {"not UTF-8", Dir.Path() + "\\\xFF\xFE.har"},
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
  EXPECT_FALSE(PlatCreateWrite(Dir.File("no\\such\\folder.csv"), W));
  EXPECT_FALSE(W.IsOpen());
  EXPECT_FALSE(PlatCreateWrite(Dir.Path() + "\\\xC3.csv", W));
}

TEST(PlatLastErrorText, TheSystemsReasonForTheCallThatFailed) {
  TTempDir Dir;
  WriteWhole(Dir.File("a.har"), "x");
  TPlatformFile F;
  struct TCase {
    const char* Name;
    std::function<bool()> Call;  // fails
    DWORD Reason;
  };
  const TCase Cases[] = {
      {"a file in a folder that does not exist",
       [&] { return PlatCreateWrite(Dir.File("no\\out.csv"), F); }, ERROR_PATH_NOT_FOUND},
      {"a name that is not WTF-8", [&] { return PlatCreateWrite(Dir.Path() + "\\\xC3.csv", F); },
       ERROR_NO_UNICODE_TRANSLATION},
      {"an empty name created", [&] { return PlatCreateWrite("", F); }, ERROR_FILE_NOT_FOUND},
      {"a missing file opened", [&] { return PlatOpenRead(Dir.File("none.har"), F); },
       ERROR_FILE_NOT_FOUND},
      {"an empty name opened", [&] { return PlatOpenRead("", F); }, ERROR_FILE_NOT_FOUND},
      {"a missing file asked for", [&] { return PlatFileExists(Dir.File("none.har")); },
       ERROR_FILE_NOT_FOUND},
      {"a folder asked for", [&] { return PlatFileExists(Dir.Path()); },
       DWORD{336}},  // ERROR_DIRECTORY_NOT_SUPPORTED
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    ::SetLastError(ERROR_SUCCESS);
    ASSERT_FALSE(Case.Call());
    EXPECT_EQ(wintest::ShownSystemText(Case.Reason), PlatLastErrorText());
  }
}

TEST(PlatErrorWriteLine, OneLineWithCrLfOnStandardErrorThatLeavesTheReasonAlone) {
  TTestDir Dir;
  const std::string Err = Dir.File("stderr.txt");
  const HANDLE Saved = ::GetStdHandle(STD_ERROR_HANDLE);
  const HANDLE File = CreateForWrite(Err);
  ASSERT_NE(INVALID_HANDLE_VALUE, File);
  SetStd(STD_ERROR_HANDLE, File);
  ::SetLastError(ERROR_ACCESS_DENIED);
  PlatErrorWriteLine("Tabulor: cannot open " + kWorldName + ": the reason");
  const DWORD After = ::GetLastError();
  SetStd(STD_ERROR_HANDLE, Saved);
  ::CloseHandle(File);
  EXPECT_EQ(DWORD{ERROR_ACCESS_DENIED}, After);
  EXPECT_EQ("Tabulor: cannot open " + kWorldName + ": the reason\r\n", ReadWhole(Err));
}

// Names are WTF-8: UTF-8 that also carries an unpaired surrogate in its three-byte form. Every
// other byte sequence is refused, so that no two names lead to one wide name.
TEST(PlatCreateWrite, RefusesNamesThatAreNotWtf8) {
  TTempDir Dir;
  struct TCase {
    const char* Name;
    std::string Leaf;
  };
  const TCase Cases[] = {
      {"a surrogate pair in two three-byte forms", "\xED\xA0\x80\xED\xB0\x80.csv"},
      {"an overlong two-byte form", "\xC0\xAF.csv"},
      {"an overlong three-byte form", "\xE0\x80\xAF.csv"},
      {"an overlong four-byte form", "\xF0\x8F\xBF\xBF.csv"},
      {"beyond U+10FFFF", "\xF4\x90\x80\x80.csv"},
      {"a lead byte of five", "\xF8\x88\x80\x80\x80.csv"},
      {"a cut character", "\xE2\x82.csv"},
      {"a cut character at the end", "x\xE2\x82"},
      {"a continuation byte alone", "\x80.csv"},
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
      PlatCloseRead(F);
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
    PlatCloseRead(F);
    ASSERT_TRUE(::SetFileAttributesW(Wide(Name).c_str(), FILE_ATTRIBUTE_NORMAL));
  }
}

// Holds the test seams of the platform layer for a scope; they go back to the system's own
// answers however the test ends.
class TSeams {
 public:
  TSeams() = default;
  TSeams(const TSeams&) = delete;
  TSeams& operator=(const TSeams&) = delete;
  ~TSeams() {
    PlatSetDirectorySizeForTests(-1);
    PlatSetHiddenFileRuleForTests(false);
    PlatSetFileIdentityForTests(TFileIdForTests::Real, false, false);
    PlatSetCloseFailureForTests(TCloseFailureForTests::None);
  }
};

// Windows gives no attributes for the names of devices; Wine does. The import patch makes Wine
// refuse them as Windows does, so that the path that opens the device runs here too.
const wintest::TImportPatch* DevicePatch = nullptr;
DWORD WINAPI AttributesAsWindowsGivesThem(LPCWSTR Name) {
  wchar_t Full[MAX_PATH];
  const DWORD N = ::GetFullPathNameW(Name, MAX_PATH, Full, nullptr);
  if (N >= 4 && N < MAX_PATH && std::wstring_view(Full, 4) == L"\\\\.\\") {
    ::SetLastError(ERROR_FILE_NOT_FOUND);
    return INVALID_FILE_ATTRIBUTES;
  }
  return DevicePatch->Original<DWORD(WINAPI*)(LPCWSTR)>()(Name);
}

TEST(PlatFileExists, DeviceNamesByOpeningThemWhereWindowsGivesNoAttributes) {
  TTempDir Dir;
  const std::string File = Dir.File("in.har");
  WriteWhole(File, "x");
  for (const bool AsWindows : {false, true}) {
    SCOPED_TRACE(AsWindows ? "the attributes refused, as Windows refuses them" : "as Wine answers");
    std::optional<wintest::TImportPatch> Patch;
    if (AsWindows) {
      Patch.emplace("kernel32.dll", "GetFileAttributesW",
                    reinterpret_cast<const void*>(&AttributesAsWindowsGivesThem));
      ASSERT_TRUE(Patch->Patched());
      DevicePatch = &*Patch;
      ASSERT_EQ(INVALID_FILE_ATTRIBUTES, ::GetFileAttributesW(L"NUL"));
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
    PlatSetConsoleCapture(&Console);
    const int Code = RunTabulor({"NUL", "L2M", "R2M", Dir.File("out.csv")});
    PlatSetConsoleCapture(nullptr);
    EXPECT_EQ(1, Code);
    EXPECT_EQ(0u, Console.find("Input file \"NUL\" is not a Header Array file.\n\nError: Empty "
                               "file:NUL [IsWhichLaheyFile]\n"))
        << Console;
    DevicePatch = nullptr;
  }
}

// Windows opens the console only for reading or writing: asked for its attributes alone, it
// refuses. Wine without a console refuses otherwise; the import patch gives it Windows's answer.
const wintest::TImportPatch* ConsolePatch = nullptr;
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
  using TCreate =
      HANDLE(WINAPI*)(LPCWSTR, DWORD, DWORD, LPSECURITY_ATTRIBUTES, DWORD, DWORD, HANDLE);
  return ConsolePatch->Original<TCreate>()(Name, Access, Share, Security, How, Flags, Template);
}

// A console name is told from its form, never opened to be compared with the input: the table
// goes to the console, or where there is none (as here) is refused with the create message.
TEST(RunTabulor, AConsoleNameAsTheTableIsNeverTheInputFile) {
  TTempDir Dir;
  const std::vector<uint8_t> Har =
      writer::MakeHar(writer::TFraming::Fujitsu, writer::ExampleHeads());
  const std::string In = Dir.File("in.har");
  WriteWhole(In, std::string_view(reinterpret_cast<const char*>(Har.data()), Har.size()));
  wintest::TImportPatch Patch("kernel32.dll", "CreateFileW",
                              reinterpret_cast<const void*>(&CreateAsWindowsOpensTheConsole));
  ASSERT_TRUE(Patch.Patched());
  ConsolePatch = &Patch;
  ASSERT_EQ(INVALID_HANDLE_VALUE,
            ::CreateFileW(L"CON", FILE_READ_ATTRIBUTES, 0, nullptr, OPEN_EXISTING, 0, nullptr));
  for (const std::string Console : {"CON", "CONOUT$", "\\\\.\\CON"}) {
    SCOPED_TRACE(Console);
    std::string Text;
    PlatSetConsoleCapture(&Text);
    const int Code = RunTabulor({In, "COM2SEC", "IND2SEC", Console});
    PlatSetConsoleCapture(nullptr);
    EXPECT_EQ(std::string::npos, Text.find("is the input file")) << Text;
    if (Code != 0) {
      EXPECT_NE(std::string::npos, Text.find("Problem -- is file " + Console +
                                             " open in Excel?\nError: Cannot create "
                                             "file " +
                                             Console + "[TxtCreate]\n"))
          << Text;
    }
  }
  ConsolePatch = nullptr;
}

// Windows hands a reader of a pipe an empty message as a read of no bytes that succeeds; only the
// writer's going ends the pipe. (Wine skips such messages: the import patch makes one appear.)
// A message longer than the read asks for comes in pieces.
const wintest::TImportPatch* ReadPatch = nullptr;
std::atomic<int> ReadsBeforeEmpty{-1};
BOOL WINAPI ReadWithAnEmptyMessage(HANDLE H, LPVOID Buf, DWORD N, LPDWORD Got, LPOVERLAPPED At) {
  if (ReadsBeforeEmpty.fetch_sub(1) == 0 && ::GetFileType(H) == FILE_TYPE_PIPE) {
    *Got = 0;
    return TRUE;
  }
  using TRead = BOOL(WINAPI*)(HANDLE, LPVOID, DWORD, LPDWORD, LPOVERLAPPED);
  return ReadPatch->Original<TRead>()(H, Buf, N, Got, At);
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
    std::optional<wintest::TImportPatch> Patch;
    if (Case.EmptyMessage) {
      Patch.emplace("kernel32.dll", "ReadFile",
                    reinterpret_cast<const void*>(&ReadWithAnEmptyMessage));
      ASSERT_TRUE(Patch->Patched());
      ReadPatch = &*Patch;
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
    ReadPatch = nullptr;
    ReadsBeforeEmpty = -1;
    Patch.reset();
    PlatCloseRead(F);
    Server.join();
    EXPECT_TRUE(Sent);
  }
}

// NTFS updates a folder's entry lazily: a link's entry may read 0 bytes, or the size from before
// the file was rewritten through another of its names. The open file's handle knows better.
TEST(PlatOpenFileSizeBytes, FromTheHandleNotTheFoldersEntry) {
  const TSeams Seams;
  TTempDir Dir;
  const std::string Name = Dir.File("data.har");
  WriteWhole(Name, std::string(1000, 'd'));
  TPlatformFile F;
  ASSERT_TRUE(PlatOpenRead(Name, F));
  EXPECT_EQ(1000, PlatOpenFileSizeBytes(F));
  PlatSetDirectorySizeForTests(0);
  EXPECT_EQ(0, PlatFileSizeBytes(Name));
  EXPECT_EQ(1000, PlatOpenFileSizeBytes(F));
  PlatSetDirectorySizeForTests(-1);
  // Written on through a second name of the file while it is open here.
  const std::string Link = Dir.File("link.har");
  if (::CreateHardLinkW(Wide(Link).c_str(), Wide(Name).c_str(), nullptr)) {
    const wintest::THandle W(::CreateFileW(Wide(Link).c_str(), FILE_APPEND_DATA,
                                           FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    ASSERT_TRUE(W.Valid());
    DWORD Done = 0;
    ASSERT_TRUE(::WriteFile(W.Get(), "0123456789", 10, &Done, nullptr));
    EXPECT_EQ(1010, PlatOpenFileSizeBytes(F));
  }
  PlatCloseRead(F);
  EXPECT_EQ(-1, PlatOpenFileSizeBytes(F));
  // A device has no size before it ends.
  ASSERT_TRUE(PlatOpenRead("NUL", F));
  EXPECT_EQ(TFileKind::Stream, F.Kind);
  EXPECT_EQ(-1, PlatOpenFileSizeBytes(F));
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
  PlatCloseRead(F);
}

TEST(PlatCreateWrite, BytesGoOutUnchangedAndAnOldFileIsEmptied) {
  TTempDir Dir;
  const std::string Name = Dir.File("table.csv");
  WriteWhole(Name, "a much longer old content");
  TPlatformFile F;
  ASSERT_TRUE(PlatCreateWrite(Name, F));
  EXPECT_EQ(0, PlatFileSizeBytes(Name));
  const std::string Text = "\"1 L\",\"x\"\r\nbare LF\nbare CR\r";
  EXPECT_TRUE(PlatWrite(F, Text.data(), static_cast<int64_t>(Text.size())));
  EXPECT_TRUE(PlatCloseWrite(F));
  EXPECT_EQ(Text, ReadWhole(Name));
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
  PlatCloseRead(F);
  ::CloseHandle(Writer);
}

// Windows refuses to replace a hidden or system file by one without those attributes, yet an
// existing table is to be emptied: it is, and keeps them. Wine has no such rule: the seam gives
// it Windows's, and the same expectations hold with and without it.
TEST(PlatCreateWrite, AHiddenOrSystemFileIsEmptiedAndKeepsItsAttributes) {
  const TSeams Seams;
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
    PlatSetHiddenFileRuleForTests(Rule);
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

TEST(PlatWrite, AFullDeviceReportsFailure) {
  const std::string Full = testing::FullDevicePath();
  if (Full.empty()) GTEST_SKIP() << "no full device on this system";
  TPlatformFile F;
  ASSERT_TRUE(PlatCreateWrite(Full, F));
  EXPECT_FALSE(PlatWrite(F, "abc", 3));
  EXPECT_EQ(ERROR_DISK_FULL, ::GetLastError());
  EXPECT_EQ(ENOSPC, errno);
  EXPECT_TRUE(PlatCloseWrite(F));
  EXPECT_FALSE(PlatWrite(F, "abc", 3));  // a closed file
  EXPECT_EQ(EBADF, errno);
}

// A write may fail after the last WriteFile (a network share reports it late): the close flushes
// first and reports either failure, and the handle is closed all the same. The seam makes the
// flush or the close fail as such a share does; Wine's own never fail.
TEST(PlatCloseWrite, ALateWriteErrorIsReportedAndTheFileStillCloses) {
  const TSeams Seams;
  TTempDir Dir;
  struct TCase {
    const char* Name;
    TCloseFailureForTests Failure;
  };
  const TCase Cases[] = {{"the flush fails", TCloseFailureForTests::Flush},
                         {"the close fails", TCloseFailureForTests::Close}};
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    const std::string Name = Dir.File("table.csv");
    TPlatformFile F;
    ASSERT_TRUE(PlatCreateWrite(Name, F));
    EXPECT_TRUE(PlatWrite(F, "table", 5));
    PlatSetCloseFailureForTests(Case.Failure);
    EXPECT_FALSE(PlatCloseWrite(F));
    EXPECT_EQ(ERROR_NETNAME_DELETED, ::GetLastError());
    PlatSetCloseFailureForTests(TCloseFailureForTests::None);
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
  PlatSetCloseFailureForTests(TCloseFailureForTests::Flush);
  TPlatformFile Nul;
  ASSERT_TRUE(PlatCreateWrite("NUL", Nul));
  EXPECT_TRUE(PlatWrite(Nul, "gone", 4));
  EXPECT_TRUE(PlatCloseWrite(Nul));
}

TEST(PlatCreateOutput, TheFilesOfTheStandardStreamsAreWrittenThroughThem) {
  TTestDir Dir;
  const std::string Out = Dir.File("stdout.txt");
  const std::string Err = Dir.File("stderr.txt");
  const std::string Table = Dir.File("table.csv");
  WriteWhole(Out, "before\r\n");
  WriteWhole(Err, "error before\r\n");
  WriteWhole(Table, "an older table\r\n");
  struct TCase {
    std::string Name;
    TOutputKind Kind;
    int Stream;  // 1 standard output, 2 standard error, 0 a file of its own
  };
  const std::vector<TCase> Cases = {
      {Out, TOutputKind::StdStream, 1},
      {Dir.File("STDOUT.TXT"), TOutputKind::StdStream, 1},  // names differ only in case
      {Err, TOutputKind::StdStream, 2},
      {Table, TOutputKind::RegularFile, 0},
      {"NUL", TOutputKind::Other, 0},
  };
  // The streams' files are opened as a command prompt's redirection opens them, at their end and
  // shared for writing; each case writes its number, and the exit code names one that went wrong.
  EXPECT_EXIT(
      {
        const auto Redirect = [](const std::string& Name, DWORD Which) {
          const HANDLE H =
              ::CreateFileW(Wide(Name).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                            nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
          LARGE_INTEGER Zero{};
          if (H == INVALID_HANDLE_VALUE || !::SetFilePointerEx(H, Zero, nullptr, FILE_END)) {
            std::exit(2);
          }
          SetStd(Which, H);
        };
        Redirect(Out, STD_OUTPUT_HANDLE);
        Redirect(Err, STD_ERROR_HANDLE);
        for (size_t I = 0; I < Cases.size(); ++I) {
          TPlatformFile F;
          TOutputKind Kind = TOutputKind::Other;
          if (!PlatCreateOutput(Cases[I].Name, F, Kind) || Kind != Cases[I].Kind) {
            std::exit(10 + static_cast<int>(I));
          }
          const std::string Text = std::to_string(I) + "\r\n";
          if (!PlatWrite(F, Text.data(), static_cast<int64_t>(Text.size())) || !PlatCloseWrite(F)) {
            std::exit(40 + static_cast<int>(I));
          }
        }
        ConsoleWriteLine("the console goes on");  // closing left the stream open
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "");
  std::string WantOut = "before\r\n";
  std::string WantErr = "error before\r\n";
  for (size_t I = 0; I < Cases.size(); ++I) {
    if (Cases[I].Stream == 1) WantOut += std::to_string(I) + "\r\n";
    if (Cases[I].Stream == 2) WantErr += std::to_string(I) + "\r\n";
  }
  EXPECT_EQ(WantOut + "the console goes on\r\n", ReadWhole(Out));
  EXPECT_EQ(WantErr, ReadWhole(Err));
  // A file of its own is not emptied by opening it: that waits until it is known to be no file
  // that must be kept.
  EXPECT_EQ("3\r\nolder table\r\n", ReadWhole(Table));
}

// An incomplete file is emptied and removed through the very handle that wrote it, so that no
// name can change in between; the failure being reported keeps its reason. Another program that
// holds the file open (sharing it fully, since the writer may delete it) sees it empty, and the
// name goes when it lets the file go.
TEST(PlatDiscardOutput, EmptiesAndRemovesTheIncompleteFileAndKeepsTheReason) {
  TTempDir Dir;
  for (const bool Held : {false, true}) {
    SCOPED_TRACE(Held ? "held open by another program" : "a file of its own");
    const std::string Name = Dir.File("part " + kWorldName);
    TPlatformFile F;
    TOutputKind Kind = TOutputKind::Other;
    ASSERT_TRUE(PlatCreateOutput(Name, F, Kind));
    ASSERT_EQ(TOutputKind::RegularFile, Kind);
    TOutputGuard G;
    ASSERT_TRUE(PlatGuardOutput(F, G, {"linked", "replaced", "refused"}));
    ASSERT_TRUE(PlatEmptyFile(F));
    EXPECT_TRUE(PlatWrite(F, "part", 4));
    const wintest::THandle Other(
        Held ? ::CreateFileW(Wide(Name).c_str(), GENERIC_READ,
                             FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                             OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr)
             : INVALID_HANDLE_VALUE);
    ASSERT_EQ(Held, Other.Valid());
    ::SetLastError(ERROR_DISK_FULL);
    errno = ENOSPC;
    std::string Reason = "stale";
    EXPECT_EQ(TDiscardResult::Removed, PlatDiscardOutput(F, G, Reason));
    EXPECT_EQ("", Reason);
    EXPECT_EQ(ENOSPC, errno);
    EXPECT_EQ(static_cast<DWORD>(ERROR_DISK_FULL), ::GetLastError());
    EXPECT_FALSE(F.IsOpen());
    EXPECT_FALSE(G.Second.IsOpen());
    if (Held) {
      LARGE_INTEGER Size{};
      ASSERT_TRUE(::GetFileSizeEx(Other.Get(), &Size));
      EXPECT_EQ(0, Size.QuadPart);
    }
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
  TOutputKind Kind = TOutputKind::Other;
  ASSERT_TRUE(PlatCreateOutput(Link, F, Kind));
  TOutputGuard G;
  ASSERT_TRUE(PlatGuardOutput(F, G, {"linked", "replaced", "refused"}));
  ASSERT_TRUE(PlatEmptyFile(F));
  EXPECT_TRUE(PlatWrite(F, "part", 4));
  std::string Reason;
  EXPECT_EQ(TDiscardResult::Linked, PlatDiscardOutput(F, G, Reason));
  EXPECT_EQ("", ReadWhole(Target));
  EXPECT_NE(INVALID_FILE_ATTRIBUTES, ::GetFileAttributesW(Wide(Link).c_str()));
}

// The identity of a name against an open file: the same volume and file index, through any
// spelling of the name; a device or pipe name is no file, and is told so without being opened.
TEST(PlatNameIsFile, VolumeAndFileIndex) {
  TTempDir Dir;
  const std::string A = Dir.File("a.har");
  const std::string B = Dir.File("b.har");
  WriteWhole(A, "same text");
  WriteWhole(B, "same text");
  TPlatformFile FA;
  ASSERT_TRUE(PlatOpenRead(A, FA));
  struct TCase {
    const char* Name;
    std::string Other;
    TSameness Same;
  };
  const TCase Cases[] = {{"itself", A, TSameness::Same},
                         {"through a dot folder", Dir.Path() + "\\.\\a.har", TSameness::Same},
                         {"forward slashes", Dir.Path() + "/a.har", TSameness::Same},
                         {"other case", Dir.File("A.HAR"), TSameness::Same},
                         {"the long-path form", "\\\\?\\" + A, TSameness::Same},
                         {"another file", B, TSameness::Different},
                         {"missing", Dir.File("missing"), TSameness::Different},
                         {"the null device", "NUL", TSameness::Different},
                         {"the console", "CON", TSameness::Different},
                         {"a device in a folder", Dir.File("nul"), TSameness::Different},
                         {"a pipe", "\\\\.\\pipe\\tabulor-no-such-pipe", TSameness::Different},
                         {"empty", "", TSameness::Different}};
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    EXPECT_EQ(Case.Same, PlatNameIsFile(Case.Other, FA));
  }
  TPlatformFile FB;
  ASSERT_TRUE(PlatOpenRead(B, FB));
  EXPECT_EQ(TSameness::Different, PlatSameOpenFile(FA, FB));
  TPlatformFile Again;
  ASSERT_TRUE(PlatOpenRead(Dir.File("A.HAR"), Again));
  EXPECT_EQ(TSameness::Same, PlatSameOpenFile(FA, Again));
  TPlatformFile Nul;
  ASSERT_TRUE(PlatOpenRead("NUL", Nul));
  EXPECT_EQ(TSameness::Different, PlatSameOpenFile(FA, Nul));
  EXPECT_EQ(TSameness::Different, PlatNameIsFile(A, Nul));
}

// The 128-bit file id decides where the file system gives one; an id of 0 or all ones is none,
// and ReFS ids may differ only above their first 64 bits. Without an id the final path names
// decide, in any case; without either, whether they are one file cannot be told. Wine always
// gives a real id and path: the seam makes the system answer otherwise.
TEST(PlatNameIsFile, FileIdsFinalPathsAndWhatCannotBeTold) {
  const TSeams Seams;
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
    TFileIdForTests Id;
    bool FinalPathRefused;
    bool OpenRefused;
    TSameness Itself;    // the name of A itself, in another case
    TSameness HardLink;  // the same file under another name
    TSameness Another;   // another file, or a folder
  };
  using enum TFileIdForTests;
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
    PlatSetFileIdentityForTests(Case.Id, Case.FinalPathRefused, Case.OpenRefused);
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
    PlatCloseRead(F);
    EXPECT_TRUE(::DeleteFileW((L"\\\\?\\" + Wide(Deep)).c_str()));
  }
  ::SetCurrentDirectoryW(Old);
  // The run-time's own folder removal may not reach this deep.
  for (size_t I = Folders.size() - 1; I > 0; --I) {
    ::RemoveDirectoryW((L"\\\\?\\" + Wide(Folders[I])).c_str());
  }
}

TEST(TPlatformFile, MovingHandsTheHandleOver) {
  TTempDir Dir;
  const std::string Name = Dir.File("m.bin");
  WriteWhole(Name, "0123456789");
  TPlatformFile A;
  ASSERT_TRUE(PlatOpenRead(Name, A));
  TPlatformFile B(std::move(A));
  EXPECT_FALSE(A.IsOpen());  // NOLINT(bugprone-use-after-move): the moved-from state is the point
  char C[4] = {};
  EXPECT_EQ(4, PlatRead(B, C, 4));
  EXPECT_EQ('3', C[3]);
  TPlatformFile D;
  ASSERT_TRUE(PlatOpenRead(Name, D));
  D = std::move(B);          // D's own file is closed, B's handed over
  EXPECT_FALSE(B.IsOpen());  // NOLINT(bugprone-use-after-move)
  EXPECT_EQ(4, PlatRead(D, C, 4));
  EXPECT_EQ('7', C[3]);
}

// ---- Memory reserved for streams ----

TEST(PlatReserve, AddressSpaceFirstMemoryAsItIsMadeUsable) {
  SYSTEM_INFO Info{};
  ::GetSystemInfo(&Info);
  const int64_t Page = Info.dwPageSize;
  TReservation R;
  ASSERT_TRUE(PlatReserve(R, 3 * Page + 1));
  EXPECT_EQ(4 * Page, R.Reserved);
  EXPECT_EQ(0, R.Usable);
  ASSERT_TRUE(PlatGrowReservation(R, 1));
  EXPECT_EQ(Page, R.Usable);
  EXPECT_EQ(0, R.Base[Page - 1]);  // fresh memory reads as zero
  R.Base[Page - 1] = 7;
  ASSERT_TRUE(PlatGrowReservation(R, 100 * Page));  // no further than the reservation
  EXPECT_EQ(4 * Page, R.Usable);
  EXPECT_FALSE(PlatGrowReservation(R, 5 * Page));  // nothing more reserved
  // The memory beyond what is kept goes back; the address space goes with the whole.
  PlatShrinkReservation(R, Page + 1);
  EXPECT_EQ(2 * Page, R.Usable);
  EXPECT_EQ(4 * Page, R.Reserved);
  EXPECT_EQ(7, R.Base[Page - 1]);
  MEMORY_BASIC_INFORMATION Mem{};
  ASSERT_NE(0u, ::VirtualQuery(R.Base + 2 * Page, &Mem, sizeof Mem));
  EXPECT_EQ(static_cast<DWORD>(MEM_RESERVE), Mem.State);
  PlatFreeReservation(R);
  EXPECT_EQ(nullptr, R.Base);
  EXPECT_EQ(0, R.Reserved);
  EXPECT_FALSE(PlatReserve(R, 0));
  EXPECT_FALSE(PlatReserve(R, int64_t{1} << 62));  // more than any address space
}

// ---- Command line ----

// Windows commands take "/?" for help, beside the options of every system.
TEST(PlatHelpSwitch, SlashQuestionMarkOnWindows) { EXPECT_EQ("/?", PlatHelpSwitch()); }

// ---- Fatal errors ----

TEST(FatalIoError, ShowsTheSystemsTextWithCrLf) {
  EXPECT_EQ("Tabulor: input/output error while reading model.har: " +
                SystemText(ERROR_INVALID_HANDLE) + "\r\n",
            wintest::WhatStandardOutputGot([] {
              TPlatformFile F;
              F.Name = "model.har";
              F.Handle = 1 << 20;  // not a handle of this process
              uint8_t Buf[4];
              (void)PlatRead(F, Buf, 4);
            }));
  TTestDir Dir;
  const std::string Name = Dir.File("x.har");
  WriteWhole(Name, "some bytes");
  EXPECT_EQ("Tabulor: input/output error while reading " + Name + ": " +
                SystemText(ERROR_NEGATIVE_SEEK) + "\r\n",
            wintest::WhatStandardOutputGot([&Name] {
              TPlatformFile F;
              if (!PlatOpenRead(Name, F)) std::exit(3);
              uint8_t Buf[4];
              (void)PlatReadAt(F, -1, Buf, 4);
            }));
}

TEST(FatalIoError, AReasonGivenByErrnoAloneIsShownAsSuch) {
  EXPECT_EQ("Tabulor: input/output error while writing never.csv: Bad file descriptor\r\n",
            wintest::WhatStandardOutputGot([] {
              errno = EBADF;
              FatalIoError("writing", "never.csv");
            }));
}

// Standard error takes the message only when standard output cannot.
TEST(FatalIoError, StandardErrorTakesWhatStandardOutputRefuses) {
  EXPECT_EXIT(
      {
        SetStd(STD_OUTPUT_HANDLE, nullptr);
        errno = EIO;
        FatalIoError("writing", "never.csv");
      },
      ::testing::ExitedWithCode(1),
      "^Tabulor: input/output error while writing never.csv: " + Literal(std::strerror(EIO)) +
          "\n$");
}

TEST(FatalIoError, TheMessageFollowsTheConsoleLinesWithCrLf) {
  TTestDir Dir;
  const std::string Err = Dir.File("stderr.txt");
  const std::string Out = Dir.File("stdout.txt");
  EXPECT_EXIT(
      {
        SetStd(STD_OUTPUT_HANDLE, CreateForWrite(Out));
        SetStd(STD_ERROR_HANDLE, CreateForWrite(Err));
        ConsoleWriteLine("Opened HAR file " + kWorldName);
        errno = EIO;
        FatalIoError("writing", kWorldName);
      },
      ::testing::ExitedWithCode(1), "");
  // What the console held comes first; names keep their UTF-8 bytes.
  EXPECT_EQ("Opened HAR file " + kWorldName + "\r\nTabulor: input/output error while writing " +
                kWorldName + ": " + std::strerror(EIO) + "\r\n",
            ReadWhole(Out));
  EXPECT_EQ("", ReadWhole(Err));
}

// ---- Console ----

TEST(ConsoleWriteLine, LinesEndWithCrLfAndReachTheFileAtOnce) {
  TTestDir Dir;
  const std::string Out = Dir.File("stdout.txt");
  std::string Many;
  for (int I = 0; I < 20000; ++I) Many += "line " + std::to_string(I) + " " + kWorldName + "\r\n";
  EXPECT_EXIT(
      {
        const HANDLE File = CreateForWrite(Out);
        SetStd(STD_OUTPUT_HANDLE, File);
        SetStd(STD_ERROR_HANDLE, File);  // standard error shares the file and its position
        ConsoleWriteLine("first");
        DWORD Done = 0;
        if (!::WriteFile(File, "error\r\n", 7, &Done, nullptr)) std::exit(3);
        ConsoleWriteLine("");
        for (int I = 0; I < 20000; ++I) {
          ConsoleWriteLine("line " + std::to_string(I) + " " + kWorldName);
        }
        // Ended from outside, as a closed window ends it: nothing may be left to write.
        ::TerminateProcess(::GetCurrentProcess(), 7);
      },
      ::testing::ExitedWithCode(7), "");
  EXPECT_EQ("first\r\nerror\r\n\r\n" + Many, ReadWhole(Out));
}

// A name with an unpaired surrogate (WTF-8) is shown with U+FFFD, so that what the console, a
// pipe or a file is given is UTF-8; every other character keeps its bytes.
TEST(ConsoleWriteLine, AnUnpairedSurrogateIsShownAsUFFFD) {
  struct TCase {
    const char* Name;
    std::string Line;
    std::string Shown;
  };
  const TCase Cases[] = {
      {"a lead surrogate", "Cannot locate file: in\xED\xA0\x80.har",
       "Cannot locate file: in\xEF\xBF\xBD.har"},
      {"a trail surrogate at the end", "x\xED\xBF\xBF", "x\xEF\xBF\xBD"},
      {"two of them", "\xED\xB0\x80\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"the last character before them", "\xED\x9F\xBF", "\xED\x9F\xBF"},
      {"characters of four bytes", kWorldName, kWorldName},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    std::string Sink;
    PlatSetConsoleCapture(&Sink);
    ConsoleWriteLine(Case.Line);
    PlatSetConsoleCapture(nullptr);
    EXPECT_EQ(Case.Shown + "\n", Sink);
  }
  TTestDir Dir;
  const std::string Out = Dir.File("stdout.txt");
  const std::string Err = Dir.File("stderr.txt");
  EXPECT_EXIT(
      {
        SetStd(STD_OUTPUT_HANDLE, CreateForWrite(Out));
        SetStd(STD_ERROR_HANDLE, CreateForWrite(Err));
        ConsoleWriteLine("Opened HAR file in\xED\xA0\x80.har");
        errno = EIO;
        FatalIoError("writing", "out\xED\xBF\xBF.csv");
      },
      ::testing::ExitedWithCode(1), "");
  EXPECT_EQ(
      "Opened HAR file in\xEF\xBF\xBD.har\r\nTabulor: input/output error while writing "
      "out\xEF\xBF\xBD.csv: " +
          std::string(std::strerror(EIO)) + "\r\n",
      ReadWhole(Out));
  EXPECT_EQ("", ReadWhole(Err));
}

TEST(ConsoleWriteLine, AFullDeviceEndsTheRunAtTheFirstLine) {
  const std::string Full = testing::FullDevicePath();
  if (Full.empty()) GTEST_SKIP() << "no full device on this system";
  EXPECT_EXIT(
      {
        SetStd(STD_OUTPUT_HANDLE, CreateForWrite(Full));
        ConsoleWriteLine("nowhere to go");
        std::exit(4);
      },
      ::testing::ExitedWithCode(1),
      "^" +
          Literal("Tabulor: input/output error while writing standard output: " +
                  SystemText(ERROR_DISK_FULL)) +
          "\n$");
}

TEST(ConsoleWriteLine, AClosedPipeEndsTheRun) {
  EXPECT_EXIT(
      {
        HANDLE Read = nullptr;
        HANDLE Write = nullptr;
        if (!::CreatePipe(&Read, &Write, nullptr, 0)) std::exit(3);
        ::CloseHandle(Read);
        SetStd(STD_OUTPUT_HANDLE, Write);
        ConsoleWriteLine("nobody reads this");
        std::exit(4);
      },
      ::testing::ExitedWithCode(1),
      "^" +
          Literal("Tabulor: input/output error while writing standard output: " +
                  SystemText(ERROR_NO_DATA)) +
          "\n$");
}

TEST(ConsoleWriteLine, NoStandardOutputEndsTheRun) {
  EXPECT_EXIT(
      {
        SetStd(STD_OUTPUT_HANDLE, nullptr);
        ConsoleWriteLine("no handle at all");
        std::exit(4);
      },
      ::testing::ExitedWithCode(1),
      "^" +
          Literal("Tabulor: input/output error while writing standard output: " +
                  SystemText(ERROR_INVALID_HANDLE)) +
          "\n$");
}

TEST(ConsoleReadLine, DiscardsOneLineAndAcceptsTheEnd) {
  struct TCase {
    const char* Name;
    std::string Input;
    int Reads;
    std::string Rest;
  };
  const TCase Cases[] = {{"two lines", "first line\r\nsecond\r\n", 1, "second\r\n"},
                         {"bare LF", "first\nrest", 1, "rest"},
                         {"no input", "", 2, ""},
                         {"no line end", "only", 1, ""}};
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    HANDLE Read = nullptr;
    HANDLE Write = nullptr;
    ASSERT_TRUE(::CreatePipe(&Read, &Write, nullptr, 1 << 16));
    DWORD Done = 0;
    ASSERT_TRUE(::WriteFile(Write, Case.Input.data(), static_cast<DWORD>(Case.Input.size()), &Done,
                            nullptr));
    ::CloseHandle(Write);  // the end of the input follows
    const HANDLE Old = ::GetStdHandle(STD_INPUT_HANDLE);
    SetStd(STD_INPUT_HANDLE, Read);
    for (int I = 0; I < Case.Reads; ++I) ConsoleReadLine();
    char Rest[64] = {};
    DWORD Got = 0;
    (void)::ReadFile(Read, Rest, sizeof Rest, &Got, nullptr);
    SetStd(STD_INPUT_HANDLE, Old);
    ::CloseHandle(Read);
    EXPECT_EQ(Case.Rest, std::string(Rest, Got));
  }
}

// ---- Memory ----

TEST(PlatAllocZeroed, BlocksAreZeroAndWritable) {
  const size_t Sizes[] = {
      0, 1, 4096, (size_t{2} << 20) - 1, size_t{2} << 20, (size_t{5} << 20) + 3};
  for (const size_t Size : Sizes) {
    SCOPED_TRACE(Size);
    auto* P = static_cast<uint8_t*>(PlatAllocZeroed(Size));
    ASSERT_NE(nullptr, P);
    PlatAdviseHugePages(P, Size, 0, Size);  // advice only: large pages are not used here
    for (size_t I = 0; I < Size; I += 4093) EXPECT_EQ(0, P[I]) << I;
    if (Size > 0) {
      EXPECT_EQ(0, P[Size - 1]);
      P[0] = 1;
      P[Size - 1] = 2;
    }
    PlatFreeZeroed(P, Size);
  }
  PlatFreeZeroed(nullptr, 100);
  EXPECT_EQ(nullptr, PlatAllocZeroed(SIZE_MAX));
  EXPECT_EQ(nullptr, PlatAllocZeroed(SIZE_MAX / 2));
}

// The figures of the system's own query, taken just before and after the layer's.
struct TMemBounds {
  MEMORYSTATUSEX Before{};
  MEMORYSTATUSEX After{};
};

void ExpectBetween(uint64_t A, uint64_t B, uint64_t Got, const char* What) {
  EXPECT_GE(Got, std::min(A, B)) << What;
  EXPECT_LE(Got, std::max(A, B)) << What;
}

TEST(PlatGetMemStatus, TheExtendedQueryAndTheOlderOne) {
  struct TCase {
    const char* Name;
    std::string Query;
  };
  const TCase Cases[] = {{"extended", ""}, {"older", "NoSuchMemoryQuery"}};
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    PlatSetMemQueryNameForTests(Case.Query);
    MEMORYSTATUSEX Before{};
    Before.dwLength = sizeof Before;
    ASSERT_TRUE(::GlobalMemoryStatusEx(&Before));
    TPlatMemStatus S;
    S.MemoryLoad = -1;
    PlatGetMemStatus(S);
    MEMORYSTATUSEX After{};
    After.dwLength = sizeof After;
    ASSERT_TRUE(::GlobalMemoryStatusEx(&After));
    PlatSetMemQueryNameForTests("");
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

TEST(PlatReadBoolSetting, ValuesOfTheRegistry) {
  wintest::TRegValue Value(wintest::kSettingsKey, L"FlashTaskBar");
  struct TCase {
    const char* Name;
    DWORD Type;  // REG_NONE: no value at all
    std::vector<uint8_t> Data;
    bool Default;
    bool Exists;
    bool Result;
  };
  const TCase Cases[] = {
      {"absent", REG_NONE, {}, false, false, false},
      {"absent, default true", REG_NONE, {}, true, false, true},
      {"one", REG_DWORD, {1, 0, 0, 0}, false, true, true},
      {"zero", REG_DWORD, {0, 0, 0, 0}, true, true, false},
      {"high bit only", REG_DWORD, {0, 0, 0, 0x80}, false, true, true},
      {"all bits", REG_DWORD, {0xFF, 0xFF, 0xFF, 0xFF}, false, true, true},
      {"text gives the default", REG_SZ, {'1', 0, 0, 0}, false, true, false},
      {"text gives the default, true", REG_SZ, {'0', 0, 0, 0}, true, true, true},
      {"64 bits give the default", REG_QWORD, {1, 0, 0, 0, 0, 0, 0, 0}, false, true, false},
      {"4 bytes of binary give the default", REG_BINARY, {1, 0, 0, 0}, false, true, false},
      {"a short DWORD gives the default", REG_DWORD, {1, 0}, false, true, false},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    Value.Remove();
    if (Case.Type != REG_NONE) {
      ASSERT_TRUE(Value.SetRaw(Case.Type, Case.Data));
    }
    bool Exists = !Case.Exists;
    EXPECT_EQ(Case.Result, PlatReadBoolSetting("FlashTaskBar", Exists, Case.Default));
    EXPECT_EQ(Case.Exists, Exists);
    // Names of the registry are the same in any case.
    EXPECT_EQ(Case.Result, PlatReadBoolSetting("flashtaskbar", Exists, Case.Default));
    EXPECT_EQ(Case.Exists, Exists);
  }
}

TEST(PlatReadBoolSetting, AMissingKeyIsCreatedEmpty) {
  wintest::TRegValue Value(wintest::kSettingsKey, L"FlashTaskBar");
  Value.Remove();
  if (!wintest::TRegValue::RemoveKeyIfEmpty(wintest::kSettingsKey))
    GTEST_SKIP() << "the settings key holds more";
  ASSERT_FALSE(wintest::TRegValue::KeyExists(wintest::kSettingsKey));
  bool Exists = true;
  EXPECT_FALSE(PlatReadBoolSetting("FlashTaskBar", Exists, false));
  EXPECT_FALSE(Exists);
  EXPECT_TRUE(wintest::TRegValue::KeyExists(wintest::kSettingsKey));
  EXPECT_TRUE(PlatReadBoolSetting("FlashTaskBar", Exists, true));
  EXPECT_FALSE(Exists);
}

TEST(PlatReadBoolSetting, TheCommandsOfTheReadmeSetAndRemoveIt) {
  wintest::TRegValue Value(wintest::kSettingsKey, L"FlashTaskBar");
  TTempDir Dir;
  const std::string Out = Dir.File("out.txt");
  const std::string Err = Dir.File("err.txt");
  const std::vector<std::string> Add = {
      "add", "HKCU\\Software\\VELMORA", "/v", "FlashTaskBar", "/t", "REG_DWORD", "/d", "1", "/f"};
  const std::vector<std::string> Delete = {"delete", "HKCU\\Software\\VELMORA", "/v",
                                           "FlashTaskBar", "/f"};
  ASSERT_EQ(0, testing::RunProcess("reg.exe", Add, Dir.Path(), Out, Err)) << ReadWhole(Err);
  bool Exists = false;
  EXPECT_TRUE(PlatReadBoolSetting("FlashTaskBar", Exists, false));
  EXPECT_TRUE(Exists);
  ASSERT_EQ(0, testing::RunProcess("reg.exe", Delete, Dir.Path(), Out, Err)) << ReadWhole(Err);
  EXPECT_FALSE(PlatReadBoolSetting("FlashTaskBar", Exists, false));
  EXPECT_FALSE(Exists);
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
    const TPlatStartState Before = PlatStartState();
    PlatInitUserInterface(Case.FlashTaskBar);
    const TPlatStartState After = PlatStartState();
    EXPECT_EQ(Case.Timeout, State::Timeout());
    EXPECT_TRUE(State::Cues());
    EXPECT_EQ(Before.UserInterfaceCalls + 1, After.UserInterfaceCalls);
    EXPECT_EQ(Case.FlashTaskBar, After.FlashTaskBar);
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

TEST(PlatSetDefaultOpenReadOnly, IsRecorded) {
  PlatSetDefaultOpenReadOnly();
  EXPECT_TRUE(PlatStartState().DefaultOpenReadOnly);
}

TEST(PlatDebuggerPresent, NoDebuggerInAnOrdinaryRun) { EXPECT_FALSE(PlatDebuggerPresent()); }

}  // namespace
}  // namespace tabulor
