// The texts of the result tab, read from cresult.dat: the three captions, the picked code
// and the rows of the two rankings, exactly as the window shows them.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "predict/result_file.h"

namespace torivane {

// One ranking row as a list shows it: the stock name, the forecast and hit rate of each
// learning window ("3  (62.2%)"), and the stock code (kept with the row, not shown). Beside
// them, each window's parts apart, for a copy to a spreadsheet (the class "3" and the rate
// "62.2%"), and the numbers behind them, for sorting (the class and the hit count).
struct RankingRowTexts {
  std::string name, window20, window100, code;
  std::string forecast20, rate20, forecast100, rate100;
  int class20 = 0, hits20 = 0, class100 = 0, hits100 = 0;
};

// What a load of the result file sets. A text left unset keeps what the tab showed before.
struct ResultTexts {
  bool fileExists = false;
  // Set in the order the file allows.
  std::optional<std::string> pickedCaption, group20Caption, group100Caption, pickedCode;
  std::vector<RankingRowTexts> ranking20, ranking100;  // set only with all 44 lines
  bool rankingsSet = false;
  // Set when the file holds fewer than 44 lines: the out-of-range message naming the index
  // of the first missing line that was needed. Everything set before it stays set.
  std::optional<std::string> error;
};

// The texts of a result already read.
ResultTexts ResultTextsFromRead(const ResultFileRead& read);
// Reads baseDir/cresult.dat. A missing file gives fileExists false and nothing set.
// Throws std::runtime_error when the file exists but cannot be read.
ResultTexts ReadResultTexts(const std::filesystem::path& baseDir);

// "リストのインデックスが範囲を超えています (index)"
std::string ListIndexErrorText(int index);

}  // namespace torivane
