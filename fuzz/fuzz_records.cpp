// Fuzz target: arbitrary bytes through the record layer alone. Byte 0 seeds a script of reads
// (heads, whole records, records in pieces, skips); the rest is the file. Both ways of skipping
// must see the same steps.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "hardening/recscript.h"
#include "records/insource.h"
#include "support/memstat.h"
#include "testhooks.h"

extern "C" int LLVMFuzzerInitialize(int* /*Argc*/, char*** /*Argv*/) {
  tabulor::SetMemAvailKBOverride(256 * 1024);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  namespace h = tabulor::hardening;
  if (Size == 0) return 0;
  tabulor::TInSource In;
  tabulor::UseInImage(In, "in.har", std::span<const uint8_t>(Data + 1, Size - 1));
  const std::vector<h::TStep> Seek = h::RunScript(In, Data[0], false);
  const std::vector<h::TStep> Read = h::RunScript(In, Data[0], true);
  h::Check(Seek == Read);
  return 0;
}
