#include <cstdio>
#include <filesystem>
#include <iostream>
#include <ostream>
#include <string>

#include <optional>

#include "cli/commands.h"
#include "cli/exit_codes.h"
#include "cli/progress_printer.h"
#include "predict/chance_run.h"
#include "predict/prediction_run.h"
#include "store/store_files.h"
#include "view/chance_texts.h"
#include "view/result_csv.h"
#include "view/result_texts.h"
#include "view/track_texts.h"

namespace torivane::cli {

namespace {

void PrintRows(std::ostream& out, const std::vector<RankingRowTexts>& rows) {
  for (const RankingRowTexts& row : rows)
    out << row.name << '\t' << row.window20 << '\t' << row.window100 << '\n';
}

// Prints what the result tab shows: Label3, Label4, Label5, an empty line, the rows of the
// 20-day list, an empty line, the rows of the 100-day list. Exit 1 with the error when the
// file is incomplete (after printing the labels it did set).
int PrintResults(const Context& ctx, const ResultTexts& texts) {
  std::ostream& out = *ctx.out;
  for (const auto* label : {&texts.pickedCaption, &texts.group20Caption, &texts.group100Caption})
    if (*label) out << **label << '\n';
  if (texts.rankingsSet) {
    out << '\n';
    PrintRows(out, texts.ranking20);
    out << '\n';
    PrintRows(out, texts.ranking100);
    // The chance figures, only when they belong to this result.
    if (!texts.error) {
      if (const std::optional<ChanceFile> chance = ReadMatchingChanceFile(ctx.baseDir)) {
        out << '\n';
        for (const std::string& line : ChanceCliLines(*chance)) out << line << '\n';
      }
      // The walk-forward record, likewise only when it belongs to this result.
      if (const std::optional<TrackFile> track = ReadMatchingTrackFile(ctx.baseDir)) {
        out << '\n';
        for (const std::string& line : TrackCliLines(*track)) out << line << '\n';
      }
    }
  }
  out.flush();
  if (texts.error) {
    *ctx.err << "torivane-cli: 結果ファイル " << ResultFilePath(ctx.baseDir).string()
             << " が不完全です: " << *texts.error << "\n";
    return kExitFailed;
  }
  return kExitDone;
}

}  // namespace

int CmdPredict(const Context& ctx, const Args& allArgs) {
  Args args;
  bool chance = true;
  for (const std::string& a : allArgs) {
    if (a == "--no-chance") {
      chance = false;
    } else {
      args.push_back(a);
    }
  }
  if (args.size() != 1) {
    *ctx.err << "torivane-cli: predict には銘柄コードを1つ指定してください (--help を参照)\n";
    return kExitUsage;
  }
  const std::optional<int64_t> code = ParseStockCode(args[0]);
  if (!code || *code < 1) {
    *ctx.err << "torivane-cli: 「" << args[0]
             << "」は銘柄コードではありません (1 以上の整数を10進で指定してください)\n";
    return kExitUsage;
  }
  const StoreLists lists = LoadStoreLists(ctx.baseDir);
  if (lists.stocks.empty()) {
    *ctx.err << "torivane-cli: 保存データに銘柄がありません (" << TcodePath(ctx.baseDir).string()
             << ")。先に update でデータを更新してください\n";
    return kExitFailed;
  }
  const int picked = FindStockByCode(lists.stocks, *code);
  if (picked < 0) {
    *ctx.err << "torivane-cli: コード " << *code << " の銘柄は保存データにありません\n";
    return kExitFailed;
  }

  ProgressPrinter printer(ctx);
  RunControl control;
  printer.Attach(control);
  const PredictionOutcome outcome =
      RunPrediction(ctx.baseDir, lists.stocks, lists.days, picked, control);
  if (outcome.status != PredictionStatus::kDone) {
    printer.Finish("");
    *ctx.err << "torivane-cli: 予想計算が完了しませんでした\n";
    return outcome.status == PredictionStatus::kCancelled ? kExitCancelled : kExitFailed;
  }
  if (chance) {
    // cresult.dat is whole; the chance figures follow in a file of their own.
    const ChanceOutcome figures =
        RunChanceLevel(ctx.baseDir, lists.stocks, lists.days, picked, control);
    if (figures.status != ChanceStatus::kDone) {
      printer.Finish("");
      *ctx.err << "torivane-cli: 偶然の水準の計算が完了しませんでした\n";
      return 1;
    }
  }
  printer.Finish(outcome.statusText);
  // Said even with --quiet: the results below rest on too little history.
  if (!outcome.warning.empty()) *ctx.err << "torivane-cli: " << outcome.warning << "\n";
  return PrintResults(ctx, ReadResultTexts(ctx.baseDir));
}

// show --csv: both rankings as CSV (no byte-order mark), straight from the result file.
int PrintResultCsv(const Context& ctx) {
  const std::optional<ResultFileRead> read = ReadResultFile(ctx.baseDir);
  if (!read) {
    *ctx.err << "torivane-cli: 結果ファイルがありません: " << ResultFilePath(ctx.baseDir).string()
             << " (先に predict を実行してください)\n";
    return 1;
  }
  if (read->lineCount < kResultLineCount) {
    *ctx.err << "torivane-cli: 結果ファイルが不完全です: " << ResultFilePath(ctx.baseDir).string()
             << " (" << read->lineCount << " 行)\n";
    return 1;
  }
  *ctx.out << ResultCsv(read->file, ReadMatchingChanceFile(ctx.baseDir));
  ctx.out->flush();
  return 0;
}

// show --track-csv: the walk-forward record of the result as CSV (no byte-order mark).
int PrintTrackCsv(const Context& ctx) {
  const std::optional<TrackFile> track = ReadMatchingTrackFile(ctx.baseDir);
  if (!track) {
    *ctx.err << "torivane-cli: この結果の実績がありません: " << TrackFilePath(ctx.baseDir).string()
             << " (先に predict を実行してください)\n";
    return kExitFailed;
  }
  *ctx.out << TrackCsv(*track);
  ctx.out->flush();
  return kExitDone;
}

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
