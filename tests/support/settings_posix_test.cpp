// Tests of the settings file, where the system keeps no registry: its folders and its format.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "support/settings.h"
#include "testutil.h"

namespace tabulor {
namespace {

using testutil::TTempDir;
using testutil::WriteWhole;

// Sets (or, with std::nullopt, removes) an environment variable for one scope.
class TEnvVar {
 public:
  // Saves the present value before changing it, copied into a string because the pointer getenv
  // returns may not survive the setenv or unsetenv that follows. An empty Value sets the variable
  // to the empty string, which is not the same as removing it.
  TEnvVar(const char* Name, std::optional<std::string> Value) : Name_(Name) {
    if (const char* Old = std::getenv(Name)) Old_ = Old;
    if (Value) {
      ::setenv(Name, Value->c_str(), 1);
    } else {
      ::unsetenv(Name);
    }
  }
  TEnvVar(const TEnvVar&) = delete;
  TEnvVar& operator=(const TEnvVar&) = delete;
  // Objects for the same variable may be nested as long as they end in reverse order, since each
  // puts back just what it found.
  ~TEnvVar() {
    if (Old_) {
      ::setenv(Name_, Old_->c_str(), 1);
    } else {
      ::unsetenv(Name_);
    }
  }

 private:
  // Not copied: the name must outlive the object, as the string literals passed here do.
  const char* Name_;
  // Stays empty when the variable did not exist, so that the destructor removes it; one that was
  // set but empty comes back as "".
  std::optional<std::string> Old_;
};

TEST(ReadBoolSetting, ValuesOfTheSettingsFile) {
  struct TCase {
    const char* Name;
    std::optional<std::string> Text;  // no file at all when absent
    bool Default;
    bool Exists;
    bool Value;
  };
  // Default is mostly the opposite of the expected value where the text decides it. In "later line
  // wins", Default is true and the lines say 1 then 0, so false can come only from the second
  // line.
  const TCase Cases[] = {
      {"no file", std::nullopt, false, false, false},
      {"no file, default true", std::nullopt, true, false, true},
      {"absent value", "Other=1\n", true, false, true},
      {"one", "FlashTaskBar=1\n", false, true, true},
      {"zero", "FlashTaskBar=0\n", true, true, false},
      {"minus one", "FlashTaskBar=-1\n", false, true, true},
      {"plus sign", "FlashTaskBar=+2\n", false, true, true},
      {"other integer, no line end", "FlashTaskBar=42", false, true, true},
      {"blanks and CR LF", "  FlashTaskBar = 1 \r\n", false, true, true},
      {"any case of the name", "flashtaskbar=1\n", false, true, true},
      {"text gives the default", "FlashTaskBar=yes\n", false, true, false},
      {"text gives the default, true", "FlashTaskBar=no\n", true, true, true},
      {"number and text", "FlashTaskBar=1x\n", false, true, false},
      {"signs only", "FlashTaskBar=+-1\n", false, true, false},
      {"empty value gives the default", "FlashTaskBar=\n", true, true, true},
      {"too large for 32 bits", "FlashTaskBar=4294967296\n", false, true, false},
      {"later line wins", "FlashTaskBar=1\nFlashTaskBar=0\n", true, true, false},
      {"comment", "# FlashTaskBar=1\n", false, false, false},
      {"prefix of another name", "FlashTaskBarX=1\n", false, false, false},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    TTempDir Config;
    if (Case.Text) WriteWhole(Config.File("velmora/settings"), *Case.Text);
    TEnvVar Xdg("XDG_CONFIG_HOME", Config.Path());
    // Starts as the wrong answer, so a call that leaves Exists untouched fails the check below.
    bool Exists = !Case.Exists;
    EXPECT_EQ(Case.Value, ReadBoolSetting("FlashTaskBar", Exists, Case.Default));
    EXPECT_EQ(Case.Exists, Exists);
    // The form without Exists must give the same value.
    EXPECT_EQ(Case.Value, ReadBoolSetting("FlashTaskBar", Case.Default));
  }
}

TEST(ReadBoolSetting, FallsBackToTheHomeFolderAndCreatesNothing) {
  TTempDir Home;
  TEnvVar HomeVar("HOME", Home.Path());
  {
    TEnvVar Xdg("XDG_CONFIG_HOME", std::nullopt);
    // Starts true, so the false expected below must have been written by the call.
    bool Exists = true;
    EXPECT_FALSE(ReadBoolSetting("FlashTaskBar", Exists, false));
    EXPECT_FALSE(Exists);
    EXPECT_TRUE(std::filesystem::is_empty(Home.Path()));
  }
  // Written only now, as the check above needs an empty home folder.
  WriteWhole(Home.File(".config/velmora/settings"), "FlashTaskBar=1\n");
  struct TCase {
    const char* Name;
    std::optional<std::string> Xdg;
  };
  // The folder of XDG_CONFIG_HOME counts only when it is an absolute path.
  const TCase Cases[] = {{"unset", std::nullopt}, {"empty", ""}, {"relative", "rel/dir"}};
  // With Default false, true can come only from the file under HOME, so each case proves that the
  // fallback was taken.
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    TEnvVar Xdg("XDG_CONFIG_HOME", Case.Xdg);
    bool Exists = false;
    EXPECT_TRUE(ReadBoolSetting("FlashTaskBar", Exists, false));
    EXPECT_TRUE(Exists);
  }
  TEnvVar Xdg("XDG_CONFIG_HOME", std::nullopt);
  // The file still holds 1 but no variable leads to it any more. True alone would not show this,
  // as the default is true too; Exists being false does. On leaving, NoHome first restores the
  // temporary folder, then HomeVar the original value.
  TEnvVar NoHome("HOME", std::nullopt);
  bool Exists = true;
  EXPECT_TRUE(ReadBoolSetting("FlashTaskBar", Exists, true));
  EXPECT_FALSE(Exists);
}

}  // namespace
}  // namespace tabulor
