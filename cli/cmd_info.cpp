/*
 * Answers the info command: prints the stored days' date range, the stock count and the data
 * directory, one per line.
 */
#include <ostream>

#include "base/textfile.h"
#include "cli/commands.h"
#include "cli/exit_codes.h"
#include "store/stock_list.h"
#include "view/labels.h"

namespace torivane::cli {

int CmdInfo(const Context& ctx, const Args& args) {
  // Any argument at all is a usage error, reported before the store is read.
  if (!args.empty()) {
    *ctx.err << "torivane-cli: info に引数は指定できません\n";
    return kExitUsage;
  }
  const StoreLists lists = LoadStoreLists(ctx.baseDir);
  *ctx.out << DateRangeText(lists.days) << "\n"
           << StockCountText(lists.stocks) << "\n"
           << DataDirText(ctx.baseDir.string()) << "\n";
  return kExitDone;
}

}  // namespace torivane::cli
