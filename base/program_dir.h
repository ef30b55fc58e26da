// The folder of the running program, and the data folder used when none is given.
#pragma once

#include <filesystem>

namespace torivane {

std::filesystem::path ProgramDir();

// True when a program in `programDir` counts as installed: the folder is /usr or below it,
// or its permission bits give the effective user no write access (a folder made read-only
// counts even for root, who could write there anyway), or writing is refused (read-only mount).
bool IsInstalledDir(const std::filesystem::path& programDir);

// The user's data folder: $XDG_DATA_HOME/torivane when XDG_DATA_HOME is an absolute path,
// else $HOME/.local/share/torivane.
std::filesystem::path UserDataDir();

// The data folder when --data-dir is not given: the program's folder, or the user's data
// folder when the program is installed.
std::filesystem::path DefaultDataDir();

// The error both programs give for --data-dir with an empty folder name.
inline constexpr char kEmptyDataDirError[] =
    "--data-dir に空のフォルダ名が指定されました。データフォルダを指定してください";

}  // namespace torivane
