// Runs against the limits of a POSIX system: too little address space for the file or its arrays,
// a console or a table that cannot be written, a file size limit.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <charconv>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "hardening/fixtures.h"
#include "hardening/inprocess.h"
#include "memprobe.h"
#include "platform/platform.h"
#include "records/lheyfile.h"
#include "support/memstat.h"
#include "testhooks.h"
#include "testutil.h"
#include "tool/driver.h"
#include "tool/runprocess.h"
#include "tool/runtool.h"
#include "writer/examples.h"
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
// Wrap, when given, is the start of the command line that runs the tool (setpriv ...).
TRun RunLimited(const TScratchDir& Dir, const std::string& Limits,
                const std::vector<std::string>& Args, const std::string& StdoutTo = "",
                const std::string& Feed = "", const std::string& Wrap = "") {
  const char* Exe = std::getenv("TABULOR_EXE");
  TRun Run;
  if (Exe == nullptr) return Run;
  std::string Script = "{ " + Limits + " && exec " + Wrap + "\"$0\" \"$@\"; }";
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
  return FixtureWith(w::TFraming::Fujitsu, Write);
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

// Runs Tabulor with Args from Dir in a mount namespace of its own where /proc/meminfo is the file
// MemInfo, so that the machine's figure it finds is that file's. PeakKB is its peak resident
// memory as GNU time measures it, -1 where that is not installed (the rusage of a child of this
// process would count the pages it shares with the test at first). False when no such namespace
// can be had here (it takes root and unshare).
bool RunWithMemInfo(const TScratchDir& Dir, const std::string& MemInfo,
                    const std::vector<std::string>& Args, TRun& Run, int64_t& PeakKB) {
  const char* Exe = std::getenv("TABULOR_EXE");
  if (Exe == nullptr || ::geteuid() != 0) return false;
  const bool Timed = ::access("/usr/bin/time", X_OK) == 0;
  const std::string PeakFile = Dir.File(".peak");
  std::filesystem::remove(PeakFile);
  std::string Script = "M=$0; E=$1; shift; mount --bind \"$M\" /proc/meminfo && exec ";
  if (Timed) Script += "/usr/bin/time -f %M -o '" + PeakFile + "' ";
  Script += "\"$E\" \"$@\"";
  std::vector<std::string> ShArgs = {"-m", "/bin/sh", "-c", Script, MemInfo, Exe};
  ShArgs.insert(ShArgs.end(), Args.begin(), Args.end());
  Run.ExitCode = testing::RunProcess("unshare", ShArgs, Dir.Path().string(), Dir.File(".stdout"),
                                     Dir.File(".stderr"));
  Run.Out = testing::ReadWhole(Dir.File(".stdout"));
  Run.Err = testing::ReadWhole(Dir.File(".stderr"));
  // The namespace or the mount refused: the tool never ran.
  if (Run.Err.find("unshare:") != std::string::npos ||
      Run.Err.find("mount:") != std::string::npos || Run.ExitCode > 1) {
    return false;
  }
  PeakKB = -1;
  if (Timed) {
    // GNU time's last line is the figure (a line before it tells a non-zero exit).
    std::istringstream Lines(testing::ReadWhole(PeakFile));
    std::string Line;
    while (std::getline(Lines, Line)) {
      int64_t KB = 0;
      const auto [Ptr, Ec] = std::from_chars(Line.data(), Line.data() + Line.size(), KB);
      if (Ec == std::errc() && Ptr == Line.data() + Line.size()) PeakKB = KB;
    }
  }
  return true;
}

// The machine's figure for data as /proc/meminfo gives it, in a file of Dir: the system's own
// figures but a total of TotalKB.
std::string MemInfoOf(const TScratchDir& Dir, int64_t TotalKB) {
  const std::string Name = Dir.File("meminfo");
  std::ifstream In("/proc/meminfo");
  std::ofstream Out(Name);
  std::string Line;
  while (std::getline(In, Line)) {
    if (Line.rfind("MemTotal:", 0) == 0)
      Line = "MemTotal:        " + std::to_string(TotalKB) + " kB";
    Out << Line << '\n';
  }
  return Name;
}

// Under a machine figure of 1 GB, each file that once made a few megabytes fill memory either runs
// or ends with the design's refusal of the block that would pass the figure, never holding more
// than about 1.2 GB nor being ended by the system; sparse headers that declare more than the
// figure in all but hold little still run.
TEST(Tabulor, AMachineOfOneGigabyteIsNeverFilled) {
  if (kSanitized) GTEST_SKIP() << "the sanitizers' own memory would be counted";
  TScratchDir Dir;
  const std::string MemInfo = MemInfoOf(Dir, 1048576);
  constexpr int64_t kBoundKB = int64_t{1200} * 1024;
  struct TCase {
    const char* Name;
    std::function<void(w::THarWriter&)> Write;
    const char* Refusal;  // nullptr: the run ends well
  };
  const auto Attack = [](w::TAttack Shape, int64_t Count, int64_t Size) {
    return [=](w::THarWriter& H) { w::WriteAttack(H, Shape, Count, Size); };
  };
  const TCase Cases[] = {
      {"four full arrays of 800 MB, a value a page", Attack(w::TAttack::StridedFull, 4, 204800),
       "Not enough memory for Real array size (1024*204800*1*1*1*1*1) "},
      {"four sparse arrays of 800 MB, a value a page", Attack(w::TAttack::SpreadSparse, 4, 204800),
       "Not enough memory for Real array size (209715200*1*1*1*1*1*1) "},
      {"four 2I matrices of 200,000 x 1,024, column 1 only",
       Attack(w::TAttack::StridedInt, 4, 200000),
       "Not enough memory for table 200000 rows and 1024 columns[AllocArr] [Get2IData]"},
      {"2 KB blocks 2 MB apart", Attack(w::TAttack::DenseBlocks, 1, 1400),
       "Not enough memory for Real array size (524288*1400*1*1*1*1*1) "},
      {"six dimensions of one list of 8 million names",
       Attack(w::TAttack::RepeatedLabels, 1, 8000000),
       "Not enough memory for vector length 8000000 [AllocPStrVec] [DupePStrVec]"},
      {"three sparse arrays declaring 897 MB each, 1,000 values each",
       [](w::THarWriter& H) {
         for (const char* Name : {"SP01", "SP02", "SP03"}) {
           w::WriteSpreadSparse(H, Name, 1000, int64_t{897} << 18);
         }
       },
       nullptr},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    Save(Dir.File("in.har"), WithHeader(Case.Write));
    TRun Run;
    int64_t PeakKB = 0;
    if (!RunWithMemInfo(Dir, MemInfo, {"in.har", kMap1, kMap2, "out.csv"}, Run, PeakKB)) {
      GTEST_SKIP() << "no mount namespace of its own here (root and unshare are needed)";
    }
    if (Case.Refusal == nullptr) {
      EXPECT_EQ(0, Run.ExitCode) << Run.Out;
      EXPECT_NE(std::string::npos, Run.Out.find("Finished OK, created file out.csv")) << Run.Out;
    } else {
      EXPECT_EQ(1, Run.ExitCode) << Run.Out;
      EXPECT_NE(std::string::npos, ErrorText(Run).find(Case.Refusal)) << Run.Out;
    }
    if (PeakKB >= 0) {
      EXPECT_LT(PeakKB, kBoundKB);
    }
  }
}

// A stream is read whole into memory before its headers: what it holds is on the run's account,
// so an array that fits beside a file of the same bytes may not fit beside the stream.
TEST(Tabulor, AStreamInMemoryIsOnTheAccount) {
  if (kSanitized) GTEST_SKIP() << "the sanitizers' own memory would be counted";
  TScratchDir Dir;
  const std::string MemInfo = MemInfoOf(Dir, 200 * 1024);  // 150 MB for data
  const std::vector<uint8_t> Bytes = WithHeader([](w::THarWriter& H) {
    const std::vector<int32_t> Dims = {1000, 25000};  // 100 MB of values
    w::WriteName(H, "BIGA");
    w::WriteDesc(H, w::DescArray("RL", "FULL", "Big array", Dims));
    w::WriteFull(H, {.Dims = Dims, .Gen = [](int64_t I) { return static_cast<double>(I % 7); }});
  });
  Save(Dir.File("big.har"), Bytes);
  TRun Run;
  int64_t PeakKB = 0;
  if (!RunWithMemInfo(Dir, MemInfo, {"big.har", kMap1, kMap2, "out.csv"}, Run, PeakKB)) {
    GTEST_SKIP() << "no mount namespace of its own here (root and unshare are needed)";
  }
  EXPECT_EQ(0, Run.ExitCode) << Run.Out;
  testing::TPipeFeed Feed(Dir.Path().string(), std::string(Bytes.begin(), Bytes.end()));
  ASSERT_TRUE(RunWithMemInfo(Dir, MemInfo, {Feed.Name(), kMap1, kMap2, "out.csv"}, Run, PeakKB));
  EXPECT_EQ(1, Run.ExitCode) << Run.Out;
  EXPECT_EQ(0u,
            ErrorText(Run).find("Not enough memory for Real array size (1000*25000*1*1*1*1*1) "))
      << Run.Out;
  if (PeakKB >= 0) {
    EXPECT_LT(PeakKB, 150 * 1024);
  }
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

// A count that the file cannot fill costs no more memory than the file holds: with the address
// space held 128 MB above what the process has, and every claim passing the memory check, claims
// of 256 MB to a gigabyte that the file does not hold end with the reader's own message, not with
// "Out of Memory".
TEST(ReadHarFile, ClaimsThatTheFileCannotFillTakeNoMoreThanTheFileHolds) {
  if (kSanitized) GTEST_SKIP() << "the sanitizers reserve the address space for themselves";
  GTEST_FLAG_SET(death_test_style, "fast");
  const std::string Trail = " [ReadMoreIntoHarFile] [ReadHarFile]";
  const auto V3Values = [](std::string Type, char Kind) {
    return [Type, Kind](w::THarWriter& H) {
      WriteV3Head(H, "V3BG", Type, {268435454});
      w::WriteV3Data(H, {.Kind = Kind, .Sizes = {268435454}, .Ints = {1, 2}, .Reals = {1, 2}});
    };
  };
  const std::string V3Error = "Too few values in V3 record [ReadV3Data] [ReadHeaderData:V3BG]";
  struct TCase {
    const char* Name;
    std::function<void(w::THarWriter&)> Write;
    std::string Error;
  };
  const TCase Cases[] = {
      {"8,000,000 strings",
       [](w::THarWriter& H) {
         w::WriteName(H, "STRS");
         w::WriteDesc(H, w::Desc1C("Set S", 8000000, 1));
         H.Rec(w::StringsBody(1, 8000000, 2, std::vector<std::string>{"a", "b"}, 1));
       },
       "Too few strings in 1C record [GetHarStrings] [Get1CData] [ReadHeaderData:STRS]" + Trail},
      {"a gigabyte of version-3 integers", V3Values("il", 'i'), V3Error + Trail},
      {"a gigabyte of version-3 singles", V3Values("rl", 'r'), V3Error + Trail},
      {"a gigabyte of version-3 doubles", V3Values("dl", 'd'), V3Error + Trail},
  };
  TScratchDir Dir;
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    const std::vector<uint8_t> Bytes = WithHeader(Case.Write);
    EXPECT_EXIT(
        {
          const int64_t HaveKB = memprobe::StatusKB("VmSize");
          if (HaveKB < 0) std::_Exit(2);
          struct rlimit Lim {};
          Lim.rlim_cur = static_cast<rlim_t>((HaveKB + 128 * 1024) * 1024);
          Lim.rlim_max = Lim.rlim_cur;
          if (::setrlimit(RLIMIT_AS, &Lim) != 0) std::_Exit(3);
          SetMemAvailKBOverride(std::numeric_limits<int32_t>::max());
          const TRunResult Run = RunOnBytes(Bytes, Dir.File("out.csv"));
          const size_t At = Run.Console.find("\nError: ");
          const size_t From = At + 8;
          const std::string Text =
              At == std::string::npos
                  ? std::string()
                  : Run.Console.substr(From, Run.Console.find('\n', From) - From);
          if (Run.ExitCode == 1 && Text == Case.Error) std::_Exit(0);
          std::fputs(Run.Console.c_str(), stderr);
          std::_Exit(1);
        },
        ::testing::ExitedWithCode(0), "");
  }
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
    SetConsoleCapture(&Console);
    const int Code = RunTabulor({Name, kMap1, kMap2, Table});
    SetConsoleCapture(nullptr);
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
  const auto Cannot = [](const std::string& Table, int Err) {
    return "Tabulor: cannot create " + Table + ": " + std::strerror(Err) + "\n";
  };
  // The system's reason for a file in /sys: EACCES where sysfs is mounted as usual, EROFS in a
  // container that mounts it read-only; none in a chroot whose /sys is a plain folder.
  const int SysErr = [] {
    const int Fd = ::open("/sys/out.csv", O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (Fd < 0) return errno;
    ::close(Fd);
    ::unlink("/sys/out.csv");
    return 0;
  }();
  const std::vector<TCase> Cases = {
      {"standard output on a full device",
       "true",
       "in.har",
       "out.csv",
       "/dev/full",
       false,
       {},
       Full + "standard output: No space left on device\n"},
      // Standard output takes the message of any other file, after the console's lines.
      {"a table on a device that fills up", "true", "in.har", "/dev/full", "", false,
       Concat(Big, {Full + "/dev/full: No space left on device"}), ""},
      {"a table beyond the file size limit while it is written", "ulimit -f 20", "in.har",
       "out.csv", "", false, Concat(Big, {Full + "out.csv: File too large"}), ""},
      {"an older table emptied, then beyond the limit", "ulimit -f 20", "in.har", "out.csv", "",
       true, Concat(Big, {Full + "out.csv: File too large"}), ""},
      {"a table beyond the file size limit when it is closed", "ulimit -f 20", "small.har",
       "out.csv", "", false, Concat(Small, {"Error: Cannot close file[TxtClose]"}), ""},
      // The console's lines as before on standard output; the system's reason on standard error.
      {"a table in a folder that does not exist", "true", "in.har", "nofolder/out.csv", "", false,
       Concat(Big, {"Problem -- is file nofolder/out.csv open in Excel?",
                    "Error: Cannot create file nofolder/out.csv[TxtCreate]"}),
       Cannot("nofolder/out.csv", ENOENT)},
      {"a table in a folder that is a file", "true", "in.har", "in.har/out.csv", "", false,
       Concat(Big, {"Problem -- is file in.har/out.csv open in Excel?",
                    "Error: Cannot create file in.har/out.csv[TxtCreate]"}),
       Cannot("in.har/out.csv", ENOTDIR)},
      {"a table in a folder that cannot be written", "true", "in.har", "/sys/out.csv", "", false,
       Concat(Big, {"Problem -- is file /sys/out.csv open in Excel?",
                    "Error: Cannot create file /sys/out.csv[TxtCreate]"}),
       Cannot("/sys/out.csv", SysErr)},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    if (Case.Table.rfind("/sys/", 0) == 0 && SysErr == 0) continue;  // /sys takes files here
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

// The shell words that run a command as a user without rights to what root made, or nothing
// when this process has none to drop; empty with Why set when the test cannot be made.
std::string WithoutRights(std::string& Why) {
  if (::geteuid() != 0) return " ";
  // nobody, with no groups: root's files of mode 0 are closed to it.
  std::string Drop = "setpriv --reuid=65534 --regid=65534 --clear-groups ";
  if (std::system((Drop + "true 2>/dev/null").c_str()) != 0) {
    Why = "no way to drop root's rights here (setpriv)";
    return "";
  }
  return Drop;
}

// What the console does not say, standard error does: the system's reason for an input that
// cannot be read or found, and for a table that cannot be created, as a user without the rights.
TEST(Tabulor, FilesWithoutTheRightsToThemSayWhy) {
  std::string Why;
  const std::string Drop = WithoutRights(Why);
  if (Drop.empty()) GTEST_SKIP() << Why;
  TScratchDir Dir;
  std::filesystem::permissions(Dir.Path(), std::filesystem::perms::all);
  Save(Dir.File("in.har"), w::MakeHar(w::TFraming::Fujitsu, VersionOneHeads()));
  Save(Dir.File("locked.har"), w::MakeHar(w::TFraming::Fujitsu, VersionOneHeads()));
  std::filesystem::permissions(Dir.File("locked.har"), std::filesystem::perms::none);
  std::filesystem::create_directory(Dir.File("closed"));
  Save(Dir.File("closed/in.har"), w::MakeHar(w::TFraming::Fujitsu, VersionOneHeads()));
  std::filesystem::permissions(Dir.File("closed"), std::filesystem::perms::none);
  // Opened again however the test ends, so that the scratch folder can go.
  struct TReopen {
    std::string Folder;
    ~TReopen() {
      std::error_code Ec;
      std::filesystem::permissions(Folder, std::filesystem::perms::owner_all, Ec);
    }
  } Reopen{Dir.File("closed")};
  std::filesystem::create_directory(Dir.File("ro"));
  std::filesystem::permissions(Dir.File("ro"), std::filesystem::perms::owner_read |
                                                   std::filesystem::perms::owner_exec |
                                                   std::filesystem::perms::others_read |
                                                   std::filesystem::perms::others_exec);
  if (std::FILE* Probe = std::fopen(Dir.File("locked.har").c_str(), "rb");
      Probe != nullptr && ::geteuid() != 0) {
    std::fclose(Probe);
    GTEST_SKIP() << "this user reads files of mode 0";
  }
  const std::string Denied = std::strerror(EACCES);
  const std::string NotHar = "Input file \"locked.har\" is not a Header Array file.";
  struct TCase {
    const char* Name;
    std::vector<std::string> Args;
    std::vector<std::string> Head;  // the first lines on standard output
    std::string Err;
  };
  const std::vector<TCase> Cases = {
      {"an input of mode 0",
       {"locked.har", kMap1, kMap2, "out.csv"},
       {NotHar, "", "Error: No such file:locked.har [IsWhichLaheyFile]", ""},
       "Tabulor: cannot open locked.har: " + Denied + "\n"},
      {"the listing of an input of mode 0",
       {"--list", "locked.har"},
       {NotHar, "", "Error: No such file:locked.har [IsWhichLaheyFile]", ""},
       "Tabulor: cannot open locked.har: " + Denied + "\n"},
      {"an input in a folder that cannot be searched",
       {"closed/in.har", kMap1, kMap2, "out.csv"},
       {"", "Error: Cannot locate file: closed/in.har", ""},
       "Tabulor: cannot open closed/in.har: " + Denied + "\n"},
      {"a table in a folder that cannot be written",
       {"in.har", kMap1, kMap2, "ro/out.csv"},
       {"Opened HAR file in.har     flavour: New Fujitsu"},
       "Tabulor: cannot create ro/out.csv: " + Denied + "\n"},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    const TRun Run = RunLimited(Dir, "true", Case.Args, "", "", Drop);
    EXPECT_EQ(1, Run.ExitCode) << Run.Out << Run.Err;
    const std::vector<std::string> Lines = Run.OutLines();
    ASSERT_GE(Lines.size(), Case.Head.size()) << Run.Out;
    EXPECT_EQ(Case.Head,
              std::vector<std::string>(Lines.begin(),
                                       Lines.begin() + static_cast<ptrdiff_t>(Case.Head.size())));
    EXPECT_EQ(Case.Err, Run.Err);
  }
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
