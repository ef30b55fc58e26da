#include "update/quote_url.h"

#include <cstdlib>

namespace torivane {

std::string ResolveQuoteUrl(const std::optional<std::string>& fromCommandLine) {
  std::string url;
  if (fromCommandLine && !fromCommandLine->empty()) {
    url = *fromCommandLine;
  } else if (const char* env = std::getenv("TORIVANE_QUOTE_URL"); env && *env) {
    url = env;
  } else {
    url = kDefaultQuoteUrl;
  }
  if (url.back() != '/') url += '/';
  return url;
}

}  // namespace torivane
