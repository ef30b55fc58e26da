#include <ostream>

#include "cli/commands.h"

namespace torivane::cli {

int CmdPredict(const Context& ctx, const Args&) {
  *ctx.err << "torivane-cli: predict is not available yet\n";
  return 1;
}

int CmdShow(const Context& ctx, const Args&) {
  *ctx.err << "torivane-cli: show is not available yet\n";
  return 1;
}

}  // namespace torivane::cli
