// tabulor_datasize: the memory that a Header Array file's data takes once read, as Tabulor holds
// it: the file's headers with their value blocks, and the copies that the set and map stores make.
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "har/harfile.h"
#include "sets/mapstore.h"
#include "sets/setstore.h"
#include "support/memstat.h"
#include "support/mystrucs.h"

namespace {

using tabulor::BlockCount;

// The slots and the heap bytes of every string that does not fit inside its slot.
int64_t StringBytes(const tabulor::TPStrVec& V) {
  const int64_t N = BlockCount(V);
  // Every slot counts its string object, used or empty. Where that object takes 32 bytes, three
  // slots with one string of heap capacity 40 give 3 * 32 + 41 = 137.
  int64_t Bytes = N * static_cast<int64_t>(sizeof(std::string));
  for (int64_t I = 0; I < N; ++I) {
    const std::string& S = V[I];
    const auto* Slot = reinterpret_cast<const char*>(&S);
    // A short string keeps its characters inside the string object, already counted with the slot;
    // only a data pointer outside the object means a separate heap block.
    const bool Inside = S.data() >= Slot && S.data() < Slot + sizeof(std::string);
    // Capacity leaves out the terminating null, hence the extra byte.
    if (!Inside) Bytes += static_cast<int64_t>(S.capacity()) + 1;
  }
  return Bytes;
}

int64_t HeaderBytes(const tabulor::THeadRecz& H) {
  int64_t Bytes = sizeof(tabulor::THeadRecz);
  // Integers and singles both take 4 bytes a value, so element counts are enough here.
  Bytes += BlockCount(H.RealData.Data) * 4 + BlockCount(H.IntData.Data) * 4;
  Bytes += BlockCount(H.V3IntValues) * 4 + BlockCount(H.V3RealValues) * 4;
  Bytes += StringBytes(H.StringRec);
  for (const tabulor::TPStrVec& Names : H.ElementNames) Bytes += StringBytes(Names);
  return Bytes;
}

}  // namespace

int main(int Argc, char** Argv) {
  if (Argc != 2) {
    std::fprintf(stderr, "Usage: tabulor_datasize FILE.HAR\n");
    return 2;
  }
  tabulor::InitEnvironment();
  std::string ErrMsg;
  std::unique_ptr<tabulor::THarFile> Har;
  bool HadBad = false;
  if (!tabulor::ReadHarFile(Argv[1], Har, false, false, HadBad, ErrMsg)) {
    std::fprintf(stderr, "tabulor_datasize: %s\n", ErrMsg.c_str());
    return 1;
  }
  int64_t Model = sizeof(tabulor::THarFile);
  for (const auto& H : Har->Heads) {
    // An entry may be null and then adds nothing.
    if (H) Model += HeaderBytes(*H);
  }
  // These five headers are held outside Heads. The list takes their addresses because the owning
  // pointers cannot be copied, so each needs two dereferences below.
  for (const auto* H :
       {&Har->HeadXXCD, &Har->HeadXXCR, &Har->HeadXXCP, &Har->HeadXXHS, &Har->HeadXXFF}) {
    if (*H) Model += HeaderBytes(**H);
  }
  std::unique_ptr<tabulor::TSetStore> Sets;
  std::unique_ptr<tabulor::TMapStore> Maps;
  // The order matters: both stores must exist before they are filled, and the maps are built
  // against the sets already loaded. The first failure stops the chain, leaving its message in
  // ErrMsg.
  if (!tabulor::InitSetStore(Sets, ErrMsg) || !tabulor::InitMapStore(Maps, ErrMsg) ||
      !tabulor::ReFreshSetsFromHAR(Sets, Har.get(), ErrMsg) ||
      !tabulor::RefreshMapsFromHAR(Maps, Sets.get(), Har.get(), ErrMsg)) {
    std::fprintf(stderr, "tabulor_datasize: %s\n", ErrMsg.c_str());
    return 1;
  }
  int64_t Stores = 0;
  // Positions run from 1 to Count, while Slots is indexed from 0.
  for (int32_t Pos = 1; Pos <= Sets->Count; ++Pos) {
    Stores += StringBytes(Sets->Slots[static_cast<size_t>(Pos - 1)]->Elements);
  }
  for (int32_t Pos = 1; Pos <= Maps->Count; ++Pos) {
    Stores += BlockCount(Maps->Slots[static_cast<size_t>(Pos - 1)]->MapTo) * 4;
  }
  std::printf("model=%lld stores=%lld\n", static_cast<long long>(Model),
              static_cast<long long>(Stores));
  return 0;
}
