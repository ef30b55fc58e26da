#include <ostream>

#include "view/labels.h"
#include "base/textfile.h"
#include "cli/commands.h"
#include "store/stock_list.h"

namespace torivane::cli {

int CmdInfo(const Context& ctx, const Args& args) {
  if (!args.empty()) {
    *ctx.err << "torivane-cli: info takes no arguments\n";
    return 2;
  }
  const StoreLists lists = LoadStoreLists(ctx.baseDir);
  *ctx.out << DateRangeText(lists.days) << "\n" << StockCountText(lists.stocks) << "\n"
           << DataDirText(ctx.baseDir.string()) << "\n";
  return 0;
}

}  // namespace torivane::cli
