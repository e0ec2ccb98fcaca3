// The user's settings: where the system keeps them, and how a setting reads.
#ifndef TABULOR_SUPPORT_SETTINGS_H_
#define TABULOR_SUPPORT_SETTINGS_H_

#include <string_view>

namespace tabulor {

// Reads the Boolean setting Name of the current user; Exists tells whether it was there. Windows
// keeps it in the registry (HKEY_CURRENT_USER\Software\VELMORA, a 32-bit integer); elsewhere it is
// a line "Name=value" of $XDG_CONFIG_HOME/velmora/settings (an absolute XDG_CONFIG_HOME only),
// else of $HOME/.config/velmora/settings. A missing store, a missing value, and a value that is no
// integer give Default. No settings file is created; on Windows a missing key is made empty, for
// the user to fill.
[[nodiscard]] bool ReadBoolSetting(std::string_view Name, bool& Exists, bool Default);
[[nodiscard]] bool ReadBoolSetting(std::string_view Name, bool Default);

}  // namespace tabulor

#endif  // TABULOR_SUPPORT_SETTINGS_H_
