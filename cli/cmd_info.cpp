#include <filesystem>
#include <ostream>

#include "app/labels.h"
#include "app/textfile.h"
#include "cli/commands.h"
#include "store/store_files.h"

namespace torivane::cli {

namespace {
Lines LoadIfExists(const std::filesystem::path& path) {
  return std::filesystem::exists(path) ? LoadLines(path) : Lines{};
}
}  // namespace

int CmdInfo(const Context& ctx, const Args& args) {
  if (!args.empty()) {
    *ctx.err << "torivane-cli: info takes no arguments\n";
    return 2;
  }
  const Lines codes = LoadIfExists(TcodePath(ctx.baseDir));
  const Lines dates = LoadIfExists(LdatePath(ctx.baseDir));
  *ctx.out << DateRangeText(dates) << "\n" << StockCountText(codes) << "\n";
  return 0;
}

}  // namespace torivane::cli
