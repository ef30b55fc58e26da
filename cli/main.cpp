// torivane-cli: the store, the data update and the prediction run from a terminal.
#include <cstdlib>
#include <iostream>
#include <map>
#include <string>

#include "cli/commands.h"
#include "base/program_dir.h"

namespace {

const char kUsage[] =
    "Usage: torivane-cli [--data-dir DIR] [--quote-url URL] [--quiet] COMMAND [ARGS]\n"
    "\n"
    "Works on the store in DIR/page and the result file DIR/cresult.dat\n"
    "(DIR defaults to the folder of this program; for an installed program, one\n"
    "under /usr or in a folder without write access, to $XDG_DATA_HOME/torivane,\n"
    "else ~/.local/share/torivane).\n"
    "\n"
    "Commands:\n"
    "  info                          print the stored date range, the number of stocks\n"
    "                                and the data folder\n"
    "  update [--date YYYY-MM-DD]    rebuild the store from a year of daily quote archives\n"
    "  predict CODE                  score every stock as a forecaster of the first stock\n"
    "                                whose code reads as the integer CODE, write\n"
    "                                cresult.dat and print the results as show does;\n"
    "                                then compute the chance level (200 rotations)\n"
    "                                into cchance.dat and print its two lines\n"
    "  predict --no-chance CODE      the same without the chance level\n"
    "  show                          print the results kept in cresult.dat: the picked\n"
    "                                stock line, the two group forecast lines, an empty\n"
    "                                line, the 20 rows of the 20-day list, an empty line,\n"
    "                                the 20 rows of the 100-day list; each row is\n"
    "                                NAME<TAB>F20  (RATE20%)<TAB>F100  (RATE100%);\n"
    "                                then, when cchance.dat belongs to the result, an\n"
    "                                empty line and the chance level of each list\n"
    "  scan [--top N] [--csv]        for every stock with a full history, its best\n"
    "                                forecaster in each window and whether it beats\n"
    "                                chance (19 rotations); writes cscan.dat and prints\n"
    "                                the first N stocks (all by default) as a table, or\n"
    "                                with --csv: code,name,window,best_code,best_name,\n"
    "                                best_hits,chance_hits,above_chance,group_forecast\n"
    "\n"
    "Options:\n"
    "  --data-dir DIR    folder that holds page/ and cresult.dat\n"
    "  --quote-url URL   base address of the quote server (else $TORIVANE_QUOTE_URL,\n"
    "                    else the built-in default); http://, https:// or file://\n"
    "  --quiet           no progress texts on stderr\n"
    "  --version         print the name and version\n"
    "  --help            this text\n"
    "\n"
    "Results go to stdout in UTF-8; progress and errors to stderr. The exit code is 0\n"
    "on success and non-zero on any failure.\n";

}  // namespace

int main(int argc, char** argv) {
  using namespace torivane::cli;
  Context ctx;
  ctx.out = &std::cout;
  ctx.err = &std::cerr;

  std::string command;
  Args args;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    auto value = [&](const char* name) -> std::string {
      if (i + 1 >= argc) {
        std::cerr << "torivane-cli: " << name << " needs a value\n";
        std::exit(2);
      }
      return argv[++i];
    };
    if (a == "--help" || a == "-h") {
      std::cout << kUsage;
      return 0;
    } else if (a == "--version") {
      std::cout << "torivane-cli " TORIVANE_VERSION "\n";
      return 0;
    } else if (a == "--data-dir") {
      ctx.baseDir = value("--data-dir");
    } else if (a == "--quote-url") {
      ctx.quoteUrl = value("--quote-url");
    } else if (a == "--quiet" || a == "-q") {
      ctx.quiet = true;
    } else if (command.empty() && !a.starts_with("-")) {
      command = a;
    } else if (command.empty()) {
      std::cerr << "torivane-cli: 不明なオプションです: " << a << " (--help を参照)\n";
      return 2;
    } else {
      args.push_back(a);
    }
  }
  if (command.empty()) {
    std::cerr << kUsage;
    return 2;
  }
  if (ctx.baseDir.empty()) ctx.baseDir = torivane::DefaultDataDir();

  static const std::map<std::string, int (*)(const Context&, const Args&)> kCommands = {
      {"info", CmdInfo}, {"update", CmdUpdate}, {"predict", CmdPredict}, {"show", CmdShow},
      {"scan", CmdScan}};
  const auto it = kCommands.find(command);
  if (it == kCommands.end()) {
    std::cerr << "torivane-cli: unknown command \"" << command << "\" (see --help)\n";
    return 2;
  }
  try {
    return it->second(ctx, args);
  } catch (const std::exception& e) {
    std::cerr << "torivane-cli: " << e.what() << "\n";
    return 1;
  }
}
