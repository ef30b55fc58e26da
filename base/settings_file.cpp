/*
 * Finds the window's settings file and reads one text value from it. ReadSettingsText takes the
 * whole file, splits it into lines, joins lines continued by a trailing backslash, and tracks
 * whether the last "[group]" header matches the wanted group. Group and key names are
 * percent-decoded before they are compared. A matching line's value goes through UnescapedValue,
 * which removes quotes and backslash escapes and gives nullopt for lists and "@" values. The
 * helpers keep no state between calls.
 */
#include "base/settings_file.h"

#include <cstdint>
#include <cstdlib>

#include "base/file_io.h"

namespace torivane {

namespace fs = std::filesystem;

fs::path UserSettingsFile() {
  fs::path config;
  // XDG_CONFIG_HOME counts only when it is an absolute path; a relative or unset value falls back
  // to HOME.
  if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && fs::path(xdg).is_absolute()) {
    config = xdg;
  } else {
    const char* home = std::getenv("HOME");
    // An unset or empty HOME gives "/.config".
    config = fs::path(home && *home ? home : "/") / ".config";
  }
  return config / "torivane" / "torivane.conf";
}

namespace {

std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
    s.remove_suffix(1);
  return s;
}

// Names in the file escape other characters than letters, digits and a few marks as %XX.
std::string PercentDecoded(std::string_view s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    // Decoding needs both digits present, so a '%' among the last two characters is copied as it
    // is.
    if (s[i] == '%' && i + 2 < s.size()) {
      const std::string hex(s.substr(i + 1, 2));
      char* end = nullptr;
      const long value = std::strtol(hex.c_str(), &end, 16);
      // Decoded only when strtol took both characters: "%20" becomes a space, while "%4G" keeps
      // its '%' and the scan goes on at '4'.
      if (end == hex.c_str() + 2) {
        out += static_cast<char>(value);
        i += 2;
        continue;
      }
    }
    out += s[i];
  }
  return out;
}

void AppendUtf8(std::string& out, uint32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    // Example: 0xE9 gives 0xC3 0xA9.
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// The value of a hexadecimal digit, or -1.
int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A value as written after "key=": nullopt for a list (a comma outside quotes).
std::optional<std::string> UnescapedValue(std::string_view raw) {
  std::string out;
  bool quoted = false;
  for (size_t i = 0; i < raw.size(); ++i) {
    const char c = raw[i];
    if (c == '"') {
      // Quote marks are dropped and only switch comma handling, so "a,b" in quotes is one value.
      quoted = !quoted;
    } else if (c == ',' && !quoted) {
      return std::nullopt;
    } else if (c == '\\' && i + 1 < raw.size()) {
      const char e = raw[++i];
      switch (e) {
        case 'a':
          out += '\a';
          break;
        case 'b':
          out += '\b';
          break;
        case 'f':
          out += '\f';
          break;
        case 'n':
          out += '\n';
          break;
        case 'r':
          out += '\r';
          break;
        case 't':
          out += '\t';
          break;
        case 'v':
          out += '\v';
          break;
        case 'x': {
          uint32_t code = 0;
          // Takes every hex digit that follows, so "\x41" gives "A".
          while (i + 1 < raw.size() && HexDigit(raw[i + 1]) >= 0) {
            code = code * 16 + static_cast<uint32_t>(HexDigit(raw[++i]));
          }
          AppendUtf8(out, code);
          break;
        }
        case '0': {
          uint32_t code = 0;
          // Octal after a 0: "\0101" gives 1, 8, 65, which is "A"; a bare "\0" gives a NUL.
          while (i + 1 < raw.size() && raw[i + 1] >= '0' && raw[i + 1] <= '7') {
            code = code * 8 + static_cast<uint32_t>(raw[++i] - '0');
          }
          AppendUtf8(out, code);
          break;
        }
        case '\n':
        case '\r':
          break;  // a line continued
        default:
          out += e;  // \" \\ \' \? and the like stand for themselves
      }
    } else {
      out += c;
    }
  }
  // "@@x" gives "@x".
  if (out.starts_with("@@")) return out.substr(1);
  if (out.starts_with("@")) return std::nullopt;  // @ByteArray(...), @Variant(...) and kin
  return out;
}

}  // namespace

std::optional<std::string> ReadSettingsText(const fs::path& file, std::string_view key) {
  const size_t slash = key.find('/');
  // Only the first slash splits, so "a/b/c" is name "b/c" in group "a".
  const std::string_view group = slash == std::string_view::npos ? "General" : key.substr(0, slash);
  const std::string_view name = slash == std::string_view::npos ? key : key.substr(slash + 1);
  const std::optional<std::string> bytes = ReadFileIfExists(file);
  if (!bytes) return std::nullopt;
  std::string_view rest = *bytes;
  // Lines before the first header are skipped, even when the wanted group is General.
  bool inGroup = false;
  std::optional<std::string> found;
  while (!rest.empty()) {
    const size_t end = rest.find('\n');
    std::string_view line = rest.substr(0, end);
    rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
    // A value broken over lines ends each with a backslash.
    std::string joined(line);
    // The backslash and the inserted newline stay in the text, so UnescapedValue later drops the
    // pair as a continued line.
    while (!joined.empty() && Trim(joined).ends_with('\\') && !rest.empty()) {
      const size_t next = rest.find('\n');
      joined += '\n';
      joined += rest.substr(0, next);
      rest.remove_prefix(next == std::string_view::npos ? rest.size() : next + 1);
    }
    const std::string_view text = Trim(joined);
    if (text.empty() || text.front() == ';' || text.front() == '#') continue;
    if (text.front() == '[' && text.back() == ']') {
      inGroup = PercentDecoded(text.substr(1, text.size() - 2)) == group;
      continue;
    }
    const size_t equals = text.find('=');
    if (!inGroup || equals == std::string_view::npos) continue;
    if (PercentDecoded(Trim(text.substr(0, equals))) != name) continue;
    // A later matching line replaces an earlier one, even with nullopt when it holds a list.
    found = UnescapedValue(Trim(text.substr(equals + 1)));  // the last one counts
  }
  return found;
}

}  // namespace torivane
