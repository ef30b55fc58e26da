#include <optional>
#include <ostream>
#include <string>

#include "cli/commands.h"
#include "cli/exit_codes.h"
#include "cli/result_print.h"
#include "predict/chance_file.h"
#include "predict/result_file.h"
#include "view/result_csv.h"
#include "view/result_texts.h"
#include "view/track_texts.h"

namespace torivane::cli {

namespace {

// show --csv: both rankings as CSV (no byte-order mark), straight from the result file.
int PrintResultCsv(const Context& ctx) {
  const std::optional<ResultFileRead> read = ReadResultFile(ctx.baseDir);
  if (!read) {
    *ctx.err << "torivane-cli: 結果ファイルがありません: " << ResultFilePath(ctx.baseDir).string()
             << " (先に predict を実行してください)\n";
    return kExitFailed;
  }
  if (read->lineCount < kResultLineCount) {
    *ctx.err << "torivane-cli: 結果ファイルが不完全です: " << ResultFilePath(ctx.baseDir).string()
             << " (" << read->lineCount << " 行)\n";
    return kExitFailed;
  }
  *ctx.out << ResultCsv(read->file, ReadMatchingChanceFile(ctx.baseDir));
  ctx.out->flush();
  return kExitDone;
}

// show --track-csv: the walk-forward record of the result as CSV (no byte-order mark).
int PrintTrackCsv(const Context& ctx) {
  const std::optional<TrackFile> track = ReadMatchingTrackFile(ctx.baseDir);
  if (!track) {
    if (const std::optional<std::string> damage = TrackFileDamage(ctx.baseDir)) {
      *ctx.err << "torivane-cli: " << *damage
               << "。torivane-cli predict で結果の銘柄を計算し直してください\n";
      return kExitFailed;
    }
    *ctx.err << "torivane-cli: この結果の実績がありません: " << TrackFilePath(ctx.baseDir).string()
             << " (先に predict を実行してください)\n";
    return kExitFailed;
  }
  *ctx.out << TrackCsv(*track);
  ctx.out->flush();
  return kExitDone;
}

}  // namespace

int CmdShow(const Context& ctx, const Args& args) {
  if (args.size() == 1 && args[0] == "--csv") return PrintResultCsv(ctx);
  if (args.size() == 1 && args[0] == "--track-csv") return PrintTrackCsv(ctx);
  if (!args.empty()) {
    *ctx.err << "torivane-cli: show に指定できる引数は --csv と --track-csv だけです\n";
    return kExitUsage;
  }
  const ResultTexts texts = ReadResultTexts(ctx.baseDir);
  if (!texts.fileExists) {
    *ctx.err << "torivane-cli: まだ結果がありません: " << ResultFilePath(ctx.baseDir).string()
             << " がありません (先に predict を実行してください)\n";
    return kExitFailed;
  }
  return PrintResults(ctx, texts);
}

}  // namespace torivane::cli
