// torivane-cli: the store, the data update and the prediction run from a terminal.
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <map>
#include <string>

#include "base/program_dir.h"
#include "cli/commands.h"
#include "cli/exit_codes.h"

namespace {

// The help text, printed to stdout for --help and to stderr when no command is given; its table of
// exit codes has to stay in step with the ExitCode values in exit_codes.h, and its options and
// commands with the parsing below and in each command.
const char kUsage[] =
    "使い方: torivane-cli [--data-dir フォルダ] [--quote-url アドレス] [--quiet] コマンド [引数]\n"
    "\n"
    "フォルダ/page の保存データと結果ファイル フォルダ/cresult.dat を扱います\n"
    "(フォルダの既定はこのプログラムのフォルダ。インストールされたプログラム\n"
    "(/usr の下、または書き込めないフォルダ) では $XDG_DATA_HOME/torivane、なければ\n"
    "~/.local/share/torivane)。update 以外のコマンドでは、ないフォルダはエラーです。\n"
    "update はフォルダがなければ作ります。\n"
    "\n"
    "コマンド:\n"
    "  info                          保存データの期間、銘柄数、データフォルダを表示します\n"
    "  update [--date YYYY-MM-DD] [--allow-missing-days] [--connections N]\n"
    "                                1年分の日ごとの株価データから保存データを作り直します。\n"
    "                                取得できなかった日があると保存データは変えません。\n"
    "                                --allow-missing-days を付けると取得できた日だけで更新します\n"
    "                                (--date は今日より後にはできません)。--connections は\n"
    "                                取得元に同時に出す要求の数 (1 から 8、既定 4。1 で1日ずつ)\n"
    "  predict 銘柄                  銘柄 (コード、銘柄名、またはその一部。全角も可) の\n"
    "                                銘柄を予想します。当たる銘柄が複数あれば一覧を表示します。\n"
    "                                ほかの全銘柄を予想元として評価し、cresult.dat に\n"
    "                                書き (実績は ctrack.dat に)、show と同じ形で結果を\n"
    "                                表示します。続いて\n"
    "                                偶然の水準 (200 回の回転) を cchance.dat に書き、2 "
    "行で表示します\n"
    "  predict --no-chance 銘柄      偶然の水準を計算せずに予想します\n"
    "  show                          cresult.dat の結果を表示します: 選んだ銘柄の行、\n"
    "                                2つのグループ予想の行 (採点した日に前日の株価の記録の\n"
    "                                ない日があれば、その日数の注意の行)、空行、20日分の\n"
    "                                一覧 (見出しの行と 20 行)、空行、100日分の一覧 (見出しの\n"
    "                                行と 20 行)。一覧の列は\n"
    "                                順位、コード、銘柄、20日予想 (的中率)、100日予想 (的中率)\n"
    "                                で、画面上の幅でそろえます。cchance.dat がこの結果の\n"
    "                                ものなら、順位の次に有意 (偶然の水準を超える予想銘柄に ○)\n"
    "                                の列、一覧のあとに空行と各一覧の偶然の水準。\n"
    "                                ctrack.dat がこの結果のものなら、空行と各一覧の実績\n"
    "                                (直近40日の各日を前日までのデータで予想した的中数と、\n"
    "                                毎日「上げ」と予想した場合の的中数)\n"
    "  show --csv                    両方の一覧を CSV (UTF-8、CR LF、BOM なし) で表示します。\n"
    "                                見出しのあと一覧の行ごとに 1 行、ファイルの順に:\n"
    "                                  window        一覧の期間 (20 または 100)\n"
    "                                  rank          順位 (G はグループ予想の行)\n"
    "                                  code, name    予想銘柄のコードと名前 (G の行は空)\n"
    "                                  forecast      その期間の予想クラス 1-4\n"
    "                                  hits          98 日の検証での的中回数\n"
    "                                  rate          その期間の的中率 (%)\n"
    "                                  above_chance  的中回数が最上位の偶然の水準を超えれば\n"
    "                                                1、超えなければ 0 (偶然の水準がないとき\n"
    "                                                と G の行は空)\n"
    "  show --track-csv              実績を CSV (UTF-8、CR LF、BOM なし) で表示します。\n"
    "                                見出しのあと、一覧ごと (20、100 の順) に予想した日ごとに\n"
    "                                1 行、新しい日から:\n"
    "                                  window        一覧の期間 (20 または 100)\n"
    "                                  date          予想した日\n"
    "                                  top_code      その日に最上位だった予想銘柄のコード\n"
    "                                  top_forecast  その銘柄の予想クラス 1-4\n"
    "                                  group_forecast  グループ予想のクラス 1-4\n"
    "                                  actual_class  実際のクラス 1-4\n"
    "  scan [--top N] [--csv]        全履歴のある全銘柄について、各期間の最良の予想銘柄と、\n"
    "                                ほかの銘柄に先行されているか (市場全体で誤りは見込み\n"
    "                                5% 以内) を調べ、cscan.dat に書き、上位 N 銘柄 (既定は\n"
    "                                全部) を表で表示します。--csv では CSV (UTF-8、\n"
    "                                CR LF) で、銘柄と期間 (20、100) ごとに 1 行:\n"
    "                                  code, name    調べた銘柄のコードと名前\n"
    "                                  window        期間 (20 または 100)\n"
    "                                  best_code, best_name  最良の予想銘柄\n"
    "                                  best_hits     その的中回数 (98 日中)\n"
    "                                  chance_hits   偶然の水準の的中回数 (95%)\n"
    "                                                (回転は全銘柄で共有)\n"
    "                                  above_chance  市場全体で誤りを見込み 5% 以内に抑えて、\n"
    "                                                ほかの銘柄に先行されていると言えれば 1、\n"
    "                                                言えなければ 0 (両期間で同じ)\n"
    "                                  group_forecast  グループ予想のクラス 1-4\n"
    "                                  leader_code   見つかった先行銘柄のコード (印または\n"
    "                                                売買が少ない印のある銘柄だけ)\n"
    "                                  q_value       先行の検定の q 値 (調べた銘柄だけ)\n"
    "                                  thin_trading  売買が少ないため印を付けなければ 1\n"
    "                                  lead_sign     先行銘柄の前日の値動きと同じ向きに動けば\n"
    "                                                1、逆向きなら -1 (先行銘柄のない行は空)\n"
    "\n"
    "オプション:\n"
    "  --data-dir フォルダ    page/ と cresult.dat を置くフォルダ\n"
    "  --quote-url アドレス   株価データの取得元アドレス (なければ $TORIVANE_QUOTE_URL、\n"
    "                         なければウィンドウで保存したアドレス\n"
    "                         (~/.config/torivane/torivane.conf、$XDG_CONFIG_HOME があれば\n"
    "                         その下)、それもなければ組み込みの既定値)。\n"
    "                         http://、https:// または file://。\n"
    "                         ユーザー名とパスワードはアドレスか ~/.netrc から\n"
    "  --quiet                成功したときは結果のほかに何も表示しません\n"
    "  --version              名前と版を表示します\n"
    "  --help                 この説明を表示します\n"
    "\n"
    "結果は標準出力に UTF-8 で、進み具合とエラーは標準エラーに出ます。進み具合は標準エラーが\n"
    "端末のときだけ一行を書き換えながら表示し、そうでなければ最後の一行だけを表示します。\n"
    "\n"
    "終了コード:\n"
    "  0    完了\n"
    "  1    エラー (読めない・書けないファイル、空の保存データなど)\n"
    "  2    オプションや引数の誤り\n"
    "  3    update: 取得できなかった日があるため更新しませんでした (保存データはそのまま)\n"
    "  4    update: 取得元からデータを1日分も取得できませんでした (保存データはそのまま)\n"
    "  5    update: サーバーから続けて取得できないため中断しました (保存データはそのまま)\n"
    "  6    update: サーバーがログインを拒否したか、パスワードが見つかりません (保存データは"
    "そのまま)\n"
    "  130  Ctrl+C または終了要求で中止しました (保存データはそのまま)\n";

}  // namespace

// Global options are recognised wherever they stand, even after the command, and are taken out;
// the first word not starting with "-" is the command, and every other word after it is passed on
// in order. For example "update --quiet --connections 2" sets quiet and leaves args as
// "--connections", "2".
int main(int argc, char** argv) {
  using namespace torivane::cli;
  // The streams are set here so that commands write only through ctx.out and ctx.err; baseDir
  // stays empty until an option or the default fills it.
  Context ctx;
  ctx.out = &std::cout;
  ctx.err = &std::cerr;

  std::string command;
  Args args;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    // Takes the next word as the option's value and moves i past it, so the value is never read as
    // a command or an option; with no next word the process exits with kExitUsage at once.
    auto value = [&](const char* name) -> std::string {
      if (i + 1 >= argc) {
        std::cerr << "torivane-cli: オプション " << name << " に値がありません\n";
        std::exit(kExitUsage);
      }
      return argv[++i];
    };
    // Help and version return before anything else is checked, so "update --help" prints the usage
    // instead of reaching update.
    if (a == "--help" || a == "-h") {
      std::cout << kUsage;
      return kExitDone;
    } else if (a == "--version") {
      // TORIVANE_VERSION has to be a string literal, since it is joined to the neighbouring
      // literals at compile time.
      std::cout << "torivane-cli " TORIVANE_VERSION "\n";
      return kExitDone;
    } else if (a == "--data-dir") {
      ctx.baseDir = value("--data-dir");
      // An explicitly empty folder is refused, because an empty baseDir later means that no
      // --data-dir was given and would switch to the default folder.
      if (ctx.baseDir.empty()) {
        std::cerr << "torivane-cli: " << torivane::kEmptyDataDirError << "\n";
        return kExitUsage;
      }
    } else if (a == "--quote-url") {
      // Stored as given, even when empty; resolving it against the other sources is left to the
      // command.
      ctx.quoteUrl = value("--quote-url");
    } else if (a == "--quiet" || a == "-q") {
      ctx.quiet = true;
    } else if (command.empty() && !a.starts_with("-")) {
      command = a;
    } else if (command.empty()) {
      std::cerr << "torivane-cli: 不明なオプションです: " << a << " (--help を参照)\n";
      return kExitUsage;
    } else {
      // Sub-command options and their values land here unchecked; each command validates its own.
      args.push_back(a);
    }
  }
  // Without a command the usage goes to stderr with kExitUsage, unlike --help, which succeeds.
  if (command.empty()) {
    std::cerr << kUsage;
    return kExitUsage;
  }
  // The default is applied only after all options are read, so --data-dir anywhere on the line
  // wins.
  if (ctx.baseDir.empty()) ctx.baseDir = torivane::DefaultDataDir();

  // Names are matched exactly and case-sensitively; a new command needs an entry here and in the
  // usage text.
  static const std::map<std::string, int (*)(const Context&, const Args&)> kCommands = {
      {"info", CmdInfo},
      {"update", CmdUpdate},
      {"predict", CmdPredict},
      {"show", CmdShow},
      {"scan", CmdScan}};
  const auto it = kCommands.find(command);
  if (it == kCommands.end()) {
    std::cerr << "torivane-cli: 不明なコマンドです: " << command << " (--help を参照)\n";
    return kExitUsage;
  }
  // Only update makes the data folder; for the others a missing one is a mistyped name, not
  // an empty store.
  std::error_code ec;
  // The error_code overload does not throw: a folder that cannot be examined counts as missing.
  if (command != "update" && !std::filesystem::is_directory(ctx.baseDir, ec)) {
    std::cerr << "torivane-cli: データフォルダがありません: " << ctx.baseDir.string()
              << " (update で作るか、--data-dir で正しいフォルダを指定してください)\n";
    return kExitFailed;
  }
  try {
    // Commands report expected failures through their return value; a std::exception escaping one
    // is printed and turned into kExitFailed, while exceptions of other types are not caught here.
    return it->second(ctx, args);
  } catch (const std::exception& e) {
    std::cerr << "torivane-cli: " << e.what() << "\n";
    return kExitFailed;
  }
}
