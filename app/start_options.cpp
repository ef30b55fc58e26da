#include "app/start_options.h"

#include <stdexcept>

namespace torivane {

const char kStartUsage[] =
    "Usage: torivane [--data-dir DIR] [--quote-url URL]\n"
    "\n"
    "  --data-dir DIR    folder that holds page/ and cresult.dat (default: the program's folder;\n"
    "                    for an installed program $XDG_DATA_HOME/torivane, else\n"
    "                    ~/.local/share/torivane)\n"
    "  --quote-url URL   base address of the quote server (else $TORIVANE_QUOTE_URL,\n"
    "                    else the built-in default); http://, https:// or file://\n"
    "  --version         print the name and version\n"
    "  --help            this text\n";

StartOptions ParseStartOptions(const std::vector<std::string>& args) {
  StartOptions options;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    auto value = [&]() -> std::string {
      if (i + 1 >= args.size()) throw std::runtime_error("オプション " + a + " に値がありません");
      return args[++i];
    };
    if (a == "--help" || a == "-h") {
      options.help = true;
    } else if (a == "--data-dir") {
      const std::string dir = value();
      if (dir.empty()) throw std::runtime_error("--data-dir に空のフォルダ名が指定されました");
      // Absolute, so that a later change of the working folder does not move the store.
      options.dataDir = std::filesystem::absolute(std::filesystem::path(dir));
    } else if (a == "--quote-url") {
      options.quoteUrl = value();
    } else {
      throw std::runtime_error("不明なオプションです: " + a);
    }
  }
  return options;
}

}  // namespace torivane
