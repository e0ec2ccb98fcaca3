// Micro benchmarks of the sparse reader: positions decoded and values stored into a fresh array.
#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "bench/microfiles.h"
#include "har/hardata.h"
#include "records/lheyfile.h"

namespace tabulor::bench {
namespace {

// Arg million non-zeros, one value in ten of an array of 1000 x 250 x T.
void BM_GetRLSparseData(benchmark::State& State, const char* Type) {
  const bool Double = Type[0] == 'D';
  const int64_t NonZeros = State.range(0) * 1000000;
  const std::vector<int32_t> Sizes = {1000, 250, static_cast<int32_t>(NonZeros * 10 / 250000)};
  const TScratchFile File([&](writer::THarWriter& H) {
    writer::TSparseArray A;
    A.Double = Double;
    A.Count = NonZeros;
    A.Entry = [](int64_t I) {
      const int64_t Pos = 10 * I + 1 + I % 7;
      return std::pair<int32_t, double>(static_cast<int32_t>(Pos), FlowValue(Pos) + 1.0);
    };
    writer::WriteSparse(H, A);
  });
  for (auto _ : State) {
    TInFile F;
    std::string ErrMsg;
    if (!OpenInFile(F, File.Name())) State.SkipWithError("cannot open");
    THeadRecz H = ArrayHeader(Type, "SPSE", Sizes);
    if (!GetRLSparseData(F, &H, true, ErrMsg)) State.SkipWithError(ErrMsg.c_str());
    benchmark::DoNotOptimize(H.RealData.Data.get());
    CloseInFile(F);
  }
  State.SetItemsProcessed(State.iterations() * NonZeros);
}
BENCHMARK_CAPTURE(BM_GetRLSparseData, RE, "RE")->Arg(4)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_GetRLSparseData, DE, "DE")->Arg(4)->Unit(benchmark::kMillisecond);

// The decode of a position into its seven indices with precomputed strides.
void BM_OffsetToIndices(benchmark::State& State) {
  TDims7 Dims = OnesDims7();
  Dims[7] = 1000;
  Dims[6] = 250;
  Dims[5] = 40;
  const int64_t Total = int64_t{1000} * 250 * 40;
  std::array<int64_t, 8> Weights{};
  SparseStrides(Dims, Total, Weights);
  std::array<int32_t, 8> Indices{};
  int64_t Position = 1;
  for (auto _ : State) {
    OffsetToIndices(Position, Dims, Weights, Indices);
    benchmark::DoNotOptimize(Indices);
    Position = Position % Total + 7919;
  }
  State.SetItemsProcessed(State.iterations());
}
BENCHMARK(BM_OffsetToIndices);

}  // namespace
}  // namespace tabulor::bench
