#include <ostream>

#include "cli/commands.h"

namespace torivane::cli {

int CmdUpdate(const Context& ctx, const Args&) {
  *ctx.err << "torivane-cli: update is not available yet\n";
  return 1;
}

}  // namespace torivane::cli
