/*
 * Turns the program's arguments, with the toolkit's own already removed, into StartOptions, and
 * holds the usage text. Arguments are read in order, and an option that is given twice keeps its
 * last value.
 */
#include "app/start_options.h"

#include <stdexcept>

#include "base/program_dir.h"

namespace torivane {

const char kStartUsage[] =
    "使い方: torivane [--data-dir フォルダ] [--quote-url アドレス]\n"
    "\n"
    "  --data-dir フォルダ    page/ と cresult.dat を置くフォルダ (既定: プログラムのフォルダ。\n"
    "                         インストールされたプログラムでは $XDG_DATA_HOME/torivane、\n"
    "                         なければ ~/.local/share/torivane)\n"
    "  --quote-url アドレス   株価データの取得元アドレス (なければ $TORIVANE_QUOTE_URL、\n"
    "                         なければ保存したアドレス、それもなければ組み込みの既定値)。\n"
    "                         http://、https:// または file://\n"
    "  --version              名前と版を表示します\n"
    "  --help                 この説明を表示します\n";

StartOptions ParseStartOptions(const std::vector<std::string>& args) {
  StartOptions options;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    // Moves i onto the value, so the loop's ++i goes on to the next option:
    // {"--data-dir","x","--help"} reads x, then --help. An option that comes last has no value and
    // throws.
    auto value = [&]() -> std::string {
      if (i + 1 >= args.size()) throw std::runtime_error("オプション " + a + " に値がありません");
      return args[++i];
    };
    if (a == "--help" || a == "-h") {
      options.help = true;
    } else if (a == "--data-dir") {
      const std::string dir = value();
      if (dir.empty()) throw std::runtime_error(kEmptyDataDirError);
      // Absolute, so that a later change of the working folder does not move the store.
      options.dataDir = std::filesystem::absolute(std::filesystem::path(dir));
    } else if (a == "--quote-url") {
      options.quoteUrl = value();
    } else {
      // Any argument that is not an option, a bare path included, ends the parse here.
      throw std::runtime_error("不明なオプションです: " + a);
    }
  }
  return options;
}

}  // namespace torivane
