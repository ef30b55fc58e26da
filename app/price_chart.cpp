#include "app/price_chart.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <utility>
#include <vector>

#include <QColor>
#include <QFont>
#include <QFontMetrics>
#include <QPainter>
#include <QPen>
#include <QPoint>
#include <QRect>
#include <QStringList>

namespace torivane {

namespace {

constexpr int kAxisY = 150;  // horizontal axis: no change against day 200
constexpr int kAxisX = 50;   // vertical axis: day 200
constexpr int kDay0X = 650;  // x of day 0, the newest day
constexpr int kPixelsPerDay = 3;
constexpr int kFirstDay = 200;           // the lines start at day 200
constexpr double kFallbackSpread = 0.1;  // relative spread used when the picked stock is flat

// Coordinates are clamped to this range before they become integers. It lies far outside
// any box, so a clamped segment differs from the true one by much less than a pixel inside
// the box, and stays well within what the painter handles.
constexpr double kCoordLimit = 1 << 20;

const QColor kWhite(255, 255, 255);
const QColor kBlack(0, 0, 0);
const QColor kBlue(0, 0, 255);
const QColor kGreen(0, 128, 0);

// trunc(value) as a pixel coordinate, clamped to the safe range (NaN gives the axis).
int ToCoord(long double value) {
  if (std::isnan(value)) return kAxisY;
  constexpr long double kLimit = kCoordLimit;
  return static_cast<int>(std::trunc(std::clamp(value, -kLimit, kLimit)));
}

// Pixels per relative change of 1.0: 150 / ((R / P) * 1.2) in double precision, kept in
// single precision. R is the larger distance of the picked stock's highest and lowest
// price over days 0..200 from its day-200 price P. A flat stock (R = 0) has no spread to
// scale by; it gets the scale of a 10 % spread so that the flat line and the ticks show.
float ChartScale(const DaySeries& picked) {
  const int64_t p = picked.price[kFirstDay];
  int64_t highest = p;
  int64_t lowest = p;
  for (int d = 0; d <= kFirstDay; ++d) {
    highest = std::max<int64_t>(highest, picked.price[d]);
    lowest = std::min<int64_t>(lowest, picked.price[d]);
  }
  const double spread = static_cast<double>(std::max(highest - p, p - lowest));
  const double relative = spread == 0 ? kFallbackSpread : spread / static_cast<double>(p);
  return static_cast<float>(150.0 / (relative * 1.2));
}

// y of a price: trunc(150 + s * (price - reference) / reference), below the axis for a rise. Worked
// in extended precision where the platform has it, so that a quotient just under a whole number is
// not rounded up to it before the cut.
int PriceY(float scale, int32_t price, int32_t reference) {
  const long double offset = static_cast<long double>(scale) *
                             static_cast<long double>(static_cast<int64_t>(price) - reference) /
                             static_cast<long double>(reference);
  return ToCoord(kAxisY + offset);
}

// Width-1 pen without antialiasing. The square cap makes a segment include its end pixel,
// so every line covers both of its end points exactly.
QPen LinePen(const QColor& color) {
  QPen pen(color);
  pen.setWidth(1);
  pen.setCosmetic(true);
  pen.setCapStyle(Qt::SquareCap);
  pen.setJoinStyle(Qt::MiterJoin);
  return pen;
}

// 200 segments from day 200 (x = 50) to day 0 (x = 650), one per trading day.
// REQUIRES: series.price[200] != 0.
void DrawPriceLine(QPainter& painter, const DaySeries& series, float scale) {
  const int32_t reference = series.price[kFirstDay];
  for (int d = kFirstDay - 1; d >= 0; --d) {
    const QPoint from(kDay0X - kPixelsPerDay * (d + 1),
                      PriceY(scale, series.price[d + 1], reference));
    const QPoint to(kDay0X - kPixelsPerDay * d, PriceY(scale, series.price[d], reference));
    painter.drawLine(from, to);
  }
}

void DrawCaption(QPainter& painter, int x, int y, const QString& text) {
  const QFontMetrics metrics = painter.fontMetrics();
  painter.drawText(QPoint(x, y + metrics.ascent()), text);
}

// ---------------------------------------------------------------------------------------------
// The rises-up picture, laid out for the box it is given.

// The lines' area of a box: room on the left for the widest percent label, on the right for
// half the newest date, which is centred under day 0. Depends only on the box and the font,
// so that the hover finds the same days the painting used.
QRect RisesUpPlotColumns(int width, const QFontMetrics& metrics) {
  const int left = metrics.horizontalAdvance(QStringLiteral("+10000%")) + 8;
  const int right = width - 1 - (metrics.horizontalAdvance(QStringLiteral("0000/00/00")) / 2 + 4);
  return QRect(QPoint(left, 0), QPoint(std::max(right, left + 1), 0));
}

// x of day d: day 200 on the left edge, day 0 on the right.
int RisesUpDayX(const QRect& plot, int day) {
  return plot.right() - static_cast<int>(std::lround(
                            static_cast<double>(plot.right() - plot.left()) * day / kFirstDay));
}

struct ChangeRange {
  double low = 0, high = 0;  // relative changes against day 200, 0 always inside
};

// The range of every drawn line's change over days 0..200, with a little room above and
// below; a flat picture gets +-10 %.
ChangeRange LinesRange(std::span<const DaySeries* const> lines) {
  ChangeRange range;
  for (const DaySeries* series : lines) {
    const double reference = series->price[kFirstDay];
    for (int d = 0; d <= kFirstDay; ++d) {
      const double change = (series->price[d] - reference) / reference;
      range.low = std::min(range.low, change);
      range.high = std::max(range.high, change);
    }
  }
  if (range.high - range.low <= 0) return {-kFallbackSpread, kFallbackSpread};
  const double margin = (range.high - range.low) * 0.04;
  return {range.low - margin, range.high + margin};
}

int ChangeY(const QRect& plot, const ChangeRange& range, double change) {
  const double share = (range.high - change) / (range.high - range.low);
  return plot.top() + static_cast<int>(std::lround(share * (plot.bottom() - plot.top())));
}

// Legend entries laid out in rows above the plot: a colour sample and the stock's label each,
// wrapped to the box's width.
struct LegendItem {
  QColor color;
  QString text;
  QRect sample, textBox;
};

std::vector<LegendItem> LayOutLegend(const std::vector<std::pair<QColor, QString>>& entries,
                                     int left, int right, int top, const QFontMetrics& metrics) {
  constexpr int kSample = 20, kGap = 4, kEntryGap = 16;
  std::vector<LegendItem> items;
  int x = left;
  int y = top;
  for (const auto& [color, text] : entries) {
    const int textWidth = metrics.horizontalAdvance(text);
    const int entryWidth = kSample + kGap + textWidth;
    if (x > left && x + entryWidth > right) {
      x = left;
      y += metrics.height();
    }
    LegendItem item{color, text, {}, {}};
    const int mid = y + metrics.height() / 2;
    item.sample = QRect(x, mid - 1, kSample, 2);
    item.textBox = QRect(x + kSample + kGap, y, std::min(textWidth, right - x - kSample - kGap + 1),
                         metrics.height());
    items.push_back(item);
    x += entryWidth + kEntryGap;
  }
  return items;
}

// The percent step between labels: the smallest that keeps them a text line apart.
double PercentStep(const ChangeRange& range, int plotHeight, int textHeight) {
  const double pixelsPerPercent = plotHeight / ((range.high - range.low) * 100.0);
  for (double step : {1.0, 2.0, 5.0, 10.0, 20.0, 25.0, 50.0, 100.0, 200.0, 500.0, 1000.0, 2000.0,
                      5000.0, 10000.0}) {
    if (step * pixelsPerPercent >= textHeight + 4) return step;
  }
  return 0;
}

// A date label: the newest in full, the others as month/day.
QString DateLabel(const Lines& dates, int day) {
  QString text = QString::fromStdString(dates[static_cast<std::size_t>(day)]);
  if (day != 0 && text.size() == 10 && text[4] == u'/') text = text.mid(5);
  return text;
}

void DrawRisesUpChart(QPainter& painter, int width, int height, const DaySeries& picked,
                      std::span<const DaySeries* const> forecasters, const ChartOptions& options) {
  const QFontMetrics metrics = painter.fontMetrics();
  const int textHeight = metrics.height();
  painter.fillRect(0, 0, width, height, kWhite);

  std::vector<const DaySeries*> lines;
  for (const DaySeries* forecaster : forecasters)
    if (forecaster && forecaster->price[kFirstDay] != 0) lines.push_back(forecaster);
  const bool forecasterDrawn = !lines.empty();
  lines.push_back(&picked);

  // The legend above the plot, where no line runs.
  std::vector<std::pair<QColor, QString>> entries;
  if (!options.pickedLabel.isEmpty()) entries.emplace_back(kGreen, options.pickedLabel);
  if (forecasterDrawn && !options.forecasterLabel.isEmpty())
    entries.emplace_back(kBlue, options.forecasterLabel);
  QRect plot = RisesUpPlotColumns(width, metrics);
  const std::vector<LegendItem> legend = LayOutLegend(entries, plot.left(), width - 4, 3, metrics);
  const int legendBottom = legend.empty() ? 0 : legend.back().textBox.bottom() + 1;
  // Half a text line above the top and below the bottom label keeps the labels inside.
  plot.setTop(legendBottom + 4 + textHeight / 2);
  plot.setBottom(std::max(height - 1 - textHeight - 8, plot.top() + 1));

  ChartLayoutReport report;
  report.plot = plot;

  const ChangeRange range = LinesRange(lines);
  // Percent labels and light grid lines at a step that keeps the labels apart.
  painter.setBackgroundMode(Qt::TransparentMode);
  if (const double step = PercentStep(range, plot.height(), textHeight); step > 0) {
    const int first = static_cast<int>(std::ceil(range.low * 100.0 / step));
    const int last = static_cast<int>(std::floor(range.high * 100.0 / step));
    for (int k = first; k <= last; ++k) {
      const double percent = k * step;
      const int y = ChangeY(plot, range, percent / 100.0);
      if (k != 0) {
        painter.setPen(LinePen(QColor(225, 225, 225)));
        painter.drawLine(QPoint(plot.left() + 1, y), QPoint(plot.right(), y));
      }
      painter.setPen(LinePen(kBlack));
      painter.drawLine(QPoint(plot.left() - 4, y), QPoint(plot.left(), y));
      const QString text = (percent > 0 ? QStringLiteral("+") : QString()) +
                           QString::number(percent, 'g', 6) + QLatin1Char('%');
      const int textWidth = metrics.horizontalAdvance(text);
      const QRect box(plot.left() - 6 - textWidth, y - textHeight / 2, textWidth, textHeight);
      painter.drawText(box, Qt::AlignRight | Qt::AlignVCenter, text);
      report.texts.push_back(box);
    }
  }

  // Frame: the day-200 axis on the left, the zero line, the bottom edge with a tick every
  // 10 days.
  painter.setPen(LinePen(kBlack));
  painter.drawLine(QPoint(plot.left(), plot.top()), QPoint(plot.left(), plot.bottom()));
  painter.drawLine(QPoint(plot.left(), plot.bottom()), QPoint(plot.right(), plot.bottom()));
  const int zeroY = ChangeY(plot, range, 0);
  painter.drawLine(QPoint(plot.left(), zeroY), QPoint(plot.right(), zeroY));
  for (int d = 0; d <= kFirstDay; d += 10) {
    const int x = RisesUpDayX(plot, d);
    painter.drawLine(QPoint(x, plot.bottom()), QPoint(x, plot.bottom() + (d % 20 == 0 ? 4 : 2)));
  }

  // Dates under every 20th day, newest first; a label that would touch the one before it,
  // or reach into the percent labels, is left out.
  if (options.dates) {
    const int top = plot.bottom() + 6;
    QRect previous;
    for (int d = 0; d <= kFirstDay; d += 20) {
      if (static_cast<std::size_t>(d) >= options.dates->size()) break;
      const QString text = DateLabel(*options.dates, d);
      const int textWidth = metrics.horizontalAdvance(text);
      QRect box(RisesUpDayX(plot, d) - textWidth / 2, top, textWidth, textHeight);
      if (box.left() < plot.left() + 2) box.moveLeft(plot.left() + 2);
      if (box.right() > width - 1) box.moveRight(width - 1);
      if (!previous.isNull() && box.right() + 8 > previous.left()) continue;
      painter.drawText(QPoint(box.left(), top + metrics.ascent()), text);
      report.texts.push_back(box);
      previous = box;
    }
  }

  // The lines, clipped to the plot, the picked stock's last so that it stays on top.
  painter.save();
  painter.setClipRect(plot.adjusted(1, 0, 0, 0));
  for (const DaySeries* series : lines) {
    painter.setPen(LinePen(series == &picked ? kGreen : kBlue));
    const double reference = series->price[kFirstDay];
    QPoint from(RisesUpDayX(plot, kFirstDay), ChangeY(plot, range, 0));
    for (int d = kFirstDay - 1; d >= 0; --d) {
      const QPoint to(RisesUpDayX(plot, d),
                      ChangeY(plot, range, (series->price[d] - reference) / reference));
      painter.drawLine(from, to);
      from = to;
    }
  }
  painter.restore();

  for (const LegendItem& item : legend) {
    painter.fillRect(item.sample, item.color);
    painter.setPen(kBlack);
    painter.drawText(item.textBox, Qt::AlignLeft | Qt::AlignVCenter, item.text);
    report.texts.push_back(item.textBox);
    report.samples.push_back(item.sample);
  }
  if (options.report) *options.report = std::move(report);
}

}  // namespace

QString ChartStockLabel(const std::string& code, const std::string& name) {
  return QString::fromStdString(code) + QLatin1Char(' ') + QString::fromStdString(name);
}

bool DrawPriceChart(QPainter& painter, int width, int height, const DaySeries& picked,
                    std::span<const DaySeries* const> forecasters, const ChartOptions& options) {
  if (picked.price[kFirstDay] == 0) return false;

  painter.save();
  painter.setRenderHint(QPainter::Antialiasing, false);
  painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
  painter.setClipping(false);
  if (options.risesUp) {
    DrawRisesUpChart(painter, width, height, picked, forecasters, options);
    painter.restore();
    return true;
  }
  const float scale = ChartScale(picked);

  painter.fillRect(0, 0, width, height, kWhite);

  painter.setPen(LinePen(kBlack));
  painter.drawLine(QPoint(kAxisX, 0), QPoint(kAxisX, 300));
  painter.drawLine(QPoint(0, kAxisY), QPoint(750, kAxisY));
  for (int j = 0; j < 20; ++j) {
    const int x = kDay0X - 30 * j;
    painter.drawLine(QPoint(x, kAxisY), QPoint(x, kAxisY - 5));
  }
  // One pair of ticks per 1 %, up to 150 pixels from the axis.
  for (int k = 0; k < 200; ++k) {
    const double d = static_cast<double>(scale) * k / 100.0;
    if (d > 150) break;
    const int below = ToCoord(kAxisY + d);
    const int above = ToCoord(kAxisY - d);
    painter.drawLine(QPoint(kAxisX, below), QPoint(kAxisX + 5, below));
    painter.drawLine(QPoint(kAxisX, above), QPoint(kAxisX + 5, above));
  }

  // The captions go onto the white background drawn above; they are not given a cell of
  // their own, because a font taller than the window's would cut the axis with it.
  QFont font = painter.font();
  font.setPointSize(9);
  painter.setFont(font);
  painter.setBackgroundMode(Qt::TransparentMode);
  painter.setPen(kBlack);
  DrawCaption(painter, 670, 135, QStringLiteral("日(目盛10日)"));
  DrawCaption(painter, 60, 5, QStringLiteral("%(目盛1%)"));

  painter.setPen(LinePen(kBlue));
  for (const DaySeries* forecaster : forecasters) {
    if (forecaster && forecaster->price[kFirstDay] != 0) DrawPriceLine(painter, *forecaster, scale);
  }
  painter.setPen(LinePen(kGreen));
  DrawPriceLine(painter, picked, scale);

  painter.restore();
  return true;
}

void PaintChartBox(QPainter& painter, QSize box, const DaySeries& picked,
                   std::span<const DaySeries* const> forecasters, const ChartOptions& options) {
  if (options.risesUp) {
    DrawPriceChart(painter, box.width(), box.height(), picked, forecasters, options);
    return;
  }
  if (box != QSize(kChartWidth, kChartHeight)) {
    painter.setRenderHint(QPainter::Antialiasing);
    painter.scale(box.width() / double(kChartWidth), box.height() / double(kChartHeight));
  }
  DrawPriceChart(painter, kChartWidth, kChartHeight, picked, forecasters, options);
}

int ChartDayAt(int x, QSize box, const QFont& font, bool risesUp) {
  if (risesUp) {
    const QRect plot = RisesUpPlotColumns(box.width(), QFontMetrics(font));
    if (x < plot.left() || x > plot.right()) return -1;
    return static_cast<int>(std::lround(static_cast<double>(plot.right() - x) * kFirstDay /
                                        (plot.right() - plot.left())));
  }
  // Back to the designed picture's x; day d sits at x = 650 - 3d.
  const int designed = box.width() == kChartWidth ? x : x * kChartWidth / std::max(box.width(), 1);
  if (designed < kAxisX || designed > kDay0X) return -1;
  return (kDay0X - designed + 1) / kPixelsPerDay;
}

namespace {

// "1234 (+5.2%)": a price and its change against the line's day-200 price.
QString PriceText(const DaySeries& series, int day) {
  const int32_t price = series.price[day];
  const int32_t reference = series.price[kFirstDay];
  const double change =
      100.0 * static_cast<double>(static_cast<int64_t>(price) - reference) / reference;
  return QStringLiteral("%1 (%2%3%)")
      .arg(price)
      .arg(change >= 0 ? QStringLiteral("+") : QString())
      .arg(change, 0, 'f', 1);
}

}  // namespace

QString ChartDayToolTip(int day, const DaySeries& picked, const std::string& pickedName,
                        const DaySeries* forecaster, const std::string& forecasterName,
                        const Lines& dateList) {
  if (day < 0 || day > kFirstDay || picked.price[kFirstDay] == 0) return {};
  QStringList lines;
  if (static_cast<std::size_t>(day) < dateList.size()) {
    lines << QString::fromStdString(dateList[static_cast<std::size_t>(day)]);
  }
  lines << QString::fromStdString(pickedName) + QStringLiteral(" ") + PriceText(picked, day);
  if (forecaster && forecaster->price[kFirstDay] != 0) {
    lines << QString::fromStdString(forecasterName) + QStringLiteral(" ") +
                 PriceText(*forecaster, day);
  }
  return lines.join(QLatin1Char('\n'));
}

QString ChartToolTip(int x, const DaySeries& picked, const std::string& pickedName,
                     const DaySeries* forecaster, const std::string& forecasterName,
                     const Lines& dateList) {
  if (x < kAxisX || x > kDay0X) return {};
  return ChartDayToolTip((kDay0X - x + 1) / kPixelsPerDay, picked, pickedName, forecaster,
                         forecasterName, dateList);
}

}  // namespace torivane
