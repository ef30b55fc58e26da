#include "view/unpriced_days.h"

#include <exception>
#include <optional>

#include "predict/predictor.h"

namespace torivane {

int UnpricedScoredDays(const DaySeries& picked) {
  int count = 0;
  for (int d = 0; d < kBackTestDays && d + 1 < kSeriesDays; ++d)
    count += picked.price[static_cast<size_t>(d) + 1] == 0 ? 1 : 0;
  return count;
}

std::string UnpricedDaysText(int days) {
  if (days <= 0) return {};
  return "注意: 採点した" + std::to_string(kBackTestDays) + "日のうち " + std::to_string(days) +
         " 日は前日に株価の記録のない日で (上場前など)、値上(3%以上) と数えています";
}

std::string ReadUnpricedDaysText(const std::filesystem::path& baseDir,
                                 const std::string& pickedCode, const std::string& newestDay) {
  try {
    const StoreLists lists = LoadStoreLists(baseDir);
    std::optional<DaySeries> series;
    return UnpricedDaysTextFor(lists.stocks, lists.days, pickedCode, newestDay, [&](int index) {
      series = LoadSeries(baseDir, index);
      return &*series;
    });
  } catch (const std::exception&) {
    // A note beside the result: a store that cannot be read leaves it out, and the result
    // is shown as the file holds it.
    return {};
  }
}

}  // namespace torivane
