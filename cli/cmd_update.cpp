#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <ostream>
#include <string>

#include "base/clock_text.h"
#include "base/run_control.h"
#include "cli/commands.h"
#include "update/quote_client.h"
#include "update/quote_url.h"
#include "update/update_run.h"

namespace torivane::cli {

namespace {

std::atomic<bool> gCancel{false};

extern "C" void OnStopSignal(int) { gCancel.store(true); }

bool ParseDate(const std::string& text, std::chrono::year_month_day& out) {
  int y = 0;
  unsigned m = 0, d = 0;
  char tail = 0;
  if (text.size() != 10 || std::sscanf(text.c_str(), "%4d-%2u-%2u%c", &y, &m, &d, &tail) != 3) {
    return false;
  }
  out = std::chrono::year_month_day{std::chrono::year(y), std::chrono::month(m), std::chrono::day(d)};
  return out.ok();
}

}  // namespace

int CmdUpdate(const Context& ctx, const Args& args) {
  std::chrono::year_month_day runDate = LocalToday();
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--date" && i + 1 < args.size()) {
      if (!ParseDate(args[++i], runDate)) {
        *ctx.err << "torivane-cli: --date needs a date as YYYY-MM-DD\n";
        return 2;
      }
    } else {
      *ctx.err << "torivane-cli: update takes only --date YYYY-MM-DD\n";
      return 2;
    }
  }

  // Ctrl+C or a termination request stops the run between days or inside a transfer; the
  // previous store stays as it was.
  std::signal(SIGINT, OnStopSignal);
  std::signal(SIGTERM, OnStopSignal);
  RunControl control;
  control.cancel = &gCancel;
  if (!ctx.quiet) {
    control.progress = [&ctx](const std::string& status) { *ctx.err << status << std::endl; };
  }

  const std::string quoteUrl = ResolveQuoteUrl(ctx.quoteUrl);
  if (const std::string problem = QuoteUrlProblem(quoteUrl); !problem.empty()) {
    *ctx.err << "torivane-cli: " << problem << "\n";
    return 2;
  }
  QuoteClient client;
  const UpdateOutcome outcome = RunUpdate(ctx.baseDir, quoteUrl, runDate, client, control);
  if (outcome.cancelled) {
    *ctx.err << "torivane-cli: " << outcome.message << "\n";
    return 130;
  }
  *ctx.out << outcome.statusText << "\n" << outcome.message << "\n";
  return 0;
}

}  // namespace torivane::cli
