/*
 * Runs the market scan for the scan command and prints it as a table or as CSV. The options are
 * read first; the scan then runs inside RunOnStoreLists with a progress printer attached to its
 * RunControl. The result lines are written only after the printer is finished.
 */
#include <iostream>
#include <ostream>
#include <string>

#include "base/clock_text.h"
#include "base/record.h"
#include "cli/commands.h"
#include "cli/exit_codes.h"
#include "cli/progress_printer.h"
#include "cli/store_lists_run.h"
#include "predict/scan_run.h"
#include "store/stock_list.h"
#include "view/scan_texts.h"

namespace torivane::cli {

int CmdScan(const Context& ctx, const Args& args) {
  bool csv = false;
  // -1 stands for no --top given and is passed as it is to the line builders.
  int top = -1;
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--csv") {
      csv = true;
    } else if (args[i] == "--top" && i + 1 < args.size()) {
      const std::optional<int> n = ReadCount(args[++i]);
      if (!n) {
        *ctx.err << "torivane-cli: --top には 0 以上の整数を指定してください (" << args[i] << ")\n";
        return kExitUsage;
      }
      top = *n;
    } else {
      *ctx.err << "torivane-cli: scan の引数が正しくありません: " << args[i]
               << " (scan [--top N] [--csv])\n";
      return kExitUsage;
    }
  }
  ProgressPrinter printer(ctx);
  RunControl control;
  printer.Attach(control);
  ScanOutcome outcome;
  const int ran = RunOnStoreLists(ctx, [&](const StoreLists& lists) {
    outcome = RunMarketScan(ctx.baseDir, lists.stocks, lists.days, control);
    return kExitDone;
  });
  if (ran != kExitDone) return ran;
  // A scan that ends without kDone, or without a scan to print, fails.
  if (outcome.status != ScanStatus::kDone || !outcome.scan) {
    printer.Finish("");
    *ctx.err << "torivane-cli: 市場スキャンが完了しませんでした\n";
    return kExitFailed;
  }
  printer.Finish(LocalTimestampText() + " 市場スキャン完了");
  const std::vector<std::string> lines =
      csv ? ScanCsvLines(*outcome.scan, top) : ScanTableLines(*outcome.scan, top);
  // The CSV ends its lines in CR LF like show --csv, as spreadsheet programs expect.
  const char* const lineEnd = csv ? "\r\n" : "\n";
  for (const std::string& line : lines) *ctx.out << line << lineEnd;
  ctx.out->flush();
  return kExitDone;
}

}  // namespace torivane::cli
