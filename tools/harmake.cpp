// harmake: makes example and benchmark Header Array files with the project's own writer.
#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "writer/examples.h"
#include "writer/harheads.h"
#include "writer/harwriter.h"
#include "writer/recwriter.h"

namespace {

namespace w = tabulor::writer;

// Turns a command line into one Header Array file of a chosen kind. main has the arguments parsed
// and the kind checked before Make opens the output, so a usage mistake does not touch an existing
// file. Make then writes a base set of small headers and adds what the kind asks for, either as
// definitions in the same list or by helpers that write straight to the writer. Write faults are
// not checked on the way: the record writer keeps the first one, and Make learns of it from
// Finish.
constexpr std::string_view kUsage =
    "Usage: harmake KIND OUT.HAR [--lahey | --fujitsu] [options]\n"
    "Kinds:\n"
    "  example         a small file: commodities COM(10) and industries IND(8) mapped to\n"
    "                  broad sectors SEC(3), and two labelled real arrays\n"
    "  bench-full      a FULL RE array of about --mb MB (default 100)\n"
    "  bench-double    a FULL DE array of about --mb MB (default 100)\n"
    "  bench-sparse    a SPSE RE array with --nonzeros non-zeros (default 10000000)\n"
    "  bench-v3        a version-3 real array of about --mb MB (default 100)\n"
    "  bench-sets      sets L and R of --size elements (default 1000000), M of --middle\n"
    "                  (default 100000), the integer mapping L2M and the string mapping R2M\n"
    "  bench-headers   --count small headers (default 10000)\n"
    "  bench-names     sets L, R and M of --size names each and the string mappings L2M and\n"
    "                  R2M onto M; M's names are ordinary ones of 12 characters\n"
    "  bench-crafted   the same, with M's names chosen to meet in a few slots of an unkeyed\n"
    "                  hash (the kind of name index this program once used)\n"
    "  bench-empty     --count empty integer mappings of 1 x 268435454 from a set of that size\n"
    "  bench-scattered --count headers of 268435454 values (sparse and full RE arrays, 2R and\n"
    "                  2I matrices in turn), each holding 512 values 2 MB of singles apart\n"
    "  bench-strided   --count full RE arrays of 1024 x --size holding one value in 1024\n"
    "  bench-strided-int  --count 2I matrices of --size rows of 1024 holding column 1 only\n"
    "  bench-spread    --count sparse RE arrays of 1024 x --size holding one value in 1024\n"
    "  bench-blocks    --count full RE arrays of --size rows of 2 MB holding 2 KB of each\n"
    "  bench-labels    --count arrays over six dimensions carrying one set of --size names\n"
    "Every bench file also holds the sets and mappings of the example file.\n"
    "The framing is New Fujitsu unless --lahey is given.\n";

// The defaults are repeated in the usage text, so change both together. An option that the chosen
// kind does not use is accepted and has no effect.
struct TOptions {
  std::string Kind;
  std::string Out;
  w::TFraming Framing = w::TFraming::Fujitsu;
  int64_t MB = 100;
  int64_t NonZeros = 10000000;
  int64_t Size = 1000000;
  int64_t Middle = 100000;
  int64_t Count = 10000;
};

bool ParseCount(std::string_view Text, int64_t Max, int64_t& V) {
  const char* End = Text.data() + Text.size();
  const auto [Ptr, Ec] = std::from_chars(Text.data(), End, V);
  // The whole text must be digits: "12x" stops before End, a blank or plus sign in front fails,
  // and a number too big for 64 bits sets Ec. Zero and negative numbers parse but fail the range
  // test. V may already be overwritten when this returns false.
  return Ec == std::errc() && Ptr == End && V >= 1 && V <= Max;
}

bool ParseArgs(int Argc, char** Argv, TOptions& O, std::string& Why) {
  if (Argc < 3) {
    Why = "KIND and OUT.HAR are needed";
    return false;
  }
  // The first two arguments are taken by position, whatever they look like; main checks the kind
  // afterwards.
  O.Kind = Argv[1];
  O.Out = Argv[2];
  struct TNumOpt {
    std::string_view Name;
    int64_t* Value;
    int64_t Max;
  };
  // Each row points into O, so ParseCount stores the number straight into its field. When an
  // option is given twice, the last value holds.
  const TNumOpt NumOpts[] = {{"--mb", &O.MB, 100000},
                             {"--nonzeros", &O.NonZeros, 200000000},
                             {"--size", &O.Size, 99999999},
                             {"--middle", &O.Middle, 99999999},
                             {"--count", &O.Count, 46000}};
  for (int I = 3; I < Argc; ++I) {
    const std::string_view A = Argv[I];
    if (A == "--lahey") {
      O.Framing = w::TFraming::Lahey;
      continue;
    }
    if (A == "--fujitsu") {
      O.Framing = w::TFraming::Fujitsu;
      continue;
    }
    bool Known = false;
    for (const TNumOpt& N : NumOpts) {
      if (A != N.Name) continue;
      Known = true;
      // The test for a following argument comes first, so Argv is not read past its end when the
      // option stands last.
      if (I + 1 >= Argc || !ParseCount(Argv[I + 1], N.Max, *N.Value)) {
        Why = std::string(A) + " needs a whole number from 1 to " + std::to_string(N.Max);
        return false;
      }
      // Steps over the number just read; otherwise the outer loop would take it for an unknown
      // option.
      ++I;
    }
    if (!Known) {
      Why = "unknown option " + std::string(A);
      return false;
    }
  }
  return true;
}

// Big string blocks are written as asked, but readers refuse more than a record's worth.
void NoteBigStringBlocks(const std::vector<w::THeaderDef>& Heads) {
  for (const w::THeaderDef& S : Heads) {
    size_t Longest = 0;
    for (const std::string& Str : S.Strings) Longest = std::max(Longest, Str.size());
    // Every string counts at the width of the longest one: 1000000 strings of up to 12 characters
    // make 12000000 bytes, above the limit of 8000000. An empty list gives 0, and a block of
    // exactly the limit brings no note.
    const int64_t Block = static_cast<int64_t>(S.Strings.size() * Longest);
    if (Block > w::kMaxRecord) {
      std::printf("Note: header %s holds %lld bytes of strings; readers refuse more than %lld\n",
                  S.Name.c_str(), static_cast<long long>(Block),
                  static_cast<long long>(w::kMaxRecord));
    }
  }
}

// ---- the run ----

bool Make(const TOptions& O, std::string& ErrMsg) {
  // Creates or empties the output at once. If that fails, the calls below still run, but their
  // records are dropped and Finish returns the reason.
  w::TRecWriter Out(O.Framing, O.Out);
  w::THarWriter H(Out);
  // Every kind but "example" starts from the small headers, so a name that matched none of the
  // tests below would give a file with just those.
  std::vector<w::THeaderDef> Heads = O.Kind == "example" ? w::ExampleHeads() : w::SmallHeads();
  constexpr int64_t kMB = 1 << 20;
  // The product is taken in 64 bits: 100 MB is 104857600 bytes, and the largest --mb accepted
  // gives about 10^11, far beyond 32 bits.
  if (O.Kind == "bench-full") Heads.push_back(w::BigArray("FLOW", "RE", O.MB * kMB));
  if (O.Kind == "bench-double") Heads.push_back(w::BigArray("DFLO", "DE", O.MB * kMB));
  if (O.Kind == "bench-v3") {
    Heads.push_back(w::BigArray("V3FL", "RE", O.MB * kMB));
    // back() is the array added just above, so the flag must be set after the push.
    Heads.back().V3 = true;
  }
  if (O.Kind == "bench-sets") {
    std::vector<w::THeaderDef> Sets = w::SetsBench(O.Size, O.Middle);
    NoteBigStringBlocks(Sets);
    Heads.insert(Heads.end(), Sets.begin(), Sets.end());
  }
  if (O.Kind == "bench-names" || O.Kind == "bench-crafted") {
    std::vector<w::THeaderDef> Sets = w::NamesBench(O.Size, O.Kind == "bench-crafted");
    NoteBigStringBlocks(Sets);
    Heads.insert(Heads.end(), Sets.begin(), Sets.end());
  }
  if (O.Kind == "bench-headers") {
    std::vector<w::THeaderDef> Many = w::ManyHeads(O.Count);
    Heads.insert(Heads.end(), Many.begin(), Many.end());
  }
  // The listed headers go out first; the kinds below write theirs after them, straight through H.
  for (const w::THeaderDef& S : Heads) w::WriteHeader(H, S);
  if (O.Kind == "bench-sparse") w::WriteSparseBench(H, O.NonZeros);
  if (O.Kind == "bench-empty") w::WriteEmptyMappingsBench(H, O.Count);
  if (O.Kind == "bench-scattered") w::WriteScatteredBench(H, O.Count);
  // The names differ from each other, so at most one row matches; for the other kinds the loop
  // writes nothing.
  const std::pair<std::string_view, w::TAttack> Attacks[] = {
      {"bench-strided", w::TAttack::StridedFull},
      {"bench-strided-int", w::TAttack::StridedInt},
      {"bench-spread", w::TAttack::SpreadSparse},
      {"bench-blocks", w::TAttack::DenseBlocks},
      {"bench-labels", w::TAttack::RepeatedLabels}};
  for (const auto& [Kind, Shape] : Attacks) {
    if (O.Kind == Kind) w::WriteAttack(H, Shape, O.Count, O.Size);
  }
  // Closing comes before the summary, so "Wrote" is printed only once the buffered data has been
  // flushed without a fault. The counts stay readable after the close.
  if (!Out.Finish(ErrMsg)) return false;
  std::printf("Wrote %s: %lld records, %lld bytes, %s framing\n", O.Out.c_str(),
              static_cast<long long>(Out.Records()), static_cast<long long>(Out.Size()),
              O.Framing == w::TFraming::Lahey ? "Old Lahey" : "New Fujitsu");
  return true;
}

// These names must match the ones Make compares with: a kind missing here is refused before Make
// runs, even if Make handles it.
bool KnownKind(std::string_view K) {
  for (const std::string_view Known :
       {"example", "bench-full", "bench-double", "bench-sparse", "bench-v3", "bench-sets",
        "bench-headers", "bench-names", "bench-crafted", "bench-empty", "bench-scattered",
        "bench-strided", "bench-strided-int", "bench-spread", "bench-blocks", "bench-labels"}) {
    if (K == Known) return true;
  }
  return false;
}

}  // namespace

int main(int Argc, char** Argv) {
  TOptions O;
  std::string Why;
  const bool Parsed = ParseArgs(Argc, Argv, O, Why);
  // The kind is looked at only after a good parse, so the parser's own message is not replaced.
  if (Parsed && !KnownKind(O.Kind)) Why = "unknown kind " + O.Kind;
  if (!Why.empty()) {
    // The usage text is a string_view, so it is copied to a string to give %s a terminated one.
    // Exit code 2 means a wrong command line, 1 a file that could not be written.
    std::fprintf(stderr, "harmake: %s\n%s", Why.c_str(), std::string(kUsage).c_str());
    return 2;
  }
  std::string ErrMsg;
  if (!Make(O, ErrMsg)) {
    std::fprintf(stderr, "harmake: %s\n", ErrMsg.c_str());
    return 1;
  }
  return 0;
}
