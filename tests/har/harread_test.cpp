// Tests of the whole-file reader: housekeeping headers, list order, marking, limits, release.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "har/datafile.h"
#include "har/harfile.h"
#include "records/recfiles.h"
#include "support/memstat.h"
#include "support/mystrucs.h"
#include "support/seams.h"
#include "testhooks.h"
#include "writer/bytes.h"
#include "writer/examples.h"
#include "writer/harheads.h"
#include "writer/harwriter.h"

namespace tabulor {
namespace {

using rectest::kFramings;
using testutil::TMemAvail;
using testutil::TSeam;
using writer::THarWriter;
using writer::THeaderDef;

// A file of these records in one framing, in memory, under a name of its own.
class THarFileOf {
 public:
  THarFileOf(bool Fujitsu, const std::function<void(THarWriter&)>& Write)
      : File_(rectest::TBacking::Memory, hartest::RecordBytes(Fujitsu, Write, false)) {}
  // The two constructors differ in what they start from: this one lays out complete headers, the
  // one above runs a function on the writer, which lets a test write records that form no valid
  // header.
  THarFileOf(bool Fujitsu, const std::vector<THeaderDef>& Heads)
      : File_(rectest::TBacking::Memory, writer::MakeHar(rectest::FramingOf(Fujitsu), Heads)) {}
  [[nodiscard]] const std::string& Name() const { return File_.Name(); }
  // Reading the image changes nothing that a test sees.
  [[nodiscard]] TInSource& Input() const { return File_.Input(); }

 private:
  // Mutable so that a const THarFileOf can hand out the non-const source that a read needs.
  mutable rectest::TTestFile File_;
};

// The result of one ReadHarFile.
struct TResult {
  bool Ok = false;
  bool HadBad = false;
  std::string Msg;
  std::unique_ptr<THarFile> Har;
};
TResult Read(TInSource& In, bool SortHeads = false, bool IgnoreBad = false) {
  TResult R;
  R.Ok = ReadHarFile(In, R.Har, SortHeads, IgnoreBad, R.HadBad, R.Msg);
  return R;
}
// The form that takes a name, which opens the file once.
TResult Read(const std::string& Name) {
  TResult R;
  R.Ok = ReadHarFile(Name, R.Har, false, false, R.HadBad, R.Msg);
  return R;
}

// Names in list order, counted by NHeads. The housekeeping headers that the reader puts into slots
// of their own do not appear, which is what several tests below look at.
std::vector<std::string> ListNames(const THarFile& F) {
  std::vector<std::string> Names;
  Names.reserve(static_cast<size_t>(F.NHeads));
  for (int32_t I = 0; I < F.NHeads; ++I) Names.push_back(F.Heads[static_cast<size_t>(I)]->HeadName);
  return Names;
}

// Strings are stored from index 1 and element 0 is not one of them, so a block of count 3 yields
// two strings.
std::vector<std::string> Strings(const THeadRecz& H) {
  std::vector<std::string> S;
  for (int64_t I = 1; I < BlockCount(H.StringRec); ++I) S.push_back(H.StringRec[I]);
  return S;
}

THeaderDef Note(const std::string& Name, const std::string& LongName = "a note") {
  return writer::StringHeader(Name, LongName, {"line"});
}

// ---- failures of the whole read ----

TEST(ReadHarFile, MissingFile) {
  const rectest::TScopedPath Path;
  const TResult R = Read(Path.Name());
  EXPECT_FALSE(R.Ok);
  EXPECT_EQ("File " + Path.Name() + " does not exist.  [ReadMoreIntoHarFile] [ReadHarFile]", R.Msg);
  EXPECT_EQ(nullptr, R.Har);
}

// Both sides of the limit are tried: one KB less than the file's size is refused, exactly the size
// is enough.
TEST(ReadHarFile, ChecksTheFileSizeAgainstTheMemoryAvailable) {
  // A file of several KB whose headers need almost no memory: one string of 3000 characters.
  const THarFileOf F(true,
                     {writer::StringHeader("TEXT", "one long line", {std::string(3000, 'x')})});
  const int32_t SizeKB = BytesToKB(InSourceBytes(F.Input()));
  // Keeps SizeKB - 1 above zero, so that the refused figure is still a real amount of memory.
  ASSERT_GE(SizeKB, 2);
  {
    const TMemAvail Mem(SizeKB - 1);
    const TResult R = Read(F.Input());
    EXPECT_FALSE(R.Ok);
    EXPECT_EQ(
        "Insufficent Memory to read HAR file " + F.Name() + " [ReadMoreIntoHarFile] [ReadHarFile]",
        R.Msg);
    EXPECT_EQ(nullptr, R.Har);
  }
  const TMemAvail Mem(SizeKB);
  const TResult R = Read(F.Input());
  ASSERT_TRUE(R.Ok) << R.Msg;
  EXPECT_EQ(1, R.Har->NHeads);
}

// A folder's entry that lags behind the file (a link's entry reads 0 bytes on Windows) passes the
// memory check and leaves the reads to the open file's own size: the whole file is read.
TEST(ReadHarFile, AStaleFolderEntryReadsTheWholeFile) {
  const std::vector<THeaderDef> Heads = {
      writer::StringHeader("TEXT", "three lines", {"one", "two", "three"}), Note("NOTE")};
  for (const bool Fujitsu : kFramings) {
    SCOPED_TRACE(rectest::FramingName(Fujitsu));
    const rectest::TTestFile File(rectest::TBacking::Disk,
                                  writer::MakeHar(rectest::FramingOf(Fujitsu), Heads));
    // Both sizes are below the true one: 0 looks like an empty file, and 20 would end the read
    // long before the second header if the reads went by it.
    for (const int64_t EntryBytes : {int64_t{0}, int64_t{20}}) {
      SCOPED_TRACE(EntryBytes);
      const rectest::TStaleFolderEntry Stale(EntryBytes);
      const TResult R = Read(File.Name());
      ASSERT_TRUE(R.Ok) << R.Msg;
      EXPECT_EQ((std::vector<std::string>{"TEXT", "NOTE"}), ListNames(*R.Har));
      EXPECT_EQ((std::vector<std::string>{"one", "two", "three"}), Strings(*R.Har->Heads[0]));
    }
  }
}

TEST(ReadHarFile, RefusesAFileRecordInUse) {
  const THarFileOf F(true, {Note("NOTE")});
  TResult R;
  // The caller has to pass an empty pointer, and a record already there gets the read refused. The
  // pointer still comes back empty, so the caller must not count on the old record after the call.
  R.Har = std::make_unique<THarFile>();
  R.Ok = ReadHarFile(F.Input(), R.Har, false, false, R.HadBad, R.Msg);
  EXPECT_FALSE(R.Ok);
  EXPECT_EQ("pointer should be nil [SafeGetMem] [ReadHarFile]", R.Msg);
  EXPECT_EQ(nullptr, R.Har);
}

TEST(ReadHarFile, FilesThatAreNotHeaderArrayFiles) {
  rectest::TTestFile Empty(rectest::TBacking::Memory, {});
  TResult R = Read(Empty.Input());
  EXPECT_FALSE(R.Ok);
  EXPECT_EQ("Empty file:" + Empty.Name() +
                " [IsWhichLaheyFile] [OpenLaheyFile] [ReadMoreIntoHarFile] [ReadHarFile]",
            R.Msg);
  EXPECT_EQ(nullptr, R.Har);
}

TEST(ReadHarFile, FirstRecordNotAName) {
  // A file begins with the name of its first header, a record of 4 characters. The 6 here are
  // rejected while the file is being opened, before any header is read, and the trail names that
  // step.
  const THarFileOf F(true, [](THarWriter& H) { H.Out.Record(writer::TBytes().Text("SIXSIX", 6)); });
  const TResult R = Read(F.Input());
  EXPECT_FALSE(R.Ok);
  EXPECT_EQ(
      "First record not length 4 [IsWhichLaheyFile] [OpenLaheyFile] [ReadMoreIntoHarFile] "
      "[ReadHarFile]",
      R.Msg);
  EXPECT_EQ(nullptr, R.Har);
}

TEST(ReadHarFile, BadDetailsStopTheReadUnlessIgnored) {
  // The bad header stands between two good ones, so a read that skips it must also find its way
  // past its string records and pick up at AFTR.
  const auto Write = [](THarWriter& H) {
    writer::WriteHeader(H, Note("GOOD"));
    // Written in lower case but reported as BAD1, so the message carries the name as the list
    // would hold it, upper-cased.
    writer::WriteName(H, "bad1");
    writer::WriteDesc(H, {"1C", "SPSE", "strings stored sparse", {2, 1, 4}});
    writer::WriteStrings(H, {.Strings = {"abcd"}, .Len = 4});
    writer::WriteHeader(H, Note("AFTR"));
  };
  for (const bool Fujitsu : kFramings) {
    SCOPED_TRACE(rectest::FramingName(Fujitsu));
    const THarFileOf F(Fujitsu, Write);
    const TResult Stop = Read(F.Input());
    EXPECT_FALSE(Stop.Ok);
    EXPECT_EQ(
        "Bad details at header \"BAD1\"\r\nUnrecognized Storage Method: SPSE [GetIntsExpected] "
        "[GetDesc] [GetHeaderDetails] [GetHeaderRecord] [ReadMoreIntoHarFile] [ReadHarFile]",
        Stop.Msg);
    EXPECT_EQ(nullptr, Stop.Har);

    // With IgnoreBad the read succeeds and leaves no message, so HadBad is the sign that a header
    // was dropped.
    const TResult Skip = Read(F.Input(), false, true);
    ASSERT_TRUE(Skip.Ok) << Skip.Msg;
    EXPECT_TRUE(Skip.HadBad);
    EXPECT_EQ("", Skip.Msg);
    EXPECT_EQ((std::vector<std::string>{"GOOD", "AFTR"}), ListNames(*Skip.Har));

    // Ignoring bad details must not raise the flag by itself: a file with none reports false.
    const THarFileOf Clean(Fujitsu, {Note("GOOD")});
    const TResult Good = Read(Clean.Input(), false, true);
    ASSERT_TRUE(Good.Ok) << Good.Msg;
    EXPECT_FALSE(Good.HadBad);
  }
}

TEST(ReadHarFile, ADataFailureEndsTheReadWithTheWholeTrail) {
  for (const bool Fujitsu : kFramings) {
    SCOPED_TRACE(rectest::FramingName(Fujitsu));
    const THarFileOf F(Fujitsu, [](THarWriter& H) {
      writer::WriteHeader(H, Note("GOOD"));
      writer::WriteName(H, "XYZ1");
      writer::WriteDesc(H, writer::DescMatrix("2I", "ints", 3, 2));
      // Five values for the six cells of a 3 x 2 matrix. The failure comes in the data, after good
      // details, and the trail names the header as well as the routines passed on the way out.
      // GOOD comes before it in the file and is dropped with the rest.
      H.Rec(writer::MatrixBody(1, {.R1 = 1, .R2 = 3, .C1 = 1, .C2 = 2},
                               writer::TBytes().Long(1).Long(2).Long(3).Long(4).Long(5)));
    });
    const TResult R = Read(F.Input());
    EXPECT_FALSE(R.Ok);
    EXPECT_EQ(
        "2I record wrong length [Get2IData] [ReadHeaderData:XYZ1] [ReadMoreIntoHarFile] "
        "[ReadHarFile]",
        R.Msg);
    EXPECT_EQ(nullptr, R.Har);
  }
}

TEST(ReadHarFile, TheListHoldsAtMost10050Headers) {
  // Housekeeping headers have slots of their own and do not count. The memory figure is fixed so
  // that the many small allocations do not each ask the system.
  const TMemAvail Mem(1 << 30);
  std::vector<THeaderDef> Heads;
  Heads.reserve(10052);
  Heads.push_back(writer::HousekeepingHeader("XXCD", {"at noon"}));
  const auto Name4 = [](int I) {
    constexpr std::string_view kDigits = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
    return std::string{'N', kDigits[static_cast<size_t>(I / 1296)],
                       kDigits[static_cast<size_t>(I / 36 % 36)],
                       kDigits[static_cast<size_t>(I % 36)]};
  };
  for (int I = 0; I < 10050; ++I) Heads.push_back(Note(Name4(I)));
  {
    const THarFileOf F(true, Heads);
    const TResult R = Read(F.Input());
    ASSERT_TRUE(R.Ok) << R.Msg;
    ASSERT_EQ(10050, R.Har->NHeads);
    EXPECT_EQ(Name4(0), R.Har->Heads[0]->HeadName);
    EXPECT_EQ(Name4(10049), R.Har->Heads[10049]->HeadName);
    EXPECT_EQ((std::vector<std::string>{"at noon"}), Strings(*R.Har->HeadXXCD));
  }
  // One header over the limit makes the whole read fail instead of giving a list cut at 10050.
  Heads.push_back(Note("LAST"));
  const THarFileOf F(true, Heads);
  const TResult R = Read(F.Input());
  EXPECT_FALSE(R.Ok);
  EXPECT_EQ("Too many headers: max is 10050 [ReadMoreIntoHarFile] [ReadHarFile]", R.Msg);
  EXPECT_EQ(nullptr, R.Har);
}

TEST(ReadHarFile, NothingLeaksWhenAnAllocationFails) {
  std::vector<THeaderDef> Heads = writer::ExampleHeads();
  // Adds a header of the version 3 kind, so that the allocations its reading makes are among those
  // refused.
  THeaderDef V3 =
      writer::RealHeader("V3RE", "version 3", {writer::SetDim("COM", {"a", "b"})}, {1.0, 2.0});
  V3.V3 = true;
  Heads.push_back(V3);
  for (const bool Fujitsu : kFramings) {
    SCOPED_TRACE(rectest::FramingName(Fujitsu));
    const THarFileOf F(Fujitsu, Heads);
    int64_t Allocations = 0;
    {
      // A seam of 0 refuses nothing and serves to count: the number found bounds the loop below.
      const TSeam Off(0);
      const TResult Whole = Read(F.Input());
      ASSERT_TRUE(Whole.Ok) << Whole.Msg;
      Allocations = CheckedAllocations();
    }
    ASSERT_GT(Allocations, 20);
    int64_t Failed = 0;
    // Each pass reads the file from the start and refuses the K-th allocation, so each point at
    // which the reader asks for memory is failed once. The message must contain the cause and end
    // with the outermost routine.
    for (int64_t K = 1; K <= Allocations; ++K) {
      SCOPED_TRACE("allocation " + std::to_string(K));
      const TSeam Seam(K);
      const TResult R = Read(F.Input());
      if (R.Ok) continue;  // the input file's block buffer is optional
      ++Failed;
      EXPECT_EQ(nullptr, R.Har);
      EXPECT_NE(std::string::npos, R.Msg.find("Out of Memory")) << R.Msg;
      EXPECT_TRUE(R.Msg.ends_with(" [ReadHarFile]")) << R.Msg;
    }
    // Only the input file's block buffers (one per opening) may be refused without a failure.
    EXPECT_GE(Failed, Allocations - 3);
  }
}

TEST(ReadMoreIntoHarFile, NeedsAFileRecord) {
  // Starts as true to show that the flag is cleared even when the call is refused at once.
  bool HadBad = true;
  std::string Msg;
  EXPECT_FALSE(ReadMoreIntoHarFile("any", nullptr, false, false, HadBad, Msg));
  EXPECT_FALSE(HadBad);
  EXPECT_EQ("Unexpected Nil Pointer [ReadMoreIntoHarFile]", Msg);
}

// ---- housekeeping headers ----

void ExpectStringHeader(const THeadRecz* H, const std::string& Name, const std::string& LongName,
                        int32_t Length, const std::vector<std::string>& Expected) {
  // In a helper ASSERT returns from the helper alone, which keeps H from being dereferenced when
  // null; the calling test goes on.
  ASSERT_NE(nullptr, H) << Name;
  EXPECT_EQ(Name, H->HeadName);
  EXPECT_EQ(LongName, H->LongName);
  EXPECT_EQ("1C", H->HeadType);
  EXPECT_EQ("FULL", H->StorageMethod);
  EXPECT_EQ(Length, H->StringLength);
  EXPECT_EQ(static_cast<int32_t>(Expected.size()), H->NStrings);
  EXPECT_EQ(Expected, Strings(*H));
  // The text is the count and the string length, for instance "2 length 70" for the supplied XXCR.
  EXPECT_EQ(std::to_string(Expected.size()) + " length " + std::to_string(Length), H->DimsText);
}

TEST(ReadHarFile, SuppliesTheMissingHousekeepingHeaders) {
  for (const bool Fujitsu : kFramings) {
    SCOPED_TRACE(rectest::FramingName(Fujitsu));
    const THarFileOf F(Fujitsu, {Note("ONLY", "the only header")});
    const TResult R = Read(F.Input());
    ASSERT_TRUE(R.Ok) << R.Msg;
    EXPECT_FALSE(R.HadBad);
    EXPECT_EQ("", R.Msg);
    const THarFile& H = *R.Har;
    EXPECT_EQ(Fujitsu ? 0 : 1, H.OldLahey);
    EXPECT_EQ((std::vector<std::string>{"ONLY"}), ListNames(H));
    // The history is supplied without lines while the date, program and compiler get default text,
    // and XXFF is not supplied at all. None of them enters the list, which still holds the one
    // header of the file.
    ExpectStringHeader(H.HeadXXHS.get(), "XXHS", "File History", 60, {});
    ExpectStringHeader(H.HeadXXCD.get(), "XXCD", "Creation Date and Time", 70, {"at unknown time"});
    ExpectStringHeader(H.HeadXXCR.get(), "XXCR", "Creating Program", 70,
                       {"unknown", "HARFILE 8/Apr/2013"});
    ExpectStringHeader(H.HeadXXCP.get(), "XXCP",
                       "compiler used to make EXE which created this file", 6, {CompilerWord()});
    EXPECT_EQ("", H.HeadXXCP->OrigType);
    EXPECT_EQ(nullptr, H.HeadXXFF);
    EXPECT_EQ(0.0, H.TotalReals);
    EXPECT_EQ(0, H.TrumbelFile);
  }
}

TEST(ReadHarFile, KeepsTheFilesOwnHousekeepingHeaders) {
  using writer::HousekeepingHeader;
  for (const bool Fujitsu : kFramings) {
    SCOPED_TRACE(rectest::FramingName(Fujitsu));
    {
      // The housekeeping headers stand before and after an ordinary one and in no special order,
      // since they must be known by name and not by place. All five slots then hold the file's own
      // strings.
      const THarFileOf F(
          Fujitsu,
          {HousekeepingHeader("XXCR", {"myprog", "v1"}), HousekeepingHeader("XXCP", {"FORTRN"}),
           Note("NOTE"), HousekeepingHeader("XXHS", {"made by hand"}),
           HousekeepingHeader("XXCD", {"at noon"}), writer::StringHeader("XXFF", "", {"ff"})});
      const TResult R = Read(F.Input());
      ASSERT_TRUE(R.Ok) << R.Msg;
      EXPECT_EQ((std::vector<std::string>{"NOTE"}), ListNames(*R.Har));
      EXPECT_EQ((std::vector<std::string>{"myprog", "v1"}), Strings(*R.Har->HeadXXCR));
      EXPECT_EQ((std::vector<std::string>{"FORTRN"}), Strings(*R.Har->HeadXXCP));
      EXPECT_EQ((std::vector<std::string>{"made by hand"}), Strings(*R.Har->HeadXXHS));
      EXPECT_EQ((std::vector<std::string>{"at noon"}), Strings(*R.Har->HeadXXCD));
      ASSERT_NE(nullptr, R.Har->HeadXXFF);
      EXPECT_EQ((std::vector<std::string>{"ff"}), Strings(*R.Har->HeadXXFF));
    }
    {
      // Without its own "XXCR" the file's "XXCP" is replaced along with the supplied one.
      const THarFileOf F(Fujitsu, {HousekeepingHeader("XXCP", {"FORTRN"}), Note("NOTE")});
      const TResult R = Read(F.Input());
      ASSERT_TRUE(R.Ok) << R.Msg;
      EXPECT_EQ((std::vector<std::string>{"unknown", "HARFILE 8/Apr/2013"}),
                Strings(*R.Har->HeadXXCR));
      EXPECT_EQ((std::vector<std::string>{CompilerWord()}), Strings(*R.Har->HeadXXCP));
    }
    {
      // A housekeeping name met twice: the later header takes the slot.
      const THarFileOf F(Fujitsu, {HousekeepingHeader("XXCD", {"at first"}), Note("NOTE"),
                                   HousekeepingHeader("XXCD", {"at second"})});
      const TResult R = Read(F.Input());
      ASSERT_TRUE(R.Ok) << R.Msg;
      EXPECT_EQ((std::vector<std::string>{"at second"}), Strings(*R.Har->HeadXXCD));
      EXPECT_EQ(1, R.Har->NHeads);
    }
  }
}

TEST(CompleteHarFile, SumsTheRealValuesOfTheList) {
  THeaderDef R2;
  R2.Name = "MAT2";
  R2.Type = "2R";
  R2.Dims = {3, 4};
  R2.Reals = std::vector<double>(12, 1.5);
  const THarFileOf F(true, {writer::RealHeader("ARR1", "six",
                                               {writer::SetDim("A", {"a1", "a2"}),
                                                writer::SetDim("B", {"b1", "b2", "b3"})},
                                               {1, 2, 3, 4, 5, 6}),
                            R2, writer::IntVectorHeader("INTS", "not real", {1, 2, 3})});
  const TResult R = Read(F.Input());
  ASSERT_TRUE(R.Ok) << R.Msg;
  // TotalReals is the number of real values, not their sum: 6 from ARR1 and 12 from MAT2 make 18,
  // where the values themselves would add up to 39. The integer header adds nothing.
  EXPECT_EQ(18.0, R.Har->TotalReals);
  std::string Msg;
  EXPECT_FALSE(CompleteHarFile(nullptr, false, Msg));
  EXPECT_EQ("Unexpected Nil Pointer [CompleteHarFile]", Msg);
}

TEST(Create1C, MakesAStringHeaderThatTakesOverTheStrings) {
  std::unique_ptr<THeadRecz> Slot;
  std::string Msg;
  TPStrVec Vec;
  ASSERT_TRUE(AllocPStrVec(Vec, 2, Msg)) << Msg;
  Vec[1] = "one";
  Vec[2] = "two";
  // The name is upper-cased and the long name trimmed at both ends. Vec is handed over, so it is
  // empty afterwards and can be allocated again for the second call.
  ASSERT_TRUE(Create1C(Slot, "abcd", "  Two lines ", Vec, 2, 10, Msg)) << Msg;
  EXPECT_FALSE(Vec);
  ASSERT_NE(nullptr, Slot);
  ExpectStringHeader(Slot.get(), "ABCD", "Two lines", 10, {"one", "two"});
  EXPECT_EQ(1, Slot->NDim);

  // A header already in the slot is replaced.
  ASSERT_TRUE(AllocPStrVec(Vec, 0, Msg)) << Msg;
  ASSERT_TRUE(Create1C(Slot, "EFGH", "none", Vec, 0, 5, Msg)) << Msg;
  ExpectStringHeader(Slot.get(), "EFGH", "none", 5, {});
}

TEST(SetCreationDateHeader, ReplacesAndRefuses) {
  THarFile F;
  std::string Msg;
  ASSERT_TRUE(SetCreationDateHeader(&F, "unknown time", Msg)) << Msg;
  // The second call must replace the header, not add a line. The text given is put behind "at ".
  ASSERT_TRUE(SetCreationDateHeader(&F, "12:00 on 1 May", Msg)) << Msg;
  EXPECT_EQ((std::vector<std::string>{"at 12:00 on 1 May"}), Strings(*F.HeadXXCD));
  // Sets two headers in one call: XXCR, with the program's name and a fixed second line, and XXCP.
  ASSERT_TRUE(SetCreatingProgHeader(&F, "maker", Msg)) << Msg;
  EXPECT_EQ((std::vector<std::string>{"maker", "HARFILE 8/Apr/2013"}), Strings(*F.HeadXXCR));
  EXPECT_EQ((std::vector<std::string>{CompilerWord()}), Strings(*F.HeadXXCP));
  ASSERT_TRUE(CreateHistoryHeader(&F, Msg)) << Msg;
  // A plain pointer kept to compare identity: calling again must leave the same header in place,
  // unlike the date, which is replaced.
  THeadRecz* History = F.HeadXXHS.get();
  ASSERT_TRUE(CreateHistoryHeader(&F, Msg)) << Msg;
  EXPECT_EQ(History, F.HeadXXHS.get()) << "a history present is kept";

  EXPECT_FALSE(SetCreationDateHeader(nullptr, "x", Msg));
  EXPECT_EQ("Unexpected Nil Pointer [SetCreationDateHeader]", Msg);
  EXPECT_FALSE(SetCreatingProgHeader(nullptr, "x", Msg));
  EXPECT_EQ("Unexpected Nil Pointer [SetCreatingProgHeader]", Msg);
  EXPECT_FALSE(CreateHistoryHeader(nullptr, Msg));
  EXPECT_EQ("Unexpected Nil Pointer [CreateHistoryHeader]", Msg);
}

TEST(CompilerWord, SixUpperCaseCharactersNamingTheCompiler) {
  const std::string Word = CompilerWord();
  // XXCP is a header of strings of length 6, so the name is filled up with blanks to that length.
  ASSERT_EQ(6U, Word.size());
#if defined(__clang__)
  EXPECT_EQ("CLANG ", Word);
#elif defined(__GNUC__)
  EXPECT_EQ("GCC   ", Word);
#elif defined(_MSC_VER)
  EXPECT_EQ("MSVC  ", Word);
#endif
  for (const char C : Word) EXPECT_TRUE((C >= 'A' && C <= 'Z') || C == ' ') << Word;
}

// ---- list order ----

TEST(ReadHarFile, MovesTheXXHeadersToTheFront) {
  struct TCase {
    const char* Name;
    std::vector<std::string> File;
    std::vector<std::string> List;
  };
  // Each XX header is taken from the back and put behind those already leading, so the moved ones
  // come out in reverse: XXAB before XXZZ in the file gives XXZZ, XXAB. In the mixed case XXCD is
  // missing from the result because it goes to its housekeeping slot. A single X, as in XAAA, does
  // not count.
  const std::vector<TCase> Cases = {
      {"mixed", {"AAAA", "XXAB", "BBBB", "XXCD", "XXZZ"}, {"XXZZ", "XXAB", "AAAA", "BBBB"}},
      {"two together at the end",
       {"AAAA", "BBBB", "XXAB", "XXZZ"},
       {"XXZZ", "XXAB", "AAAA", "BBBB"}},
      {"leading ones keep their places",
       {"XXB1", "XXA1", "AAAA", "XXC1", "BBBB", "XXD1"},
       {"XXB1", "XXA1", "XXD1", "XXC1", "AAAA", "BBBB"}},
      {"names are upper-cased first",
       {"AAAA", "XxAB", "XAAA", "xXQQ"},
       {"XXQQ", "XXAB", "AAAA", "XAAA"}},
      {"none", {"CCCC", "AAAA"}, {"CCCC", "AAAA"}},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    std::vector<THeaderDef> Heads;
    for (const std::string& N : C.File) Heads.push_back(Note(N));
    const THarFileOf F(true, Heads);
    const TResult R = Read(F.Input());
    ASSERT_TRUE(R.Ok) << R.Msg;
    EXPECT_EQ(C.List, ListNames(*R.Har));
  }
}

// The reordering step by step, as moving each "XX" header from the back to the front does it.
std::vector<std::string> MoveStepByStep(std::vector<std::string> L) {
  const auto XX = [&L](int64_t I) { return L[static_cast<size_t>(I - 1)].starts_with("XX"); };
  const int64_t N = std::ssize(L);
  // First is the first place not yet held by a leading XX header, K the place being looked at from
  // the back. An empty list starts with First 1 and K 0 and leaves the loop before L is read.
  int64_t First = 1;
  int64_t K = N;
  for (;;) {
    while (First < N && XX(First)) ++First;
    if (First >= K) break;
    if (XX(K)) {
      // Lifts the header at K to First and shifts those between back by one. K stays, because the
      // header that stood before it has moved into its place and is still to be looked at. AA,
      // XX1, BB, XX2 becomes XX2, AA, XX1, BB and then XX2, XX1, AA, BB.
      std::rotate(L.begin() + First - 1, L.begin() + K - 1, L.begin() + K);
      continue;
    }
    if (--K == 0) break;
  }
  return L;
}

THarFile FileOfNames(const std::vector<std::string>& Names) {
  THarFile F;
  for (const std::string& N : Names) {
    F.Heads.push_back(std::make_unique<THeadRecz>());
    F.Heads.back()->HeadName = N;
  }
  F.NHeads = static_cast<int32_t>(Names.size());
  return F;
}

TEST(MoveXXToFront, AgreesWithMovingOneHeaderAtATime) {
  // A fixed seed gives the same 400 lists on each run. Lengths run from 0 to 11, and the index in
  // each name makes them distinct, so a wrong order cannot hide behind equal names.
  std::mt19937 Rng(20240501);
  for (int Trial = 0; Trial < 400; ++Trial) {
    const int N = static_cast<int>(Rng() % 12);
    std::vector<std::string> Names;
    for (int I = 0; I < N; ++I) {
      const bool IsXX = Rng() % 2 == 0;
      Names.push_back((IsXX ? "XX" : "AB") + std::to_string(I));
    }
    SCOPED_TRACE("trial " + std::to_string(Trial));
    THarFile F = FileOfNames(Names);
    MoveXXToFront(F);
    EXPECT_EQ(MoveStepByStep(Names), ListNames(F));
  }
}

TEST(sortheaders, SortsTheHeadersBehindTheXXHeaders) {
  struct TCase {
    const char* Name;
    std::vector<std::string> In;
    std::vector<std::string> Out;
  };
  // XX headers come first although X sorts after A or M, and are sorted among themselves. The rest
  // goes by bytes: # before capitals before small letters, and "A" before "A   " before "AB",
  // because a shorter name precedes its extension and a blank is below B.
  const std::vector<TCase> Cases = {
      {"design example", {"XXQQ", "ZZZZ", "AAAA", "MMMM"}, {"XXQQ", "AAAA", "MMMM", "ZZZZ"}},
      {"moves XX first", {"ZZZZ", "XXB1", "AAAA", "XXA1"}, {"XXA1", "XXB1", "AAAA", "ZZZZ"}},
      {"every header XX: all sorted", {"XXZZ", "XXAA", "XXMM"}, {"XXAA", "XXMM", "XXZZ"}},
      {"byte order",
       {"a   ", "B   ", "#1  ", "A   ", "AB", "A"},
       {"#1  ", "A", "A   ", "AB", "B   ", "a   "}},
      {"duplicates", {"CC", "AA", "CC", "BB", "AA"}, {"AA", "AA", "BB", "CC", "CC"}},
      {"one", {"ONE"}, {"ONE"}},
      {"none", {}, {}},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    THarFile F = FileOfNames(C.In);
    std::string Msg = "stale";
    ASSERT_TRUE(sortheaders(&F, Msg));
    EXPECT_EQ("", Msg);
    EXPECT_EQ(C.Out, ListNames(F));
  }
  std::mt19937 Rng(7);
  for (int Trial = 0; Trial < 50; ++Trial) {
    std::vector<std::string> Names;
    const int N = static_cast<int>(Rng() % 300);
    Names.reserve(static_cast<size_t>(N));
    // A letter and a number never start with XX, so plain std::sort gives the expected list. Names
    // are drawn from 26,000 possible ones and can repeat.
    for (int I = 0; I < N; ++I)
      Names.push_back(std::string(1, static_cast<char>('A' + Rng() % 26)) +
                      std::to_string(Rng() % 1000));
    THarFile F = FileOfNames(Names);
    std::string Msg;
    ASSERT_TRUE(sortheaders(&F, Msg));
    std::sort(Names.begin(), Names.end());
    EXPECT_EQ(Names, ListNames(F)) << "trial " << Trial;
  }
  std::string Msg;
  EXPECT_FALSE(sortheaders(nullptr, Msg));
  EXPECT_EQ("Error in [sortheaders]", Msg);
}

TEST(ReadHarFile, SortsOnRequest) {
  const THarFileOf F(false, {Note("XXQQ"), Note("ZZZZ"), Note("AAAA"), Note("MMMM")});
  const TResult Sorted = Read(F.Input(), true);
  ASSERT_TRUE(Sorted.Ok) << Sorted.Msg;
  EXPECT_EQ((std::vector<std::string>{"XXQQ", "AAAA", "MMMM", "ZZZZ"}), ListNames(*Sorted.Har));
  const TResult AsIs = Read(F.Input(), false);
  ASSERT_TRUE(AsIs.Ok) << AsIs.Msg;
  EXPECT_EQ((std::vector<std::string>{"XXQQ", "ZZZZ", "AAAA", "MMMM"}), ListNames(*AsIs.Har));
}

// ---- marking ----

TEST(IsTrumbelHistory, TheFirstHistoryLineTrimmedAndUpperCased) {
  struct TCase {
    const char* Name;
    std::vector<std::string> History;
    bool Expected;
  };
  // The mark must open the first line once blanks and control characters are trimmed; what follows
  // it does not matter, nor does case. A history header with no lines is tried as well, since
  // there is no first string to look at.
  const std::vector<TCase> Cases = {
      {"blanks then lower case", {"  #trumbel made this", "more"}, true},
      {"control characters trimmed", {"\t\x01#TRUMBEL"}, true},
      {"exactly the mark", {"#TrUmBeL"}, true},
      {"short of the mark", {"#TRUMBE"}, false},
      {"something before it", {"x#TRUMBEL"}, false},
      {"only in the second line", {"history", "#TRUMBEL"}, false},
      {"no lines", {}, false},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    const THarFileOf F(true, {writer::HousekeepingHeader("XXHS", C.History), Note("NOTE")});
    const TResult R = Read(F.Input());
    ASSERT_TRUE(R.Ok) << R.Msg;
    EXPECT_EQ(C.Expected, IsTrumbelHistory(R.Har.get()));
    EXPECT_EQ(C.Expected ? 1 : 0, R.Har->TrumbelFile);
  }
  EXPECT_FALSE(IsTrumbelHistory(nullptr));
  // A file record with no history header at all, as opposed to one without lines.
  THarFile NoHistory;
  EXPECT_FALSE(IsTrumbelHistory(&NoHistory));
}

TEST(MarkTrumbelHeads, MarksLongNamesEndingInPOrC) {
  // The mark is the last three characters and in lower case. "(c)" alone is long enough, while
  // "(C)" and a mark at the start count for nothing.
  const std::vector<THeaderDef> Heads = {Note("FLOW", "Flows (c)"), Note("PRIC", "Prices (p)"),
                                         Note("PLAN", "Plain"),     Note("SHRT", "(c)"),
                                         Note("UPPR", "Flows (C)"), Note("MIDL", "(c) first")};
  for (const bool Trumbel : {true, false}) {
    SCOPED_TRACE(Trumbel ? "history of the mark" : "other history");
    std::vector<THeaderDef> All = {
        writer::HousekeepingHeader("XXHS", {Trumbel ? "#TRUMBEL" : "#OTHER"})};
    All.insert(All.end(), Heads.begin(), Heads.end());
    const THarFileOf F(true, All);
    const TResult R = Read(F.Input());
    ASSERT_TRUE(R.Ok) << R.Msg;
    std::string Marks;
    for (int32_t I = 0; I < R.Har->NHeads; ++I) {
      const char M = R.Har->Heads[static_cast<size_t>(I)]->TailMark;
      // TailMark is 0 where none was given; a dash keeps the place in the string, so "cp-c--"
      // reads off the six headers in order.
      Marks.push_back(M == 0 ? '-' : M);
    }
    EXPECT_EQ(Trumbel ? "cp-c--" : "------", Marks);
  }
  // A mark already given stays.
  THarFile F = FileOfNames({"KEEP"});
  F.Heads[0]->LongName = "ends (c)";
  // The long name would give 'c', so the 'p' shows whether the mark is overwritten.
  F.Heads[0]->TailMark = 'p';
  std::string Msg;
  TPStrVec Lines;
  ASSERT_TRUE(AllocPStrVec(Lines, 1, Msg)) << Msg;
  Lines[1] = "#TRUMBEL";
  // Without this history the file would not qualify and the mark would stay for the wrong reason;
  // the check of TrumbelFile below confirms that it did.
  ASSERT_TRUE(Create1C(F.HeadXXHS, "XXHS", "File History", Lines, 1, 60, Msg)) << Msg;
  MarkTrumbelHeads(F);
  EXPECT_EQ(1, F.TrumbelFile);
  EXPECT_EQ('p', F.Heads[0]->TailMark);
}

// ---- release ----

TEST(FreeHarData, ReleasesEverythingAndEmptiesThePointer) {
  const THarFileOf F(true, writer::ExampleHeads());
  TResult R = Read(F.Input());
  ASSERT_TRUE(R.Ok) << R.Msg;
  std::string Msg = "stale";
  EXPECT_TRUE(FreeHarData(R.Har, Msg));
  EXPECT_EQ(nullptr, R.Har);
  EXPECT_EQ("", Msg);
  EXPECT_TRUE(FreeHarData(R.Har, Msg)) << "an empty pointer succeeds";

  std::unique_ptr<THeadRecz> Slot = std::make_unique<THeadRecz>();
  ASSERT_TRUE(AllocPStrVec(Slot->StringRec, 3, Msg));
  EXPECT_TRUE(FreeHead(Slot, Msg));
  EXPECT_EQ(nullptr, Slot);
  EXPECT_TRUE(FreeHead(Slot, Msg));
}

}  // namespace
}  // namespace tabulor
