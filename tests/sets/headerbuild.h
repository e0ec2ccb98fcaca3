// Builds headers and whole files in memory for the tests of the set and map stores.
#ifndef TABULOR_TESTS_SETS_HEADERBUILD_H_
#define TABULOR_TESTS_SETS_HEADERBUILD_H_

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "har/harmodel.h"
#include "sets/setstore.h"
#include "support/mystrucs.h"
#include "testhooks.h"

namespace tabulor::headerbuild {

// Slots 0..N holding "", then the names.
inline TPStrVec Names(const std::vector<std::string>& List) {
  TPStrVec V;
  std::string ErrMsg;
  if (!AllocPStrVec(V, static_cast<int32_t>(List.size()), ErrMsg)) {
    ADD_FAILURE() << ErrMsg;
    return V;
  }
  for (size_t I = 0; I < List.size(); ++I) V[I + 1] = List[I];
  return V;
}

// Element names 1..N of a vector as a list.
inline std::vector<std::string> ListOf(const TPStrVec& V, int32_t N) {
  std::vector<std::string> List;
  for (int32_t I = 1; I <= N; ++I) List.push_back(V[I]);
  return List;
}

// A "1C" header; StringLength is the longest string unless given.
inline std::unique_ptr<THeadRecz> StringHeader(const std::string& HeadName,
                                               const std::string& LongName,
                                               const std::vector<std::string>& Strings,
                                               int32_t StringLength = -1) {
  auto H = std::make_unique<THeadRecz>();
  H->HeadName = HeadName;
  H->LongName = LongName;
  H->HeadType = "1C";
  H->StorageMethod = "FULL";
  H->NStrings = static_cast<int32_t>(Strings.size());
  int32_t Longest = 0;
  for (const std::string& S : Strings) Longest = std::max(Longest, static_cast<int32_t>(S.size()));
  H->StringLength = StringLength >= 0 ? StringLength : Longest;
  H->NDim = 1;
  H->StringRec = Names(Strings);
  return H;
}

// A "2I" header of Rows x Cols, Values row after row.
inline std::unique_ptr<THeadRecz> IntHeader(const std::string& HeadName,
                                            const std::string& LongName, int32_t Rows, int32_t Cols,
                                            const std::vector<int32_t>& Values) {
  auto H = std::make_unique<THeadRecz>();
  H->HeadName = HeadName;
  H->LongName = LongName;
  H->HeadType = "2I";
  H->StorageMethod = "FULL";
  H->NRows = Rows;
  H->NCols = Cols;
  H->NumVals = static_cast<int64_t>(Rows) * Cols;
  std::string ErrMsg;
  if (!AllocLongArr(H->IntData, Rows, Cols, ErrMsg)) ADD_FAILURE() << ErrMsg;
  if (static_cast<int64_t>(Values.size()) != H->NumVals) ADD_FAILURE() << "wrong value count";
  for (int32_t R = 1; R <= Rows; ++R) {
    for (int32_t C = 1; C <= Cols; ++C) {
      const size_t Idx = static_cast<size_t>(R - 1) * Cols + (C - 1);
      if (Idx < Values.size()) H->IntData.At(R - 1, C - 1) = Values[Idx];
    }
  }
  return H;
}

// One labelled dimension: kind 'k', 'e' or 'u'; Elements given or not.
struct TDim {
  std::string SetName;
  char Kind = 'k';
  int32_t Size = 0;
  std::vector<std::string> Elements;
  bool HasList = true;
};

// An "RE" header labelled by Dims (dimension 1 first), laid out last-dimension-first.
inline std::unique_ptr<THeadRecz> LabelHeader(const std::string& HeadName,
                                              const std::vector<TDim>& Dims) {
  auto H = std::make_unique<THeadRecz>();
  H->HeadName = HeadName;
  H->LongName = "labelled reals";
  H->HeadType = "RE";
  H->OrigType = "RE";
  H->StorageMethod = "FULL";
  H->IsReal = true;
  H->HasSets = true;
  H->Dims = OnesDims7();
  H->NDim = static_cast<int32_t>(Dims.size());
  H->SetInfo.AcDim = H->NDim;
  for (size_t I = 0; I < Dims.size() && I < 7; ++I) {
    const int32_t K = static_cast<int32_t>(I) + 1;
    const TDim& D = Dims[I];
    H->Dims[8 - K] = D.Size;
    H->SetInfo.RDelst[K] = D.Kind;
    H->SetInfo.DimSetNames[K] = D.SetName;
    H->SetNames[8 - K] = D.SetName;
    if (D.HasList) H->ElementNames[8 - K] = Names(D.Elements);
  }
  return H;
}

// A file of the given headers in their order; a nil entry is an empty slot.
inline std::unique_ptr<THarFile> FileOf(std::vector<std::unique_ptr<THeadRecz>> Heads) {
  auto F = std::make_unique<THarFile>();
  F->NHeads = static_cast<int32_t>(Heads.size());
  F->Heads = std::move(Heads);
  return F;
}

// Builds a vector of headers from move-only arguments.
template <typename... T>
std::vector<std::unique_ptr<THeadRecz>> Headers(T&&... H) {
  std::vector<std::unique_ptr<THeadRecz>> V;
  (V.push_back(std::forward<T>(H)), ...);
  return V;
}

// Each refused header as one line: position, name, [description] and reason.
inline std::vector<std::string> RefusedOf(const std::vector<TRefusedHeader>& Refused) {
  std::vector<std::string> Lines;
  Lines.reserve(Refused.size());
  for (const TRefusedHeader& R : Refused) {
    Lines.push_back(std::to_string(R.HeadPos) + " " + R.HeadName + " [" + R.LongName + "] " +
                    R.Reason);
  }
  return Lines;
}

// Turns the allocation seam off when a test ends, whatever it checked.
struct TSeamGuard {
  explicit TSeamGuard(int64_t K) { SetAllocFailAt(K); }
  ~TSeamGuard() { SetAllocFailAt(0); }
  TSeamGuard(const TSeamGuard&) = delete;
  TSeamGuard& operator=(const TSeamGuard&) = delete;
};

}  // namespace tabulor::headerbuild

#endif  // TABULOR_TESTS_SETS_HEADERBUILD_H_
