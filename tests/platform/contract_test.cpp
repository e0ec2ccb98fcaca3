// The contract of the platform layer: one table of cases that every system's build runs, each
// system's own answers (line ends, devices, reasons) taken from its facts.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "platform/outputcases.h"
#include "platform/platform.h"
#include "records/recfiles.h"
#include "systemfacts.h"
#include "testutil.h"
#include "tool/runprocess.h"

namespace tabulor {
namespace {

using facts::FailureText;
using facts::TFailure;
using rectest::Pattern;
using testutil::ReadWhole;
using testutil::TTempDir;
using testutil::TTestDir;
using testutil::WriteWhole;

const std::string kWorldName = std::string(testutil::kWorldStem) + ".har";

// Writes Bytes to a new file Name through the layer.
void CreateWith(const std::string& Name, std::string_view Bytes) {
  TPlatformFile Out;
  ASSERT_TRUE(PlatCreateWrite(Name, Out));
  EXPECT_TRUE(Out.IsOpen());
  EXPECT_TRUE(PlatWrite(Out, Bytes.data(), static_cast<int64_t>(Bytes.size())));
  EXPECT_TRUE(PlatCloseWrite(Out));
  EXPECT_FALSE(Out.IsOpen());
  EXPECT_TRUE(PlatCloseWrite(Out));  // closing a closed file does nothing
}

// ---- files ----

void ReadsARegularFileInBlocksAndAtAnyPosition() {
  TTempDir Dir;
  const std::string Name = Dir.File(kWorldName);
  const std::vector<uint8_t> Bytes = Pattern((int64_t{3} << 20) + 17);
  CreateWith(Name, std::string_view(reinterpret_cast<const char*>(Bytes.data()), Bytes.size()));
  EXPECT_TRUE(PlatFileExists(Name));
  EXPECT_EQ(static_cast<int64_t>(Bytes.size()), PlatFileSizeBytes(Name));
  TPlatformFile F;
  ASSERT_TRUE(PlatOpenRead(Name, F));
  EXPECT_TRUE(F.IsOpen());
  EXPECT_EQ(TFileKind::Regular, F.Kind);
  EXPECT_EQ(Name, F.Name);
  EXPECT_EQ(TSameness::Same, PlatNameIsFile(Name, F));
  std::vector<uint8_t> Got(Bytes.size());
  EXPECT_EQ(1000, PlatRead(F, Got.data(), 1000));
  // A read at a position moves nothing that the next read from where the last ended depends on.
  const int64_t Near = static_cast<int64_t>(Bytes.size()) - 10;
  uint8_t Tail[100] = {};
  EXPECT_EQ(10, PlatReadAt(F, Near, Tail, 100));
  EXPECT_EQ(Bytes[Bytes.size() - 1], Tail[9]);
  EXPECT_EQ(0, PlatReadAt(F, int64_t{1} << 40, Tail, 100));  // past the end reads nothing
  EXPECT_EQ(1, PlatReadAt(F, 5, Tail, 1));
  EXPECT_EQ(Bytes[5], Tail[0]);
  EXPECT_EQ(0, PlatReadAt(F, 5, Tail, 0));
  EXPECT_EQ(static_cast<int64_t>(Bytes.size()) - 1000,
            PlatRead(F, Got.data() + 1000, static_cast<int64_t>(Bytes.size())));
  EXPECT_EQ(Bytes, Got);
  EXPECT_EQ(0, PlatRead(F, Got.data(), 10));
  EXPECT_EQ(0, PlatRead(F, Tail, 0));
  EXPECT_TRUE(PlatCloseRead(F));
  EXPECT_FALSE(F.IsOpen());
  EXPECT_TRUE(PlatCloseRead(F));
}

void RefusesMissingFilesFoldersAndEmptyNames() {
  TTempDir Dir;
  struct TCase {
    const char* Name;
    std::string FileName;
  };
  const TCase Cases[] = {{"missing", Dir.File("none.har")}, {"folder", Dir.Path()}, {"empty", ""}};
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    TPlatformFile F;
    EXPECT_FALSE(PlatOpenRead(Case.FileName, F));
    EXPECT_FALSE(F.IsOpen());
    EXPECT_FALSE(PlatFileExists(Case.FileName));
    EXPECT_EQ(-1, PlatFileSizeBytes(Case.FileName));
  }
  const std::string Refused[] = {Dir.File("no/such/folder.csv"), Dir.Path(), ""};
  for (const std::string& Name : Refused) {
    SCOPED_TRACE(Name);
    TPlatformFile W;
    EXPECT_FALSE(PlatCreateWrite(Name, W));
    EXPECT_FALSE(W.IsOpen());
    TOutputKind Kind = TOutputKind::RegularFile;
    EXPECT_FALSE(PlatCreateOutput(Name, W, Kind));
    EXPECT_EQ(TOutputKind::Other, Kind);
    EXPECT_FALSE(W.IsOpen());
  }
}

void GivesTheSystemsReasonForTheCallThatFailed() {
  TTempDir Dir;
  WriteWhole(Dir.File("a.har"), "x");
  TPlatformFile F;
  struct TCase {
    const char* Name;
    std::function<bool()> Call;  // fails
    TFailure Reason;
  };
  const TCase Cases[] = {
      {"a file in a folder that does not exist",
       [&] { return PlatCreateWrite(Dir.File("no/out.csv"), F); }, TFailure::NoSuchFolder},
      {"a missing file opened", [&] { return PlatOpenRead(Dir.File("none.har"), F); },
       TFailure::NoSuchFile},
      {"a missing file asked for", [&] { return PlatFileExists(Dir.File("none.har")); },
       TFailure::NoSuchFile},
      {"a folder asked for", [&] { return PlatFileExists(Dir.Path()); }, TFailure::IsFolder},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    errno = 0;
    ASSERT_FALSE(Case.Call());
    EXPECT_EQ(FailureText(Case.Reason), PlatLastErrorText());
    EXPECT_EQ(FailureText(Case.Reason), PlatFailureText());
  }
}

// A read that the system refuses gives -1, and the reason stays for whoever ends the run.
void AReadThatFailsGivesItsReason() {
  TTempDir Dir;
  const std::string Name = Dir.File("x.har");
  WriteWhole(Name, "some bytes");
  TPlatformFile F;
  ASSERT_TRUE(PlatOpenRead(Name, F));
  uint8_t Buf[4] = {};
  errno = 0;
  EXPECT_EQ(-1, PlatReadAt(F, -1, Buf, 4));
  EXPECT_EQ(FailureText(TFailure::NegativePosition), PlatFailureText());
  EXPECT_TRUE(PlatCloseRead(F));
  errno = 0;
  EXPECT_EQ(-1, PlatRead(F, Buf, 4));  // a closed file
  EXPECT_EQ(FailureText(TFailure::BadHandle), PlatFailureText());
  EXPECT_EQ(-1, PlatReadAt(F, 0, Buf, 4));
  EXPECT_EQ(FailureText(TFailure::BadHandle), PlatFailureText());
}

void OneLineOnStandardErrorLeavesTheReasonAlone() {
  TTempDir Dir;
  const std::string Line = "Tabulor: cannot open " + kWorldName + ": the reason";
  int Err = 0;
  bool ErrnoKept = false;
  std::string Before;
  std::string After;
  EXPECT_EQ(Line + facts::LineEnd() + facts::LineEnd(), facts::StdErrOf([&] {
              TPlatformFile F;
              if (PlatOpenRead(Dir.File("none.har"), F)) return;
              Err = errno;
              Before = PlatLastErrorText() + " / " + PlatFailureText();
              PlatErrorWriteLine(Line);
              PlatErrorWriteLine("");
              ErrnoKept = errno == Err;
              After = PlatLastErrorText() + " / " + PlatFailureText();
            }));
  EXPECT_TRUE(ErrnoKept);
  EXPECT_EQ(FailureText(TFailure::NoSuchFile) + " / " + FailureText(TFailure::NoSuchFile), Before);
  EXPECT_EQ(Before, After);
}

void CreatingEmptiesAnOldFileAndWritesBytesAsTheyAre() {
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

void AFullDeviceRefusesTheWrite() {
  const std::string Full = testing::FullDevicePath();
  if (Full.empty()) GTEST_SKIP() << "no full device on this system";
  TPlatformFile F;
  ASSERT_TRUE(PlatCreateWrite(Full, F));
  EXPECT_FALSE(PlatWrite(F, "abc", 3));
  EXPECT_EQ(ENOSPC, errno);
  EXPECT_EQ(FailureText(TFailure::DiskFull), PlatFailureText());
  EXPECT_TRUE(PlatCloseWrite(F));
  EXPECT_FALSE(PlatWrite(F, "abc", 3));  // a closed file
  EXPECT_EQ(EBADF, errno);
}

// A folder's entry may lag behind the file (NTFS updates it lazily): the open file's handle knows
// its size, also while another program writes on.
void AnOpenFilesSizeComesFromItsHandle() {
  TTempDir Dir;
  const std::string Name = Dir.File("growing.har");
  WriteWhole(Name, std::string(1000, 'g'));
  TPlatformFile F;
  ASSERT_TRUE(PlatOpenRead(Name, F));
  EXPECT_EQ(1000, PlatOpenFileSizeBytes(F));
  {
    const rectest::TStaleFolderEntry Stale(0);
    EXPECT_EQ(0, PlatFileSizeBytes(Name));
    EXPECT_EQ(1000, PlatOpenFileSizeBytes(F));
  }
  TPlatformFile Writer;
  ASSERT_TRUE(PlatCreateWrite(Name, Writer));
  ASSERT_TRUE(PlatWrite(Writer, "0123456789", 10));
  EXPECT_EQ(10, PlatOpenFileSizeBytes(F));
  EXPECT_TRUE(PlatCloseWrite(Writer));
  EXPECT_TRUE(PlatCloseRead(F));
  EXPECT_EQ(-1, PlatOpenFileSizeBytes(F));
  // A device has no size before it ends.
  ASSERT_TRUE(PlatOpenRead(testing::NullDeviceName(), F));
  EXPECT_EQ(TFileKind::Stream, F.Kind);
  EXPECT_EQ(-1, PlatOpenFileSizeBytes(F));
}

// The bytes of the file Name, read through the layer (which shares the file with its writer, as a
// reader of another program may not).
std::string ReadShared(const std::string& Name) {
  TPlatformFile F;
  if (!PlatOpenRead(Name, F)) return "(cannot be opened)";
  std::string Text(1 << 16, '\0');
  const int64_t Got = PlatRead(F, Text.data(), static_cast<int64_t>(Text.size()));
  Text.resize(Got < 0 ? 0 : static_cast<size_t>(Got));
  EXPECT_TRUE(PlatCloseRead(F));
  return Text;
}

void AFileEmptiedThroughItsHandleIsEmptyUnderEveryName() {
  TTempDir Dir;
  const std::string Name = Dir.File("table.csv");
  WriteWhole(Name, "an older table\n");
  std::filesystem::create_hard_link(testutil::PathOf(Name), testutil::PathOf(Dir.File("hard.csv")));
  TPlatformFile F;
  TOutputKind Kind = TOutputKind::Other;
  ASSERT_TRUE(PlatCreateOutput(Dir.File("hard.csv"), F, Kind));
  ASSERT_EQ(TOutputKind::RegularFile, Kind);
  EXPECT_EQ("an older table\n", ReadShared(Name));  // opening empties nothing
  ASSERT_TRUE(PlatWrite(F, "abc", 3));
  ASSERT_TRUE(PlatEmptyFile(F));
  EXPECT_EQ("", ReadShared(Name));
  EXPECT_EQ("", ReadShared(Dir.File("hard.csv")));
  // Writing goes on from the start.
  ASSERT_TRUE(PlatWrite(F, "new", 3));
  EXPECT_TRUE(PlatCloseWrite(F));
  EXPECT_EQ("new", ReadWhole(Name));
  EXPECT_FALSE(PlatEmptyFile(F));  // closed
}

// A failed table is emptied and its name removed through the handle that wrote it; another name
// of the file keeps the emptied file; the failure being reported keeps its reason.
void ADiscardedOutputIsEmptiedAndItsNameRemoved() {
  struct TCase {
    const char* Name;
    bool HardLink;
    std::vector<std::string> Left;  // "name=content" of what remains, in name order
  };
  const TCase Cases[] = {{"a file of its own", false, {}},
                         {"a hard link of another file", true, {"a.csv="}}};
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    TTempDir Dir;
    const std::string Name = Dir.File("out.csv");
    if (Case.HardLink) {
      WriteWhole(Dir.File("a.csv"), "an older table");
      std::filesystem::create_hard_link(testutil::PathOf(Dir.File("a.csv")),
                                        testutil::PathOf(Name));
    }
    TPlatformFile F;
    TOutputGuard G;
    ASSERT_NO_FATAL_FAILURE(testutil::StartGuardedOutput(Name, F, G, "part of a table"));
    // The failure that is being reported, with the system's reason.
    TPlatformFile Failed;
    ASSERT_FALSE(PlatOpenRead(Dir.File("none.har"), Failed));
    const std::string Reason = PlatFailureText();
    const int Err = errno;
    std::string Why = "stale";
    EXPECT_EQ(TDiscardResult::Removed, PlatDiscardOutput(F, G, Why));
    EXPECT_EQ("", Why);
    EXPECT_EQ(Err, errno);
    EXPECT_EQ(Reason, PlatFailureText());
    EXPECT_FALSE(F.IsOpen());
    EXPECT_FALSE(G.Second.IsOpen());
    EXPECT_EQ(Case.Left, testutil::DirEntries(Dir.Path()));
  }
}

// A name, or a second open file, is the open file when both lead to one file of a disk; a stream
// is no file that could be emptied, and no name is it.
void ANameOrASecondOpenFileIsTheFileItself() {
  TTempDir Dir;
  const std::string A = Dir.File("a.har");
  const std::string B = Dir.File("b.har");
  WriteWhole(A, "same text");
  WriteWhole(B, "same text");
  std::filesystem::create_hard_link(testutil::PathOf(A), testutil::PathOf(Dir.File("hard.har")));
  std::filesystem::create_directory(testutil::PathOf(Dir.File("folder")));
  TPlatformFile FA;
  ASSERT_TRUE(PlatOpenRead(A, FA));
  struct TCase {
    const char* Name;
    std::string Other;
    TSameness Same;
    bool Opens;  // the name opens for reading, as a second open file
  };
  const TCase Cases[] = {{"itself", A, TSameness::Same, true},
                         {"through a dot folder", Dir.Path() + "/./a.har", TSameness::Same, true},
                         {"a hard link", Dir.File("hard.har"), TSameness::Same, true},
                         {"another file", B, TSameness::Different, true},
                         {"the null device", testing::NullDeviceName(), TSameness::Different, true},
                         {"a folder", Dir.File("folder"), TSameness::Different, false},
                         {"missing", Dir.File("missing"), TSameness::Different, false},
                         {"below a file", A + "/x", TSameness::Different, false},
                         {"empty", "", TSameness::Different, false}};
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    EXPECT_EQ(Case.Same, PlatNameIsFile(Case.Other, FA));
    TPlatformFile FB;
    ASSERT_EQ(Case.Opens, PlatOpenRead(Case.Other, FB));
    if (!Case.Opens) continue;
    EXPECT_EQ(Case.Same, PlatSameOpenFile(FA, FB));
    EXPECT_EQ(Case.Same, PlatSameOpenFile(FB, FA));
  }
  TPlatformFile Null;
  ASSERT_TRUE(PlatOpenRead(testing::NullDeviceName(), Null));
  EXPECT_EQ(TSameness::Different, PlatNameIsFile(testing::NullDeviceName(), Null));
  EXPECT_EQ(TSameness::Different, PlatNameIsFile(A, Null));
  const TPlatformFile Closed;
  EXPECT_EQ(TSameness::Different, PlatSameOpenFile(FA, Closed));
  EXPECT_TRUE(PlatCloseRead(FA));
  EXPECT_EQ(TSameness::Different, PlatNameIsFile(A, FA));  // a closed file
}

void MovingAFileRecordHandsItsHandleOver() {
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
  EXPECT_EQ('7', C[3]);
}

// The files of standard output and error are written through the streams themselves, after what
// they hold; another file is opened without being emptied, a device as itself.
void TheFilesOfTheStandardStreamsAreWrittenThroughThem() {
  TTestDir Dir;  // the same for the death test's child
  const std::string Out = Dir.File("stdout.txt");
  const std::string Err = Dir.File("stderr.txt");
  const std::string Table = Dir.File("table.csv");
  const std::string& End = facts::LineEnd();
  WriteWhole(Out, "before" + End);
  WriteWhole(Err, "error before" + End);
  WriteWhole(Table, "an older table" + End);
  const std::vector<testutil::TOutputCase> Cases = {
      {Out, TOutputKind::StdStream, 1},
      {Err, TOutputKind::StdStream, 2},
      {Table, TOutputKind::RegularFile, 0},
      {testing::NullDeviceName(), TOutputKind::Other, 0},
  };
  // The exit code names a case that went wrong.
  EXPECT_EXIT(
      {
        facts::PointStdStream(1, Out);
        facts::PointStdStream(2, Err);
        testutil::WriteEachOutputAndEnd(Cases, "the console goes on");
      },
      ::testing::ExitedWithCode(0), "");
  EXPECT_EQ(testutil::WrittenThrough(Cases, 1, "before" + End) + "the console goes on" + End,
            ReadWhole(Out));
  EXPECT_EQ(testutil::WrittenThrough(Cases, 2, "error before" + End), ReadWhole(Err));
  // A file of its own is not emptied by opening it: that waits until it is known to be no file
  // that must be kept.
  EXPECT_EQ("2\n older table" + End, ReadWhole(Table));
}

// ---- console ----

// Each line reaches the system before the call returns: standard error, sharing the file, falls
// between the lines in call order, and a process that ends at once loses none.
void EachLineOfStandardOutputReachesTheSystemAtOnce() {
  TTestDir Dir;
  const std::string Out = Dir.File("stdout.txt");
  const std::string& End = facts::LineEnd();
  std::string Many;
  for (int I = 0; I < 20000; ++I) {
    Many.append("line ").append(std::to_string(I)).append(" ").append(kWorldName).append(End);
  }
  WriteWhole(Out, "");
  EXPECT_EXIT(
      {
        facts::PointStdStream(1, Out);
        facts::StdErrOntoStdOut();
        bool Ok = PlatStdOutWriteLine("first");
        PlatErrorWriteLine("error");
        Ok = Ok && PlatStdOutWriteLine("");
        for (int I = 0; I < 20000 && Ok; ++I) {
          Ok = PlatStdOutWriteLine("line " + std::to_string(I) + " " + kWorldName);
        }
        std::_Exit(Ok ? 7 : 3);  // no exit handlers: nothing may be left to write
      },
      ::testing::ExitedWithCode(7), "");
  EXPECT_EQ("first" + End + "error" + End + End + Many, ReadWhole(Out));
}

void ALineOfStandardInputIsDiscardedAndTheEndAccepted() {
  TTestDir Dir;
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
    const std::string In = Dir.File("stdin.txt");
    WriteWhole(In, Case.Input);
    EXPECT_EXIT(
        {
          facts::PointStdStream(0, In);
          for (int I = 0; I < Case.Reads; ++I) {
            if (!PlatStdInReadLine()) std::_Exit(3);
          }
          std::_Exit(facts::RestOfStdIn() == Case.Rest ? 0 : 5);
        },
        ::testing::ExitedWithCode(0), "");
  }
}

// "/?" asks for help only where the system's commands take it.
void TheSystemsHelpSwitch() { EXPECT_EQ(facts::HelpSwitch(), PlatHelpSwitch()); }

// ---- memory ----

void ReservedAddressSpaceTakesMemoryAsItIsMadeUsable() {
  TReservation Probe;
  ASSERT_TRUE(PlatReserve(Probe, 1));
  const int64_t Page = Probe.Reserved;  // one page
  PlatFreeReservation(Probe);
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
  R.Base[4 * Page - 1] = 9;
  // The memory beyond what is kept goes back; on POSIX its address space too.
  PlatShrinkReservation(R, Page + 1);
  EXPECT_EQ(2 * Page, R.Usable);
  EXPECT_EQ(facts::ShrinkingFreesAddressSpace() ? 2 * Page : 4 * Page, R.Reserved);
  EXPECT_EQ(7, R.Base[Page - 1]);
  PlatFreeReservation(R);
  EXPECT_EQ(nullptr, R.Base);
  EXPECT_EQ(0, R.Reserved);
  EXPECT_EQ(0, R.Usable);
  EXPECT_FALSE(PlatReserve(R, 0));
  EXPECT_FALSE(PlatReserve(R, int64_t{1} << 62));  // more than any address space
}

void ZeroFilledBlocksOfEverySize() {
  const size_t Sizes[] = {
      0, 1, 4095, (size_t{2} << 20) - 1, size_t{2} << 20, (size_t{5} << 20) + 3};
  for (const size_t Size : Sizes) {
    SCOPED_TRACE(Size);
    auto* P = static_cast<uint8_t*>(PlatAllocZeroed(Size));
    ASSERT_NE(nullptr, P);
    bool Zero = true;
    for (size_t I = 0; I < Size; ++I) Zero = Zero && P[I] == 0;
    EXPECT_TRUE(Zero);
    if (Size > 0) {
      P[0] = 1;
      P[Size - 1] = 2;
    }
    PlatFreeZeroed(P, Size);
  }
  PlatFreeZeroed(nullptr, 100);
  EXPECT_EQ(nullptr, PlatAllocZeroed(SIZE_MAX));
  EXPECT_EQ(nullptr, PlatAllocZeroed(SIZE_MAX - 100));
  EXPECT_EQ(nullptr, PlatAllocZeroed(SIZE_MAX / 2));
}

void TheMemoryFiguresOfTheMachine() {
  TPlatMemStatus S;
  S.MemoryLoad = -1;
  PlatGetMemStatus(S);
  EXPECT_GT(S.TotalPhys, 0u);
  EXPECT_LE(S.AvailPhys, S.TotalPhys);
  EXPECT_GE(S.TotalPageFile, S.TotalPhys);
  EXPECT_LE(S.AvailPageFile, S.TotalPageFile);
  EXPECT_GT(S.TotalVirtual, 0u);
  EXPECT_LE(S.TotalVirtual, uint64_t{1} << 47);
  EXPECT_LT(S.AvailVirtual, S.TotalVirtual);  // this process uses some of it
  EXPECT_GE(S.MemoryLoad, 0);
  EXPECT_LE(S.MemoryLoad, 100);
  // The figures for data are those of the status.
  EXPECT_EQ(S.TotalPhys, PlatPhysicalMemory());
  const uint64_t Free = PlatFreeAddressSpace();
  EXPECT_GT(Free, 0u);
  EXPECT_LE(Free, S.TotalVirtual);
}

void NoDebuggerInAnOrdinaryRun() { EXPECT_FALSE(PlatDebuggerPresent()); }

struct TContractCase {
  const char* Name;
  void (*Check)();
};

const TContractCase kContract[] = {
    {"ReadsARegularFileInBlocksAndAtAnyPosition", ReadsARegularFileInBlocksAndAtAnyPosition},
    {"RefusesMissingFilesFoldersAndEmptyNames", RefusesMissingFilesFoldersAndEmptyNames},
    {"GivesTheSystemsReasonForTheCallThatFailed", GivesTheSystemsReasonForTheCallThatFailed},
    {"AReadThatFailsGivesItsReason", AReadThatFailsGivesItsReason},
    {"OneLineOnStandardErrorLeavesTheReasonAlone", OneLineOnStandardErrorLeavesTheReasonAlone},
    {"CreatingEmptiesAnOldFileAndWritesBytesAsTheyAre",
     CreatingEmptiesAnOldFileAndWritesBytesAsTheyAre},
    {"AFullDeviceRefusesTheWrite", AFullDeviceRefusesTheWrite},
    {"AnOpenFilesSizeComesFromItsHandle", AnOpenFilesSizeComesFromItsHandle},
    {"AFileEmptiedThroughItsHandleIsEmptyUnderEveryName",
     AFileEmptiedThroughItsHandleIsEmptyUnderEveryName},
    {"ADiscardedOutputIsEmptiedAndItsNameRemoved", ADiscardedOutputIsEmptiedAndItsNameRemoved},
    {"ANameOrASecondOpenFileIsTheFileItself", ANameOrASecondOpenFileIsTheFileItself},
    {"MovingAFileRecordHandsItsHandleOver", MovingAFileRecordHandsItsHandleOver},
    {"TheFilesOfTheStandardStreamsAreWrittenThroughThem",
     TheFilesOfTheStandardStreamsAreWrittenThroughThem},
    {"EachLineOfStandardOutputReachesTheSystemAtOnce",
     EachLineOfStandardOutputReachesTheSystemAtOnce},
    {"ALineOfStandardInputIsDiscardedAndTheEndAccepted",
     ALineOfStandardInputIsDiscardedAndTheEndAccepted},
    {"TheSystemsHelpSwitch", TheSystemsHelpSwitch},
    {"ReservedAddressSpaceTakesMemoryAsItIsMadeUsable",
     ReservedAddressSpaceTakesMemoryAsItIsMadeUsable},
    {"ZeroFilledBlocksOfEverySize", ZeroFilledBlocksOfEverySize},
    {"TheMemoryFiguresOfTheMachine", TheMemoryFiguresOfTheMachine},
    {"NoDebuggerInAnOrdinaryRun", NoDebuggerInAnOrdinaryRun},
};

// The name of a case, for the test's listing.
void PrintTo(const TContractCase& Case, std::ostream* Out) { *Out << Case.Name; }

class PlatformContract : public ::testing::TestWithParam<TContractCase> {};

TEST_P(PlatformContract, Holds) {
  // The death tests among the cases write files while the process has threads of its own.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  GetParam().Check();
}

INSTANTIATE_TEST_SUITE_P(ThisSystem, PlatformContract, ::testing::ValuesIn(kContract),
                         [](const ::testing::TestParamInfo<TContractCase>& Info) {
                           return std::string(Info.param.Name);
                         });

}  // namespace
}  // namespace tabulor
