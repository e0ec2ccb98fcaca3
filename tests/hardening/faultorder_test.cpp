// Damaged files and their whole console text: a record's framing is reported before its counts,
// the end of a short file or the count check of its last record before any bound of cost, and a
// refusal for memory where the array would be too large, in both framings.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "hardening/fixtures.h"
#include "hardening/inprocess.h"
#include "platform/platform.h"
#include "support/seams.h"
#include "testhooks.h"
#include "tool/driver.h"
#include "tool/runsteps.h"
#include "writer/bytes.h"
#include "writer/harheads.h"
#include "writer/harwriter.h"
#include "writer/recwriter.h"

namespace tabulor::hardening {
namespace {

namespace w = writer;

// Each row of a case table writes one damaged or oversized header after a complete fixture, and
// the whole console of an in-process run on those bytes is compared with text built from the row.
// The builder repeats the reader's message in its two places and appends the usage text, captured
// live from the tool. Rows without a message are compared with a plain run of the same framing
// instead. Expected messages end in bracketed procedure names, innermost first, and this constant
// holds the outermost two, which the read failures share.
const std::string kTrail = " [ReadMoreIntoHarFile] [ReadHarFile]";

// N values 1, 2, ... as 4-byte integers.
w::TBytes Longs(int32_t N) {
  // Four bytes a value, so Longs(4) is a body of 16 bytes; N of 0 gives an empty one.
  w::TBytes B;
  for (int32_t I = 1; I <= N; ++I) B.Long(I);
  return B;
}

// Whole numbers up to the 600,000 used here are exact as 4-byte singles too, so storing them that
// way loses nothing.
std::vector<double> Reals(int32_t N) {
  std::vector<double> V;
  for (int32_t I = 1; I <= N; ++I) V.push_back(I);
  return V;
}

// The lines of the usage text (its own tests check it line by line).
std::vector<std::string> UsageLines() {
  // The capture holds a pointer to this local string, so it must be switched off before the
  // function returns. Splitting at line feeds keeps blank lines as empty strings, and the last
  // line feed adds no extra entry.
  std::string Text;
  SetConsoleCapture(&Text);
  WriteUsageText();
  SetConsoleCapture(nullptr);
  std::vector<std::string> Lines;
  std::istringstream In(Text);
  for (std::string Line; std::getline(In, Line);) Lines.push_back(Line);
  return Lines;
}

// The whole console of a run on "in.har" that stops at the reader's message of these lines (the
// message keeps its own line breaks, CR LF).
std::string ReadFailureConsole(const std::vector<std::string>& Message) {
  // The break goes between lines only: {"A", "B"} becomes A, CR LF, B. The test for an empty Text
  // relies on the first line of a message not being empty.
  std::string Text;
  for (const std::string& Line : Message) Text += (Text.empty() ? "" : "\r\n") + Line;
  // The same text is expected twice, first from the report on the input file and then after
  // "Error: ". The console's own lines end in a bare line feed, unlike the breaks inside the
  // message.
  std::string Console = "Error reading input file \"in.har\". Error message is:\n" + Text;
  Console += "\n\nError: " + Text + "\n\n";
  for (const std::string& Line : UsageLines()) Console += Line + "\n";
  return Console;
}

// An "RE" header of unlabelled dimensions Sizes, stored sparse.
void SparseHead(w::THarWriter& H, const std::vector<int32_t>& Sizes) {
  // Writes everything up to the set labels; the caller must add the sparse records next. The fixed
  // name SPAR is what the expected messages show after ReadHeaderData.
  w::WriteName(H, "SPAR");
  w::WriteDesc(H, w::DescArray("RE", "SPSE", "Sparse", Sizes));
  w::TSetLabels L{.CoefName = "SPAR"};
  for (const int32_t S : Sizes) L.Dims.push_back({.Kind = 'u', .Size = S});
  w::WriteSetLabels(H, L);
}

// One damaged header and the outcome expected of it, used unchanged for both framings.
struct TCase {
  const char* Name;
  // Called once per framing, so it must write the same header each time and keep no state between
  // calls.
  std::function<void(w::THarWriter&)> Write;
  // The lines of the reader's message; "{check}" stands for the trailer check of the framing.
  // None: the run completes exactly as it does without the header.
  std::vector<std::string> Message;
  // Set only where the expected refusal depends on memory; the other cases leave it empty.
  std::optional<int32_t> MemKB = std::nullopt;  // the memory for data during the run
};

// Many cases carry two faults at once, so the expected message proves which check comes first. A
// case with a single fault would pass whatever the order of the checks.
TEST(RunTabulor, DamagedFilesGetTheirReadersMessagesInOrder) {
  const TCase Cases[] = {
      {"2I: 5 values for a 3 x 2 block, the file cut inside the record",
       [](w::THarWriter& H) {
         w::WriteName(H, "MATX");
         w::WriteDesc(H, w::DescMatrix("2I", "Matrix", 3, 2));
         // A 3 x 2 block needs 6 values and only 4 are supplied, yet the end of the file must be
         // reported, not the count. The body goes to H.Out directly, so its leading Long(0) is
         // written here, unlike in the calls of H.Rec.
         H.Out.TruncatedRecord(w::TBytes().Long(0).Raw(w::MatrixBody(1, {1, 3, 1, 2}, Longs(4))),
                               4);
       },
       {"Unexpected end-of-file [FileRead] [GetLaheyRecA] [GetRecBuf] [Get2IData] "
        "[ReadHeaderData:MATX]" +
        kTrail}},
      {"2I: the same record whole, with a wrong trailer",
       [](w::THarWriter& H) {
         w::WriteName(H, "MATX");
         w::WriteDesc(H, w::DescMatrix("2I", "Matrix", 3, 2));
         // Still 5 values where the block needs 6, but now the record is whole: the trailer check
         // inside GetLaheyRecA must speak before Get2IData compares counts.
         H.Rec(w::MatrixBody(1, {1, 3, 1, 2}, Longs(5)), {.TrailerValue = 50});
       },
       {"Bad RecLenCheck value {check} [GetLaheyRecA] [GetRecBuf] [Get2IData] "
        "[ReadHeaderData:MATX]" +
        kTrail}},
      {"2R: a block outside the matrix, with a wrong trailer",
       [](w::THarWriter& H) {
         w::WriteName(H, "MATR");
         w::WriteDesc(H, w::DescMatrix("2R", "Matrix", 3, 2));
         // Rows 2 to 4 of column 1 take exactly the 3 values given, so the count is right; row 4
         // of a 3-row matrix and the trailer are the two faults.
         H.Rec(w::MatrixBody(1, {2, 4, 1, 1}, Longs(3)), {.TrailerValue = 40});
       },
       {"Bad RecLenCheck value {check} [GetLaheyRecA] [GetRecBuf] [Get2RData] "
        "[ReadHeaderData:MATR]" +
        kTrail}},
      {"RL: 2 values for 3, the file cut inside the record",
       [](w::THarWriter& H) {
         w::WriteName(H, "FULL");
         w::WriteDesc(H, w::DescArray("RL", "FULL", "Full", {3}));
         H.Rec(w::FullLeadBody({3}, 1));
         H.Rec(w::FullLimitsBody(1, w::TRange7{.Last = {3, 1, 1, 1, 1, 1, 1}}));
         H.Out.TruncatedRecord(
             w::TBytes().Long(0).Raw(w::FullDataBody(1, std::vector<double>{1}, false)), 4);
       },
       {"Unexpected end-of-file [FileRead] [GetLaheyRecA] [GetRecBuf] [GetRLData] "
        "[ReadHeaderData:FULL]" +
        kTrail}},
      {"RL: limits 3..5 on an array of 3 holding 1 value: the count comes first",
       [](w::THarWriter& H) {
         w::WriteName(H, "FULL");
         w::WriteDesc(H, w::DescArray("RL", "FULL", "Full", {3}));
         H.Rec(w::FullLeadBody({3}, 1));
         // Limits 3..5 span 5 - 3 + 1 = 3 elements, while the data record brings one value. Both
         // the length and the upper limit are wrong, and the length must be reported.
         H.Rec(w::FullLimitsBody(
             1, w::TRange7{.First = {3, 1, 1, 1, 1, 1, 1}, .Last = {5, 1, 1, 1, 1, 1, 1}}));
         H.Rec(w::FullDataBody(1, std::vector<double>{1}, false));
       },
       {"RL record wrong length [GetRLData] [ReadHeaderData:FULL]" + kTrail}},
      {"version 3: a data record short of its values, the file cut inside it",
       [](w::THarWriter& H) {
         WriteV3Head(H, "V3RL", "rl", {3});
         H.Rec(w::V3FirstBody());
         H.Rec(w::V3SizesBody(0, std::vector<int64_t>{3}));
         // One value where the sizes record gives 3: the missing end of the record hides the
         // shortage.
         w::TBytes One;
         w::AppendReals(One, std::vector<double>{1}, false);
         H.Out.TruncatedRecord(w::TBytes().Long(0).Raw(w::V3DataBody(1, 3, 0, One)), 4);
       },
       {"Unexpected end-of-file [FileRead] [GetLaheyRecA] [GetRecBuf] [ReadV3Data] "
        "[ReadHeaderData:V3RL]" +
        kTrail}},
      {"version 3: more values than the sizes, with a wrong trailer",
       [](w::THarWriter& H) {
         WriteV3Head(H, "V3RL", "rl", {3});
         H.Rec(w::V3FirstBody());
         H.Rec(w::V3SizesBody(0, std::vector<int64_t>{3}));
         w::TBytes Four;
         w::AppendReals(Four, Reals(4), false);
         // Four values against a size of 3 would overfill the vector, but the trailer is checked
         // before the values are counted.
         H.Rec(w::V3DataBody(1, 4, 0, Four), {.TrailerValue = 50});
       },
       {"Bad RecLenCheck value {check} [GetLaheyRecA] [GetRecBuf] [ReadV3Data] "
        "[ReadHeaderData:V3RL]" +
        kTrail}},
      {"1C: the data record missing",
       [](w::THarWriter& H) {
         // The expected message has no words of its own: it starts with the space before the first
         // bracket, and that space counts in the comparison.
         w::WriteName(H, "STRS");
         w::WriteDesc(H, w::Desc1C("Strings", 3, 1));
       },
       {" [GetRecBuf] [GetHarStrings] [Get1CData] [ReadHeaderData:STRS]" + kTrail}},
      {"1C: 8,000,000 strings claimed, two on file",
       [](w::THarWriter& H) {
         w::WriteName(H, "STRS");
         w::WriteDesc(H, w::Desc1C("Strings", 8000000, 1));
         // The record itself shows that two strings cannot make 8,000,000, so the message is about
         // the strings and not about the memory for them.
         H.Rec(w::StringsBody(1, 8000000, 2, std::vector<std::string>{"a", "b"}, 1));
       },
       {"Too few strings in 1C record [GetHarStrings] [Get1CData] [ReadHeaderData:STRS]" + kTrail}},
      {"1C: a negative number of strings",
       [](w::THarWriter& H) {
         w::WriteName(H, "STRS");
         w::WriteDesc(H, w::Desc1C("Strings", -5, 1));
         // A count of -5 is stopped by the allocator's size check. The next case shows that -1
         // gets past that check and fails at the number of strings instead.
         H.Rec(w::StringsBody(1, -5, 0, {}, 1));
       },
       {"Size<0 [SafeGetMem2] [AllocPStrVec] [GetHarStrings] [Get1CData] [ReadHeaderData:STRS]" +
        kTrail}},
      {"1C: -1 strings and a record of none",
       [](w::THarWriter& H) {
         w::WriteName(H, "STRS");
         w::WriteDesc(H, w::Desc1C("Strings", -1, 1));
         H.Rec(w::StringsBody(1, -1, 0, {}, 1));
       },
       {"Too few strings in 1C record [GetHarStrings] [Get1CData] [ReadHeaderData:STRS]" + kTrail}},
      {"sparse: NNZ 10 with 3 values on file",
       [](w::THarWriter& H) {
         SparseHead(H, {3, 2});
         // NNZ of 10 also exceeds the 3 * 2 = 6 elements of the array, but the message must be the
         // comparison with the 3 values read.
         w::WriteSparse(H, {.Positions = {1, 2, 3}, .Values = {1, 2, 3}, .NNZ = 10});
       },
       {"NRead(3) <> NNZ(10) [GetRLSparseData] [ReadHeaderData:SPAR]" + kTrail}},
      {"sparse: the last record holds 3 valid positions, NNZ 2",
       [](w::THarWriter& H) {
         SparseHead(H, {3, 2});
         w::WriteSparse(H, {.Positions = {1, 2, 3}, .Values = {1, 2, 3}, .NNZ = 2});
       },
       {"NRead(3) <> NNZ(2) [GetRLSparseData] [ReadHeaderData:SPAR]" + kTrail}},
      {"sparse: 2 x 2 with NNZ 5 and a position named twice is read",
       [](w::THarWriter& H) {
         SparseHead(H, {2, 2});
         // Five values for 2 * 2 = 4 elements, with position 2 given twice. NNZ may therefore
         // exceed the size of the array, and a bound on it by that size would refuse this file.
         w::WriteSparse(H, {.Positions = {1, 2, 3, 4, 2}, .Values = {1, 2, 3, 4, 5}});
       },
       {}},
      {"set labels: NEltrd -1",
       [](w::THarWriter& H) {
         w::WriteName(H, "LABL");
         w::WriteDesc(H, w::DescArray("RE", "FULL", "Labels", {2}));
         w::TBytes B = w::SetLabelBody({.CoefName = "LABL", .Dims = {{.Kind = 'u', .Size = 2}}});
         // The last 4 bytes of a well-formed label body are exchanged for -1, so the record keeps
         // its length and NEltrd is the only fault.
         B.Buf.erase(B.Buf.end() - 4, B.Buf.end());
         H.Rec(B.Long(-1));
       },
       {"At header LABL",
        "neltrd mismatch: J=0,NEltrd=-1 [GetOrgREData] [GetREData] "
        "[GetHeaderDetails] [GetHeaderRecord]" +
            kTrail}},
      // The vector of values is held while its array is checked: what is left is the figure less
      // its 2.3 MB.
      {"version 3: the array of a vector that fits is beyond the memory",
       [](w::THarWriter& H) {
         // The vector takes 600,000 * 4 bytes, about 2,344 KB, and fits in 4,500 KB. That leaves
         // about 2,156 KB, shown as 2 MB, while the array needs three parts of 2.3 MB, shown as 6
         // MB.
         WriteV3Head(H, "V3BG", "rl", {1, 600000});
         w::WriteV3Data(H, {.Kind = 'r', .Sizes = {1, 600000}, .Reals = Reals(600000)});
       },
       {"Not enough memory for Real array size (1*600000*1*1*1*1*1) ",
        "Required: 6 MB, [Reals:2MB, Pointers:2MB, Heap:2MB]", "Available: 2 MB. ",
        " [AllocArr7UK (Real)] [AllocMat7UK (Real)] [TransferV3Data] [ReadHeaderData:V3BG]" +
            kTrail},
       4500},
      {"version 1: the same array, refused alike",
       [](w::THarWriter& H) {
         // No vector is held beforehand here, so all 4,500 KB are still available and the message
         // shows 4 MB; the 6.9 MB needed are refused all the same.
         w::WriteName(H, "V1BG");
         w::WriteDesc(H, w::DescArray("RL", "FULL", "Big", {1, 600000}));
         w::WriteFull(H, {.Dims = {1, 600000}, .Values = Reals(600000)});
       },
       {"Not enough memory for Real array size (1*600000*1*1*1*1*1) ",
        "Required: 6 MB, [Reals:2MB, Pointers:2MB, Heap:2MB]", "Available: 4 MB. ",
        " [AllocArr7UK (Real)] [AllocMat7UK (Real)] [GetRLData] [ReadHeaderData:V1BG]" + kTrail},
       4500},
      // An integer vector is kept as its table in the same way: the table is checked first.
      {"version 3: the table of an integer vector that fits is beyond the memory",
       [](w::THarWriter& H) {
         // With sizes 1 x 600,000 the table has a column for each value. The expected text has no
         // space between "columns" and the bracket.
         WriteV3Head(H, "V3IG", "il", {1, 600000});
         w::WriteV3Data(
             H, {.Kind = 'i', .Sizes = {1, 600000}, .Ints = std::vector<int32_t>(600000, 1)});
       },
       {"Not enough memory for table 1 rows and 600000 columns[AllocArr] [TransferV3Data] "
        "[ReadHeaderData:V3IG]" +
        kTrail},
       4500},
      {"version 3: a vector of 600,000 singles beyond the memory",
       [](w::THarWriter& H) {
         // The vector needs 2,343.75 KB, just above the figure of 2,342. Only two values are
         // supplied, so the refusal must also come before any complaint about missing ones.
         WriteV3Head(H, "V3BG", "rl", {600000});
         w::WriteV3Data(H, {.Kind = 'r', .Sizes = {600000}, .Reals = {1, 2}});
       },
       {"Not enough memory for vector length 600000 [AllocSingleVec] [ReadV3Data] "
        "[ReadHeaderData:V3BG]" +
        kTrail},
       2342},
  };
  TRunDir Dir;
  const std::string Table = Dir.File("table.csv");
  for (const w::TFraming Framing : {w::TFraming::Fujitsu, w::TFraming::Lahey}) {
    const bool Lahey = Framing == w::TFraming::Lahey;
    // Each framing gets its own baseline, and a failure here ends the test, since the cases
    // without a message have nothing else to be compared with.
    const TRunResult Plain = RunOnBytes(FixtureWith(Framing, [](w::THarWriter&) {}), Table);
    ASSERT_EQ(0, Plain.ExitCode) << Plain.Console;
    for (const TCase& Case : Cases) {
      SCOPED_TRACE(std::string(Case.Name) + (Lahey ? " (Old Lahey)" : " (New Fujitsu)"));
      // A copy, because the second framing needs the placeholder again.
      std::vector<std::string> Message = Case.Message;
      for (std::string& Line : Message) {
        const size_t At = Line.find("{check}");
        // 7 is the length of "{check}"; one placeholder a line is replaced.
        if (At != std::string::npos) Line.replace(At, 7, Lahey ? "[ChkRecLen]" : "[FujiChkRecLen]");
      }
      const std::vector<uint8_t> Bytes = FixtureWith(Framing, Case.Write);
      // Set after the bytes are built, so that building them is outside the figure, and held until
      // the end of this pass, so that the next case starts without it.
      const testutil::TMemAvail Mem(Case.MemKB);
      const TRunResult Run = RunOnBytes(Bytes, Table);
      if (Message.empty()) {
        EXPECT_EQ(0, Run.ExitCode);
        EXPECT_EQ(Plain.Console, Run.Console);
      } else {
        EXPECT_EQ(1, Run.ExitCode);
        // An exact match of the whole console: an extra line, a changed line break or a different
        // order of procedure names fails the case, and the remaining cases still run.
        EXPECT_EQ(ReadFailureConsole(Message), Run.Console);
      }
    }
  }
}

}  // namespace
}  // namespace tabulor::hardening
