// The records of a Header Array file, written header part by header part over a record writer.
#ifndef TABULOR_WRITER_HARWRITER_H_
#define TABULOR_WRITER_HARWRITER_H_

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "writer/bytes.h"
#include "writer/recwriter.h"

namespace tabulor::writer {

// Writes the records of headers to a borrowed record writer, which must outlive it. Every record
// after a name record starts with 4 bytes that readers pass over; `Lead` fills them. Writers that
// split a block over records keep each record within `MaxRecordBytes` (lower it in a test to
// force a split).
struct THarWriter {
  explicit THarWriter(TRecWriter& Sink) : Out(Sink) {}
  TRecWriter& Out;
  int32_t Lead = -1;
  int64_t MaxRecordBytes = kMaxRecord;

  // A record of the 4 lead bytes followed by Body: the escape hatch for any hand-made record.
  void Rec(const TBytes& Body, const TRecShape& Shape = {});
};

// ---- name and description records ----

// The name record: Name in exactly 4 bytes (cut or blank-padded).
void WriteName(THarWriter& H, std::string_view Name);

// A version-1 description record, or the leading "03" record of a version-3 description.
struct TDesc {
  std::string Type{};            // 2 bytes: "1C", "2I", "2R", "RL", "RE", "DL", "DE", "03"...
  std::string Storage = "FULL";  // 4 bytes
  std::string LongName{};        // 70 bytes
  std::vector<int32_t> Ints{};   // the n integers, integer 0 first
};
[[nodiscard]] TBytes DescBody(const TDesc& D);
void WriteDesc(THarWriter& H, const TDesc& D);
// The sound descriptions: 3 integers for "1C" (2, strings, length) and "2I"/"2R" (2, rows, cols);
// 8 for the real arrays (7, then dimensions 1 to 7, padded with 1).
[[nodiscard]] TDesc Desc1C(std::string_view LongName, int32_t NStrings, int32_t StringLength);
[[nodiscard]] TDesc DescMatrix(std::string_view Type, std::string_view LongName, int32_t NRows,
                               int32_t NCols);
[[nodiscard]] TDesc DescArray(std::string_view Type, std::string_view Storage,
                              std::string_view LongName, const std::vector<int32_t>& Dims);

// The name lengths that a version-3 description announces in its record A.
struct TV3Sizes {
  int32_t HeadNameLen = 4;
  int32_t LongNameLen = 70;
  int32_t SetNameLen = 12;
  int32_t ElemNameLen = 12;
  int32_t CoefNameLen = 12;
};

// A version-3 description: the "03" description record, then records A to H (with c - 1
// further records after D).
struct TV3Desc {
  std::string Name{};            // record E, in HeadNameLen bytes
  std::string V3Type{};          // record F, 2 bytes: "rl", "re", "dl", "de", "il", "ie", "cl"...
  std::string Storage = "FULL";  // the "03" record and record F
  std::string LongName{};        // the "03" record (70 bytes) and record G (LongNameLen bytes)
  std::vector<int64_t> Sizes{};  // record F: the sizes of dimensions 1 to V3NDim, 8 bytes each
  std::optional<int32_t> NDim = std::nullopt;  // V3NDim as written; by default Sizes.size()
  TV3Sizes Lengths{};
  int32_t AFirst = 5;               // record A's first integer (readers want at least 5)
  int32_t C = 1;                    // record C's first integer (readers want at least 1)
  std::vector<int32_t> DescInts{};  // the integers of the "03" record (not used by readers)
};
void WriteV3Desc(THarWriter& H, const TV3Desc& D);
// Record A and record F alone, for hand-made descriptions.
[[nodiscard]] TBytes V3ABody(int32_t AFirst, const TV3Sizes& L);
[[nodiscard]] TBytes V3FBody(std::string_view V3Type, std::string_view Storage, int32_t NDim,
                             std::span<const int64_t> Sizes);

// ---- string blocks ("1C" data and element lists) ----

// A block of fixed-length strings over one or more records. Version 1: every record holds its
// counter, the block's total, its own count and the strings. Version 3: a first record of
// 4 bytes, a sizes record, then data records of 8-byte counter, character count and an unused
// value before the strings.
struct TStrings {
  std::vector<std::string> Strings{};
  int32_t Len = 12;  // field length: every string is cut or blank-padded to it
  bool V3 = false;
  std::vector<int32_t> Split{};     // strings per record; empty: as many as fit a record
  std::vector<int32_t> Counters{};  // the records' counters; empty: counting down to 1
  std::optional<int32_t> Total = std::nullopt;  // version 1: the total written in every record
};
void WriteStrings(THarWriter& H, const TStrings& S);
// One version-1 string record: counter, total, the stated count n, then the strings (Len each).
[[nodiscard]] TBytes StringsBody(int32_t Counter, int32_t Total, int32_t N,
                                 std::span<const std::string> Strings, int32_t Len);
// The version-3 form's first record (content of 8 bytes) and sizes record.
[[nodiscard]] TBytes V3FirstBody();
[[nodiscard]] TBytes V3SizesBody(int64_t Unused, std::span<const int64_t> Sizes);
// One version-3 string record: counter, the character count c, an unused value, the strings.
[[nodiscard]] TBytes V3StringsBody(int64_t Counter, int64_t Chars,
                                   std::span<const std::string> Strings, int32_t Len);

// ---- "2I" and "2R" matrices ----

// A block of a matrix: rows R1..R2 and columns C1..C2, 1-based and inclusive.
struct TBlock2 {
  int32_t R1 = 1, R2 = 1, C1 = 1, C2 = 1;
};
// An NRows by NCols matrix, values held with the row index running fastest: element (r, c) is
// Values[(c - 1) * NRows + (r - 1)]. Ints for "2I", Reals for "2R".
struct TMatrix {
  bool Real = false;
  int32_t NRows = 0, NCols = 0;
  std::vector<int32_t> Ints{};
  std::vector<double> Reals{};      // written as singles
  std::vector<TBlock2> Blocks{};    // empty: whole columns, as many as fit a record
  std::vector<int32_t> Counters{};  // empty: counting down to 1
};
void WriteMatrix(THarWriter& H, const TMatrix& M);
// One matrix record: counter, two unused integers, the block, then 4-byte values.
[[nodiscard]] TBytes MatrixBody(int32_t Counter, const TBlock2& B, const TBytes& Values);

// ---- real arrays: set labels, full and sparse storage ----

// One dimension of a set-labelled array.
struct TSetDim {
  char Kind = 'k';                      // 'k' known set, 'e' one element, 'u' unlabelled, 'n'
  std::string SetName{};                // written among the set names
  int64_t Size = 0;                     // written among the sizes
  std::vector<std::string> Elements{};  // 'k': the set's element list
  std::string Element{};                // 'e': the element's name, written among the NEltrd names
  std::optional<bool> WriteList = std::nullopt;  // 'k': by default a list unless the name repeats
};
// The set-label record and the element lists that follow it. Sizes are 8 bytes and the name
// fields take the lengths of Lengths for version-3 headers, 4 bytes and 12 otherwise.
struct TSetLabels {
  std::string CoefName{};
  std::vector<TSetDim> Dims{};
  bool V3 = false;
  TV3Sizes Lengths{};
  bool LeadFlag = true;
  bool CoefFlag = false;
  std::optional<int32_t> SetsToRead = std::nullopt;                 // by default the lists written
  std::optional<int32_t> AcDim = std::nullopt;                      // by default Dims.size()
  std::optional<std::vector<std::string>> EltNames = std::nullopt;  // by default the 'e' names
};
void WriteSetLabels(THarWriter& H, const TSetLabels& L);
// The set-label record alone.
[[nodiscard]] TBytes SetLabelBody(const TSetLabels& L);

// The values of a real array, dimension 1 fastest: a vector, or a generator called with the
// 0-based flat index, so that big arrays never sit in memory.
using TRealGen = std::function<double(int64_t)>;

// Index ranges of a full block, First[k]..Last[k] for dimension k + 1.
struct TRange7 {
  std::array<int32_t, 7> First{1, 1, 1, 1, 1, 1, 1};
  std::array<int32_t, 7> Last{1, 1, 1, 1, 1, 1, 1};
};
// Full storage: a leading record, then for each block a limits record and a data record.
struct TFullArray {
  bool Double = false;              // 8-byte values ("DE", "DL")
  std::vector<int32_t> Dims{};      // dimension sizes, dimension 1 first (up to 7)
  std::vector<double> Values{};     // all values, dimension 1 fastest...
  TRealGen Gen{};                   // ...or, when Values is empty, this generator
  std::vector<TRange7> Blocks{};    // empty: as few as fit the records
  std::vector<int32_t> Counters{};  // empty: counting down to 1
};
void WriteFull(THarWriter& H, const TFullArray& A);
// The blocks that WriteFull makes by default: dimension 7 slowest, each block of at most
// MaxValues values (at least one), whole leading dimensions where they fit.
[[nodiscard]] std::vector<TRange7> FullBlocks(const std::vector<int32_t>& Dims, int64_t MaxValues);
[[nodiscard]] TBytes FullLeadBody(const std::vector<int32_t>& Dims, int32_t NBlocks);
[[nodiscard]] TBytes FullLimitsBody(int32_t Counter, const TRange7& R);
// A data record: the counter, then the values as singles or doubles.
[[nodiscard]] TBytes FullDataBody(int32_t Counter, std::span<const double> Values, bool Double);

// Sparse storage: a leading record (NNZ, position size, value size), then data records of
// counter, total, count, positions and values.
struct TSparseArray {
  bool Double = false;
  std::vector<int32_t> Positions{};  // 1-based, dimension 1 fastest...
  std::vector<double> Values{};
  int64_t Count = 0;  // ...or Count entries from Entry (0-based entry index)
  std::function<std::pair<int32_t, double>(int64_t)> Entry{};
  std::vector<int32_t> Split{};               // entries per record; empty: as many as fit a record
  std::vector<int32_t> Counters{};            // empty: counting down to 1
  std::optional<int32_t> NNZ = std::nullopt;  // leading record; by default the entries
  std::optional<int32_t> Total = std::nullopt;  // every data record; by default NNZ
  int32_t PosBytes = 4;
  std::optional<int32_t> ValBytes = std::nullopt;  // by default 4 or 8
};
void WriteSparse(THarWriter& H, const TSparseArray& A);
[[nodiscard]] TBytes SparseLeadBody(int32_t NNZ, int32_t PosBytes, int32_t ValBytes);
[[nodiscard]] TBytes SparseDataBody(int32_t Counter, int32_t Total,
                                    std::span<const int32_t> Positions,
                                    std::span<const double> Values, bool Double);

// ---- version-3 data ----

// Version-3 values as one flat run, dimension 1 fastest: a first record of 4 bytes, a sizes
// record, then data records of 8-byte counter, count and an unused value before the values.
struct TV3Data {
  char Kind = 'r';                  // 'i' 4-byte integers, 'r' singles, 'd' doubles
  std::vector<int64_t> Sizes{};     // the sizes record
  std::vector<int32_t> Ints{};      // 'i'
  std::vector<double> Reals{};      // 'r', 'd'...
  TRealGen Gen{};                   // ...or, when Reals is empty, NumValues from this
  std::vector<int64_t> Split{};     // values per record; empty: as many as fit a record
  std::vector<int64_t> Counters{};  // empty: counting down to 1
};
void WriteV3Data(THarWriter& H, const TV3Data& D);
// One data record: counter, stated count n, unused value, then the values as they are given.
[[nodiscard]] TBytes V3DataBody(int64_t Counter, int64_t N, int64_t Unused, const TBytes& Values);

// ---- value encoding ----

// Values as 4-byte integers, singles or doubles, appended to B.
void AppendInts(TBytes& B, std::span<const int32_t> V);
void AppendReals(TBytes& B, std::span<const double> V, bool Double);

}  // namespace tabulor::writer

#endif  // TABULOR_WRITER_HARWRITER_H_
