// Runs against the limits of a POSIX system: too little address space for the file or its arrays,
// a console or a table that cannot be written, a file size limit.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "hardening/fixtures.h"
#include "platform/platform.h"
#include "records/lheyfile.h"
#include "support/memstat.h"
#include "testutil.h"
#include "tool/driver.h"
#include "tool/runprocess.h"
#include "tool/runtool.h"
#include "writer/harheads.h"
#include "writer/harwriter.h"
#include "writer/recwriter.h"

namespace tabulor::hardening {
namespace {

using testing::TRun;
using testing::TScratchDir;
namespace w = writer;

using testutil::kSanitized;

// Runs Tabulor with Args from Dir after the shell commands Limits (ulimit ...), which bind the
// tool alone; its standard input is the pipe that the shell command Feed writes, if any.
TRun RunLimited(const TScratchDir& Dir, const std::string& Limits,
                const std::vector<std::string>& Args, const std::string& StdoutTo = "",
                const std::string& Feed = "") {
  const char* Exe = std::getenv("TABULOR_EXE");
  TRun Run;
  if (Exe == nullptr) return Run;
  std::string Script = "{ " + Limits + " && exec \"$0\" \"$@\"; }";
  if (!Feed.empty()) Script = Feed + " | " + Script;
  std::vector<std::string> ShArgs = {"-c", Script, Exe};
  ShArgs.insert(ShArgs.end(), Args.begin(), Args.end());
  const std::string OutFile = Dir.File(".stdout");
  const std::string ErrFile = Dir.File(".stderr");
  Run.ExitCode = testing::RunProcess("/bin/sh", ShArgs, Dir.Path().string(),
                                     StdoutTo.empty() ? OutFile : StdoutTo, ErrFile);
  Run.Out = testing::ReadWhole(OutFile);
  Run.Err = testing::ReadWhole(ErrFile);
  return Run;
}

void Save(const std::string& Path, const std::vector<uint8_t>& Bytes) {
  std::ofstream(Path, std::ios::binary)
      .write(reinterpret_cast<const char*>(Bytes.data()),
             static_cast<std::streamsize>(Bytes.size()));
}

// The fixture's sets and mappings and one more header.
std::vector<uint8_t> WithHeader(const std::function<void(w::THarWriter&)>& Write) {
  w::TRecWriter Out(w::TFraming::Fujitsu);
  w::THarWriter H(Out);
  for (const w::THeaderDef& S : VersionOneHeads()) w::WriteHeader(H, S);
  Write(H);
  return Out.Bytes();
}

// A full real array of 100 x 100 x 50000 values (2 GB) of which one block is on file.
void WriteBigArray(w::THarWriter& H) {
  const std::vector<int32_t> Dims = {100, 100, 50000};
  w::WriteName(H, "BIGA");
  w::WriteDesc(H, w::DescArray("RE", "FULL", "Big array", Dims));
  w::WriteSetLabels(H, {.CoefName = "BIGA",
                        .Dims = {{.Kind = 'u', .Size = 100},
                                 {.Kind = 'u', .Size = 100},
                                 {.Kind = 'u', .Size = 50000}}});
  w::WriteFull(
      H, {.Dims = Dims, .Values = {1, 2}, .Blocks = {w::TRange7{.Last = {2, 1, 1, 1, 1, 1, 1}}}});
}

// The console of a run that the reader refused: what follows "Error: ".
std::string ErrorText(const TRun& Run) {
  const size_t At = Run.Out.find("\nError: ");
  if (At == std::string::npos) return std::string();
  return Run.Out.substr(At + 8, Run.Out.find("\n\n", At + 8) - At - 8);
}

TEST(Tabulor, TooLittleAddressSpaceForAnArrayIsNotEnoughMemory) {
  if (kSanitized) GTEST_SKIP() << "the sanitizers reserve the address space for themselves";
  TScratchDir Dir;
  Save(Dir.File("big.har"), WithHeader(WriteBigArray));
  const TRun Run = RunLimited(Dir, "ulimit -v 400000", {"big.har", kMap1, kMap2, "out.csv"});
  EXPECT_EQ(1, Run.ExitCode) << Run.Out << Run.Err;
  const std::string Text = ErrorText(Run);
  EXPECT_EQ(0u, Text.find("Not enough memory for Real array size (100*100*50000*1*1*1*1) \r\n"))
      << Run.Out;
  const std::string Trail =
      "\r\n [AllocArr7UK (Real)] [AllocMat7UK (Real)] [GetRLData] [ReadHeaderData:BIGA] "
      "[ReadMoreIntoHarFile] [ReadHarFile]";
  ASSERT_GE(Text.size(), Trail.size());
  EXPECT_EQ(Trail, Text.substr(Text.size() - Trail.size()));
  EXPECT_EQ("", Run.Err);
  EXPECT_FALSE(std::filesystem::exists(Dir.File("out.csv")));
  // Without the limit the same file is read: the array is made and left mostly empty.
  const TRun Free = RunLimited(Dir, "true", {"big.har", kMap1, kMap2, "out.csv"});
  EXPECT_EQ(0, Free.ExitCode) << Free.Out << Free.Err;
}

TEST(Tabulor, AFileLargerThanTheAddressSpaceLeftIsInsufficientMemory) {
  if (kSanitized) GTEST_SKIP() << "the sanitizers reserve the address space for themselves";
  TScratchDir Dir;
  // 81 MB of values: more than the memory for data that 120 MB of address space leaves.
  const std::vector<uint8_t> Bytes = WithHeader([](w::THarWriter& H) {
    const std::vector<int32_t> Dims = {4500, 4500};
    w::WriteName(H, "BIGA");
    w::WriteDesc(H, w::DescArray("RL", "FULL", "Big array", Dims));
    w::WriteFull(H, {.Dims = Dims, .Gen = [](int64_t I) { return static_cast<double>(I % 7); }});
  });
  ASSERT_GT(Bytes.size(), 81000000u);
  Save(Dir.File("big.har"), Bytes);
  const TRun Run = RunLimited(Dir, "ulimit -v 120000", {"big.har", kMap1, kMap2, "out.csv"});
  EXPECT_EQ(1, Run.ExitCode) << Run.Out << Run.Err;
  EXPECT_EQ("Insufficent Memory to read HAR file big.har [ReadMoreIntoHarFile] [ReadHarFile]",
            ErrorText(Run))
      << Run.Out;
  EXPECT_EQ("", Run.Err);
}

// A pipe whose read end the tool opens by name, fed from a thread with Head and then, when
// Endless, with zeros until the reader goes; Join tells how many bytes the reader was given.
class TFedPipe {
 public:
  TFedPipe(std::vector<uint8_t> Head, bool Endless) {
    ::signal(SIGPIPE, SIG_IGN);  // a reader that goes must not end the tests
    if (::pipe2(Fds_, O_CLOEXEC) != 0) return;
    Thread_ = std::thread([this, Head = std::move(Head), Endless] {
      const std::vector<uint8_t> Zeros(1 << 16, 0);
      size_t Done = 0;
      for (;;) {
        const bool InHead = Done < Head.size();
        if (!InHead && !Endless) break;
        const uint8_t* P = InHead ? Head.data() + Done : Zeros.data();
        const size_t N = InHead ? Head.size() - Done : Zeros.size();
        const ssize_t Got = ::write(Fds_[1], P, N);
        if (Got < 0 && errno == EINTR) continue;
        if (Got <= 0) break;
        Written_ += Got;
        if (InHead) Done += static_cast<size_t>(Got);
      }
      ::close(Fds_[1]);
    });
  }
  TFedPipe(const TFedPipe&) = delete;
  TFedPipe& operator=(const TFedPipe&) = delete;
  ~TFedPipe() { (void)Join(); }
  [[nodiscard]] std::string Name() const { return "/dev/fd/" + std::to_string(Fds_[0]); }
  // Closes this process's own read end, so that the writer stops once the tool's has gone.
  int64_t Join() {
    if (Fds_[0] != -1) ::close(Fds_[0]);
    Fds_[0] = -1;
    if (Thread_.joinable()) Thread_.join();
    return Written_;
  }

 private:
  int Fds_[2] = {-1, -1};
  std::atomic<int64_t> Written_{0};
  std::thread Thread_;
};

TEST(Tabulor, AStreamIsReadNoFurtherThanItsVerdictNeeds) {
  TScratchDir Dir;
  const std::vector<uint8_t> Har = w::MakeHar(w::TFraming::Fujitsu, VersionOneHeads());
  const std::string Table = Dir.File("out.csv");
  constexpr int64_t kMiB = int64_t{1} << 20;
  struct TCase {
    const char* Name;
    bool Head;  // the stream begins with a Header Array file
    bool Endless;
    int32_t MemKB;
    int ExitCode;
    bool TooLarge;     // refused by the memory check, not by the file test
    int64_t MostRead;  // bytes the stream may have given, the pipe's own buffer aside
  };
  const TCase Cases[] = {
      {"a whole file", true, false, 100000, 0, false, static_cast<int64_t>(Har.size())},
      {"no Header Array file, without end", false, true, 100000, 1, false, FileTestBytes},
      {"a Header Array file without end", true, true, 100000, 1, true,
       (int64_t{100000} + 1) * 1024},
      {"less memory than the file test looks at", true, true, 1000, 1, true,
       (int64_t{1000} + 1) * 1024},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    std::filesystem::remove(Table);
    TFedPipe Pipe(Case.Head ? Har : std::vector<uint8_t>{}, Case.Endless);
    const std::string Name = Pipe.Name();
    std::string Console;
    SetMemAvailKBOverride(Case.MemKB);
    PlatSetConsoleCapture(&Console);
    const int Code = RunTabulor({Name, kMap1, kMap2, Table});
    PlatSetConsoleCapture(nullptr);
    SetMemAvailKBOverride(std::nullopt);
    EXPECT_EQ(Case.ExitCode, Code) << Console;
    EXPECT_LE(Pipe.Join(), Case.MostRead + kMiB);
    EXPECT_EQ(Case.ExitCode == 0, std::filesystem::exists(Table));
    std::string First;
    if (Case.ExitCode == 0) {
      First = "Opened HAR file " + Name + "     flavour: New Fujitsu\n";
    } else if (Case.TooLarge) {
      const std::string Error =
          "Insufficent Memory to read HAR file " + Name + " [ReadMoreIntoHarFile] [ReadHarFile]";
      First = "Error reading input file \"" + Name + "\". Error message is:\n";
      First.append(Error).append("\n\nError: ").append(Error).append("\n\n");
    } else {
      First = "Input file \"" + Name +
              "\" is not a Header Array file.\n\nError: First record not length 4 "
              "[IsWhichLaheyFile]\n\n";
    }
    EXPECT_EQ(0u, Console.find(First)) << Console;
  }
}

TEST(Tabulor, StreamsWithoutEndUnderTheLimitsOfTheSystem) {
  TScratchDir Dir;
  // The first records of a Header Array file, then zeros for ever.
  std::vector<uint8_t> Head = w::MakeHar(w::TFraming::Fujitsu, VersionOneHeads());
  Save(Dir.File("head.har"), Head);
  struct TCase {
    const char* Name;
    std::string Limits;
    std::string Feed;
    std::string Input;
    std::string Error;
  };
  const std::vector<TCase> Cases = {
      {"a device without end and no limit", "true", "", "/dev/zero",
       "First record not length 4 [IsWhichLaheyFile]"},
      {"a Header Array file without end in little address space", "ulimit -v 200000",
       "cat head.har /dev/zero 2>/dev/null", "/dev/stdin",
       "Insufficent Memory to read HAR file /dev/stdin [ReadMoreIntoHarFile] [ReadHarFile]"},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    if (kSanitized && Case.Limits != "true") {
      continue;  // the sanitizers reserve the address space for themselves
    }
    const TRun Run =
        RunLimited(Dir, Case.Limits, {Case.Input, kMap1, kMap2, "out.csv"}, "", Case.Feed);
    EXPECT_EQ(1, Run.ExitCode) << Run.Out << Run.Err;
    EXPECT_EQ(Case.Error, ErrorText(Run)) << Run.Out;
    EXPECT_EQ("", Run.Err);
    EXPECT_FALSE(std::filesystem::exists(Dir.File("out.csv")));
  }
}

std::vector<std::string> Concat(std::vector<std::string> A, const std::vector<std::string>& B) {
  A.insert(A.end(), B.begin(), B.end());
  return A;
}

TEST(Tabulor, OutputThatCannotBeWritten) {
  TScratchDir Dir;
  // Tables of about 125 KB, more than the text file's buffer, and of about 24 KB, less.
  Save(Dir.File("in.har"), BigTableFile(5000));
  Save(Dir.File("small.har"), BigTableFile(1000));
  const std::vector<std::string> Big = BigTableListing("in.har", 5000);
  const std::vector<std::string> Small = BigTableListing("small.har", 1000);
  struct TCase {
    const char* Name;
    std::string Limits;
    std::string Input;
    std::string Table;
    std::string StdoutTo;
    bool TableExisted;               // out.csv is there before the run
    std::vector<std::string> Lines;  // standard output, line by line
    std::string Err;                 // standard error
  };
  const std::string Full = "Tabulor: input/output error while writing ";
  const std::vector<TCase> Cases = {
      {"standard output on a full device",
       "true",
       "in.har",
       "out.csv",
       "/dev/full",
       false,
       {},
       Full + "standard output: No space left on device\n"},
      {"a table on a device that fills up", "true", "in.har", "/dev/full", "", false, Big,
       Full + "/dev/full: No space left on device\n"},
      {"a table beyond the file size limit while it is written", "ulimit -f 20", "in.har",
       "out.csv", "", false, Big, Full + "out.csv: File too large\n"},
      {"an older table emptied, then beyond the limit", "ulimit -f 20", "in.har", "out.csv", "",
       true, Big, Full + "out.csv: File too large\n"},
      {"a table beyond the file size limit when it is closed", "ulimit -f 20", "small.har",
       "out.csv", "", false, Concat(Small, {"Error: Cannot close file[TxtClose]"}), ""},
      {"a table in a folder that does not exist", "true", "in.har", "nofolder/out.csv", "", false,
       Concat(Big, {"Problem -- is file nofolder/out.csv open in Excel?",
                    "Error: Cannot create file nofolder/out.csv[TxtCreate]"}),
       ""},
      {"a table in a folder that is a file", "true", "in.har", "in.har/out.csv", "", false,
       Concat(Big, {"Problem -- is file in.har/out.csv open in Excel?",
                    "Error: Cannot create file in.har/out.csv[TxtCreate]"}),
       ""},
      {"a table in a folder that cannot be written", "true", "in.har", "/sys/out.csv", "", false,
       Concat(Big, {"Problem -- is file /sys/out.csv open in Excel?",
                    "Error: Cannot create file /sys/out.csv[TxtCreate]"}),
       ""},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    std::filesystem::remove(Dir.File(".stdout"));
    std::filesystem::remove(Dir.File("out.csv"));
    if (Case.TableExisted) std::ofstream(Dir.File("out.csv")) << "an older table\r\n";
    const TRun Run =
        RunLimited(Dir, Case.Limits, {Case.Input, kMap1, kMap2, Case.Table}, Case.StdoutTo);
    EXPECT_EQ(1, Run.ExitCode) << Run.Out << Run.Err;
    EXPECT_EQ(Case.Lines, Run.OutLines());
    EXPECT_EQ(Case.Err, Run.Err);
    EXPECT_EQ(std::string::npos, Run.Out.find("Finished OK"));
    // No part of a table is left as if it were one; the console that failed first let none begin.
    EXPECT_FALSE(std::filesystem::exists(Dir.File("out.csv")));
  }
  EXPECT_TRUE(std::filesystem::is_character_file("/dev/full"));
}

TEST(PlatWrite, AWriteBeyondTheFileSizeLimitFailsAndTheProcessGoesOn) {
  testing::TScratchDir Dir;
  const std::string Name = Dir.File("limited.txt");
  // The limit applies to the child alone; it reports by its exit code.
  const pid_t Child = ::fork();
  ASSERT_NE(-1, Child);
  if (Child == 0) {
    struct rlimit Lim {};
    Lim.rlim_cur = 4096;
    Lim.rlim_max = 4096;
    if (::setrlimit(RLIMIT_FSIZE, &Lim) != 0) std::_Exit(2);
    TPlatformFile F;
    if (!PlatCreateWrite(Name, F)) std::_Exit(3);
    const std::vector<char> Block(8192, 'x');
    const bool Wrote = PlatWrite(F, Block.data(), static_cast<int64_t>(Block.size()));
    const int Err = errno;
    (void)PlatCloseWrite(F);
    std::_Exit(!Wrote && Err == EFBIG ? 0 : 4);
  }
  int Status = 0;
  ASSERT_EQ(Child, ::waitpid(Child, &Status, 0));
  ASSERT_TRUE(WIFEXITED(Status)) << "ended by signal " << WTERMSIG(Status);
  EXPECT_EQ(0, WEXITSTATUS(Status));
  EXPECT_EQ(4096u, std::filesystem::file_size(Name));
}

}  // namespace
}  // namespace tabulor::hardening
