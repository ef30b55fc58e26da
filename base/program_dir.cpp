/*
 * Picks the default data folder: the folder of the running executable, found through the
 * /proc/self/exe link, or the current folder when that link cannot be read. When that folder
 * counts as installed, the per-user folder is used instead. A folder counts as installed when it
 * resolves to /usr or below, cannot be stat'ed, has mode bits that deny the effective user
 * writing, or is refused by access().
 */
#include "base/program_dir.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <system_error>
#include <vector>

namespace torivane {

namespace fs = std::filesystem;

std::filesystem::path ProgramDir() {
  std::error_code ec;
  const auto exe = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return fs::current_path();
  return exe.parent_path();
}

namespace {

bool UnderUsr(const fs::path& dir) {
  std::error_code ec;
  fs::path canonical = fs::weakly_canonical(dir, ec);
  // When weakly_canonical fails, a lexical cleanup still turns "/opt/../usr/bin" into "/usr/bin".
  if (ec) canonical = dir.lexically_normal();
  auto it = canonical.begin();
  // Paths are compared whole component by component, so "/usr/lib" is true and "/usrlocal" is
  // false.
  return it != canonical.end() && *it == "/" && ++it != canonical.end() && *it == "usr";
}

// Whether the folder's permission bits let the effective user write there. Root's
// override of the bits is left out on purpose: a folder made read-only is meant to stay so.
bool ModeAllowsWrite(const struct stat& st) {
  const uid_t uid = geteuid();
  // An owner is judged by the owner bits alone, even when the group or other bits would allow
  // writing.
  if (st.st_uid == uid) return (st.st_mode & S_IWUSR) != 0;
  bool inGroup = st.st_gid == getegid();
  if (!inGroup) {
    const int n = getgroups(0, nullptr);
    if (n > 0) {
      std::vector<gid_t> groups(static_cast<size_t>(n));
      const int got = getgroups(n, groups.data());
      // When getgroups fails it returns -1, and then no group is tested.
      for (int i = 0; i < got; ++i)
        inGroup = inGroup || groups[static_cast<size_t>(i)] == st.st_gid;
    }
  }
  if (inGroup) return (st.st_mode & S_IWGRP) != 0;
  return (st.st_mode & S_IWOTH) != 0;
}

}  // namespace

bool IsInstalledDir(const std::filesystem::path& programDir) {
  if (UnderUsr(programDir)) return true;
  struct stat st {};
  // A folder that cannot be looked at counts as installed, so data goes to the user's folder.
  if (stat(programDir.c_str(), &st) != 0) return true;
  return !ModeAllowsWrite(st) || access(programDir.c_str(), W_OK) != 0;
}

std::filesystem::path UserDataDir() {
  const char* xdg = std::getenv("XDG_DATA_HOME");
  if (xdg && fs::path(xdg).is_absolute()) return fs::path(xdg) / "torivane";
  const char* home = std::getenv("HOME");
  // When HOME is unset or empty, this gives "/.local/share/torivane".
  const fs::path base = home && *home ? fs::path(home) : fs::path("/");
  return base / ".local" / "share" / "torivane";
}

std::filesystem::path DefaultDataDir() {
  const fs::path programDir = ProgramDir();
  return IsInstalledDir(programDir) ? UserDataDir() : programDir;
}

}  // namespace torivane
