// Whole-tool runs of the built executable on files made by the project's writer.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/platform.h"
#include "tool/buildinfo.h"
#include "tool/runprocess.h"
#include "tool/runtool.h"
#include "writer/examples.h"
#include "writer/harheads.h"
#include "writer/harwriter.h"
#include "writer/recwriter.h"

namespace tabulor {
namespace {

using testing::RunTool;
using testing::TRun;
using testing::TScratchDir;
using writer::IntVectorHeader;
using writer::SetHeader;
using writer::StringHeader;
using writer::TFraming;
using writer::THeaderDef;

// The usage text is kept once and shared: ErrorTail puts it after a message and HelpLines begins
// with it. The lines are compared whole, so their leading blanks count, and a change to the tool's
// wording needs just this one edit to keep the refusal tests and the help test in step.
const std::vector<std::string> kUsage = {
    "Tabulor: prepares 3-column table relating two sets L and R,",
    "which each map to a 3rd set M.",
    "  Example:",
    "Tabulor OLD.HAR Left2Middle Right2Middle Out.CSV",
    "  Above,",
    "OLD.HAR is the existing input file which contains the following 2 mappings:",
    " Left2Middle  is the name of a mapping from set L to set M.",
    " Right2Middle is the name of a mapping from set R to set M.",
    "Out.CSV is a text output file that you can read into Excel.",
    "  Note, to avoid problems, please ensure first that you can see both mappings",
    "with Gridlook's Aggregation..Choose Mappings command,",
    "and that both mappings map to the same set."};

// The lines that StopWithError writes after whatever came before.
std::vector<std::string> ErrorTail(const std::string& Message) {
  // The message stands at index 1, between two blank lines, and the 12 usage lines follow, so a
  // one-line message gives 15 lines. RefusedHeaderShowsItsWholeTrail relies on these positions
  // when it inserts the further lines of a longer message at index 2.
  std::vector<std::string> Lines = {"", "Error: " + Message, ""};
  Lines.insert(Lines.end(), kUsage.begin(), kUsage.end());
  return Lines;
}

// What --help writes: the usage text, then the options; the system's own help switch, where it
// has one, is listed with the others.
std::vector<std::string> HelpLines() {
  std::vector<std::string> Lines = kUsage;
  const std::string Switch(PlatHelpSwitch());
  // The help line depends on whether the platform has a switch of its own. With a two-character
  // switch such as /? the text keeps its column: the six blanks after -h become a comma, a blank,
  // the switch and two blanks.
  Lines.insert(Lines.end(), {"", "Options, in place of the four parameters:",
                             Switch.empty() ? "  --help, -h      writes this text"
                                            : "  --help, -h, " + Switch + "  writes this text",
                             "  --version       writes the version, the system and the compiler",
                             "  --list FILE     lists the sets and the mappings that FILE holds"});
  return Lines;
}

// A is taken by value, so the caller's list stays as it was and a call such as Lines =
// Concat(Lines, ...) works. The lines of B come after those of A, which is how the tests put the
// expected console lines before an error tail.
std::vector<std::string> Concat(std::vector<std::string> A, const std::vector<std::string>& B) {
  A.insert(A.end(), B.begin(), B.end());
  return A;
}

// The worked example: L = a, b, c and R = p, q mapped to M = x, y.
std::vector<THeaderDef> WorkedExample() {
  // MAP1 holds positions in M counted from 1, so {1, 2, 1} sends a and c to x and b to y. MAP2
  // holds element names instead, and its "Y" checks that they are matched without regard to case:
  // p and q both go to y. MAP2 is the last header, so the tests that cut bytes off the end of the
  // file damage that one and leave the headers before it whole.
  return {SetHeader("SETL", "L", "left", {"a", "b", "c"}),
          SetHeader("SETM", "M", "middle", {"x", "y"}), SetHeader("SETR", "R", "right", {"p", "q"}),
          IntVectorHeader("MAP1", "Mapping L2M from L(3) to M(2)", {1, 2, 1}),
          StringHeader("MAP2", "Mapping R2M from R(2) to M(2)", {"y", "Y"})};
}

// The heading gives the size and name of the source set of mapping 1, of M, and of the source set
// of mapping 2. Then comes one row for each element of M, in M's order. Each source element is
// written with a blank before it, so a cell with no elements is empty: nothing of R leads to x.
// Rows end in CR LF on every platform, which is why the tests compare this text with the file's
// raw bytes.
const std::string kWorkedTable =
    "\"3 L\",\"2 M\",\"2 R\"\r\n"
    "\" a c\",\"x\",\"\"\r\n"
    "\" b\",\"y\",\" p q\"\r\n";

// Writes Heads as a Header Array file into the scratch folder and returns its full path. The tests
// mostly ignore the path and give the tool the bare name, which works because RunTool makes that
// folder the current one.
std::string Save(const TScratchDir& Dir, const std::string& Name,
                 const std::vector<THeaderDef>& Heads, TFraming Framing = TFraming::Fujitsu) {
  std::string Err;
  const std::string Path = Dir.File(Name);
  // EXPECT and not ASSERT, because ASSERT returns from the function without a value and this one
  // returns a string. After a failed save the test goes on and the tool's own complaint about the
  // file follows in the log.
  EXPECT_TRUE(writer::SaveHar(Path, Framing, Heads, Err)) << Err;
  return Path;
}

// The console lines of a complete run of the worked example on Input, the table going to Output.
std::vector<std::string> WorkedConsole(const std::string& Input, const std::string& Output) {
  // Input and Output appear exactly as they were given on the command line, without being made
  // into full paths. The flavour is fixed, so this list fits files saved with the Fujitsu framing.
  // With an empty Output the last line ends in a blank, and the standard output test completes it
  // with the name it used.
  return {"Opened HAR file " + Input + "     flavour: New Fujitsu",
          "Seeking mappings L2M and R2M",
          "Found following mappings on file: " + Input,
          "   Mapping L2M from L(3) to M(2)",
          "   Mapping R2M from R(2) to M(2)",
          "Finished OK, created file " + Output};
}

// The worked example's table rows as OutLines shows them.
std::vector<std::string> WorkedRows() { return testing::SplitLines(kWorkedTable); }

// Runs the same headers in both record framings. The flavour named on the first line is the one
// difference allowed; the other console lines and the table must be the same.
TEST(Tabulor, WorkedExampleWritesTheTableAndTheConsoleLines) {
  struct TCase {
    const char* Name;
    TFraming Framing;
    const char* Flavour;
  };
  const TCase Cases[] = {{"fujitsu", TFraming::Fujitsu, "New Fujitsu"},
                         {"lahey", TFraming::Lahey, "Old Lahey"}};
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    // A new folder for each case, so that an out.csv left by the first framing cannot make the
    // second one pass.
    TScratchDir Dir;
    Save(Dir, "in.har", WorkedExample(), Case.Framing);
    const TRun Run = RunTool(Dir, {"in.har", "L2M", "R2M", "out.csv"});
    EXPECT_EQ(0, Run.ExitCode) << Run.Out << Run.Err;
    // OutLines drops a CR at the end of a line, so this list holds whether the system ends console
    // lines with LF or CR LF. The table gets no such allowance, since ReadWhole reads it in
    // binary.
    const std::vector<std::string> Expected = {
        std::string("Opened HAR file in.har     flavour: ") + Case.Flavour,
        "Seeking mappings L2M and R2M",
        "Found following mappings on file: in.har",
        "   Mapping L2M from L(3) to M(2)",
        "   Mapping R2M from R(2) to M(2)",
        "Finished OK, created file out.csv"};
    EXPECT_EQ(Expected, Run.OutLines());
    EXPECT_EQ(kWorkedTable, testing::ReadWhole(Dir.File("out.csv")));
    EXPECT_EQ("", Run.Err);
  }
}

// The example of the README gives these bytes on every platform.
TEST(Tabulor, ReadmeExampleTable) {
  // The sizes in the heading can be checked against the rows: 4 + 4 + 2 elements of COM make 10,
  // and 2 + 4 + 2 of IND make 8. ExampleHeads also feeds the listing test, so a change to those
  // headers has to be carried into both.
  TScratchDir Dir;
  Save(Dir, "example.har", writer::ExampleHeads());
  const TRun Run = RunTool(Dir, {"example.har", "COM2SEC", "IND2SEC", "table.csv"});
  EXPECT_EQ(0, Run.ExitCode) << Run.Out << Run.Err;
  EXPECT_EQ(
      "\"10 COM\",\"3 SEC\",\"8 IND\"\r\n"
      "\" Grains Livestock Coal OilGas\",\"Primary\",\" Farming Mining\"\r\n"
      "\" Food Textiles Chemicals Metals\",\"Secondary\",\" FoodProc Clothing ChemInd "
      "MetalInd\"\r\n"
      "\" TradeSvc Transport\",\"Services\",\" Trade Transport\"\r\n",
      testing::ReadWhole(Dir.File("table.csv")));
}

// All refusals run in one folder. That lets the checks after the loop speak for the whole set of
// cases: none of them may leave an out.csv behind or change the size of in.har.
TEST(Tabulor, StopsWithErrorAndUsage) {
  TScratchDir Dir;
  Save(Dir, "in.har", WorkedExample());
  Save(Dir, "nomaps.har", {SetHeader("SETL", "L", "left", {"a", "b", "c"})});
  {
    // The worked example with a second target set N and a mapping R2N to it. L2M and R2N are then
    // both valid by themselves but lead to different sets, which gives the refusal about
    // destination sets something to act on.
    std::vector<THeaderDef> Heads = WorkedExample();
    Heads.push_back(SetHeader("SETN", "N", "other", {"n1", "n2"}));
    Heads.push_back(IntVectorHeader("MAP3", "Mapping R2N from R(2) to N(2)", {1, 2}));
    Save(Dir, "other.har", Heads);
  }
  {
    // Both streams are temporaries, destroyed at the end of their statements, so the files are
    // written and closed before the tool opens them. The second statement writes nothing and
    // leaves a file of 0 bytes.
    std::ofstream(Dir.File("text.txt")) << "not a header array file\n";
    std::ofstream(Dir.File("empty.har"));
  }
  const std::string Opened = "Opened HAR file in.har     flavour: New Fujitsu";
  const std::vector<std::string> Listing = {
      Opened, "Seeking mappings L2M and NOPE", "Found following mappings on file: in.har",
      "   Mapping L2M from L(3) to M(2)", "   Mapping R2M from R(2) to M(2)"};
  // Before and Message are kept apart because the tool first writes what it has done so far and
  // then the error tail. Err defaults to an empty list, so a case that does not set it demands
  // that standard error stays empty.
  struct TCase {
    const char* Name;
    std::vector<std::string> Args;
    std::vector<std::string> Before;  // console lines before the error tail
    std::string Message;
    std::vector<std::string> Err = {};  // standard error, line by line
  };
  // The three cases with a wrong number of parameters have no "Opened" line, even where in.har is
  // named: the count is refused before the file is read. In "one name given twice", l2m is
  // accepted as mapping 1 and L2M then fails as mapping 2. The last case spells the input's name
  // differently, ./in.har against in.har, so comparing the two texts would not be enough to catch
  // it.
  const std::vector<TCase> Cases = {
      {"none", {}, {}, "Too few parameters - 4 are needed"},
      {"three", {"in.har", "L2M", "R2M"}, {}, "Too few parameters - 4 are needed"},
      {"five", {"in.har", "L2M", "R2M", "out.csv", "x"}, {}, "Too many parameters - 4 are needed"},
      {"missing input",
       {"gone.har", "L2M", "R2M", "out.csv"},
       {},
       "Cannot locate file: gone.har",
       {"Tabulor: cannot open gone.har: " + testing::NoSuchFileText()}},
      {"not a header array file",
       {"text.txt", "L2M", "R2M", "out.csv"},
       {"Input file \"text.txt\" is not a Header Array file."},
       "File record too long [IsWhichLaheyFile]"},
      {"empty file",
       {"empty.har", "L2M", "R2M", "out.csv"},
       {"Input file \"empty.har\" is not a Header Array file."},
       "Empty file:empty.har [IsWhichLaheyFile]"},
      {"no mappings",
       {"nomaps.har", "L2M", "R2M", "out.csv"},
       {"Opened HAR file nomaps.har     flavour: New Fujitsu"},
       "Found no valid mappings on file: nomaps.har"},
      {"mapping 1 missing",
       {"in.har", "NOPE", "R2M", "out.csv"},
       {Opened, "Seeking mappings NOPE and R2M", "Found following mappings on file: in.har",
        "   Mapping L2M from L(3) to M(2)", "   Mapping R2M from R(2) to M(2)"},
       "Did not locate mapping 1 NOPE"},
      {"mapping 2 missing",
       {"in.har", "L2M", "NOPE", "out.csv"},
       Listing,
       "Did not locate mapping 2 NOPE"},
      {"one name given twice",
       {"in.har", "l2m", "L2M", "out.csv"},
       {Opened, "Seeking mappings l2m and L2M", "Found following mappings on file: in.har",
        "   Mapping L2M from L(3) to M(2)", "   Mapping R2M from R(2) to M(2)"},
       "Did not locate mapping 2 L2M"},
      {"different destination sets",
       {"other.har", "L2M", "R2N", "out.csv"},
       {"Opened HAR file other.har     flavour: New Fujitsu", "Seeking mappings L2M and R2N",
        "Found following mappings on file: other.har", "   Mapping L2M from L(3) to M(2)",
        "   Mapping R2M from R(2) to M(2)", "   Mapping R2N from R(2) to N(2)"},
       "The 2 mappings have different destination sets."},
      {"output names the input",
       {"in.har", "L2M", "R2M", "./in.har"},
       {Opened, "Seeking mappings L2M and R2M", "Found following mappings on file: in.har",
        "   Mapping L2M from L(3) to M(2)", "   Mapping R2M from R(2) to M(2)"},
       "Output file ./in.har is the input file; choose another name."},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    const TRun Run = RunTool(Dir, Case.Args);
    EXPECT_EQ(1, Run.ExitCode);
    EXPECT_EQ(Concat(Case.Before, ErrorTail(Case.Message)), Run.OutLines());
    // A file that opens but holds no Header Array file has no system reason to give.
    EXPECT_EQ(Case.Err, testing::SplitLines(Run.Err));
  }
  // The file must be absent and not merely empty: a refused run may not create its output at all.
  EXPECT_FALSE(std::filesystem::exists(Dir.File("out.csv")));
  // The expected size comes from building the same headers in memory. Had the run with ./in.har as
  // output opened that file for writing, the size would have changed.
  EXPECT_EQ(writer::MakeHar(TFraming::Fujitsu, WorkedExample()).size(),
            std::filesystem::file_size(Dir.File("in.har")));
}

// The same bytes must give the same result whether the tool can seek in its input or gets it once
// from a pipe. Names that lead to standard input exist on POSIX systems; on Windows that list is
// empty and the three fixed cases are what runs.
TEST(Tabulor, InputsThatAreNotRegularFilesRunAsFilesOfTheirName) {
  TScratchDir Dir;
  const std::vector<uint8_t> Har = writer::MakeHar(TFraming::Fujitsu, WorkedExample());
  const std::string Bytes(Har.begin(), Har.end());
  const std::string Text = "not a header array file\n";
  // An empty Input asks for a named pipe, whose name is known only once the feed exists. For the
  // other cases Bytes becomes the tool's standard input and InPipe says how it gets there. Whether
  // a run should succeed is not stored: the loop finds out by comparing Bytes with the worked
  // example's file.
  struct TCase {
    std::string Name;
    std::string Input;  // a name the bytes reach the tool under; empty: a named pipe's
    std::string Bytes;
    bool InPipe;
  };
  std::vector<TCase> Cases = {
      {"a named pipe", "", Bytes, false},
      {"a named pipe of text", "", Text, false},
      {"the null device", testing::NullDeviceName(), "", false},
  };
  // Each name is tried twice, because a pipe and a redirected file behave differently when opened
  // through the same name: the file can be read again from its beginning, the pipe cannot.
  for (const std::string& Name : testing::StdStreamNames(0)) {
    Cases.push_back({Name + " from a pipe", Name, Bytes, true});
    Cases.push_back({Name + " from a file", Name, Bytes, false});
  }
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    std::error_code Ec;
    // The folder is shared by the cases, so the last table has to go first, or a run that wrote
    // none would still find the right bytes. The error code takes the failure when there is
    // nothing to remove.
    std::filesystem::remove(Dir.File("out.csv"), Ec);
    std::unique_ptr<testing::TPipeFeed> Feed;
    std::string Input = Case.Input;
    testing::TRunIo Io;
    if (Input.empty()) {
      // The pipe must exist before the tool starts, since the tool is given its name. The feed
      // hands over its bytes once, to the first program that opens it, so a tool that opened its
      // input a second time would not get them again.
      Feed = std::make_unique<testing::TPipeFeed>(testing::PathText(Dir.Path()), Case.Bytes);
      Input = Feed->Name();
    } else {
      Io.Stdin = Case.Bytes;
      Io.InPipe = Case.InPipe;
    }
    const TRun Run = RunTool(Dir, {Input, "L2M", "R2M", "out.csv"}, Io);
    if (Feed) {
      // Ask this after the run and not before: Served gives up a reader that is still to come and
      // joins the serving thread. It must be true even for the text that is refused, so the tool
      // may not leave before all the bytes are handed over.
      EXPECT_TRUE(Feed->Served());
    }
    if (Case.Bytes == Bytes) {
      // Everything as for a file of that name.
      EXPECT_EQ(0, Run.ExitCode) << Run.Out << Run.Err;
      EXPECT_EQ(WorkedConsole(Input, "out.csv"), Run.OutLines());
      EXPECT_EQ(kWorkedTable, testing::ReadWhole(Dir.File("out.csv")));
    } else {
      // Two kinds of refused input arrive here, told apart by their length. The null device gives
      // no bytes and its message names the file, as in "Empty file:/dev/null"; the text gives the
      // message about a record that is too long, which names no file.
      const std::string Message =
          Case.Bytes.empty() ? "Empty file:" + Input : std::string("File record too long");
      EXPECT_EQ(1, Run.ExitCode) << Run.Out << Run.Err;
      EXPECT_EQ(Concat({"Input file \"" + Input + "\" is not a Header Array file."},
                       ErrorTail(Message + " [IsWhichLaheyFile]")),
                Run.OutLines());
    }
    // Holds for the refused inputs too. The name did open, so there is no reason from the system
    // to report, unlike the case of a missing file.
    EXPECT_EQ("", Run.Err);
  }
}

// Here the file is recognised as a Header Array file and the failure comes later, inside its last
// header. The output therefore begins with the reader's own line, and there is no "Opened" line
// although most of the file is intact.
TEST(Tabulor, ReadFailureInsideAHeaderShowsTheReadersMessage) {
  TScratchDir Dir;
  std::vector<uint8_t> Bytes = writer::MakeHar(TFraming::Fujitsu, WorkedExample());
  Bytes.erase(Bytes.end() - 3, Bytes.end());  // the last record loses its trailer
  std::ofstream(Dir.File("cut.har"), std::ios::binary)
      .write(reinterpret_cast<const char*>(Bytes.data()),
             static_cast<std::streamsize>(Bytes.size()));
  const TRun Run = RunTool(Dir, {"cut.har", "L2M", "R2M", "out.csv"});
  EXPECT_EQ(1, Run.ExitCode);
  const std::vector<std::string> Lines = Run.OutLines();
  // The checks below index Lines[0] and Lines[1]. ASSERT leaves the test when the tool wrote too
  // little, where EXPECT would go on and read beyond the end of the list.
  ASSERT_GE(Lines.size(), 5u);
  EXPECT_EQ("Error reading input file \"cut.har\". Error message is:", Lines[0]);
  // Just the two ends of the message are fixed, the cause and the outermost routines of the trail;
  // what stands between them may change without breaking this test.
  EXPECT_NE(std::string::npos, Lines[1].find("Unexpected end-of-file [FileRead]"));
  EXPECT_NE(std::string::npos, Lines[1].find(" [ReadMoreIntoHarFile] [ReadHarFile]"));
  // The reader's message is expected twice, once under the first line and once more after "Error:
  // " in the tail. The expected list is built from the lines received, so this checks how the
  // output is put together, while the checks above deal with its wording.
  EXPECT_EQ(Concat({Lines[0], Lines[1]}, ErrorTail(Lines[1])), Lines);
}

// A header the reader refuses, after the worked example: the reading stops there and the whole
// trail is shown.
TEST(Tabulor, RefusedHeaderShowsItsWholeTrail) {
  // Makes a function that writes a header piece by piece instead of through a THeaderDef, with
  // AcDim equal set dimensions. AcDim is captured by value because the returned function is kept
  // in the table of cases and called after Labels has returned.
  const auto Labels = [](size_t AcDim) {
    return [AcDim](writer::THarWriter& H) {
      writer::WriteName(H, "LABL");
      writer::WriteDesc(H, writer::DescArray("RE", "FULL", "labels", {2}));
      writer::WriteSetLabels(H, {.Dims = std::vector<writer::TSetDim>(AcDim, {.Kind = 'u'})});
    };
  };
  // Builds a version 3 header of 2 x 3 reals whose long name length of 80 is beyond the limit of
  // 70 that the message reports. The type is chosen from Sets before Sets is moved into D; in the
  // other order the list could already be empty and the labelled case would be written as "RL". D
  // is copied into the returned function, which outlives this call.
  const auto V3 = [](const char* Name, std::vector<writer::TSetDim> Sets) {
    THeaderDef D;
    D.Name = Name;
    D.LongName = "version 3";
    D.Type = Sets.empty() ? "RL" : "RE";
    D.V3 = true;
    D.V3Lengths.LongNameLen = 80;
    D.Dims = {2, 3};
    D.Sets = std::move(Sets);
    D.Reals = {1, 2, 3, 4, 5, 6};
    return [D](writer::THarWriter& H) { writer::WriteHeader(H, D); };
  };
  // The type comes in small letters because the message shows it so, while the header is written
  // with capitals. The last of the four lines carries the whole trail of routines and is compared
  // in full.
  const auto CannotV3 = [](const std::string& Type, const std::string& Name) {
    return std::vector<std::string>{
        "At header " + Name,
        "Cannnot yet process this V3 Data Type \"" + Type + "\" at header " + Name,
        "Longname length 80 exceeds current limit=70 [CouldBeV1Header]",
        "You may need a later program version to read this file [GetHeaderDetails] "
        "[GetHeaderRecord] [ReadMoreIntoHarFile] [ReadHarFile]"};
  };
  struct TCase {
    const char* Name;
    std::function<void(writer::THarWriter&)> Write;
    std::vector<std::string> Message;  // the lines of the reader's message
  };
  // The two AcDim cases meet different limits: 8 is refused against a maximum of 7, and 16 against
  // a maximum of 15. Both are needed to reach both forms of the message.
  const TCase Cases[] = {
      {"labelled version 3, long name length 80",
       V3("V3RE", {writer::SetDim("COM", {"c1", "c2"}), writer::SetDim("REG", {"r1", "r2", "r3"})}),
       CannotV3("re", "V3RE")},
      {"unlabelled version 3, long name length 80", V3("V3RL", {}), CannotV3("rl", "V3RL")},
      {"AcDim 8",
       Labels(8),
       {"At header LABL",
        "AcDim too large=8 but max is 7 [GetOrgREData] [GetREData] [GetHeaderDetails] "
        "[GetHeaderRecord] [ReadMoreIntoHarFile] [ReadHarFile]"}},
      {"AcDim 16",
       Labels(16),
       {"At header LABL",
        "AcDim too large=16 but max is 15 [GetOrgREData] [GetREData] [GetHeaderDetails] "
        "[GetHeaderRecord] [ReadMoreIntoHarFile] [ReadHarFile]"}},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    TScratchDir Dir;
    {
      // The writers live in a block of their own, so they are gone before the tool opens the file.
      // Finish reports whether the writing succeeded; without that check a failed write could pass
      // for the refusal that the test looks for.
      writer::TRecWriter W(TFraming::Fujitsu, Dir.File("bad.har"));
      writer::THarWriter H(W);
      // The worked example goes first, so both wanted mappings are already on the file when the
      // bad header is met. The run must still fail and write no table instead of using what was
      // read up to there.
      for (const THeaderDef& D : WorkedExample()) writer::WriteHeader(H, D);
      C.Write(H);
      std::string Err;
      ASSERT_TRUE(W.Finish(Err)) << Err;
    }
    const TRun Run = RunTool(Dir, {"bad.har", "L2M", "R2M", "out.csv"});
    EXPECT_EQ(1, Run.ExitCode);
    std::vector<std::string> Expected = {"Error reading input file \"bad.har\". Error message is:"};
    Expected = Concat(Expected, C.Message);
    // The first line of the message goes on the "Error: " line and the rest must follow it
    // directly. For AcDim 8 the tail becomes a blank line, "Error: At header LABL", the line
    // beginning "AcDim too large=8", a blank line and the usage. Message must hold at least one
    // line, since its first is taken without a check.
    std::vector<std::string> Tail = ErrorTail(C.Message[0]);
    Tail.insert(Tail.begin() + 2, C.Message.begin() + 1, C.Message.end());
    EXPECT_EQ(Concat(Expected, Tail), Run.OutLines()) << Run.Out;
    EXPECT_FALSE(std::filesystem::exists(Dir.File("out.csv")));
  }
}

TEST(Tabulor, MappingRulesOfTheListing) {
  TScratchDir Dir;
  std::vector<THeaderDef> Heads = WorkedExample();
  Heads.push_back(SetHeader("SETK", "K", "more", {"k1", "k2", "k3", "k4"}));
  // Same name, other source set: both listed, the later one taken.
  Heads.push_back(IntVectorHeader("MAP4", "Mapping l2m from K(4) to M(2)", {2, 2, 2, 1}));
  Save(Dir, "in.har", Heads);
  // Both names are typed in other letters than on the file. The "Seeking" line repeats them as
  // typed, while the listing shows them as the file has them. L2m fits both L2M and l2m, so this
  // run also decides which of the two is used.
  const TRun Run = RunTool(Dir, {"in.har", "L2m", "r2M", "out.csv"});
  EXPECT_EQ(0, Run.ExitCode) << Run.Out;
  const std::vector<std::string> Expected = {"Opened HAR file in.har     flavour: New Fujitsu",
                                             "Seeking mappings L2m and r2M",
                                             "Found following mappings on file: in.har",
                                             "   Mapping L2M from L(3) to M(2)",
                                             "   Mapping R2M from R(2) to M(2)",
                                             "   Mapping l2m from K(4) to M(2)",
                                             "Finished OK, created file out.csv"};
  EXPECT_EQ(Expected, Run.OutLines());
  // The table shows that the later mapping was taken: its source is K with 4 elements. The values
  // {2, 2, 2, 1} send k1, k2 and k3 to y and k4 to x; the earlier mapping would have given a
  // heading of "3 L".
  EXPECT_EQ(
      "\"4 K\",\"2 M\",\"2 R\"\r\n"
      "\" k4\",\"x\",\"\"\r\n"
      "\" k1 k2 k3\",\"y\",\" p q\"\r\n",
      testing::ReadWhole(Dir.File("out.csv")));
}

TEST(Tabulor, ElementWithNothingMappedStillHasItsRow) {
  TScratchDir Dir;
  // Both mappings start from the same set L, which is allowed. Mapping A sends a and b to z;
  // mapping B sends a to x and b to z. Nothing leads to y, yet it must have a row with both cells
  // empty. The blanks in the two file names check that each parameter reaches the tool in one
  // piece.
  Save(Dir, "in 1.har",
       {SetHeader("SETL", "L", "left", {"a", "b"}), SetHeader("SETM", "M", "", {"x", "y", "z"}),
        IntVectorHeader("MAP1", "Mapping A from L(2) to M(3)", {3, 3}),
        IntVectorHeader("MAP2", "Mapping B from L(2) to M(3)", {1, 3})});
  const TRun Run = RunTool(Dir, {"in 1.har", "A", "B", "my table.csv"});
  EXPECT_EQ(0, Run.ExitCode) << Run.Out;
  // at() throws when there is no output, which the test framework reports as a failure; indexing
  // with [] would read beyond the end.
  EXPECT_EQ("Opened HAR file in 1.har     flavour: New Fujitsu", Run.OutLines().at(0));
  EXPECT_EQ(
      "\"2 L\",\"3 M\",\"2 L\"\r\n"
      "\"\",\"x\",\" a\"\r\n"
      "\"\",\"y\",\"\"\r\n"
      "\" a b\",\"z\",\" b\"\r\n",
      testing::ReadWhole(Dir.File("my table.csv")));
}

TEST(Tabulor, SetsWithoutElementNamesShowPositions) {
  TScratchDir Dir;
  // A real array over unlabelled dimensions gives sets without element names.
  THeaderDef Arr = writer::RealHeader("ARR", "array", {}, {1, 2, 3, 4, 5, 6});
  // The array has 3 x 2 = 6 values, and its two dimensions must agree with the sizes of BIG and
  // SMALL below. These dimensions are what put the two sets on the file, since no set header is
  // written for them.
  Arr.Dims = {3, 2};
  Arr.Sets = {writer::TSetDim{'u', "BIG", 3, {}, {}, std::nullopt},
              writer::TSetDim{'u', "SMALL", 2, {}, {}, std::nullopt}};
  Save(Dir, "in.har",
       {Arr, IntVectorHeader("MAP1", "Mapping B2S from BIG(3) to SMALL(2)", {2, 1, 2})});
  const TRun Run = RunTool(Dir, {"in.har", "B2S", "B2S", "out.csv"});
  // One name for both mappings never finds mapping 2.
  EXPECT_EQ(1, Run.ExitCode);
  // C2S is added so that there are two different names to ask for.
  Save(Dir, "two.har",
       {Arr, IntVectorHeader("MAP1", "Mapping B2S from BIG(3) to SMALL(2)", {2, 1, 2}),
        IntVectorHeader("MAP2", "Mapping C2S from BIG(3) to SMALL(2)", {1, 1, 1})});
  const TRun Two = RunTool(Dir, {"two.har", "B2S", "C2S", "out.csv"});
  EXPECT_EQ(0, Two.ExitCode) << Two.Out;
  // Positions stand in for names in all three columns. B2S is {2, 1, 2}: 2 goes to 1, and 1 and 3
  // go to 2. C2S sends all three elements to 1, which leaves the last cell of row 2 empty.
  EXPECT_EQ(
      "\"3 BIG\",\"2 SMALL\",\"3 BIG\"\r\n"
      "\" 2\",\"1\",\" 1 2 3\"\r\n"
      "\" 1 3\",\"2\",\"\"\r\n",
      testing::ReadWhole(Dir.File("out.csv")));
}

TEST(Tabulor, ATableSentToStandardOutputFollowsTheConsoleLines) {
  TScratchDir Dir;
  Save(Dir, "in.har", WorkedExample());
  // The last line is taken off and kept, because the table belongs between the listing and that
  // line. It was made with an empty output name, so each case can add its own.
  std::vector<std::string> Console = WorkedConsole("in.har", "");
  const std::string Finished = Console.back();
  Console.pop_back();
  // TableOnStderr is false when standard error shares standard output's file: the name then leads
  // to standard error, but the rows still arrive in Run.Out.
  struct TCase {
    std::string Name;
    std::string Output;
    std::string StdoutTo;  // standard output's file when not the captured one
    bool OutPipe;
    bool ErrToOut;
    bool TableOnStderr;  // standard error has a file of its own and the table goes there
  };
  // Standard output redirected to the very file the table is named for (which the redirection
  // empties first, as a shell's does).
  std::vector<TCase> Cases = {
      {"the file standard output goes to", "t.txt", Dir.File("t.txt"), false, false, false}};
  // No names are given on Windows, so there the first case is the whole test. Elsewhere a file and
  // a pipe are both tried: in a file a second opening could begin again at the start and overwrite
  // the console lines, while a pipe has no position.
  for (const std::string& Name : testing::StdStreamNames(1)) {
    Cases.push_back({Name + ", standard output a file", Name, "", false, false, false});
    Cases.push_back({Name + ", standard output a pipe", Name, "", true, false, false});
  }
  for (const std::string& Name : testing::StdStreamNames(2)) {
    Cases.push_back(
        {Name + ", standard error on standard output's file", Name, "", false, true, false});
    Cases.push_back({Name + ", standard error a file of its own", Name, "", false, false, true});
  }
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    testing::TRunIo Io;
    Io.StdoutTo = Case.StdoutTo;
    Io.OutPipe = Case.OutPipe;
    Io.ErrToOut = Case.ErrToOut;
    const TRun Run = RunTool(Dir, {"in.har", "L2M", "R2M", Case.Output}, Io);
    EXPECT_EQ(0, Run.ExitCode) << Run.Out << Run.Err;
    std::vector<std::string> Lines = Console;
    if (Case.TableOnStderr) {
      EXPECT_EQ(kWorkedTable, Run.Err);
    } else {
      // Every row intact, its CR LF included, between the listing and the last line.
      EXPECT_NE(std::string::npos, Run.Out.find(kWorkedTable)) << Run.Out;
      // The rows are compared here without their CR, since OutLines removes it; the search in the
      // raw text just above is what checks the CR LF. Comparing the whole list also checks the
      // order, so a console line that came late, after the table, would fail.
      Lines = Concat(Lines, WorkedRows());
    }
    Lines.push_back(Finished + Case.Output);
    EXPECT_EQ(Lines, Run.OutLines());
  }
}

// Neither failure is followed by the usage text, unlike the refusals in StopsWithErrorAndUsage:
// the command line was in order and the trouble is with the output. That is why the expected lines
// are written out here without ErrorTail.
TEST(Tabulor, OutputThatCannotBeCreatedOrClosed) {
  TScratchDir Dir;
  Save(Dir, "in.har", WorkedExample());
  const std::vector<std::string> Head = {
      "Opened HAR file in.har     flavour: New Fujitsu", "Seeking mappings L2M and R2M",
      "Found following mappings on file: in.har", "   Mapping L2M from L(3) to M(2)",
      "   Mapping R2M from R(2) to M(2)"};
  // The folder is never made, so the file cannot be created on any platform.
  const TRun NoFolder = RunTool(Dir, {"in.har", "L2M", "R2M", "nofolder/out.csv"});
  EXPECT_EQ(1, NoFolder.ExitCode);
  EXPECT_EQ(Concat(Head, {"Problem -- is file nofolder/out.csv open in Excel?",
                          "Error: Cannot create file nofolder/out.csv[TxtCreate]"}),
            NoFolder.OutLines());
  const std::string FullDevice = testing::FullDevicePath();
  // Skipping leaves the test here. The checks on the missing folder have already been made by
  // then, even though the test is reported as skipped.
  if (FullDevice.empty()) GTEST_SKIP() << "no full device on this system";
  // This device can be opened, so the run gets past the creation of the file and the question
  // about Excel does not appear. The want of space shows in the message about closing the file.
  const TRun Full = RunTool(Dir, {"in.har", "L2M", "R2M", FullDevice});
  EXPECT_EQ(1, Full.ExitCode);
  EXPECT_EQ(Concat(Head, {"Error: Cannot close file[TxtClose]"}), Full.OutLines());
}

TEST(Tabulor, ConsoleWriteErrorStopsTheRun) {
  TScratchDir Dir;
  Save(Dir, "in.har", WorkedExample());
  const std::string FullDevice = testing::FullDevicePath();
  if (FullDevice.empty()) GTEST_SKIP() << "no full device on this system";
  // The device takes the place of the captured standard output, so Run.Out has nothing to show.
  // The outcome is judged by the exit code and by standard error, which still has a file of its
  // own.
  const TRun Run = RunTool(Dir, {"in.har", "L2M", "R2M", "out.csv"}, FullDevice);
  // Both checks are needed: RunProcess returns -1 for a program that was ended by a signal or
  // never started, and -1 would satisfy this first one.
  EXPECT_NE(0, Run.ExitCode);
  EXPECT_NE(-1, Run.ExitCode);  // an orderly exit, not a signal
  EXPECT_NE(std::string::npos, Run.Err.find("input/output error")) << Run.Err;
}

// ---- Options: only on a command line that does not hold four parameters ----

TEST(Tabulor, HelpAndVersionAnswerWithExitCodeZero) {
  TScratchDir Dir;
  // The version alone on the first line, as a program that reads its last word expects; then the
  // build and the licence.
  const std::vector<std::string> Version = {
      "Tabulor " + std::string(kBuildVersion),
      "Built for " + std::string(kBuildSystem) + " with " + std::string(kBuildCompiler),
      "License: MIT; there is NO WARRANTY, to the extent permitted by law."};
  struct TCase {
    const char* Name;
    std::vector<std::string> Args;
    std::vector<std::string> Lines;
  };
  const std::vector<TCase> Cases = {{"long help", {"--help"}, HelpLines()},
                                    {"short help", {"-h"}, HelpLines()},
                                    {"version", {"--version"}, Version}};
  // These runs need no file: the folder is empty, and each option is given as the sole parameter.
  // Standard error must stay empty, so a program that reads the answers gets them from standard
  // output alone.
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    const TRun Run = RunTool(Dir, Case.Args);
    EXPECT_EQ(0, Run.ExitCode) << Run.Out << Run.Err;
    EXPECT_EQ(Case.Lines, Run.OutLines());
    EXPECT_EQ("", Run.Err);
  }
  // The version is the project's, in three numbers.
  const std::string V(kBuildVersion);
  // Two dots and otherwise digits, such as 1.2.3. A suffix like -beta would fail, and so would an
  // empty text.
  EXPECT_EQ(2, std::count(V.begin(), V.end(), '.')) << V;
  EXPECT_EQ(std::string::npos, V.find_first_not_of("0123456789.")) << V;
  EXPECT_FALSE(std::string(kBuildSystem).empty());
  EXPECT_FALSE(std::string(kBuildCompiler).empty());
}

TEST(Tabulor, ParametersThatAreNoOptionKeepTheirRefusals) {
  TScratchDir Dir;
  Save(Dir, "in.har", WorkedExample());
  const std::vector<std::string> TooFew = ErrorTail("Too few parameters - 4 are needed");
  const std::vector<std::string> TooMany = ErrorTail("Too many parameters - 4 are needed");
  // A first parameter spelt as an option that is none is named on standard error too.
  const auto Unknown = [](const std::string& Option) {
    // The hint goes to standard error, so standard output keeps the refusal it has for a wrong
    // number of parameters. The option is repeated just as it was typed, including what is joined
    // to it, as in --list=in.har.
    return std::vector<std::string>{"Tabulor: unknown option " + Option +
                                    "; Tabulor --help lists the options"};
  };
  struct TCase {
    const char* Name;
    std::vector<std::string> Args;
    std::vector<std::string> Lines;
    std::vector<std::string> Err = {};  // standard error, line by line
  };
  // The number of parameters is what decides: with four of them even --help is taken as the name
  // of the input file and fails because there is no such file. With any other number, a first
  // parameter spelt exactly like an option is treated as that option, and what else begins with a
  // dash is refused as unknown. A lone dash and an option in a later place get no hint on standard
  // error.
  const std::vector<TCase> Cases = {
      // Misused options are refused in the same form.
      {"list without a file", {"--list"}, ErrorTail("Too few parameters - --list needs 1 file")},
      {"list of two files",
       {"--list", "in.har", "in.har"},
       ErrorTail("Too many parameters - --list needs 1 file")},
      {"help with more",
       {"--help", "in.har"},
       ErrorTail("Too many parameters - --help takes none")},
      {"short help with more",
       {"-h", "a", "b", "c", "d"},
       ErrorTail("Too many parameters - -h takes none")},
      {"version with more",
       {"--version", "x", "y"},
       ErrorTail("Too many parameters - --version takes none")},
      // Only the exact spellings, and only first, are options.
      {"other case", {"--HELP"}, TooFew, Unknown("--HELP")},
      {"one dash", {"-help"}, TooFew, Unknown("-help")},
      {"joined file", {"--list=in.har"}, TooFew, Unknown("--list=in.har")},
      {"not first", {"in.har", "--help"}, TooFew},
      {"unknown", {"--verbose"}, TooFew, Unknown("--verbose")},
      {"unknown among five", {"-x", "in.har", "L2M", "R2M", "out.csv"}, TooMany, Unknown("-x")},
      {"a lone dash is a name", {"-"}, TooFew},
      {"not first among five", {"in.har", "--list", "in.har", "L2M", "R2M"}, TooMany},
      {"the system's help switch, or an ordinary parameter where it has none",
       {"/?"},
       PlatHelpSwitch().empty() ? TooFew : HelpLines()},
      // Four parameters are always a run, whatever they are spelt like.
      {"four beginning with help",
       {"--help", "L2M", "R2M", "out.csv"},
       ErrorTail("Cannot locate file: --help"),
       {"Tabulor: cannot open --help: " + testing::NoSuchFileText()}},
      {"four beginning with list",
       {"--list", "in.har", "R2M", "out.csv"},
       ErrorTail("Cannot locate file: --list"),
       {"Tabulor: cannot open --list: " + testing::NoSuchFileText()}},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    const TRun Run = RunTool(Dir, Case.Args);
    // The expected code is taken from the expected lines: help answers with 0, refusals with 1.
    // The case of /? is the one that can be either, depending on PlatHelpSwitch, so its code
    // cannot be fixed in the table.
    EXPECT_EQ(Case.Lines == HelpLines() ? 0 : 1, Run.ExitCode);
    EXPECT_EQ(Case.Lines, Run.OutLines());
    EXPECT_EQ(Case.Err, testing::SplitLines(Run.Err));
  }
  // Several of the cases name out.csv, among them the five-parameter one beginning with -x, which
  // holds a complete run after the unknown option. None of them may write it.
  EXPECT_FALSE(std::filesystem::exists(Dir.File("out.csv")));
}

TEST(Tabulor, ListShowsTheSetsAndTheMappingsInStoreOrder) {
  TScratchDir Dir;
  Save(Dir, "example.har", writer::ExampleHeads());
  // A real array over unlabelled dimensions adds sets without element names; the set store is
  // in the order of its keys, the map store in header order.
  THeaderDef Arr = writer::RealHeader("ARR", "array", {}, {1, 2, 3, 4, 5, 6});
  Arr.Dims = {3, 2};
  Arr.Sets = {writer::TSetDim{'u', "BIG", 3, {}, {}, std::nullopt},
              writer::TSetDim{'u', "SMALL", 2, {}, {}, std::nullopt}};
  std::vector<THeaderDef> Heads = WorkedExample();
  Heads.push_back(Arr);
  Heads.push_back(IntVectorHeader("MAP3", "Mapping B2S from BIG(3) to SMALL(2)", {2, 1, 2}));
  // Saved with the other framing, so the listing is checked on both flavours. The headers come in
  // the order L, M, R and then the array, whereas the sets are expected as BIG, L, M, R, SMALL.
  Save(Dir, "mixed.har", Heads, TFraming::Lahey);
  Save(Dir, "sets only.har", {SetHeader("SETL", "L", "left", {"a", "b", "c"})});
  Save(Dir, "nothing.har", {IntVectorHeader("NUMS", "Numbers", {1, 2})});
  struct TCase {
    const char* Name;
    std::string File;
    std::vector<std::string> Lines;
  };
  // The notes on the headers stand in one column, two blanks after the longest mapping. B2S is the
  // sole mapping to SMALL, so that set gets no example command line. Where a file has no mappings,
  // the section of command lines is left out altogether.
  const std::vector<TCase> Cases = {
      {"the example",
       "example.har",
       {"Opened HAR file example.har     flavour: New Fujitsu",
        "Found following sets on file: example.har", "   Set COM(10) with element names",
        "   Set IND(8) with element names", "   Set SEC(3) with element names",
        "Found following mappings on file: example.har",
        "   Mapping COM2SEC from COM(10) to SEC(3)  (header CMAP)",
        "   Mapping IND2SEC from IND(8) to SEC(3)   (header IMAP)",
        "Example command lines, one for each set that two mappings lead to:",
        "   Tabulor example.har COM2SEC IND2SEC COM2SEC_IND2SEC.csv"}},
      {"sets with and without names",
       "mixed.har",
       {"Opened HAR file mixed.har     flavour: Old Lahey",
        "Found following sets on file: mixed.har", "   Set BIG(3) without element names",
        "   Set L(3) with element names", "   Set M(2) with element names",
        "   Set R(2) with element names", "   Set SMALL(2) without element names",
        "Found following mappings on file: mixed.har",
        "   Mapping L2M from L(3) to M(2)        (header MAP1)",
        "   Mapping R2M from R(2) to M(2)        (header MAP2)",
        "   Mapping B2S from BIG(3) to SMALL(2)  (header MAP3)",
        "Example command lines, one for each set that two mappings lead to:",
        "   Tabulor mixed.har L2M R2M L2M_R2M.csv"}},
      {"no mappings",
       "sets only.har",
       {"Opened HAR file sets only.har     flavour: New Fujitsu",
        "Found following sets on file: sets only.har", "   Set L(3) with element names",
        "Found no valid mappings on file: sets only.har"}},
      {"no sets",
       "nothing.har",
       {"Opened HAR file nothing.har     flavour: New Fujitsu",
        "Found no sets on file: nothing.har", "Found no valid mappings on file: nothing.har"}},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    const TRun Run = RunTool(Dir, {"--list", Case.File});
    // A listing that finds no sets or no mappings is an answer and not an error, so it exits with
    // 0. A run on a file without mappings stops with 1.
    EXPECT_EQ(0, Run.ExitCode) << Run.Out << Run.Err;
    EXPECT_EQ(Case.Lines, Run.OutLines());
    EXPECT_EQ("", Run.Err);
  }
}

TEST(Tabulor, ListRefusesAFileAsARunDoes) {
  TScratchDir Dir;
  {
    std::ofstream(Dir.File("text.txt")) << "not a header array file\n";
    std::ofstream(Dir.File("empty.har"));
    std::vector<uint8_t> Bytes = writer::MakeHar(TFraming::Fujitsu, WorkedExample());
    Bytes.erase(Bytes.end() - 3, Bytes.end());  // the last record loses its trailer
    std::ofstream(Dir.File("cut.har"), std::ios::binary)
        .write(reinterpret_cast<const char*>(Bytes.data()),
               static_cast<std::streamsize>(Bytes.size()));
  }
  // An empty Message marks the cut file. The reader's text for it is long, so the test takes it
  // from the output itself and fixes just its cause.
  struct TCase {
    const char* Name;
    std::string File;
    std::vector<std::string> Before;  // console lines before the error tail
    std::string Message;              // empty: the reader's, as the run shows it
  };
  const std::vector<TCase> Cases = {
      {"missing", "gone.har", {}, "Cannot locate file: gone.har"},
      {"not a header array file",
       "text.txt",
       {"Input file \"text.txt\" is not a Header Array file."},
       "File record too long [IsWhichLaheyFile]"},
      {"empty",
       "empty.har",
       {"Input file \"empty.har\" is not a Header Array file."},
       "Empty file:empty.har [IsWhichLaheyFile]"},
      {"read fails inside a header",
       "cut.har",
       {"Error reading input file \"cut.har\". Error message is:"},
       ""},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    const TRun List = RunTool(Dir, {"--list", Case.File});
    EXPECT_EQ(1, List.ExitCode);
    const std::vector<std::string> Lines = List.OutLines();
    if (Case.Message.empty()) {
      ASSERT_GE(Lines.size(), 2u);
      EXPECT_NE(std::string::npos, Lines[1].find("Unexpected end-of-file [FileRead]")) << Lines[1];
      // The reader's line must come back unchanged after "Error: " in the tail, the same form that
      // a run has in ReadFailureInsideAHeaderShowsTheReadersMessage.
      EXPECT_EQ(Concat(Concat(Case.Before, {Lines[1]}), ErrorTail(Lines[1])), Lines);
    } else {
      EXPECT_EQ(Concat(Case.Before, ErrorTail(Case.Message)), Lines);
    }
    // Byte for byte what a run on the same file writes.
    const TRun Run = RunTool(Dir, {Case.File, "L2M", "R2M", "out.csv"});
    EXPECT_EQ(Run.ExitCode, List.ExitCode);
    // Both runs write to the same .stdout file in the folder, but each TRun holds a copy read
    // before the next run began, so the first output is still there to compare. Since out.csv is
    // never reached, the one difference between the runs is the command line.
    EXPECT_EQ(Run.Out, List.Out);
  }
}

// The lines of a listing from Title on, up to the next line that does not begin with blanks.
std::vector<std::string> Section(const std::vector<std::string>& Lines, const std::string& Title) {
  // The title must match a whole line. It does not begin with blanks itself, so the search for the
  // end starts one line after it. A line counts as part of the section when it begins with three
  // blanks. An absent title gives an empty list, which is how the tests check that a section is
  // not written.
  const auto Begin = std::find(Lines.begin(), Lines.end(), Title);
  if (Begin == Lines.end()) return {};
  const auto End = std::find_if(Begin + 1, Lines.end(),
                                [](const std::string& L) { return L.rfind("   ", 0) != 0; });
  return {Begin, End};
}

TEST(Tabulor, ListNamesEveryRefusedHeaderWithItsReason) {
  const std::string Title = "Headers refused as sets or mappings on file: in.har";
  // The description reads as a proper mapping between sets that exist, and the 3 x 2 = 6 integers
  // fill the matrix. The type is thus the one thing wrong with it, and the reason given must be
  // that it is no vector. Reals below does the same for a header of real numbers.
  THeaderDef Matrix;
  Matrix.Name = "MTRX";
  Matrix.LongName = "Mapping MX from L(3) to M(2)";
  Matrix.Type = "2I";
  Matrix.Dims = {3, 2};
  Matrix.Ints = {1, 2, 1, 1, 2, 1};
  THeaderDef Reals = writer::RealHeader("REAL", "Mapping F2M from L(3) to M(2)", {}, {1, 2, 1});
  Reals.Dims = {3};
  // Reasons run parallel to Extra and may not be longer, because the loop uses one index for both.
  // An empty list means that the title must be missing too, not that it stands there with nothing
  // under it.
  struct TCase {
    const char* Name;
    std::vector<THeaderDef> Extra;     // after the worked example
    std::vector<std::string> Reasons;  // of each header of Extra, in order; none: not listed
  };
  // Most cases break one rule and keep the others, so that the reason cannot come from another
  // check. Some expect changed letters or counted values: Agr and AGR are the same element, at
  // positions 1 and 3, and "z" is shown as "Z". The repeated l2m is refused because its sets are
  // the same too; with another source set, as in MappingRulesOfTheListing, both are kept.
  const std::vector<TCase> Cases = {
      // Sets.
      {"an element name that does not start with a letter",
       {SetHeader("BADS", "K", "bad", {"k1", "2k"})},
       {"Element name must start with a letter A-Z"}},
      {"an element name with an illegal character",
       {SetHeader("BADS", "K", "bad", {"k1", "k-2"})},
       {"Illegal character \"-\" in Element name"}},
      {"a repeated element",
       {SetHeader("DUPS", "K", "dupes", {"Agr", "Mfg", "AGR"})},
       {"Elements 1 and 3 are the same"}},
      {"strings longer than element names may be",
       {StringHeader("LONG", "Set K long names", {"k1", "k2"}, 13)},
       {"Strings of length 13: element names must be at most 12 characters long"}},
      {"the labels of a real array",
       {writer::RealHeader("ARR", "array", {writer::SetDim("K", {"k1", "2k"})}, {1, 2})},
       {"Element name must start with a letter A-Z"}},
      // Mappings.
      {"a source set that is not on the file",
       {IntVectorHeader("BADM", "Mapping K2M from K(2) to M(2)", {1, 2})},
       {"There is no set \"K\" of size 2 in the set library"}},
      {"a target set of another size",
       {IntVectorHeader("BADM", "Mapping L2M3 from L(3) to M(3)", {1, 2, 3})},
       {"There is no set \"M\" of size 3 in the set library"}},
      {"an entry beyond the target set",
       {IntVectorHeader("BADM", "Mapping BIG from L(3) to M(2)", {1, 3, 2})},
       {"Invalid mapping: MapTo=3>ToSetSize=2"}},
      {"an entry of 0",
       {IntVectorHeader("BADM", "Mapping NIL from L(3) to M(2)", {1, 0, 2})},
       {"Invalid mapping: MapTo<1"}},
      {"an element that the target set does not hold",
       {StringHeader("BADS", "Mapping S2M from L(3) to M(2)", {"x", "z", "y"})},
       {"Element \"Z\" is not a member of the target set"}},
      {"too few entries",
       {IntVectorHeader("BADM", "Mapping FEW from L(3) to M(2)", {1, 2})},
       {"Integer vector is wrong size"}},
      {"too few strings",
       {StringHeader("BADS", "Mapping FEW from L(3) to M(2)", {"x", "y"})},
       {"String vector is wrong size"}},
      {"an integer matrix", {Matrix}, {"Not an integer vector"}},
      {"a real array", {Reals}, {"Not an integer or string header"}},
      {"an incomplete description",
       {IntVectorHeader("BADM", "Mapping X from L(3)", {1, 2, 1})},
       {"Mapping description is incomplete."}},
      {"a mapping name that breaks the rules",
       {IntVectorHeader("BADM", "Mapping 1X from L(3) to M(2)", {1, 2, 1})},
       {"Illegal mapping name -- reason: Mapping name must start with a letter A-Z"}},
      {"a size that is no number",
       {IntVectorHeader("BADM", "Mapping X from L to M(2)", {1, 2, 1})},
       {"Cannot read size of source set"}},
      {"a third word other than from",
       {IntVectorHeader("BADM", "Mapping X into L(3) to M(2)", {1, 2, 1})},
       {"Third word of description must be \"from\"."}},
      {"a second header of a kept mapping",
       {IntVectorHeader("AGIN", "Mapping l2m from L(3) to M(2)", {2, 2, 2})},
       {"Same name and sets as the mapping of header MAP1, which is the one kept"}},
      {"in header order, whichever store refused them",
       {IntVectorHeader("BADM", "Mapping K2M from K(2) to M(2)", {1, 2}),
        SetHeader("BADS", "K", "bad", {"k1", "2k"})},
       {"There is no set \"K\" of size 2 in the set library",
        "Element name must start with a letter A-Z"}},
      // Headers that mean neither a set nor a mapping are not listed.
      {"an integer header that means no mapping", {IntVectorHeader("NUMS", "Numbers", {1, 2})}, {}},
      {"long strings that mean no set",
       {StringHeader("TEXT", "Descriptions of L", {"a long description"})},
       {}},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    TScratchDir Dir;
    std::vector<THeaderDef> Heads = WorkedExample();
    // The extra headers go behind the worked example, so its sets are on the file for them to
    // refer to and MAP1 is the earlier of two equal mappings, the one that is kept.
    Heads.insert(Heads.end(), Case.Extra.begin(), Case.Extra.end());
    Save(Dir, "in.har", Heads);
    const TRun List = RunTool(Dir, {"--list", "in.har"});
    EXPECT_EQ(0, List.ExitCode) << List.Out << List.Err;
    std::vector<std::string> Expected;
    if (!Case.Reasons.empty()) Expected = {Title};
    // The reason is joined to the name and the long name of its header, so the test also checks
    // that refusals come in file order and are not swapped between headers.
    for (size_t I = 0; I < Case.Reasons.size(); ++I) {
      const THeaderDef& H = Case.Extra[I];
      Expected.push_back("   Header " + H.Name + " \"" + H.LongName + "\": " + Case.Reasons[I]);
    }
    EXPECT_EQ(Expected, Section(List.OutLines(), Title)) << List.Out;
    // The valid mappings and their command line stay as they are.
    EXPECT_EQ(std::vector<std::string>({"Found following mappings on file: in.har",
                                        "   Mapping L2M from L(3) to M(2)  (header MAP1)",
                                        "   Mapping R2M from R(2) to M(2)  (header MAP2)"}),
              Section(List.OutLines(), "Found following mappings on file: in.har"));
    EXPECT_EQ(std::vector<std::string>(
                  {"Example command lines, one for each set that two mappings lead to:",
                   "   Tabulor in.har L2M R2M L2M_R2M.csv"}),
              Section(List.OutLines(),
                      "Example command lines, one for each set that two mappings lead to:"));
    EXPECT_EQ("", List.Err);
    // A four-parameter run on the same file is unchanged, byte for byte.
    const TRun Run = RunTool(Dir, {"in.har", "L2M", "R2M", "out.csv"});
    // A refused header does not stop a run that does not ask for it. It is not mentioned on the
    // console or on standard error either, so --list is where a user learns of it.
    EXPECT_EQ(0, Run.ExitCode) << Run.Out << Run.Err;
    EXPECT_EQ(WorkedConsole("in.har", "out.csv"), Run.OutLines());
    EXPECT_EQ("", Run.Err);
    EXPECT_EQ(kWorkedTable, testing::ReadWhole(Dir.File("out.csv")));
  }
}

// Mappings to one set stand side by side, the groups in the order of the set store; every
// example command line makes its table.
TEST(Tabulor, ListGroupsMappingsByTargetSetWithCommandLinesThatRun) {
  TScratchDir Dir;
  // The mappings to M and N alternate in the file, so grouping them by target set has to move
  // them. Inside a group the header order must stay: A2M, B2M, a2n for M, then A2N, B2N for N.
  const std::vector<THeaderDef> Heads = {
      SetHeader("SETA", "A", "a", {"a1", "a2"}), SetHeader("SETB", "B", "b", {"b1", "b2"}),
      SetHeader("SETM", "M", "m", {"m1", "m2"}), SetHeader("SETN", "N", "n", {"n1", "n2"}),
      IntVectorHeader("MAP1", "Mapping A2N from A(2) to N(2)", {1, 2}),
      IntVectorHeader("MAP2", "Mapping A2M from A(2) to M(2)", {2, 1}),
      IntVectorHeader("MAP3", "Mapping B2N from B(2) to N(2)", {1, 1}),
      IntVectorHeader("MAP4", "Mapping B2M from B(2) to M(2)", {2, 2}),
      // The name of MAP1 again, in other letters and to another set: a run that asks for A2N
      // takes this one, so that MAP1 can be asked for by no run and N has no command line.
      IntVectorHeader("MAP5", "Mapping a2n from B(2) to M(2)", {1, 2})};
  Save(Dir, "my file.har", Heads);
  const TRun List = RunTool(Dir, {"--list", "my file.har"});
  EXPECT_EQ(0, List.ExitCode) << List.Out << List.Err;
  const std::vector<std::string> Lines = List.OutLines();
  EXPECT_EQ(std::vector<std::string>({"Found following mappings on file: my file.har",
                                      "   Mapping A2M from A(2) to M(2)  (header MAP2)",
                                      "   Mapping B2M from B(2) to M(2)  (header MAP4)",
                                      "   Mapping a2n from B(2) to M(2)  (header MAP5)",
                                      "   Mapping A2N from A(2) to N(2)  (header MAP1)",
                                      "   Mapping B2N from B(2) to N(2)  (header MAP3)"}),
            Section(Lines, "Found following mappings on file: my file.har"));
  const std::string Examples = "Example command lines, one for each set that two mappings lead to:";
  const std::vector<std::string> Commands = Section(Lines, Examples);
  // M has three mappings but gets one line, made from the first two. The file name stands in
  // quotes because it holds a blank, and the output is named after the two mappings. N is left
  // with B2N alone that a run could ask for, one short of a pair.
  EXPECT_EQ(std::vector<std::string>({Examples, "   Tabulor \"my file.har\" A2M B2M A2M_B2M.csv"}),
            Commands);
  EXPECT_EQ(Section(Lines, "Headers refused as sets or mappings on file: my file.har"),
            std::vector<std::string>());
  // Runs what the example line says. The quotes are left out because RunTool takes a list of
  // parameters and sees to the quoting itself.
  const TRun Run = RunTool(Dir, {"my file.har", "A2M", "B2M", "A2M_B2M.csv"});
  EXPECT_EQ(0, Run.ExitCode) << Run.Out;
  // A2M is {2, 1}, so a1 goes to m2 and a2 to m1. B2M sends b1 and b2 both to m2, and the last
  // cell of m1 is empty.
  EXPECT_EQ(
      "\"2 A\",\"2 M\",\"2 B\"\r\n"
      "\" a2\",\"m1\",\"\"\r\n"
      "\" a1\",\"m2\",\" b1 b2\"\r\n",
      testing::ReadWhole(Dir.File("A2M_B2M.csv")));
}

// A table beyond what a spreadsheet keeps is written whole, and one line on standard error says
// which limit it meets; the console's lines stay as they are.
TEST(Tabulor, TablesBeyondASpreadsheetsLimitsAreWrittenWholeWithAWarning) {
  // L's names fill the cell of M's element "wide": Count names of Len letters, each after a
  // blank, then one of Last letters.
  const auto Names = [](int32_t Count, int32_t Len, int32_t Last) {
    std::vector<std::string> N;
    for (int32_t I = 0; I < Count; ++I) {
      std::string Name = std::to_string(I);
      // Zeros fill the name up to Len letters: with Len 7, number 12 gives "e000012". The number
      // keeps the names different and the letter in front makes them valid element names. Its
      // digits must fit into Len - 1 places, because the unsigned subtraction would wrap around to
      // a huge count otherwise.
      N.push_back("e" + std::string(static_cast<size_t>(Len - 1) - Name.size(), '0') + Name);
    }
    // One last name of another length brings the cell to an exact number of characters. It begins
    // with z, so it cannot equal one of the numbered names.
    if (Last > 0) N.push_back("z" + std::string(static_cast<size_t>(Last - 1), 'z'));
    return N;
  };
  // Mapping 1 and mapping 2 each from the set L of these elements or from S = {s}, every
  // element of one to M's element To (1 narrow, 2 wide).
  struct TWide {
    // The two flags choose the source set and the two numbers the target element, so a wide cell
    // can be put in either column and either row.
    std::vector<std::string> Elements;
    bool Map1FromL;
    int32_t To1;
    bool Map2FromL;
    int32_t To2;
  };
  const auto WideFile = [](const TWide& W) {
    // The entries are as many as the source set has elements, and all are To, so the whole set
    // ends up in one cell. The size in the description is taken from the same list, because a
    // mapping whose sizes do not agree would be refused.
    const auto Map = [&W](const char* Head, const char* Name, bool FromL, int32_t To) {
      const std::string From = FromL ? "L(" + std::to_string(W.Elements.size()) + ")" : "S(1)";
      return IntVectorHeader(Head, std::string("Mapping ") + Name + " from " + From + " to M(2)",
                             std::vector<int32_t>(FromL ? W.Elements.size() : 1, To));
    };
    // The two mappings must stay last and their names three letters long, since the loop below
    // finds the names by these positions. The names for mapping 1 end in M and those for mapping 2
    // in N, so they differ even when both start from L.
    return std::vector<THeaderDef>{SetHeader("SETL", "L", "left", W.Elements),
                                   SetHeader("SETS", "S", "small", {"s"}),
                                   SetHeader("SETM", "M", "middle", {"narrow", "wide"}),
                                   Map("MAP1", W.Map1FromL ? "L2M" : "S2M", W.Map1FromL, W.To1),
                                   Map("MAP2", W.Map2FromL ? "L2N" : "S2N", W.Map2FromL, W.To2)};
  };
  const auto WideTable = [](const TWide& W) {
    // The expected table is built apart from the tool, from the same elements: a blank before each
    // name, as in the small tables. For 4,096 names of 7 letters that makes 4,096 x 8 = 32,768
    // characters.
    std::string Long;
    for (const std::string& E : W.Elements) Long.append(" ").append(E);
    const auto Heading = [&W](bool FromL) {
      return FromL ? std::to_string(W.Elements.size()) + " L" : std::string("1 S");
    };
    const auto Cell = [&Long](bool FromL, bool Here) {
      return Here ? (FromL ? Long : std::string(" s")) : std::string();
    };
    std::string T = "\"" + Heading(W.Map1FromL) + "\",\"2 M\",\"" + Heading(W.Map2FromL) + "\"\r\n";
    // J is the position in M. A cell is filled in the row its mapping leads to and is empty in the
    // other, so a file with To1 = 2 and To2 = 1 has one full cell in each row.
    for (int32_t J = 1; J <= 2; ++J) {
      T.append("\"").append(Cell(W.Map1FromL, W.To1 == J)).append("\",\"");
      T.append(J == 1 ? "narrow" : "wide").append("\",\"");
      T.append(Cell(W.Map2FromL, W.To2 == J)).append("\"\r\n");
    }
    return T;
  };
  // M without element names, from the labels of an empty sparse array, of Size elements.
  const auto LongFile = [](int32_t Size) {
    // A sparse array without values gives M its size without storing a number for each of about a
    // million elements, which keeps the input small while the table becomes very long.
    THeaderDef M = writer::RealHeader("ARR", "array", {}, {});
    M.Storage = "SPSE";
    M.Sets = {writer::TSetDim{'u', "M", Size, {}, {}, std::nullopt}};
    const std::string To = " to M(" + std::to_string(Size) + ")";
    return std::vector<THeaderDef>{SetHeader("SETL", "L", "left", {"a"}),
                                   SetHeader("SETR", "R", "right", {"p"}), M,
                                   IntVectorHeader("MAP1", "Mapping L2M from L(1)" + To, {1}),
                                   IntVectorHeader("MAP2", "Mapping R2M from R(1)" + To, {Size})};
  };
  const auto LongTable = [](int32_t Size) {
    // The heading and the row of element 1, where mapping 1 leads. The loop then adds the rows
    // with two empty cells, and the row of element Size, where mapping 2 leads, closes the table.
    // Size must be at least 2, or one element would get two rows. With the heading there are Size
    // + 1 rows.
    std::string T = "\"1 L\",\"" + std::to_string(Size) + " M\",\"1 R\"\r\n\" a\",\"1\",\"\"\r\n";
    for (int32_t J = 2; J < Size; ++J)
      T.append("\"\",\"").append(std::to_string(J)).append("\",\"\"\r\n");
    T.append("\"\",\"").append(std::to_string(Size)).append("\",\" p\"\r\n");
    return T;
  };
  const auto CellLine = [](const std::string& Element, int64_t Chars) {
    // The count is written plainly and the limit with a comma, as the tool does: 32768 against
    // 32,767. The element is named by M's name for it and not by its row number.
    return "Tabulor: warning: in out.csv the row of element " + Element + " of M holds a cell of " +
           std::to_string(Chars) +
           " characters, more than the 32,767 that a spreadsheet keeps in a cell";
  };
  struct TCase {
    const char* Name;
    std::vector<THeaderDef> Heads;
    std::string Table;
    std::vector<std::string> Err;
  };
  const std::vector<std::string> AtLimit = Names(4095, 7, 6);  // 4095 x 8 + 7 = 32,767
  const std::vector<std::string> Beyond = Names(4096, 7, 0);   // 4096 x 8 = 32,768
  const std::vector<std::string> Far = Names(8000, 8, 0);      // 8000 x 9 = 72,000
  // One file exactly at the limit in both columns, then one character too many in the first column
  // and in the last. In the fourth file both rows are too wide, and the warning has to name the
  // first of them, "narrow", and leave the other out.
  const std::vector<TWide> Wide = {{AtLimit, true, 2, true, 2},
                                   {Beyond, true, 2, false, 1},
                                   {Beyond, false, 1, true, 2},
                                   {Far, true, 1, true, 2}};
  // The limits are tried on both sides. The heading counts as a row, so 1,048,575 elements make
  // 1,048,576 rows and no warning. One element more makes 1,048,577 rows, and the first row beyond
  // the limit is that of element 1048576.
  const std::vector<TCase> Cases = {
      {"cells of 32,767 characters", WideFile(Wide[0]), WideTable(Wide[0]), {}},
      {"a cell of L of 32,768 characters",
       WideFile(Wide[1]),
       WideTable(Wide[1]),
       {CellLine("wide", 32768)}},
      {"a cell of R of 32,768 characters",
       WideFile(Wide[2]),
       WideTable(Wide[2]),
       {CellLine("wide", 32768)}},
      {"two rows with a wide cell, one line for the first",
       WideFile(Wide[3]),
       WideTable(Wide[3]),
       {CellLine("narrow", 72000)}},
      {"1,048,576 rows", LongFile(1048575), LongTable(1048575), {}},
      {"1,048,577 rows",
       LongFile(1048576),
       LongTable(1048576),
       {"Tabulor: warning: out.csv has 1048577 rows, more than the 1,048,576 that a spreadsheet "
        "keeps; the first row beyond them is that of element 1048576 of M"}},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    TScratchDir Dir;
    Save(Dir, "in.har", Case.Heads);
    // The names of the two mappings, from their descriptions.
    const auto NameOf = [](const THeaderDef& D) { return D.LongName.substr(8, 3); };
    // The word "Mapping" and its blank take 8 characters, so the three letters from index 8 are
    // the mapping's name. The two mappings are the last headers in both kinds of file, which lets
    // one call serve them all.
    const TRun Run = RunTool(Dir, {"in.har", NameOf(Case.Heads[Case.Heads.size() - 2]),
                                   NameOf(Case.Heads.back()), "out.csv"});
    // The limits belong to the spreadsheet and not to the file, so the run still counts as a
    // success: exit code 0, the table complete to the last byte, and the usual last line on the
    // console.
    EXPECT_EQ(0, Run.ExitCode) << Run.Out << Run.Err;
    EXPECT_EQ(Case.Table, testing::ReadWhole(Dir.File("out.csv")));
    EXPECT_EQ(Case.Err, testing::SplitLines(Run.Err));
    const std::vector<std::string> Lines = Run.OutLines();
    // back() on an empty list is undefined, so the test has to stop here when the tool wrote
    // nothing.
    ASSERT_FALSE(Lines.empty());
    EXPECT_EQ("Finished OK, created file out.csv", Lines.back());
  }
}

}  // namespace
}  // namespace tabulor
