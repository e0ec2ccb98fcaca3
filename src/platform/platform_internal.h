// What the shared part of the operating-system layer asks of each system's part.
#ifndef TABULOR_PLATFORM_PLATFORM_INTERNAL_H_
#define TABULOR_PLATFORM_PLATFORM_INTERNAL_H_

#include <cstdint>
#include <string>

#include "platform/platform.h"

namespace tabulor {

// The directory search of PlatFileSizeBytes, as the system gives it.
[[nodiscard]] int64_t OsFileSizeBytes(const std::string& Name);
// Closes whatever F has open (a write error is not reported) before F is used again.
void CloseBeforeReuse(TPlatformFile& F);
// Closes a handle quietly, as a file that goes or is overwritten does.
void OsCloseHandle(intptr_t Handle);
// F takes over Handle, just opened on Name for writing or for reading.
void AdoptHandle(TPlatformFile& F, intptr_t Handle, bool Writing, const std::string& Name,
                 TFileKind Kind = TFileKind::Regular);
// The line that the guard's notes give for a result that leaves an emptied file; nullptr for one
// that leaves nothing.
[[nodiscard]] const std::string* NoteOf(const TOutputGuard& G, TDiscardResult R);

}  // namespace tabulor

#endif  // TABULOR_PLATFORM_PLATFORM_INTERNAL_H_
