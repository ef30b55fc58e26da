// The quote server's base address: --quote-url, else $TORIVANE_QUOTE_URL, else the default.
#pragma once

#include <optional>
#include <string>

namespace torivane {

// Placeholder on the loopback address; point the program at a real server with
// --quote-url or TORIVANE_QUOTE_URL.
inline constexpr const char kDefaultQuoteUrl[] = "http://127.0.0.1:8080/k_data/";

// The base address to use, always ending in "/".
std::string ResolveQuoteUrl(const std::optional<std::string>& fromCommandLine);

}  // namespace torivane
