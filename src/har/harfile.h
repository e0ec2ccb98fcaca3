// The one header through which the rest of the system reaches Header Array files.
#ifndef TABULOR_HAR_HARFILE_H_
#define TABULOR_HAR_HARFILE_H_

#include <memory>
#include <string>
#include <string_view>

#include "har/hardata.h"
#include "har/hardir.h"
#include "har/harmodel.h"
#include "records/lheyfile.h"

namespace tabulor {

// Reads the header's data records by version, type and storage method.
// Suffix " [ReadHeaderData:" + name + "]".
[[nodiscard]] bool ReadHeaderData(TInFile& File, THeadRecz* Header, bool Fujitsu,
                                  std::string& ErrMsg);

// Reads the whole input In into a new file record; HarFile must be empty and is empty again
// after a failure. Its size, checked against the memory for data, comes from In itself. Suffix
// " [ReadHarFile]".
[[nodiscard]] bool ReadHarFile(TInSource& In, std::unique_ptr<THarFile>& HarFile, bool SortHeads,
                               bool IgnoreBad, bool& HadBad, std::string& ErrMsg);
[[nodiscard]] bool ReadMoreIntoHarFile(TInSource& In, THarFile* HarFile, bool SortHeads,
                                       bool IgnoreBad, bool& HadBad, std::string& ErrMsg);
// The same for the file that FileName leads to, opened once.
[[nodiscard]] bool ReadHarFile(const std::string& FileName, std::unique_ptr<THarFile>& HarFile,
                               bool SortHeads, bool IgnoreBad, bool& HadBad, std::string& ErrMsg);
[[nodiscard]] bool ReadMoreIntoHarFile(const std::string& FileName, THarFile* HarFile,
                                       bool SortHeads, bool IgnoreBad, bool& HadBad,
                                       std::string& ErrMsg);
[[nodiscard]] bool CompleteHarFile(THarFile* HarFile, bool SortHeads, std::string& ErrMsg);
[[nodiscard]] bool CreateHistoryHeader(THarFile* HarFile, std::string& ErrMsg);
[[nodiscard]] bool SetCreationDateHeader(THarFile* HarFile, std::string_view TimeText,
                                         std::string& ErrMsg);
[[nodiscard]] bool SetCreatingProgHeader(THarFile* HarFile, std::string_view ProgText,
                                         std::string& ErrMsg);
// Takes over Strings (it is empty afterwards).
[[nodiscard]] bool Create1C(std::unique_ptr<THeadRecz>& Slot, std::string_view Name,
                            std::string_view LongName, TPStrVec& Strings, int32_t NStrings,
                            int32_t StringLength, std::string& ErrMsg);
[[nodiscard]] bool sortheaders(THarFile* HarFile, std::string& ErrMsg);
void MoveXXToFront(THarFile& HarFile);
[[nodiscard]] bool IsXXHead(const THeadRecz* Header);
[[nodiscard]] bool IsTrumbelHistory(const THarFile* HarFile);
void MarkTrumbelHeads(THarFile& HarFile);
bool FreeHead(std::unique_ptr<THeadRecz>& Slot, std::string& ErrMsg);
bool FreeHarData(std::unique_ptr<THarFile>& HarFile, std::string& ErrMsg);
// The six upper-case letters of the supplied "XXCP" header.
[[nodiscard]] std::string CompilerWord();

}  // namespace tabulor

#endif  // TABULOR_HAR_HARFILE_H_
