// The price chart of the result tab: the picked stock's path in green and forecasting
// stocks' paths in blue, each as the change against its own day-200 price.
#pragma once

#include <span>
#include <string>

#include <QString>

#include "base/textfile.h"
#include "store/series.h"

class QPainter;

namespace torivane {

// Size of the chart box in the window.
inline constexpr int kChartWidth = 750;
inline constexpr int kChartHeight = 300;

// How the chart is drawn beyond the default picture.
struct ChartOptions {
  // Off: the default picture, a rise drawn below the horizontal axis. On: a rise drawn
  // above it, the vertical axis labelled in percent, the dates of every 20th trading day
  // along the bottom, and a legend naming the lines.
  bool risesUp = false;
  // The trading days, newest first (line d is day d), for the date labels; a day beyond
  // the list gets no label.
  const Lines* dates = nullptr;
  // Legend texts of the picked stock's line and of the forecaster's line (empty: no entry).
  QString pickedLabel, forecasterLabel;
};

// Draws the whole chart onto `painter` for a box of width x height: background, axes, ticks,
// captions, then each non-null forecaster's line in blue (skipped when its day-200 price is
// 0), then the picked stock's line in green, then (rises up) the legend. Returns false and
// draws nothing when the picked stock's day-200 price is 0. The painter's font family is
// used for the captions.
bool DrawPriceChart(QPainter& painter, int width, int height, const DaySeries& picked,
                    std::span<const DaySeries* const> forecasters,
                    const ChartOptions& options = {});

// A chart label for a stock: "CODE NAME".
QString ChartStockLabel(const std::string& code, const std::string& name);

// Hover text for pointer position x in box coordinates: the date of the day under the
// pointer (line of `dateList`), then the prices of the picked stock and of the forecaster
// (when given) with their changes against day 200. Empty when x lies outside the lines'
// range (x < 50 or x > 650) or the picked stock's day-200 price is 0.
QString ChartToolTip(int x, const DaySeries& picked, const std::string& pickedName,
                     const DaySeries* forecaster, const std::string& forecasterName,
                     const Lines& dateList);

}  // namespace torivane
