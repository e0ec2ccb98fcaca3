// The headers of the example and benchmark files that harmake writes.
#ifndef TABULOR_WRITER_EXAMPLES_H_
#define TABULOR_WRITER_EXAMPLES_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "writer/harheads.h"

namespace tabulor::writer {

// Prefix followed by 1..N, zero-padded to Digits digits: NumberedSet("P", 3, 4) is P0001,
// P0002, P0003.
[[nodiscard]] std::vector<std::string> NumberedSet(std::string_view Prefix, int64_t N, int Digits);
// A value of the size that economic flows have, for the element at flat index I of an array whose
// first dimension has D1 elements: a scale for the row, one for the rest, some variation,
// rounded to cents; about one value in ten is zero. The same I always gives the same value.
[[nodiscard]] double FlowValue(int64_t I, int64_t D1);

// The example file: housekeeping headers XXCD, XXCR, XXHS; the sets COM (10 commodities),
// IND (8 industries) and SEC (3 broad sectors) as "1C" headers described "Set COM Commodities"
// and so on; CMAP, the "2I" 1 x 10 mapping "Mapping COM2SEC from COM(10) to SEC(3)"; IMAP, the
// "1C" mapping "Mapping IND2SEC from IND(8) to SEC(3)" of SEC element names; USE, an "RE" array
// over COM x IND; OUTP, an "RE" array over IND.
[[nodiscard]] std::vector<THeaderDef> ExampleHeads();
// The example file without its housekeeping headers: what every benchmark file carries besides
// its big header, so that the tool has sets and mappings to cross.
[[nodiscard]] std::vector<THeaderDef> SmallHeads();
// A full array of type Type ("RE", "DE", or any other real code) of about Bytes bytes of values
// over the sets PROD(1000) x REGN(250) x TIME(n), values from FlowValue made as they are written.
[[nodiscard]] THeaderDef BigArray(std::string_view Name, std::string_view Type, int64_t Bytes);
// The sparse "RE" header SPRS over PROD x REGN x TIME holding NonZeros values, about one in ten
// of the array, streamed entry by entry.
void WriteSparseBench(THarWriter& H, int64_t NonZeros);
// The sets L and R of Size elements and M of Middle elements (names of the fewest digits, so a
// million names of 8 characters fill a string block to its limit of 8,000,000 bytes), the "2I"
// mapping ML2M "Mapping L2M from L(Size) to M(Middle)" and the "1C" mapping MR2M from R to M.
[[nodiscard]] std::vector<THeaderDef> SetsBench(int64_t Size, int64_t Middle);
// How far apart, at most, the slots of the names of CraftedNames lie.
inline constexpr int64_t kCraftedWindow = 4096;
// N distinct names of 12 characters (capitals, digits, the at sign and the underscore, so that
// no two meet when case is ignored) that an unkeyed hash of names with linear probing, as an
// element index of this program once used, sends into the first kCraftedWindow of its slots for a
// set of N names (a table of the smallest power of two of at least 2 N slots): every lookup there
// walks one run as long as the set. The same N always gives the same names.
[[nodiscard]] std::vector<std::string> CraftedNames(int64_t N);
// The sets L, R and M of N elements each and the string mappings L2M and R2M onto M (each source
// element mapped to a scattered element of M). M's names are CraftedNames(N) when Crafted, else
// M followed by 11 digits, of the same length.
[[nodiscard]] std::vector<THeaderDef> NamesBench(int64_t N, bool Crafted);
// The largest vector length that a reader takes, 268,435,454.
inline constexpr int32_t kLongestVector = 268435454;
// The labelled "RE" header BIGS of one unlabelled dimension over the set BIG of kLongestVector
// elements, with no values written, then Count "2I" headers of 1 x kLongestVector, each described
// "Mapping E... from BIG(268435454) to BIG(268435454)" and written as one block without values:
// a few bytes each on file, though each reads as a zero-filled matrix of a gigabyte.
void WriteEmptyMappingsBench(THarWriter& H, int64_t Count);
// The forms of WriteScattered's headers: a sparse or a full "RE" array over one unlabelled
// dimension, a "2R" or a "2I" matrix of one row.
enum class TScatter { Sparse, Full, Real, Int };
// Entries that far apart (2 MB of singles) hold WriteScattered's values.
inline constexpr int32_t kScatterStep = 524288;
// The values of a WriteScattered header: at 1, 1 + kScatterStep, ... up to kLongestVector.
inline constexpr int32_t kScatteredValues = (kLongestVector - 1) / kScatterStep + 1;
// The header Name of kLongestVector values in the form Form, of which only the kScatteredValues
// values kScatterStep apart are on file (a block of its own each, but in the sparse form): a few
// kilobytes on file, though the reader makes a zero-filled block of a gigabyte for it.
void WriteScattered(THarWriter& H, std::string_view Name, TScatter Form);
// Count such headers named S000, S001, ..., the four forms in turn.
void WriteScatteredBench(THarWriter& H, int64_t Count);
// Shapes of header that once made a file of a few megabytes hold far more memory than it brings,
// each over an unlabelled dimension (or a matrix) so that none is a set or a mapping:
// - StridedFull: a full "RE" array of 1,024 x Size whose file holds only its first value of each
//   1,024 (one a page of 4 KB), in one block of Size values;
// - StridedInt: a "2I" matrix of Size rows of 1,024 whose file holds column 1 only, one block;
// - SpreadSparse: a sparse "RE" array of 1,024 x Size holding the same Size values;
// - DenseBlocks: a full "RE" array of 524,288 x Size holding the first 512 values (2 KB) of each
//   2 MB row, a block each;
// - RepeatedLabels: a version-3 "re" array over six dimensions that all carry the set BIG of Size
//   one-letter names, the list written once, then the two leading data records and nothing more:
//   the array itself is far too large, but the six lists come first.
enum class TAttack { StridedFull, StridedInt, SpreadSparse, DenseBlocks, RepeatedLabels };
// Count headers of the shape Shape, named A000, A001, ...
void WriteAttack(THarWriter& H, TAttack Shape, int64_t Count, int64_t Size);
// A sparse "RE" array Name over one unlabelled dimension of Total values, of which the file holds
// Values spread evenly (the first at 1, the others Total / Values apart).
void WriteSpreadSparse(THarWriter& H, std::string_view Name, int64_t Values, int64_t Total);

// Count small headers named Z000, Z001, ... in turn "1C" notes (strings of 40, so no set), 3 x 4
// "2I" counts and "RE" arrays over the example's COM; none is a mapping or a new set.
[[nodiscard]] std::vector<THeaderDef> ManyHeads(int64_t Count);

}  // namespace tabulor::writer

#endif  // TABULOR_WRITER_EXAMPLES_H_
