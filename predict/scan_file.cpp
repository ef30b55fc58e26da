/*
 * Builds, writes and reads cscan.dat. MakeScanFile orders the market scan's rows by the lead
 * test's findings and fills in codes and names from the stock list. ScanFileLines writes a day
 * line, a header line and one line per row. ReadScanLines parses them back strictly, rejects the
 * whole file on any bad row and reports the earlier two-field header separately. Decimal values
 * are passed through QValueText and ReadDecimal when built, so they already equal what a reread of
 * the saved text gives.
 */
#include "predict/scan_file.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <stdexcept>
#include <system_error>

#include "base/file_io.h"
#include "base/record.h"
#include "store/store_stamp.h"

namespace torivane {

namespace {

// A window is best code, best name, hits, chance, group forecast and group hits. Two windows after
// code and name put MARK at field 2 + 12 = 14.
constexpr int kFieldsPerWindow = 6;

ScanWindow MakeWindow(int best, int hits, int chance, int forecast, int groupHits,
                      const StockList& stocks) {
  ScanWindow w;
  // A best index outside the stock list, such as a negative one, leaves code and name empty, and
  // the file keeps that as an empty BEST_CODE.
  if (best >= 0 && best < static_cast<int>(stocks.size())) {
    w.bestCode = stocks[best].code;
    w.bestName = stocks[best].name;
  }
  w.hits = hits;
  w.chance = chance;
  w.groupForecast = forecast;
  w.groupHits = groupHits;
  return w;
}

std::string WindowFields(const ScanWindow& w) {
  return w.bestCode + ";;" + w.bestName + ";;" + std::to_string(w.hits) + ";;" +
         std::to_string(w.chance) + ";;" + std::to_string(w.groupForecast) + ";;" +
         std::to_string(w.groupHits);
}

// first is the field of BEST_CODE: 2 for the 20-day window, 8 for the 100-day one. Code and name
// are kept as text; any of the four counts that fails ReadCount makes the whole window unreadable.
std::optional<ScanWindow> ReadWindow(const std::string& line, int first) {
  ScanWindow w;
  w.bestCode = GetField(line, first);
  w.bestName = GetField(line, first + 1);
  const auto hits = ReadCount(GetField(line, first + 2));
  const auto chance = ReadCount(GetField(line, first + 3));
  const auto forecast = ReadCount(GetField(line, first + 4));
  const auto groupHits = ReadCount(GetField(line, first + 5));
  if (!hits || !chance || !forecast || !groupHits) return std::nullopt;
  w.hits = *hits;
  w.chance = *chance;
  w.groupForecast = *forecast;
  w.groupHits = *groupHits;
  return w;
}

// A decimal number as QValueText writes it; nullopt for anything else.
std::optional<double> ReadDecimal(const std::string& text) {
  // Only digits, '.', 'e', '-' and '+' in at most 24 characters pass the filter. from_chars must
  // then use the whole text and give a finite, non-negative value. "1.23457e-05" reads, while
  // "nan" or "-0.5" do not.
  if (text.empty() || text.size() > 24) return std::nullopt;
  for (const char c : text)
    if (!std::isdigit(static_cast<unsigned char>(c)) && c != '.' && c != 'e' && c != '-' &&
        c != '+')
      return std::nullopt;
  double v = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (ec != std::errc() || end != text.data() + text.size() || !std::isfinite(v) || v < 0)
    return std::nullopt;
  return v;
}

}  // namespace

std::filesystem::path ScanFilePath(const std::filesystem::path& baseDir) {
  return baseDir / "cscan.dat";
}

std::string QValueText(double q) {
  char text[32];
  // Six significant digits in general format: 0.0123456789 becomes "0.0123457" and 0.0000123456
  // becomes "1.23456e-05". If the conversion fails, the text is "1".
  const auto [end, ec] = std::to_chars(text, text + sizeof text, q, std::chars_format::general, 6);
  return ec == std::errc() ? std::string(text, end) : std::string("1");
}

ScanFile MakeScanFile(const std::vector<ScanRow>& rows, const LeadScan& leads,
                      const StockList& stocks, const std::string& newestDay, int rotations) {
  ScanFile scan;
  scan.newestDay = newestDay;
  scan.rotations = rotations;
  scan.stockCount = static_cast<int>(stocks.size());
  scan.tested = leads.tested;
  // The value is rounded through the file's text, so it matches what ReadScanLines would give for
  // it.
  scan.expectedByChance = *ReadDecimal(QValueText(leads.expectedByChance));
  scan.leadRotations = leads.rotations;
  std::vector<const ScanRow*> order;
  for (const ScanRow& r : rows) order.push_back(&r);
  // A stock index outside leads.rows gets no lead row and is ordered and written as untested.
  auto lead = [&](const ScanRow* r) -> const LeadRow* {
    return r->stock >= 0 && r->stock < static_cast<int>(leads.rows.size()) ? &leads.rows[r->stock]
                                                                           : nullptr;
  };
  // Tested stocks come before untested ones; among tested, marked come first, then rising q.
  // Untested stocks compare equal, so stable_sort keeps them in the order of rows. Example: tested
  // unmarked q 0.02, tested marked q 0.3, untested, becomes marked 0.3, then 0.02, then untested.
  std::stable_sort(order.begin(), order.end(), [&](const ScanRow* a, const ScanRow* b) {
    const LeadRow* la = lead(a);
    const LeadRow* lb = lead(b);
    const bool ta = la && la->tested, tb = lb && lb->tested;
    if (ta != tb) return ta;
    if (!ta) return false;
    if (la->marked != lb->marked) return la->marked;
    return la->q < lb->q;
  });
  // at throws std::out_of_range for a row whose stock is outside the list.
  for (const ScanRow* r : order) {
    ScanFileRow row;
    row.code = stocks.at(r->stock).code;
    row.name = stocks.at(r->stock).name;
    row.w20 =
        MakeWindow(r->best20, r->hits20, r->chance20, r->groupForecast20, r->groupHits20, stocks);
    row.w100 = MakeWindow(r->best100, r->hits100, r->chance100, r->groupForecast100,
                          r->groupHits100, stocks);
    // Findings are copied only for tested or thin stocks, and q only when tested. The sign is set
    // only when a leader is named and the stock is marked or thin: z below 0 gives -1, any other z
    // gives 1.
    if (const LeadRow* l = lead(r); l && (l->tested || l->thin)) {
      row.marked = l->marked;
      row.thin = l->thin;
      if (l->tested) row.q = ReadDecimal(QValueText(l->q));
      if (l->leader >= 0 && l->leader < static_cast<int>(stocks.size())) {
        row.leaderCode = stocks[l->leader].code;
        row.leaderName = stocks[l->leader].name;
        if (l->marked || l->thin) row.leadSign = l->z < 0 ? -1 : 1;
      }
    }
    scan.rows.push_back(std::move(row));
  }
  return scan;
}

Lines ScanFileLines(const ScanFile& scan) {
  Lines lines;
  lines.reserve(scan.rows.size() + 2);
  lines.push_back(scan.newestDay);
  // The generation comes last; ReadScanLines treats a missing sixth field as generation 0.
  lines.push_back(std::to_string(scan.rotations) + ";;" + std::to_string(scan.stockCount) + ";;" +
                  std::to_string(scan.tested) + ";;" + QValueText(scan.expectedByChance) + ";;" +
                  std::to_string(scan.leadRotations) + ";;" + std::to_string(scan.generation));
  // Each row has 20 fields: code, name, 12 window fields, mark, leader code, leader name, q (empty
  // when none), thin and sign (empty for 0).
  for (const ScanFileRow& r : scan.rows)
    lines.push_back(r.code + ";;" + r.name + ";;" + WindowFields(r.w20) + ";;" +
                    WindowFields(r.w100) + ";;" + (r.marked ? "1" : "0") + ";;" + r.leaderCode +
                    ";;" + r.leaderName + ";;" + (r.q ? QValueText(*r.q) : "") + ";;" +
                    (r.thin ? "1" : "0") + ";;" +
                    (r.leadSign == 0 ? "" : std::to_string(r.leadSign)));
  return lines;
}

std::optional<ScanFile> ReadScanLines(const Lines& lines, bool* earlier) {
  // The flag is cleared first, so a value the caller left in it never survives a read.
  if (earlier) *earlier = false;
  if (lines.size() < 2) return std::nullopt;
  ScanFile scan;
  scan.newestDay = lines[0];
  const auto rotations = ReadCount(GetField(lines[1], 0));
  const auto stockCount = ReadCount(GetField(lines[1], 1));
  if (!rotations || !stockCount) return std::nullopt;
  // An empty third header field means the earlier layout. It is reported through earlier, apart
  // from plain damage, so ReadScanFile can ask for a new scan.
  if (GetField(lines[1], 2).empty()) {
    if (earlier) *earlier = true;
    return std::nullopt;
  }
  const auto tested = ReadCount(GetField(lines[1], 2));
  const std::optional<double> expected = ReadDecimal(GetField(lines[1], 3));
  const auto leadRotations = ReadCount(GetField(lines[1], 4));
  if (!tested || !expected || !leadRotations) return std::nullopt;
  scan.rotations = *rotations;
  scan.stockCount = *stockCount;
  scan.tested = *tested;
  scan.expectedByChance = *expected;
  scan.leadRotations = *leadRotations;
  // Files from before the generation was kept have no sixth field.
  if (const std::string generation = GetField(lines[1], 5); !generation.empty()) {
    const std::optional<uint64_t> value = ReadGenerationText(generation);
    // A sixth field that is present but unreadable rejects the file.
    if (!value) return std::nullopt;
    scan.generation = *value;
  }
  constexpr int kLead = 2 + 2 * kFieldsPerWindow;
  for (size_t i = 2; i < lines.size(); ++i) {
    const std::string& line = lines[i];
    // Blank lines, such as a trailing one, are skipped rather than rejected.
    if (line.empty()) continue;
    ScanFileRow row;
    row.code = GetField(line, 0);
    row.name = GetField(line, 1);
    const auto w20 = ReadWindow(line, 2);
    const auto w100 = ReadWindow(line, 2 + kFieldsPerWindow);
    const std::string mark = GetField(line, kLead), thin = GetField(line, kLead + 4);
    const std::string q = GetField(line, kLead + 3);
    const std::string sign = GetField(line, kLead + 5);
    // One bad row rejects the whole file. An empty sign is allowed, so rows written without it
    // read with leadSign 0.
    if (row.code.empty() || !w20 || !w100 || (mark != "0" && mark != "1") ||
        (thin != "0" && thin != "1") || (!sign.empty() && sign != "1" && sign != "-1"))
      return std::nullopt;
    // Only "1" or "-1" can reach stoi here.
    row.leadSign = sign.empty() ? 0 : std::stoi(sign);
    row.w20 = *w20;
    row.w100 = *w100;
    row.marked = mark == "1";
    row.thin = thin == "1";
    row.leaderCode = GetField(line, kLead + 1);
    row.leaderName = GetField(line, kLead + 2);
    // An empty q means untested; a non-empty q that ReadDecimal refuses rejects the file.
    if (!q.empty()) {
      row.q = ReadDecimal(q);
      if (!row.q) return std::nullopt;
    }
    scan.rows.push_back(std::move(row));
  }
  return scan;
}

void SaveScanFile(const std::filesystem::path& baseDir, const ScanFile& scan) {
  SaveLinesAtomic(ScanFilePath(baseDir), ScanFileLines(scan));
}

std::optional<ScanFile> ReadScanFile(const std::filesystem::path& baseDir) {
  const std::filesystem::path path = ScanFilePath(baseDir);
  std::error_code ec;
  if (!std::filesystem::exists(path, ec)) return std::nullopt;
  bool earlier = false;
  std::optional<ScanFile> scan = ReadScanLines(LoadLines(path), &earlier);
  // earlier is tested before scan, since both cases return nullopt and the earlier layout needs
  // its own message.
  if (earlier)
    throw std::runtime_error(
        "市場スキャンの結果が以前の形式のため表示できません。スキャンを実行し直してください (" +
        path.string() + ")");
  if (!scan)
    throw std::runtime_error("市場スキャンの結果ファイルが壊れています (" + path.string() + ")");
  return scan;
}

}  // namespace torivane
