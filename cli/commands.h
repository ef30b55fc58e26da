// Sub-commands of torivane-cli. Each returns the process exit code.
#pragma once

#include <filesystem>
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

namespace torivane::cli {

struct Context {
  std::filesystem::path baseDir;        // --data-dir, else DefaultDataDir()
  std::optional<std::string> quoteUrl;  // --quote-url
  bool quiet = false;                   // --quiet: no progress texts on stderr
  std::ostream* out = nullptr;          // results, UTF-8
  std::ostream* err = nullptr;          // progress and errors
};

// Remaining arguments after the sub-command's name, with the global options removed.
using Args = std::vector<std::string>;

int CmdInfo(const Context& ctx, const Args& args);
int CmdUpdate(const Context& ctx, const Args& args);
int CmdPredict(const Context& ctx, const Args& args);
int CmdShow(const Context& ctx, const Args& args);
int CmdScan(const Context& ctx, const Args& args);

}  // namespace torivane::cli
