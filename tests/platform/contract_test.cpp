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

#include "platform/platform.h"
#include "records/recfiles.h"
#include "systemfacts.h"
#include "testutil.h"
#include "tool/runprocess.h"

namespace tabulor {
namespace {

using facts::FailureText;
using facts::TFailure;
using testutil::ReadWhole;
using testutil::TTempDir;
using testutil::TTestDir;
using testutil::WriteWhole;

// A name beyond any ANSI code page: Cyrillic, Greek, Chinese and a character outside the BMP.
const std::string kWorldName = "данные-δεδομένα-数据-\xF0\x9F\x93\x8A.har";

std::vector<uint8_t> Pattern(size_t N) {
  std::vector<uint8_t> Bytes(N);
  for (size_t I = 0; I < N; ++I) Bytes[I] = static_cast<uint8_t>((I * 7 + I / 251) & 0xFF);
  return Bytes;
}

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
  const std::vector<uint8_t> Bytes = Pattern((size_t{3} << 20) + 17);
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
  TPlatformFile F;
  ASSERT_FALSE(PlatOpenRead(Dir.File("none.har"), F));
  const std::string Reason = PlatLastErrorText();
  const int Err = errno;
  const std::string Line = "Tabulor: cannot open " + kWorldName + ": the reason";
  EXPECT_EQ(Line + facts::LineEnd() + facts::LineEnd(), facts::StdErrOf([&Line] {
              PlatErrorWriteLine(Line);
              PlatErrorWriteLine("");
            }));
  EXPECT_EQ(Err, errno);
  EXPECT_EQ(Reason, PlatLastErrorText());
  EXPECT_EQ(Reason, PlatFailureText());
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

void AFileEmptiedThroughItsHandleIsEmptyUnderEveryName() {
  TTempDir Dir;
  const std::string Name = Dir.File("table.csv");
  WriteWhole(Name, "an older table\n");
  std::filesystem::create_hard_link(testutil::PathOf(Name), testutil::PathOf(Dir.File("hard.csv")));
  TPlatformFile F;
  TOutputKind Kind = TOutputKind::Other;
  ASSERT_TRUE(PlatCreateOutput(Dir.File("hard.csv"), F, Kind));
  ASSERT_EQ(TOutputKind::RegularFile, Kind);
  EXPECT_EQ("an older table\n", ReadWhole(Name));  // opening empties nothing
  ASSERT_TRUE(PlatWrite(F, "abc", 3));
  ASSERT_TRUE(PlatEmptyFile(F));
  EXPECT_EQ("", ReadWhole(Name));
  EXPECT_EQ("", ReadWhole(Dir.File("hard.csv")));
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
    TOutputKind Kind = TOutputKind::Other;
    ASSERT_TRUE(PlatCreateOutput(Name, F, Kind));
    ASSERT_EQ(TOutputKind::RegularFile, Kind);
    TOutputGuard G;
    ASSERT_TRUE(PlatGuardOutput(F, G, {"linked", "replaced", "refused"}));
    ASSERT_TRUE(PlatEmptyFile(F));
    EXPECT_TRUE(PlatWrite(F, "part of a table", 15));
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

void ANameIsTheOpenFileItLeadsTo() {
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
  };
  const TCase Cases[] = {{"itself", A, TSameness::Same},
                         {"through a dot folder", Dir.Path() + "/./a.har", TSameness::Same},
                         {"a hard link", Dir.File("hard.har"), TSameness::Same},
                         {"another file", B, TSameness::Different},
                         {"a folder", Dir.File("folder"), TSameness::Different},
                         {"missing", Dir.File("missing"), TSameness::Different},
                         {"below a file", A + "/x", TSameness::Different},
                         {"the null device", testing::NullDeviceName(), TSameness::Different},
                         {"empty", "", TSameness::Different}};
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    EXPECT_EQ(Case.Same, PlatNameIsFile(Case.Other, FA));
  }
  // A stream is no file that could be emptied: no name is it.
  TPlatformFile Null;
  ASSERT_TRUE(PlatOpenRead(testing::NullDeviceName(), Null));
  EXPECT_EQ(TSameness::Different, PlatNameIsFile(testing::NullDeviceName(), Null));
  EXPECT_EQ(TSameness::Different, PlatNameIsFile(A, Null));
  EXPECT_TRUE(PlatCloseRead(FA));
  EXPECT_EQ(TSameness::Different, PlatNameIsFile(A, FA));  // a closed file
}

void TwoOpenFilesAreOneFile() {
  TTempDir Dir;
  const std::string A = Dir.File("a.har");
  WriteWhole(A, "text");
  WriteWhole(Dir.File("b.har"), "text");
  std::filesystem::create_hard_link(testutil::PathOf(A), testutil::PathOf(Dir.File("hard.har")));
  TPlatformFile FA;
  ASSERT_TRUE(PlatOpenRead(A, FA));
  struct TCase {
    const char* Name;
    std::string Other;
    TSameness Same;
  };
  const TCase Cases[] = {{"opened again", A, TSameness::Same},
                         {"a hard link", Dir.File("hard.har"), TSameness::Same},
                         {"another file", Dir.File("b.har"), TSameness::Different},
                         {"the null device", testing::NullDeviceName(), TSameness::Different}};
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    TPlatformFile FB;
    ASSERT_TRUE(PlatOpenRead(Case.Other, FB));
    EXPECT_EQ(Case.Same, PlatSameOpenFile(FA, FB));
    EXPECT_EQ(Case.Same, PlatSameOpenFile(FB, FA));
  }
  const TPlatformFile Closed;
  EXPECT_EQ(TSameness::Different, PlatSameOpenFile(FA, Closed));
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
  const std::string End = facts::LineEnd();
  WriteWhole(Out, "before" + End);
  WriteWhole(Err, "error before" + End);
  WriteWhole(Table, "an older table" + End);
  struct TCase {
    std::string Name;
    TOutputKind Kind;
    int Stream;  // 1 standard output, 2 standard error, 0 a file of its own
  };
  const std::vector<TCase> Cases = {
      {Out, TOutputKind::StdStream, 1},
      {Err, TOutputKind::StdStream, 2},
      {Table, TOutputKind::RegularFile, 0},
      {testing::NullDeviceName(), TOutputKind::Other, 0},
  };
  // Each case writes its number; the exit code names one that went wrong.
  EXPECT_EXIT(
      {
        facts::PointStdStream(1, Out);
        facts::PointStdStream(2, Err);
        for (size_t I = 0; I < Cases.size(); ++I) {
          TPlatformFile F;
          TOutputKind Kind = TOutputKind::Other;
          if (!PlatCreateOutput(Cases[I].Name, F, Kind) || Kind != Cases[I].Kind) {
            std::_Exit(10 + static_cast<int>(I));
          }
          const std::string Text = std::to_string(I) + "\n";
          if (!PlatWrite(F, Text.data(), static_cast<int64_t>(Text.size())) || !PlatCloseWrite(F)) {
            std::_Exit(40 + static_cast<int>(I));
          }
        }
        // Closing left the stream open.
        std::_Exit(PlatStdOutWriteLine("the console goes on") ? 0 : 3);
      },
      ::testing::ExitedWithCode(0), "");
  std::string Want[3] = {"", "before" + End, "error before" + End};
  for (size_t I = 0; I < Cases.size(); ++I) {
    if (Cases[I].Stream != 0) Want[Cases[I].Stream] += std::to_string(I) + "\n";
  }
  EXPECT_EQ(Want[1] + "the console goes on" + End, ReadWhole(Out));
  EXPECT_EQ(Want[2], ReadWhole(Err));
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
  const std::string End = facts::LineEnd();
  std::string Many;
  for (int I = 0; I < 20000; ++I) Many += "line " + std::to_string(I) + " " + kWorldName + End;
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
    {"ANameIsTheOpenFileItLeadsTo", ANameIsTheOpenFileItLeadsTo},
    {"TwoOpenFilesAreOneFile", TwoOpenFilesAreOneFile},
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
