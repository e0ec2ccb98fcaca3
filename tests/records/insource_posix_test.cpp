// Tests of inputs that are streams on a POSIX system: pipes, named pipes, sockets and devices read
// into memory as their bytes are needed, no further than the memory allows.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "fdpair.h"
#include "har/harfile.h"
#include "platform/platform.h"
#include "records/insource.h"
#include "records/lheyfile.h"
#include "records/recfiles.h"
#include "support/mystrucs.h"
#include "support/seams.h"
#include "testhooks.h"
#include "testutil.h"
#include "tool/harutil.h"
#include "writer/recwriter.h"

namespace tabulor {
namespace {

using rectest::Pattern;
using testutil::TFdPair;
using testutil::TMemAvail;

constexpr int64_t kMiB = int64_t{1} << 20;

// Writes Bytes (or, when Endless, zeros until the reader goes) from a thread of its own to Fd,
// or to the FIFO Path once a reader has opened it, then closes it; Join tells how many bytes the
// reader was given.
class TStreamWriter {
 public:
  TStreamWriter(int Fd, std::string Path, std::vector<uint8_t> Bytes, bool Endless) {
    ::signal(SIGPIPE, SIG_IGN);  // a reader that goes must not end the tests
    Thread_ = std::thread([this, Fd, Path = std::move(Path), Bytes = std::move(Bytes), Endless] {
      const int Out = Path.empty() ? Fd : ::open(Path.c_str(), O_WRONLY | O_CLOEXEC);
      const std::vector<uint8_t> Zeros(1 << 16, 0);
      size_t Done = 0;
      while (Out != -1) {
        const uint8_t* P = Endless ? Zeros.data() : Bytes.data() + Done;
        const size_t N = Endless ? Zeros.size() : Bytes.size() - Done;
        if (N == 0) break;
        const ssize_t Got = ::write(Out, P, N);
        if (Got < 0 && errno == EINTR) continue;
        if (Got <= 0) break;
        Written_ += static_cast<int64_t>(Got);
        if (!Endless) Done += static_cast<size_t>(Got);
      }
      if (Out != -1) ::close(Out);
    });
  }
  TStreamWriter(const TStreamWriter&) = delete;
  TStreamWriter& operator=(const TStreamWriter&) = delete;
  ~TStreamWriter() { (void)Join(); }
  int64_t Join() {
    if (Thread_.joinable()) Thread_.join();
    return Written_;
  }

 private:
  std::atomic<int64_t> Written_{0};
  std::thread Thread_;
};

std::vector<uint8_t> ReadAt(TInSource& S, int64_t Pos, int64_t N) {
  std::vector<uint8_t> Got(static_cast<size_t>(N));
  Got.resize(static_cast<size_t>(ReadInSource(S, Pos, Got.data(), N)));
  return Got;
}

TEST(OpenInSource, PipesFifosSocketsAndDevicesAreStreamsReadIntoMemory) {
  testutil::TTempDir Dir;
  const std::vector<uint8_t> Bytes = Pattern(3 * kMiB + 5);  // the memory grows twice
  const std::string FifoName = Dir.File("in.fifo");
  ASSERT_EQ(0, ::mkfifo(FifoName.c_str(), 0600));
  enum class TKind { Pipe, Fifo, Socket, Null };
  struct TCase {
    const char* Name;
    TKind Kind;
  };
  const TCase Cases[] = {{"a pipe", TKind::Pipe},
                         {"a named pipe", TKind::Fifo},
                         {"a socket", TKind::Socket},
                         {"the null device", TKind::Null}};
  const TMemAvail Mem(64 * 1024);
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    TFdPair Ends(Case.Kind == TKind::Socket);
    std::unique_ptr<TStreamWriter> Writer;
    std::vector<uint8_t> Want;
    std::string Name = "/dev/null";
    if (Case.Kind == TKind::Null) {
      Ends.Close(1);
    } else {
      Want = Bytes;
      Name = Case.Kind == TKind::Fifo ? FifoName : Ends.Name(0);
      Writer =
          std::make_unique<TStreamWriter>(Case.Kind == TKind::Fifo ? -1 : Ends.Release(1),
                                          Case.Kind == TKind::Fifo ? FifoName : "", Want, false);
      if (Case.Kind == TKind::Fifo) Ends.Close(1);
    }
    TInSource S;
    ASSERT_TRUE(OpenInSource(S, Name));
    EXPECT_EQ(TInKind::Stream, S.Kind);
    EXPECT_EQ(-1, InSourceKnownBytes(S));  // no size before the end
    // What is read is kept: the first bytes read twice, then the whole, in any order.
    EXPECT_EQ(Pattern(std::min<int64_t>(10, static_cast<int64_t>(Want.size()))), ReadAt(S, 0, 10));
    EXPECT_EQ(Want.empty(), S.AtEnd);
    EXPECT_EQ(static_cast<int64_t>(Want.size()), InSourceBytes(S));
    EXPECT_TRUE(S.AtEnd);
    EXPECT_FALSE(S.Cut);
    EXPECT_FALSE(S.Os.IsOpen());  // the stream is closed at its end
    EXPECT_EQ(Want, ReadAt(S, 0, static_cast<int64_t>(Want.size()) + 10));
    EXPECT_EQ(static_cast<int64_t>(Want.size()), InSourceKnownBytes(S));
    // Handed back once read into their final place.
    ReleaseInSourceBytes(S);
    EXPECT_TRUE(ReadAt(S, 0, 10).empty());
    EXPECT_EQ(nullptr, S.Memory.Base);
  }
}

// A stream is read as far as its readers ask, so that an endless one that fails the file test
// costs little: here the file test reads one block.
TEST(IsWhichLaheyFile, AnEndlessStreamIsReadNoFurtherThanTheVerdictNeeds) {
  TFdPair Ends;
  TStreamWriter Writer(Ends.Release(1), "", {}, /*Endless=*/true);
  const TMemAvail Mem(1024 * 1024);
  TInSource S;
  ASSERT_TRUE(OpenInSource(S, Ends.Name(0)));
  bool Fujitsu = false;
  std::string ErrMsg;
  EXPECT_FALSE(IsWhichLaheyFile(S, Fujitsu, ErrMsg));
  EXPECT_EQ("First record not length 4 [IsWhichLaheyFile]", ErrMsg);
  EXPECT_LE(static_cast<int64_t>(S.Bytes.size()), kMiB);
  CloseInSource(S);
  Ends.Close(0);
  EXPECT_LE(Writer.Join(), 3 * kMiB);  // what was read, and what the pipe itself holds
}

// The most of a stream that is kept is the largest file that the memory check accepts, (KB + 1)
// x 1024 - 1 bytes; the byte after it tells that the stream holds more, and no byte beyond that
// one is read.
TEST(InSourceBytes, NoByteBeyondTheFirstOverTheLimitIsRead) {
  struct TCase {
    const char* Name;
    int64_t Bytes;  // in the pipe; -1 endless
    int32_t MemKB;
    int64_t Upto;  // read so far as this, then to the end
    bool Cut;
  };
  const TCase Cases[] = {
      {"exactly the limit", 2 * 1024 - 1, 1, INT64_MAX, false},
      {"one byte over", 2 * 1024, 1, INT64_MAX, true},
      {"endless", -1, 4, INT64_MAX, true},
      {"empty, no room", 0, -1, INT64_MAX, false},
      {"one byte, no room", 1, -7, INT64_MAX, true},
      {"the first bytes first", 5000, 1024, 100, false},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    TFdPair Ends;
    const bool Endless = Case.Bytes < 0;
    TStreamWriter Writer(Ends.Release(1), "", Pattern(Endless ? 0 : Case.Bytes), Endless);
    TInSource S;
    {
      const TMemAvail Mem(Case.MemKB);
      ASSERT_TRUE(OpenInSource(S, Ends.Name(0)));
    }
    const int64_t Limit = std::max<int64_t>((int64_t{Case.MemKB} + 1) * 1024 - 1, 0);
    EXPECT_EQ(Limit, S.Limit);
    if (Case.Upto != INT64_MAX) {
      EXPECT_EQ(Pattern(Case.Upto), ReadAt(S, 0, Case.Upto));
      EXPECT_FALSE(S.AtEnd);
    }
    EXPECT_EQ(Case.Cut ? INT64_MAX : Case.Bytes, InSourceBytes(S));
    EXPECT_EQ(Case.Cut, InSourceCut(S));
    EXPECT_EQ(!Case.Cut, S.AtEnd);
    // A stream that held too much keeps none of it, and its writer meets a broken pipe.
    EXPECT_FALSE(S.Os.IsOpen());
    if (Case.Cut) {
      EXPECT_TRUE(ReadAt(S, 0, 16).empty());
      Ends.Close(0);
      EXPECT_LE(Writer.Join(), Limit + 1 + kMiB);
    } else {
      EXPECT_EQ(Pattern(Case.Bytes), ReadAt(S, 0, Case.Bytes + 1));
    }
  }
}

// An error that the system reports on the input ends the run, with the system's reason.
TEST(ReadInSource, AnErrorOfTheSystemEndsTheRun) {
  // The process's own memory at offset 0 is never mapped: its first read is an I/O error.
  EXPECT_EQ("Tabulor: input/output error while reading /proc/self/mem: Input/output error\n",
            testutil::StdoutOfFatalRun([] {
              TInSource S;
              if (!OpenInSource(S, "/proc/self/mem") || S.Kind != TInKind::File) std::exit(3);
              uint8_t Buf[16];
              (void)ReadInSource(S, 0, Buf, 16);
            }));
}

// The memory available now bounds a stream too: the figure for data counts all physical memory,
// and an endless stream must stop before the system's own end.
TEST(OpenInSource, AStreamIsKeptWithinTheMemoryAvailableNow) {
  testutil::TTempDir Root;
  std::filesystem::create_directories(Root.File("proc/self"));
  testutil::WriteWhole(Root.File("proc/meminfo"),
                       "MemTotal:       16777216 kB\nMemFree:          1000 kB\n"
                       "MemAvailable:       2000 kB\n");
  TFdPair Ends;
  TStreamWriter Writer(Ends.Release(1), "", {}, /*Endless=*/true);
  TInSource S;
  bool Opened = false;
  int64_t Bytes = 0;
  {
    const testutil::TSystemRoot System(Root.Path());
    Opened = OpenInSource(S, Ends.Name(0));
    Bytes = Opened ? InSourceBytes(S) : 0;
  }
  ASSERT_TRUE(Opened);
  EXPECT_EQ(int64_t{2000} * 1024, S.Limit);
  EXPECT_EQ(INT64_MAX, Bytes);
  Ends.Close(0);
  EXPECT_LE(Writer.Join(), S.Limit + 1 + kMiB);
}

// No memory free now (the system's figure, or a cgroup at its limit) keeps nothing of a stream:
// its first byte already holds more than may be kept.
TEST(OpenInSource, AStreamWhereNoMemoryIsFreeKeepsNothing) {
  struct TCase {
    const char* Name;
    const char* MemAvailable;
    const char* Cgroup;
  };
  const TCase Cases[] = {
      {"none available on the machine", "0", ""},
      {"a cgroup at its limit", "8388608", "0::/job\n"},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    testutil::TTempDir Root;
    std::filesystem::create_directories(Root.File("proc/self"));
    testutil::WriteWhole(Root.File("proc/meminfo"), std::string("MemTotal:       16777216 kB\n"
                                                                "MemAvailable:   ") +
                                                        Case.MemAvailable + " kB\n");
    if (*Case.Cgroup != '\0') {
      std::filesystem::create_directories(Root.File("sys/fs/cgroup/job"));
      testutil::WriteWhole(Root.File("proc/self/cgroup"), Case.Cgroup);
      testutil::WriteWhole(Root.File("sys/fs/cgroup/job/memory.max"), "1073741824\n");
      testutil::WriteWhole(Root.File("sys/fs/cgroup/job/memory.current"), "1073741824\n");
    }
    TFdPair Ends;
    TStreamWriter Writer(Ends.Release(1), "", {}, /*Endless=*/true);
    TInSource S;
    bool Opened = false;
    {
      const testutil::TSystemRoot System(Root.Path());
      Opened = OpenInSource(S, Ends.Name(0));
    }
    const int64_t Limit = S.Limit;
    // Read on only when the limit is small: a wrong one would read the endless stream for long.
    if (Opened && Limit == 0) {
      EXPECT_EQ(INT64_MAX, InSourceBytes(S));
    }
    CloseInSource(S);
    Ends.Close(0);
    const int64_t Given = Writer.Join();
    ASSERT_TRUE(Opened);
    EXPECT_EQ(0, Limit);
    EXPECT_LE(Given, 1 + kMiB);
  }
}

// A stream that held too much before the file test could finish cannot be judged by what is left
// of it: the test lets it pass, and the reader's memory check refuses it.
TEST(IsWhichLaheyFile, AStreamTooLargeToKeepIsLeftToTheMemoryCheck) {
  writer::TRecWriter W(writer::TFraming::Fujitsu);
  W.Record(writer::TBytes().Raw("HEAD"));
  W.Record(rectest::Content(3 * kMiB));
  TFdPair Ends;
  TStreamWriter Writer(Ends.Release(1), "", W.Bytes(), false);
  const TMemAvail Mem(1024);
  TInSource S;
  ASSERT_TRUE(OpenInSource(S, Ends.Name(0)));
  bool Fujitsu = false;
  std::string ErrMsg = "stale";
  EXPECT_TRUE(IsWhichLaheyFile(S, Fujitsu, ErrMsg));
  EXPECT_EQ("", ErrMsg);
  EXPECT_TRUE(InSourceCut(S));
  std::unique_ptr<THarFile> Har;
  bool HadBad = false;
  EXPECT_FALSE(ReadHarFile(S, Har, false, false, HadBad, ErrMsg));
  EXPECT_EQ("Insufficent Memory to read HAR file " + Ends.Name(0) +
                " [ReadMoreIntoHarFile] [ReadHarFile]",
            ErrMsg);
  Ends.Close(0);  // the writer, with bytes left, meets a broken pipe
}

// A stream's bytes are held in memory once it has been read to its end; one that held more than
// may be kept holds none, also when that shows only as it is read on; a file and an image hold
// none of their own.
TEST(InSourceHeldBytes, AWholeStreamHoldsItsBytesAndNothingElseHoldsAny) {
  struct TCase {
    const char* Name;
    int64_t Bytes;  // in the pipe
    int64_t Upto;   // read so far as this first
  };
  const TCase Cases[] = {
      {"a whole stream", 5000, 100},
      {"an empty stream", 0, 0},
      {"found too large as it is read to its end", 3 * kMiB, 100},
      {"found too large before", 3 * kMiB, 2 * kMiB},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    TFdPair Ends;
    TStreamWriter Writer(Ends.Release(1), "", Pattern(Case.Bytes), false);
    TInSource S;
    {
      const TMemAvail Mem(1024);
      ASSERT_TRUE(OpenInSource(S, Ends.Name(0)));
    }
    (void)ReadAt(S, 0, Case.Upto);
    EXPECT_EQ(Case.Bytes > S.Limit ? 0 : Case.Bytes, InSourceHeldBytes(S));
    EXPECT_EQ(Case.Bytes > S.Limit, InSourceCut(S));
    EXPECT_TRUE(S.AtEnd || S.Cut);
    Ends.Close(0);
  }
  testutil::TTempDir Dir;
  const std::string Name = Dir.File("file.har");
  testutil::WriteWhole(Name, "some bytes");
  TInSource F;
  ASSERT_TRUE(OpenInSource(F, Name));
  EXPECT_EQ(0, InSourceHeldBytes(F));
  const std::vector<uint8_t> Bytes = Pattern(100);
  TInSource Image;
  UseInImage(Image, "image.har", Bytes);
  EXPECT_EQ(0, InSourceHeldBytes(Image));
}

// A stream that shows only as it is read to its end that it holds more than may be kept is
// refused by the reader's memory check, and is charged nothing meanwhile, whatever the run holds.
TEST(OpenInputHAR, AStreamFoundTooLargeOnlyAtItsEndIsChargedNothing) {
  writer::TRecWriter W(writer::TFraming::Fujitsu);
  W.Record(writer::TBytes().Raw("HEAD"));
  for (int I = 0; I < 6; ++I) W.Record(rectest::Content(100));  // the file test's records
  W.Record(rectest::Content(3 * kMiB));
  TFdPair Ends;
  TStreamWriter Writer(Ends.Release(1), "", W.Bytes(), false);
  const TMemAvail Mem(1024);
  const TMemCharge Held(kMiB);  // what the run holds already
  const int64_t Before = HeldKB();
  TInSource S;
  ASSERT_TRUE(OpenInSource(S, Ends.Name(0)));
  bool Fujitsu = false;
  std::string ErrMsg;
  ASSERT_TRUE(IsWhichLaheyFile(S, Fujitsu, ErrMsg));
  ASSERT_FALSE(InSourceCut(S));  // not yet: the file test read only the first records
  std::string Console;
  std::unique_ptr<THarFile> Har;
  bool Opened = true;
  SetConsoleCapture(&Console);
  Opened = OpenInputHAR(Har, S, ErrMsg);
  SetConsoleCapture(nullptr);
  EXPECT_FALSE(Opened);
  const std::string Message = "Insufficent Memory to read HAR file " + Ends.Name(0) +
                              " [ReadMoreIntoHarFile] [ReadHarFile]";
  EXPECT_EQ(Message, ErrMsg);
  EXPECT_EQ(
      "Error reading input file \"" + Ends.Name(0) + "\". Error message is:\n" + Message + "\n",
      Console);
  EXPECT_EQ(Before, HeldKB());
  Ends.Close(0);  // the writer, with bytes left, meets a broken pipe
}

using testutil::kSanitized;

// Where the address space is too short for the whole limit, less is reserved: a stream exactly
// that long has ended, one byte longer holds more than can be kept.
TEST(OpenInSource, AStreamExactlyTheSizeOfAReducedReservationIsWhole) {
  if (kSanitized) GTEST_SKIP() << "the sanitizers reserve the address space for themselves";
  for (const int64_t Extra : {int64_t{0}, int64_t{1}}) {
    SCOPED_TRACE(Extra);
    const pid_t Child = ::fork();
    ASSERT_NE(-1, Child);
    if (Child == 0) {
      // 256 MB may be kept, but the address space left holds well under that.
      SetMemAvailKBOverride(256 * 1024);
      struct rlimit Lim {};
      std::string Statm = testutil::ReadWhole("/proc/self/statm");
      const int64_t Used = std::atoll(Statm.c_str()) * ::sysconf(_SC_PAGESIZE);
      Lim.rlim_cur = Lim.rlim_max = static_cast<rlim_t>(Used + 150 * kMiB);
      if (::setrlimit(RLIMIT_AS, &Lim) != 0) std::_Exit(2);
      int Fds[2] = {-1, -1};
      if (::pipe2(Fds, O_CLOEXEC) != 0) std::_Exit(2);
      TInSource S;
      if (!OpenInSource(S, "/dev/fd/" + std::to_string(Fds[0]))) std::_Exit(3);
      const int64_t Reserved = S.Memory.Reserved;
      if (Reserved <= 0 || Reserved > S.Limit) std::_Exit(4);
      std::thread Feed([&] {
        const std::vector<uint8_t> Block(1 << 16, 7);
        for (int64_t Done = 0; Done < Reserved + Extra;) {
          const auto N = static_cast<size_t>(std::min<int64_t>(Reserved + Extra - Done, 1 << 16));
          const ssize_t Got = ::write(Fds[1], Block.data(), N);
          if (Got <= 0) break;
          Done += Got;
        }
        ::close(Fds[1]);
      });
      const int64_t Bytes = InSourceBytes(S);
      Feed.join();
      if (Extra == 0) std::_Exit(Bytes == Reserved && !S.Cut ? 0 : 5);
      std::_Exit(Bytes == INT64_MAX && S.Cut ? 0 : 6);
    }
    int Status = 0;
    ASSERT_EQ(Child, ::waitpid(Child, &Status, 0));
    ASSERT_TRUE(WIFEXITED(Status)) << Status;
    EXPECT_EQ(0, WEXITSTATUS(Status));
  }
}

// A file of this name exists but cannot be opened (a socket of a folder's name, which no open
// reaches): the input is not open, but it exists, with the size its folder gives.
TEST(OpenInSource, AFileThatCannotBeOpenedStillExists) {
  testutil::TTempDir Dir;
  const std::string Name = Dir.File("bound.sock");
  const int Listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_NE(-1, Listener);
  struct sockaddr_un Addr {};
  Addr.sun_family = AF_UNIX;
  ASSERT_LT(Name.size(), sizeof Addr.sun_path);
  std::copy(Name.begin(), Name.end(), Addr.sun_path);
  ASSERT_EQ(0, ::bind(Listener, reinterpret_cast<const struct sockaddr*>(&Addr), sizeof Addr));
  TInSource S;
  EXPECT_FALSE(OpenInSource(S, Name));
  EXPECT_FALSE(InSourceOpen(S));
  EXPECT_TRUE(InSourceExists(S));
  EXPECT_EQ(0, S.NameBytes);
  EXPECT_EQ(0, InSourceBytes(S));
  bool Fujitsu = false;
  std::string ErrMsg;
  EXPECT_FALSE(IsWhichLaheyFile(S, Fujitsu, ErrMsg));
  EXPECT_EQ("No such file:" + Name + " [IsWhichLaheyFile]", ErrMsg);
  ::close(Listener);
}

}  // namespace
}  // namespace tabulor
