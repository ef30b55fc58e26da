// The price chart of the result tab: the picked stock's path in green and forecasting
// stocks' paths in blue, each as the change against its own day-200 price.
#pragma once

#include <span>
#include <string>
#include <vector>

#include <QRect>
#include <QSize>
#include <QString>

#include "base/textfile.h"
#include "store/series.h"

class QFont;
class QPainter;

namespace torivane {

// Size of the chart box in the window.
inline constexpr int kChartWidth = 750;
inline constexpr int kChartHeight = 300;

// Where the rises-up picture put its parts, for checking that nothing overlaps.
struct ChartLayoutReport {
  QRect plot;                  // the lines' area: day 200 on its left edge, day 0 on its right
  std::vector<QRect> texts;    // every text drawn: percent and date labels, legend entries
  std::vector<QRect> samples;  // the legend's colour samples
};

// How the chart is drawn beyond the default picture.
struct ChartOptions {
  // Off: the default picture, a rise drawn below the horizontal axis, at the designed size.
  // On: a rise drawn above the zero line, laid out for the box it is given in the painter's
  // font: percent labels left of the lines, the dates of every 20th trading day (or fewer
  // when they would crowd) below them, and a legend naming the lines above them; the
  // vertical range covers every line drawn.
  bool risesUp = false;
  // The trading days, newest first (line d is day d), for the date labels; a day beyond
  // the list gets no label.
  const Lines* dates = nullptr;
  // Legend texts of the picked stock's line and of the forecaster's line (empty: no entry).
  QString pickedLabel, forecasterLabel;
  // When set, the rises-up picture reports where it drew its parts.
  ChartLayoutReport* report = nullptr;
};

// Draws the whole chart onto `painter` for a box of width x height: background, axes, ticks,
// captions, then each non-null forecaster's line in blue (skipped when its day-200 price is
// 0), then the picked stock's line in green, then (rises up) the legend. Returns false and
// draws nothing when the picked stock's day-200 price is 0. The default picture sets a
// 9-point size of the painter's font family for its captions; the rises-up picture uses the
// painter's font as it is.
bool DrawPriceChart(QPainter& painter, int width, int height, const DaySeries& picked,
                    std::span<const DaySeries* const> forecasters,
                    const ChartOptions& options = {});

// Paints the chart into a widget box of `box` size. The default picture is drawn at its
// designed size and scaled to the box (no transformation at the designed size, so its pixels
// stay exactly as designed); the rises-up picture is laid out for the box itself.
void PaintChartBox(QPainter& painter, QSize box, const DaySeries& picked,
                   std::span<const DaySeries* const> forecasters, const ChartOptions& options);

// The day whose point lies nearest to x in a chart box of `box` size drawn in `font`, or -1
// when x lies outside the lines' range.
int ChartDayAt(int x, QSize box, const QFont& font, bool risesUp);

// A chart label for a stock: "CODE NAME".
QString ChartStockLabel(const std::string& code, const std::string& name);

// Hover text for day `day` (0 to 200): the date of the day (line of `dateList`), then the
// prices of the picked stock and of the forecaster (when given) with their changes against
// day 200. Empty for a day outside 0..200 or when the picked stock's day-200 price is 0.
QString ChartDayToolTip(int day, const DaySeries& picked, const std::string& pickedName,
                        const DaySeries* forecaster, const std::string& forecasterName,
                        const Lines& dateList);

// Hover text for pointer position x in the default picture's coordinates (x from 50 to 650).
QString ChartToolTip(int x, const DaySeries& picked, const std::string& pickedName,
                     const DaySeries* forecaster, const std::string& forecasterName,
                     const Lines& dateList);

}  // namespace torivane
