#include "update/quote_url.h"

#include <algorithm>

#include <cstdlib>

#include "base/settings_file.h"

namespace {

// Folds only ASCII A–Z, so the result does not depend on the locale and non-ASCII bytes pass
// through unchanged.
char LowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Only `text` is folded, so `prefix` must already be written in lower case.
bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i)
    if (LowerAscii(text[i]) != prefix[i]) return false;
  return true;
}

// Returns -1 for a non-hex character, and callers test for that before using the value.
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  c = LowerAscii(c);
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

}  // namespace

namespace torivane {

ResolvedQuoteUrl ResolveQuoteUrlWithSource(const std::optional<std::string>& fromCommandLine,
                                           const std::optional<std::string>& saved) {
  ResolvedQuoteUrl resolved;
  if (fromCommandLine && !fromCommandLine->empty()) {
    resolved = {*fromCommandLine, QuoteUrlSource::kCommandLine};
  } else if (const char* env = std::getenv("TORIVANE_QUOTE_URL"); env && *env) {
    resolved = {env, QuoteUrlSource::kEnvironment};
  } else if (saved && !saved->empty()) {
    resolved = {*saved, QuoteUrlSource::kSaved};
  } else {
    resolved = {kDefaultQuoteUrl, QuoteUrlSource::kDefault};
  }
  if (resolved.url.back() != '/') resolved.url += '/';
  return resolved;
}

std::string ResolveQuoteUrl(const std::optional<std::string>& fromCommandLine,
                            const std::optional<std::string>& saved) {
  return ResolveQuoteUrlWithSource(fromCommandLine, saved).url;
}

ResolvedQuoteUrl ResolveQuoteUrlFromSettings(const std::optional<std::string>& fromCommandLine,
                                             const std::filesystem::path& settingsFile) {
  // The call with no saved value only checks the command line and the environment, so the settings
  // file is read only when both of those are empty.
  ResolvedQuoteUrl resolved = ResolveQuoteUrlWithSource(fromCommandLine);
  if (resolved.source != QuoteUrlSource::kDefault) return resolved;
  return ResolveQuoteUrlWithSource(fromCommandLine,
                                   ReadSettingsText(settingsFile, kSavedQuoteUrlKey));
}

std::string QuoteUrlSourceText(QuoteUrlSource source) {
  switch (source) {
    case QuoteUrlSource::kCommandLine:
      return "コマンドライン";
    case QuoteUrlSource::kEnvironment:
      return "環境変数";
    case QuoteUrlSource::kSaved:
      return "保存済み";
    case QuoteUrlSource::kDefault:
      break;
  }
  return "既定";
}

std::string UrlForDisplay(std::string_view url) {
  const size_t scheme = url.find("://");
  if (scheme == std::string_view::npos) return std::string(url);
  const size_t authorityStart = scheme + 3;
  // find_first_of returns npos when nothing follows the host, and min then clamps it to the end of
  // the string.
  const size_t authorityEnd = std::min(url.find_first_of("/?#", authorityStart), url.size());
  const std::string_view authority = url.substr(authorityStart, authorityEnd - authorityStart);
  // The user part ends at the last "@" of the authority (a password may hold "@" itself).
  const size_t at = authority.rfind('@');
  if (at == std::string_view::npos) return std::string(url);
  // With no ":" the user part holds no password, and the address is shown unchanged.
  const size_t colon = authority.substr(0, at).find(':');
  if (colon == std::string_view::npos) return std::string(url);
  std::string shown(url.substr(0, authorityStart + colon + 1));
  shown += "***";
  shown += url.substr(authorityStart + at);
  return shown;
}

bool IsFileUrl(std::string_view url) { return StartsWithNoCase(url, "file://"); }

std::optional<std::filesystem::path> FileUrlPath(std::string_view url) {
  if (!IsFileUrl(url)) return std::nullopt;
  std::string_view rest = url.substr(7);
  if (!rest.starts_with("/")) {
    // "file://host/path": only the local host is ours to read.
    const size_t slash = rest.find('/');
    if (slash == std::string_view::npos) return std::nullopt;
    std::string host(rest.substr(0, slash));
    for (char& c : host) c = LowerAscii(c);
    if (host != "localhost") return std::nullopt;
    rest.remove_prefix(slash);
  }
  std::string path;
  path.reserve(rest.size());
  for (size_t i = 0; i < rest.size(); ++i) {
    // A "%" is decoded only when two hex digits follow it, so "%20" becomes 2*16+0 = 32, a space.
    if (rest[i] == '%' && i + 2 < rest.size() && HexValue(rest[i + 1]) >= 0 &&
        HexValue(rest[i + 2]) >= 0) {
      path += static_cast<char>(HexValue(rest[i + 1]) * 16 + HexValue(rest[i + 2]));
      i += 2;
    } else {
      path += rest[i];
    }
  }
  // A decoded "%00" would cut the path short where the operating system reads it, so such a path
  // is refused.
  if (path.find('\0') != std::string::npos) return std::nullopt;
  return std::filesystem::path(path);
}

std::string FileUrlOf(const std::filesystem::path& path) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string url = "file://";
  for (const char c : path.string()) {
    const auto b = static_cast<unsigned char>(c);
    if ((b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || (b >= '0' && b <= '9') || b == '-' ||
        b == '.' || b == '_' || b == '~' || b == '/') {
      url += c;
    } else {
      // Each other byte is written as two upper-case hex digits, so a space (32) becomes "%20".
      url += '%';
      url += kHex[b >> 4];
      url += kHex[b & 15];
    }
  }
  return url;
}

std::string QuoteUrlProblem(const std::string& url) {
  for (const char* scheme : {"http://", "https://", "file://"}) {
    // The empty string is the "no problem" answer.
    if (StartsWithNoCase(url, scheme)) return {};
  }
  return "データ取得先のアドレスは http://、https:// または file:// で始めてください (" +
         UrlForDisplay(url) + ")";
}

}  // namespace torivane
