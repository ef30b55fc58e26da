// Command-line options of the window program.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace torivane {

struct StartOptions {
  std::optional<std::filesystem::path> dataDir;  // --data-dir DIR: folder of page/ and cresult.dat
  std::optional<std::string> quoteUrl;  // --quote-url URL: base address of the quote server
  bool help = false;                    // --help
};

// Parses the arguments after the program name (toolkit options already removed).
// Throws std::runtime_error on an unknown option or a missing value.
StartOptions ParseStartOptions(const std::vector<std::string>& args);

extern const char kStartUsage[];

// The arguments less the toolkit's own options (-platform NAME, --style=NAME, -reverse, …)
// with their values, for checking ours before the toolkit is started: a bad option must be
// reported even where no display can be opened.
std::vector<std::string> WithoutToolkitOptions(const std::vector<std::string>& args);

}  // namespace torivane
