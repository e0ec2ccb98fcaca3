// The data readers of a header by kind: strings, matrices, set labels, full, sparse, version 3.
#ifndef TABULOR_HAR_HARDATA_H_
#define TABULOR_HAR_HARDATA_H_

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "har/harmodel.h"
#include "records/lheyfile.h"
#include "support/newdim.h"

namespace tabulor {

// ---- strings ----
// Strings must be empty; on success it holds entries 0..N, and on failure it stays empty.
// Suffix " [GetHarStrings]".
[[nodiscard]] bool GetHarStrings(TInFile& File, TPStrVec& Strings, int32_t N, int32_t L, bool IsV3,
                                 bool Fujitsu, std::string& ErrMsg);
[[nodiscard]] bool Get1CData(TInFile& File, THeadRecz* Header, bool Fujitsu, std::string& ErrMsg);

// ---- matrices ----
// Fills IntData; a block outside the matrix fails with "2I block outside matrix".
[[nodiscard]] bool Get2IData(TInFile& File, THeadRecz* Header, bool Fujitsu, std::string& ErrMsg);
// Matrix: NCols "rows" of NRows singles, so each column is contiguous. Bad values are replaced
// as they are stored and counted in Header->RealData.BadValueCount, which Turn2RtoRL keeps.
[[nodiscard]] bool Get2RData(TInFile& File, THeadRecz* Header, TRealMat2& Matrix, bool Fujitsu,
                             std::string& ErrMsg);
// Takes over the matrix's block as RealData's (no copy); Matrix is empty afterwards, also after
// a failure.
[[nodiscard]] bool Turn2RtoRL(THeadRecz* Header, TRealMat2& Matrix, std::string& ErrMsg);

// ---- set labels ----
[[nodiscard]] bool GetREData(TInFile& File, TSetInfo& SetInfo, int32_t& NDim, const TDims7& Dims,
                             std::array<TPStrVec, 8>& ElementNames,
                             std::array<std::string, 8>& SetNames, bool IsV3,
                             const TV3Sizes& V3Sizes, const TV3Head& V3Head, bool Fujitsu,
                             std::string& ErrMsg);
[[nodiscard]] bool GetOrgREData(TInFile& File, const TDims7& Dims, TSetInfo& SetInfo,
                                std::array<TPStrVec, 8>& ElementNames, bool IsV3,
                                const TV3Sizes& V3Sizes, const TV3Head& V3Head, bool Fujitsu,
                                std::string& ErrMsg);
bool TransferREData(TSetInfo& SetInfo, int32_t& NDim, std::array<TPStrVec, 8>& ElementNames,
                    std::array<std::string, 8>& SetNames, const TDims7& Dims, std::string& ErrMsg);
[[nodiscard]] bool TurnRLtoRE(THeadRecz* Header, std::string& ErrMsg);
// What + " too small=" / " too large=" ...; no suffix.
[[nodiscard]] bool CheckRange(int64_t Value, int64_t Min, int64_t Max, std::string_view What,
                              std::string& ErrMsg);
[[nodiscard]] std::string UnkSetName(int64_t Size);
void BlankSetInfo(int32_t NDim, TSetInfo& SetInfo);

// ---- values taken from records ----
// X rounded to single precision; a finite X beyond the range of singles becomes the infinity of
// its sign.
[[nodiscard]] float DoubleToSingle(double X);
// Copies N little-endian singles from Src to Dest.
void StoreSingles(float* Dest, const uint8_t* Src, int64_t N);
// Replaces each infinity and NaN among the N values at P (FixBadSingle); returns how many.
int64_t FixBadRun(float* P, int64_t N);
// Rounds N little-endian doubles from Src into Dest as DoubleToSingle does, bad ones included.
void RoundDoubles(float* Dest, const uint8_t* Src, int64_t N);
// StoreSingles, then FixBadRun slice by slice while the values are in cache; returns the count.
int64_t StoreSinglesFixed(float* Dest, const uint8_t* Src, int64_t N);
// N little-endian doubles rounded into Dest, replacing bad ones (FixBadDouble) and those beyond
// the range of singles (FixBadSingle of the infinity they become); returns how many.
int64_t StoreDoublesFixed(float* Dest, const uint8_t* Src, int64_t N);

// The bytes of File after its position (0 past its end), or -1 when its size is not known. A
// count whose values need more bytes than this cannot be read from the file and is refused
// before its block is made.
[[nodiscard]] inline int64_t BytesLeft(const TInFile& File) {
  if (File.Size < 0) return -1;
  return File.Pos < File.Size ? File.Size - File.Pos : 0;
}

// Passes over the rest of a record begun with GetRecBufBegin and checks its trailer, then sets
// ErrMsg to Text, the refusal of the record's counts; a fault of the framing found on the way
// stands instead, as GetRecBuf reports it before any count is looked at. No suffix.
void RefuseRecord(TInFile& File, TRecRest& Rest, std::string_view Text, std::string& ErrMsg);

// The value count of a block, one extent at a time from a Product of 1: Product x Extent, where an
// extent is last - first + 1 (negative for a range that runs backwards, at most 2^32 in
// magnitude). Past 2^30 in magnitude the count is held there: no record holds so many values, so
// a held count never equals a record's, and the next product cannot overflow.
[[nodiscard]] inline int64_t TimesExtent(int64_t Product, int64_t Extent) {
  constexpr int64_t kHeld = int64_t{1} << 30;
  const int64_t P = Product * Extent;
  return P > kHeld ? kHeld : (P < -kHeld ? -kHeld : P);
}

// How many of Declared values, each taking Width bytes on file, the rest of File can hold (all of
// them when its size is not known). A block for a declared count is first made this long, so
// that a count the file cannot fill costs no more than the file holds.
[[nodiscard]] inline int64_t SlotsTheFileHolds(const TInFile& File, int64_t Declared,
                                               int64_t Width) {
  const int64_t Left = BytesLeft(File);
  if (Left < 0 || Width <= 0) return Declared;
  return std::min(Declared, Left / Width);
}

// Makes Block hold at least Need elements but no more than Limit: Make(New, Count, ErrMsg), a
// checked allocator, makes a block of Need or twice the present count, whichever is more, and
// the first Kept elements move into it. False with Make's message; Block is then as it was.
template <typename T, typename TMake>
[[nodiscard]] bool GrowBlock(TBlock<T>& Block, int64_t Kept, int64_t Need, int64_t Limit,
                             const TMake& Make, std::string& ErrMsg) {
  const int64_t Have = BlockCount(Block);
  if (Need <= Have) return true;
  TBlock<T> Bigger;
  if (!Make(Bigger, std::min(Limit, std::max(Need, 2 * Have)), ErrMsg)) return false;
  std::move(Block.get(), Block.get() + Kept, Bigger.get());
  Block = std::move(Bigger);
  return true;
}

// True on hosts whose byte order is the file's: values are then used as they lie.
inline constexpr bool kLittleEndian = std::endian::native == std::endian::little;
// Reads the rest of a record begun with GetRecBufBegin into RecBuf behind its PrefixBytes, where
// GetRecBuf would have put it; Data points there. False with GetRecBufRead's message.
[[nodiscard]] bool ReadRestToRecBuf(TInFile& File, TRecRest& Rest, int32_t PrefixBytes,
                                    const uint8_t*& Data, std::string& ErrMsg);
// Reads the next N singles of a record begun with GetRecBufBegin straight into Dest, a slice at a
// time, and with FixBad replaces the bad ones of each slice as it lands, adding them to
// BadCount. False with GetRecBufRead's message.
[[nodiscard]] bool ReadSinglesInto(TInFile& File, TRecRest& Rest, float* Dest, int64_t N,
                                   bool FixBad, int64_t& BadCount, std::string& ErrMsg);

// The same for N doubles, read through a slice of RecBuf and rounded into Dest (RoundDoubles);
// with FixBad the bad ones of each slice are replaced and counted as StoreDoublesFixed does.
// RecBuf is overwritten from byte 64 on, so a Prefix of up to 60 bytes stays valid.
[[nodiscard]] bool ReadDoublesInto(TInFile& File, TRecRest& Rest, float* Dest, int64_t N,
                                   bool FixBad, int64_t& BadCount, std::string& ErrMsg);

// ---- full and sparse real data ----
[[nodiscard]] bool GetRLData(TInFile& File, THeadRecz* Header, bool Fujitsu, std::string& ErrMsg);
[[nodiscard]] bool GetRLSparseData(TInFile& File, THeadRecz* Header, bool Fujitsu,
                                   std::string& ErrMsg);
void SparseStrides(const TDims7& Dims, int64_t Total, std::array<int64_t, 8>& Weights);
void OffsetToIndices(int64_t Position, const TDims7& Dims, const std::array<int64_t, 8>& Weights,
                     std::array<int32_t, 8>& Indices);

// ---- version-3 data ----
// ExpectedTotal: the product of the description's sizes, which the data's own sizes must equal.
// The vector of the type's kind receives value j (1-based) at entry j - 1 (Total entries); on
// failure neither vector changes.
[[nodiscard]] bool ReadV3Data(TInFile& File, bool Fujitsu, std::string_view V3Type,
                              int64_t ExpectedTotal, TLongVec& V3IntValues,
                              TSingleVec& V3RealValues, std::string& ErrMsg);
// Moves the values into IntData or RealData; the real block (and an integer vector's) is taken
// over, so the value vector is empty afterwards.
[[nodiscard]] bool TransferV3Data(THeadRecz* Header, std::string_view V1Type, std::string& ErrMsg);

}  // namespace tabulor

#endif  // TABULOR_HAR_HARDATA_H_
