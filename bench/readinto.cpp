// tabulor_readinto: the cost of keeping a file's bytes, the floor under any reader that holds
// its data: the whole file read in 256 KB pieces straight into one fresh block of the checked
// allocator's kind (huge pages asked for), then one byte per page touched so that nothing is
// left out.
#include <cstdint>
#include <cstdio>
#include <string>

#include "platform/platform.h"

int main(int Argc, char** Argv) {
  if (Argc != 2) {
    std::fprintf(stderr, "Usage: tabulor_readinto FILE\n");
    return 2;
  }
  const std::string Name = Argv[1];
  const int64_t Size = tabulor::PlatFileSizeBytes(Name);
  tabulor::TPlatformFile F;
  if (Size <= 0 || !tabulor::PlatOpenRead(Name, F)) {
    std::fprintf(stderr, "tabulor_readinto: cannot read %s\n", Name.c_str());
    return 1;
  }
  auto* Block = static_cast<uint8_t*>(tabulor::PlatAllocZeroed(static_cast<size_t>(Size)));
  if (Block == nullptr) return 1;
  tabulor::PlatAdviseHugePages(Block, static_cast<size_t>(Size), 0, static_cast<size_t>(Size));
  constexpr int64_t kPiece = int64_t{256} << 10;
  int64_t Done = 0;
  while (Done < Size) {
    const int64_t Want = Size - Done < kPiece ? Size - Done : kPiece;
    const int64_t Got = tabulor::PlatRead(F, Block + Done, Want);
    if (Got < 0) {
      std::fprintf(stderr, "tabulor_readinto: cannot read %s: %s\n", Name.c_str(),
                   tabulor::PlatFailureText().c_str());
      return 1;
    }
    if (Got == 0) break;
    Done += Got;
  }
  (void)tabulor::PlatCloseRead(F);
  uint32_t Sum = 0;
  for (int64_t I = 0; I < Done; I += 4096) Sum += Block[I];
  std::printf("%lld %u\n", static_cast<long long>(Done), Sum);
  tabulor::PlatFreeZeroed(Block, static_cast<size_t>(Size));
  return 0;
}
