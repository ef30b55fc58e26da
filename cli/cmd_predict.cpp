#include <cstdio>
#include <filesystem>
#include <iostream>
#include <ostream>
#include <string>

#include <optional>

#include "base/unicode_text.h"
#include "cli/commands.h"
#include "cli/exit_codes.h"
#include "cli/progress_printer.h"
#include "predict/chance_run.h"
#include "predict/prediction_run.h"
#include "store/store_files.h"
#include "view/chance_texts.h"
#include "view/result_csv.h"
#include "view/result_texts.h"
#include "view/text_table.h"

namespace torivane::cli {

namespace {

// The two rankings as one aligned table: a title line and the rows of each list, the lists
// apart by an empty line. Columns: rank, code, name, forecast and hit rate of each window.
void PrintRankings(std::ostream& out, const ResultTexts& texts) {
  std::vector<std::vector<std::string>> rows;
  for (const auto* ranking : {&texts.ranking20, &texts.ranking100}) {
    rows.push_back({"順位", "コード", "銘柄", "20日予想", "100日予想"});
    int rank = 0;
    for (const RankingRowTexts& row : *ranking)
      rows.push_back({std::to_string(++rank), row.code, row.name, row.window20, row.window100});
  }
  const std::vector<std::string> lines = AlignedColumns(rows, {true});
  const size_t firstList = texts.ranking20.size() + 1;
  for (size_t i = 0; i < lines.size(); ++i) out << (i == firstList ? "\n" : "") << lines[i] << '\n';
}

// Prints what the result tab shows: Label3, Label4, Label5, an empty line, the 20-day list
// under its title line, an empty line, the 100-day list under its title line. Exit 1 with the error
// when the file is incomplete (after printing the labels it did set).
int PrintResults(const Context& ctx, const ResultTexts& texts) {
  std::ostream& out = *ctx.out;
  for (const auto* label : {&texts.pickedCaption, &texts.group20Caption, &texts.group100Caption})
    if (*label) out << **label << '\n';
  if (texts.rankingsSet) {
    out << '\n';
    PrintRankings(out, texts);
    // The chance figures, only when they belong to this result.
    if (!texts.error) {
      if (const std::optional<ChanceFile> chance = ReadMatchingChanceFile(ctx.baseDir)) {
        out << '\n';
        for (const std::string& line : ChanceCliLines(*chance)) out << line << '\n';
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
  // Full-width digits, as a Japanese input method types them, count as digits.
  const std::optional<int64_t> code = ParseStockCode(FoldForMatch(args[0]));
  if (!code || *code < 1) {
    *ctx.err << "torivane-cli: 「" << args[0]
             << "」は銘柄コードではありません (1 以上の整数を10進で指定してください)\n";
    return kExitUsage;
  }
  ProgressPrinter printer(ctx);
  RunControl control;
  printer.Attach(control);
  // The lists and the prices come from one store: when another program's data update
  // replaces the store during the run, the lists are read again and the run starts over.
  PredictionOutcome outcome;
  for (int attempt = 1;; ++attempt) {
    try {
      const StoreLists lists = LoadStoreLists(ctx.baseDir);
      if (lists.stocks.empty()) {
        *ctx.err << "torivane-cli: 保存データに銘柄がありません ("
                 << TcodePath(ctx.baseDir).string()
                 << ")。先に update でデータを更新してください\n";
        return kExitFailed;
      }
      const int picked = FindStockByCode(lists.stocks, *code);
      if (picked < 0) {
        *ctx.err << "torivane-cli: コード " << *code << " の銘柄は保存データにありません\n";
        return kExitFailed;
      }
      outcome = RunPrediction(ctx.baseDir, lists.stocks, lists.days, picked, control);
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
      break;
    } catch (const StoreChangedError&) {
      if (attempt >= kStoreChangeAttempts) throw;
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

int CmdShow(const Context& ctx, const Args& args) {
  if (args.size() == 1 && args[0] == "--csv") return PrintResultCsv(ctx);
  if (!args.empty()) {
    *ctx.err << "torivane-cli: show に指定できる引数は --csv だけです\n";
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
