// The result tab's chart and the lines around it at the window's minimum, default and
// maximised sizes: the rises-up chart is painted at its box's size, and no text overlaps
// another text (the legend, the chance and record lines), a line of the chart or the chart's
// edge.
#include <QCheckBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QTabWidget>
#include <QTest>
#include <QToolTip>
#include <QTreeWidget>

#include "app/price_chart.h"
#include "predict/chance_run.h"
#include "predict/prediction_run.h"
#include "store/series.h"
#include "store/stock_list.h"
#include "tests/app/form_fixture.h"

namespace torivane {
namespace {

// Where a label's text lies in the label's parent: the text's bounding box placed in the
// label as its alignment places it.
QRect LabelTextBox(const QLabel* label) {
  const QRect inside = label->contentsRect();
  const int flags =
      static_cast<int>(label->alignment()) | (label->wordWrap() ? Qt::TextWordWrap : 0);
  QRect box = label->fontMetrics().boundingRect(inside, flags, label->text());
  return box.translated(label->pos());
}

class ChartLayoutTest : public FormTest {
 protected:
  void SetUp() override {
    FormTest::SetUp();
    WriteGeneratedStore(30, 250);
    const StoreLists lists = LoadStoreLists(dir.path());
    ASSERT_EQ(RunPrediction(dir.path(), lists.stocks, lists.days, 3, RunControl{}).status,
              PredictionStatus::kDone);
    ASSERT_EQ(RunChanceLevel(dir.path(), lists.stocks, lists.days, 3, RunControl{}, 20).status,
              ChanceStatus::kDone);
    TForm1& f = MakeForm();
    f.show();
    f.PageControl1->setCurrentWidget(f.TabSheet3);
    QApplication::processEvents();
  }

  // The chart as the form paints it, and where its parts went.
  struct Painted {
    QImage image;
    ChartLayoutReport report;
  };
  Painted PaintLikeTheForm(int row) {
    TForm1& f = *form;
    const int picked = FindStockByCode(f.CodeList, f.TabSheet3->PickedCode().toStdString());
    const int other = FindStockByCode(
        f.CodeList, RowCode(f.TabSheet3->ListView1->topLevelItem(row)).toStdString());
    pickedSeries = LoadSeries(f.BaseDir, picked);
    rowSeries = LoadSeries(f.BaseDir, other);
    ChartOptions options;
    options.risesUp = true;
    options.dates = &f.DateList;
    options.pickedLabel = ChartStockLabel(f.CodeList[picked].code, f.CodeList[picked].name);
    options.forecasterLabel = ChartStockLabel(f.CodeList[other].code, f.CodeList[other].name);
    Painted painted{QImage(f.TabSheet3->PaintBox1->size(), QImage::Format_RGB32), {}};
    options.report = &painted.report;
    QPainter painter(&painted.image);
    painter.setFont(f.TabSheet3->PaintBox1->font());
    const DaySeries* const forecasters[2] = {&rowSeries, nullptr};
    PaintChartBox(painter, f.TabSheet3->PaintBox1->size(), pickedSeries, forecasters, options);
    return painted;
  }

  DaySeries pickedSeries, rowSeries;
};

TEST_F(ChartLayoutTest, NoTextOverlapsAtTheMinimumDefaultAndMaximisedSizes) {
  TForm1& f = *form;
  ASSERT_TRUE(f.TabSheet3->RisesUpCheck->isChecked()) << "rises up is the first start's picture";
  ASSERT_TRUE(f.TabSheet3->ChanceLabel1->isVisible());
  ASSERT_TRUE(f.TabSheet3->TrackLabel1->isVisible());
  const QSize sizes[] = {f.minimumSize(), f.DefaultClientSize() + QSize(0, f.MenuHeight()),
                         QSize(1280, 800)};
  for (const QSize& size : sizes) {
    SCOPED_TRACE(QStringLiteral("%1 x %2").arg(size.width()).arg(size.height()).toStdString());
    f.resize(size);
    QApplication::processEvents();
    f.TabSheet3->ListView1->setCurrentItem(f.TabSheet3->ListView1->topLevelItem(1));
    QApplication::processEvents();

    // The lines above the chart: the class legend, the two chance lines and the two record
    // lines stay apart and keep off the chart's box.
    const QRect legend = LabelTextBox(f.TabSheet3->Label6);
    const QRect chart = f.TabSheet3->PaintBox1->geometry();
    const QLabel* const lines[] = {f.TabSheet3->ChanceLabel1, f.TabSheet3->ChanceLabel2,
                                   f.TabSheet3->TrackLabel1, f.TabSheet3->TrackLabel2};
    for (const QLabel* line : lines) {
      const QRect text = LabelTextBox(line);
      SCOPED_TRACE(line->objectName().toStdString());
      EXPECT_FALSE(text.intersects(legend)) << "legend at " << legend.y() << "-" << legend.bottom()
                                            << ", line at " << text.y() << "-" << text.bottom();
      EXPECT_LT(text.bottom() + 1, chart.top()) << "line touches the chart";
      EXPECT_FALSE(text.intersects(f.TabSheet3->RisesUpCheck->geometry()));
      EXPECT_GE(text.left(), line->x());
      EXPECT_LE(text.right(), line->geometry().right()) << "text wider than its label";
      for (const QLabel* other : lines) {
        if (other == line) continue;
        EXPECT_FALSE(text.intersects(LabelTextBox(other))) << other->objectName().toStdString();
      }
    }
    EXPECT_LT(legend.bottom() + 1, chart.top());

    // The chart: painted at the box's own size, exactly as checked here.
    const Painted painted = PaintLikeTheForm(1);
    EXPECT_EQ(f.TabSheet3->PaintBox1->grab().toImage().convertToFormat(QImage::Format_RGB32),
              painted.image);
    const ChartLayoutReport& report = painted.report;
    ASSERT_GT(report.texts.size(), 5u);
    const QRect box(QPoint(0, 0), f.TabSheet3->PaintBox1->size());
    for (size_t i = 0; i < report.texts.size(); ++i) {
      const QRect& text = report.texts[i];
      EXPECT_TRUE(box.contains(text)) << "text " << i << " leaves the box";
      for (size_t j = i + 1; j < report.texts.size(); ++j)
        EXPECT_FALSE(text.intersects(report.texts[j])) << "texts " << i << " and " << j;
      // No line of the chart runs through a text.
      for (int y = text.top(); y <= text.bottom(); ++y) {
        for (int x = text.left(); x <= text.right(); ++x) {
          const QRgb px = painted.image.pixel(x, y);
          ASSERT_TRUE(px != qRgb(0, 128, 0) && px != qRgb(0, 0, 255))
              << "text " << i << " crossed by a line at " << x << "," << y;
        }
      }
    }
    for (const QRect& sample : report.samples) EXPECT_FALSE(sample.intersects(report.plot));
  }
}

}  // namespace
}  // namespace torivane
