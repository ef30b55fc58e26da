// The window's settings file read without Qt, so that torivane-cli sees what the window saved.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace torivane {

// The window's settings file: $XDG_CONFIG_HOME/torivane/torivane.conf when XDG_CONFIG_HOME is
// an absolute path, else $HOME/.config/torivane/torivane.conf.
std::filesystem::path UserSettingsFile();

// The text value of `key` ("group/name", or a name of the General group) in an INI settings
// file as the window writes it: quoted parts and backslash escapes are undone, a leading
// "@@" stands for "@". Nullopt when the file or the key is missing, or the value is a list
// or another kind of value than text. Throws std::runtime_error when the file exists but
// cannot be read.
std::optional<std::string> ReadSettingsText(const std::filesystem::path& file,
                                            std::string_view key);

}  // namespace torivane
