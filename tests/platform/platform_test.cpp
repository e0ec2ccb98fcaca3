// Tests of the POSIX platform layer: files, memory images, console, memory, status and debugger.
#include "platform/platform.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "memprobe.h"
#include "records/recfiles.h"
#include "testutil.h"

namespace tabulor {
namespace {

using rectest::TStaleFolderEntry;
using testutil::ReadWhole;
using testutil::TTempDir;
using testutil::WriteWhole;

std::vector<uint8_t> Pattern(size_t N) {
  std::vector<uint8_t> Bytes(N);
  for (size_t I = 0; I < N; ++I) Bytes[I] = static_cast<uint8_t>((I * 7 + I / 251) & 0xFF);
  return Bytes;
}

// Clears the memory images and the system root however a test ends.
class TPlatformState {
 public:
  TPlatformState() = default;
  TPlatformState(const TPlatformState&) = delete;
  TPlatformState& operator=(const TPlatformState&) = delete;
  // Images and the system root outlive a single test in this process, so anything left behind
  // would change what later tests see. A failed ASSERT returns early and still runs this
  // destructor. The tests that hold a TPlatformState declare it first, so it goes last, after the
  // files and stream images they opened.
  ~TPlatformState() {
    UnregisterMemoryFiles();
    PlatSetSystemRootForTests("");
  }
};

// ---- Files ----

TEST(PlatRead, ReadsARealFileInBlocksAndSeeks) {
  TTempDir Dir;
  const std::string Name = Dir.File("data.bin");
  // 3 MiB and 17 bytes, 3145745 in all, so the last piece is a short one however the platform
  // layer splits the transfer.
  const std::vector<uint8_t> Bytes = Pattern((size_t{3} << 20) + 17);
  {
    TPlatformFile Out;
    ASSERT_TRUE(PlatCreateWrite(Name, Out));
    EXPECT_TRUE(Out.IsOpen());
    EXPECT_TRUE(PlatWrite(Out, Bytes.data(), static_cast<int64_t>(Bytes.size())));
    EXPECT_TRUE(PlatCloseWrite(Out));
    EXPECT_FALSE(Out.IsOpen());
    EXPECT_TRUE(PlatCloseWrite(Out));  // closing a closed file does nothing
  }
  EXPECT_TRUE(PlatFileExists(Name));
  EXPECT_EQ(static_cast<int64_t>(Bytes.size()), PlatFileSizeBytes(Name));

  TPlatformFile F;
  ASSERT_TRUE(PlatOpenRead(Name, F));
  EXPECT_TRUE(F.IsOpen());
  EXPECT_EQ(Name, F.Name);
  std::vector<uint8_t> Got(Bytes.size());
  EXPECT_EQ(1000, PlatRead(F, Got.data(), 1000));
  // The request is 1000 bytes larger than what is left, and larger than the room behind Got.data()
  // + 1000. It relies on PlatRead stopping at the end of the file: 3145745 - 1000 = 3144745 bytes
  // arrive, which fills the buffer exactly.
  EXPECT_EQ(static_cast<int64_t>(Bytes.size()) - 1000,
            PlatRead(F, Got.data() + 1000, static_cast<int64_t>(Bytes.size())));
  EXPECT_EQ(Bytes, Got);
  // At the end of the file the answer is a count of 0, not an error; a real read error ends the
  // run instead, as PlatRead's test with /proc/self/mem shows.
  EXPECT_EQ(0, PlatRead(F, Got.data(), 10));

  const int64_t Near = static_cast<int64_t>(Bytes.size()) - 10;
  PlatSeek(F, Near);
  uint8_t Tail[100] = {};
  EXPECT_EQ(10, PlatRead(F, Tail, 100));
  EXPECT_EQ(Bytes[Bytes.size() - 1], Tail[9]);
  PlatSeek(F, int64_t{1} << 40);  // past the end is allowed and reads nothing
  EXPECT_EQ(0, PlatRead(F, Tail, 100));
  // Having been past the end leaves no mark on the handle: a seek back makes the bytes readable
  // again.
  PlatSeek(F, 5);
  EXPECT_EQ(1, PlatRead(F, Tail, 1));
  EXPECT_EQ(Bytes[5], Tail[0]);
  EXPECT_EQ(0, PlatRead(F, Tail, 0));
  PlatCloseRead(F);
  EXPECT_FALSE(F.IsOpen());
  PlatCloseRead(F);
}

TEST(PlatOpenRead, RefusesMissingFilesAndFolders) {
  TTempDir Dir;
  struct TCase {
    const char* Name;
    std::string FileName;
  };
  // On POSIX a folder can be opened for reading and has a size of its own, so the open call alone
  // would not refuse it. The layer has to check the kind of file and treat a folder like a missing
  // file in all three questions. The size is then -1, because 0 is the answer for an empty file
  // that exists.
  const TCase Cases[] = {{"missing", Dir.File("none.har")}, {"folder", Dir.Path()}, {"empty", ""}};
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    TPlatformFile F;
    EXPECT_FALSE(PlatOpenRead(Case.FileName, F));
    EXPECT_FALSE(F.IsOpen());
    EXPECT_FALSE(PlatFileExists(Case.FileName));
    EXPECT_EQ(-1, PlatFileSizeBytes(Case.FileName));
  }
  TPlatformFile W;
  // Missing parent folders are not created on the way; the open fails and the handle stays closed.
  EXPECT_FALSE(PlatCreateWrite(Dir.File("no/such/folder.csv"), W));
  EXPECT_FALSE(W.IsOpen());
}

TEST(PlatLastErrorText, TheSystemsReasonForTheCallThatFailed) {
  TTempDir Dir;
  WriteWhole(Dir.File("a.har"), "x");
  TPlatformFile F;
  struct TCase {
    const char* Name;
    std::function<bool()> Call;  // fails
    int Reason;
  };
  // In the two folder cases with EISDIR the system calls themselves can succeed, since a folder
  // may be opened for reading and asked for its status. The reason must then be put into errno by
  // the layer, or PlatLastErrorText would describe some earlier failure. All calls share F, which
  // stays closed because each of them fails.
  const TCase Cases[] = {
      {"a file in a folder that does not exist",
       [&] { return PlatCreateWrite(Dir.File("no/out.csv"), F); }, ENOENT},
      {"a file in a folder that is a file", [&] { return PlatCreateWrite(Dir.File("a.har/o"), F); },
       ENOTDIR},
      {"a missing file opened", [&] { return PlatOpenRead(Dir.File("none.har"), F); }, ENOENT},
      {"a folder opened", [&] { return PlatOpenRead(Dir.Path(), F); }, EISDIR},
      {"a missing file asked for", [&] { return PlatFileExists(Dir.File("none.har")); }, ENOENT},
      {"a folder asked for", [&] { return PlatFileExists(Dir.Path()); }, EISDIR},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    // Several cases expect the same ENOENT. Without the reset, a call that forgot to set errno
    // could pass on the reason left by the case before it.
    errno = 0;
    ASSERT_FALSE(Case.Call());
    EXPECT_EQ(std::strerror(Case.Reason), PlatLastErrorText());
  }
}

// Standard error of this process on Name until the guard goes.
class TStdErrOn {
 public:
  // The original descriptor is duplicated before dup2 replaces it, since afterwards nothing else
  // would lead back to it. The file is emptied on opening, so it holds just what is written while
  // the guard lives.
  explicit TStdErrOn(const std::string& Name)
      : Saved_(::dup(STDERR_FILENO)),
        File_(::open(Name.c_str(), O_WRONLY | O_TRUNC | O_CREAT, 0600)) {
    ::dup2(File_, STDERR_FILENO);
  }
  // Putting Saved_ back over descriptor 2 also closes the redirected copy there. Saved_ and File_
  // are descriptors of their own and have to be closed separately, or each guard would leak two.
  ~TStdErrOn() {
    ::dup2(Saved_, STDERR_FILENO);
    ::close(Saved_);
    ::close(File_);
  }
  TStdErrOn(const TStdErrOn&) = delete;
  TStdErrOn& operator=(const TStdErrOn&) = delete;

 private:
  int Saved_;
  int File_;
};

TEST(PlatErrorWriteLine, OneLineOnStandardErrorThatLeavesTheReasonAlone) {
  TTempDir Dir;
  {
    TStdErrOn Err(Dir.File("err.txt"));
    // A value is planted in errno so that a change by PlatErrorWriteLine shows. Callers can then
    // print a message first and still use the reason of the failure that led to it.
    errno = EACCES;
    PlatErrorWriteLine("Tabulor: cannot open in.har: the reason");
    EXPECT_EQ(EACCES, errno);
    PlatErrorWriteLine("");
  }
  EXPECT_EQ("Tabulor: cannot open in.har: the reason\n\n", ReadWhole(Dir.File("err.txt")));
  // A standard error that cannot be written is passed over: the run goes on as it would have.
  TStdErrOn Full("/dev/full");
  // The write to /dev/full fails with ENOSPC, so here errno would change unless the function saves
  // and restores it around the failed write too.
  errno = ENOENT;
  PlatErrorWriteLine("lost");
  EXPECT_EQ(ENOENT, errno);
}

TEST(PlatErrorWriteLine, AClosedPipeOnStandardErrorIsPassedOverNotASignal) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // Exit code 4 means that PlatErrorWriteLine returned. Writing to a pipe without a reader raises
  // SIGPIPE, whose default action kills the process, and a death by signal does not match
  // ExitedWithCode. Code 3 marks a pipe that could not be made.
  EXPECT_EXIT(
      {
        // Standard error becomes a pipe whose reader is gone, before anything else is written.
        int Ends[2] = {};
        if (::pipe(Ends) != 0) std::exit(3);
        ::close(Ends[0]);
        ::dup2(Ends[1], STDERR_FILENO);
        PlatErrorWriteLine("nobody reads this");
        std::exit(4);
      },
      testing::ExitedWithCode(4), "");
}

TEST(PlatWrite, AFullDeviceReportsFailure) {
  TPlatformFile F;
  ASSERT_TRUE(PlatCreateWrite("/dev/full", F));
  const char Text[] = "abc";
  // /dev/full can be opened like any device, but a write to it gives ENOSPC. The failure must come
  // from PlatWrite itself; PlatCloseWrite below then has nothing held back to fail on and returns
  // true.
  EXPECT_FALSE(PlatWrite(F, Text, 3));
  EXPECT_EQ(ENOSPC, errno);
  EXPECT_TRUE(PlatCloseWrite(F));
  EXPECT_FALSE(PlatWrite(F, Text, 3));  // a closed file
}

TEST(PlatWrite, AClosedPipeReportsFailureNotASignal) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The pipe is opened a second time through its /proc name while `sleep` still holds the read
  // end. pclose then closes the first write end and waits for `sleep` to finish, so F is left with
  // a pipe that nobody reads. The `exec` makes `sleep` replace the shell, so no shell keeps the
  // read end. Exit code 3 is a failed setup, 5 a write that succeeded or gave another reason than
  // EPIPE.
  EXPECT_EXIT(
      {
        FILE* Pipe = popen("exec sleep 0.1", "w");
        if (Pipe == nullptr) std::exit(3);
        const std::string Self = "/proc/self/fd/" + std::to_string(fileno(Pipe));
        TPlatformFile F;
        if (!PlatCreateWrite(Self, F)) std::exit(3);
        (void)pclose(Pipe);
        const bool Ok = PlatWrite(F, "abc", 3);
        std::exit(!Ok && errno == EPIPE ? 0 : 5);
      },
      testing::ExitedWithCode(0), "");
}

TEST(PlatCreateWrite, TruncatesAnExistingFile) {
  TTempDir Dir;
  const std::string Name = Dir.File("old.txt");
  WriteWhole(Name, "old content");
  TPlatformFile F;
  ASSERT_TRUE(PlatCreateWrite(Name, F));
  // The old bytes go at the moment of opening, before the first write. Without this, writing the
  // shorter "new" over "old content" would leave "new content".
  EXPECT_EQ(0, PlatFileSizeBytes(Name));
  EXPECT_TRUE(PlatWrite(F, "new", 3));
  EXPECT_TRUE(PlatCloseWrite(F));
  EXPECT_EQ("new", ReadWhole(Name));
}

TEST(PlatOpenFileSizeBytes, TheOpenFilesOwnSize) {
  TPlatformState State;
  TTempDir Dir;
  const std::string Name = Dir.File("growing.har");
  WriteWhole(Name, std::string(1000, 'g'));
  TPlatformFile F;
  ASSERT_TRUE(PlatOpenRead(Name, F));
  EXPECT_EQ(1000, PlatOpenFileSizeBytes(F));
  {
    // The folder's entry goes stale: the open file still knows its size.
    const TStaleFolderEntry Stale(0);
    // The same file gets two answers here: a lookup by name sees the stale entry with size 0,
    // while the open handle still answers 1000. Code that already holds a handle should therefore
    // ask through it.
    EXPECT_EQ(0, PlatFileSizeBytes(Name));
    EXPECT_EQ(1000, PlatOpenFileSizeBytes(F));
  }
  // Another program goes on writing the file: the size follows it.
  TPlatformFile Writer;
  ASSERT_TRUE(PlatCreateWrite(Name, Writer));
  ASSERT_TRUE(PlatWrite(Writer, "0123456789", 10));
  // PlatCreateWrite empties the file in place instead of putting a new one under the name, so F
  // still refers to the same file and its size falls from 1000 to 10.
  EXPECT_EQ(10, PlatOpenFileSizeBytes(F));
  EXPECT_TRUE(PlatCloseWrite(Writer));
  PlatCloseRead(F);
  EXPECT_EQ(-1, PlatOpenFileSizeBytes(F));
  // A device has no size before it ends; a memory image has its own.
  ASSERT_TRUE(PlatOpenRead("/dev/zero", F));
  EXPECT_EQ(-1, PlatOpenFileSizeBytes(F));
  const std::vector<uint8_t> Image = Pattern(77);
  RegisterMemoryFile("image.har", Image);
  ASSERT_TRUE(PlatOpenRead("image.har", F));
  EXPECT_EQ(77, PlatOpenFileSizeBytes(F));
}

TEST(PlatCreateOutput, NamesOfTheStandardStreamsAreWrittenThroughThem) {
  // The "fast" style forks and runs the statement in the child, with Dir and Cases as they stand,
  // so both processes use the same files. The "threadsafe" style would run the test again from its
  // start in the child, with a TTempDir of its own, and the parent would find none of the output
  // below.
  GTEST_FLAG_SET(death_test_style, "fast");
  TTempDir Dir;
  const std::string Out = Dir.File("stdout.txt");
  const std::string Err = Dir.File("stderr.txt");
  const std::string Link = Dir.File("stdout-link.txt");
  const std::string Table = Dir.File("table.csv");
  WriteWhole(Out, "before\n");
  WriteWhole(Err, "error before\n");
  WriteWhole(Table, "an older table\n");
  // A hard link has a different path but the same device and file number. The case that uses it
  // passes only if outputs are matched to the streams by file identity, not by comparing names.
  ASSERT_EQ(0, ::link(Out.c_str(), Link.c_str()));
  struct TCase {
    std::string Name;
    TOutputKind Kind;
    int Stream;  // the descriptor written through; 0 for a file of its own
  };
  const std::vector<TCase> Cases = {
      {"/dev/stdout", TOutputKind::StdStream, 1},
      {"/proc/self/fd/1", TOutputKind::StdStream, 1},
      {Out, TOutputKind::StdStream, 1},
      {Link, TOutputKind::StdStream, 1},  // another name of the same file
      {"/dev/stderr", TOutputKind::StdStream, 2},
      {"/dev/fd/2", TOutputKind::StdStream, 2},
      {Err, TOutputKind::StdStream, 2},
      {Table, TOutputKind::RegularFile, 0},
      {"/dev/null", TOutputKind::Other, 0},
  };
  // The streams are opened without appending: a second open of their files would write from the
  // start. Each case writes its number; the child's exit code names a case that went wrong.
  EXPECT_EXIT(
      {
        const auto Redirect = [](const std::string& Name, int Fd) {
          const int New = ::open(Name.c_str(), O_WRONLY);
          // The descriptor is moved to the end, so that "before" stays and the cases write after
          // it. dup2 shares this position with Fd. Exit code 2 means that the redirection itself
          // failed.
          if (New == -1 || ::lseek(New, 0, SEEK_END) < 0 || ::dup2(New, Fd) == -1) std::_Exit(2);
          ::close(New);
        };
        Redirect(Out, STDOUT_FILENO);
        Redirect(Err, STDERR_FILENO);
        for (size_t I = 0; I < Cases.size(); ++I) {
          TPlatformFile F;
          TOutputKind Kind = TOutputKind::Other;
          // The nine cases give exit codes 10 to 18 for a wrong result or kind, and 40 to 48 for a
          // failed write or close, so the parent's failure message tells which case and which step
          // went wrong. Code 13, for instance, is the hard link taken for something else than a
          // standard stream.
          if (!PlatCreateOutput(Cases[I].Name, F, Kind) || Kind != Cases[I].Kind) {
            std::_Exit(10 + static_cast<int>(I));
          }
          const std::string Text = std::to_string(I) + "\n";
          if (!PlatWrite(F, Text.data(), static_cast<int64_t>(Text.size())) || !PlatCloseWrite(F)) {
            std::_Exit(40 + static_cast<int>(I));
          }
        }
        PlatConsoleWriteLine("the console goes on");  // closing left the stream open
        std::_Exit(0);
      },
      testing::ExitedWithCode(0), "");
  // The wanted text is built from the Stream column: cases 0 to 3 add their numbers to standard
  // output, cases 4 to 6 to standard error. If a name had been opened anew, writing would have
  // begun at the start of the file and "before" would be overwritten or gone.
  std::string WantOut = "before\n";
  std::string WantErr = "error before\n";
  for (size_t I = 0; I < Cases.size(); ++I) {
    if (Cases[I].Stream == 1) WantOut += std::to_string(I) + "\n";
    if (Cases[I].Stream == 2) WantErr += std::to_string(I) + "\n";
  }
  EXPECT_EQ(WantOut + "the console goes on\n", ReadWhole(Out));
  EXPECT_EQ(WantErr, ReadWhole(Err));
  EXPECT_EQ("7\n", ReadWhole(Table));  // a file of its own is emptied first
}

TEST(PlatCreateOutput, RefusedNames) {
  TTempDir Dir;
  const std::string Cases[] = {Dir.File("no/such/folder.csv"), Dir.Path(), ""};
  for (const std::string& Name : Cases) {
    SCOPED_TRACE(Name);
    TPlatformFile F;
    // Kind starts with a value that a refused name must not keep, so the check below proves that
    // PlatCreateOutput sets it to Other even when it fails.
    TOutputKind Kind = TOutputKind::RegularFile;
    EXPECT_FALSE(PlatCreateOutput(Name, F, Kind));
    EXPECT_EQ(TOutputKind::Other, Kind);
    EXPECT_FALSE(F.IsOpen());
  }
}

TEST(PlatDiscardOutput, RemovesTheIncompleteFileAndKeepsTheReason) {
  TTempDir Dir;
  struct TCase {
    const char* Name;
    bool GoneBefore;  // someone else removed it first
  };
  // A file that is already gone counts as discarded, since the wanted state is reached. Both cases
  // can use one name because each ends with the file removed.
  const TCase Cases[] = {{"written in part", false}, {"already gone", true}};
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    const std::string Name = Dir.File("part.csv");
    TPlatformFile F;
    TOutputKind Kind = TOutputKind::Other;
    ASSERT_TRUE(PlatCreateOutput(Name, F, Kind));
    ASSERT_EQ(TOutputKind::RegularFile, Kind);
    EXPECT_TRUE(PlatWrite(F, "part", 4));
    if (Case.GoneBefore) std::filesystem::remove(Name);
    // This stands for the write error that made the output incomplete. It must survive the closing
    // and removing, which may set errno themselves (ENOENT in the second case), so that the caller
    // can still report why the output was given up.
    errno = ENOSPC;
    EXPECT_TRUE(PlatDiscardOutput(F));
    EXPECT_EQ(ENOSPC, errno);
    EXPECT_FALSE(F.IsOpen());
    EXPECT_FALSE(std::filesystem::exists(Name));
  }
}

TEST(PlatDiscardOutput, AFileThatCannotBeRemovedIsReported) {
  GTEST_FLAG_SET(death_test_style, "fast");
  TTempDir Dir;
  const std::string Name = Dir.File("part.csv");
  // The name comes to lead to a folder that is not empty, which no one can unlink.
  EXPECT_EXIT(
      {
        TPlatformFile F;
        TOutputKind Kind = TOutputKind::Other;
        if (!PlatCreateOutput(Name, F, Kind)) std::_Exit(2);
        std::error_code Ec;
        std::filesystem::rename(Name, Name + ".moved", Ec);
        std::filesystem::create_directories(Name + "/inside", Ec);
        errno = EFBIG;
        const bool Removed = PlatDiscardOutput(F);
        std::_Exit(!Removed && errno == EFBIG && !F.IsOpen() ? 0 : 3);
      },
      testing::ExitedWithCode(0),
      "^Tabulor: could not remove the incomplete file .*/part\\.csv: Is a directory\n$");
}

TEST(PlatSameFile, SameDeviceAndFileNumber) {
  TTempDir Dir;
  const std::string A = Dir.File("a.har");
  const std::string B = Dir.File("b.har");
  // Both files hold the same text, so a comparison by content or size would wrongly call them the
  // same.
  WriteWhole(A, "same text");
  WriteWhole(B, "same text");
  std::filesystem::create_hard_link(A, Dir.File("hard.har"));
  std::filesystem::create_symlink(A, Dir.File("soft.har"));
  std::filesystem::create_symlink(Dir.File("missing"), Dir.File("dangling"));
  std::filesystem::create_directory(Dir.File("folder"));
  struct TCase {
    const char* Name;
    std::string Other;
    bool Same;
  };
  const TCase Cases[] = {{"itself", A, true},
                         {"through a dot folder", Dir.Path() + "/./a.har", true},
                         {"a hard link", Dir.File("hard.har"), true},
                         {"a symbolic link", Dir.File("soft.har"), true},
                         {"another file", B, false},
                         {"a folder", Dir.File("folder"), false},
                         {"missing", Dir.File("missing"), false},
                         {"below a file", A + "/x", false},
                         {"a dangling link", Dir.File("dangling"), false},
                         {"empty", "", false}};
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    // Each pair is asked in both orders, because either side may be the one that is missing, a
    // folder or a link.
    EXPECT_EQ(Case.Same, PlatSameFile(A, Case.Other));
    EXPECT_EQ(Case.Same, PlatSameFile(Case.Other, A));
  }
  // Equal names are not enough: where no file exists there is nothing that could be overwritten,
  // so even a missing name compared with itself gives false.
  EXPECT_FALSE(PlatSameFile(Dir.File("missing"), Dir.File("missing")));
}

// A name whose file cannot be told (a loop of links, a folder that may not be searched) may be
// the input: it counts as the same file, so that the input is never emptied.
TEST(PlatSameFile, ANameWhoseFileCannotBeToldCountsAsTheSame) {
  TTempDir Dir;
  const std::string A = Dir.File("a.har");
  WriteWhole(A, "input");
  std::filesystem::create_symlink(Dir.File("loop2"), Dir.File("loop1"));
  std::filesystem::create_symlink(Dir.File("loop1"), Dir.File("loop2"));
  EXPECT_TRUE(PlatSameFile(A, Dir.File("loop1")));
  EXPECT_TRUE(PlatSameFile(Dir.File("loop1"), A));
  // Still no file at all on the other side: nothing to mistake.
  EXPECT_FALSE(PlatSameFile(Dir.File("loop1"), Dir.File("missing")));

  const std::string Locked = Dir.File("locked");
  std::filesystem::create_directory(Locked);
  WriteWhole(Locked + "/a.har", "input");
  // Without search permission on the folder the system refuses to tell about any name in it. That
  // is why b.har, which does not exist, counts as the same file as well while the folder is
  // locked.
  std::filesystem::permissions(Locked, std::filesystem::perms::none);
  std::error_code Ec;
  (void)std::filesystem::status(Locked + "/a.har", Ec);
  if (Ec) {  // not for the superuser, who may search any folder
    EXPECT_TRUE(PlatSameFile(A, Locked + "/a.har"));
    EXPECT_TRUE(PlatSameFile(Locked + "/b.har", A));
  }
  // The permissions come back first so that the names can be told again: one is now a different
  // file, the other no file at all, and both answers turn to false. It also lets the temporary
  // folder be emptied when the test ends.
  std::filesystem::permissions(Locked, std::filesystem::perms::owner_all);
  EXPECT_FALSE(PlatSameFile(A, Locked + "/a.har"));
  EXPECT_FALSE(PlatSameFile(Locked + "/b.har", A));
}

TEST(TPlatformFile, MovingHandsTheHandleOver) {
  TTempDir Dir;
  const std::string Name = Dir.File("m.bin");
  WriteWhole(Name, "0123456789");
  TPlatformFile A;
  ASSERT_TRUE(PlatOpenRead(Name, A));
  TPlatformFile B(std::move(A));
  EXPECT_FALSE(A.IsOpen());  // NOLINT(bugprone-use-after-move): the moved-from state is the point
  EXPECT_TRUE(B.IsOpen());
  char C[4] = {};
  EXPECT_EQ(4, PlatRead(B, C, 4));
  EXPECT_EQ('3', C[3]);
  TPlatformFile D;
  ASSERT_TRUE(PlatOpenRead(Name, D));
  D = std::move(B);          // D's own file is closed, B's handed over
  EXPECT_FALSE(B.IsOpen());  // NOLINT(bugprone-use-after-move)
  EXPECT_EQ(4, PlatRead(D, C, 4));
  // B had read "0123" before it was moved, so D goes on with "4567". The read position travels
  // with the handle; a reopened file would have given '3' here.
  EXPECT_EQ('7', C[3]);
}

TEST(PlatCommandLineArgs, TheParametersAfterTheProgramsName) {
  char Prog[] = "Tabulor";
  char In[] = "in 1.har";
  char Out[] = "donn\u00E9es.csv";
  char* Argv[] = {Prog, In, Out, nullptr};
  EXPECT_EQ((std::vector<std::string>{"in 1.har", "donn\u00E9es.csv"}),
            PlatCommandLineArgs(3, Argv));
  EXPECT_TRUE(PlatCommandLineArgs(1, Argv).empty());
  // A count of 0 comes with a null array, so the count has to be checked before the first element
  // is skipped.
  EXPECT_TRUE(PlatCommandLineArgs(0, nullptr).empty());
}

// "/?" is a file name here like any other.
TEST(PlatHelpSwitch, NoneOnPosix) { EXPECT_EQ("", PlatHelpSwitch()); }

// ---- Memory images ----

TEST(RegisterMemoryFile, ImagesComeBeforeRealFiles) {
  TPlatformState State;
  TTempDir Dir;
  const std::string Name = Dir.File("shadowed.har");
  WriteWhole(Name, "the real file");
  const std::vector<uint8_t> Image = Pattern(100);
  RegisterMemoryFile(Name, Image);
  RegisterMemoryFile("only-in-memory.har", Image);
  EXPECT_TRUE(PlatFileExists("only-in-memory.har"));
  EXPECT_EQ(100, PlatFileSizeBytes(Name));
  EXPECT_TRUE(PlatSameFile("only-in-memory.har", "only-in-memory.har"));
  // Both names are images with the same bytes at this point, yet they are different files: images
  // are told apart by name, not by content.
  EXPECT_FALSE(PlatSameFile("only-in-memory.har", Name));

  TPlatformFile F;
  ASSERT_TRUE(PlatOpenRead(Name, F));
  EXPECT_TRUE(F.InMemory);
  uint8_t Buf[64] = {};
  EXPECT_EQ(30, PlatRead(F, Buf, 30));
  EXPECT_EQ(Image[29], Buf[29]);
  // From position 90 of 100 bytes a request for 64 gets the last 10, so Buf[9] is Image[99].
  // Images follow the same rules as real files at and past the end.
  PlatSeek(F, 90);
  EXPECT_EQ(10, PlatRead(F, Buf, 64));
  EXPECT_EQ(Image[99], Buf[9]);
  EXPECT_EQ(0, PlatRead(F, Buf, 64));
  PlatSeek(F, 500);
  EXPECT_EQ(0, PlatRead(F, Buf, 64));
  PlatCloseRead(F);
  EXPECT_FALSE(F.IsOpen());

  UnregisterMemoryFiles();
  EXPECT_FALSE(PlatFileExists("only-in-memory.har"));
  // The image only hid the file on disk. With the images gone, the 13 bytes of "the real file" are
  // found under the same name again.
  EXPECT_EQ(13, PlatFileSizeBytes(Name));
  ASSERT_TRUE(PlatOpenRead(Name, F));
  EXPECT_FALSE(F.InMemory);
  PlatCloseRead(F);
}

TEST(RegisterMemoryFile, AnEmptyImageIsAnEmptyFile) {
  TPlatformState State;
  RegisterMemoryFile("empty.har", {});
  EXPECT_TRUE(PlatFileExists("empty.har"));
  // An image without bytes has size 0 and exists, which keeps it apart from a missing file with
  // size -1. Whether an image is registered must therefore not be judged by its size.
  EXPECT_EQ(0, PlatFileSizeBytes("empty.har"));
  TPlatformFile F;
  ASSERT_TRUE(PlatOpenRead("empty.har", F));
  uint8_t Buf[4];
  EXPECT_EQ(0, PlatRead(F, Buf, 4));
}

// ---- Streams read into memory ----

// More than any stream of the tests holds.
constexpr int64_t kStreamLimit = int64_t{64} << 20;

// Writes Bytes (or, when Endless, zeros until the reader goes) from a thread of its own to Fd,
// or to the FIFO Path once a reader has opened it, then closes it; Join tells how many bytes the
// reader was given.
class TStreamWriter {
 public:
  // The writing needs a thread of its own because a pipe holds only a limited amount: a test that
  // wrote megabytes before reading them would block for good. The writer takes over Fd and closes
  // it. The SIGPIPE setting applies to the whole process and stays after the writer is gone.
  TStreamWriter(int Fd, std::string Path, std::vector<uint8_t> Bytes, bool Endless) {
    ::signal(SIGPIPE, SIG_IGN);  // a reader that goes must not end the tests
    Thread_ = std::thread([this, Fd, Path = std::move(Path), Bytes = std::move(Bytes), Endless] {
      // Opening a FIFO for writing waits until someone opens it for reading, so this must happen
      // in the thread and not in the constructor. If it fails, nothing is written and Join gives
      // 0.
      const int Out = Path.empty() ? Fd : ::open(Path.c_str(), O_WRONLY | O_CLOEXEC);
      const std::vector<uint8_t> Zeros(1 << 16, 0);
      size_t Done = 0;
      while (Out != -1) {
        const uint8_t* P = Endless ? Zeros.data() : Bytes.data() + Done;
        const size_t N = Endless ? Zeros.size() : Bytes.size() - Done;
        if (N == 0) break;
        // A write may take fewer bytes than offered, so Done moves on by what was accepted. An
        // interrupted call is repeated. A reader that has gone shows as an error, since SIGPIPE is
        // ignored, and ends the loop; this is how an endless writer stops.
        const ssize_t Got = ::write(Out, P, N);
        if (Got < 0 && errno == EINTR) continue;
        if (Got <= 0) break;
        Written_ += static_cast<int64_t>(Got);
        if (!Endless) Done += static_cast<size_t>(Got);
      }
      // Closing the write end is what lets the reader see the end of the stream; without it,
      // reading to the end would wait forever.
      if (Out != -1) ::close(Out);
    });
  }
  TStreamWriter(const TStreamWriter&) = delete;
  TStreamWriter& operator=(const TStreamWriter&) = delete;
  // Destroying a std::thread that has not been joined ends the program. Joining waits for the
  // writer, so an endless one needs its readers closed before this point.
  ~TStreamWriter() { (void)Join(); }
  int64_t Join() {
    if (Thread_.joinable()) Thread_.join();
    return Written_;
  }

 private:
  // The count covers what the pipe accepted, including bytes that were still in it when the reader
  // went. After the join it no longer changes.
  std::atomic<int64_t> Written_{0};
  std::thread Thread_;
};

// A pipe whose read end is reached by name, as /dev/stdin reaches a shell's pipe.
struct TNamedPipeEnd {
  // Only the read end belongs to this struct. The write end is handed to a TStreamWriter or closed
  // by the test; closing it here as well could hit a descriptor number that has been given out
  // again.
  int Fds[2] = {-1, -1};
  TNamedPipeEnd() { EXPECT_EQ(0, ::pipe2(Fds, O_CLOEXEC)); }
  TNamedPipeEnd(const TNamedPipeEnd&) = delete;
  TNamedPipeEnd& operator=(const TNamedPipeEnd&) = delete;
  ~TNamedPipeEnd() {
    if (Fds[0] != -1) ::close(Fds[0]);
  }
  // Opening this name gives a second descriptor for the same pipe, so Fds[0] remains a reader even
  // after the stream image has closed its own.
  [[nodiscard]] std::string Name() const { return "/dev/fd/" + std::to_string(Fds[0]); }
};

TEST(PlatOpenStream, PipesFifosAndDevicesAreReadIntoMemory) {
  TPlatformState State;
  TTempDir Dir;
  const std::vector<uint8_t> Bytes = Pattern((size_t{3} << 20) + 5);  // grows the memory twice
  const std::string FifoName = Dir.File("in.fifo");
  ASSERT_EQ(0, ::mkfifo(FifoName.c_str(), 0600));
  enum class TKind { Pipe, Fifo, Null };
  struct TCase {
    const char* Name;
    TKind Kind;
  };
  const TCase Cases[] = {
      {"a pipe", TKind::Pipe}, {"a named pipe", TKind::Fifo}, {"the null device", TKind::Null}};
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    TNamedPipeEnd Pipe;
    std::unique_ptr<TStreamWriter> Writer;
    std::vector<uint8_t> Want;
    std::string Name = "/dev/null";
    if (Case.Kind == TKind::Null) {
      ::close(Pipe.Fds[1]);
    } else {
      Want = Bytes;
      Name = Case.Kind == TKind::Pipe ? Pipe.Name() : FifoName;
      // For the pipe the writer gets the descriptor and no path, for the FIFO the path and -1. The
      // spare pipe made for each case is not needed with a FIFO, so its write end is closed below.
      Writer =
          std::make_unique<TStreamWriter>(Case.Kind == TKind::Pipe ? Pipe.Fds[1] : -1,
                                          Case.Kind == TKind::Fifo ? FifoName : "", Want, false);
      if (Case.Kind == TKind::Fifo) ::close(Pipe.Fds[1]);
    }
    const auto Size = static_cast<int64_t>(Want.size());
    {
      TStreamImage Image;
      ASSERT_TRUE(PlatOpenStream(Name, kStreamLimit, Image));
      EXPECT_TRUE(Image.Loaded);
      PlatReadStream(Image, INT64_MAX);
      EXPECT_TRUE(Image.AtEnd);
      EXPECT_FALSE(Image.Cut);
      EXPECT_FALSE(Image.Source.IsOpen());
      EXPECT_EQ(Size, Image.Size);
      // The name now reads as a file of those bytes, as often as asked.
      EXPECT_TRUE(PlatFileExists(Name));
      EXPECT_EQ(Size, PlatFileSizeBytes(Name));
      // A pipe gives its bytes only once, so the second pass can succeed only from memory. Each
      // pass asks for 10 bytes more than there are, to see that the image ends where the stream
      // did.
      for (int Pass = 0; Pass < 2; ++Pass) {
        TPlatformFile F;
        ASSERT_TRUE(PlatOpenRead(Name, F));
        EXPECT_TRUE(F.InMemory);
        std::vector<uint8_t> Got(Want.size() + 10);
        EXPECT_EQ(Size, PlatRead(F, Got.data(), static_cast<int64_t>(Got.size())));
        Got.resize(Want.size());
        EXPECT_EQ(Want, Got);
      }
    }
    // With the record gone the name is the system's again, which gives a stream no size.
    EXPECT_EQ(0, PlatFileSizeBytes(Name));
  }
}

TEST(PlatOpenStream, RegularFilesFoldersAndImagesAreLeftAlone) {
  TPlatformState State;
  TTempDir Dir;
  const std::string File = Dir.File("in.har");
  WriteWhole(File, "a regular file");
  const std::vector<uint8_t> Bytes = Pattern(10);
  RegisterMemoryFile("/dev/zero", Bytes);  // an image stands for the device's name
  const std::string Cases[] = {File, Dir.Path(), Dir.File("missing"), "", "/dev/zero"};
  for (const std::string& Name : Cases) {
    SCOPED_TRACE(Name);
    // The size before the call is the yardstick: 14 for the regular file, -1 for the folder and
    // the missing file, 10 for the image under the device's name. A refused name must give the
    // same answer afterwards, so no record may be left behind.
    const int64_t Size = PlatFileSizeBytes(Name);
    TStreamImage Image;
    EXPECT_FALSE(PlatOpenStream(Name, 1000, Image));
    EXPECT_FALSE(Image.Loaded);
    EXPECT_FALSE(Image.Source.IsOpen());
    EXPECT_EQ(Size, PlatFileSizeBytes(Name));
  }
}

TEST(PlatReadStream, NoByteBeyondTheFirstOverTheLimitIsRead) {
  TPlatformState State;
  struct TCase {
    const char* Name;
    int64_t Bytes;  // in the pipe; -1 endless
    int64_t Limit;
    int64_t Upto;
    bool AtEnd;
    bool Cut;
    int64_t Size;  // held afterwards
  };
  // Exactly 1000 bytes under a limit of 1000 end normally; with 1001 the extra byte has to be read
  // before the stream is known to be too long, and then it is cut and the bytes held so far are
  // dropped, leaving size 0. A negative limit such as -7 acts like 0. With Upto at 100 reading
  // stops early, so the stream is neither at its end nor cut.
  const TCase Cases[] = {
      {"exactly the limit", 1000, 1000, INT64_MAX, true, false, 1000},
      {"one byte over", 1001, 1000, INT64_MAX, false, true, 0},
      {"endless", -1, 5000, INT64_MAX, false, true, 0},
      {"empty, no room", 0, 0, INT64_MAX, true, false, 0},
      {"one byte, no room", 1, -7, INT64_MAX, false, true, 0},
      {"the first bytes only", 5000, 1 << 20, 100, false, false, 100},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    TNamedPipeEnd Pipe;
    const bool Endless = Case.Bytes < 0;
    const std::vector<uint8_t> Bytes = Pattern(Endless ? 0 : static_cast<size_t>(Case.Bytes));
    TStreamWriter Writer(Pipe.Fds[1], "", Bytes, Endless);
    TStreamImage Image;
    ASSERT_TRUE(PlatOpenStream(Pipe.Name(), Case.Limit, Image));
    PlatReadStream(Image, Case.Upto);
    EXPECT_EQ(Case.AtEnd, Image.AtEnd);
    EXPECT_EQ(Case.Cut, Image.Cut);
    EXPECT_EQ(Case.Size, Image.Size);
    // A cut stream is closed, so its writer meets a broken pipe; its size is more than any memory.
    EXPECT_EQ(Case.AtEnd || Case.Cut, !Image.Source.IsOpen());
    EXPECT_EQ(Case.Cut ? INT64_MAX : Case.Size, PlatFileSizeBytes(Pipe.Name()));
    if (Case.Cut) {
      TPlatformFile F;
      // A cut stream can still be opened by name but reads as nothing. Callers have to look at Cut
      // or at the size of INT64_MAX, not at whether opening works.
      ASSERT_TRUE(PlatOpenRead(Pipe.Name(), F));
      uint8_t Buf[16];
      EXPECT_EQ(0, PlatRead(F, Buf, 16));
      // What the writer got rid of is bounded by the limit and what the pipe itself holds.
      ::close(Pipe.Fds[0]);
      // The test's own read end must be closed before Join, as an endless writer would otherwise
      // block on a full pipe that still has a reader. The -1 keeps the destructor from closing the
      // number again.
      Pipe.Fds[0] = -1;
      // For the endless case with limit 5000 this allows 5000 + 1 + 1048576 = 1053577 bytes, where
      // the last term is an allowance for what the pipe itself may hold unread.
      EXPECT_LE(Writer.Join(), std::max<int64_t>(Case.Limit, 0) + 1 + (int64_t{1} << 20));
    }
    if (!Case.AtEnd && !Case.Cut) {
      // Reading on takes the rest.
      PlatReadStream(Image, INT64_MAX);
      EXPECT_TRUE(Image.AtEnd);
      EXPECT_EQ(Case.Bytes, Image.Size);
      EXPECT_EQ(Case.Bytes, PlatFileSizeBytes(Pipe.Name()));
    }
  }
  // A device without end is cut as well.
  TStreamImage Zero;
  ASSERT_TRUE(PlatOpenStream("/dev/zero", 5000, Zero));
  PlatReadStream(Zero, INT64_MAX);
  EXPECT_TRUE(Zero.Cut);
  EXPECT_EQ(INT64_MAX, PlatFileSizeBytes("/dev/zero"));
}

// ---- Fatal errors ----

// The message goes where every other message goes: standard output.
TEST(FatalIoError, WritesTheReasonToStandardOutputAndExitsWithOne) {
  EXPECT_EQ("Tabulor: input/output error while reading model.har: Input/output error\n",
            testutil::StdoutOfFatalRun([] {
              // The text after the colon comes from errno, so it is set directly before the call;
              // anything run in between could replace it.
              errno = EIO;
              FatalIoError("reading", "model.har");
            }));
}

TEST(FatalIoError, WhatTheConsoleHeldComesFirst) {
  EXPECT_EQ(
      "Opened HAR file\nTabulor: input/output error while writing out.csv: No space left on "
      "device\n",
      testutil::StdoutOfFatalRun([] {
        PlatConsoleWriteLine("Opened HAR file");
        errno = ENOSPC;
        FatalIoError("writing", "out.csv");
      }));
}

TEST(PlatRead, AnErrorOfTheSystemEndsTheRun) {
  // Offset 0 of a process's own memory is never mapped: reading it fails with EIO.
  EXPECT_EQ("Tabulor: input/output error while reading /proc/self/mem: Input/output error\n",
            testutil::StdoutOfFatalRun([] {
              TPlatformFile F;
              if (!PlatOpenRead("/proc/self/mem", F)) std::exit(3);
              uint8_t Buf[16];
              (void)PlatRead(F, Buf, 16);
            }));
}

TEST(PlatSeek, ANegativePositionEndsTheRun) {
  EXPECT_EQ("Tabulor: input/output error while seeking in x.har: Invalid argument\n",
            testutil::StdoutOfFatalRun([] {
              TPlatformFile F;
              F.Name = "x.har";
              RegisterMemoryFile("x.har", {});
              if (!PlatOpenRead("x.har", F)) std::exit(3);
              // The file is an image, so a negative position is refused there with the same
              // message as a system error, instead of becoming an index before the first byte.
              PlatSeek(F, -1);
            }));
}

// When standard output cannot take the message either, standard error does.
TEST(FatalIoError, StandardErrorTakesTheMessageThatStandardOutputRefuses) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // Writing to standard output fails here with ENOSPC, yet the message must still say
  // "Input/output error". The reason therefore has to be taken from errno before anything is
  // written.
  EXPECT_EXIT(
      {
        if (std::freopen("/dev/full", "w", stdout) == nullptr) std::exit(3);
        errno = EIO;
        FatalIoError("reading", "model.har");
      },
      testing::ExitedWithCode(1),
      "^Tabulor: input/output error while reading model.har: Input/output error\n$");
}

// ---- Console ----

TEST(PlatConsoleWriteLine, EachLineReachesTheSystemAtOnce) {
  // The child has to write to the Out file that the parent reads afterwards, so it must be a plain
  // fork that shares Dir and not a fresh run of the test.
  GTEST_FLAG_SET(death_test_style, "fast");
  TTempDir Dir;
  const std::string Out = Dir.File("stdout.txt");
  std::string Many;
  for (int I = 0; I < 20000; ++I) Many += "line " + std::to_string(I) + "\n";
  // Standard error shares the file: its bytes fall between the console lines, in call order.
  const auto WriteAndEnd = [&Out](bool Killed) {
    if (std::freopen(Out.c_str(), "w", stdout) == nullptr) std::exit(3);
    // Both descriptors share one file position after dup2, so neither overwrites the other's
    // bytes. The order in the file is then the order in which the writes reached the system.
    if (::dup2(STDOUT_FILENO, STDERR_FILENO) == -1) std::exit(3);
    PlatConsoleWriteLine("first");
    // This write goes straight to the system. If "first" were still held in a buffer, "error"
    // would come before it in the file.
    if (::write(STDERR_FILENO, "error\n", 6) != 6) std::exit(3);
    PlatConsoleWriteLine("");
    for (int I = 0; I < 20000; ++I) PlatConsoleWriteLine("line " + std::to_string(I));
    // Neither end runs the exit handlers: nothing may be left to write.
    if (Killed) ::raise(SIGKILL);
    std::_Exit(0);
  };
  struct TCase {
    const char* Name;
    bool Killed;
  };
  const TCase Cases[] = {{"ended at once", false}, {"killed by a signal", true}};
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    if (Case.Killed) {
      EXPECT_EXIT(WriteAndEnd(true), testing::KilledBySignal(SIGKILL), "");
    } else {
      EXPECT_EXIT(WriteAndEnd(false), testing::ExitedWithCode(0), "");
    }
    // The freopen in each child empties the file, so the second case is not helped by the lines
    // that the first one left.
    EXPECT_EQ("first\nerror\n\n" + Many, ReadWhole(Out));
  }
}

TEST(PlatConsoleWriteLine, AFullDeviceEndsTheRunAtTheFirstLine) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // If the console only collected its lines, the call would return and the child would end with
  // code 4, the loss showing at a later flush or not at all. Code 1 with the message proves that
  // the first line already failed.
  EXPECT_EXIT(
      {
        if (std::freopen("/dev/full", "w", stdout) == nullptr) std::exit(3);
        PlatConsoleWriteLine("nowhere to go");
        std::exit(4);
      },
      testing::ExitedWithCode(1),
      "^Tabulor: input/output error while writing standard output: No space left on device\n$");
}

TEST(PlatConsoleWriteLine, AClosedPipeIsAnErrorNotASignal) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // Standard output is opened on the pipe before pclose waits for the reader to end, so the write
  // meets a pipe without a reader. Code 1 and the "Broken pipe" text show that the failure came
  // back as an error; the default action of SIGPIPE would have ended the child without either.
  EXPECT_EXIT(
      {
        // Standard output becomes a pipe whose only reader ends soon after.
        FILE* Pipe = popen("exec sleep 0.1", "w");
        if (Pipe == nullptr) std::exit(3);
        const std::string Self = "/proc/self/fd/" + std::to_string(fileno(Pipe));
        if (std::freopen(Self.c_str(), "w", stdout) == nullptr) std::exit(3);
        (void)pclose(Pipe);
        PlatConsoleWriteLine("nobody reads this");
        std::exit(4);
      },
      testing::ExitedWithCode(1),
      "^Tabulor: input/output error while writing standard output: Broken pipe\n$");
}

TEST(PlatConsoleReadLine, DiscardsOneLineAndAcceptsTheEnd) {
  GTEST_FLAG_SET(death_test_style, "fast");
  TTempDir Dir;
  const std::string Two = Dir.File("two.txt");
  const std::string Empty = Dir.File("empty.txt");
  WriteWhole(Two, "first line\nsecond\n");
  WriteWhole(Empty, "");
  // The rest is read with fread from the same stdin stream, so PlatConsoleReadLine must leave
  // everything after the first line available there. Reading ahead into a buffer of its own would
  // lose "second".
  EXPECT_EXIT(
      {
        if (std::freopen(Two.c_str(), "r", stdin) == nullptr) std::exit(3);
        PlatConsoleReadLine();
        char Rest[32] = {};
        const size_t Got = std::fread(Rest, 1, sizeof Rest - 1, stdin);
        std::exit(std::string(Rest, Got) == "second\n" ? 0 : 5);
      },
      testing::ExitedWithCode(0), "");
  // At the end of the input there is no line to discard; the call has to return each time instead
  // of waiting or treating it as an error.
  EXPECT_EXIT(
      {
        if (std::freopen(Empty.c_str(), "r", stdin) == nullptr) std::exit(3);
        PlatConsoleReadLine();
        PlatConsoleReadLine();
        std::exit(0);
      },
      testing::ExitedWithCode(0), "");
}

// ---- Memory ----

TEST(PlatAllocZeroed, BlocksAreZeroWritableAndLargeOnesAligned) {
  // The sizes lie around 2 MiB, the size from which alignment is required: one byte less is the
  // largest block without that promise. Size 0 must give a pointer too, because null means that
  // the allocation failed.
  const size_t Sizes[] = {
      0, 1, 4095, (size_t{2} << 20) - 1, size_t{2} << 20, (size_t{5} << 20) + 3};
  for (const size_t Size : Sizes) {
    SCOPED_TRACE(Size);
    auto* P = static_cast<uint8_t*>(PlatAllocZeroed(Size));
    ASSERT_NE(nullptr, P);
    bool Zero = true;
    for (size_t I = 0; I < Size; ++I) Zero = Zero && P[I] == 0;
    EXPECT_TRUE(Zero);
    // Writing the last byte shows that the block can be used up to its end; with size 0 there is
    // no byte to write, and Size - 1 would wrap around.
    if (Size > 0) P[Size - 1] = 0xAB;
    if (Size >= (size_t{2} << 20)) {
      EXPECT_EQ(0u, reinterpret_cast<uintptr_t>(P) % (uintptr_t{2} << 20));
    }
    // The size must be the one given to PlatAllocZeroed, since freeing takes it as a parameter
    // together with the pointer.
    PlatFreeZeroed(P, Size);
  }
  PlatFreeZeroed(nullptr, 100);
}

TEST(PlatAdviseHugePages, AsksForTheHugePagesThatARangeTouches) {
  constexpr size_t kMB = size_t{1} << 20;
  // The three extra bytes start a ninth 2 MiB page, so the tests can look at a last page that the
  // block fills only in part.
  const size_t Size = 16 * kMB + 3;
  auto* P = static_cast<uint8_t*>(PlatAllocZeroed(Size));
  ASSERT_NE(nullptr, P);
  const auto Huge = [P](size_t Offset) {
    return memprobe::HasFlag(memprobe::VmFlagsAt(P + Offset), "hg");
  };
  if (!memprobe::HugePagesKnown()) {
    PlatFreeZeroed(P, Size);
    GTEST_SKIP() << "no transparent huge pages here";
  }
  // A fresh block has none, whatever the system's default.
  EXPECT_TRUE(memprobe::HasFlag(memprobe::VmFlagsAt(P), "nh"));
  EXPECT_FALSE(Huge(0));
  EXPECT_FALSE(Huge(Size - 1));
  struct TCase {
    const char* Name;
    size_t Offset;
    size_t Bytes;
    size_t From;  // the huge pages asked for, [From, To), none when equal
    size_t To;
  };
  // Four megabytes from 3 MB cover 3 to 7 MB and are widened to 2 to 8 MB, the pages 1 to 3. A
  // range that ends one byte past the block is ignored as a whole, not shortened, while one that
  // ends exactly at Size is accepted. Its last page reaches to 18 MB, beyond the bytes asked for.
  const TCase Cases[] = {
      {"one byte", 8 * kMB, 1, 8 * kMB, 10 * kMB},
      {"a range rounded out to whole huge pages", 3 * kMB, 4 * kMB, 2 * kMB, 8 * kMB},
      {"a range past the end", Size - 10, 11, 0, 0},
      {"a range after the end", Size + 1, 1, 0, 0},
      {"no bytes", 14 * kMB, 0, 0, 0},
      {"the last bytes", Size - 3, 3, 16 * kMB, 18 * kMB},
  };
  std::string Expected(9, '.');
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    PlatAdviseHugePages(P, Size, Case.Offset, Case.Bytes);
    // Advice adds up over the cases, so Expected is not reset. After the first two it is
    // ".HHHH....", the ignored ranges leave it alone, and the last case makes it ".HHHH...H".
    for (size_t At = Case.From; At < Case.To; At += 2 * kMB) Expected[At / (2 * kMB)] = 'H';
    // What earlier cases asked for holds; nothing else is asked for.
    EXPECT_EQ(Expected, memprobe::HugeMap(P, Size));
  }
  // The stride is a little less than a 4096-byte page, so each full page of the block is looked
  // at. Advising must not change what the block holds.
  for (size_t I = 0; I < Size; I += 4093) ASSERT_EQ(0, P[I]) << I;
  P[3 * kMB] = 1;
  P[Size - 1] = 2;
  PlatFreeZeroed(P, Size);
  // A small block lies among other memory: it is never advised.
  auto* Small = static_cast<uint8_t*>(PlatAllocZeroed(100));
  ASSERT_NE(nullptr, Small);
  PlatAdviseHugePages(Small, 100, 0, 100);
  EXPECT_FALSE(memprobe::HasFlag(memprobe::VmFlagsAt(Small), "hg"));
  PlatFreeZeroed(Small, 100);
  PlatAdviseHugePages(nullptr, Size, 0, Size);
}

TEST(PlatAllocZeroed, ImpossibleSizesGiveNothing) {
  // Rounding these sizes up to whole pages would overflow: SIZE_MAX plus 2 MiB - 1 wraps to 2 MiB
  // - 2, and a small block would be handed out for a huge request. The last size does not wrap but
  // is larger than any address space.
  EXPECT_EQ(nullptr, PlatAllocZeroed(SIZE_MAX));
  EXPECT_EQ(nullptr, PlatAllocZeroed(SIZE_MAX - 100));
  EXPECT_EQ(nullptr, PlatAllocZeroed(size_t{1} << 62));
}

TEST(PlatGetMemStatus, TheMachineItRunsOn) {
  TPlatMemStatus S;
  PlatGetMemStatus(S);
  EXPECT_GT(S.TotalPhys, 0u);
  EXPECT_LE(S.AvailPhys, S.TotalPhys);
  // The page file figures count physical memory and swap together, as the fixed numbers of the
  // next test show, so they cannot be less than the physical ones.
  EXPECT_GE(S.TotalPageFile, S.TotalPhys);
  EXPECT_LE(S.AvailPageFile, S.TotalPageFile);
  EXPECT_GT(S.TotalVirtual, 0u);
  EXPECT_LE(S.TotalVirtual, uint64_t{1} << 47);
  EXPECT_LT(S.AvailVirtual, S.TotalVirtual);  // this process uses some of it
  EXPECT_GE(S.MemoryLoad, 0);
  EXPECT_LE(S.MemoryLoad, 100);
}

TEST(PlatGetMemStatus, KernelFilesAndCgroupLimits) {
  TPlatformState State;
  TTempDir Root;
  PlatSetSystemRootForTests(Root.Path());
  // The kernel's figures are in units of 1024 bytes: 8 GiB in total, 4 GiB available, and 2 GiB of
  // swap with 1 GiB free. MemFree is deliberately different from MemAvailable, so a result of 1
  // GiB would show that the wrong line was used.
  WriteWhole(Root.File("proc/meminfo"),
             "MemTotal:       8388608 kB\nMemFree:   1048576 kB\nMemAvailable:   4194304 kB\n"
             "SwapTotal:      2097152 kB\nSwapFree:       1048576 kB\n");
  WriteWhole(Root.File("proc/self/statm"), "1000 200 30 4 0 5 0\n");
  struct TCase {
    const char* Name;
    const char* Cgroup;
    std::vector<std::pair<const char*, const char*>> Files;
    uint64_t TotalPhys;
    uint64_t AvailPhys;
  };
  const uint64_t G = uint64_t{1} << 30;
  const uint64_t M = uint64_t{1} << 20;
  // The tightest limit on the way up to the root counts: 3 GiB in a/b gives way to 1 GiB in a, and
  // that group's usage leaves 1073741824 - 858993459 = 214748365 bytes. Without a usage file the
  // whole limit is available. Usage above the limit gives 0 and must not wrap around. A limit
  // larger than the machine, such as 16 GiB or the huge number of the older hierarchy, changes
  // nothing.
  const TCase Cases[] = {
      {"no limit", "0::/\n", {{"sys/fs/cgroup/memory.max", "max\n"}}, 8 * G, 4 * G},
      {"unified limit",
       "0::/job\n",
       {{"sys/fs/cgroup/job/memory.max", "2147483648\n"},
        {"sys/fs/cgroup/job/memory.current", "536870912\n"}},
       2 * G,
       1536 * M},
      {"an ancestor's tighter limit",
       "0::/a/b\n",
       {{"sys/fs/cgroup/a/b/memory.max", "3221225472\n"},
        {"sys/fs/cgroup/a/memory.max", "1073741824\n"},
        {"sys/fs/cgroup/a/memory.current", "858993459\n"}},
       G,
       G - 858993459},
      {"unified beside the older hierarchy",
       "0::/u\n",
       {{"sys/fs/cgroup/unified/u/memory.max", "1073741824\n"}},
       G,
       G},
      {"older hierarchy",
       "4:cpu,memory:/old\n1:cpu:/other\n",
       {{"sys/fs/cgroup/memory/old/memory.limit_in_bytes", "1073741824\n"},
        {"sys/fs/cgroup/memory/old/memory.usage_in_bytes", "2147483648\n"}},
       G,
       0},
      {"older hierarchy without a limit",
       "4:memory:/\n",
       {{"sys/fs/cgroup/memory/memory.limit_in_bytes", "9223372036854771712\n"}},
       8 * G,
       4 * G},
      {"a limit above the machine",
       "0::/\n",
       {{"sys/fs/cgroup/memory.max", "17179869184\n"}},
       8 * G,
       4 * G},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    std::error_code Ec;
    // Limits of the case before would otherwise stay on disk and could apply to this one. The
    // files below proc are kept, apart from the cgroup file, which is written anew.
    std::filesystem::remove_all(Root.File("sys"), Ec);
    WriteWhole(Root.File("proc/self/cgroup"), Case.Cgroup);
    for (const auto& [File, Text] : Case.Files) WriteWhole(Root.File(File), Text);
    TPlatMemStatus S;
    PlatGetMemStatus(S);
    EXPECT_EQ(Case.TotalPhys, S.TotalPhys);
    EXPECT_EQ(Case.AvailPhys, S.AvailPhys);
    EXPECT_EQ(Case.TotalPhys + 2 * G, S.TotalPageFile);
    EXPECT_EQ(Case.AvailPhys + G, S.AvailPageFile);
    // The load is the used share in whole percent, rounded down. With 1536 MiB left of 2 GiB it is
    // 512 * 100 / 2048 = 25; in the case of the ancestor's limit it is 79, a hair under 80.
    EXPECT_EQ(static_cast<int32_t>((Case.TotalPhys - Case.AvailPhys) * 100 / Case.TotalPhys),
              S.MemoryLoad);
    // 1000 pages are in use out of the address space.
    EXPECT_EQ(0u, (S.TotalVirtual - S.AvailVirtual) % 1000);
    // The used address space is a number of pages times the page size, which differs between
    // machines. The check above therefore asks only for a multiple of 1000, and this one rules out
    // a difference of zero, which would satisfy it too.
    EXPECT_GT(S.TotalVirtual, S.AvailVirtual);
  }
}

TEST(PlatGetDataMemory, AgreesWithTheStatusAndKeepsThePhysicalFigure) {
  TPlatformState State;
  TTempDir Root;
  WriteWhole(Root.File("proc/meminfo"), "MemTotal: 4194304 kB\nMemAvailable: 1048576 kB\n");
  WriteWhole(Root.File("proc/self/cgroup"), "0::/job\n");
  WriteWhole(Root.File("sys/fs/cgroup/job/memory.max"), "1073741824\n");
  PlatSetSystemRootForTests(Root.Path());
  uint64_t TotalPhys = 0;
  uint64_t AvailVirtual = 0;
  PlatGetDataMemory(TotalPhys, AvailVirtual);
  TPlatMemStatus S;
  PlatGetMemStatus(S);
  EXPECT_EQ(uint64_t{1} << 30, TotalPhys);
  EXPECT_EQ(S.TotalPhys, TotalPhys);
  EXPECT_LE(AvailVirtual, S.TotalVirtual);
  EXPECT_GT(AvailVirtual, 0u);
  // A new limit is seen after the cache is dropped, not at once.
  WriteWhole(Root.File("sys/fs/cgroup/job/memory.max"), "536870912\n");
  PlatGetDataMemory(TotalPhys, AvailVirtual);
  EXPECT_EQ(uint64_t{1} << 30, TotalPhys);
  // Setting the root drops the cached figure even though the path is the same. The next call reads
  // the files again and finds 536870912, which is 2 to the power of 29.
  PlatSetSystemRootForTests(Root.Path());
  PlatGetDataMemory(TotalPhys, AvailVirtual);
  EXPECT_EQ(uint64_t{1} << 29, TotalPhys);
}

TEST(PlatGetMemStatus, MemFreeWhenMemAvailableIsMissing) {
  TPlatformState State;
  TTempDir Root;
  PlatSetSystemRootForTests(Root.Path());
  WriteWhole(Root.File("proc/meminfo"), "MemTotal: 1000 kB\nMemFree: 250 kB\n");
  TPlatMemStatus S;
  PlatGetMemStatus(S);
  EXPECT_EQ(1000u * 1024, S.TotalPhys);
  EXPECT_EQ(250u * 1024, S.AvailPhys);
  // Of 1000 kB 250 are free, so 750 * 100 / 1000 = 75. The root here has no cgroup, statm or swap
  // entries, and their absence must not spoil the physical figures.
  EXPECT_EQ(75, S.MemoryLoad);
}

TEST(PlatGetMemStatus, HonoursTheAddressSpaceLimit) {
  // The test runs itself a second time under an address space limit. This variable tells the two
  // runs apart and hands the limit to the child in units of 1024 bytes: 4000000 becomes 4096000000
  // bytes.
  const char* Child = std::getenv("TABULOR_AS_LIMIT_KB");
  TPlatMemStatus S;
  PlatGetMemStatus(S);
  if (Child != nullptr) {
    // In the child started below, under `ulimit -v`.
    EXPECT_EQ(std::strtoull(Child, nullptr, 10) * 1024, S.TotalVirtual);
    EXPECT_GT(S.AvailVirtual, 0u);
    EXPECT_LT(S.AvailVirtual, S.TotalVirtual);
    uint64_t TotalPhys = 0;
    uint64_t AvailVirtual = 0;
    PlatGetDataMemory(TotalPhys, AvailVirtual);
    EXPECT_GT(AvailVirtual, 0u);
    EXPECT_LT(AvailVirtual, S.TotalVirtual);
    // The child has to stop here, or it would start another child in turn, without end.
    return;
  }
  // A sanitizer's shadow memory takes terabytes of address space and cannot run under a limit.
  if (S.TotalVirtual - S.AvailVirtual > (uint64_t{1} << 40)) {
    GTEST_SKIP() << "the address space is taken by a sanitizer";
  }
  std::error_code Ec;
  // The link is resolved in this process, because inside the command /proc/self/exe would lead to
  // the shell.
  const std::string Self = std::filesystem::read_symlink("/proc/self/exe", Ec).string();
  ASSERT_FALSE(Ec);
  // The limit is set in the shell and so applies only to it and the program that replaces it
  // through `exec`. The child's exit status is thus the status of the command, and 0 means that
  // its checks passed. Its output is thrown away, so a failure shows here only as another status.
  const std::string Command =
      "ulimit -v 4000000 && TABULOR_AS_LIMIT_KB=4000000 exec '" + Self +
      "' --gtest_filter=PlatGetMemStatus.HonoursTheAddressSpaceLimit >/dev/null 2>&1";
  EXPECT_EQ(0, std::system(Command.c_str()));
}

// ---- Debugger ----

TEST(PlatDebuggerPresent, ReadsTheTracerOfTheProcess) {
  TPlatformState State;
  EXPECT_FALSE(PlatDebuggerPresent());  // the tests do not run under a tracer
  TTempDir Root;
  PlatSetSystemRootForTests(Root.Path());
  struct TCase {
    const char* Name;
    const char* Status;
    bool Traced;
  };
  // A process number other than 0 after TracerPid means that the process is traced. A status text
  // without that line counts as not traced, and so does a missing status file at the end of the
  // test.
  const TCase Cases[] = {
      {"traced", "Name:\tt\nTracerPid:\t4321\nUid:\t0\n", true},
      {"not traced", "Name:\tt\nTracerPid:\t0\n", false},
      {"no tracer line", "Name:\tt\n", false},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    WriteWhole(Root.File("proc/self/status"), Case.Status);
    EXPECT_EQ(Case.Traced, PlatDebuggerPresent());
  }
  std::error_code Ec;
  std::filesystem::remove(Root.File("proc/self/status"), Ec);
  EXPECT_FALSE(PlatDebuggerPresent());
}

}  // namespace
}  // namespace tabulor
