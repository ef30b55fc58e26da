#include <iostream>
#include <ostream>
#include <string>

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

#include "base/record.h"
#include "cli/commands.h"
#include "predict/scan_file.h"
#include "store/store_files.h"
#include "view/scan_texts.h"

namespace torivane::cli {

int CmdScan(const Context& ctx, const Args& args) {
  bool csv = false;
  int top = -1;
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--csv") {
      csv = true;
    } else if (args[i] == "--top" && i + 1 < args.size()) {
      const std::optional<int64_t> n = ParseStockCode(args[++i]);
      if (!n || *n < 0 || *n > 1000000) {
        *ctx.err << "torivane-cli: --top には 0 以上の整数を指定してください (" << args[i] << ")\n";
        return 2;
      }
      top = static_cast<int>(*n);
    } else {
      *ctx.err << "torivane-cli: scan の引数が正しくありません: " << args[i]
               << " (scan [--top N] [--csv])\n";
      return 2;
    }
  }
#ifdef _WIN32
  const bool terminal = ctx.err == &std::cerr && _isatty(_fileno(stderr)) != 0;
#else
  const bool terminal = ctx.err == &std::cerr && isatty(STDERR_FILENO) != 0;
#endif
  RunControl control;
  if (!ctx.quiet) {
    control.progress = [&](const std::string& status) {
      *ctx.err << status << (terminal ? "\r" : "\n");
      if (terminal) ctx.err->flush();
    };
  }
  // The lists and the prices come from one store: when another program's data update
  // replaces the store during the scan, the lists are read again and the scan starts over.
  ScanOutcome outcome;
  for (int attempt = 1;; ++attempt) {
    try {
      const StoreLists lists = LoadStoreLists(ctx.baseDir);
      if (lists.stocks.empty()) {
        *ctx.err << "torivane-cli: 保存データに銘柄がありません ("
                 << TcodePath(ctx.baseDir).string()
                 << ")。先に update でデータを更新してください\n";
        return 1;
      }
      outcome = RunMarketScan(ctx.baseDir, lists.stocks, lists.days, control);
      break;
    } catch (const StoreChangedError&) {
      if (attempt >= kStoreChangeAttempts) throw;
    }
  }
  if (outcome.status != ScanStatus::kDone || !outcome.scan) {
    *ctx.err << "torivane-cli: 市場スキャンが完了しませんでした\n";
    return 1;
  }
  if (!ctx.quiet && terminal) *ctx.err << "\n";
  const std::vector<std::string> lines =
      csv ? ScanCsvLines(*outcome.scan, top) : ScanTableLines(*outcome.scan, top);
  for (const std::string& line : lines) *ctx.out << line << '\n';
  ctx.out->flush();
  return 0;
}

}  // namespace torivane::cli
