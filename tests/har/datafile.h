// Fixtures of the header-layer tests: files of the records a test writes, opened at the first one.
#ifndef TABULOR_TESTS_HAR_DATAFILE_H_
#define TABULOR_TESTS_HAR_DATAFILE_H_

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "har/hardir.h"
#include "har/harmodel.h"
#include "records/lheyfile.h"
#include "records/recfiles.h"
#include "support/newdim.h"
#include "writer/harwriter.h"
#include "writer/recwriter.h"

namespace tabulor::hartest {

// Dims in dimension order: Dims7({5, 3, 2}) has Dims[7] = 5, Dims[6] = 3, Dims[5] = 2, rest 1.
inline TDims7 Dims7(const std::vector<int32_t>& Sizes) {
  TDims7 D = OnesDims7();
  for (size_t K = 0; K < Sizes.size(); ++K) D[7 - K] = Sizes[K];
  return D;
}

// The bytes of the records that Write makes in one framing, followed (if Next) by a name
// record "NEXT" that tells where the test's records end.
inline std::vector<uint8_t> RecordBytes(bool Fujitsu,
                                        const std::function<void(writer::THarWriter&)>& Write,
                                        bool Next) {
  writer::TRecWriter Out(rectest::FramingOf(Fujitsu));
  writer::THarWriter H(Out);
  Write(H);
  if (Next) writer::WriteName(H, "NEXT");
  return Out.Bytes();
}

// True when the next record of In is the name record "NEXT": the records before it are all read.
[[nodiscard]] inline bool AtNextName(TInFile& In, bool Fujitsu) {
  std::string Name;
  bool Found = false;
  std::string Msg;
  return GetHead(In, Name, Found, Fujitsu, Msg) && Found && Name == "NEXT";
}

// The records that a test writes, in a Fujitsu file of their own that removes itself, followed
// (unless Next is false) by a name record "NEXT", and opened at the first record.
class TDataFile {
 public:
  explicit TDataFile(const std::function<void(writer::THarWriter&)>& Write, bool Next = true)
      : Disk_(rectest::TBacking::Disk, RecordBytes(true, Write, Next)) {
    EXPECT_TRUE(OpenInFile(File, Disk_.Name()));
  }
  TDataFile(const TDataFile&) = delete;
  TDataFile& operator=(const TDataFile&) = delete;
  ~TDataFile() { CloseInFile(File); }
  // True when the next record is the name record that follows the test's records.
  [[nodiscard]] bool AtNext() { return AtNextName(File, true); }
  TInFile File;

 private:
  rectest::TTestFile Disk_;
};

// The records that Write makes, followed (if Next) by a name record "NEXT", in a file of their
// own in one framing with its bytes where Backing says, opened through the framing test at the
// first record. A memory file shares the one-at-a-time rule of rectest::TTestFile.
template <rectest::TBacking Backing, bool Next>
class THarRecordsOf {
 public:
  THarRecordsOf(bool Fujitsu, const std::function<void(writer::THarWriter&)>& Write)
      : Fujitsu_(Fujitsu), File_(Backing, RecordBytes(Fujitsu, Write, Next)) {
    std::string Msg;
    bool Found = false;
    EXPECT_TRUE(OpenLaheyFile(In, File_.Input(), Found, Msg)) << Msg;
    EXPECT_EQ(Fujitsu, Found);
  }
  THarRecordsOf(const THarRecordsOf&) = delete;
  THarRecordsOf& operator=(const THarRecordsOf&) = delete;
  ~THarRecordsOf() { CloseInFile(In); }

  // Reads the next header's directory into H.
  void ReadDirectory(THeadRecz& H) {
    bool Found = false;
    bool HadBad = false;
    std::string Msg;
    ASSERT_TRUE(GetHeaderRecord(In, Found, HadBad, Fujitsu_, false, &H, Msg)) << Msg;
    ASSERT_TRUE(Found);
  }
  // True when the next record is the closing name record: the header's records are all read.
  [[nodiscard]] bool AtNext() { return AtNextName(In, Fujitsu_); }
  TInFile In;

 private:
  bool Fujitsu_;
  rectest::TTestFile File_;
};

}  // namespace tabulor::hartest

#endif  // TABULOR_TESTS_HAR_DATAFILE_H_
