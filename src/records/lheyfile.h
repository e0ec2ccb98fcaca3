// Fortran unformatted sequential files in either record framing, and the shared record buffer.
#ifndef TABULOR_RECORDS_LHEYFILE_H_
#define TABULOR_RECORDS_LHEYFILE_H_

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "records/insource.h"
#include "support/mystrucs.h"

namespace tabulor {

// The longest record that is read, in bytes.
inline constexpr int32_t MaxHarBuf = 8000000;
// The file test (IsWhichLaheyFile) looks at no more than this many records, and so at no more
// than the first FileTestBytes bytes of a file: the marker byte and that many records of the
// longest length, each with a head and a trailer of at most 4 bytes.
inline constexpr int32_t FileTestRecords = 5;
inline constexpr int64_t FileTestBytes = 1 + int64_t{FileTestRecords} * (int64_t{MaxHarBuf} + 8);
// Files of this many KB or more skip by reading rather than by positioning.
inline constexpr int32_t ReadNotSeekKB = 0x1FFFFF;
// Indexed by the file record's OldLahey byte.
inline constexpr std::array<const char*, 2> FlavourNames = {"New Fujitsu", "Old Lahey"};
inline constexpr std::string_view BlankHead = "    ";

// A reader of an input through a large block buffer of its own; Pos is the exact byte position
// of the next byte the reader hands out. Several readers may read one input, each from its start.
struct TInFile {
  TInSource* In = nullptr;         // the input read: the caller's, or Own
  std::unique_ptr<TInSource> Own;  // an input opened by name for this reader alone
  TBlock<uint8_t> Block;
  int64_t BlockStart = 0;  // file position of Block[0]
  int64_t BlockLen = 0;    // valid bytes in Block
  int64_t Pos = 0;
  int64_t Size = -1;  // bytes in the file, once known
  bool ReadNotSeek = false;
  int64_t OsPos = 0;      // just past the last byte read from the input
  bool Straight = false;  // the last read from the input went straight into a caller's memory
};

// The shared record buffer of MaxHarBuf + 1 bytes. A record in it lives until the next read.
[[nodiscard]] uint8_t* RecBuf();

// Starts F reading In from its first byte; In must outlive F's reading. False when In is closed.
[[nodiscard]] bool OpenInFile(TInFile& F, TInSource& In);
// Opens Name (once) for F alone; false when it cannot be opened.
[[nodiscard]] bool OpenInFile(TInFile& F, const std::string& Name);
void CloseInFile(TInFile& F);
[[nodiscard]] inline bool InFileOpen(const TInFile& F) { return F.In != nullptr; }

// Exactly N bytes, else "Unexpected end-of-file [FileRead]".
[[nodiscard]] bool FileRead(TInFile& F, uint8_t* Buf, int64_t N, std::string& ErrMsg);
// As above where a record may begin: no byte at all gives AtEnd and success.
[[nodiscard]] bool FileRead(TInFile& F, uint8_t* Buf, int64_t N, bool& AtEnd, std::string& ErrMsg);
[[nodiscard]] int32_t LenCodeBytes(int64_t V);
[[nodiscard]] bool GetRecLenA(TInFile& F, int32_t& RecLen, int32_t& RecLenCheck, bool& AtEnd,
                              std::string& ErrMsg);
[[nodiscard]] bool ChkRecLen(TInFile& F, int32_t RecLenCheck, std::string& ErrMsg);
[[nodiscard]] bool FujiGetRecLen(TInFile& F, int32_t& RecLen, bool& AtEnd, std::string& ErrMsg);
[[nodiscard]] bool FujiChkRecLen(TInFile& F, int32_t RecLen, std::string& ErrMsg);
[[nodiscard]] bool GetLaheyRecA(TInFile& F, uint8_t* Buf, int32_t& RecLen, bool Fujitsu,
                                bool& AtEnd, std::string& ErrMsg);
// False with an empty ErrMsg at the end of the file.
[[nodiscard]] bool GetLaheyRec(TInFile& F, uint8_t* Buf, int32_t& RecLen, bool Fujitsu,
                               std::string& ErrMsg);
// The file test of In, its messages naming In.Name. A stream that held more bytes than may be
// kept before the test could finish passes it: ReadHarFile's memory check refuses it.
[[nodiscard]] bool IsWhichLaheyFile(TInSource& In, bool& Fujitsu, std::string& ErrMsg);
[[nodiscard]] bool IsLaheyFile(TInSource& In, std::string& ErrMsg);
// The file test, then F reading In at its first record; In must outlive F's reading.
[[nodiscard]] bool OpenLaheyFile(TInFile& F, TInSource& In, bool& Fujitsu, std::string& ErrMsg);
// The same for the file that Name leads to, opened once (OpenLaheyFile: for F alone).
[[nodiscard]] bool IsWhichLaheyFile(const std::string& Name, bool& Fujitsu, std::string& ErrMsg);
[[nodiscard]] bool IsLaheyFile(const std::string& Name, std::string& ErrMsg);
[[nodiscard]] bool OpenLaheyFile(TInFile& F, const std::string& Name, bool& Fujitsu,
                                 std::string& ErrMsg);
// Moves past N bytes (by reading when ReadNotSeek is set); false when the file ends first, and
// the position is then the end of the file. A skip by reading reuses RecBuf.
[[nodiscard]] bool SkipBytes(TInFile& F, int64_t N);

// Reads the next record into RecBuf. Prefix is its byte 4, Data = Prefix + PrefixBytes, NElems
// the whole sizelms-byte elements after that. Both views live until the next read.
[[nodiscard]] bool GetRecBuf(TInFile& F, const uint8_t*& Prefix, int32_t PrefixBytes,
                             const uint8_t*& Data, int32_t& NElems, int32_t sizelms, bool Fujitsu,
                             std::string& ErrMsg);

// GetRecBuf in three steps, for records whose elements go straight into the caller's memory:
// GetRecBufBegin reads the head and the first 4 + PrefixBytes bytes (Prefix points at byte 4 of
// RecBuf, NElems as GetRecBuf gives it) and leaves the elements unread; GetRecBufRead then reads
// the next N of their bytes into Dest, and GetRecBufEnd skips what is left and checks the
// trailer. Every fault gives the message and trail that GetRecBuf gives for the same file, except
// that a bad trailer is found only by GetRecBufEnd. Prefix lives until GetRecBufEnd.
struct TRecRest {
  int64_t Left = 0;  // element bytes not yet read
  int32_t RecLen = 0;
  int32_t RecLenCheck = 0;  // Old Lahey: the value the trailer must hold
  bool Fujitsu = false;
};
[[nodiscard]] bool GetRecBufBegin(TInFile& F, const uint8_t*& Prefix, int32_t PrefixBytes,
                                  int32_t& NElems, int32_t sizelms, TRecRest& Rest, bool Fujitsu,
                                  std::string& ErrMsg);
[[nodiscard]] bool GetRecBufRead(TInFile& F, TRecRest& Rest, uint8_t* Dest, int64_t N,
                                 std::string& ErrMsg);
[[nodiscard]] bool GetRecBufEnd(TInFile& F, TRecRest& Rest, std::string& ErrMsg);

[[nodiscard]] bool SkipHead(TInFile& F, std::array<char, 4>& Name4, bool& Found, bool Fujitsu,
                            std::string& ErrMsg);
// Name: the next 4-byte record upper-cased, or BlankHead when there is no further header.
[[nodiscard]] bool GetHead(TInFile& F, std::string& Name, bool& Found, bool Fujitsu,
                           std::string& ErrMsg);

}  // namespace tabulor

#endif  // TABULOR_RECORDS_LHEYFILE_H_
