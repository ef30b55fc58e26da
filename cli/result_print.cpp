#include "cli/result_print.h"

#include <iostream>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "cli/exit_codes.h"
#include "predict/result_file.h"
#include "view/chance_texts.h"
#include "view/result_texts.h"
#include "view/text_table.h"
#include "view/track_texts.h"
#include "view/unpriced_days.h"

namespace torivane::cli {

namespace {

// The two rankings as one aligned table: a title line and the rows of each list, the lists
// apart by an empty line. Columns: rank, the ○ of a row above chance (only when there are
// chance figures for the result, as the window's column "有意"), code, name, forecast and hit
// rate of each window.
void PrintRankings(std::ostream& out, const ResultTexts& texts,
                   const std::optional<ChanceTexts>& chance) {
  std::vector<std::vector<std::string>> rows;
  for (int list = 0; list < 2; ++list) {
    const std::vector<RankingRowTexts>& ranking = list == 0 ? texts.ranking20 : texts.ranking100;
    std::vector<std::string> title = {"順位", "コード", "銘柄", "20日予想", "100日予想"};
    if (chance) title.insert(title.begin() + 1, kAboveChanceTitle);
    rows.push_back(title);
    int rank = 0;
    for (const RankingRowTexts& row : ranking) {
      std::vector<std::string> cells = {std::to_string(rank + 1), row.code, row.name, row.window20,
                                        row.window100};
      if (chance) {
        const std::vector<bool>& marks = list == 0 ? chance->marks20 : chance->marks100;
        const bool above = rank < static_cast<int>(marks.size()) && marks[rank];
        cells.insert(cells.begin() + 1, above ? kAboveChanceMark : "");
      }
      rows.push_back(cells);
      ++rank;
    }
  }
  const std::vector<std::string> lines = AlignedColumns(rows, {true});
  const size_t firstList = texts.ranking20.size() + 1;
  for (size_t i = 0; i < lines.size(); ++i) out << (i == firstList ? "\n" : "") << lines[i] << '\n';
}

}  // namespace

int PrintResults(const Context& ctx, const StoredResult& stored,
                 const std::optional<std::string>& unpricedNote) {
  const ResultTexts texts = ResultTextsFromRead(stored.result);
  std::ostream& out = *ctx.out;
  for (const auto* label : {&texts.pickedCaption, &texts.group20Caption, &texts.group100Caption})
    if (*label) out << **label << '\n';
  // Scored days on which the picked stock had no price yet, when there are any.
  if (texts.rankingsSet && !texts.error) {
    const ResultFile& result = stored.result.file;
    if (const std::string note =
            unpricedNote ? *unpricedNote
                         : ReadUnpricedDaysText(ctx.baseDir, result.picked.code, result.newestDay);
        !note.empty())
      out << note << '\n';
  }
  bool chanceShown = false, trackShown = false;
  if (texts.rankingsSet) {
    out << '\n';
    PrintRankings(out, texts, texts.error ? std::nullopt : ChanceTextsOf(stored));
    // The chance figures, only when they belong to this result.
    if (!texts.error) {
      if (stored.chance) {
        out << '\n';
        for (const std::string& line : ChanceCliLines(*stored.chance)) out << line << '\n';
        chanceShown = true;
      }
      // The walk-forward record, likewise only when it belongs to this result.
      if (stored.track) {
        out << '\n';
        for (const std::string& line : TrackCliLines(*stored.track)) out << line << '\n';
        trackShown = true;
      }
    }
  }
  out.flush();
  if (texts.error) {
    *ctx.err << "torivane-cli: 結果ファイル " << ResultFilePath(ctx.baseDir).string()
             << " が不完全です: " << *texts.error << "\n";
    return kExitFailed;
  }
  // A damaged chance file or record of this result is said, with the run that writes it anew.
  int exit = kExitDone;
  for (const std::optional<std::string>& damage :
       {chanceShown ? std::nullopt : stored.chanceDamage,
        trackShown ? std::nullopt : stored.trackDamage}) {
    if (!damage) continue;
    *ctx.err << "torivane-cli: " << *damage << "。torivane-cli predict "
             << texts.pickedCode.value_or("銘柄コード") << " で計算し直してください\n";
    exit = kExitFailed;
  }
  return exit;
}

}  // namespace torivane::cli
