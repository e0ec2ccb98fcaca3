// Whole headers and whole Header Array files written from plain descriptions with sound defaults.
#ifndef TABULOR_WRITER_HARHEADS_H_
#define TABULOR_WRITER_HARHEADS_H_

#include <cstdint>
#include <string>
#include <vector>

#include "writer/harwriter.h"
#include "writer/recwriter.h"

namespace tabulor::writer {

// One header, fully described. Only what the type uses matters:
// - "1C": Strings, StringLength;
// - "2I", "2R": Dims = {rows, cols} and Ints or Reals, the row index fastest;
// - "RL", "RE", "DL", "DE": Dims (dimension 1 first) and Reals or RealGen (dimension 1 fastest),
//   Storage "FULL" or "SPSE"; "RE" and "DE" also Sets (one per dimension; unlabelled when empty)
//   and CoefName.
// V3 writes the version-3 form; its type code comes from Type ("1C" c, "2I" i, "2R", "RL", "RE"
// r, "DL", "DE" d) and is "e" when Sets is given or Type is "RE" or "DE", else "l".
struct THeaderDef {
  std::string Name{};
  std::string LongName{};
  std::string Type{};
  std::string Storage = "FULL";
  bool V3 = false;
  std::string V3Type{};         // by default derived as above
  TV3Sizes V3Lengths{};         // version 3: the name lengths the description and labels use
  std::vector<int32_t> Dims{};  // by default the sizes of Sets
  std::vector<std::string> Strings{};
  int32_t StringLength = 0;  // 0: the longest string, at least 1
  std::vector<int32_t> Ints{};
  std::vector<double> Reals{};
  TRealGen RealGen{};  // used when Reals is empty
  std::vector<TSetDim> Sets{};
  std::string CoefName{};  // by default Name
};

// A 'k' dimension over the set Name with these elements.
[[nodiscard]] TSetDim SetDim(std::string_view Name, const std::vector<std::string>& Elements);
// A "1C" header.
[[nodiscard]] THeaderDef StringHeader(std::string_view Name, std::string_view LongName,
                                      const std::vector<std::string>& Strings,
                                      int32_t StringLength = 0);
// A "1C" header of set elements whose description is "Set NAME" and Text, e.g.
// SetHeader("COM", "COM", "Commodities", {...}) has the description "Set COM Commodities".
[[nodiscard]] THeaderDef SetHeader(std::string_view Name, std::string_view SetName,
                                   std::string_view Text, const std::vector<std::string>& Elements);
// A "2I" header of 1 row holding Values.
[[nodiscard]] THeaderDef IntVectorHeader(std::string_view Name, std::string_view LongName,
                                         const std::vector<int32_t>& Values);
// An "RE" header over Sets with Values, dimension 1 fastest.
[[nodiscard]] THeaderDef RealHeader(std::string_view Name, std::string_view LongName,
                                    const std::vector<TSetDim>& Sets,
                                    const std::vector<double>& Values);
// The housekeeping header "XXCD", "XXCR", "XXCP" or "XXHS" with its usual long name and string
// length, holding Strings.
[[nodiscard]] THeaderDef HousekeepingHeader(std::string_view Name,
                                            const std::vector<std::string>& Strings);

// Writes one whole header: name record, description, set labels, data.
void WriteHeader(THarWriter& H, const THeaderDef& Def);
// A whole file of these headers in memory.
[[nodiscard]] std::vector<uint8_t> MakeHar(TFraming Framing, const std::vector<THeaderDef>& Heads);
// A whole file of these headers at Path; false with a reason when it cannot be written.
[[nodiscard]] bool SaveHar(const std::string& Path, TFraming Framing,
                           const std::vector<THeaderDef>& Heads, std::string& ErrMsg);

}  // namespace tabulor::writer

#endif  // TABULOR_WRITER_HARHEADS_H_
