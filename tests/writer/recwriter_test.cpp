// Tests of the record framing written by the test-side writer, byte for byte.
#include "writer/recwriter.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "testutil.h"

namespace tabulor::writer {
namespace {

using TByteVec = std::vector<uint8_t>;

// A file name in the temporary directory that is removed when the test ends.
// A file of the test's own, removed when the object goes.
class TTempPath {
 public:
  explicit TTempPath(const std::string& Stem)
      : File_(testutil::UniqueTempPath("recwriter_" + Stem, ".bin")) {}
  [[nodiscard]] const std::string& Path() const { return File_.Name(); }

 private:
  testutil::TTempFile File_;
};

// Stream-buffer iterators take the bytes as they are, with no skipping of white space. A file that
// cannot be opened gives an empty vector, which then fails the comparison with the expected bytes.
TByteVec ReadAll(const std::string& Path) {
  std::ifstream In(Path, std::ios::binary);
  return TByteVec(std::istreambuf_iterator<char>(In), std::istreambuf_iterator<char>());
}

// The values run 3, 10, 17 and so on, modulo 256. As 7 is odd, they repeat only after 256 bytes,
// so a shifted or swapped byte within the contents shows up in a comparison.
TByteVec Pattern(size_t N) {
  TByteVec V(N);
  for (size_t I = 0; I < N; ++I) V[I] = static_cast<uint8_t>(I * 7 + 3);
  return V;
}

TByteVec Cat(const TByteVec& A, const TByteVec& B, const TByteVec& C, const TByteVec& D) {
  TByteVec R(A);
  R.insert(R.end(), B.begin(), B.end());
  R.insert(R.end(), C.begin(), C.end());
  R.insert(R.end(), D.begin(), D.end());
  return R;
}

// Each call appends to the same buffer, so one wrong width shifts everything after it. Text pads
// "AB" with two blanks to fill 4 bytes and cuts "LONGER" to "LON", Raw adds its characters with no
// padding, and Bytes(2, 9) adds the value 9 twice. Together that makes 38 bytes.
TEST(TBytes, LaysOutLittleEndianValues) {
  const TBytes B = TBytes()
                       .Long(0x01020304)
                       .Long(-2)
                       .Int64(0x0102030405060708)
                       .Single(1.0F)
                       .Double(-2.0)
                       .Text("AB", 4)
                       .Text("LONGER", 3)
                       .Raw("x")
                       .Bytes(2, 9);
  const TByteVec Want = {4, 3,    2,   1,   0xFE, 0xFF, 0xFF, 0xFF, 8,   7,   6, 5, 4,
                         3, 2,    1,   0,   0,    0x80, 0x3F, 0,    0,   0,   0, 0, 0,
                         0, 0xC0, 'A', 'B', ' ',  ' ',  'L',  'O',  'N', 'x', 9, 9};
  EXPECT_EQ(Want, B.Buf);
  EXPECT_EQ(Want.size(), B.Size());
}

TEST(CodeBytes, StepsAtEachPowerOf64Times256) {
  struct TCase {
    int64_t V;
    int Want;
  };
  // Each limit is tried from both sides: 63 is the last value that fits in 6 bits, 16383 in 14 and
  // 4194303 in 22. One more in each case takes another byte.
  const TCase Cases[] = {{0, 1},     {63, 1},      {64, 2},      {16383, 2},
                         {16384, 3}, {4194303, 3}, {4194304, 4}, {8000000, 4}};
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.V);
    EXPECT_EQ(C.Want, CodeBytes(C.V));
  }
}

TEST(TRecWriter, FramesOneRecordByteForByte) {
  struct TCase {
    const char* Name;
    TFraming Framing;
    size_t ContentSize;
    TRecShape Shape;
    TByteVec Head;
    TByteVec Trailer;
  };
  // Each row lists the expected head and trailer without the marker or the contents. For 16382
  // bytes the head is 62 * 4 + 1 = 249, then 255; the check value is 16382 + 2 = 16384, which
  // needs 3 bytes: 1, 0, then count bits 2. A forced 4-byte head on 4 bytes raises the check value
  // to 8, hence the trailer 8 * 4 = 32. Where only HeadLen is set, the trailer follows the stated
  // length and not the contents: 6 + 1 = 7 gives 28.
  const TCase Cases[] = {
      {"Lahey 4 bytes", TFraming::Lahey, 4, {}, {16}, {20}},
      {"Lahey 0 bytes", TFraming::Lahey, 0, {}, {0}, {4}},
      {"Lahey 63 bytes: trailer longer than head", TFraming::Lahey, 63, {}, {252}, {1, 1}},
      {"Lahey 64 bytes", TFraming::Lahey, 64, {}, {1, 1}, {1, 9}},
      {"Lahey 100 bytes", TFraming::Lahey, 100, {}, {145, 1}, {1, 153}},
      {"Lahey 16382 bytes: 3-byte trailer", TFraming::Lahey, 16382, {}, {249, 255}, {1, 0, 2}},
      {"Lahey 4 bytes with a 4-byte head",
       TFraming::Lahey,
       4,
       {.HeadBytes = 4},
       {19, 0, 0, 0},
       {32}},
      {"Lahey 4 bytes with a 2-byte head", TFraming::Lahey, 4, {.HeadBytes = 2}, {17, 0}, {24}},
      {"Lahey 8,000,000 bytes", TFraming::Lahey, 8000000, {}, {3, 72, 232, 1}, {1, 232, 72, 19}},
      {"Lahey over-long 8,000,001 bytes",
       TFraming::Lahey,
       8000001,
       {},
       {7, 72, 232, 1},
       {1, 232, 72, 23}},
      {"Lahey wrong trailer value", TFraming::Lahey, 4, {.TrailerValue = 6}, {16}, {24}},
      {"Lahey wrong trailer count bits", TFraming::Lahey, 4, {.TrailerCountBits = 1}, {16}, {21}},
      {"Lahey trailer with more bytes than its value needs",
       TFraming::Lahey,
       4,
       {.TrailerBytes = 2},
       {16},
       {0, 21}},
      {"Lahey head stating a wrong length", TFraming::Lahey, 4, {.HeadLen = 6}, {24}, {28}},
      {"Lahey no trailer", TFraming::Lahey, 4, {.Trailer = false}, {16}, {}},
      {"Fujitsu 4 bytes", TFraming::Fujitsu, 4, {}, {4, 0, 0, 0}, {4, 0, 0, 0}},
      {"Fujitsu 8,000,000 bytes",
       TFraming::Fujitsu,
       8000000,
       {},
       {0, 0x12, 0x7A, 0},
       {0, 0x12, 0x7A, 0}},
      {"Fujitsu wrong trailer",
       TFraming::Fujitsu,
       4,
       {.TrailerValue = 5},
       {4, 0, 0, 0},
       {5, 0, 0, 0}},
      {"Fujitsu negative head",
       TFraming::Fujitsu,
       4,
       {.HeadLen = -1},
       {255, 255, 255, 255},
       {255, 255, 255, 255}},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    TRecWriter W(C.Framing);
    const TByteVec Content = Pattern(C.ContentSize);
    W.Record(Content, C.Shape);
    ASSERT_TRUE(W.Ok()) << W.Error();
    // The marker belongs to no record: it is part of the bytes and of Size, but Records still
    // gives 1 below.
    const TByteVec Marker = C.Framing == TFraming::Lahey ? TByteVec{253} : TByteVec{};
    EXPECT_TRUE(Cat(Marker, C.Head, Content, C.Trailer) == W.Bytes());
    EXPECT_EQ(1, W.Records());
    EXPECT_EQ(static_cast<int64_t>(W.Bytes().size()), W.Size());
  }
}

TEST(TRecWriter, WritesMarkerOnlyForLaheyWhenAsked) {
  EXPECT_EQ(TByteVec{253}, TRecWriter(TFraming::Lahey).Bytes());
  EXPECT_EQ(TByteVec{}, TRecWriter(TFraming::Lahey, false).Bytes());
  EXPECT_EQ(TByteVec{}, TRecWriter(TFraming::Fujitsu).Bytes());
}

// The head states 2 + 3 = 5 bytes while only "AB" follows, with no trailer. Fujitsu writes that 5
// as a 4-byte integer, Lahey as the single byte 5 * 4 = 20 after its marker.
TEST(TRecWriter, TruncatedRecordPromisesMoreThanFollows) {
  TRecWriter W(TFraming::Fujitsu);
  W.TruncatedRecord(TBytes().Raw("AB"), 3);
  EXPECT_EQ((TByteVec{5, 0, 0, 0, 'A', 'B'}), W.Bytes());
  TRecWriter L(TFraming::Lahey);
  L.TruncatedRecord(TBytes().Raw("AB"), 3);
  EXPECT_EQ((TByteVec{253, 20, 'A', 'B'}), L.Bytes());
}

TEST(TRecWriter, RawBytesGoBetweenRecords) {
  TRecWriter W(TFraming::Fujitsu);
  W.Record(TBytes().Raw("ABCD"));
  W.Raw(TBytes().Bytes(2, 7));
  EXPECT_EQ((TByteVec{4, 0, 0, 0, 'A', 'B', 'C', 'D', 4, 0, 0, 0, 7, 7}), W.Bytes());
  // Raw adds bytes without counting a record, so the two stray 7s leave the count at 1.
  EXPECT_EQ(1, W.Records());
}

TEST(TRecWriter, RefusesAHeadThatCannotHoldItsLength) {
  struct TCase {
    const char* Name;
    size_t ContentSize;
    TRecShape Shape;
    std::string Error;
  };
  // The rows reach different checks. 64 needs 2 head bytes where 1 is forced; -1 is stopped by the
  // sign test; 2^30 is one above the longest length that 4 bytes hold. In the last row the head is
  // fine and the trailer size is refused, which must still leave no head in the output.
  const TCase Cases[] = {
      {"64 bytes in one head byte", 64, {.HeadBytes = 1}, "Lahey head cannot hold 64"},
      {"negative length", 0, {.HeadLen = -1}, "Lahey head cannot hold -1"},
      {"beyond four head bytes",
       0,
       {.HeadLen = kMaxLaheyLen + 1},
       "Lahey head cannot hold 1073741824"},
      {"five trailer bytes", 0, {.TrailerBytes = 5}, "Lahey trailer of 1 to 4 bytes only"},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    TRecWriter W(TFraming::Lahey);
    W.Record(Pattern(C.ContentSize), C.Shape);
    // This record is sound, but the fault already held makes the writer drop it, so the marker
    // stays the only byte and Finish still reports the first error.
    W.Record(TBytes().Raw("ABCD"));
    EXPECT_EQ(TByteVec{253}, W.Bytes());
    std::string ErrMsg;
    EXPECT_FALSE(W.Finish(ErrMsg));
    EXPECT_EQ(C.Error, ErrMsg);
  }
}

TEST(TRecWriter, FileSinkWritesTheSameBytesAsMemory) {
  for (const TFraming F : {TFraming::Lahey, TFraming::Fujitsu}) {
    SCOPED_TRACE(F == TFraming::Lahey ? "Lahey" : "Fujitsu");
    // Declared before the writers, so it is destroyed after them: the stream is closed by the time
    // the file is removed, even when an assertion ends the test early.
    const TTempPath Tmp("sink");
    TRecWriter Mem(F);
    TRecWriter File(F, Tmp.Path());
    for (TRecWriter* W : {&Mem, &File}) {
      W->Record(TBytes().Raw("NAME"));
      // In the Lahey framing 70000 bytes take a 3-byte head and a 3-byte trailer, so the
      // multi-byte codes pass through the file sink too.
      W->Record(Pattern(70000));
      W->Raw(TBytes().Bytes(3, 1));
    }
    EXPECT_EQ(Mem.Size(), File.Size());
    EXPECT_TRUE(File.Bytes().empty());
    // The old text shows that Finish clears the message on success.
    std::string ErrMsg = "stale";
    // Finish has to come before ReadAll: the output is smaller than the stream buffer, so it may
    // not have reached the file until the close.
    ASSERT_TRUE(File.Finish(ErrMsg)) << ErrMsg;
    EXPECT_EQ("", ErrMsg);
    EXPECT_TRUE(Mem.Bytes() == ReadAll(Tmp.Path()));
  }
}

TEST(TRecWriter, ReportsAFileThatCannotBeCreated) {
  // The constructor does not throw when the file cannot be created; it keeps the fault, the next
  // Record is dropped, and Finish hands the message over.
  TRecWriter W(TFraming::Fujitsu, ::testing::TempDir() + "no_such_dir/x.har");
  W.Record(TBytes().Raw("ABCD"));
  std::string ErrMsg;
  EXPECT_FALSE(W.Finish(ErrMsg));
  // Only the start is compared, as the rest holds the path and the system's own error text.
  EXPECT_EQ(0u, ErrMsg.find("Cannot create ")) << ErrMsg;
}

TEST(SaveBytes, WritesAndReportsFailure) {
  const TTempPath Tmp("save");
  std::string ErrMsg;
  const TByteVec B = {1, 2, 3};
  ASSERT_TRUE(SaveBytes(Tmp.Path(), B, ErrMsg)) << ErrMsg;
  EXPECT_EQ(B, ReadAll(Tmp.Path()));
  // The same message string is used again, so the text checked below comes from this second call.
  EXPECT_FALSE(SaveBytes(::testing::TempDir() + "no_such_dir/x.bin", B, ErrMsg));
  EXPECT_EQ(0u, ErrMsg.find("Cannot create ")) << ErrMsg;
}

}  // namespace
}  // namespace tabulor::writer
