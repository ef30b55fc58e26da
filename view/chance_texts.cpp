/*
 * Builds the chance-level texts and above-chance marks from a ChanceFile's per-window levels (w20,
 * w100). ChanceCountText formats one hit count out of kBackTestDays, and the line and detail texts
 * combine those counts. ChanceTextsFor gathers both windows' texts plus one mark per ranking row,
 * in row order.
 */
#include "view/chance_texts.h"

#include <cmath>

#include "predict/predictor.h"
#include "view/number_format.h"

namespace torivane {

std::string ChanceCountText(int hits) {
  // The rate goes through HitRate and FormatRate, one decimal, the same way as the rows' rates.
  return std::to_string(hits) + "/" + std::to_string(kBackTestDays) + " 回 (" +
         FormatRate(HitRate(hits)) + "%)";
}

std::string ChanceLineText(const WindowChance& w) {
  return "偶然の水準: 最上位 " + ChanceCountText(w.best) + " ・ グループ予想 " +
         ChanceCountText(w.group);
}

std::string ChanceDetailText(const WindowChance& w, int rotations) {
  return "偶然の水準 (" + std::string(kChanceLevelText) + ", " + std::to_string(rotations) +
         " 回の回転): 最上位 " + ChanceCountText(w.best) + " / 20位 " +
         ChanceCountText(w.twentieth) + " / グループ予想 " + ChanceCountText(w.group);
}

bool RowAboveChance(const ResultRow& row, bool longWindow, const ChanceFile& chance) {
  const int hits = longWindow ? row.hits100 : row.hits20;
  const WindowChance& w = longWindow ? chance.level.w100 : chance.level.w20;
  // The comparison is strict, so a count equal to the best-by-chance level gets no mark.
  return hits > w.best;
}

std::string AboveChanceField(const ResultRow& row, bool longWindow,
                             const std::optional<ChanceFile>& chance) {
  // Without figures the field is empty rather than "0", so a missing chance file is not read as
  // below chance.
  if (!chance) return "";
  return RowAboveChance(row, longWindow, *chance) ? "1" : "0";
}

ChanceTexts ChanceTextsFor(const ResultFile& result, const ChanceFile& chance) {
  ChanceTexts t;
  t.line20 = ChanceLineText(chance.level.w20);
  t.line100 = ChanceLineText(chance.level.w100);
  t.detail20 = ChanceDetailText(chance.level.w20, chance.level.rotations);
  t.detail100 = ChanceDetailText(chance.level.w100, chance.level.rotations);
  // Marks line up with rows by index: marks20[i] belongs to ranking20.rows[i].
  for (const ResultRow& row : result.ranking20.rows)
    t.marks20.push_back(RowAboveChance(row, false, chance));
  for (const ResultRow& row : result.ranking100.rows)
    t.marks100.push_back(RowAboveChance(row, true, chance));
  return t;
}

std::optional<ChanceTexts> ChanceTextsOf(const StoredResult& stored) {
  if (!stored.chance) return std::nullopt;
  return ChanceTextsFor(stored.result.file, *stored.chance);
}

std::vector<std::string> ChanceCliLines(const ChanceFile& chance) {
  return {"最近20日分 " + ChanceDetailText(chance.level.w20, chance.level.rotations),
          "最近100日分 " + ChanceDetailText(chance.level.w100, chance.level.rotations)};
}

}  // namespace torivane
