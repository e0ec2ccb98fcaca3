// Small Header Array files of every header kind, shared by the hardening sweeps and the fuzz seeds.
#include "hardening/fixtures.h"

#include <limits>
#include <utility>

#include "writer/harwriter.h"

namespace tabulor::hardening {
namespace {

using writer::IntVectorHeader;
using writer::RealHeader;
using writer::SetDim;
using writer::SetHeader;
using writer::StringHeader;
using writer::TFraming;
using writer::THeaderDef;
using writer::TSetDim;

// The sizes 3, 2 and 2 are repeated in the long names of the mappings and in the dimensions of the
// arrays below, so a change here must be carried through to those.
const std::vector<std::string> kL = {"a", "b", "c"};
const std::vector<std::string> kM = {"x", "y"};
const std::vector<std::string> kR = {"p", "q"};

// The string mapping names its targets in the order of R: "p" goes to "y" and "q" to "x". The
// mapping L2M is left to the callers, because version 1 and version 3 describe it differently.
std::vector<THeaderDef> SetsAndStringMapping() {
  return {SetHeader("SETL", "L", "left", kL), SetHeader("SETM", "M", "middle", kM),
          SetHeader("SETR", "R", "right", kR),
          StringHeader("MAP2", "Mapping R2M from R(2) to M(2)", {"y", "x"})};
}

// Nothing here compares Dims with Reals; the caller must give as many values as the sizes multiply
// to, such as 6 for {2, 3}.
THeaderDef Array(std::string_view Name, std::string_view Type, std::vector<int32_t> Dims,
                 std::vector<double> Reals) {
  THeaderDef S;
  S.Name = Name;
  S.LongName = std::string("Array ") + std::string(Name);
  S.Type = Type;
  S.Dims = std::move(Dims);
  S.Reals = std::move(Reals);
  return S;
}

THeaderDef Matrix(std::string_view Name, std::string_view Type, int32_t Rows, int32_t Cols) {
  THeaderDef S;
  S.Name = Name;
  S.LongName = std::string("Matrix ") + std::string(Name);
  S.Type = Type;
  S.Dims = {Rows, Cols};
  // Both value lists are filled so that the same helper serves "2I" and "2R". For 2 by 3, Ints
  // runs from 1 to 6 and Reals from 0 to 2.5.
  for (int32_t I = 0; I < Rows * Cols; ++I) {
    S.Ints.push_back(I + 1);
    S.Reals.push_back(0.5 * I);
  }
  return S;
}

// An "RE" or "DE" array over L, one element of M and an unlabelled dimension of 2.
THeaderDef Labelled(std::string_view Name, std::string_view Type, std::string_view Storage) {
  // Six values fit the sizes 3 * 1 * 2 set below. Three of them are zero, so that sparse storage
  // has entries to leave out while full storage writes them all.
  THeaderDef S = RealHeader(Name, "Labelled array", {}, {1, 0, 3, 0, 0, 6});
  S.Type = Type;
  S.Storage = Storage;
  // These replace the empty set list given to RealHeader, one dimension of each kind; "y" must be
  // an element of kM.
  S.Sets = {SetDim("L", kL), TSetDim{.Kind = 'e', .SetName = "M", .Size = 1, .Element = "y"},
            TSetDim{.Kind = 'u', .SetName = "", .Size = 2}};
  return S;
}

}  // namespace

std::vector<THeaderDef> VersionOneHeads() {
  std::vector<THeaderDef> Heads = {
      writer::HousekeepingHeader("XXCD", {"at 10:00:00 on 1-Jan-2024"}),
      writer::HousekeepingHeader("XXCR", {"fixture"}), writer::HousekeepingHeader("XXCP", {"GCC"}),
      writer::HousekeepingHeader("XXHS", {"Every kind of header."})};
  for (THeaderDef& S : SetsAndStringMapping()) Heads.push_back(std::move(S));
  // The values are positions in M, counted from 1: "a" and "c" go to "x", and "b" goes to "y". The
  // name L2M, by which a run asks for the mapping, stands only in the long name, as the header
  // itself is called MAP1.
  Heads.push_back(IntVectorHeader("MAP1", "Mapping L2M from L(3) to M(2)", {1, 2, 1}));
  Heads.push_back(Matrix("INTM", "2I", 2, 3));
  Heads.push_back(Matrix("REAM", "2R", 3, 2));
  Heads.push_back(
      Array("ARRL", "RL", {2, 3}, {1, std::numeric_limits<double>::infinity(), 3, 4, 5, 6}));
  // 1e300 fits a double but lies far beyond the range of a float.
  Heads.push_back(Array("DBLL", "DL", {4}, {1e300, -2, 3, 4}));
  Heads.push_back(Labelled("ARRE", "RE", "FULL"));
  Heads.push_back(Labelled("DBLE", "DE", "FULL"));
  Heads.push_back(Labelled("SPRS", "RE", "SPSE"));
  Heads.push_back(Labelled("SPDE", "DE", "SPSE"));
  Heads.push_back(
      RealHeader("USEM", "Use by L and M", {SetDim("L", kL), SetDim("M", kM)}, {1, 2, 3, 4, 5, 6}));
  return Heads;
}

// The extra records go through the same writer after the last complete header, so whatever Write
// adds is met only once the valid headers have been passed.
std::vector<uint8_t> FixtureWith(TFraming Framing,
                                 const std::function<void(writer::THarWriter&)>& Write) {
  writer::TRecWriter Out(Framing);
  writer::THarWriter H(Out);
  for (const THeaderDef& Def : VersionOneHeads()) writer::WriteHeader(H, Def);
  Write(H);
  return Out.Bytes();
}

// Writes no data records. A caller that wants a whole header must add them, and one that tests a
// bad description can stop here.
void WriteV3Head(writer::THarWriter& H, std::string_view Name, std::string_view Type,
                 std::vector<int64_t> Sizes) {
  writer::WriteName(H, Name);
  writer::WriteV3Desc(H, {.Name = std::string(Name),
                          .V3Type = std::string(Type),
                          .LongName = "Version 3",
                          .Sizes = std::move(Sizes)});
}

std::vector<THeaderDef> VersionThreeHeads() {
  std::vector<THeaderDef> Heads = SetsAndStringMapping();
  THeaderDef Map1 = IntVectorHeader("MAP1", "Mapping L2M from L(3) to M(2)", {1, 2, 1});
  // The version-3 form is a plain vector, so its description gets the single size 3.
  Map1.Dims = {3};
  Heads.push_back(Map1);
  std::vector<THeaderDef> V3 = {
      Array("ARRL", "RL", {2, 3}, {1, 2, 3, 4, 5, 6}), Array("DBLL", "DL", {2, 2}, {1, 2, 3, 4}),
      Labelled("ARRE", "RE", "FULL"), Labelled("DBLE", "DE", "FULL"), Matrix("INTM", "2I", 2, 3)};
  // Sets on a "2I" matrix are what make this the labelled integer kind. The sizes 3 and 2 must
  // match L and M.
  THeaderDef Counts = Matrix("INTE", "2I", 3, 2);
  Counts.Sets = {SetDim("L", kL), SetDim("M", kM)};
  V3.push_back(Counts);
  for (THeaderDef& S : V3) Heads.push_back(std::move(S));
  // Version 3 is switched on for all but the four headers named here. A further header meant to
  // stay version 1 must be added to this test, or it is written as version 3.
  for (THeaderDef& S : Heads) {
    if (S.Name != "SETL" && S.Name != "SETM" && S.Name != "SETR" && S.Name != "MAP2") S.V3 = true;
  }
  return Heads;
}

std::vector<uint8_t> MakeFixture(TFraming Framing, const std::vector<THeaderDef>& Heads,
                                 int64_t MaxRecordBytes) {
  writer::TRecWriter Out(Framing);
  writer::THarWriter H(Out);
  // The limit has to be set before the first header is written, since it governs how blocks are
  // cut into records.
  H.MaxRecordBytes = MaxRecordBytes;
  for (const THeaderDef& S : Heads) writer::WriteHeader(H, S);
  return Out.Bytes();
}

std::vector<TFixture> CompleteFixtures() {
  struct TKind {
    const char* Name;
    std::vector<THeaderDef> Heads;
  };
  // Two versions, two framings and two record limits give eight files, with names such as
  // "v1-lahey-split".
  const TKind Kinds[] = {{"v1", VersionOneHeads()}, {"v3", VersionThreeHeads()}};
  std::vector<TFixture> Out;
  for (const TKind& K : Kinds) {
    for (const TFraming F : {TFraming::Fujitsu, TFraming::Lahey}) {
      const std::string Base = std::string(K.Name) + (F == TFraming::Lahey ? "-lahey" : "-fujitsu");
      Out.push_back({Base, MakeFixture(F, K.Heads)});
      Out.push_back({Base + "-split", MakeFixture(F, K.Heads, 40)});
    }
  }
  return Out;
}

std::vector<uint8_t> BigTableFile(int32_t N) {
  std::vector<std::string> L;
  std::vector<std::string> M;
  std::vector<std::string> R;
  std::vector<int32_t> Map;
  for (int32_t I = 1; I <= N; ++I) {
    const std::string Number = std::to_string(I);
    L.push_back(std::string("L").append(Number));
    M.push_back(std::string("M").append(Number));
    R.push_back(std::string("R").append(Number));
    Map.push_back(I);
  }
  // For N = 3 this is "(3)". BigTableListing builds the same text, and the long names below must
  // keep its wording or the expected listing no longer matches.
  const std::string Sizes = std::string("(").append(std::to_string(N)).append(")");
  return writer::MakeHar(
      TFraming::Fujitsu,
      {SetHeader("SETL", "L", "", L), SetHeader("SETM", "M", "", M), SetHeader("SETR", "R", "", R),
       IntVectorHeader("MAP1", "Mapping L2M from L" + Sizes + " to M" + Sizes, Map),
       IntVectorHeader("MAP2", "Mapping R2M from R" + Sizes + " to M" + Sizes, Map)});
}

std::vector<std::string> BigTableListing(const std::string& File, int32_t N) {
  const std::string Sizes = std::string("(").append(std::to_string(N)).append(")");
  return {std::string("Opened HAR file ").append(File).append("     flavour: New Fujitsu"),
          "Seeking mappings L2M and R2M",
          std::string("Found following mappings on file: ").append(File),
          std::string("   Mapping L2M from L").append(Sizes).append(" to M").append(Sizes),
          std::string("   Mapping R2M from R").append(Sizes).append(" to M").append(Sizes)};
}

}  // namespace tabulor::hardening
