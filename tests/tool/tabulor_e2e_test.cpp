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
  std::vector<std::string> Lines = {"", "Error: " + Message, ""};
  Lines.insert(Lines.end(), kUsage.begin(), kUsage.end());
  return Lines;
}

// What --help writes: the usage text, then the options; the system's own help switch, where it
// has one, is listed with the others.
std::vector<std::string> HelpLines() {
  std::vector<std::string> Lines = kUsage;
  const std::string Switch(PlatHelpSwitch());
  Lines.insert(Lines.end(), {"", "Options, in place of the four parameters:",
                             Switch.empty() ? "  --help, -h      writes this text"
                                            : "  --help, -h, " + Switch + "  writes this text",
                             "  --version       writes the version, the system and the compiler",
                             "  --list FILE     lists the sets and the mappings that FILE holds"});
  return Lines;
}

std::vector<std::string> Concat(std::vector<std::string> A, const std::vector<std::string>& B) {
  A.insert(A.end(), B.begin(), B.end());
  return A;
}

// The worked example: L = a, b, c and R = p, q mapped to M = x, y.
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

std::string Save(const TScratchDir& Dir, const std::string& Name,
                 const std::vector<THeaderDef>& Heads, TFraming Framing = TFraming::Fujitsu) {
  std::string Err;
  const std::string Path = Dir.File(Name);
  EXPECT_TRUE(writer::SaveHar(Path, Framing, Heads, Err)) << Err;
  return Path;
}

// The console lines of a complete run of the worked example on Input, the table going to Output.
std::vector<std::string> WorkedConsole(const std::string& Input, const std::string& Output) {
  return {"Opened HAR file " + Input + "     flavour: New Fujitsu",
          "Seeking mappings L2M and R2M",
          "Found following mappings on file: " + Input,
          "   Mapping L2M from L(3) to M(2)",
          "   Mapping R2M from R(2) to M(2)",
          "Finished OK, created file " + Output};
}

// The worked example's table rows as OutLines shows them.
std::vector<std::string> WorkedRows() { return testing::SplitLines(kWorkedTable); }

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
    TScratchDir Dir;
    Save(Dir, "in.har", WorkedExample(), Case.Framing);
    const TRun Run = RunTool(Dir, {"in.har", "L2M", "R2M", "out.csv"});
    EXPECT_EQ(0, Run.ExitCode) << Run.Out << Run.Err;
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

TEST(Tabulor, StopsWithErrorAndUsage) {
  TScratchDir Dir;
  Save(Dir, "in.har", WorkedExample());
  Save(Dir, "nomaps.har", {SetHeader("SETL", "L", "left", {"a", "b", "c"})});
  {
    std::vector<THeaderDef> Heads = WorkedExample();
    Heads.push_back(SetHeader("SETN", "N", "other", {"n1", "n2"}));
    Heads.push_back(IntVectorHeader("MAP3", "Mapping R2N from R(2) to N(2)", {1, 2}));
    Save(Dir, "other.har", Heads);
  }
  {
    std::ofstream(Dir.File("text.txt")) << "not a header array file\n";
    std::ofstream(Dir.File("empty.har"));
  }
  const std::string Opened = "Opened HAR file in.har     flavour: New Fujitsu";
  const std::vector<std::string> Listing = {
      Opened, "Seeking mappings L2M and NOPE", "Found following mappings on file: in.har",
      "   Mapping L2M from L(3) to M(2)", "   Mapping R2M from R(2) to M(2)"};
  struct TCase {
    const char* Name;
    std::vector<std::string> Args;
    std::vector<std::string> Before;  // console lines before the error tail
    std::string Message;
  };
  const std::vector<TCase> Cases = {
      {"none", {}, {}, "Too few parameters - 4 are needed"},
      {"three", {"in.har", "L2M", "R2M"}, {}, "Too few parameters - 4 are needed"},
      {"five", {"in.har", "L2M", "R2M", "out.csv", "x"}, {}, "Too many parameters - 4 are needed"},
      {"missing input", {"gone.har", "L2M", "R2M", "out.csv"}, {}, "Cannot locate file: gone.har"},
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
  }
  EXPECT_FALSE(std::filesystem::exists(Dir.File("out.csv")));
  EXPECT_EQ(writer::MakeHar(TFraming::Fujitsu, WorkedExample()).size(),
            std::filesystem::file_size(Dir.File("in.har")));
}

TEST(Tabulor, InputsThatAreNotRegularFilesRunAsFilesOfTheirName) {
  TScratchDir Dir;
  const std::vector<uint8_t> Har = writer::MakeHar(TFraming::Fujitsu, WorkedExample());
  const std::string Bytes(Har.begin(), Har.end());
  const std::string Text = "not a header array file\n";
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
  for (const std::string& Name : testing::StdStreamNames(0)) {
    Cases.push_back({Name + " from a pipe", Name, Bytes, true});
    Cases.push_back({Name + " from a file", Name, Bytes, false});
  }
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    std::error_code Ec;
    std::filesystem::remove(Dir.File("out.csv"), Ec);
    std::unique_ptr<testing::TPipeFeed> Feed;
    std::string Input = Case.Input;
    testing::TRunIo Io;
    if (Input.empty()) {
      Feed = std::make_unique<testing::TPipeFeed>(testing::PathText(Dir.Path()), Case.Bytes);
      Input = Feed->Name();
    } else {
      Io.Stdin = Case.Bytes;
      Io.InPipe = Case.InPipe;
    }
    const TRun Run = RunTool(Dir, {Input, "L2M", "R2M", "out.csv"}, Io);
    if (Feed) {
      EXPECT_TRUE(Feed->Served());
    }
    if (Case.Bytes == Bytes) {
      // Everything as for a file of that name.
      EXPECT_EQ(0, Run.ExitCode) << Run.Out << Run.Err;
      EXPECT_EQ(WorkedConsole(Input, "out.csv"), Run.OutLines());
      EXPECT_EQ(kWorkedTable, testing::ReadWhole(Dir.File("out.csv")));
    } else {
      const std::string Message =
          Case.Bytes.empty() ? "Empty file:" + Input : std::string("File record too long");
      EXPECT_EQ(1, Run.ExitCode) << Run.Out << Run.Err;
      EXPECT_EQ(Concat({"Input file \"" + Input + "\" is not a Header Array file."},
                       ErrorTail(Message + " [IsWhichLaheyFile]")),
                Run.OutLines());
    }
    EXPECT_EQ("", Run.Err);
  }
}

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
  ASSERT_GE(Lines.size(), 5u);
  EXPECT_EQ("Error reading input file \"cut.har\". Error message is:", Lines[0]);
  EXPECT_NE(std::string::npos, Lines[1].find("Unexpected end-of-file [FileRead]"));
  EXPECT_NE(std::string::npos, Lines[1].find(" [ReadMoreIntoHarFile] [ReadHarFile]"));
  EXPECT_EQ(Concat({Lines[0], Lines[1]}, ErrorTail(Lines[1])), Lines);
}

// A header the reader refuses, after the worked example: the reading stops there and the whole
// trail is shown.
TEST(Tabulor, RefusedHeaderShowsItsWholeTrail) {
  const auto Labels = [](size_t AcDim) {
    return [AcDim](writer::THarWriter& H) {
      writer::WriteName(H, "LABL");
      writer::WriteDesc(H, writer::DescArray("RE", "FULL", "labels", {2}));
      writer::WriteSetLabels(H, {.Dims = std::vector<writer::TSetDim>(AcDim, {.Kind = 'u'})});
    };
  };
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
      writer::TRecWriter W(TFraming::Fujitsu, Dir.File("bad.har"));
      writer::THarWriter H(W);
      for (const THeaderDef& D : WorkedExample()) writer::WriteHeader(H, D);
      C.Write(H);
      std::string Err;
      ASSERT_TRUE(W.Finish(Err)) << Err;
    }
    const TRun Run = RunTool(Dir, {"bad.har", "L2M", "R2M", "out.csv"});
    EXPECT_EQ(1, Run.ExitCode);
    std::vector<std::string> Expected = {"Error reading input file \"bad.har\". Error message is:"};
    Expected = Concat(Expected, C.Message);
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
  EXPECT_EQ(
      "\"4 K\",\"2 M\",\"2 R\"\r\n"
      "\" k4\",\"x\",\"\"\r\n"
      "\" k1 k2 k3\",\"y\",\" p q\"\r\n",
      testing::ReadWhole(Dir.File("out.csv")));
}

TEST(Tabulor, ElementWithNothingMappedStillHasItsRow) {
  TScratchDir Dir;
  Save(Dir, "in 1.har",
       {SetHeader("SETL", "L", "left", {"a", "b"}), SetHeader("SETM", "M", "", {"x", "y", "z"}),
        IntVectorHeader("MAP1", "Mapping A from L(2) to M(3)", {3, 3}),
        IntVectorHeader("MAP2", "Mapping B from L(2) to M(3)", {1, 3})});
  const TRun Run = RunTool(Dir, {"in 1.har", "A", "B", "my table.csv"});
  EXPECT_EQ(0, Run.ExitCode) << Run.Out;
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
  Arr.Dims = {3, 2};
  Arr.Sets = {writer::TSetDim{'u', "BIG", 3, {}, {}, std::nullopt},
              writer::TSetDim{'u', "SMALL", 2, {}, {}, std::nullopt}};
  Save(Dir, "in.har",
       {Arr, IntVectorHeader("MAP1", "Mapping B2S from BIG(3) to SMALL(2)", {2, 1, 2})});
  const TRun Run = RunTool(Dir, {"in.har", "B2S", "B2S", "out.csv"});
  // One name for both mappings never finds mapping 2.
  EXPECT_EQ(1, Run.ExitCode);
  Save(Dir, "two.har",
       {Arr, IntVectorHeader("MAP1", "Mapping B2S from BIG(3) to SMALL(2)", {2, 1, 2}),
        IntVectorHeader("MAP2", "Mapping C2S from BIG(3) to SMALL(2)", {1, 1, 1})});
  const TRun Two = RunTool(Dir, {"two.har", "B2S", "C2S", "out.csv"});
  EXPECT_EQ(0, Two.ExitCode) << Two.Out;
  EXPECT_EQ(
      "\"3 BIG\",\"2 SMALL\",\"3 BIG\"\r\n"
      "\" 2\",\"1\",\" 1 2 3\"\r\n"
      "\" 1 3\",\"2\",\"\"\r\n",
      testing::ReadWhole(Dir.File("out.csv")));
}

TEST(Tabulor, ATableSentToStandardOutputFollowsTheConsoleLines) {
  TScratchDir Dir;
  Save(Dir, "in.har", WorkedExample());
  std::vector<std::string> Console = WorkedConsole("in.har", "");
  const std::string Finished = Console.back();
  Console.pop_back();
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
      Lines = Concat(Lines, WorkedRows());
    }
    Lines.push_back(Finished + Case.Output);
    EXPECT_EQ(Lines, Run.OutLines());
  }
}

TEST(Tabulor, OutputThatCannotBeCreatedOrClosed) {
  TScratchDir Dir;
  Save(Dir, "in.har", WorkedExample());
  const std::vector<std::string> Head = {
      "Opened HAR file in.har     flavour: New Fujitsu", "Seeking mappings L2M and R2M",
      "Found following mappings on file: in.har", "   Mapping L2M from L(3) to M(2)",
      "   Mapping R2M from R(2) to M(2)"};
  const TRun NoFolder = RunTool(Dir, {"in.har", "L2M", "R2M", "nofolder/out.csv"});
  EXPECT_EQ(1, NoFolder.ExitCode);
  EXPECT_EQ(Concat(Head, {"Problem -- is file nofolder/out.csv open in Excel?",
                          "Error: Cannot create file nofolder/out.csv[TxtCreate]"}),
            NoFolder.OutLines());
  const std::string FullDevice = testing::FullDevicePath();
  if (FullDevice.empty()) GTEST_SKIP() << "no full device on this system";
  const TRun Full = RunTool(Dir, {"in.har", "L2M", "R2M", FullDevice});
  EXPECT_EQ(1, Full.ExitCode);
  EXPECT_EQ(Concat(Head, {"Error: Cannot close file[TxtClose]"}), Full.OutLines());
}

TEST(Tabulor, ConsoleWriteErrorStopsTheRun) {
  TScratchDir Dir;
  Save(Dir, "in.har", WorkedExample());
  const std::string FullDevice = testing::FullDevicePath();
  if (FullDevice.empty()) GTEST_SKIP() << "no full device on this system";
  const TRun Run = RunTool(Dir, {"in.har", "L2M", "R2M", "out.csv"}, FullDevice);
  EXPECT_NE(0, Run.ExitCode);
  EXPECT_NE(-1, Run.ExitCode);  // an orderly exit, not a signal
  EXPECT_NE(std::string::npos, Run.Err.find("input/output error")) << Run.Err;
}

// ---- Options: only on a command line that does not hold four parameters ----

TEST(Tabulor, HelpAndVersionAnswerWithExitCodeZero) {
  TScratchDir Dir;
  const std::string Version = std::string("Tabulor ") + std::string(kBuildVersion) + " (" +
                              std::string(kBuildSystem) + ", " + std::string(kBuildCompiler) + ")";
  struct TCase {
    const char* Name;
    std::vector<std::string> Args;
    std::vector<std::string> Lines;
  };
  const std::vector<TCase> Cases = {{"long help", {"--help"}, HelpLines()},
                                    {"short help", {"-h"}, HelpLines()},
                                    {"version", {"--version"}, {Version}}};
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    const TRun Run = RunTool(Dir, Case.Args);
    EXPECT_EQ(0, Run.ExitCode) << Run.Out << Run.Err;
    EXPECT_EQ(Case.Lines, Run.OutLines());
    EXPECT_EQ("", Run.Err);
  }
  // The version is the project's, in three numbers.
  const std::string V(kBuildVersion);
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
  struct TCase {
    const char* Name;
    std::vector<std::string> Args;
    std::vector<std::string> Lines;
  };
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
      {"other case", {"--HELP"}, TooFew},
      {"one dash", {"-help"}, TooFew},
      {"joined file", {"--list=in.har"}, TooFew},
      {"not first", {"in.har", "--help"}, TooFew},
      {"unknown", {"--verbose"}, TooFew},
      {"not first among five", {"in.har", "--list", "in.har", "L2M", "R2M"}, TooMany},
      {"the system's help switch, or an ordinary parameter where it has none",
       {"/?"},
       PlatHelpSwitch().empty() ? TooFew : HelpLines()},
      // Four parameters are always a run.
      {"four beginning with help",
       {"--help", "L2M", "R2M", "out.csv"},
       ErrorTail("Cannot locate file: --help")},
      {"four beginning with list",
       {"--list", "in.har", "R2M", "out.csv"},
       ErrorTail("Cannot locate file: --list")},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    const TRun Run = RunTool(Dir, Case.Args);
    EXPECT_EQ(Case.Lines == HelpLines() ? 0 : 1, Run.ExitCode);
    EXPECT_EQ(Case.Lines, Run.OutLines());
  }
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
  Save(Dir, "mixed.har", Heads, TFraming::Lahey);
  Save(Dir, "sets only.har", {SetHeader("SETL", "L", "left", {"a", "b", "c"})});
  Save(Dir, "nothing.har", {IntVectorHeader("NUMS", "Numbers", {1, 2})});
  struct TCase {
    const char* Name;
    std::string File;
    std::vector<std::string> Lines;
  };
  const std::vector<TCase> Cases = {
      {"the example",
       "example.har",
       {"Opened HAR file example.har     flavour: New Fujitsu",
        "Found following sets on file: example.har", "   Set COM(10) with element names",
        "   Set IND(8) with element names", "   Set SEC(3) with element names",
        "Found following mappings on file: example.har",
        "   Mapping COM2SEC from COM(10) to SEC(3)", "   Mapping IND2SEC from IND(8) to SEC(3)"}},
      {"sets with and without names",
       "mixed.har",
       {"Opened HAR file mixed.har     flavour: Old Lahey",
        "Found following sets on file: mixed.har", "   Set BIG(3) without element names",
        "   Set L(3) with element names", "   Set M(2) with element names",
        "   Set R(2) with element names", "   Set SMALL(2) without element names",
        "Found following mappings on file: mixed.har", "   Mapping L2M from L(3) to M(2)",
        "   Mapping R2M from R(2) to M(2)", "   Mapping B2S from BIG(3) to SMALL(2)"}},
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
      EXPECT_EQ(Concat(Concat(Case.Before, {Lines[1]}), ErrorTail(Lines[1])), Lines);
    } else {
      EXPECT_EQ(Concat(Case.Before, ErrorTail(Case.Message)), Lines);
    }
    // Byte for byte what a run on the same file writes.
    const TRun Run = RunTool(Dir, {Case.File, "L2M", "R2M", "out.csv"});
    EXPECT_EQ(Run.ExitCode, List.ExitCode);
    EXPECT_EQ(Run.Out, List.Out);
  }
}

}  // namespace
}  // namespace tabulor
