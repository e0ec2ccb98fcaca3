// Micro benchmarks of record reading and of the full-array paths: records through the shared
// buffer, large records straight into place, and the copy, check and rounding of full blocks.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "bench/microfiles.h"
#include "har/hardata.h"
#include "records/lheyfile.h"
#include "support/mystrucs.h"
#include "writer/bytes.h"

namespace tabulor::bench {
namespace {

// 200,000 records of 100 bytes (4 unread, 24 integers), each read whole into RecBuf.
void BM_GetRecBufSmallRecords(benchmark::State& State) {
  constexpr int32_t kRecords = 200000;
  const TScratchFile File([](writer::THarWriter& H) {
    writer::TBytes Body;
    for (int32_t I = 0; I < 24; ++I) Body.Long(I);
    for (int32_t I = 0; I < kRecords; ++I) H.Rec(Body);
  });
  for (auto _ : State) {
    TInFile F;
    const bool Fujitsu = true;
    std::string ErrMsg;
    if (!OpenInFile(F, File.Name())) State.SkipWithError("cannot open");
    int64_t Sum = 0;
    for (int32_t I = 0; I < kRecords; ++I) {
      const uint8_t* Prefix = nullptr;
      const uint8_t* Data = nullptr;
      int32_t NElems = 0;
      if (!GetRecBuf(F, Prefix, 0, Data, NElems, 4, Fujitsu, ErrMsg)) {
        State.SkipWithError(ErrMsg.c_str());
        break;
      }
      Sum += NElems;
    }
    benchmark::DoNotOptimize(Sum);
    CloseInFile(F);
  }
  State.SetItemsProcessed(State.iterations() * kRecords);
  State.SetBytesProcessed(State.iterations() * kRecords * 100);
}
BENCHMARK(BM_GetRecBufSmallRecords)->Unit(benchmark::kMillisecond);

// A full array of Arg MB read by GetRLData: a fresh block, the values read straight into it and
// checked while in cache. Includes the page faults of the fresh block, as a whole run does.
void BM_GetRLDataFull(benchmark::State& State, const char* Type) {
  const bool Double = Type[0] == 'D';
  // A plane of 1000 x 250 values is 1 MB of singles in memory.
  const int32_t Planes = static_cast<int32_t>(State.range(0));
  const std::vector<int32_t> Sizes = {1000, 250, Planes};
  const TScratchFile File([&](writer::THarWriter& H) {
    writer::WriteFull(H, {.Double = Double, .Dims = Sizes, .Gen = FlowValue});
  });
  for (auto _ : State) {
    TInFile F;
    std::string ErrMsg;
    if (!OpenInFile(F, File.Name())) State.SkipWithError("cannot open");
    THeadRecz H = ArrayHeader(Type, "FULL", Sizes);
    if (!GetRLData(F, &H, true, ErrMsg)) State.SkipWithError(ErrMsg.c_str());
    benchmark::DoNotOptimize(H.RealData.Data.get());
    CloseInFile(F);
  }
  const int64_t Values = int64_t{1000} * 250 * Planes;
  State.SetBytesProcessed(State.iterations() * Values * (Double ? 8 : 4));
}
BENCHMARK_CAPTURE(BM_GetRLDataFull, RE, "RE")->Arg(64)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_GetRLDataFull, DE, "DE")->Arg(64)->Unit(benchmark::kMillisecond);

// The in-cache copy and check of a block of singles, and the rounding of doubles.
void BM_StoreSinglesFixed(benchmark::State& State) {
  const int64_t N = State.range(0);
  writer::TBytes Src;
  for (int64_t I = 0; I < N; ++I) Src.Single(static_cast<float>(FlowValue(I)));
  // The destination starts 1 KB on, so that source and destination do not share their place in
  // a page (which would make this measure the processor's aliasing stalls, not the copy).
  std::vector<float> Dest(static_cast<size_t>(N) + 256);
  for (auto _ : State) {
    benchmark::DoNotOptimize(StoreSinglesFixed(Dest.data() + 256, Src.Buf.data(), N));
    benchmark::ClobberMemory();
  }
  State.SetBytesProcessed(State.iterations() * N * 4);
}
BENCHMARK(BM_StoreSinglesFixed)->Arg(1 << 16);

void BM_FixBadRun(benchmark::State& State) {
  const int64_t N = State.range(0);
  std::vector<float> Values(static_cast<size_t>(N));
  for (int64_t I = 0; I < N; ++I) Values[static_cast<size_t>(I)] = static_cast<float>(FlowValue(I));
  for (auto _ : State) {
    benchmark::DoNotOptimize(FixBadRun(Values.data(), N));
    benchmark::ClobberMemory();
  }
  State.SetBytesProcessed(State.iterations() * N * 4);
}
BENCHMARK(BM_FixBadRun)->Arg(1 << 16);

void BM_StoreDoublesFixed(benchmark::State& State) {
  const int64_t N = State.range(0);
  writer::TBytes Src;
  for (int64_t I = 0; I < N; ++I) Src.Double(FlowValue(I));
  std::vector<float> Dest(static_cast<size_t>(N));
  for (auto _ : State) {
    benchmark::DoNotOptimize(StoreDoublesFixed(Dest.data(), Src.Buf.data(), N));
    benchmark::ClobberMemory();
  }
  State.SetBytesProcessed(State.iterations() * N * 8);
}
BENCHMARK(BM_StoreDoublesFixed)->Arg(1 << 15);

}  // namespace
}  // namespace tabulor::bench
