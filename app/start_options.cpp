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

namespace {

// The toolkit's command-line options: those taking a value, then those standing alone. Each
// may be written with one dash or two.
const char* const kToolkitValueOptions[] = {"platform",
                                            "platformpluginpath",
                                            "platformtheme",
                                            "plugin",
                                            "qwindowgeometry",
                                            "qwindowicon",
                                            "qwindowtitle",
                                            "session",
                                            "style",
                                            "stylesheet",
                                            "display",
                                            "geometry",
                                            "title",
                                            "name",
                                            "qmljsdebugger",
                                            "qdevicepixelratio",
                                            "fn",
                                            "font",
                                            "bg",
                                            "background",
                                            "fg",
                                            "foreground",
                                            "btn",
                                            "button",
                                            "im",
                                            "inputstyle",
                                            "visual",
                                            "ncols",
                                            "cmap"};
const char* const kToolkitFlagOptions[] = {"reverse", "widgetcount", "nograb", "dograb", "sync"};

}  // namespace

std::vector<std::string> WithoutToolkitOptions(const std::vector<std::string>& args) {
  std::vector<std::string> ours;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    std::string name;
    if (a.starts_with("--")) {
      name = a.substr(2);
    } else if (a.starts_with("-")) {
      name = a.substr(1);
    }
    const size_t equals = name.find('=');
    const std::string bare = name.substr(0, equals);
    bool toolkit = false;
    for (const char* option : kToolkitFlagOptions)
      toolkit = toolkit || (!bare.empty() && bare == option);
    bool takesValue = false;
    for (const char* option : kToolkitValueOptions)
      takesValue = takesValue || (!bare.empty() && bare == option);
    if (takesValue) {
      if (equals == std::string::npos) ++i;  // the value follows
      continue;
    }
    if (toolkit) continue;
    ours.push_back(a);
  }
  return ours;
}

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
      if (dir.empty()) throw std::runtime_error(kEmptyDataDirError);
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
