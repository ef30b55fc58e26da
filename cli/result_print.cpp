#include "cli/result_print.h"

#include <iostream>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "cli/exit_codes.h"
#include "predict/chance_file.h"
#include "predict/result_file.h"
#include "view/chance_texts.h"
#include "view/text_table.h"
#include "view/track_texts.h"
#include "view/unpriced_days.h"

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

}  // namespace

int PrintResults(const Context& ctx, const ResultTexts& texts) {
  std::ostream& out = *ctx.out;
  for (const auto* label : {&texts.pickedCaption, &texts.group20Caption, &texts.group100Caption})
    if (*label) out << **label << '\n';
  // Scored days on which the picked stock had no price yet, when there are any.
  if (texts.rankingsSet && !texts.error) {
    if (const std::string note = ReadUnpricedDaysText(ctx.baseDir); !note.empty())
      out << note << '\n';
  }
  bool chanceShown = false, trackShown = false;
  if (texts.rankingsSet) {
    out << '\n';
    PrintRankings(out, texts);
    // The chance figures, only when they belong to this result.
    if (!texts.error) {
      if (const std::optional<ChanceFile> chance = ReadMatchingChanceFile(ctx.baseDir)) {
        out << '\n';
        for (const std::string& line : ChanceCliLines(*chance)) out << line << '\n';
        chanceShown = true;
      }
      // The walk-forward record, likewise only when it belongs to this result.
      if (const std::optional<TrackFile> track = ReadMatchingTrackFile(ctx.baseDir)) {
        out << '\n';
        for (const std::string& line : TrackCliLines(*track)) out << line << '\n';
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
       {chanceShown ? std::nullopt : ChanceFileDamage(ctx.baseDir),
        trackShown ? std::nullopt : TrackFileDamage(ctx.baseDir)}) {
    if (!damage) continue;
    *ctx.err << "torivane-cli: " << *damage << "。torivane-cli predict "
             << texts.pickedCode.value_or("銘柄コード") << " で計算し直してください\n";
    exit = kExitFailed;
  }
  return exit;
}

}  // namespace torivane::cli
