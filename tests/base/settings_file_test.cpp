// The window's settings file read without Qt.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>

#include "base/settings_file.h"
#include "tests/support/temp_dir.h"

namespace torivane {
namespace {

// Keys take the form "group/key", and keys of the General group are read without a prefix.
TEST(SettingsFile, ReadsTextValuesAsTheWindowWritesThem) {
  testdata::TempDir dir;
  const auto file = dir.path() / "torivane.conf";
  // The file covers quoted values with backslash escapes, "@@" for a leading "@", blanks around
  // "=", a CR LF ending and a percent-encoded group name. The comma list and the @ByteArray value
  // are not plain text, so they read as nullopt.
  std::ofstream(file) << "[General]\nname=top\n\n"
                      << "[chart]\nrisesUp=false\n\n"
                      << "[update]\n"
                      << "plain=http://127.0.0.1:8080/k_data/\n"
                      << "quoted=\"http://a.example/x,y/\"\n"
                      << "escaped=\"a\\\\b\\\"c\\td\\x65e5\"\n"
                      << "at=@@home\n"
                      << "list=a, b\n"
                      << "bytes=@ByteArray(xyz)\n"
                      << "spaced = \" two \" \r\n"
                      << "utf8=東証\n"
                      << "[other%20group]\nkey=v\n";
  const struct {
    const char* key;
    std::optional<std::string> value;
  } cases[] = {
      {"update/plain", "http://127.0.0.1:8080/k_data/"},
      {"update/quoted", "http://a.example/x,y/"},
      {"update/escaped", "a\\b\"c\td日"},
      {"update/at", "@home"},
      {"update/list", std::nullopt},
      {"update/bytes", std::nullopt},
      {"update/spaced", " two "},
      {"update/utf8", "東証"},
      {"name", "top"},
      {"chart/risesUp", "false"},
      {"other group/key", "v"},
      {"update/missing", std::nullopt},
      {"chart/plain", std::nullopt},  // a key of another group
  };
  for (const auto& c : cases) EXPECT_EQ(ReadSettingsText(file, c.key), c.value) << c.key;
  // A missing file gives nullopt, not an error.
  EXPECT_EQ(ReadSettingsText(dir.path() / "absent.conf", "update/plain"), std::nullopt);
}

TEST(SettingsFile, FileFollowsXdgConfigHomeElseHome) {
  // setenv changes the whole process, so HOME and XDG_CONFIG_HOME are saved here and restored at
  // the end for later tests.
  const std::string oldHome = std::getenv("HOME") ? std::getenv("HOME") : "";
  const char* oldXdg = std::getenv("XDG_CONFIG_HOME");
  const std::string savedXdg = oldXdg ? oldXdg : "";
  setenv("HOME", "/home/u", 1);
  setenv("XDG_CONFIG_HOME", "/xdg/config", 1);
  EXPECT_EQ(UserSettingsFile(), "/xdg/config/torivane/torivane.conf");
  // A relative XDG_CONFIG_HOME is ignored, as if it were unset, so HOME/.config is used.
  setenv("XDG_CONFIG_HOME", "relative", 1);
  EXPECT_EQ(UserSettingsFile(), "/home/u/.config/torivane/torivane.conf");
  unsetenv("XDG_CONFIG_HOME");
  EXPECT_EQ(UserSettingsFile(), "/home/u/.config/torivane/torivane.conf");
  setenv("HOME", oldHome.c_str(), 1);
  // If XDG_CONFIG_HOME was unset before, the unsetenv call above already left it unset.
  if (oldXdg) setenv("XDG_CONFIG_HOME", savedXdg.c_str(), 1);
}

}  // namespace
}  // namespace torivane
