#include "update/quote_url.h"

#include <cstdlib>

#include "base/settings_file.h"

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

std::string QuoteUrlProblem(const std::string& url) {
  std::string lower = url.substr(0, 8);
  for (char& c : lower) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  for (const char* scheme : {"http://", "https://", "file://"}) {
    if (lower.rfind(scheme, 0) == 0) return {};
  }
  return "データ取得先のアドレスは http://、https:// または file:// で始めてください (" + url + ")";
}

}  // namespace torivane
