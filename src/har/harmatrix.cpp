// Integer and real matrices, and the turn of a real matrix into a real array.
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "har/hardata.h"
#include "records/lheyfile.h"
#include "support/errors.h"
#include "support/mystrucs.h"
#include "support/newdim.h"
#include "support/ptrarith.h"

namespace tabulor {
namespace {

// One data record of a matrix: its counter and a block of rows R1..R2 by columns C1..C2 whose
// values, row index fastest, are still to be read through Rest.
struct TMatrixBlock {
  TRecRest Rest;
  int32_t Counter = 0;
  int32_t R1 = 0;
  int32_t R2 = 0;
  int32_t C1 = 0;
  int32_t C2 = 0;
  [[nodiscard]] int64_t Rows() const { return int64_t{R2} - R1 + 1; }
  [[nodiscard]] int64_t Cols() const { return int64_t{C2} - C1 + 1; }
  [[nodiscard]] bool HasValues() const { return Rows() > 0 && Cols() > 0; }
};

// Begins the next data record of an NRows x NCols matrix of type Kind ("2I" or "2R") and checks
// that its values fill its block and that a block with values lies inside the matrix; a record
// so refused is read to its end first, so that a fault of its framing is reported instead. False
// with the message, without suffix.
bool BeginMatrixBlock(TInFile& File, bool Fujitsu, int32_t NRows, int32_t NCols,
                      std::string_view Kind, TMatrixBlock& B, std::string& ErrMsg) {
  const uint8_t* Prefix = nullptr;
  int32_t NElems = 0;
  if (!GetRecBufBegin(File, Prefix, 28, NElems, 4, B.Rest, Fujitsu, ErrMsg)) return false;
  B.Counter = PeekLong(Prefix);
  B.R1 = PeekLong(Prefix + 12);
  B.R2 = PeekLong(Prefix + 16);
  B.C1 = PeekLong(Prefix + 20);
  B.C2 = PeekLong(Prefix + 24);
  if (TimesExtent(TimesExtent(1, B.Rows()), B.Cols()) != NElems) {
    RefuseRecord(File, B.Rest, std::string(Kind).append(" record wrong length"), ErrMsg);
    return false;
  }
  const bool Inside = B.Rows() >= 0 && B.Cols() >= 0 &&
                      (NElems == 0 || (B.R1 >= 1 && B.R2 <= NRows && B.C1 >= 1 && B.C2 <= NCols));
  if (!Inside) {
    RefuseRecord(File, B.Rest, std::string(Kind).append(" block outside matrix"), ErrMsg);
    return false;
  }
  return true;
}

}  // namespace

bool Get2IData(TInFile& File, THeadRecz* Header, bool Fujitsu, std::string& ErrMsg) {
  constexpr std::string_view Me = " [Get2IData]";
  if (IsNilPtr(Header, ErrMsg)) return Up(ErrMsg, Me);
  TLongArr Local;
  if (!AllocLongArr(Local, Header->NRows, Header->NCols, ErrMsg)) return Up(ErrMsg, Me);
  ChargeAsFilled(Local.Data);
  TMatrixBlock B;
  do {
    const uint8_t* Cur = nullptr;
    if (!BeginMatrixBlock(File, Fujitsu, Header->NRows, Header->NCols, "2I", B, ErrMsg) ||
        !ReadRestToRecBuf(File, B.Rest, 28, Cur, ErrMsg)) {
      return Up(ErrMsg, Me);
    }
    // Rows are held one after another: the block brings a run of each of its rows.
    if (B.HasValues()) {
      const int64_t NCols = int64_t{Local.MaxCol} + 1;
      TBlockFill Fill(Local.Data);
      for (int64_t R = B.R1; R <= B.R2; ++R) Fill.Run((R - 1) * NCols + (B.C1 - 1), B.Cols());
      if (!Fill.Commit()) return Fail(ErrMsg, TableMemoryText(Header->NRows, Header->NCols), Me);
    }
    for (int64_t C = B.C1; B.HasValues() && C <= B.C2; ++C) {
      for (int64_t R = B.R1; R <= B.R2; ++R) {
        Local.At(static_cast<int32_t>(R - 1), static_cast<int32_t>(C - 1)) = NextLong(Cur);
      }
    }
    if (!GetRecBufEnd(File, B.Rest, ErrMsg)) return Up(ErrMsg, Me);
  } while (B.Counter != 1);
  Header->IntData = std::move(Local);
  return true;
}

bool Get2RData(TInFile& File, THeadRecz* Header, TRealMat2& Matrix, bool Fujitsu,
               std::string& ErrMsg) {
  constexpr std::string_view Me = " [Get2RData]";
  Matrix = TRealMat2{};
  if (IsNilPtr(Header, ErrMsg)) return Up(ErrMsg, Me);
  const int32_t NRows = Header->NRows;
  TRealMat2 Local;
  if (!AllocRealMat2(Local, Header->NCols, NRows, ErrMsg)) return Up(ErrMsg, Me);
  ChargeAsFilled(Local.Data);
  int64_t BadCount = 0;
  TMatrixBlock B;
  do {
    if (!BeginMatrixBlock(File, Fujitsu, NRows, Header->NCols, "2R", B, ErrMsg)) {
      return Up(ErrMsg, Me);
    }
    if (B.HasValues()) {
      const int64_t Run = B.Rows();
      const int64_t Start = (int64_t{B.C1} - 1) * NRows + (B.R1 - 1);
      TBlockFill Fill(Local.Data);
      for (int64_t C = 0; C < B.Cols(); ++C) Fill.Run(Start + C * NRows, Run);
      if (!Fill.Commit()) {
        ErrMsg = MatrixMemoryText(Header->NCols, NRows) + " [AllocMat2UK]";
        return Up(ErrMsg, Me);
      }
      float* First = Local.Data.get() + Start;
      if (Run == NRows || B.Cols() == 1) {
        // Whole columns, or part of one, lie in one run: straight from the file into place.
        if (!ReadSinglesInto(File, B.Rest, First, Run * B.Cols(), true, BadCount, ErrMsg)) {
          return Up(ErrMsg, Me);
        }
      } else {
        const uint8_t* Cur = nullptr;
        if (!ReadRestToRecBuf(File, B.Rest, 28, Cur, ErrMsg)) return Up(ErrMsg, Me);
        for (int64_t C = 0; C < B.Cols(); ++C) {
          BadCount += StoreSinglesFixed(First + C * NRows, Cur, Run);
          Cur += Run * 4;
        }
      }
    }
    if (!GetRecBufEnd(File, B.Rest, ErrMsg)) return Up(ErrMsg, Me);
  } while (B.Counter != 1);
  Matrix = std::move(Local);
  Header->RealData.BadValueCount = BadCount;
  return true;
}

bool Turn2RtoRL(THeadRecz* Header, TRealMat2& Matrix, std::string& ErrMsg) {
  constexpr std::string_view Me = " [Turn2RtoRL]";
  // Every way out leaves Matrix empty: its block is taken over or released.
  TRealMat2 Taken = std::move(Matrix);
  Matrix = TRealMat2{};
  if (IsNilPtr(Header, ErrMsg)) return Up(ErrMsg, Me);
  const int32_t NRows = Header->NRows;
  const int32_t NCols = Header->NCols;
  const int64_t Count = int64_t{NRows} * NCols;
  if (NRows < 0 || NCols < 0 || BlockCount(Taken.Data) != Count) {
    return Fail(ErrMsg, "2R matrix does not fit its header", Me);
  }
  TDims7 Dims = OnesDims7();
  // Columns are contiguous runs of NRows values: dimension 1 runs along them. A single row
  // (NRows 1) is NCols runs of one value, the same bytes as one run of NCols.
  if (NRows > 1) {
    Dims[7] = NRows;
    Dims[6] = NCols;
  } else {
    Dims[7] = NCols;
    Dims[6] = NRows;
  }
  TMat7 Array;
  if (Count == 0) {
    if (!AllocRealMat7(Array, Dims, ErrMsg)) return Up(ErrMsg, Me);
  } else {
    Array.Data = std::move(Taken.Data);
    Array.Dims = Dims;
  }
  Array.BadValueCount = Header->RealData.BadValueCount;
  Header->RealData = std::move(Array);
  Header->Dims = Dims;
  Header->NDim = (NRows > 1 && NCols > 1) ? 2 : 1;
  Header->HeadType = "RL";
  return true;
}

}  // namespace tabulor
