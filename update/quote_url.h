// The quote server's base address: --quote-url, else $TORIVANE_QUOTE_URL, else the address
// the user saved in the window, else the built-in default.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace torivane {

// Placeholder on the loopback address; point the program at a real server with
// --quote-url, TORIVANE_QUOTE_URL or the address field of the window.
inline constexpr const char kDefaultQuoteUrl[] = "http://127.0.0.1:8080/k_data/";

// Where the address in use came from.
enum class QuoteUrlSource { kCommandLine, kEnvironment, kSaved, kDefault };

struct ResolvedQuoteUrl {
  std::string url;  // always ending in "/"
  QuoteUrlSource source = QuoteUrlSource::kDefault;
};

// The base address to use and where it came from. An empty value counts as not given.
ResolvedQuoteUrl ResolveQuoteUrlWithSource(const std::optional<std::string>& fromCommandLine,
                                           const std::optional<std::string>& saved = std::nullopt);
// The base address to use, always ending in "/".
std::string ResolveQuoteUrl(const std::optional<std::string>& fromCommandLine,
                            const std::optional<std::string>& saved = std::nullopt);

// The key under which the window saves the address in its settings file.
inline constexpr char kSavedQuoteUrlKey[] = "update/quoteUrl";

// The address in the same order, the saved one read from the window's settings file
// `settingsFile` only when neither the command line nor the environment gives one (so that
// an unreadable settings file stands in the way only of a run that needs it).
ResolvedQuoteUrl ResolveQuoteUrlFromSettings(const std::optional<std::string>& fromCommandLine,
                                             const std::filesystem::path& settingsFile);

// "コマンドライン", "環境変数", "保存済み" or "既定".
std::string QuoteUrlSourceText(QuoteUrlSource source);

// `url` as it may be shown or logged: a password in it ("http://user:pw@host/") becomes
// "user:***@". Every message, status text and log line that names an address uses this.
std::string UrlForDisplay(std::string_view url);

// True for a file:// address (in any letter case).
bool IsFileUrl(std::string_view url);

// The local path of a file:// address: "file://" followed by an optional host ("localhost"
// or none) and an absolute path. Percent escapes are decoded ("%20" is a space); a path
// written as it is on disk, spaces and all, reads the same ("%" without two hex digits
// after it stays as it is). nullopt for another host or a path that holds a NUL.
std::optional<std::filesystem::path> FileUrlPath(std::string_view url);

// The file:// address of the absolute path `path`, every byte but letters, digits, "-._~"
// and "/" percent-escaped, so FileUrlPath gives the path back whatever it holds ("%41", a
// space, "#", non-ASCII names).
std::string FileUrlOf(const std::filesystem::path& path);

// Empty when `url` starts with http://, https:// or file:// (in any letter case); else the
// message that refuses it.
std::string QuoteUrlProblem(const std::string& url);

}  // namespace torivane
