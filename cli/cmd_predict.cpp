#include <algorithm>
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
#include "cli/result_print.h"
#include "cli/store_lists_run.h"
#include "predict/chance_run.h"
#include "predict/prediction_run.h"
#include "store/series.h"
#include "store/stock_list.h"
#include "view/result_texts.h"

namespace torivane::cli {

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
  // Full-width digits, as a Japanese input method types them, count as digits. Folding
  // leaves plain ASCII digits as they are, so only other text is folded.
  const bool ascii = std::all_of(args[0].begin(), args[0].end(),
                                 [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  const std::optional<int64_t> code = ParseStockCode(ascii ? args[0] : FoldForMatch(args[0]));
  if (!code || *code < 1) {
    *ctx.err << "torivane-cli: 「" << args[0]
             << "」は銘柄コードではありません (1 以上の整数を10進で指定してください)\n";
    return kExitUsage;
  }
  ProgressPrinter printer(ctx);
  RunControl control;
  printer.Attach(control);
  PredictionOutcome outcome;
  const int ran = RunOnStoreLists(ctx, [&](const StoreLists& lists) -> int {
    const int picked = FindStockByCode(lists.stocks, *code);
    if (picked < 0) {
      *ctx.err << "torivane-cli: コード " << *code << " の銘柄は保存データにありません\n";
      return kExitFailed;
    }
    // The chance level reads the store the prediction read.
    StoreSeries store;
    outcome = RunPrediction(ctx.baseDir, lists.stocks, lists.days, picked, control,
                            chance ? &store : nullptr);
    if (outcome.status != PredictionStatus::kDone) {
      printer.Finish("");
      *ctx.err << "torivane-cli: 予想計算が完了しませんでした\n";
      return outcome.status == PredictionStatus::kCancelled ? kExitCancelled : kExitFailed;
    }
    if (chance) {
      // cresult.dat is whole; the chance figures follow in a file of their own.
      const ChanceOutcome figures = RunChanceLevel(ctx.baseDir, lists.stocks, lists.days, picked,
                                                   control, kChanceRotations, &store);
      if (figures.status != ChanceStatus::kDone) {
        printer.Finish("");
        *ctx.err << "torivane-cli: 偶然の水準の計算が完了しませんでした\n";
        return kExitFailed;
      }
    }
    return kExitDone;
  });
  if (ran != kExitDone) return ran;
  printer.Finish(outcome.statusText);
  // Said even with --quiet: the results below rest on too little history.
  if (!outcome.warning.empty()) *ctx.err << "torivane-cli: " << outcome.warning << "\n";
  return PrintResults(ctx, ReadResultTexts(ctx.baseDir));
}

}  // namespace torivane::cli
