// The tabs' contract with the window: each works from the StoreView it is given and from
// SetRunActive alone, with no window around it.
#include <QColor>
#include <QComboBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTreeWidget>

#include <memory>

#include "app/forecast_tab.h"
#include "app/result_tab.h"
#include "app/scan_tab.h"
#include "app/update_tab.h"
#include "predict/prediction_run.h"
#include "store/store_view.h"
#include "tests/app/form_fixture.h"

namespace torivane {
namespace {

// Whether the chart holds a coloured pixel (a drawn line), not only text on white.
bool HasColour(const QImage& image) {
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      const QColor c = image.pixelColor(x, y);
      if (c.red() != c.green() || c.green() != c.blue()) return true;
    }
  }
  return false;
}

// Every tab shows the store of the value it is given; the result tab reads the result of that
// value's folder and draws its chart from that value's lists. A store that could not be read
// empties the chooser and the chart says why.
TEST_F(FormTest, TabsShowTheStoreOfTheValueTheyAreGiven) {
  WriteGeneratedStore(30, 250);
  auto store = std::make_shared<StoreView>();
  store->baseDir = dir.path();
  store->lists = LoadStoreLists(dir.path());
  store->read = true;
  ASSERT_EQ(
      RunPrediction(dir.path(), store->lists.stocks, store->lists.days, 3, RunControl{}).status,
      PredictionStatus::kDone);

  UpdateTab update;
  ForecastTab forecast;
  ResultTab result;
  result.resize(784, 560);
  for (WindowTab* tab : std::initializer_list<WindowTab*>{&update, &forecast, &result})
    tab->ShowStore(store);
  EXPECT_TRUE(update.Label2->text().endsWith(QStringLiteral("30")))
      << update.Label2->text().toStdString();
  EXPECT_EQ(forecast.ComboBox1->count(), 30);
  result.ShowResults();
  EXPECT_EQ(result.PickedCode().toStdString(), store->lists.stocks[3].code);
  ASSERT_EQ(result.ListView1->topLevelItemCount(), 20);
  result.ListView1->setCurrentItem(result.ListView1->topLevelItem(0));
  EXPECT_TRUE(HasColour(result.PaintBox1->grab().toImage()));

  auto unreadable = std::make_shared<StoreView>();
  unreadable->baseDir = dir.path();
  unreadable->problem = "保存データが壊れています";
  for (WindowTab* tab : std::initializer_list<WindowTab*>{&update, &forecast, &result})
    tab->ShowStore(unreadable);
  EXPECT_EQ(forecast.ComboBox1->count(), 0);
  const QImage chart = result.PaintBox1->grab().toImage();
  EXPECT_FALSE(HasColour(chart));
  EXPECT_TRUE(boxes.empty());
}

// While a run is active each tab's controls that start a run are off, and the requests that
// come from elsewhere on the tab (Enter in the chooser, "計算し直す") are not sent.
TEST_F(FormTest, RunActiveTurnsOffTheRunControlsOfEveryTab) {
  UpdateTab update;
  ForecastTab forecast;
  ResultTab result;
  ScanTab scan;
  QSignalSpy enter(&forecast, &ForecastTab::enterPressed);
  QSignalSpy recompute(&result, &ResultTab::recomputeRequested);
  const QPushButton* buttons[] = {update.Button1, update.SampleButton, forecast.Button2,
                                  scan.ScanButton};
  for (const bool active : {true, false}) {
    SCOPED_TRACE(active ? "active" : "ended");
    for (WindowTab* tab : std::initializer_list<WindowTab*>{&update, &forecast, &result, &scan}) {
      tab->SetRunActive(active);
    }
    for (const QPushButton* button : buttons)
      EXPECT_EQ(button->isEnabled(), !active) << button->objectName().toStdString();
    enter.clear();
    recompute.clear();
    QTest::keyClick(forecast.ComboBox1->lineEdit(), Qt::Key_Return);
    result.RecomputeButton->click();
    EXPECT_EQ(enter.isEmpty(), active);
    EXPECT_EQ(recompute.isEmpty(), active);
  }
}

}  // namespace
}  // namespace torivane
