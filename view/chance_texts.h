// The chance figures as the result tab and the command-line tool show them: one line per
// list and a mark for each ranking row whose hit count is above the best-by-chance level.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "predict/chance_file.h"
#include "predict/hitrate.h"
#include "predict/result_file.h"
#include "predict/stored_result.h"

namespace torivane {

// The mark of a row above chance, and the title of its column.
inline constexpr char kAboveChanceMark[] = "○";
inline constexpr char kAboveChanceTitle[] = "有意";

// The level the chance figures show: both lists together keep a ○ that luck alone gives to
// 5 % of stocks (each list at 97.5 %).
inline constexpr char kChanceLevelText[] = "両リスト合わせて95%";
inline constexpr char kChanceLevelNote[] = "(両リスト合わせて95%)";

// A chance level's hit count as the rows show a hit rate: "66/98 回 (67.3%)".
std::string ChanceCountText(int hits);
// The line under a list: "偶然の水準: 最上位 66/98 回 (67.3%) ・ グループ予想 58/98 回 (59.2%)";
// the level (both lists together at 95 %) and the 20th's figure are in the detail.
std::string ChanceLineText(const WindowChance& w);
// The longer text with the group figure and the rotations, for a tool tip and the tool:
// "偶然の水準 (両リスト合わせて95%, 200 回の回転): 最上位 62/98 回 (63.3%) / 20位 55/98 回
// (56.1%) / グループ予想 54/98 回 (55.1%)"
std::string ChanceDetailText(const WindowChance& w, int rotations);

// Whether a ranking row of the 20-day list (longWindow false: its 20-day rate) or of the
// 100-day list (its 100-day rate) is above the best-by-chance level of that window.
bool RowAboveChance(const ResultRow& row, bool longWindow, const ChanceFile& chance);
// The same as a CSV field: "1" or "0"; "" without chance figures for the result.
std::string AboveChanceField(const ResultRow& row, bool longWindow,
                             const std::optional<ChanceFile>& chance);

struct ChanceTexts {
  std::string line20, line100;          // ChanceLineText of each window
  std::string detail20, detail100;      // ChanceDetailText of each window
  std::vector<bool> marks20, marks100;  // per row of each list
};

ChanceTexts ChanceTextsFor(const ResultFile& result, const ChanceFile& chance);
// The texts of a result read with its figures; nullopt without figures that belong to it.
std::optional<ChanceTexts> ChanceTextsOf(const StoredResult& stored);

// The two lines the command-line tool prints after the lists:
// "最近20日分 " + ChanceDetailText(20-day) and "最近100日分 " + ChanceDetailText(100-day).
std::vector<std::string> ChanceCliLines(const ChanceFile& chance);

}  // namespace torivane
