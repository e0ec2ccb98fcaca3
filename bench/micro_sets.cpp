// Micro benchmarks of the set and mapping paths at a million elements: the duplicate check, the
// string mapping, and the cross table.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "har/harmodel.h"
#include "sets/mapstore.h"
#include "sets/setstore.h"
#include "support/mystrucs.h"
#include "support/txtfile.h"
#include "tool/driver.h"

namespace tabulor::bench {
namespace {

std::string Numbered(char Letter, int64_t I, int Digits) {
  const std::string N = std::to_string(I);
  std::string Name(1, Letter);
  Name.append(static_cast<size_t>(Digits) - N.size(), '0');
  Name.append(N);
  return Name;
}

// Slots 0..N: "", then Letter + the numbers 1..N with leading zeros.
TPStrVec NamedElements(char Letter, int32_t N) {
  TPStrVec V;
  std::string ErrMsg;
  if (!AllocPStrVec(V, N, ErrMsg)) return V;
  const int Digits = static_cast<int>(std::to_string(N).size());
  for (int32_t I = 1; I <= N; ++I) V[I] = Numbered(Letter, I, Digits);
  return V;
}

uint64_t Mix(uint64_t X) {
  X += 0x9E3779B97F4A7C15ULL;
  X = (X ^ (X >> 30)) * 0xBF58476D1CE4E5B9ULL;
  X = (X ^ (X >> 27)) * 0x94D049BB133111EBULL;
  return X ^ (X >> 31);
}

// The duplicate check of a set of Arg elements, none repeated: every name goes into the tree.
void BM_CheckDupeElms(benchmark::State& State) {
  const auto N = static_cast<int32_t>(State.range(0));
  const TPStrVec Names = NamedElements('L', N);
  for (auto _ : State) {
    int32_t First = 0;
    int32_t Second = 0;
    bool Found = false;
    std::string ErrMsg;
    if (!CheckDupeElms(Names, N, First, Found, Second, ErrMsg) || Found) {
      State.SkipWithError("unexpected result");
    }
  }
  State.SetItemsProcessed(State.iterations() * N);
  State.SetComplexityN(N);
}
BENCHMARK(BM_CheckDupeElms)
    ->Arg(250000)
    ->Arg(500000)
    ->Arg(1000000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity();

// A store with L and R of Size elements and M of Size / 10, and the headers of the integer
// mapping L2M and the string mapping R2M, as the set benchmark file holds them.
struct TMappings {
  std::unique_ptr<TSetStore> Sets;
  THeadRecz IntMap;
  THeadRecz StringMap;
};

void AddSet(TSetStore* Store, const char* Name, char Letter, int32_t N) {
  const TPStrVec Elements = NamedElements(Letter, N);
  int32_t Pos = 0;
  bool Added = false;
  std::string ErrMsg;
  if (!AddToSetStore(Store, Name, &Elements, N, Pos, Added, ErrMsg)) std::abort();
}

std::unique_ptr<TMappings> MakeMappings(int32_t Size) {
  auto M = std::make_unique<TMappings>();
  const int32_t Middle = Size / 10;
  std::string ErrMsg;
  if (!InitSetStore(M->Sets, ErrMsg)) std::abort();
  AddSet(M->Sets.get(), "L", 'L', Size);
  AddSet(M->Sets.get(), "R", 'R', Size);
  AddSet(M->Sets.get(), "M", 'M', Middle);
  std::string Sizes = "(";
  Sizes.append(std::to_string(Size)).append(") to M(").append(std::to_string(Middle)).append(")");
  M->IntMap.HeadType = "2I";
  M->IntMap.LongName = "Mapping L2M from L" + Sizes;
  M->IntMap.NRows = Size;
  M->IntMap.NCols = 1;
  if (!AllocLongArr(M->IntMap.IntData, Size, 1, ErrMsg)) std::abort();
  for (int32_t I = 0; I < Size; ++I) {
    M->IntMap.IntData.At(I, 0) = static_cast<int32_t>(int64_t{I} * Middle / Size + 1);
  }
  M->StringMap.HeadType = "1C";
  M->StringMap.LongName = "Mapping R2M from R" + Sizes;
  M->StringMap.NStrings = Size;
  M->StringMap.StringLength = 12;
  if (!AllocPStrVec(M->StringMap.StringRec, Size, ErrMsg)) std::abort();
  const int Digits = static_cast<int>(std::to_string(Middle).size());
  for (int32_t I = 1; I <= Size; ++I) {
    const auto J =
        static_cast<int64_t>(Mix(static_cast<uint64_t>(I)) % static_cast<uint64_t>(Middle));
    M->StringMap.StringRec[I] = Numbered('M', J + 1, Digits);
  }
  return M;
}

// The string mapping from R to M: every entry looked up among the names of M.
void BM_StringMapping(benchmark::State& State) {
  const auto M = MakeMappings(static_cast<int32_t>(State.range(0)));
  for (auto _ : State) {
    std::unique_ptr<TMapStoreRecxx> Map;
    std::string ErrMsg;
    if (!MapFromHeader(M->Sets.get(), &M->StringMap, Map, ErrMsg) || !Map) {
      State.SkipWithError(ErrMsg.c_str());
    }
  }
  State.SetItemsProcessed(State.iterations() * State.range(0));
}
BENCHMARK(BM_StringMapping)->Arg(500000)->Arg(1000000)->Unit(benchmark::kMillisecond);

// The cross table of L2M and R2M written to a scratch file.
void BM_CrossTable(benchmark::State& State) {
  const auto M = MakeMappings(static_cast<int32_t>(State.range(0)));
  std::unique_ptr<TMapStoreRecxx> Left;
  std::unique_ptr<TMapStoreRecxx> Right;
  std::string ErrMsg;
  if (!MapFromHeader(M->Sets.get(), &M->IntMap, Left, ErrMsg) || !Left ||
      !MapFromHeader(M->Sets.get(), &M->StringMap, Right, ErrMsg) || !Right) {
    State.SkipWithError("no mappings");
    return;
  }
  const std::string Name =
      (std::filesystem::temp_directory_path() / "tabulor_micro_table.csv").string();
  for (auto _ : State) {
    TTxtFile Out;
    if (!TxtCreate(Out, Name, ErrMsg)) State.SkipWithError(ErrMsg.c_str());
    TTableSize Size;
    if (!WriteCrossTable(Out, *Left, *Right, Size, ErrMsg)) State.SkipWithError(ErrMsg.c_str());
    if (!TxtClose(Out, ErrMsg)) State.SkipWithError(ErrMsg.c_str());
  }
  std::error_code Ec;
  std::filesystem::remove(Name, Ec);
  State.SetItemsProcessed(State.iterations() * 2 * State.range(0));
}
BENCHMARK(BM_CrossTable)->Arg(500000)->Arg(1000000)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tabulor::bench
