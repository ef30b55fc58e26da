#include <cstdio>
#include <filesystem>
#include <iostream>
#include <ostream>
#include <string>

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

#include <optional>

#include "cli/commands.h"
#include "predict/chance_run.h"
#include "predict/prediction_run.h"
#include "store/store_files.h"
#include "view/chance_texts.h"
#include "view/result_texts.h"

namespace torivane::cli {

namespace {

bool ErrIsTerminal(const Context& ctx) {
  if (ctx.err != &std::cerr) return false;
#ifdef _WIN32
  return _isatty(_fileno(stderr)) != 0;
#else
  return isatty(STDERR_FILENO) != 0;
#endif
}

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
    }
  }
  out.flush();
  if (texts.error) {
    *ctx.err << "torivane-cli: " << ResultFilePath(ctx.baseDir).string()
             << " is incomplete: " << *texts.error << "\n";
    return 1;
  }
  return 0;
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
    *ctx.err << "torivane-cli: predict takes one stock code (see --help)\n";
    return 2;
  }
  const std::optional<int64_t> code = ParseStockCode(args[0]);
  if (!code || *code < 1) {
    *ctx.err << "torivane-cli: \"" << args[0] << "\" is not a stock code (a whole number of at least 1)\n";
    return 2;
  }
  const StoreLists lists = LoadStoreLists(ctx.baseDir);
  if (lists.stocks.empty()) {
    *ctx.err << "torivane-cli: the store is empty (no stocks in " << TcodePath(ctx.baseDir).string()
             << "); run update first\n";
    return 1;
  }
  const int picked = FindStockByCode(lists.stocks, *code);
  if (picked < 0) {
    *ctx.err << "torivane-cli: no stock with code " << *code << " in the store\n";
    return 1;
  }

  const bool terminal = ErrIsTerminal(ctx);
  RunControl control;
  if (!ctx.quiet) {
    control.progress = [&](const std::string& status) {
      // On a terminal the texts overwrite each other like a status bar; elsewhere one a line.
      *ctx.err << status << (terminal ? "\r" : "\n");
      if (terminal) ctx.err->flush();
    };
  }
  const PredictionOutcome outcome = RunPrediction(ctx.baseDir, lists.stocks, lists.days, picked, control);
  if (outcome.status != PredictionStatus::kDone) {
    *ctx.err << "torivane-cli: the prediction run did not complete\n";
    return 1;
  }
  if (chance) {
    // cresult.dat is whole; the chance figures follow in a file of their own.
    const ChanceOutcome figures = RunChanceLevel(ctx.baseDir, lists.stocks, lists.days, picked, control);
    if (figures.status != ChanceStatus::kDone) {
      *ctx.err << "torivane-cli: 偶然の水準の計算が完了しませんでした\n";
      return 1;
    }
  }
  if (!ctx.quiet) *ctx.err << outcome.statusText << (terminal ? "          \n" : "\n");
  return PrintResults(ctx, ReadResultTexts(ctx.baseDir));
}

int CmdShow(const Context& ctx, const Args& args) {
  if (!args.empty()) {
    *ctx.err << "torivane-cli: show takes no arguments\n";
    return 2;
  }
  const ResultTexts texts = ReadResultTexts(ctx.baseDir);
  if (!texts.fileExists) {
    *ctx.err << "torivane-cli: no results yet: " << ResultFilePath(ctx.baseDir).string()
             << " does not exist (run predict first)\n";
    return 1;
  }
  return PrintResults(ctx, texts);
}

}  // namespace torivane::cli
