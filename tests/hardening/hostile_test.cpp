// Descriptions and counts that claim huge sizes: refused with a clear message, quickly, before
// any large block is taken.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "hardening/fixtures.h"
#include "hardening/inprocess.h"
#include "support/memstat.h"
#include "support/mystrucs.h"
#include "testhooks.h"
#include "writer/harwriter.h"
#include "writer/recwriter.h"

namespace tabulor::hardening {
namespace {

namespace w = writer;

constexpr int32_t kMaxInt = std::numeric_limits<int32_t>::max();

// The memory that data may use during these runs: a block that a claim would need is larger, so
// a claim refused for want of memory would show another message.
constexpr int32_t kMemKB = 16 * 1024;

// Holds just what Write makes, with no valid headers in front, so the claim under test is the
// first thing the reader meets.
std::vector<uint8_t> FileOf(w::TFraming Framing, const std::function<void(w::THarWriter&)>& Write) {
  w::TRecWriter Out(Framing);
  w::THarWriter H(Out);
  Write(H);
  return Out.Bytes();
}

// The labels of an array whose dimensions carry no set names.
w::TSetLabels Unlabelled(const std::vector<int64_t>& Sizes, bool V3) {
  w::TSetLabels L{.CoefName = "HUGE", .V3 = V3};
  for (const int64_t S : Sizes) L.Dims.push_back({.Kind = 'u', .Size = S});
  return L;
}

struct TCase {
  const char* Name;
  std::function<void(w::THarWriter&)> Write;
  std::string Message;  // the reader's message, behind "Error: "
};

// The run ends with Message, within a second, after few allocations, none of them large: with
// the memory for data held at kMemKB, a large one would have been refused with its own message.
void ExpectRefusal(const std::vector<uint8_t>& Bytes, const std::string& Message,
                   const TRunDir& Dir) {
  // The override is set before the run and lifted straight after it, ahead of the first ASSERT,
  // which could return early and leave the small limit in place for later tests.
  SetMemAvailKBOverride(kMemKB);
  SetAllocFailAt(0);
  const TRunResult R = RunOnBytes(Bytes, Dir.File("table.csv"));
  const int64_t Allocations = CheckedAllocations();
  SetMemAvailKBOverride(std::nullopt);
  EXPECT_EQ(1, R.ExitCode);
  const size_t At = R.Console.find("\nError: ");
  ASSERT_NE(std::string::npos, At) << R.Console;
  // "\nError: " is 8 characters long. The message runs to the next blank line, and if there is
  // none, the huge length makes substr take the rest of the console. Line breaks inside a message
  // are "\r\n", so they do not end it early.
  const size_t From = At + 8;
  EXPECT_EQ(Message, R.Console.substr(From, R.Console.find("\n\n", From) - From));
  EXPECT_LT(R.Took, std::chrono::seconds(1));
  EXPECT_LT(Allocations, 40);
}

// A string header of N strings of length 1, of which the file holds two.
std::function<void(w::THarWriter&)> ShortStrings(int32_t N) {
  // N is captured by value because the lambda is called after this function has returned. The
  // leading 1 in StringsBody marks the last record, so the reader compares its two strings with N.
  // With length 1, a count of 8,000,000 just meets the buffer limit of 8,000,000 and goes on to
  // the memory check, which 400,000 passes too.
  return [N](w::THarWriter& H) {
    w::WriteName(H, "STRS");
    w::WriteDesc(H, w::Desc1C("Set S", N, 1));
    H.Rec(w::StringsBody(1, N, 2, std::vector<std::string>{"a", "b"}, 1));
  };
}

// A version-3 integer vector of N values, of which the file holds two.
std::function<void(w::THarWriter&)> ShortV3Ints(int64_t N) {
  // N stands in both the description and the data sizes, so the two agree and only the values are
  // missing. At 4 bytes each, 3,000,000 values need 12,000,000 bytes and fit into 16 MB, while
  // 268435454 need about 1 GB.
  return [N](w::THarWriter& H) {
    WriteV3Head(H, "V3BG", "il", {N});
    w::WriteV3Data(H, {.Kind = 'i', .Sizes = {N}, .Ints = {1, 2}});
  };
}

TEST(ReadHarFile, RefusesHugeClaimsQuicklyAndWithLittleMemory) {
  // Each caller adds its name behind the message, innermost first, so these outermost two close
  // every expected text.
  const std::string Trail = " [ReadMoreIntoHarFile] [ReadHarFile]";
  // Claims beyond the memory are refused for it; claims within it that the file does not hold
  // meet the end of the file, or the count check of the last record.
  const std::vector<TCase> Cases = {
      {"2^31 - 1 strings",
       [](w::THarWriter& H) {
         // 2147483647 * 12 = 25769803764 does not fit into 32 bits. The message must show the full
         // product, and it is the buffer limit that refuses it, ahead of any check of the memory.
         w::WriteName(H, "STRS");
         w::WriteDesc(H, w::Desc1C("Set S", kMaxInt, 12));
         H.Rec(w::StringsBody(1, kMaxInt, 1, std::vector<std::string>{"a"}, 12));
       },
       "Cannot read 2147483647 strings length 12 (total size 25769803764) since buffer size "
       "MaxHarBuf is set to just 8000000 [GetHarStrings] [Get1CData] [ReadHeaderData:STRS]" +
           Trail},
      {"8,000,000 strings, beyond the memory", ShortStrings(8000000),
       "Not enough memory for vector length 8000000 [AllocPStrVec] [GetHarStrings] [Get1CData] "
       "[ReadHeaderData:STRS]" +
           Trail},
      {"400,000 strings that the file does not hold", ShortStrings(400000),
       "Too few strings in 1C record [GetHarStrings] [Get1CData] [ReadHeaderData:STRS]" + Trail},
      {"an element list beyond the memory",
       [](w::THarWriter& H) {
         // 600,000 elements of length 12 make 7,200,000 bytes, below the buffer limit of
         // 8,000,000, so it is the memory check that stops them. The text starts with "At header"
         // because element lists are read with the header's details, before its data.
         w::WriteName(H, "ARRE");
         w::WriteDesc(H, w::DescArray("RE", "FULL", "Labelled", {600000}));
         w::WriteSetLabels(
             H, {.CoefName = "ARRE",
                 .Dims = {{.Kind = 'k', .SetName = "BIG", .Size = 600000, .Elements = {"e1"}}}});
       },
       "At header ARRE\r\nNot enough memory for vector length 600000 [AllocPStrVec] "
       "[GetHarStrings] [GetOrgREData] [GetREData] [GetHeaderDetails] [GetHeaderRecord]" +
           Trail},
      {"an element list that the file does not hold",
       [](w::THarWriter& H) {
         w::WriteName(H, "ARRE");
         w::WriteDesc(H, w::DescArray("RE", "FULL", "Labelled", {400000}));
         // SetLabelBody makes the label record alone. The element record is then written by hand,
         // with a counter of 2 that promises another record, so the reader meets the end of the
         // file and not the count check.
         H.Rec(w::SetLabelBody(
             {.CoefName = "ARRE", .Dims = {{.Kind = 'k', .SetName = "BIG", .Size = 400000}}}));
         H.Rec(w::StringsBody(2, 400000, 1, std::vector<std::string>{"e1"}, 12));
       },
       "At header ARRE\r\n [GetRecBuf] [GetHarStrings] [GetOrgREData] [GetREData] "
       "[GetHeaderDetails] [GetHeaderRecord]" +
           Trail},
      {"dimensions whose product overflows",
       [](w::THarWriter& H) {
         // The product is about 1.15e18, far beyond 32 bits. At 4 bytes a value it comes to
         // 4398046445568 MB, and the message must show that figure and not a wrapped one.
         const std::vector<int32_t> Dims = {268435454, 268435454, 16};
         w::WriteName(H, "HUGE");
         w::WriteDesc(H, w::DescArray("RE", "FULL", "Huge", Dims));
         w::WriteSetLabels(H, Unlabelled({268435454, 268435454, 16}, false));
         H.Rec(w::FullLeadBody(Dims, 1));
       },
       "Not enough memory for Real array size (268435454*268435454*16*1*1*1*1) \r\nRequired: "
       "4398046494720 MB, [Reals:4398046445568MB, Pointers:16384MB, Heap:32768MB]\r\nAvailable: "
       "16 MB. \r\n [AllocArr7UK (Real)] [AllocMat7UK (Real)] [GetRLData] [ReadHeaderData:HUGE]" +
           Trail},
      {"a matrix whose product overflows",
       [](w::THarWriter& H) {
         // No data record follows the description, yet the message speaks of memory: the table's
         // size has to be refused before any of its data is read.
         w::WriteName(H, "HUGE");
         w::WriteDesc(H, w::DescMatrix("2I", "Huge", 268435454, 268435454));
       },
       "Not enough memory for table 268435454 rows and 268435454 columns[AllocArr] [Get2IData] "
       "[ReadHeaderData:HUGE]" +
           Trail},
      {"a sparse header with NNZ beyond its array, and the file ends",
       [](w::THarWriter& H) {
         w::WriteName(H, "SPRS");
         w::WriteDesc(H, w::DescArray("RE", "SPSE", "Sparse", {3, 2}));
         w::WriteSetLabels(H, Unlabelled({3, 2}, false));
         // The array has 3 * 2 = 6 cells and the count claims 2147483647. With nothing behind the
         // lead record, the end of the file is what gets reported.
         H.Rec(w::SparseLeadBody(kMaxInt, 4, 4));
       },
       " [GetRecBuf] [GetRLSparseData] [ReadHeaderData:SPRS]" + Trail},
      {"a sparse header whose array is beyond the memory",
       [](w::THarWriter& H) {
         w::WriteName(H, "SPRS");
         w::WriteDesc(H, w::DescArray("RE", "SPSE", "Sparse", {1000, 1000, 1000}));
         w::WriteSetLabels(H, Unlabelled({1000, 1000, 1000}, false));
         // The count equals the 1000 * 1000 * 1000 cells. Their 4,000,000,000 bytes are the 3814
         // MB in the message, so the run stops at the array and the data record does not come into
         // play.
         H.Rec(w::SparseLeadBody(1000000000, 4, 4));
         H.Rec(w::SparseDataBody(1, 1000000000, std::vector<int32_t>{1}, std::vector<double>{1.0},
                                 false));
       },
       "Not enough memory for Real array size (1000*1000*1000*1*1*1*1) \r\nRequired: 3826 MB, "
       "[Reals:3814MB, Pointers:3MB, Heap:7MB]\r\nAvailable: 16 MB. \r\n [AllocArr7UK (Real)] "
       "[AllocMat7UK (Real)] [GetRLSparseData] [ReadHeaderData:SPRS]" +
           Trail},
      {"a sparse header with NNZ that the file does not hold",
       [](w::THarWriter& H) {
         w::WriteName(H, "SPRS");
         w::WriteDesc(H, w::DescArray("RE", "SPSE", "Sparse", {1000, 1000}));
         w::WriteSetLabels(H, Unlabelled({1000, 1000}, false));
         // Here the array has 1,000,000 cells, about 4 MB, and passes the memory check. The one
         // entry in the last record is then compared with the claimed 1,000,000,000.
         H.Rec(w::SparseLeadBody(1000000000, 4, 4));
         H.Rec(w::SparseDataBody(1, 1000000000, std::vector<int32_t>{1}, std::vector<double>{1.0},
                                 false));
       },
       "NRead(1) <> NNZ(1000000000) [GetRLSparseData] [ReadHeaderData:SPRS]" + Trail},
      {"version-3 sizes near 2^63",
       [](w::THarWriter& H) {
         // The largest 64-bit value less 1. The size is refused while the description is read, so
         // no data records are needed.
         WriteV3Head(H, "V3BG", "rl", {2, std::numeric_limits<int64_t>::max() - 1});
       },
       "Bad details at header \"V3BG\"\r\nV3 dimension size too large=9223372036854775806 but "
       "max is 2147483647 [ReadHAV3Info] [GetDesc] [GetHeaderDetails] [GetHeaderRecord]" +
           Trail},
      {"version-3 data sizes near 2^63",
       [](w::THarWriter& H) {
         // The description is sound, with a size of 4, and the claim comes only in the sizes
         // record of the data. ReadV3Data therefore needs its own check, apart from the one on
         // descriptions.
         WriteV3Head(H, "V3BG", "rl", {4});
         H.Rec(w::V3FirstBody());
         H.Rec(w::V3SizesBody(0, std::vector<int64_t>{std::numeric_limits<int64_t>::max()}));
       },
       "V3 dimension size too large=9223372036854775807 but max is 2147483647 [ReadV3Data] "
       "[ReadHeaderData:V3BG]" +
           Trail},
      {"version-3 set sizes near 2^63",
       [](w::THarWriter& H) {
         WriteV3Head(H, "V3BG", "re", {4});
         // Again the description says 4 and only the set labels claim more. The value ends in 800,
         // where the two cases above end in 806 and 807, so a message shows which claim it is
         // about.
         w::WriteSetLabels(H, Unlabelled({std::numeric_limits<int64_t>::max() - 7}, true));
       },
       "At header V3BG\r\nSet size too large=9223372036854775800 but max is 2147483647 "
       "[GetOrgREData] [GetREData] [GetHeaderDetails] [GetHeaderRecord]" +
           Trail},
      {"version-3 data beyond the memory", ShortV3Ints(268435454),
       "Not enough memory for vector length 268435454 [ReadV3Data] [ReadHeaderData:V3BG]" + Trail},
      {"version-3 data that the file does not hold", ShortV3Ints(3000000),
       "Too few values in V3 record [ReadV3Data] [ReadHeaderData:V3BG]" + Trail},
  };
  TRunDir Dir;
  for (const TCase& Case : Cases) {
    // The expected message is the same in both framings, since the claims lie in the record
    // contents and not in the way records are framed.
    for (const w::TFraming Framing : {w::TFraming::Fujitsu, w::TFraming::Lahey}) {
      const bool Lahey = Framing == w::TFraming::Lahey;
      SCOPED_TRACE(std::string(Case.Name) + (Lahey ? " (Old Lahey)" : " (New Fujitsu)"));
      ExpectRefusal(FileOf(Framing, Case.Write), Case.Message, Dir);
    }
  }
}

}  // namespace
}  // namespace tabulor::hardening
