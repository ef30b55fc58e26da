// Running a command over the store's lists, started again when the store is replaced.
#pragma once

#include <functional>

#include "cli/commands.h"
#include "store/stock_list.h"

namespace torivane::cli {

// Runs over the store that another program's data update replaced meanwhile are started
// again with the new lists, this many times in all.
inline constexpr int kStoreChangeAttempts = 3;

// Reads the store's lists under ctx.baseDir and calls `run` with them. The lists and the
// prices come from one store: when another program's data update replaces the store during
// the run (StoreChangedError), the lists are read again and `run` starts over; after
// kStoreChangeAttempts runs the error goes on to the caller. A store without stocks is said
// on ctx.err and gives kExitFailed without calling `run`. Returns what `run` returns.
int RunOnStoreLists(const Context& ctx, const std::function<int(const StoreLists&)>& run);

}  // namespace torivane::cli
