#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>

#include "base/clock_text.h"
#include "base/run_control.h"
#include "base/settings_file.h"
#include "cli/commands.h"
#include "cli/exit_codes.h"
#include "cli/keyring_password.h"
#include "cli/progress_printer.h"
#include "update/netrc.h"
#include "update/quote_client.h"
#include "update/quote_url.h"
#include "update/update_run.h"

namespace torivane::cli {

namespace {

std::atomic<bool> gCancel{false};

extern "C" void OnStopSignal(int) { gCancel.store(true); }

// "YYYY-MM-DD" exactly: four digits, "-", two digits, "-", two digits, a real date.
bool ParseDate(const std::string& text, std::chrono::year_month_day& out) {
  if (text.size() != 10 || text[4] != '-' || text[7] != '-') return false;
  int fields[3] = {0, 0, 0};
  const size_t starts[3] = {0, 5, 8};
  const size_t lengths[3] = {4, 2, 2};
  for (int f = 0; f < 3; ++f) {
    for (size_t i = starts[f]; i < starts[f] + lengths[f]; ++i) {
      if (text[i] < '0' || text[i] > '9') return false;
      fields[f] = fields[f] * 10 + (text[i] - '0');
    }
  }
  out = std::chrono::year_month_day{std::chrono::year(fields[0]),
                                    std::chrono::month(static_cast<unsigned>(fields[1])),
                                    std::chrono::day(static_cast<unsigned>(fields[2]))};
  return out.ok();
}

// A whole number from kMinConnections to kMaxConnections, digits only.
bool ParseConnections(const std::string& text, int& out) {
  if (text.empty() || text.size() > 2 ||
      !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return false;
  out = std::stoi(text);
  return out >= kMinConnections && out <= kMaxConnections;
}

// The login for the server at `url`, told on `err` when ~/.netrc cannot be used. An address
// with a password in it needs nothing more (nullopt). One with a user name only takes the
// password the window saved in the keyring, else the user's entry in ~/.netrc; with neither,
// `missing` says where to put it. One without a user name takes the host's ~/.netrc entry,
// if any.
std::optional<ServerLogin> FindLogin(const std::string& url, std::ostream& err,
                                     std::string& missing) {
  if (IsFileUrl(url)) return std::nullopt;
  const UrlLogin inUrl = UrlLoginOf(url);
  if (inUrl.hasPassword) return std::nullopt;
  if (!inUrl.user.empty()) {
    // The window keys the password by the address it saved, with or without the final "/".
    for (const std::string& key : {url, url.substr(0, url.size() - 1)}) {
      if (std::optional<std::string> password = KeyringPassword(key))
        return ServerLogin{inUrl.user, *password};
    }
  }
  std::optional<std::string> netrc;
  std::string netrcProblem;
  const std::optional<std::filesystem::path> netrcFile = UserNetrcPath();
  if (netrcFile) {
    try {
      netrc = ReadNetrcFile(*netrcFile);
    } catch (const std::exception& e) {
      netrcProblem = e.what();
    }
  }
  std::optional<ServerLogin> found;
  if (netrc) found = FindNetrcLogin(*netrc, inUrl.host, inUrl.user);
  if (found || inUrl.user.empty()) {
    if (!netrcProblem.empty())
      err << "torivane-cli: ~/.netrc は使いません: " << netrcProblem << "\n";
    return found;
  }
  missing = "データ取得先 " + UrlForDisplay(url) + " のユーザー " + inUrl.user +
            " のパスワードが見つかりません。ウィンドウのデータ取得先にパスワードを含めて"
            "保存するか (キーリングに保存されます)、~/.netrc に「machine " +
            inUrl.host + " login " + inUrl.user +
            " password パスワード」の行を書いて chmod 600 にしてください。";
  if (!netrcProblem.empty()) missing += "\n(" + netrcProblem + ")";
  return std::nullopt;
}

}  // namespace

int CmdUpdate(const Context& ctx, const Args& args) {
  const std::chrono::year_month_day today = LocalToday();
  std::chrono::year_month_day runDate = today;
  bool allowMissingDays = false;
  FetchSettings settings;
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
    } else if (args[i] == "--connections" && i + 1 < args.size()) {
      if (!ParseConnections(args[++i], settings.connections)) {
        *ctx.err << "torivane-cli: --connections には " << kMinConnections << " から "
                 << kMaxConnections << " までの数を指定してください: " << args[i] << "\n";
        return kExitUsage;
      }
    } else {
      *ctx.err
          << "torivane-cli: update に指定できるのは --date YYYY-MM-DD、--allow-missing-days と "
             "--connections N だけです: "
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
  // A user name and password for the server: from the address, the window's keyring or
  // ~/.netrc. Without a password for the address's user, not one request is sent.
  std::string missingPassword;
  settings.login = FindLogin(quoteUrl, *ctx.err, missingPassword);
  if (!missingPassword.empty()) {
    *ctx.err << "torivane-cli: " << missingPassword << "\n";
    return kExitLoginRefused;
  }
  QuoteClient client(settings);
  const UpdateOutcome outcome =
      RunUpdate(ctx.baseDir, quoteUrl, runDate, client, control, allowMissingDays);
  printer.Finish("");
  switch (outcome.result) {
    case UpdateResult::kDone:
      // The completion text, then what the run brought.
      if (!ctx.quiet) *ctx.out << outcome.statusText << "\n" << outcome.summary << "\n";
      return kExitDone;
    case UpdateResult::kDoneWithoutFailed:
      // The message names the days left out.
      if (!ctx.quiet) {
        *ctx.out << outcome.statusText << "\n"
                 << outcome.message << "\n"
                 << outcome.summary << "\n";
      }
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
    case UpdateResult::kLoginRefused:
      *ctx.err << "torivane-cli: " << outcome.message << "\n";
      return kExitLoginRefused;
  }
  return kExitFailed;
}

}  // namespace torivane::cli
