// Tests of whole headers and files written from header descriptions by the test-side writer.
#include "writer/harheads.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "testutil.h"

namespace tabulor::writer {
namespace {

using TByteVec = std::vector<uint8_t>;
using TRecords = std::vector<TByteVec>;

// A file of the test's own, removed when the object goes.
class TTempPath {
 public:
  // The stem goes into the file name, and File_ owns the file, so the path stays usable just as
  // long as this object lives.
  explicit TTempPath(const std::string& Stem)
      : File_(testutil::UniqueTempPath("harheads_" + Stem, ".har")) {}
  [[nodiscard]] const std::string& Path() const { return File_.Name(); }

 private:
  testutil::TTempFile File_;
};

// Reads four bytes, lowest first, by shifting in the highest byte first: the bytes 2, 1, 0, 0 give
// 258. The caller must make sure that At + 4 is within B.
int32_t Get32(const TByteVec& B, size_t At) {
  uint32_t V = 0;
  for (int I = 3; I >= 0; --I) V = (V << 8) | B[At + static_cast<size_t>(I)];
  return static_cast<int32_t>(V);
}

// Takes the bits through Get32, so the byte order of the machine does not matter, and copies them
// into the float with memcpy, because reading an integer through a float pointer is undefined in
// C++.
float GetSingle(const TByteVec& B, size_t At) {
  const uint32_t Bits = static_cast<uint32_t>(Get32(B, At));
  float F = 0;
  std::memcpy(&F, &Bits, sizeof F);
  return F;
}

// The contents of the records of a Fujitsu-framed byte run; a broken frame fails the test.
TRecords SplitFujitsu(const TByteVec& B) {
  TRecords Out;
  size_t At = 0;
  // A length word needs four bytes; a shorter tail ends the loop and is left for the size check
  // below.
  while (At + 4 <= B.size()) {
    const size_t Len = static_cast<size_t>(Get32(B, At));
    // A length that runs past the end stops the split before any byte outside B is read. At then
    // stays short of the end, and the check after the loop fails the test.
    if (At + 8 + Len > B.size()) break;
    Out.emplace_back(B.begin() + static_cast<std::ptrdiff_t>(At + 4),
                     B.begin() + static_cast<std::ptrdiff_t>(At + 4 + Len));
    // The length stands both before and after the contents, and the two must agree.
    EXPECT_EQ(Get32(B, At), Get32(B, At + 4 + Len));
    // Both length words count: contents of 4 bytes take 12 bytes in the run.
    At += 8 + Len;
  }
  EXPECT_EQ(At, B.size());
  return Out;
}

// The expected bytes of a record that goes through THarWriter::Rec, which puts a four-byte lead
// before the fields. The name record has no lead, so the cases below build it from plain TBytes.
TByteVec Rec(const TBytes& Fields) { return TBytes().Long(-1).Raw(Fields).Buf; }

TBytes Ints(std::initializer_list<int32_t> V) {
  TBytes B;
  for (const int32_t X : V) B.Long(X);
  return B;
}

TBytes Singles(std::initializer_list<float> V) {
  TBytes B;
  for (const float X : V) B.Single(X);
  return B;
}

// The records that the low-level writers make for Write: the expected side of a composition.
TRecords Via(const std::function<void(THarWriter&)>& Write) {
  // The framing must be the one SplitFujitsu can take apart.
  TRecWriter Out(TFraming::Fujitsu);
  THarWriter H(Out);
  Write(H);
  return SplitFujitsu(Out.Bytes());
}

// Puts the name record in front of what Via returns, since WriteV3Desc begins with the description
// and does not write the name record.
TRecords Join(std::initializer_list<TRecords> Parts) {
  TRecords All;
  for (const TRecords& P : Parts) All.insert(All.end(), P.begin(), P.end());
  return All;
}

TEST(WriteHeader, WritesEachKindWithSoundDefaults) {
  // The limits record of a 2 by 2 array in one block: the counter 1, the pairs 1..2 and 1..2, then
  // 1..1 for each of the five padded dimensions, 15 integers in all.
  const TByteVec Limits22 = Rec(Ints({1, 1, 2, 1, 2, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}));
  const TSetDim Com = SetDim("COM", {"agr", "mfg"});
  const TSetDim Reg = SetDim("REG", {"north", "south"});
  // With no Sets, the sizes have to come from Dims. CoefName is left out too, so the labels fall
  // back to the header name.
  THeaderDef Sparse;
  Sparse.Name = "SPAR";
  Sparse.Type = "RE";
  Sparse.Storage = "SPSE";
  Sparse.Dims = {2, 2};
  // The zeros at positions 1 and 3 are dropped. Counting from 1, the record keeps the positions 2
  // and 4 with the values 5 and 9.
  Sparse.Reals = {0, 5, 0, 9};
  THeaderDef Plain;
  Plain.Name = "PLAI";
  Plain.LongName = "plain";
  Plain.Type = "RL";
  Plain.Dims = {3};
  // The generator gets an index that starts at 0, so the three values are 0.5, 1.5 and 2.5.
  Plain.RealGen = [](int64_t I) { return static_cast<double>(I) + 0.5; };
  THeaderDef V3Real = RealHeader("V3RE", "v3 flows", {Com}, {1.5, 2.5});
  V3Real.V3 = true;
  // Copied after V3 is set, so the two headers differ in nothing but the name lengths.
  THeaderDef V3Short = V3Real;
  // A CoefNameLen of 3 is less than the four letters of "V3RE", so this case also covers a name
  // longer than its field.
  V3Short.V3Lengths = {.SetNameLen = 4, .ElemNameLen = 5, .CoefNameLen = 3};
  THeaderDef V3Int;
  V3Int.Name = "V3IN";
  V3Int.Type = "2I";
  V3Int.V3 = true;
  V3Int.Dims = {3, 2};
  // Row index fastest: 1, 2, 3 are the first column and 4, 5, 6 the second.
  V3Int.Ints = {1, 2, 3, 4, 5, 6};
  THeaderDef Double2 = RealHeader("DBLE", "", {Com}, {0.1, 0.2});
  // RealHeader makes an "RE" header; changing the type afterwards is enough to turn the same
  // values into 8-byte ones.
  Double2.Type = "DE";
  Double2.CoefName = "coef";

  struct TCase {
    const char* Name;
    THeaderDef Def;
    TRecords Want;
  };
  // The older forms are spelled out field by field. The version-3 cases take their expected
  // records from the low-level writers, so they check which parts WriteHeader calls, in what order
  // and with which values, but not the bytes inside those parts.
  const TCase Cases[] = {
      {"string header, length of the longest string",
       StringHeader("ABCD", "Set COM Commodities", {"agr", "mfg"}),
       {TBytes().Raw("ABCD").Buf,
        Rec(TBytes().Raw("1CFULL").Text("Set COM Commodities", 70).Raw(Ints({2, 2, 3}))),
        Rec(Ints({1, 2, 2}).Raw("agrmfg"))}},
      {"set header: description from its words, length 12",
       SetHeader("SCOM", "COM", "Commodities", {"agr"}),
       {TBytes().Raw("SCOM").Buf,
        Rec(TBytes().Raw("1CFULL").Text("Set COM Commodities", 70).Raw(Ints({2, 1, 12}))),
        Rec(Ints({1, 1, 1}).Text("agr", 12))}},
      {"integer vector: one row",
       IntVectorHeader("MCOM", "Mapping COM2SEC from COM(3) to SEC(2)", {1, 2, 2}),
       {TBytes().Raw("MCOM").Buf,
        Rec(TBytes()
                .Raw("2IFULL")
                .Text("Mapping COM2SEC from COM(3) to SEC(2)", 70)
                .Raw(Ints({2, 1, 3}))),
        Rec(Ints({1, 0, 0, 1, 1, 1, 3, 1, 2, 2}))}},
      {"labelled real array: labels, two lists, full data",
       RealHeader("FLOW", "flows", {Com, Reg}, {1, 2, 3, 4}),
       {TBytes().Raw("FLOW").Buf,
        Rec(TBytes().Raw("REFULL").Text("flows", 70).Raw(Ints({7, 2, 2, 1, 1, 1, 1, 1}))),
        Rec(Ints({2, 1, 2})
                .Text("FLOW", 12)
                .Long(0)
                .Text("COM", 12)
                .Text("REG", 12)
                .Raw("kk")
                .Raw(Ints({2, 2, 0}))),
        Rec(Ints({1, 2, 2}).Text("agr", 12).Text("mfg", 12)),
        Rec(Ints({1, 2, 2}).Text("north", 12).Text("south", 12)),
        Rec(Ints({7, 2, 2, 1, 1, 1, 1, 1, 1})), Limits22,
        Rec(Ints({1}).Raw(Singles({1, 2, 3, 4})))}},
      {"double array keeps 8-byte values and the given coefficient name",
       Double2,
       {TBytes().Raw("DBLE").Buf,
        Rec(TBytes().Raw("DEFULL").Text("", 70).Raw(Ints({7, 2, 1, 1, 1, 1, 1, 1}))),
        Rec(Ints({1, 1, 1}).Text("coef", 12).Long(0).Text("COM", 12).Raw("k").Raw(Ints({2, 0}))),
        Rec(Ints({1, 2, 2}).Text("agr", 12).Text("mfg", 12)),
        Rec(Ints({7, 2, 1, 1, 1, 1, 1, 1, 1})),
        Rec(Ints({1, 1, 2, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1})),
        Rec(Ints({1}).Double(0.1).Double(0.2))}},
      {"unlabelled sparse array: 'u' labels, the non-zeros",
       Sparse,
       {TBytes().Raw("SPAR").Buf,
        Rec(TBytes().Raw("RESPSE").Text("", 70).Raw(Ints({7, 2, 2, 1, 1, 1, 1, 1}))),
        Rec(Ints({0, 1, 2}).Text("SPAR", 12).Long(0).Text("", 24).Raw("uu").Raw(Ints({2, 2, 0}))),
        Rec(Ints({2, 4, 4})), Rec(Ints({1, 2, 2, 2, 4}).Raw(Singles({5, 9})))}},
      {"RL array from a generator: no labels",
       Plain,
       {TBytes().Raw("PLAI").Buf,
        Rec(TBytes().Raw("RLFULL").Text("plain", 70).Raw(Ints({7, 3, 1, 1, 1, 1, 1, 1}))),
        Rec(Ints({7, 3, 1, 1, 1, 1, 1, 1, 1})),
        Rec(Ints({1, 1, 3, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1})),
        Rec(Ints({1}).Raw(Singles({0.5, 1.5, 2.5})))}},
      {"version-3 labelled real array", V3Real,
       Join({{TBytes().Raw("V3RE").Buf}, Via([](THarWriter& H) {
               WriteV3Desc(H,
                           {.Name = "V3RE", .V3Type = "re", .LongName = "v3 flows", .Sizes = {2}});
               WriteSetLabels(
                   H, {.CoefName = "V3RE", .Dims = {SetDim("COM", {"agr", "mfg"})}, .V3 = true});
               WriteV3Data(H, {.Kind = 'r', .Sizes = {2}, .Reals = {1.5, 2.5}});
             })})},
      {"version-3 array with its own name lengths", V3Short,
       Join({{TBytes().Raw("V3RE").Buf}, Via([](THarWriter& H) {
               // The same lengths go to the description and to the labels, because the first
               // announces the field widths that the second uses. The data records hold no names
               // and take no lengths.
               const TV3Sizes L{.SetNameLen = 4, .ElemNameLen = 5, .CoefNameLen = 3};
               WriteV3Desc(H, {.Name = "V3RE",
                               .V3Type = "re",
                               .LongName = "v3 flows",
                               .Sizes = {2},
                               .Lengths = L});
               WriteSetLabels(H, {.CoefName = "V3RE",
                                  .Dims = {SetDim("COM", {"agr", "mfg"})},
                                  .V3 = true,
                                  .Lengths = L});
               WriteV3Data(H, {.Kind = 'r', .Sizes = {2}, .Reals = {1.5, 2.5}});
             })})},
      {"version-3 integer matrix", V3Int,
       Join({{TBytes().Raw("V3IN").Buf}, Via([](THarWriter& H) {
               // "il" joins the i derived from "2I" with the l of a header without sets; for the
               // same reason no label records are expected.
               WriteV3Desc(H, {.Name = "V3IN", .V3Type = "il", .Sizes = {3, 2}});
               WriteV3Data(H, {.Kind = 'i', .Sizes = {3, 2}, .Ints = {1, 2, 3, 4, 5, 6}});
             })})},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    TRecWriter Out(TFraming::Fujitsu);
    THarWriter H(Out);
    WriteHeader(H, C.Def);
    const TRecords Got = SplitFujitsu(Out.Bytes());
    // Must stop on a mismatch, since the loop below indexes both lists by the size of Got. It
    // leaves the whole test, so the cases after a failing one do not run.
    ASSERT_EQ(C.Want.size(), Got.size());
    for (size_t I = 0; I < Got.size(); ++I) {
      SCOPED_TRACE(I);
      EXPECT_EQ(C.Want[I], Got[I]);
    }
  }
}

TEST(HousekeepingHeader, TakesTheUsualLongNamesAndLengths) {
  struct TCase {
    const char* Name;
    const char* LongName;
    int32_t Len;
  };
  const TCase Cases[] = {
      {"XXCD", "Creation Date and Time", 70},
      {"XXCR", "Creating Program", 70},
      {"XXCP", "compiler used to make EXE which created this file", 6},
      {"XXHS", "File History", 60},
  };
  // The string "line" has 4 characters and none of the expected lengths is 4, so a length taken
  // from the longest string would fail here.
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    const THeaderDef S = HousekeepingHeader(C.Name, {"line"});
    EXPECT_EQ(C.Name, S.Name);
    EXPECT_EQ("1C", S.Type);
    EXPECT_EQ(C.LongName, S.LongName);
    EXPECT_EQ(C.Len, S.StringLength);
    EXPECT_EQ(std::vector<std::string>{"line"}, S.Strings);
  }
}

TEST(MakeHar, StartsALaheyFileWithTheMarkerAndTheFirstName) {
  const TByteVec B = MakeHar(TFraming::Lahey, {StringHeader("ABCD", "x", {"a"})});
  // Guards the range of seven bytes copied in the next check.
  ASSERT_GE(B.size(), 7u);
  EXPECT_EQ((TByteVec{253, 16, 'A', 'B', 'C', 'D', 20}), TByteVec(B.begin(), B.begin() + 7));
  const TByteVec F = MakeHar(TFraming::Fujitsu, {StringHeader("ABCD", "x", {"a"})});
  // One string header makes three records: name, description and a single string block.
  EXPECT_EQ(3u, SplitFujitsu(F).size());
}

// A gigabyte-class array streams record by record; here 5,000,000 values of 20 MB must come out
// in records within the reader's limit and in order.
TEST(SaveHar, StreamsABigGeneratedArrayInRecordsWithinTheLimit) {
  // Declared before the input stream, so the stream is destroyed, and the file closed, before the
  // file is removed.
  const TTempPath Tmp("stream");
  THeaderDef Big;
  Big.Name = "BIG";
  Big.Type = "RE";
  Big.Dims = {1000, 5000};
  // Whole numbers below 1000 plus a quarter are exact in single precision, so the values can be
  // compared with ==.
  Big.RealGen = [](int64_t I) { return static_cast<double>(I % 1000) + 0.25; };
  std::string ErrMsg;
  ASSERT_TRUE(SaveHar(Tmp.Path(), TFraming::Fujitsu, {Big}, ErrMsg)) << ErrMsg;
  std::ifstream In(Tmp.Path(), std::ios::binary);
  const TByteVec B((std::istreambuf_iterator<char>(In)), std::istreambuf_iterator<char>());
  const TRecords Recs = SplitFujitsu(B);
  // Name, description, labels, leading record, then limits and data pairs.
  ASSERT_GT(Recs.size(), 6u);
  int64_t Seen = 0;
  bool InOrder = true;
  // Records 0 to 4 are the name, description, labels, leading record and first limits, so data
  // sits at 5, 7, 9 and so on. More than six records means that the array was really split.
  for (size_t R = 5; R < Recs.size(); R += 2) {
    const TByteVec& D = Recs[R];
    EXPECT_LE(D.size(), static_cast<size_t>(kMaxRecord));
    // The first 8 bytes are the lead and the block counter; the values follow, 4 bytes each. Seen
    // runs on across records, which is what ties the order of one block to the next.
    for (size_t At = 8; At + 4 <= D.size(); At += 4, ++Seen) {
      // Collected in one flag, so a wrong order gives a single failure and not one for each of
      // millions of values.
      InOrder = InOrder && GetSingle(D, At) == static_cast<float>(Seen % 1000) + 0.25F;
    }
  }
  EXPECT_TRUE(InOrder);
  EXPECT_EQ(5000000, Seen);
  // Counters run down to 1, so the last data record must carry 1 right after its lead.
  EXPECT_EQ(1, Get32(Recs.back(), 4));
}

TEST(SaveHar, ReportsAFileThatCannotBeWritten) {
  std::string ErrMsg;
  // The directory does not exist, so creating the file fails before any header is written.
  EXPECT_FALSE(SaveHar(::testing::TempDir() + "no_such_dir/x.har", TFraming::Lahey,
                       {StringHeader("ABCD", "x", {"a"})}, ErrMsg));
  // A result of 0 means that the message starts with these words; what follows them is left open.
  EXPECT_EQ(0u, ErrMsg.find("Cannot create ")) << ErrMsg;
}

}  // namespace
}  // namespace tabulor::writer
