// What the shared part of the operating-system layer asks of each system's part: the file
// routines for names and handles that no memory image stands for, and the start-up record.
#ifndef TABULOR_PLATFORM_PLATFORM_INTERNAL_H_
#define TABULOR_PLATFORM_PLATFORM_INTERNAL_H_

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/platform.h"

namespace tabulor {

// The system's side of the public file routines of the same names, never given a memory image.
[[nodiscard]] bool OsFileExists(const std::string& Name);
[[nodiscard]] int64_t OsFileSizeBytes(const std::string& Name);
[[nodiscard]] int64_t OsOpenFileSizeBytes(const TPlatformFile& F);  // F open, not in memory
[[nodiscard]] bool OsSameFile(const std::string& A, const std::string& B);
[[nodiscard]] bool OsOpenRead(const std::string& Name, TPlatformFile& F);
int64_t OsRead(TPlatformFile& F, void* Buf, int64_t N);  // N > 0
void OsSeek(TPlatformFile& F, int64_t Pos);              // Pos < 0 is fatal here too
void OsCloseRead(TPlatformFile& F);
// Opens Name for reading when it leads to neither a regular file nor a folder.
[[nodiscard]] bool OsOpenStream(const std::string& Name, TPlatformFile& F);
// The memory of a stream image: address space for Bytes reserved at once (Reserved), made usable
// in steps as the bytes come (Usable), so that they are never copied and memory is taken only for
// what was read; then trimmed to the bytes held, and released. False when the system refuses,
// and when growing finds all that was reserved in use.
[[nodiscard]] bool OsReserveStream(TStreamImage& Image, int64_t Bytes);
[[nodiscard]] bool OsGrowStream(TStreamImage& Image, int64_t Usable);
void OsTrimStream(TStreamImage& Image);
void OsFreeStream(TStreamImage& Image);  // Data, Size, Usable and Reserved become empty
// Closes whatever F has open (a write error is not reported) before F is used again.
void CloseBeforeReuse(TPlatformFile& F);
// Closes a handle quietly, as a file that goes or is overwritten does.
void OsCloseHandle(intptr_t Handle);
// F takes over Handle, just opened on Name for writing or for reading.
void AdoptHandle(TPlatformFile& F, intptr_t Handle, bool Writing, const std::string& Name);
// True when A and B are the same once ASCII capitals are taken as small letters.
[[nodiscard]] bool SameTextIgnoringCase(std::string_view A, std::string_view B);

// While a capture sink is set, appends Line and a line feed to it and returns true.
[[nodiscard]] bool CaptureConsoleLine(std::string_view Line);
[[nodiscard]] bool ConsoleCaptured();

// Records a call of PlatInitUserInterface for PlatStartState.
void RecordUserInterfaceCall(bool FlashTaskBar);

}  // namespace tabulor

#endif  // TABULOR_PLATFORM_PLATFORM_INTERNAL_H_
