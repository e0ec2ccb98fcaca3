// The user's settings: where the system keeps them, and how a setting reads.
#include "support/settings.h"

#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/platform.h"
#include "support/ascii.h"
#include "text/blanks.h"

namespace tabulor {
namespace {

// The registry key of the settings under HKEY_CURRENT_USER, where the system has a registry.
constexpr std::string_view kSettingsKey = "Software\\VELMORA";
// The most of a settings file that is read.
constexpr size_t kMaxSettingsBytes = 1 << 20;

// The settings file of the current user; empty when neither folder is known.
std::string SettingsFileName() {
  const char* Xdg = std::getenv("XDG_CONFIG_HOME");
  if (Xdg != nullptr && Xdg[0] == '/') return std::string(Xdg) + "/velmora/settings";
  const char* Home = std::getenv("HOME");
  if (Home != nullptr && Home[0] != '\0') return std::string(Home) + "/.config/velmora/settings";
  return std::string();
}

// The first kMaxSettingsBytes (and a little more) of the file Name; false when it cannot be read.
bool ReadSettingsFile(const std::string& Name, std::string& Text) {
  Text.clear();
  TPlatformFile F;
  if (!PlatOpenRead(Name, F)) return false;
  char Buf[4096];
  bool Ok = true;
  while (Text.size() < kMaxSettingsBytes) {
    const int64_t Got = PlatRead(F, Buf, sizeof Buf);
    if (Got < 0) Ok = false;
    if (Got <= 0) break;
    Text.append(Buf, static_cast<size_t>(Got));
  }
  (void)PlatCloseRead(F);
  return Ok;
}

// The setting Name of the settings file's Text: lines "Name=value", names in any case, a later
// line overriding an earlier one, "#" starting a comment line; a value that is no 32-bit integer
// (a "+" may come first) gives Default.
bool FileSetting(std::string_view Text, std::string_view Name, bool& Exists, bool Default) {
  bool Result = Default;
  while (!Text.empty()) {
    const size_t End = Text.find('\n');
    const std::string_view Line = TrimBlanks(Text.substr(0, End));
    Text.remove_prefix(End == std::string_view::npos ? Text.size() : End + 1);
    const size_t Eq = Line.find('=');
    if (Line.empty() || Line.front() == '#' || Eq == std::string_view::npos ||
        !SameTextIgnoringCase(TrimBlanks(Line.substr(0, Eq)), Name)) {
      continue;
    }
    Exists = true;
    const std::string_view Value = TrimBlanks(Line.substr(Eq + 1));
    int32_t N = 0;
    const char* First = Value.data();
    const char* Last = Value.data() + Value.size();
    if (Last - First > 1 && *First == '+' && First[1] != '-') ++First;
    const auto [Ptr, Ec] = std::from_chars(First, Last, N);
    Result = (Value.empty() || Ec != std::errc() || Ptr != Last) ? Default : N != 0;
  }
  return Result;
}

}  // namespace

bool ReadBoolSetting(std::string_view Name, bool& Exists, bool Default) {
  Exists = false;
  uint32_t Value = 0;
  switch (PlatReadUserDword(kSettingsKey, Name, Value)) {
    case TUserValue::NoStore:
      break;
    case TUserValue::Missing:
      return Default;
    case TUserValue::NotDword:
      Exists = true;
      return Default;
    case TUserValue::Dword:
      Exists = true;
      return Value != 0;
  }
  const std::string FileName = SettingsFileName();
  std::string Text;
  if (FileName.empty() || !ReadSettingsFile(FileName, Text)) return Default;
  return FileSetting(Text, Name, Exists, Default);
}

bool ReadBoolSetting(std::string_view Name, bool Default) {
  bool Exists = false;
  return ReadBoolSetting(Name, Exists, Default);
}

}  // namespace tabulor
