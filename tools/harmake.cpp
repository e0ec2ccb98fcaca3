// harmake: makes example and benchmark Header Array files with the project's own writer.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "writer/harspec.h"
#include "writer/harwriter.h"
#include "writer/recwriter.h"

namespace {

namespace w = tabulor::writer;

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
    "Every bench file also holds the sets and mappings of the example file.\n"
    "The framing is New Fujitsu unless --lahey is given.\n";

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
  return Ec == std::errc() && Ptr == End && V >= 1 && V <= Max;
}

bool ParseArgs(int Argc, char** Argv, TOptions& O, std::string& Why) {
  if (Argc < 3) {
    Why = "KIND and OUT.HAR are needed";
    return false;
  }
  O.Kind = Argv[1];
  O.Out = Argv[2];
  struct TNumOpt {
    std::string_view Name;
    int64_t* Value;
    int64_t Max;
  };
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
      if (I + 1 >= Argc || !ParseCount(Argv[I + 1], N.Max, *N.Value)) {
        Why = std::string(A) + " needs a whole number from 1 to " + std::to_string(N.Max);
        return false;
      }
      ++I;
    }
    if (!Known) {
      Why = "unknown option " + std::string(A);
      return false;
    }
  }
  return true;
}

// ---- element names and values ----

std::string Numbered(std::string_view Prefix, int64_t I, int Digits) {
  std::string N = std::to_string(I);
  if (static_cast<int>(N.size()) < Digits) N.insert(0, static_cast<size_t>(Digits) - N.size(), '0');
  return std::string(Prefix) + N;
}

std::vector<std::string> NumberedSet(std::string_view Prefix, int64_t N, int Digits) {
  std::vector<std::string> Out;
  Out.reserve(static_cast<size_t>(N));
  for (int64_t I = 1; I <= N; ++I) Out.push_back(Numbered(Prefix, I, Digits));
  return Out;
}

int DigitsFor(int64_t N) { return static_cast<int>(std::to_string(N).size()); }

uint64_t Mix(uint64_t X) {
  X += 0x9E3779B97F4A7C15ULL;
  X = (X ^ (X >> 30)) * 0xBF58476D1CE4E5B9ULL;
  X = (X ^ (X >> 27)) * 0x94D049BB133111EBULL;
  return X ^ (X >> 31);
}

// A value of the size that economic flows have for the element at flat index I of an array whose
// first dimension has D1 elements: a scale for the row, one for the rest, some variation, cents;
// about one value in ten is zero.
double FlowValue(int64_t I, int64_t D1) {
  const uint64_t H = Mix(static_cast<uint64_t>(I));
  if (H % 10 == 0) return 0.0;
  const double Row = 1.0 + static_cast<double>((I % D1) * 37 % 101);
  const double Rest = 0.5 + static_cast<double>((I / D1) * 53 % 89) / 10.0;
  const double Vary = 0.8 + 0.4 * static_cast<double>(H >> 11) * 0x1p-53;
  return std::round(Row * Rest * Vary * 100.0) / 100.0;
}

// ---- the example file ----

const std::vector<std::string> kCom = {"Grains",   "Livestock", "Coal",   "OilGas",   "Food",
                                       "Textiles", "Chemicals", "Metals", "TradeSvc", "Transport"};
const std::vector<std::string> kInd = {"Farming", "Mining",   "FoodProc", "Clothing",
                                       "ChemInd", "MetalInd", "Trade",    "Transport"};
const std::vector<std::string> kSec = {"Primary", "Secondary", "Services"};

std::vector<w::THeaderSpec> ExampleHeads() {
  std::vector<w::THeaderSpec> Heads;
  Heads.push_back(w::HousekeepingHeader("XXCD", {"at 09:30:00 on 14-Mar-2024"}));
  Heads.push_back(w::HousekeepingHeader("XXCR", {"harmake example"}));
  Heads.push_back(w::HousekeepingHeader(
      "XXHS", {"Example file: commodities and industries mapped to broad sectors."}));
  Heads.push_back(w::SetHeader("COM", "COM", "Commodities", kCom));
  Heads.push_back(w::SetHeader("IND", "IND", "Industries", kInd));
  Heads.push_back(w::SetHeader("SEC", "SEC", "Broad sectors", kSec));
  Heads.push_back(w::IntVectorHeader("CMAP", "Mapping COM2SEC from COM(10) to SEC(3)",
                                     {1, 1, 1, 1, 2, 2, 2, 2, 3, 3}));
  Heads.push_back(w::StringHeader("IMAP", "Mapping IND2SEC from IND(8) to SEC(3)",
                                  {"Primary", "Primary", "Secondary", "Secondary", "Secondary",
                                   "Secondary", "Services", "Services"},
                                  12));
  std::vector<double> Use;
  for (int64_t I = 0; I < 10 * 8; ++I) Use.push_back(FlowValue(I, 10));
  Heads.push_back(w::RealHeader("USE", "Intermediate use of commodities by industries",
                                {w::SetDim("COM", kCom), w::SetDim("IND", kInd)}, Use));
  std::vector<double> Output;
  for (int64_t I = 0; I < 8; ++I) Output.push_back(FlowValue(1000 + I, 8) * 10.0);
  Heads.push_back(w::RealHeader("OUTP", "Output by industry", {w::SetDim("IND", kInd)}, Output));
  return Heads;
}

// The small sets and mappings that every bench file carries, so that the tool has something to
// cross.
std::vector<w::THeaderSpec> SmallHeads() {
  std::vector<w::THeaderSpec> Heads = ExampleHeads();
  Heads.erase(Heads.begin(), Heads.begin() + 3);
  return Heads;
}

// ---- bench files ----

struct TBig {
  std::vector<w::TSetDim> Sets;
  std::vector<int32_t> Dims;
};

// Sets PROD(1000) x REGN(250) x TIME(n) with n chosen for about Values values.
TBig BigArrayShape(int64_t Values) {
  constexpr int64_t kProd = 1000;
  constexpr int64_t kRegn = 250;
  const int64_t Time = std::max<int64_t>(1, (Values + kProd * kRegn - 1) / (kProd * kRegn));
  TBig B;
  B.Sets = {w::SetDim("PROD", NumberedSet("P", kProd, 4)),
            w::SetDim("REGN", NumberedSet("R", kRegn, 3)),
            w::SetDim("TIME", NumberedSet("T", Time, DigitsFor(Time)))};
  B.Dims = {static_cast<int32_t>(kProd), static_cast<int32_t>(kRegn), static_cast<int32_t>(Time)};
  return B;
}

w::THeaderSpec BigArray(std::string_view Name, std::string_view Type, int64_t Bytes, int Width) {
  const TBig B = BigArrayShape(Bytes / Width);
  w::THeaderSpec S;
  S.Name = Name;
  S.LongName = "Flows by product, region and time";
  S.Type = Type;
  S.Sets = B.Sets;
  S.Dims = B.Dims;
  S.RealGen = [](int64_t I) { return FlowValue(I, 1000); };
  return S;
}

void WriteSparseBench(w::THarWriter& H, int64_t NonZeros) {
  // About one value in ten is stored: position 10 i + 1 + (i mod 7) for entry i.
  const TBig B = BigArrayShape(NonZeros * 10);
  const std::string LongName = "Sparse flows by product, region and time";
  w::WriteName(H, "SPRS");
  w::WriteDesc(H, w::DescArray("RE", "SPSE", LongName, B.Dims));
  w::WriteSetLabels(H, {.CoefName = "SPRS", .Dims = B.Sets});
  w::TSparseArray A;
  A.Count = NonZeros;
  A.Entry = [](int64_t I) {
    const int64_t Pos = 10 * I + 1 + I % 7;
    return std::pair<int32_t, double>(static_cast<int32_t>(Pos), FlowValue(Pos, 1000) + 1.0);
  };
  w::WriteSparse(H, A);
}

std::vector<w::THeaderSpec> SetsBench(int64_t Size, int64_t Middle) {
  const int DigitsLR = DigitsFor(Size);
  const int DigitsM = DigitsFor(Middle);
  std::vector<w::THeaderSpec> Heads;
  Heads.push_back(w::SetHeader("SETL", "L", "Left elements", NumberedSet("L", Size, DigitsLR)));
  Heads.push_back(w::SetHeader("SETR", "R", "Right elements", NumberedSet("R", Size, DigitsLR)));
  Heads.push_back(w::SetHeader("SETM", "M", "Middle elements", NumberedSet("M", Middle, DigitsM)));
  for (w::THeaderSpec& S : Heads) {
    S.StringLength = 0;  // the longest name: a set of a million names of 8 fits a block
  }
  const std::string From = "(" + std::to_string(Size) + ")";
  const std::string To = "(" + std::to_string(Middle) + ")";
  std::vector<int32_t> L2M;
  L2M.reserve(static_cast<size_t>(Size));
  for (int64_t I = 0; I < Size; ++I) L2M.push_back(static_cast<int32_t>(I * Middle / Size + 1));
  Heads.push_back(w::IntVectorHeader("ML2M", "Mapping L2M from L" + From + " to M" + To, L2M));
  std::vector<std::string> R2M;
  R2M.reserve(static_cast<size_t>(Size));
  for (int64_t I = 0; I < Size; ++I) {
    R2M.push_back(Numbered(
        "M",
        static_cast<int64_t>(Mix(static_cast<uint64_t>(I)) % static_cast<uint64_t>(Middle)) + 1,
        DigitsM));
  }
  Heads.push_back(w::StringHeader("MR2M", "Mapping R2M from R" + From + " to M" + To, R2M));
  for (const w::THeaderSpec& S : Heads) {
    size_t Longest = 0;
    for (const std::string& Str : S.Strings) Longest = std::max(Longest, Str.size());
    const int64_t Block = static_cast<int64_t>(S.Strings.size() * Longest);
    if (Block > w::kMaxRecord) {
      std::printf("Note: header %s holds %lld bytes of strings; readers refuse more than %lld\n",
                  S.Name.c_str(), static_cast<long long>(Block),
                  static_cast<long long>(w::kMaxRecord));
    }
  }
  return Heads;
}

std::string Base36Name(char First, int64_t I) {
  constexpr std::string_view Digits = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
  std::string N(4, First);
  for (int K = 3; K >= 1; --K) {
    N[static_cast<size_t>(K)] = Digits[static_cast<size_t>(I % 36)];
    I /= 36;
  }
  return N;
}

// Small headers of three kinds, none a new set (text lines are longer than set elements; the
// arrays use the example's sets) and none a mapping.
std::vector<w::THeaderSpec> ManyHeads(int64_t Count) {
  std::vector<w::THeaderSpec> Heads;
  for (int64_t I = 0; I < Count; ++I) {
    const std::string Name = Base36Name('Z', I);
    if (I % 3 == 0) {
      Heads.push_back(w::StringHeader(Name, "Notes " + std::to_string(I),
                                      {"Note line one of " + Name, "Note line two"}, 40));
    } else if (I % 3 == 1) {
      w::THeaderSpec S;
      S.Name = Name;
      S.LongName = "Counts " + std::to_string(I);
      S.Type = "2I";
      S.Dims = {3, 4};
      for (int32_t V = 0; V < 12; ++V) S.Ints.push_back(static_cast<int32_t>(I % 100) + V);
      Heads.push_back(S);
    } else {
      std::vector<double> V;
      for (int64_t K = 0; K < 10; ++K) V.push_back(FlowValue(I * 10 + K, 10));
      Heads.push_back(
          w::RealHeader(Name, "Values " + std::to_string(I), {w::SetDim("COM", kCom)}, V));
    }
  }
  return Heads;
}

// ---- the run ----

bool Make(const TOptions& O, std::string& ErrMsg) {
  w::TRecWriter Out(O.Framing, O.Out);
  w::THarWriter H(Out);
  std::vector<w::THeaderSpec> Heads = O.Kind == "example" ? ExampleHeads() : SmallHeads();
  constexpr int64_t kMB = 1 << 20;
  if (O.Kind == "bench-full") Heads.push_back(BigArray("FLOW", "RE", O.MB * kMB, 4));
  if (O.Kind == "bench-double") Heads.push_back(BigArray("DFLO", "DE", O.MB * kMB, 8));
  if (O.Kind == "bench-v3") {
    Heads.push_back(BigArray("V3FL", "RE", O.MB * kMB, 4));
    Heads.back().V3 = true;
  }
  if (O.Kind == "bench-sets") {
    std::vector<w::THeaderSpec> Sets = SetsBench(O.Size, O.Middle);
    Heads.insert(Heads.end(), Sets.begin(), Sets.end());
  }
  if (O.Kind == "bench-headers") {
    std::vector<w::THeaderSpec> Many = ManyHeads(O.Count);
    Heads.insert(Heads.end(), Many.begin(), Many.end());
  }
  for (const w::THeaderSpec& S : Heads) w::WriteHeader(H, S);
  if (O.Kind == "bench-sparse") WriteSparseBench(H, O.NonZeros);
  if (!Out.Finish(ErrMsg)) return false;
  std::printf("Wrote %s: %lld records, %lld bytes, %s framing\n", O.Out.c_str(),
              static_cast<long long>(Out.Records()), static_cast<long long>(Out.Size()),
              O.Framing == w::TFraming::Lahey ? "Old Lahey" : "New Fujitsu");
  return true;
}

bool KnownKind(std::string_view K) {
  for (const std::string_view Known : {"example", "bench-full", "bench-double", "bench-sparse",
                                       "bench-v3", "bench-sets", "bench-headers"}) {
    if (K == Known) return true;
  }
  return false;
}

}  // namespace

int main(int Argc, char** Argv) {
  TOptions O;
  std::string Why;
  const bool Parsed = ParseArgs(Argc, Argv, O, Why);
  if (Parsed && !KnownKind(O.Kind)) Why = "unknown kind " + O.Kind;
  if (!Why.empty()) {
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
