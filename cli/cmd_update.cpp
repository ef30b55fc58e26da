#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <ostream>
#include <string>

#include "base/clock_text.h"
#include "base/run_control.h"
#include "base/settings_file.h"
#include "cli/commands.h"
#include "cli/exit_codes.h"
#include "cli/progress_printer.h"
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
  out =
      std::chrono::year_month_day{std::chrono::year(y), std::chrono::month(m), std::chrono::day(d)};
  return out.ok();
}

}  // namespace

int CmdUpdate(const Context& ctx, const Args& args) {
  const std::chrono::year_month_day today = LocalToday();
  std::chrono::year_month_day runDate = today;
  bool allowMissingDays = false;
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--date" && i + 1 < args.size()) {
      if (!ParseDate(args[++i], runDate)) {
        *ctx.err << "torivane-cli: --date には YYYY-MM-DD 形式の日付を指定してください: " << args[i]
                 << "\n";
        return kExitUsage;
      }
      if (std::chrono::sys_days(runDate) > std::chrono::sys_days(today)) {
        *ctx.err << "torivane-cli: --date に今日 (" << DateText(today)
                 << ") より後の日付は指定できません: " << args[i] << "\n";
        return kExitUsage;
      }
    } else if (args[i] == "--allow-missing-days") {
      allowMissingDays = true;
    } else {
      *ctx.err << "torivane-cli: update に指定できるのは --date YYYY-MM-DD と --allow-missing-days "
                  "だけです: "
               << args[i] << "\n";
      return kExitUsage;
    }
  }

  // Ctrl+C or a termination request stops the run between days or inside a transfer; the
  // previous store stays as it was.
  std::signal(SIGINT, OnStopSignal);
  std::signal(SIGTERM, OnStopSignal);
  ProgressPrinter printer(ctx);
  RunControl control;
  control.cancel = &gCancel;
  printer.Attach(control);

  // The address the window saved counts after the command line and the environment.
  const std::string quoteUrl = ResolveQuoteUrlFromSettings(ctx.quoteUrl, UserSettingsFile()).url;
  if (const std::string problem = QuoteUrlProblem(quoteUrl); !problem.empty()) {
    *ctx.err << "torivane-cli: " << problem << "\n";
    return kExitUsage;
  }
  QuoteClient client;
  const UpdateOutcome outcome =
      RunUpdate(ctx.baseDir, quoteUrl, runDate, client, control, allowMissingDays);
  printer.Finish("");
  switch (outcome.result) {
    case UpdateResult::kDone:
      if (!ctx.quiet) *ctx.out << outcome.statusText << "\n";
      return kExitDone;
    case UpdateResult::kDoneWithoutFailed:
      // The message names the days left out.
      if (!ctx.quiet) *ctx.out << outcome.statusText << "\n" << outcome.message << "\n";
      return kExitDone;
    case UpdateResult::kCancelled:
      *ctx.err << "torivane-cli: " << outcome.message << "\n";
      return kExitCancelled;
    case UpdateResult::kDaysFailed:
      *ctx.err << "torivane-cli: " << outcome.message
               << "\n取得できた日だけで更新するには --allow-missing-days を指定してください。\n";
      return kExitDaysFailed;
    case UpdateResult::kNothingRead:
      *ctx.err << "torivane-cli: " << outcome.message << "\n";
      return kExitNothingRead;
    case UpdateResult::kUnreachable:
      *ctx.err << "torivane-cli: " << outcome.message << "\n";
      return kExitUnreachable;
  }
  return kExitFailed;
}

}  // namespace torivane::cli
