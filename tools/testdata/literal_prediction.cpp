/*
 * Ranks every other stock by the hit rates PredictStockLiteral gives for the picked stock against
 * that stock's series alone, then predicts once more against the twenty best of each window
 * together. Each row starts with the stock's index in codeList, which the later lookups read back.
 */
#include "tools/testdata/literal_prediction.h"

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/record.h"
#include "predict/hitrate.h"
#include "predict/predictor.h"
#include "store/series.h"

namespace torivane::testdata {

namespace {

// Line `index` of a string list; out of range fails as the list does.
const std::string& At(const Lines& list, int index) {
  if (index < 0 || static_cast<size_t>(index) >= list.size()) {
    throw std::runtime_error("リストのインデックスが範囲を超えています (" +
                             std::to_string(index) + ")");
  }
  return list[index];
}

// Inserts `row` before the first row whose field `field` reads as a number below `rate`,
// or at the end.
void InsertRow(Lines& ranking, const std::string& row, float rate, int field) {
  for (size_t i = 0; i < ranking.size(); ++i) {
    // The strict comparison puts a new row after rows of equal rate, so ties keep the order of n:
    // with rates 0.5, 0.4, 0.3 listed, a row at 0.4 goes in at index 2.
    if (static_cast<double>(rate) > ReadDecimal(GetField(ranking[i], field))) {
      ranking.insert(ranking.begin() + static_cast<std::ptrdiff_t>(i), row);
      return;
    }
  }
  ranking.push_back(row);
}

}  // namespace

LiteralPredictionResult RunLiteralPrediction(const std::filesystem::path& baseDir,
                                             const Lines& codeList, const Lines& dateList,
                                             int pickedIndex, bool save) {
  LiteralPredictionResult out;
  const std::string& pickedLine = At(codeList, pickedIndex);
  // When the picked line's first field does not read as a number of at least 1, the result comes
  // back marked skipped and empty, before any series is read.
  if (StrToIntDef(GetField(pickedLine, 0), 0) < 1) {
    out.skipped = true;
    return out;
  }

  int32_t pickedPrice[kSeriesDays];
  uint8_t pickedCls[kSeriesDays];
  LoadSeries(baseDir, pickedIndex, pickedPrice, pickedCls);

  // The series area: 20 day series one after the other.
  std::vector<int32_t> areaPrice(20 * kSeriesDays);
  std::vector<uint8_t> areaCls(20 * kSeriesDays);

  for (int n = 0; n < static_cast<int>(codeList.size()); ++n) {
    if (n == pickedIndex) continue;
    out.progress.push_back("予想計算中 " + std::to_string(n + 1) + " / " +
                           std::to_string(codeList.size()));
    // Only the area's first slot is filled and used here, since the prediction is given a count of
    // 1.
    LoadSeries(baseDir, n, areaPrice.data(), areaCls.data());
    const Prediction p = PredictStockLiteral(pickedCls, areaCls.data(), 1);
    const std::string row = std::to_string(n) + ";;" + HitRateText(p.rate20) + ";;" +
                            HitRateText(p.rate100) + ";;" + std::to_string(p.forecast20) +
                            ";;" + std::to_string(p.forecast100);
    InsertRow(out.ranking20, row, p.rate20, 1);
    InsertRow(out.ranking100, row, p.rate100, 2);
  }

  Lines& lines = out.resultLines;
  lines.push_back(pickedLine);
  lines.push_back(At(dateList, 0));
  for (int window = 0; window < 2; ++window) {
    const Lines& ranking = window == 0 ? out.ranking20 : out.ranking100;
    for (int k = 0; k < 20; ++k) {
      // At throws when a ranking holds fewer than 20 rows, that is when codeList has fewer than 21
      // lines; slot k of the area then takes the series of the stock ranked k.
      const std::string& row = At(ranking, k);
      const int s = StrToIntDef(GetField(row, 0), 0);
      LoadSeries(baseDir, s, areaPrice.data() + k * kSeriesDays, areaCls.data() + k * kSeriesDays);
      lines.push_back(row + ";;" + At(codeList, s));
    }
    const Prediction g = PredictStockLiteral(pickedCls, areaCls.data(), 20);
    lines.push_back(std::to_string(window == 0 ? g.forecast20 : g.forecast100) + ";;" +
                    HitRateText(g.rate20) + ";;" + HitRateText(g.rate100));
  }
  if (save) SaveLines(baseDir / "cresult.dat", lines);
  return out;
}

}  // namespace torivane::testdata
