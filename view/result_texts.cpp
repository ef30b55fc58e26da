#include "view/result_texts.h"

#include <utility>

#include "base/record.h"
#include "view/number_format.h"

namespace torivane {

namespace {

// A hit-rate text as the tab shows it: read as a number, one decimal.
std::string Rate(const std::string& text) { return FormatRate(ParseNumber(text)); }

// A forecast class as a number: the file holds one digit 1 to 4 there (0 for anything else).
int ForecastClass(const std::string& text) {
  return text.size() == 1 && text[0] >= '1' && text[0] <= '4' ? text[0] - '0' : 0;
}

std::vector<RankingRowTexts> RowTexts(const ResultRanking& ranking) {
  std::vector<RankingRowTexts> rows;
  for (const ResultRow& r : ranking.rows) {
    RankingRowTexts t;
    t.name = r.stock.name;
    t.code = r.stock.code;
    t.forecast20 = r.forecast20;
    t.forecast100 = r.forecast100;
    t.rate20 = Rate(r.rate20) + "%";
    t.rate100 = Rate(r.rate100) + "%";
    t.window20 = t.forecast20 + "  (" + t.rate20 + ")";
    t.window100 = t.forecast100 + "  (" + t.rate100 + ")";
    t.class20 = ForecastClass(r.forecast20);
    t.class100 = ForecastClass(r.forecast100);
    t.hits20 = r.hits20;
    t.hits100 = r.hits100;
    rows.push_back(std::move(t));
  }
  return rows;
}

std::string GroupCaption(const std::string& lead, const GroupRow& g) {
  return lead + g.forecast + "   (的中率:" + Rate(g.rate20) + "%,  " + Rate(g.rate100) + "% )";
}

}  // namespace

std::string ListIndexErrorText(int index) {
  return "リストのインデックスが範囲を超えています (" + std::to_string(index) + ")";
}

ResultTexts ResultTextsFromRead(const ResultFileRead& read) {
  // Each text needs certain lines of the file, taken in this order; the first line that is
  // missing is reported and the texts after it stay unset.
  ResultTexts t;
  t.fileExists = true;
  const ResultFile& f = read.file;
  for (const int needed : {kPickedLine, kDayLine, kGroup20Line, kGroup100Line}) {
    if (needed >= read.lineCount) {
      t.error = ListIndexErrorText(needed);
      return t;
    }
    if (needed == kDayLine)
      t.pickedCaption =
          "銘柄 " + f.picked.code + " " + f.picked.name + "   ( " + f.newestDay + " )";
    if (needed == kGroup20Line)
      t.group20Caption = GroupCaption("最近20日分で予想 ", f.ranking20.group);
  }
  t.group100Caption = GroupCaption("最近100日分で予想  ", f.ranking100.group);
  t.pickedCode = f.picked.code;
  t.ranking20 = RowTexts(f.ranking20);
  t.ranking100 = RowTexts(f.ranking100);
  t.rankingsSet = true;
  return t;
}

ResultTexts ReadResultTexts(const std::filesystem::path& baseDir) {
  const std::optional<ResultFileRead> read = ReadResultFile(baseDir);
  if (!read) return {};
  return ResultTextsFromRead(*read);
}

}  // namespace torivane
