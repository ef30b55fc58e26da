#include <ostream>

#include "view/labels.h"
#include "base/textfile.h"
#include "cli/commands.h"
#include "store/store_files.h"

namespace torivane::cli {

int CmdInfo(const Context& ctx, const Args& args) {
  if (!args.empty()) {
    *ctx.err << "torivane-cli: info takes no arguments\n";
    return 2;
  }
  RecoverStore(ctx.baseDir);
  const Lines codes = LoadLinesIfExists(TcodePath(ctx.baseDir));
  const Lines dates = LoadLinesIfExists(LdatePath(ctx.baseDir));
  *ctx.out << DateRangeText(dates) << "\n" << StockCountText(codes) << "\n";
  return 0;
}

}  // namespace torivane::cli
