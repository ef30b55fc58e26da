/*
 * Answers the show command: with no argument it prints the saved result through PrintResults, with
 * --csv both rankings as CSV, and with --track-csv the walk-forward record as CSV. Each form reads
 * the result with ReadStoredResult and returns kExitFailed when there is nothing to show.
 */
#include <exception>
#include <optional>
#include <ostream>
#include <string>

#include "cli/commands.h"
#include "cli/exit_codes.h"
#include "cli/result_print.h"
#include "predict/result_file.h"
#include "predict/stored_result.h"
#include "view/result_csv.h"
#include "view/track_texts.h"

namespace torivane::cli {

namespace {

// show --csv: both rankings as CSV (no byte-order mark), straight from the result file.
int PrintResultCsv(const Context& ctx) {
  const std::optional<StoredResult> stored = ReadStoredResult(ctx.baseDir);
  if (!stored) {
    *ctx.err << "torivane-cli: 結果ファイルがありません: " << ResultFilePath(ctx.baseDir).string()
             << " (先に predict を実行してください)\n";
    return kExitFailed;
  }
  // A result that is present but not whole is refused; the count of lines read is shown.
  if (!stored->Whole()) {
    *ctx.err << "torivane-cli: 結果ファイルが不完全です: " << ResultFilePath(ctx.baseDir).string()
             << " (" << stored->result.lineCount << " 行)\n";
    return kExitFailed;
  }
  *ctx.out << ResultCsv(stored->result.file, stored->chance);
  ctx.out->flush();
  return kExitDone;
}

// show --track-csv: the walk-forward record of the result as CSV (no byte-order mark).
int PrintTrackCsv(const Context& ctx) {
  std::optional<StoredResult> stored;
  // Only this path catches read exceptions, so an unreadable result is handled like a missing one.
  try {
    stored = ReadStoredResult(ctx.baseDir);
  } catch (const std::exception&) {
    // A result that cannot be read has no record to show.
  }
  if (!stored || !stored->track) {
    // A result that was read but whose record is damaged gets the damage text and a hint to rerun
    // predict, instead of the no-record message.
    if (const std::optional<std::string> damage = stored ? stored->trackDamage : std::nullopt) {
      *ctx.err << "torivane-cli: " << *damage
               << "。torivane-cli predict で結果の銘柄を計算し直してください\n";
      return kExitFailed;
    }
    *ctx.err << "torivane-cli: この結果の実績がありません: " << TrackFilePath(ctx.baseDir).string()
             << " (先に predict を実行してください)\n";
    return kExitFailed;
  }
  *ctx.out << TrackCsv(*stored->track);
  ctx.out->flush();
  return kExitDone;
}

}  // namespace

int CmdShow(const Context& ctx, const Args& args) {
  // Each option is accepted only as the sole argument; anything else, both options together
  // included, is a usage error.
  if (args.size() == 1 && args[0] == "--csv") return PrintResultCsv(ctx);
  if (args.size() == 1 && args[0] == "--track-csv") return PrintTrackCsv(ctx);
  if (!args.empty()) {
    *ctx.err << "torivane-cli: show に指定できる引数は --csv と --track-csv だけです\n";
    return kExitUsage;
  }
  const std::optional<StoredResult> stored = ReadStoredResult(ctx.baseDir);
  if (!stored) {
    *ctx.err << "torivane-cli: まだ結果がありません: " << ResultFilePath(ctx.baseDir).string()
             << " がありません (先に predict を実行してください)\n";
    return kExitFailed;
  }
  return PrintResults(ctx, *stored);
}

}  // namespace torivane::cli
