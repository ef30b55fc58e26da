#include "tests/support/literal_prediction.h"

#include <cstdint>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

#include "predict/hitrate.h"
#include "predict/predictor.h"
#include "store/store_files.h"

namespace torivane::testdata {

namespace {

// Entry `index` of a list; out of range fails as the string list does.
template <typename List>
const typename List::value_type& At(const List& list, int index) {
  if (index < 0 || static_cast<size_t>(index) >= list.size()) {
    throw std::runtime_error("リストのインデックスが範囲を超えています (" + std::to_string(index) +
                             ")");
  }
  return list[index];
}

// A ranking row as the run keeps it: its text, and the rate text that orders the ranking.
struct Row {
  int index;
  std::string text;
  std::string rateText;
};

// Inserts `row` before the first row whose rate text reads as a number below `rate`, or at
// the end.
void InsertRow(std::vector<Row>& ranking, const Row& row, float rate) {
  for (size_t i = 0; i < ranking.size(); ++i) {
    if (static_cast<double>(rate) > ReadDecimal(ranking[i].rateText)) {
      ranking.insert(ranking.begin() + static_cast<std::ptrdiff_t>(i), row);
      return;
    }
  }
  ranking.push_back(row);
}

// The series loader step by step, kept apart from the store's own loader so that the fast
// run is checked against an independent reading of stock.dat: blocks of up to 80000 bytes,
// the whole records of each block in file order, then the gaps filled and the moves
// classified from the oldest day to the newest. Prices keep all 32 bits.
void LoadSeriesLiteral(const std::filesystem::path& baseDir, int stockIndex,
                       int32_t price[kSeriesDays], uint8_t cls[kSeriesDays]) {
  for (int d = 0; d < kSeriesDays; ++d) {
    price[d] = 0;
    cls[d] = 0;
  }
#ifdef _WIN32
  std::FILE* file = ::_wfopen(StockDatPath(baseDir).c_str(), L"rb");
#else
  std::FILE* file = std::fopen(StockDatPath(baseDir).c_str(), "rb");
#endif
  if (file) {
    std::vector<unsigned char> block(80000);
    for (;;) {
      const size_t n = std::fread(block.data(), 1, block.size(), file);
      if (n < kRecordSize) break;
      for (size_t at = 0; at + kRecordSize <= n; at += kRecordSize) {
        const PriceRecord r = DecodeRecord(block.data() + at);
        if (r.stock == stockIndex && r.day >= 0 && r.day < kSeriesDays) price[r.day] = r.price;
      }
      if (n != block.size()) break;
    }
    std::fclose(file);
  }
  for (int d = kSeriesDays - 2; d >= 0; --d) {
    if (price[d] == 0) price[d] = price[d + 1];
    const int64_t p = price[d];
    const int64_t q = price[d + 1];
    if (q >= 0 ? 100 * p < 97 * q : 100 * p <= 97 * q) {
      cls[d] = 1;
    } else if (p < q) {
      cls[d] = 2;
    } else if (q > 0 && 100 * p <= 103 * q) {
      cls[d] = 3;
    } else {
      cls[d] = 4;
    }
  }
}

}  // namespace

LiteralPredictionResult RunLiteralPrediction(const std::filesystem::path& baseDir,
                                             const StockList& codeList, const Lines& dateList,
                                             int pickedIndex, bool save) {
  LiteralPredictionResult out;
  const StockEntry& pickedStock = At(codeList, pickedIndex);
  const std::optional<int64_t> pickedCode = ParseStockCode(pickedStock.code);
  if (!pickedCode || *pickedCode < 1) {
    out.skipped = true;
    return out;
  }

  int32_t pickedPrice[kSeriesDays];
  uint8_t pickedCls[kSeriesDays];
  LoadSeriesLiteral(baseDir, pickedIndex, pickedPrice, pickedCls);

  // The series area: 20 day series one after the other.
  std::vector<int32_t> areaPrice(20 * kSeriesDays);
  std::vector<uint8_t> areaCls(20 * kSeriesDays);
  std::vector<Row> ranking20, ranking100;

  for (int n = 0; n < static_cast<int>(codeList.size()); ++n) {
    if (n == pickedIndex) continue;
    out.progress.push_back("予想計算中 " + std::to_string(n + 1) + " / " +
                           std::to_string(codeList.size()));
    LoadSeriesLiteral(baseDir, n, areaPrice.data(), areaCls.data());
    const Prediction p = PredictStockLiteral(pickedCls, areaCls.data(), 1);
    const std::string row = std::to_string(n) + ";;" + HitRateText(p.rate20) + ";;" +
                            HitRateText(p.rate100) + ";;" + std::to_string(p.forecast20) + ";;" +
                            std::to_string(p.forecast100);
    InsertRow(ranking20, {n, row, HitRateText(p.rate20)}, p.rate20);
    InsertRow(ranking100, {n, row, HitRateText(p.rate100)}, p.rate100);
  }
  for (const Row& r : ranking20) out.ranking20.push_back(r.index);
  for (const Row& r : ranking100) out.ranking100.push_back(r.index);

  Lines& lines = out.resultLines;
  lines.push_back(StockLineText(pickedStock));
  lines.push_back(At(dateList, 0));
  for (int window = 0; window < 2; ++window) {
    const std::vector<Row>& ranking = window == 0 ? ranking20 : ranking100;
    for (int k = 0; k < 20; ++k) {
      const Row& row = At(ranking, k);
      const int s = row.index;
      LoadSeriesLiteral(baseDir, s, areaPrice.data() + k * kSeriesDays,
                        areaCls.data() + k * kSeriesDays);
      const StockEntry& stock = At(codeList, s);
      lines.push_back(row.text + ";;" + StockLineText(stock));
    }
    const Prediction g = PredictStockLiteral(pickedCls, areaCls.data(), 20);
    lines.push_back(std::to_string(window == 0 ? g.forecast20 : g.forecast100) + ";;" +
                    HitRateText(g.rate20) + ";;" + HitRateText(g.rate100));
  }
  if (save) SaveLines(baseDir / "cresult.dat", lines);
  return out;
}

}  // namespace torivane::testdata
