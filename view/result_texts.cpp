#include "view/result_texts.h"

#include <system_error>

#include "base/record.h"
#include "predict/prediction_run.h"
#include "view/number_format.h"

namespace torivane {

namespace {

// Thrown inside the reader when a line it needs is not in the file.
struct MissingLine {
  int index;
};

const std::string& Line(const Lines& lines, int index) {
  if (index < 0 || static_cast<size_t>(index) >= lines.size()) throw MissingLine{index};
  return lines[index];
}

// A hit-rate field as the tab shows it: read as a number, one decimal.
std::string Rate(const std::string& record, int field) {
  return FormatRate(ParseNumber(GetField(record, field)));
}

std::vector<ResultRow> ListRows(const Lines& lines, int firstLine) {
  std::vector<ResultRow> rows;
  for (int r = 0; r < 20; ++r) {
    const std::string& row = Line(lines, firstLine + r);
    rows.push_back({GetField(row, 6), GetField(row, 3) + "  (" + Rate(row, 1) + "%)",
                    GetField(row, 4) + "  (" + Rate(row, 2) + "%)", GetField(row, 5)});
  }
  return rows;
}

}  // namespace

std::string ListIndexErrorText(int index) {
  return "リストのインデックスが範囲を超えています (" + std::to_string(index) + ")";
}

ResultTexts ResultTextsFromLines(const Lines& lines) {
  ResultTexts t;
  t.fileExists = true;
  try {
    // Each text is built whole before it is set, so a missing line leaves it unset. The
    // lines are fetched one statement at a time, so the first missing one is reported.
    const std::string& picked = Line(lines, 0);
    const std::string& date = Line(lines, 1);
    t.label3 = "銘柄 " + GetField(picked, 1) + "   ( " + date + " )";
    const std::string& group20 = Line(lines, 22);
    t.label4 = "最近20日分で予想 " + GetField(group20, 0) + "   (的中率:" + Rate(group20, 1) +
               "%,  " + Rate(group20, 2) + "% )";
    const std::string& group100 = Line(lines, 43);
    t.label5 = "最近100日分で予想  " + GetField(group100, 0) + "   (的中率:" + Rate(group100, 1) +
               "%,  " + Rate(group100, 2) + "% )";
    t.edit1 = GetField(picked, 0);
    t.list1 = ListRows(lines, 2);
    t.list2 = ListRows(lines, 23);
    t.listsSet = true;
  } catch (const MissingLine& missing) {
    t.error = ListIndexErrorText(missing.index);
  }
  return t;
}

ResultTexts ReadResultTexts(const std::filesystem::path& baseDir) {
  const std::filesystem::path path = ResultFilePath(baseDir);
  std::error_code ec;
  if (!std::filesystem::exists(path, ec)) return {};
  return ResultTextsFromLines(LoadLines(path));
}

}  // namespace torivane
