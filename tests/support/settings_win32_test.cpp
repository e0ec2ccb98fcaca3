// Tests of the settings on Windows, which keeps them in the registry.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/wintest.h"
#include "support/settings.h"
#include "tool/runprocess.h"

namespace tabulor {
namespace {

using wintest::TRegValue;

TEST(ReadBoolSetting, BothFormsReadTheRegistry) {
  TRegValue Value(wintest::kSettingsKey, L"FlashTaskBar");
  struct TCase {
    const char* Name;
    int64_t Value;  // -1: no value
    bool Default;
    bool Exists;
    bool Result;
  };
  const TCase Cases[] = {{"absent", -1, false, false, false},
                         {"absent, default true", -1, true, false, true},
                         {"one", 1, false, true, true},
                         {"zero", 0, true, true, false},
                         {"two", 2, false, true, true}};
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    // Every case starts without the value, so a number stored by the case before cannot answer for
    // an absent one.
    Value.Remove();
    if (Case.Value >= 0) {
      ASSERT_TRUE(Value.SetDword(static_cast<uint32_t>(Case.Value)));
    }
    // Starts as the opposite of the expected answer, to show that the call sets it in both
    // directions.
    bool Exists = !Case.Exists;
    EXPECT_EQ(Case.Result, ReadBoolSetting("FlashTaskBar", Exists, Case.Default));
    EXPECT_EQ(Case.Exists, Exists);
    EXPECT_EQ(Case.Result, ReadBoolSetting("FlashTaskBar", Case.Default));
  }
  // A value that is no 32-bit integer is there, and gives the default.
  for (const bool Default : {false, true}) {
    SCOPED_TRACE(Default ? "text, default true" : "text");
    // These four bytes are the UTF-16 text "1" with its terminator, so the type decides, not the
    // content: text that looks like a number is still not taken as one. With Default false, a
    // reading of the digit would return true and fail.
    ASSERT_TRUE(Value.SetRaw(REG_SZ, {'1', 0, 0, 0}));
    bool Exists = false;
    EXPECT_EQ(Default, ReadBoolSetting("FlashTaskBar", Exists, Default));
    EXPECT_TRUE(Exists);
  }
}

// The commands that the README gives set and remove the setting.
TEST(ReadBoolSetting, TheCommandsOfTheReadmeSetAndRemoveIt) {
  TRegValue Value(wintest::kSettingsKey, L"FlashTaskBar");
  wintest::TTempDir Dir;
  const std::string Out = Dir.File("out.txt");
  const std::string Err = Dir.File("err.txt");
  // The key is spelt out as a user would type it, so the test also ties that path to the one
  // ReadBoolSetting reads. /f keeps reg.exe from asking before it overwrites or deletes, which
  // would leave the run waiting for an answer.
  const std::vector<std::string> Add = {
      "add", "HKCU\\Software\\VELMORA", "/v", "FlashTaskBar", "/t", "REG_DWORD", "/d", "1", "/f"};
  const std::vector<std::string> Delete = {"delete", "HKCU\\Software\\VELMORA", "/v",
                                           "FlashTaskBar", "/f"};
  // The reads below mean nothing unless the command succeeded, so a non-zero exit code stops the
  // test and shows what reg.exe wrote to standard error.
  ASSERT_EQ(0, testing::RunProcess("reg.exe", Add, Dir.Path(), Out, Err))
      << wintest::ReadWhole(Err);
  bool Exists = false;
  EXPECT_TRUE(ReadBoolSetting("FlashTaskBar", Exists, false));
  EXPECT_TRUE(Exists);
  ASSERT_EQ(0, testing::RunProcess("reg.exe", Delete, Dir.Path(), Out, Err))
      << wintest::ReadWhole(Err);
  // Exists is still true from the read before, so the false expected next shows that this call
  // cleared it.
  EXPECT_FALSE(ReadBoolSetting("FlashTaskBar", Exists, false));
  EXPECT_FALSE(Exists);
}

}  // namespace
}  // namespace tabulor
