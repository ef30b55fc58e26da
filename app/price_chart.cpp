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

// y of a price: trunc(150 + s * (price - reference) / reference), below the axis for a rise;
// with `risesUp` trunc(150 - ...), above it. Worked in extended precision where the
// platform has it, so that a quotient just under a whole number is not rounded up to it
// before the cut.
int PriceY(float scale, int32_t price, int32_t reference, bool risesUp) {
  const long double offset = static_cast<long double>(scale) *
                             static_cast<long double>(static_cast<int64_t>(price) - reference) /
                             static_cast<long double>(reference);
  return ToCoord(risesUp ? kAxisY - offset : kAxisY + offset);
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
void DrawPriceLine(QPainter& painter, const DaySeries& series, float scale, bool risesUp) {
  const int32_t reference = series.price[kFirstDay];
  for (int d = kFirstDay - 1; d >= 0; --d) {
    const QPoint from(kDay0X - kPixelsPerDay * (d + 1),
                      PriceY(scale, series.price[d + 1], reference, risesUp));
    const QPoint to(kDay0X - kPixelsPerDay * d, PriceY(scale, series.price[d], reference, risesUp));
    painter.drawLine(from, to);
  }
}

void DrawCaption(QPainter& painter, int x, int y, const QString& text) {
  const QFontMetrics metrics = painter.fontMetrics();
  painter.drawText(QPoint(x, y + metrics.ascent()), text);
}

// Percent labels left of the vertical axis, at a step that keeps them apart: +N % above
// the axis, -N % below (down to -100 %), 0 % on it.
void DrawPercentLabels(QPainter& painter, float scale, int height) {
  const QFontMetrics metrics = painter.fontMetrics();
  const int textHeight = metrics.height();
  int step = 0;
  for (int candidate : {1, 2, 5, 10, 20, 25, 50, 100, 200, 500, 1000}) {
    if (static_cast<double>(scale) * candidate / 100.0 >= textHeight + 6) {
      step = candidate;
      break;
    }
  }
  if (step == 0) return;
  for (int k = 0; k < 200; k += step) {
    const double d = static_cast<double>(scale) * k / 100.0;
    if (d > 150) break;
    for (int sign : {1, -1}) {
      if (k == 0 && sign < 0) continue;
      if (sign < 0 && k > 100) continue;
      const int y = ToCoord(kAxisY - sign * d);
      const QString text = k == 0 ? QStringLiteral("0%")
                                  : (sign > 0 ? QStringLiteral("+") : QStringLiteral("-")) +
                                        QString::number(k) + QLatin1Char('%');
      const QRect box(0, y - textHeight / 2, kAxisX - 3, textHeight);
      // Kept clear of the box's edges and of the date labels along the bottom.
      if (box.top() < 0 || box.bottom() >= height - textHeight - 5) continue;
      painter.drawText(box, Qt::AlignRight | Qt::AlignVCenter, text);
    }
  }
}

// The dates of every 20th trading day along the bottom edge under a short mark: the newest
// in full, the others as month/day. Each is centred under its day, but the oldest starts
// right of the vertical axis and its ticks.
void DrawDateLabels(QPainter& painter, const Lines& dates, int height) {
  const QFontMetrics metrics = painter.fontMetrics();
  const int top = height - metrics.height() - 1;
  for (int d = 0; d <= kFirstDay; d += 20) {
    if (static_cast<std::size_t>(d) >= dates.size()) break;
    QString text = QString::fromStdString(dates[static_cast<std::size_t>(d)]);
    if (d != 0 && text.size() == 10 && text[4] == u'/') text = text.mid(5);
    const int x = kDay0X - kPixelsPerDay * d;
    const int width = metrics.horizontalAdvance(text);
    painter.drawLine(QPoint(x, top - 4), QPoint(x, top - 1));
    const int left = d == kFirstDay ? kAxisX + 8 : x - width / 2;
    painter.drawText(QPoint(left, top + metrics.ascent()), text);
  }
}

// The legend in the top right corner: a short line in each colour and its stock, on white.
void DrawLegend(QPainter& painter, int width,
                const std::vector<std::pair<QColor, QString>>& entries) {
  if (entries.empty()) return;
  const QFontMetrics metrics = painter.fontMetrics();
  constexpr int kSample = 20, kPad = 4;
  int textWidth = 0;
  for (const auto& entry : entries)
    textWidth = std::max(textWidth, metrics.horizontalAdvance(entry.second));
  const int boxWidth = kPad + kSample + kPad + textWidth + kPad;
  const int rowHeight = metrics.height();
  const QRect box(width - boxWidth - 8, 4, boxWidth,
                  kPad * 2 + rowHeight * static_cast<int>(entries.size()));
  painter.fillRect(box, kWhite);
  painter.setPen(LinePen(kBlack));
  painter.drawRect(box);
  int y = box.top() + kPad;
  for (const auto& [color, text] : entries) {
    QPen pen = LinePen(color);
    pen.setWidth(2);
    painter.setPen(pen);
    const int mid = y + rowHeight / 2;
    painter.drawLine(QPoint(box.left() + kPad, mid), QPoint(box.left() + kPad + kSample, mid));
    painter.setPen(kBlack);
    painter.drawText(QPoint(box.left() + kPad * 2 + kSample, y + metrics.ascent()), text);
    y += rowHeight;
  }
}

}  // namespace

QString ChartStockLabel(const std::string& code, const std::string& name) {
  return QString::fromStdString(code) + QLatin1Char(' ') + QString::fromStdString(name);
}

bool DrawPriceChart(QPainter& painter, int width, int height, const DaySeries& picked,
                    std::span<const DaySeries* const> forecasters, const ChartOptions& options) {
  const bool up = options.risesUp;
  if (picked.price[kFirstDay] == 0) return false;
  const float scale = ChartScale(picked);

  painter.save();
  painter.setRenderHint(QPainter::Antialiasing, false);
  painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
  painter.setClipping(false);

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
  DrawCaption(painter, 670, 135,
              up ? QStringLiteral("日付(目盛10日)") : QStringLiteral("日(目盛10日)"));
  DrawCaption(painter, 60, 5, QStringLiteral("%(目盛1%)"));
  if (up) {
    DrawPercentLabels(painter, scale, height);
    if (options.dates) DrawDateLabels(painter, *options.dates, height);
  }

  painter.setPen(LinePen(kBlue));
  bool forecasterDrawn = false;
  for (const DaySeries* forecaster : forecasters) {
    if (forecaster && forecaster->price[kFirstDay] != 0) {
      DrawPriceLine(painter, *forecaster, scale, up);
      forecasterDrawn = true;
    }
  }
  painter.setPen(LinePen(kGreen));
  DrawPriceLine(painter, picked, scale, up);

  if (up) {
    std::vector<std::pair<QColor, QString>> entries;
    if (!options.pickedLabel.isEmpty()) entries.emplace_back(kGreen, options.pickedLabel);
    if (forecasterDrawn && !options.forecasterLabel.isEmpty())
      entries.emplace_back(kBlue, options.forecasterLabel);
    DrawLegend(painter, width, entries);
  }

  painter.restore();
  return true;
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

QString ChartToolTip(int x, const DaySeries& picked, const std::string& pickedName,
                     const DaySeries* forecaster, const std::string& forecasterName,
                     const Lines& dateList) {
  if (x < kAxisX || x > kDay0X || picked.price[kFirstDay] == 0) return {};
  // Nearest day: day d sits at x = 650 - 3d.
  const int day = (kDay0X - x + 1) / kPixelsPerDay;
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

}  // namespace torivane
