#include "app/price_chart.h"

#include <gtest/gtest.h>

#include <QFont>
#include <QFontMetrics>
#include <QImage>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <set>
#include <string>
#include <vector>

namespace torivane {
namespace {

const QRgb kWhitePx = qRgb(255, 255, 255);
const QRgb kBlackPx = qRgb(0, 0, 0);
const QRgb kGreenPx = qRgb(0, 128, 0);
const QRgb kBluePx = qRgb(0, 0, 255);

DaySeries MakeSeries(const std::function<int32_t(int day)>& price) {
  DaySeries series;
  for (int d = 0; d < kSeriesDays; ++d) series.price[d] = price(d);
  return series;
}

// Day 200 at 1000, flat near day 200 so that the line leaves the vertical axis along the
// horizontal one; 1100 at day 150 and 900 at day 100: R / P = 0.1, s = 1250. Day 230 lies
// outside the 201 days and must not widen the spread.
DaySeries TenPercentStock() {
  return MakeSeries([](int d) {
    if (d == 150) return 1100;
    if (d == 100) return 900;
    if (d == 230) return 9000;
    return 1000 + (d < 190 ? d % 7 : 0);
  });
}

struct Chart {
  QImage image;
  bool drawn = false;
};

Chart Render(const DaySeries& picked, std::vector<const DaySeries*> forecasters = {},
             int height = kChartHeight, const ChartOptions& options = {}) {
  Chart chart{QImage(kChartWidth, height, QImage::Format_RGB32), false};
  chart.image.fill(qRgb(255, 0, 0));
  QPainter painter(&chart.image);
  chart.drawn = DrawPriceChart(painter, kChartWidth, height, picked, forecasters, options);
  return chart;
}

// Pixels darker than mid-grey inside `r`: text and black lines.
int DarkIn(const QImage& im, QRect r) {
  int count = 0;
  for (int y = r.top(); y <= r.bottom(); ++y)
    for (int x = r.left(); x <= r.right(); ++x) count += qGray(im.pixel(x, y)) < 100;
  return count;
}

int CountPixels(const QImage& image, QRgb color) {
  int count = 0;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) count += image.pixel(x, y) == color;
  return count;
}

// Rows where the percent ticks lie: column 53 is inside every tick and off the axis. The
// test stocks keep their price of day 200 for the first days, so the only other thing in
// this column is the price line on the axis (row 150, itself a tick row).
std::set<int> TickRowsAtColumn53(const QImage& image) {
  std::set<int> rows;
  for (int y = 0; y < image.height(); ++y)
    if (image.pixel(53, y) != kWhitePx) rows.insert(y);
  return rows;
}

TEST(DrawPriceChart, BackgroundAxesAndDayTicks) {
  // Only rises: the line stays on or below the axis and keeps off the day ticks.
  const DaySeries picked = MakeSeries([](int d) { return d >= 190 ? 1000 : 1000 + d % 101; });
  const Chart chart = Render(picked);
  ASSERT_TRUE(chart.drawn);
  const QImage& im = chart.image;

  for (QPoint p : {QPoint(0, 0), QPoint(749, 0), QPoint(0, 299), QPoint(749, 299), QPoint(400, 60),
                   QPoint(700, 250)}) {
    EXPECT_EQ(im.pixel(p), kWhitePx) << p.x() << "," << p.y();
  }
  EXPECT_EQ(CountPixels(im, qRgb(255, 0, 0)), 0) << "background covers the whole box";

  for (int y = 0; y < 300; ++y) {
    if (y != 150) {
      EXPECT_EQ(im.pixel(50, y), kBlackPx) << "vertical axis at y " << y;
    }
  }
  for (int x = 0; x < 750; ++x) {
    if (x < 50 || x > 650) {
      EXPECT_EQ(im.pixel(x, 150), kBlackPx) << "horizontal axis at x " << x;
    }
  }
  for (int j = 0; j < 20; ++j) {
    const int x = 650 - 30 * j;
    for (int y = 145; y < 150; ++y) EXPECT_EQ(im.pixel(x, y), kBlackPx) << x << "," << y;
    EXPECT_EQ(im.pixel(x, 144), kWhitePx) << "tick is 5 pixels above the axis at x " << x;
    EXPECT_EQ(im.pixel(x + 1, 147), kWhitePx) << "tick is one pixel wide at x " << x;
  }
}

TEST(DrawPriceChart, GreenLineRunsFromDay200ToDay0) {
  const DaySeries picked = TenPercentStock();
  const QImage im = Render(picked).image;
  EXPECT_EQ(im.pixel(50, 150), kGreenPx);
  // Day 0 is 1000 + 0 % 7: back on the axis at x = 650.
  EXPECT_EQ(im.pixel(650, 150), kGreenPx);
  for (int x = 0; x < 750; ++x) {
    bool green = false;
    for (int y = 0; y < 300; ++y) green = green || im.pixel(x, y) == kGreenPx;
    EXPECT_EQ(green, x >= 50 && x <= 650) << "x " << x;
  }
  // The highest price lies 125 pixels below the axis, the lowest 125 above: y = 275 and 25.
  EXPECT_EQ(im.pixel(650 - 3 * 150, 275), kGreenPx);
  EXPECT_EQ(im.pixel(650 - 3 * 100, 25), kGreenPx);
}

TEST(DrawPriceChart, SegmentEndsLandOnTheirPixels) {
  // Day d at y(p[d]) for a zigzag: every day's end point is a green pixel.
  const DaySeries picked = MakeSeries([](int d) { return d % 2 ? 1100 : 1000 - (200 - d) / 4; });
  const QImage im = Render(picked).image;
  const int64_t p = 1000;
  const double spread = 100;  // highest 1100; the lowest, 950, is closer to 1000
  const float s = static_cast<float>(150.0 / (spread / p * 1.2));
  for (int d = 0; d <= 200; ++d) {
    const int y =
        static_cast<int>(std::trunc(150 + s * static_cast<double>(picked.price[d] - p) / p));
    EXPECT_EQ(im.pixel(650 - 3 * d, y), kGreenPx) << "day " << d;
  }
}

TEST(DrawPriceChart, TenPercentSpreadGivesThirteenTickPairs) {
  // A taller image shows the tick at y = 300 and that no 14th pair (y = 312) follows.
  const QImage im = Render(TenPercentStock(), {}, 400).image;
  const std::set<int> expected = {0,   12,  25,  37,  50,  62,  75,  87,  100, 112, 125, 137, 150,
                                  162, 175, 187, 200, 212, 225, 237, 250, 262, 275, 287, 300};
  EXPECT_EQ(TickRowsAtColumn53(im), expected);
  for (int y : {0, 300}) {
    for (int x = 50; x <= 55; ++x) EXPECT_EQ(im.pixel(x, y), kBlackPx) << x << "," << y;
    EXPECT_EQ(im.pixel(56, y), kWhitePx) << "tick ends at x = 55, y " << y;
  }
}

TEST(DrawPriceChart, ThreefoldRiseDrawsAll200TickPairs) {
  const DaySeries picked = MakeSeries([](int d) {
    return d >= 190 ? 1000 : d == 50 ? 3000 : 1500;
  });
  const QImage im = Render(picked).image;
  // s = 62.5: d = 0.625 k for k = 0..199 reaches 124.375, so every row from 25 (150 - 124.375)
  // to 274 carries a tick, and a 201st pair (row 275) is not drawn.
  std::set<int> expected;
  for (int y = 25; y <= 274; ++y) expected.insert(y);
  EXPECT_EQ(TickRowsAtColumn53(im), expected);
}

TEST(DrawPriceChart, ForecastersAreDrawnInBlueUnderTheGreen) {
  const DaySeries picked = TenPercentStock();
  const DaySeries other = MakeSeries([](int d) { return 500 + (d % 9) * 5; });  // 500 on day 200
  const DaySeries unpriced = MakeSeries([](int d) { return d < 200 ? 700 : 0; });

  const QImage withOther = Render(picked, {&other}).image;
  EXPECT_GT(CountPixels(withOther, kBluePx), 200);
  EXPECT_EQ(withOther.pixel(50, 150), kGreenPx) << "both lines start at (50, 150); green on top";

  // The same path as the picked stock is covered by the green line entirely.
  EXPECT_EQ(CountPixels(Render(picked, {&picked}).image, kBluePx), 0);
  // A null entry and a stock without a day-200 price add nothing.
  EXPECT_EQ(CountPixels(Render(picked, {nullptr, &unpriced}).image, kBluePx), 0);
  // Every forecaster given is drawn: a second one adds to the first.
  const DaySeries falling = MakeSeries([](int d) { return 400 - d; });
  EXPECT_GT(CountPixels(Render(picked, {&other, &falling}).image, kBluePx),
            CountPixels(withOther, kBluePx));
}

TEST(DrawPriceChart, ZeroDay200PriceDrawsNothing) {
  const DaySeries picked = MakeSeries([](int d) { return d == 200 ? 0 : 1000; });
  const DaySeries other = TenPercentStock();
  const Chart chart = Render(picked, {&other});
  EXPECT_FALSE(chart.drawn);
  EXPECT_EQ(CountPixels(chart.image, qRgb(255, 0, 0)), kChartWidth * kChartHeight);
}

TEST(DrawPriceChart, FlatStockDrawsFlatLineWithFallbackScale) {
  const DaySeries flat = MakeSeries([](int d) { return d == 240 ? 5 : 1234; });
  const Chart chart = Render(flat);
  ASSERT_TRUE(chart.drawn);
  for (int x = 50; x <= 650; ++x) EXPECT_EQ(chart.image.pixel(x, 150), kGreenPx) << "x " << x;
  EXPECT_EQ(CountPixels(chart.image, kGreenPx), 601);
  // The fallback scale is that of a 10 % spread: 13 tick pairs, 12.5 pixels apart.
  EXPECT_EQ(TickRowsAtColumn53(chart.image).size(), 24u);  // y = 300 lies outside the box
  EXPECT_EQ(chart.image.pixel(53, 137), kBlackPx);
}

TEST(DrawPriceChart, HugeForecasterMovesAreClipped) {
  const DaySeries picked = TenPercentStock();
  constexpr int32_t kMax = std::numeric_limits<int32_t>::max();
  constexpr int32_t kMin = std::numeric_limits<int32_t>::min();
  // Day 200 at 1: every other day is billions of times the reference away, both ways.
  const DaySeries wild = MakeSeries([](int d) { return d == 200 ? 1 : d % 2 ? kMax : kMin; });
  const DaySeries negative = MakeSeries([](int d) { return d == 200 ? -1 : kMax; });
  const Chart chart = Render(picked, {&wild, &negative});
  ASSERT_TRUE(chart.drawn);
  EXPECT_GT(CountPixels(chart.image, kBluePx), 0);
  EXPECT_EQ(chart.image.pixel(650, 150), kGreenPx);

  // A picked stock with a tiny spread and a huge price gives a huge scale.
  const DaySeries steep = MakeSeries([](int d) { return d == 0 ? kMax - 1 : kMax; });
  EXPECT_TRUE(Render(steep, {&wild}).drawn);
}

TEST(DrawPriceChart, CaptionsAreDrawnInBlack) {
  const QImage im = Render(TenPercentStock()).image;
  auto blackIn = [&](QRect r) {
    int count = 0;
    for (int y = r.top(); y <= r.bottom(); ++y)
      for (int x = r.left(); x <= r.right(); ++x) count += qGray(im.pixel(x, y)) < 100;
    return count;
  };
  EXPECT_GT(blackIn(QRect(672, 135, 78, 14)), 20);  // the day caption, above the axis
  EXPECT_GT(blackIn(QRect(60, 5, 80, 14)), 20);     // the percent caption
  EXPECT_EQ(blackIn(QRect(60, 0, 80, 4)), 0) << "caption's top at y = 5";
}

// The rises-up picture drawn into a box of `size` in a font of `pixels` pixels.
struct UpChart {
  QImage image;
  ChartLayoutReport report;
};
UpChart RenderUp(const DaySeries& picked, std::vector<const DaySeries*> forecasters, QSize size,
                 int pixels, const Lines* dates, const QString& forecasterLabel = "1332 日本水産") {
  UpChart chart{QImage(size, QImage::Format_RGB32), {}};
  chart.image.fill(qRgb(255, 0, 0));
  ChartOptions up;
  up.risesUp = true;
  up.dates = dates;
  up.pickedLabel = ChartStockLabel("1301", "極洋");
  up.forecasterLabel = forecasterLabel;
  up.report = &chart.report;
  QPainter painter(&chart.image);
  QFont font = painter.font();
  font.setPixelSize(pixels);
  painter.setFont(font);
  EXPECT_TRUE(DrawPriceChart(painter, size.width(), size.height(), picked, forecasters, up));
  return chart;
}

// Rows of `color` in column x.
std::vector<int> RowsOf(const QImage& image, int x, QRgb color) {
  std::vector<int> rows;
  for (int y = 0; y < image.height(); ++y)
    if (image.pixel(x, y) == color) rows.push_back(y);
  return rows;
}

int DayX(const QRect& plot, int day) {
  return plot.right() - static_cast<int>(std::lround((plot.right() - plot.left()) * day / 200.0));
}

Lines TestDates() {
  Lines dates;
  for (int d = 0; d < 250; ++d)
    dates.push_back("2026/" + std::to_string(10 + d % 3) + "/" + std::to_string(10 + d % 20));
  return dates;
}

TEST(DrawPriceChart, RisesUpDrawsRisesAboveFallsAndCoversEveryLine) {
  // The picked stock: +10 % on day 150, -10 % on day 100. The forecaster falls to -32 % on
  // day 50 and rises to +45 % on day 0: far beyond the picked stock's own spread.
  const DaySeries picked = TenPercentStock();
  const DaySeries other = MakeSeries([](int d) { return d == 0 ? 725 : d == 50 ? 340 : 500; });
  const Lines dates = TestDates();
  const UpChart chart = RenderUp(picked, {&other}, QSize(750, 300), 12, &dates);
  const QRect plot = chart.report.plot;
  EXPECT_EQ(CountPixels(chart.image, qRgb(255, 0, 0)), 0) << "the whole box is painted";

  const std::vector<int> rise = RowsOf(chart.image, DayX(plot, 150), kGreenPx);
  const std::vector<int> fall = RowsOf(chart.image, DayX(plot, 100), kGreenPx);
  ASSERT_FALSE(rise.empty());
  ASSERT_FALSE(fall.empty());
  EXPECT_LT(rise.front(), fall.front());
  // Both of the forecaster's extremes lie inside the plot, near its edges.
  const std::vector<int> low = RowsOf(chart.image, DayX(plot, 50), kBluePx);
  const std::vector<int> high = RowsOf(chart.image, DayX(plot, 0), kBluePx);
  ASSERT_FALSE(low.empty());
  ASSERT_FALSE(high.empty());
  EXPECT_LE(low.back(), plot.bottom());
  EXPECT_GT(low.back(), plot.bottom() - plot.height() / 10);
  EXPECT_GE(high.front(), plot.top());
  EXPECT_LT(high.front(), plot.top() + plot.height() / 10);
  for (int y = 0; y < chart.image.height(); ++y) {
    for (int x = 0; x < chart.image.width(); ++x) {
      const QRgb px = chart.image.pixel(x, y);
      if (px == kGreenPx || px == kBluePx) {
        const bool inLegend = std::any_of(chart.report.samples.begin(), chart.report.samples.end(),
                                          [&](const QRect& r) { return r.contains(x, y); });
        ASSERT_TRUE(plot.contains(x, y) || inLegend) << x << "," << y;
      }
    }
  }
  // Labels beside the lines and dates below them; the legend above them with both samples.
  EXPECT_GT(DarkIn(chart.image, QRect(0, plot.top(), plot.left() - 5, plot.height())), 20);
  EXPECT_GT(DarkIn(chart.image, QRect(plot.left(), plot.bottom() + 6, plot.width(),
                                      chart.image.height() - plot.bottom() - 6)),
            100);
  ASSERT_EQ(chart.report.samples.size(), 2u);
  for (const QRect& sample : chart.report.samples) EXPECT_LT(sample.bottom(), plot.top());
  // Without a forecaster drawn its entry is left out; without dates, no date labels.
  EXPECT_EQ(RenderUp(picked, {nullptr}, QSize(750, 300), 12, &dates).report.samples.size(), 1u);
  const UpChart undated = RenderUp(picked, {&other}, QSize(750, 300), 12, nullptr);
  EXPECT_EQ(DarkIn(undated.image, QRect(plot.left() + 2, plot.bottom() + 6, plot.width() - 2,
                                        chart.image.height() - plot.bottom() - 6)),
            0);
}

// From small to large boxes and fonts: every text keeps apart from the others and inside the
// box, the legend wraps rather than running over, and the texts are as tall as the font.
TEST(DrawPriceChart, RisesUpTextsNeverOverlapAtAnySize) {
  const DaySeries picked = TenPercentStock();
  const DaySeries other = MakeSeries([](int d) { return 500 + (d % 13) * 9; });
  const Lines dates = TestDates();
  const struct {
    QSize size;
    int pixels;
  } cases[] = {{{610, 150}, 12}, {{750, 300}, 12}, {{1246, 480}, 12},
               {{610, 189}, 18}, {{750, 300}, 18}, {{2000, 900}, 24}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.size.width()) + "x" + std::to_string(c.size.height()) + " @" +
                 std::to_string(c.pixels));
    const UpChart chart =
        RenderUp(picked, {&other}, c.size, c.pixels, &dates,
                 QStringLiteral("1332 とても長い名前の水産ホールディングス株式会社"));
    const std::vector<QRect>& texts = chart.report.texts;
    ASSERT_GT(texts.size(), 4u);
    QFont font;
    font.setPixelSize(c.pixels);
    for (size_t i = 0; i < texts.size(); ++i) {
      EXPECT_TRUE(QRect(QPoint(0, 0), c.size).contains(texts[i])) << i;
      EXPECT_EQ(texts[i].height(), QFontMetrics(font).height()) << i;
      EXPECT_FALSE(texts[i].intersects(chart.report.plot.adjusted(1, 0, 0, 0))) << i;
      for (size_t j = i + 1; j < texts.size(); ++j)
        EXPECT_FALSE(texts[i].intersects(texts[j])) << i << " and " << j;
    }
  }
}

TEST(ChartDayAt, FollowsThePictureShown) {
  QFont font;
  font.setPixelSize(12);
  const QSize designed(kChartWidth, kChartHeight);
  // The default picture: day d at x = 650 - 3d, scaled with the box.
  EXPECT_EQ(ChartDayAt(650, designed, font, false), 0);
  EXPECT_EQ(ChartDayAt(50, designed, font, false), 200);
  EXPECT_EQ(ChartDayAt(49, designed, font, false), -1);
  EXPECT_EQ(ChartDayAt(1300, QSize(1500, 600), font, false), 0);
  // The rises-up picture: the plot's edges are days 200 and 0, whatever the size.
  const DaySeries picked = TenPercentStock();
  for (const QSize size : {designed, QSize(1246, 480)}) {
    const QRect plot = RenderUp(picked, {}, size, 12, nullptr).report.plot;
    EXPECT_EQ(ChartDayAt(plot.left(), size, font, true), 200);
    EXPECT_EQ(ChartDayAt(plot.right(), size, font, true), 0);
    EXPECT_EQ(ChartDayAt(DayX(plot, 77), size, font, true), 77);
    EXPECT_EQ(ChartDayAt(plot.left() - 1, size, font, true), -1);
    EXPECT_EQ(ChartDayAt(plot.right() + 1, size, font, true), -1);
  }
}

TEST(ChartToolTip, DayUnderPointerWithPricesAndChanges) {
  const DaySeries picked = MakeSeries([](int d) { return d == 0 ? 1100 : d == 1 ? 950 : 1000; });
  const DaySeries other = MakeSeries([](int d) { return d == 0 ? 250 : 500; });
  const DaySeries unpriced = MakeSeries([](int d) { return d == 200 ? 0 : 300; });
  Lines dates;
  for (int d = 0; d < 250; ++d) dates.push_back("day" + std::to_string(d));

  struct Case {
    int x;
    const DaySeries* forecaster;
    const char* expected;
  } const cases[] = {
      {650, &other, "day0\nトヨタ 1100 (+10.0%)\n極洋 250 (-50.0%)"},
      {649, nullptr, "day0\nトヨタ 1100 (+10.0%)"},
      {648, nullptr, "day1\nトヨタ 950 (-5.0%)"},
      {50, &other, "day200\nトヨタ 1000 (+0.0%)\n極洋 500 (+0.0%)"},
      {100, &unpriced, "day183\nトヨタ 1000 (+0.0%)"},
      {49, &other, ""},
      {651, &other, ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ChartToolTip(c.x, picked, "トヨタ", c.forecaster, "極洋", dates).toStdString(),
              c.expected)
        << "x " << c.x;
  }
  // Fewer dates than days: the date line is left out.
  EXPECT_EQ(ChartToolTip(50, picked, "a", nullptr, "", {"d0"}).toStdString(), "a 1000 (+0.0%)");
  // No chart, no tip.
  EXPECT_TRUE(ChartToolTip(300, unpriced, "a", nullptr, "", dates).isEmpty());
}

}  // namespace
}  // namespace torivane
