/*
 * Loads the store's lists and hands them to a command, loading again and rerunning the whole
 * command when StoreChangedError is thrown; an empty stock list stops before the command runs.
 */
#include "cli/store_lists_run.h"

#include <ostream>

#include "cli/exit_codes.h"
#include "store/store_files.h"
#include "store/store_stamp.h"

namespace torivane::cli {

int RunOnStoreLists(const Context& ctx, const std::function<int(const StoreLists&)>& run) {
  for (int attempt = 1;; ++attempt) {
    try {
      const StoreLists lists = LoadStoreLists(ctx.baseDir);
      if (lists.stocks.empty()) {
        *ctx.err << "torivane-cli: 保存データに銘柄がありません ("
                 << TcodePath(ctx.baseDir).string()
                 << ")。先に update でデータを更新してください\n";
        return kExitFailed;
      }
      return run(lists);
    } catch (const StoreChangedError&) {
      // attempt counts from 1, so with a limit of 3 the third change is rethrown.
      if (attempt >= kStoreChangeAttempts) throw;
    }
  }
}

}  // namespace torivane::cli
