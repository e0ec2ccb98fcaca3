// Whole-tool runs on Windows: wide file names, line ends, names of one file, and the debugger.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform/platform.h"
#include "platform/wintest.h"
#include "records/insource.h"
#include "testhooks.h"
#include "tool/driver.h"
#include "tool/runtool.h"
#include "writer/harheads.h"

namespace tabulor {
namespace {

using testing::RunTool;
using testing::TRun;
using testing::TScratchDir;
using wintest::THandle;
using wintest::Wide;
using writer::IntVectorHeader;
using writer::SetHeader;
using writer::StringHeader;
using writer::TFraming;
using writer::THeaderDef;

std::vector<THeaderDef> WorkedExample() {
  return {SetHeader("SETL", "L", "left", {"a", "b", "c"}),
          SetHeader("SETM", "M", "middle", {"x", "y"}), SetHeader("SETR", "R", "right", {"p", "q"}),
          IntVectorHeader("MAP1", "Mapping L2M from L(3) to M(2)", {1, 2, 1}),
          StringHeader("MAP2", "Mapping R2M from R(2) to M(2)", {"y", "Y"})};
}

const std::string kWorkedTable =
    "\"3 L\",\"2 M\",\"2 R\"\r\n"
    "\" a c\",\"x\",\"\"\r\n"
    "\" b\",\"y\",\" p q\"\r\n";

void Save(const TScratchDir& Dir, const std::string& Name) {
  const std::vector<uint8_t> Bytes = writer::MakeHar(TFraming::Fujitsu, WorkedExample());
  wintest::WriteWhole(Dir.File(Name),
                      std::string_view(reinterpret_cast<const char*>(Bytes.data()), Bytes.size()));
}

// True when every LF of Text ends a CR LF pair and no CR stands doubled before one.
bool AllLinesEndWithCrLf(const std::string& Text) {
  for (size_t I = 0; I < Text.size(); ++I) {
    if (Text[I] != '\n') continue;
    if (I == 0 || Text[I - 1] != '\r') return false;
    if (I >= 2 && Text[I - 2] == '\r') return false;
  }
  return !Text.empty() && Text.back() == '\n';
}

TEST(TabulorWindows, NamesOutsideTheAnsiCodePageOpenShowAndNameTheTable) {
  TScratchDir Dir;
  const std::string In = "данные δεδομένα 数据 \xF0\x9F\x93\x8A.har";
  const std::string Out = "таблица ü.csv";
  Save(Dir, In);
  const TRun Run = RunTool(Dir, {In, "L2M", "R2M", Out});
  EXPECT_EQ(0, Run.ExitCode) << Run.Out << Run.Err;
  // Standard output is a file here: the names arrive there as UTF-8, as typed.
  const std::vector<std::string> Expected = {"Opened HAR file " + In + "     flavour: New Fujitsu",
                                             "Seeking mappings L2M and R2M",
                                             "Found following mappings on file: " + In,
                                             "   Mapping L2M from L(3) to M(2)",
                                             "   Mapping R2M from R(2) to M(2)",
                                             "Finished OK, created file " + Out};
  EXPECT_EQ(Expected, Run.OutLines());
  EXPECT_TRUE(AllLinesEndWithCrLf(Run.Out)) << Run.Out;
  EXPECT_EQ(kWorkedTable, testing::ReadWhole(Dir.File(Out)));
  EXPECT_EQ("", Run.Err);

  const TRun Missing = RunTool(Dir, {"нет " + In, "L2M", "R2M", Out});
  EXPECT_EQ(1, Missing.ExitCode);
  ASSERT_GE(Missing.OutLines().size(), 2u);
  EXPECT_EQ("Error: Cannot locate file: нет " + In, Missing.OutLines()[1]);
}

TEST(TabulorWindows, OutputNamedLikeTheInputInAnotherCase) {
  TScratchDir Dir;
  Save(Dir, "in.har");
  const TRun Run = RunTool(Dir, {"in.har", "L2M", "R2M", "IN.HAR"});
  EXPECT_EQ(1, Run.ExitCode);
  const std::vector<std::string> Lines = Run.OutLines();
  ASSERT_GE(Lines.size(), 7u);
  EXPECT_EQ("Error: Output file IN.HAR is the input file; choose another name.", Lines[6]);
  EXPECT_EQ(writer::MakeHar(TFraming::Fujitsu, WorkedExample()).size(),
            testing::ReadWhole(Dir.File("in.har")).size());
}

TEST(TabulorWindows, OutputThatIsTheInputThroughAHardLinkIsRefused) {
  TScratchDir Dir;
  Save(Dir, "in.har");
  if (!::CreateHardLinkW(Wide(Dir.File("link.har")).c_str(), Wide(Dir.File("in.har")).c_str(),
                         nullptr)) {
    GTEST_SKIP() << "no hard links here";
  }
  const TRun Run = RunTool(Dir, {"in.har", "L2M", "R2M", "link.har"});
  EXPECT_EQ(1, Run.ExitCode);
  const std::vector<std::string> Lines = Run.OutLines();
  ASSERT_GE(Lines.size(), 7u);
  EXPECT_EQ("Error: Output file link.har is the input file; choose another name.", Lines[6]);
  EXPECT_EQ(writer::MakeHar(TFraming::Fujitsu, WorkedExample()).size(),
            testing::ReadWhole(Dir.File("in.har")).size());
}

// Windows refuses to replace a hidden or system file by a plain one; the table replaces it and
// the file keeps its attributes. (Wine has no such rule: there this passes either way, and the
// platform tests give Wine the rule through a seam.)
TEST(TabulorWindows, AHiddenOrSystemTableIsReplaced) {
  TScratchDir Dir;
  Save(Dir, "in.har");
  for (const DWORD Attributes : {DWORD{FILE_ATTRIBUTE_HIDDEN}, DWORD{FILE_ATTRIBUTE_SYSTEM}}) {
    SCOPED_TRACE(Attributes);
    const std::string Out = Dir.File("out.csv");
    wintest::WriteWhole(Out, "an old table that is longer than the new one, line after line");
    ASSERT_TRUE(::SetFileAttributesW(Wide(Out).c_str(), Attributes));
    const TRun Run = RunTool(Dir, {"in.har", "L2M", "R2M", "out.csv"});
    EXPECT_EQ(0, Run.ExitCode) << Run.Out;
    EXPECT_EQ(kWorkedTable, testing::ReadWhole(Out));
    EXPECT_EQ(Attributes, ::GetFileAttributesW(Wide(Out).c_str()) & Attributes);
    ASSERT_TRUE(::SetFileAttributesW(Wide(Out).c_str(), FILE_ATTRIBUTE_NORMAL));
  }
}

// An unpaired surrogate (legal in an NTFS name) survives the command line: the name is opened
// with it, never as the name with U+FFFD in its place, and the console shows it as U+FFFD.
TEST(TabulorWindows, AnUnpairedSurrogateInANameSurvivesTheCommandLine) {
  TScratchDir Dir;
  Save(Dir, "in\xEF\xBF\xBD.har");  // what a lossy conversion would open instead
  const std::string In = "in\xED\xA0\x80.har";
  const std::string Out = "out\xED\xB0\x80.csv";
  const std::string Shown = "\xEF\xBF\xBD";
  const bool Taken = wintest::TakesUnpairedSurrogates(Wide(testing::PathText(Dir.Path())));
  if (Taken) Save(Dir, In);
  const TRun Run = RunTool(Dir, {In, "L2M", "R2M", Out});
  const std::vector<std::string> Lines = Run.OutLines();
  ASSERT_FALSE(Lines.empty());
  EXPECT_EQ(Taken ? ""
                  : "Tabulor: cannot open in" + Shown +
                        ".har: " + wintest::SystemText(ERROR_FILE_NOT_FOUND) + "\r\n",
            Run.Err);
  if (Taken) {
    EXPECT_EQ(0, Run.ExitCode) << Run.Out;
    EXPECT_EQ("Opened HAR file in" + Shown + ".har     flavour: New Fujitsu", Lines[0]);
    EXPECT_EQ("Finished OK, created file out" + Shown + ".csv", Lines.back());
    EXPECT_EQ(kWorkedTable, testing::ReadWhole(Dir.File(Out)));
  } else {
    // Wine keeps no such name: the file is not found, and nothing else is opened in its place.
    EXPECT_EQ(1, Run.ExitCode) << Run.Out;
    ASSERT_GE(Lines.size(), 2u);
    EXPECT_EQ("Error: Cannot locate file: in" + Shown + ".har", Lines[1]);
  }
  EXPECT_FALSE(std::filesystem::exists(testing::PathOf(Dir.File("out" + Shown + ".csv"))));
}

// A write that fails late (the swapped call makes the flush fail, as on a lost network share) ends
// the run with the close's message, not with "Finished OK".
TEST(TabulorWindows, ALateWriteErrorOfTheTableEndsTheRun) {
  TScratchDir Dir;
  const std::vector<uint8_t> Bytes = writer::MakeHar(TFraming::Fujitsu, WorkedExample());
  TInSource In;
  UseInImage(In, "in.har", Bytes);
  std::string Console;
  int Code = -1;
  {
    const wintest::TLateWriteFailure Late(wintest::TLateWrite::Flush);
    ASSERT_TRUE(Late.Swapped());
    SetConsoleCapture(&Console);
    Code = RunTabulor({"in.har", "L2M", "R2M", Dir.File("out.csv")}, In);
    SetConsoleCapture(nullptr);
  }
  EXPECT_EQ(1, Code);
  const std::vector<std::string> Lines = testing::SplitLines(Console);
  EXPECT_NE(Lines.end(),
            std::find(Lines.begin(), Lines.end(), "Error: Cannot close file[TxtClose]"))
      << Console;
  EXPECT_EQ(std::string::npos, Console.find("Finished OK")) << Console;
  // The incomplete table is not left behind.
  EXPECT_FALSE(std::filesystem::exists(testing::PathOf(Dir.File("out.csv"))));
}

// Runs Tabulor with Args in Dir as this process's debuggee, with Input as its standard input.
TRun RunDebugged(const TScratchDir& Dir, const std::vector<std::string>& Args,
                 const std::string& Input) {
  TRun Run;
  const char* Exe = std::getenv("TABULOR_EXE");
  if (Exe == nullptr) return Run;
  const std::wstring Program = wintest::FullPath(Wide(Exe));
  std::wstring Line = wintest::CommandLine(Program, Args);
  SECURITY_ATTRIBUTES Inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE InRead = nullptr;
  HANDLE InWrite = nullptr;
  if (!::CreatePipe(&InRead, &InWrite, &Inherit, 1 << 16)) return Run;
  const THandle Reader(InRead);
  {
    const THandle Writer(InWrite);
    DWORD Done = 0;
    ::SetHandleInformation(InWrite, HANDLE_FLAG_INHERIT, 0);
    if (!::WriteFile(InWrite, Input.data(), static_cast<DWORD>(Input.size()), &Done, nullptr)) {
      return Run;
    }
  }
  const std::string OutFile = Dir.File(".debugged");
  const THandle Out(::CreateFileW(Wide(OutFile).c_str(), GENERIC_WRITE, FILE_SHARE_READ, &Inherit,
                                  CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  STARTUPINFOW Start{};
  Start.cb = sizeof Start;
  Start.dwFlags = STARTF_USESTDHANDLES;
  Start.hStdInput = InRead;
  Start.hStdOutput = Out.Get();
  Start.hStdError = Out.Get();
  PROCESS_INFORMATION Proc{};
  const std::wstring WDir = Wide(testing::PathText(Dir.Path()));
  if (!::CreateProcessW(Program.c_str(), Line.data(), nullptr, nullptr, TRUE,
                        DEBUG_ONLY_THIS_PROCESS | CREATE_NO_WINDOW, nullptr, WDir.c_str(), &Start,
                        &Proc)) {
    return Run;
  }
  const THandle Process(Proc.hProcess);
  const THandle Thread(Proc.hThread);
  for (;;) {
    DEBUG_EVENT Event{};
    if (!::WaitForDebugEvent(&Event, 60 * 1000)) {
      ::TerminateProcess(Process.Get(), 255);
      return Run;
    }
    DWORD Continue = DBG_CONTINUE;
    if (Event.dwDebugEventCode == CREATE_PROCESS_DEBUG_EVENT) {
      if (Event.u.CreateProcessInfo.hFile != nullptr)
        ::CloseHandle(Event.u.CreateProcessInfo.hFile);
    } else if (Event.dwDebugEventCode == LOAD_DLL_DEBUG_EVENT) {
      if (Event.u.LoadDll.hFile != nullptr) ::CloseHandle(Event.u.LoadDll.hFile);
    } else if (Event.dwDebugEventCode == EXCEPTION_DEBUG_EVENT &&
               Event.u.Exception.ExceptionRecord.ExceptionCode != EXCEPTION_BREAKPOINT) {
      Continue = DBG_EXCEPTION_NOT_HANDLED;
    }
    const bool Exited = Event.dwDebugEventCode == EXIT_PROCESS_DEBUG_EVENT;
    if (Exited) Run.ExitCode = static_cast<int>(Event.u.ExitProcess.dwExitCode);
    ::ContinueDebugEvent(Event.dwProcessId, Event.dwThreadId, Continue);
    if (Exited) break;
  }
  // The process ends, its handles with it, only once the exit event has been continued.
  ::WaitForSingleObject(Process.Get(), 60 * 1000);
  Run.Out = testing::ReadWhole(OutFile);
  return Run;
}

TEST(TabulorWindows, UnderADebuggerTheRunWaitsForReturn) {
  TScratchDir Dir;
  Save(Dir, "in.har");
  struct TCase {
    const char* Name;
    std::vector<std::string> Args;
    std::string Input;
    int ExitCode;
  };
  const std::vector<TCase> Cases = {
      {"complete run", {"in.har", "L2M", "R2M", "out.csv"}, "\r\n", 0},
      {"failed run, input ends", {"gone.har", "L2M", "R2M", "out.csv"}, "", 1}};
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    const TRun Run = RunDebugged(Dir, Case.Args, Case.Input);
    EXPECT_EQ(Case.ExitCode, Run.ExitCode) << Run.Out;
    const std::vector<std::string> Lines = Run.OutLines();
    ASSERT_FALSE(Lines.empty());
    EXPECT_EQ("press return to close DOS window", Lines.back());
  }
  // Without a debugger the same run never asks.
  const TRun Plain = RunTool(Dir, {"in.har", "L2M", "R2M", "out.csv"});
  EXPECT_EQ(0, Plain.ExitCode);
  EXPECT_EQ(std::string::npos, Plain.Out.find("press return"));
}

TEST(TabulorWindows, SlashQuestionMarkVersionAndListing) {
  TScratchDir Dir;
  const std::string In = "данные \xF0\x9F\x93\x8A.har";
  Save(Dir, In);
  // "/?" is --help under its Windows spelling, listed among the options.
  const TRun Help = RunTool(Dir, {"--help"});
  const TRun Slash = RunTool(Dir, {"/?"});
  EXPECT_EQ(0, Slash.ExitCode) << Slash.Out;
  EXPECT_EQ(Help.Out, Slash.Out);
  EXPECT_TRUE(AllLinesEndWithCrLf(Slash.Out)) << Slash.Out;
  const std::vector<std::string> Lines = Slash.OutLines();
  ASSERT_EQ(17u, Lines.size());
  EXPECT_EQ("Tabulor: prepares 3-column table relating two sets L and R,", Lines[0]);
  EXPECT_EQ("  --help, -h, /?  writes this text", Lines[14]);
  const TRun SlashMore = RunTool(Dir, {"/?", In});
  EXPECT_EQ(1, SlashMore.ExitCode);
  ASSERT_GE(SlashMore.OutLines().size(), 2u);
  EXPECT_EQ("Error: Too many parameters - /? takes none", SlashMore.OutLines()[1]);

  const TRun Version = RunTool(Dir, {"--version"});
  EXPECT_EQ(0, Version.ExitCode);
  const std::vector<std::string> VersionLines = Version.OutLines();
  ASSERT_EQ(3u, VersionLines.size()) << Version.Out;
  EXPECT_EQ(0u, VersionLines[0].rfind("Tabulor ", 0)) << Version.Out;
  EXPECT_EQ(std::string::npos, VersionLines[0].find(' ', 8)) << "the version alone";
  EXPECT_EQ(0u, VersionLines[1].rfind("Built for Windows ", 0)) << Version.Out;
  EXPECT_TRUE(AllLinesEndWithCrLf(Version.Out)) << Version.Out;

  // A name outside the ANSI code page is read and shown as typed.
  const TRun List = RunTool(Dir, {"--list", In});
  EXPECT_EQ(0, List.ExitCode) << List.Out;
  const std::vector<std::string> Expected = {"Opened HAR file " + In + "     flavour: New Fujitsu",
                                             "Found following sets on file: " + In,
                                             "   Set L(3) with element names",
                                             "   Set M(2) with element names",
                                             "   Set R(2) with element names",
                                             "Found following mappings on file: " + In,
                                             "   Mapping L2M from L(3) to M(2)  (header MAP1)",
                                             "   Mapping R2M from R(2) to M(2)  (header MAP2)",
                                             "Example command lines, one for each set that two "
                                             "mappings lead to:",
                                             "   Tabulor \"" + In + "\" L2M R2M L2M_R2M.csv"};
  EXPECT_EQ(Expected, List.OutLines());
  EXPECT_TRUE(AllLinesEndWithCrLf(List.Out)) << List.Out;
}

// The console's lines stay as they are; standard error adds the system's reason, in its words.
TEST(TabulorWindows, FilesThatCannotBeOpenedOrCreatedSayWhy) {
  TScratchDir Dir;
  Save(Dir, "in.har");
  Save(Dir, "held.har");
  std::filesystem::create_directory(testing::PathOf(Dir.File("folder.har")));
  // Another program holds held.har open and shares it with nobody.
  const THandle Held(::CreateFileW(Wide(Dir.File("held.har")).c_str(), GENERIC_READ, 0, nullptr,
                                   OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  ASSERT_TRUE(Held.Valid());
  struct TCase {
    const char* Name;
    std::vector<std::string> Args;
    size_t Line;          // of standard output
    std::string Console;  // that line
    std::string Err;
  };
  const std::vector<TCase> Cases = {
      {"an input that another program holds",
       {"held.har", "L2M", "R2M", "out.csv"},
       0,
       "Input file \"held.har\" is not a Header Array file.",
       "Tabulor: cannot open held.har: " + wintest::SystemText(ERROR_SHARING_VIOLATION)},
      {"a folder as the input",
       {"folder.har", "L2M", "R2M", "out.csv"},
       1,
       "Error: Cannot locate file: folder.har",
       "Tabulor: cannot open folder.har: " + wintest::ShownSystemText(336)},
      {"a table in a folder that does not exist",
       {"in.har", "L2M", "R2M", "nofolder\\out.csv"},
       6,
       "Error: Cannot create file nofolder\\out.csv[TxtCreate]",
       "Tabulor: cannot create nofolder\\out.csv: " + wintest::SystemText(ERROR_PATH_NOT_FOUND)},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    const TRun Run = RunTool(Dir, Case.Args);
    EXPECT_EQ(1, Run.ExitCode) << Run.Out;
    const std::vector<std::string> Lines = Run.OutLines();
    ASSERT_GT(Lines.size(), Case.Line) << Run.Out;
    EXPECT_EQ(Case.Console, Lines[Case.Line]);
    EXPECT_EQ(std::vector<std::string>{Case.Err}, testing::SplitLines(Run.Err));
    EXPECT_TRUE(AllLinesEndWithCrLf(Run.Err)) << Run.Err;
  }
}

// The console lines of a complete run of the worked example from In to Out.
std::vector<std::string> WorkedListing(const std::string& In, const std::string& Out) {
  return {"Opened HAR file " + In + "     flavour: New Fujitsu",
          "Seeking mappings L2M and R2M",
          "Found following mappings on file: " + In,
          "   Mapping L2M from L(3) to M(2)",
          "   Mapping R2M from R(2) to M(2)",
          "Finished OK, created file " + Out};
}

// A pipe name of its own for each test.
std::string PipeName(const std::string& Stem) {
  return "\\\\.\\pipe\\tabulor-" + Stem + "-" + std::to_string(::GetCurrentProcessId()) + "-" +
         std::to_string(::GetTickCount64());
}

// A console name as the table: written to the console where there is one, and refused with the
// create message where there is none (Wine without a window has none) - never taken for the
// input file, which a console cannot be.
TEST(TabulorWindows, AConsoleNameAsTheTableIsTheConsoleOrCannotBeCreated) {
  TScratchDir Dir;
  Save(Dir, "in.har");
  for (const std::string Console : {"CON", "CONOUT$", "\\\\.\\CON", "con"}) {
    SCOPED_TRACE(Console);
    const TRun Run = RunTool(Dir, {"in.har", "L2M", "R2M", Console});
    std::vector<std::string> Lines = WorkedListing("in.har", Console);
    if (Run.ExitCode != 0) {
      Lines.back() = "Problem -- is file " + Console + " open in Excel?";
      Lines.push_back("Error: Cannot create file " + Console + "[TxtCreate]");
    }
    EXPECT_EQ(Lines, Run.OutLines()) << Run.Out;
    EXPECT_EQ(std::string::npos, Run.Out.find("is the input file"));
  }
}

// A pipe whose server keeps one instance: the table goes through that instance, opened once, and
// the server receives all of it.
TEST(TabulorWindows, APipeOfOneInstanceReceivesTheWholeTable) {
  TScratchDir Dir;
  Save(Dir, "in.har");
  const std::string Name = PipeName("table");
  const THandle Pipe(::CreateNamedPipeW(Wide(Name).c_str(), PIPE_ACCESS_INBOUND,
                                        PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT, 1, 1 << 16,
                                        1 << 16, 0, nullptr));
  ASSERT_TRUE(Pipe.Valid());
  std::string Received;
  std::atomic<bool> Connected{false};
  std::thread Server([&] {
    Connected = ::ConnectNamedPipe(Pipe.Get(), nullptr) || ::GetLastError() == ERROR_PIPE_CONNECTED;
    char Buf[4096];
    DWORD Got = 0;
    while (Connected && ::ReadFile(Pipe.Get(), Buf, sizeof Buf, &Got, nullptr)) {
      Received.append(Buf, Got);
    }
  });
  const TRun Run = RunTool(Dir, {"in.har", "L2M", "R2M", Name});
  if (!Connected) {
    // No client came: the server is given one to end its wait.
    const THandle Late(
        ::CreateFileW(Wide(Name).c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr));
  }
  Server.join();
  EXPECT_EQ(0, Run.ExitCode) << Run.Out;
  EXPECT_EQ(WorkedListing("in.har", Name), Run.OutLines());
  EXPECT_TRUE(Connected);
  EXPECT_EQ(kWorkedTable, Received);
}

// The long-path form \\?\ of an input's name: its size comes from the open file, not from a
// search of its folder, to which the question mark would be a wildcard.
TEST(TabulorWindows, AnInputInTheLongPathForm) {
  TScratchDir Dir;
  Save(Dir, "in.har");
  const std::string In =
      "\\\\?\\" + wintest::PathText(std::filesystem::absolute(wintest::PathOf(Dir.File("in.har"))));
  const TRun Run = RunTool(Dir, {In, "L2M", "R2M", "out.csv"});
  EXPECT_EQ(0, Run.ExitCode) << Run.Out;
  EXPECT_EQ(WorkedListing(In, "out.csv"), Run.OutLines());
  EXPECT_EQ(kWorkedTable, testing::ReadWhole(Dir.File("out.csv")));
}

// A pipe of messages whose server sends an empty message between the two halves of the file:
// an empty read is no end of a pipe, only its writer's going is.
TEST(TabulorWindows, AnEmptyMessageOfAPipeIsNoEnd) {
  TScratchDir Dir;
  const std::vector<uint8_t> Har = writer::MakeHar(TFraming::Fujitsu, WorkedExample());
  const std::string Name = PipeName("messages");
  const THandle Pipe(::CreateNamedPipeW(Wide(Name).c_str(), PIPE_ACCESS_OUTBOUND,
                                        PIPE_TYPE_MESSAGE | PIPE_WAIT, 1, 1 << 16, 1 << 16, 0,
                                        nullptr));
  ASSERT_TRUE(Pipe.Valid());
  std::atomic<bool> Sent{false};
  std::thread Server([&] {
    if (!::ConnectNamedPipe(Pipe.Get(), nullptr) && ::GetLastError() != ERROR_PIPE_CONNECTED) {
      return;
    }
    const size_t Half = Har.size() / 2;
    DWORD Done = 0;
    Sent = ::WriteFile(Pipe.Get(), Har.data(), static_cast<DWORD>(Half), &Done, nullptr) &&
           ::WriteFile(Pipe.Get(), Har.data(), 0, &Done, nullptr) &&
           ::WriteFile(Pipe.Get(), Har.data() + Half, static_cast<DWORD>(Har.size() - Half), &Done,
                       nullptr);
    ::FlushFileBuffers(Pipe.Get());
    ::DisconnectNamedPipe(Pipe.Get());
  });
  const TRun Run = RunTool(Dir, {Name, "L2M", "R2M", "out.csv"});
  if (!Sent) {
    const THandle Late(
        ::CreateFileW(Wide(Name).c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr));
  }
  Server.join();
  EXPECT_TRUE(Sent);
  EXPECT_EQ(0, Run.ExitCode) << Run.Out;
  EXPECT_EQ(WorkedListing(Name, "out.csv"), Run.OutLines());
  EXPECT_EQ(kWorkedTable, testing::ReadWhole(Dir.File("out.csv")));
}

}  // namespace
}  // namespace tabulor
