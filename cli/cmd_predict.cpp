#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <iostream>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "base/unicode_text.h"
#include "cli/commands.h"
#include "cli/exit_codes.h"
#include "cli/progress_printer.h"
#include "cli/result_print.h"
#include "cli/store_lists_run.h"
#include "predict/chance_run.h"
#include "predict/prediction_run.h"
#include "predict/stored_result.h"
#include "store/series.h"
#include "store/stock_list.h"
#include "store/stock_match.h"
#include "view/result_texts.h"
#include "view/unpriced_days.h"

namespace torivane::cli {

namespace {

// The stocks a text names when it names more than one, so that the user can name one.
void PrintCandidates(const Context& ctx, const std::string& typed, const StockList& stocks,
                     const std::vector<int>& found) {
  constexpr size_t kShown = 20;
  *ctx.err << "torivane-cli: 「" << typed << "」に当たる銘柄が " << found.size()
           << " 件あります。コードか、1 銘柄に絞れる銘柄名を指定してください:\n";
  for (size_t i = 0; i < found.size() && i < kShown; ++i)
    *ctx.err << "  " << StockSearchText(stocks[found[i]]) << "\n";
  if (found.size() > kShown) *ctx.err << "  ほか " << found.size() - kShown << " 件\n";
}

// The note on scored days without a price before them, from the picked stock's series of the
// run's own read (the result just saved is of this store and stock).
std::string UnpricedNoteOfRun(const StoreSeries& store, int picked) {
  DaySeries series;
  const auto index = static_cast<size_t>(picked);
  if (!store.series.empty()) {
    series = store.series[index];
  } else {
    SeriesFromRawPrices(store.raw.data() + index * static_cast<size_t>(store.rawDays), kSeriesDays,
                        series.price.data(), series.cls.data());
  }
  return UnpricedDaysText(UnpricedScoredDays(series));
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
  // Blanks of either width around the text, as a Japanese input method leaves them, count
  // for nothing.
  const std::string typed = args.size() == 1 ? TrimBlanks(args[0]) : std::string();
  if (typed.empty()) {
    *ctx.err
        << "torivane-cli: predict には銘柄コードか銘柄名を1つ指定してください (--help を参照)\n";
    return kExitUsage;
  }
  ProgressPrinter printer(ctx);
  RunControl control;
  printer.Attach(control);
  PredictionOutcome outcome;
  std::optional<std::string> unpricedNote;
  const int ran = RunOnStoreLists(ctx, [&](const StoreLists& lists) -> int {
    // The stock is found as the window's chooser finds it: a code, a name, or a part of one.
    const std::vector<int> found = MatchStocks(lists.stocks, typed);
    if (found.empty()) {
      if (const std::optional<int64_t> code = ParseStockCode(FoldForMatch(typed))) {
        *ctx.err << "torivane-cli: コード " << *code << " の銘柄は保存データにありません\n";
      } else {
        *ctx.err << "torivane-cli: 「" << typed
                 << "」に当たる銘柄は保存データにありません。銘柄コード (例: 7203) か、"
                    "銘柄名またはその一部を指定してください\n";
      }
      return kExitFailed;
    }
    if (found.size() > 1) {
      PrintCandidates(ctx, typed, lists.stocks, found);
      return kExitUsage;
    }
    const int picked = found.front();
    // A stock whose code is no number from 1 up is never predicted (the window does nothing
    // for it either): say so rather than end without a word.
    if (const std::optional<int64_t> code = ParseStockCode(lists.stocks[picked].code);
        !code || *code < 1) {
      *ctx.err << "torivane-cli: " << StockSearchText(lists.stocks[picked])
               << " は予想できません (銘柄コードが 1 以上の数ではありません)\n";
      return kExitFailed;
    }
    // The chance level and the note on unpriced days read the store the prediction read.
    StoreSeries store;
    // The chance level starts as soon as the store is read and runs beside the prediction.
    EarlyChanceLevel early;
    std::function<void(const StoreSeries&)> onRead;
    if (chance)
      onRead = [&](const StoreSeries& read) {
        early.Start(read, lists.stocks, lists.days, picked);
      };
    outcome = RunPrediction(ctx.baseDir, lists.stocks, lists.days, picked, control, &store, onRead);
    if (outcome.status != PredictionStatus::kDone) {
      printer.Finish("");
      *ctx.err << "torivane-cli: 予想計算が完了しませんでした\n";
      return outcome.status == PredictionStatus::kCancelled ? kExitCancelled : kExitFailed;
    }
    unpricedNote = UnpricedNoteOfRun(store, picked);
    if (chance) {
      // cresult.dat is whole; the chance figures follow in a file of their own.
      const ChanceOutcome figures = RunChanceLevel(ctx.baseDir, lists.stocks, lists.days, picked,
                                                   control, kChanceRotations, &store, &early);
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
  const std::optional<StoredResult> stored = ReadStoredResult(ctx.baseDir);
  return stored ? PrintResults(ctx, *stored, unpricedNote) : kExitDone;
}

}  // namespace torivane::cli
