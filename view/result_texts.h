// The texts of the result tab, read from cresult.dat: the three labels, the hidden code
// field and the rows of the two lists, exactly as the window shows them.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/textfile.h"

namespace torivane {

// One list row: the caption (stock name), the two shown sub-items (forecast and hit rate of
// each learning window) and the hidden fourth value, the stock code.
struct ResultRow {
  std::string caption, sub1, sub2, code;
};

// What a load of the result file sets. A text left unset keeps what the tab showed before.
struct ResultTexts {
  bool fileExists = false;
  std::optional<std::string> label3, label4, label5, edit1;  // set in the order the file allows
  std::vector<ResultRow> list1, list2;                       // set only with all 44 lines
  bool listsSet = false;
  // Set when the file holds fewer than 44 lines: the out-of-range message naming the index
  // of the first missing line that was needed. Everything set before it stays set.
  std::optional<std::string> error;
};

// The texts read from lines already loaded (the steps after the file's load).
ResultTexts ResultTextsFromLines(const Lines& lines);

// Reads baseDir/cresult.dat. A missing file gives fileExists false and nothing set.
// Throws std::runtime_error when the file exists but cannot be read.
ResultTexts ReadResultTexts(const std::filesystem::path& baseDir);

// "リストのインデックスが範囲を超えています (index)"
std::string ListIndexErrorText(int index);

}  // namespace torivane
