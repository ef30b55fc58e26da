// The result tab: ShowResults from cresult.dat, list selection and the chart it draws.
#include <sys/resource.h>
#include <QCheckBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QSettings>
#include <QStatusBar>
#include <QTabWidget>
#include <QTest>
#include <QToolTip>
#include <QTreeWidget>

#include <csignal>
#include <cstdlib>
#include <tuple>

#include "app/price_chart.h"
#include "base/record.h"
#include "predict/chance_file.h"
#include "predict/prediction_run.h"
#include "predict/track_file.h"
#include "store/series.h"
#include "store/stock_list.h"
#include "tests/app/form_fixture.h"
#include "tests/support/file_bytes.h"
#include "tests/support/store_gen.h"
#include "view/result_csv.h"
#include "view/result_texts.h"
#include "view/track_texts.h"
#include "view/unpriced_days.h"

namespace torivane {
namespace {

class ResultTabTest : public FormTest {
 protected:
  void SetUp() override {
    FormTest::SetUp();
    WriteGeneratedStore(30, 250);
    const StoreLists lists = LoadStoreLists(dir.path());
    ASSERT_EQ(RunPrediction(dir.path(), lists.stocks, lists.days, kPicked, RunControl{}).status,
              PredictionStatus::kDone);
    const std::optional<ResultFileRead> read = ReadResultFile(dir.path());
    ASSERT_TRUE(read && read->lineCount == kResultLineCount);
    result = read->file;
    // The tests of the selection and the hover compare the default picture; the rises-up
    // picture, a first start's choice, has tests of its own.
    WindowSettings()->setValue(QStringLiteral("chart/risesUp"), false);
    TForm1& f = MakeForm();
    f.show();
    f.PageControl1->setCurrentWidget(f.TabSheet3);
    QApplication::processEvents();
  }

  struct TabState {
    QString label3, label4, label5, edit1;
    std::vector<QStringList> rows1, rows2;
    bool operator==(const TabState&) const = default;
  };

  static std::vector<QStringList> Rows(const QTreeWidget* list) {
    std::vector<QStringList> rows;
    for (int i = 0; i < list->topLevelItemCount(); ++i) {
      const QTreeWidgetItem* item = list->topLevelItem(i);
      rows.push_back({item->text(0), item->text(1), item->text(2), item->text(3), RowCode(item)});
    }
    return rows;
  }

  TabState State() const {
    return {form->TabSheet3->Label3->text(),  form->TabSheet3->Label4->text(),
            form->TabSheet3->Label5->text(),  form->TabSheet3->PickedCode(),
            Rows(form->TabSheet3->ListView1), Rows(form->TabSheet3->ListView2)};
  }

  static constexpr int kPicked = 3;
  ResultFile result;
};

TEST_F(ResultTabTest, FirstShowBringsBackTheLastResults) {
  const TForm1& f = *form;
  const std::string name = result.picked.name;
  EXPECT_EQ(f.TabSheet3->Label3->text().toStdString(),
            "銘柄 " + result.picked.code + " " + name + "   ( " + result.newestDay + " )");
  EXPECT_TRUE(f.TabSheet3->Label4->text().startsWith(QStringLiteral("最近20日分で予想 ")));
  EXPECT_TRUE(f.TabSheet3->Label5->text().startsWith(QStringLiteral("最近100日分で予想  ")));
  EXPECT_EQ(f.TabSheet3->PickedCode().toStdString(), result.picked.code);
  const ResultTexts texts = ReadResultTexts(dir.path());
  ASSERT_EQ(f.TabSheet3->ListView1->topLevelItemCount(), 20);
  ASSERT_EQ(f.TabSheet3->ListView2->topLevelItemCount(), 20);
  for (int r = 0; r < 20; ++r) {
    const QTreeWidgetItem* row1 = f.TabSheet3->ListView1->topLevelItem(r);
    // Rank order: the code (shown and kept as the row's code), name and both forecasts.
    EXPECT_EQ(row1->text(kCodeColumn).toStdString(), result.ranking20.rows[r].stock.code);
    EXPECT_EQ(RowCode(row1).toStdString(), result.ranking20.rows[r].stock.code);
    EXPECT_EQ(row1->text(kNameColumn).toStdString(), texts.ranking20[r].name);
    EXPECT_EQ(row1->text(kWindow20Column).toStdString(), texts.ranking20[r].window20);
    EXPECT_EQ(row1->text(kWindow100Column).toStdString(), texts.ranking20[r].window100);
    EXPECT_EQ(RowCode(f.TabSheet3->ListView2->topLevelItem(r)).toStdString(),
              result.ranking100.rows[r].stock.code);
  }
  EXPECT_TRUE(f.TabSheet3->ListView1->selectedItems().isEmpty());
  EXPECT_TRUE(boxes.empty());
}

TEST_F(ResultTabTest, ShowingTwiceGivesTheSameTab) {
  const TabState before = State();
  form->TabSheet3->ShowResults();
  form->TabSheet3->ShowResults();
  EXPECT_EQ(State(), before);
}

// The record of the result stands under each list, below its chance line and as wide as the
// list, with a tool tip on what in-sample and walk-forward mean; after a resize too. A
// record that no longer belongs to the result is not shown.
TEST_F(ResultTabTest, RecordLinesStandUnderEachList) {
  ResultTab& tab = *form->TabSheet3;
  const std::optional<TrackFile> track = ReadMatchingTrackFile(dir.path());
  ASSERT_TRUE(track);
  const TrackTexts texts = TrackTextsFor(*track);
  EXPECT_EQ(tab.TrackLabel1->text().toStdString(), texts.record20);
  EXPECT_EQ(tab.TrackLabel2->text().toStdString(), texts.record100);
  EXPECT_EQ(tab.YardstickLabel1->text().toStdString(), texts.yardstick20);
  EXPECT_EQ(tab.YardstickLabel2->text().toStdString(), texts.yardstick100);
  EXPECT_NE(texts.yardstick20.find("毎日「上げ」なら "), std::string::npos);
  EXPECT_EQ(tab.TrackLabel1->toolTip().toStdString(), TrackToolTipText());
  EXPECT_EQ(tab.YardstickLabel1->toolTip().toStdString(), TrackToolTipText());
  for (const QSize size : {form->minimumSize(), form->DefaultClientSize(), QSize(1100, 760)}) {
    SCOPED_TRACE(size.width());
    form->resize(size);
    QApplication::processEvents();
    const std::tuple<QTreeWidget*, QLabel*, const std::string*> lines[] = {
        {tab.ListView1, tab.TrackLabel1, &texts.record20},
        {tab.ListView2, tab.TrackLabel2, &texts.record100},
        {tab.ListView1, tab.YardstickLabel1, &texts.yardstick20},
        {tab.ListView2, tab.YardstickLabel2, &texts.yardstick100}};
    for (const auto& [list, label, text] : lines) {
      SCOPED_TRACE(label->objectName().toStdString());
      EXPECT_TRUE(label->isVisible());
      // Under the legend and above the chart, starting where its list starts.
      EXPECT_GT(label->y(), tab.Label6->geometry().bottom());
      EXPECT_LT(label->geometry().bottom(), tab.PaintBox1->y());
      EXPECT_LE(std::abs(label->x() - list->x()), 1);
      // The whole line shows: a line its width does not hold wraps, and the label is high
      // enough for all of it.
      EXPECT_EQ(label->text().toStdString(), *text);
      EXPECT_LE(
          label->fontMetrics()
              .boundingRect(QRect(0, 0, label->width(), 1000), Qt::TextWordWrap, label->text())
              .height(),
          label->height());
    }
    EXPECT_GT(tab.TrackLabel1->y(), tab.ChanceLabel1->y());
    EXPECT_EQ(tab.YardstickLabel1->y(), tab.TrackLabel1->geometry().bottom() + 1);
  }
  Lines edited = LoadLines(dir.path() / "cresult.dat");
  edited[3] += "x";
  SaveLines(dir.path() / "cresult.dat", edited);
  tab.ShowResults();
  EXPECT_TRUE(tab.TrackLabel1->isHidden());
  EXPECT_TRUE(tab.TrackLabel2->isHidden());
  EXPECT_TRUE(tab.YardstickLabel1->isHidden());
  EXPECT_TRUE(tab.YardstickLabel2->isHidden());
}

// A picked stock with a price every day gets no note; one listed 30 trading days ago gets
// the count of scored days without a price before them, whole at the designed size, until
// the store is no longer the one the result was computed on.
TEST_F(ResultTabTest, ScoredDaysWithoutAPriceAreNoted) {
  ResultTab& tab = *form->TabSheet3;
  EXPECT_TRUE(tab.UnpricedLabel->isHidden());

  market::MarketParams params;
  params.stocks = 30;
  params.days = 250;
  params.seed = 7;
  market::Market market = market::GenerateMarket(params);
  for (size_t d = 30; d < market.price.size(); ++d) market.price[d][kPicked] = 0;
  testdata::WriteStore(dir.path(), market, dates);
  const StoreLists lists = LoadStoreLists(dir.path());
  ASSERT_EQ(RunPrediction(dir.path(), lists.stocks, lists.days, kPicked, RunControl{}).status,
            PredictionStatus::kDone);
  form->Guard([&] { form->FormShow(); });
  form->resize(784, 601);
  QApplication::processEvents();
  ASSERT_TRUE(tab.UnpricedLabel->isVisible());
  EXPECT_EQ(tab.UnpricedLabel->text().toStdString(), UnpricedDaysText(69));
  EXPECT_LE(tab.UnpricedLabel->fontMetrics().horizontalAdvance(tab.UnpricedLabel->text()),
            tab.UnpricedLabel->width());
  EXPECT_GT(tab.UnpricedLabel->y(), tab.Label3->geometry().bottom());
  EXPECT_LT(tab.UnpricedLabel->geometry().bottom(), tab.Label4->y());

  // A store with a newer day: the result's days are no longer the store's newest 98.
  market::Market longer = market;
  longer.price.insert(longer.price.begin(), market.price.front());
  testdata::WriteStore(dir.path(), longer, testdata::TradingDates(251, 2026, 12, 14));
  form->Guard([&] { form->FormShow(); });
  EXPECT_TRUE(tab.UnpricedLabel->isHidden());
  EXPECT_TRUE(boxes.empty());
}

// A damaged chance file or record of the result is said in its line under the first list,
// naming the file, with "計算し直す" beside it; the button runs the result's prediction again,
// which writes both files anew.
TEST_F(ResultTabTest, DamagedChanceFileOrRecordIsSaidAndComputedAgain) {
  ResultTab& tab = *form->TabSheet3;
  ASSERT_FALSE(tab.RecomputeButton->isVisible());
  const Lines resultLines = LoadLines(dir.path() / "cresult.dat");
  const ChanceFile chance{result.picked.code, result.newestDay, ResultLinesHash(resultLines),
                          ChanceLevel{{60, 55, 54}, {61, 56, 55}, 200}, 0};
  Lines chanceLines = ChanceFileLines(chance);
  chanceLines[4] = "60;;x";
  Lines trackLines = LoadLines(dir.path() / "ctrack.dat");
  trackLines.resize(trackLines.size() - 3);
  struct Case {
    const char* what;
    std::filesystem::path file;
    Lines lines;
    QLabel* first;
    QLabel* second;
  };
  const Case cases[] = {
      {"chance file", ChanceFilePath(dir.path()), chanceLines, tab.ChanceLabel1, tab.ChanceLabel2},
      {"record", TrackFilePath(dir.path()), trackLines, tab.TrackLabel1, tab.TrackLabel2},
  };
  const Lines track = LoadLines(dir.path() / "ctrack.dat");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SaveLines(TrackFilePath(dir.path()), track);
    SaveLines(c.file, c.lines);
    tab.ShowResults();
    const QString said = c.first->property("fullText").toString();
    EXPECT_TRUE(said.contains(QString::fromStdString("\"" + c.file.string() + "\" が読めません")))
        << said.toStdString();
    EXPECT_TRUE(said.contains(QStringLiteral("計算し直す"))) << said.toStdString();
    EXPECT_TRUE(c.first->isVisible());
    EXPECT_FALSE(c.second->isVisible());
    EXPECT_TRUE(tab.RecomputeButton->isVisible());
    EXPECT_FALSE(tab.RecomputeButton->geometry().intersects(c.first->geometry()));
    EXPECT_EQ(tab.ListView1->topLevelItemCount(), 20);
    EXPECT_TRUE(boxes.empty());
  }
  // Both damaged at once; the button computes the result again.
  SaveLines(ChanceFilePath(dir.path()), chanceLines);
  tab.ShowResults();
  tab.RecomputeButton->click();
  ASSERT_TRUE(WaitUntil(
      [&] { return !form->RunActive() && ReadMatchingChanceFile(dir.path()).has_value(); },
      120000));
  EXPECT_EQ(LoadLines(dir.path() / "ctrack.dat"), track);
  EXPECT_FALSE(tab.RecomputeButton->isVisible());
  EXPECT_TRUE(tab.TrackLabel2->isVisible());
  EXPECT_TRUE(tab.ChanceLabel2->isVisible());
  EXPECT_TRUE(BoxesWith(QMessageBox::Critical).empty());
}

TEST_F(ResultTabTest, MissingFileLeavesTheTabAsItWas) {
  const TabState before = State();
  std::filesystem::remove(dir.path() / "cresult.dat");
  form->Guard([&] { form->TabSheet3->ShowResults(); });
  EXPECT_EQ(State(), before);
  EXPECT_TRUE(boxes.empty());
}

TEST_F(ResultTabTest, ShortFileSetsWhatItCanThenShowsTheError) {
  const TabState before = State();
  Lines shortFile = ResultFileLines(result);
  shortFile.resize(30);
  shortFile[0] = "9999;;別の銘柄";
  shortFile[1] = "2026/01/05";
  shortFile[22] = "2;;12.345;;65";
  SaveLines(dir.path() / "cresult.dat", shortFile);
  form->Guard([&] { form->TabSheet3->ShowResults(); });

  EXPECT_EQ(form->TabSheet3->Label3->text(), QStringLiteral("銘柄 9999 別の銘柄   ( 2026/01/05 )"));
  EXPECT_EQ(form->TabSheet3->Label4->text(),
            QStringLiteral("最近20日分で予想 2   (的中率:12.3%,  65.0% )"));
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].icon, QMessageBox::Critical);
  const ResultTexts texts = ReadResultTexts(dir.path());
  ASSERT_TRUE(texts.error);
  EXPECT_EQ(boxes[0].text, ErrorBoxText(*texts.error));
  // The rest keeps the earlier results.
  TabState after = State();
  after.label3 = before.label3;
  after.label4 = before.label4;
  EXPECT_EQ(after, before);
}

// ---------------------------------------------------------------------------------------------
// Selection and the chart

// What the chart should look like: the picked stock and at most one forecaster.
QImage ExpectedChart(const TForm1& f, int forecasterIndex) {
  const int count = static_cast<int>(f.CodeList.size());
  const int picked = FindStockByCode(f.CodeList, f.TabSheet3->PickedCode().toStdString());
  const DaySeries pickedSeries = LoadSeries(f.BaseDir, picked);
  DaySeries forecaster;
  std::vector<const DaySeries*> forecasters;
  if (forecasterIndex >= 0 && forecasterIndex < count) {
    forecaster = LoadSeries(f.BaseDir, forecasterIndex);
    forecasters.push_back(&forecaster);
  }
  QImage image(kChartWidth, kChartHeight, QImage::Format_RGB32);
  image.fill(Qt::red);
  QPainter painter(&image);
  painter.setFont(f.TabSheet3->PaintBox1->font());
  EXPECT_TRUE(DrawPriceChart(painter, kChartWidth, kChartHeight, pickedSeries, forecasters));
  return image;
}

QImage ShownChart(TForm1& f) {
  QApplication::processEvents();
  return f.TabSheet3->PaintBox1->grab().toImage().convertToFormat(QImage::Format_RGB32);
}

int StockOfRow(const TForm1& f, const QTreeWidget* list, int row) {
  return FindStockByCode(f.CodeList, RowCode(list->topLevelItem(row)).toStdString());
}

void ClickRow(QTreeWidget* list, int row, Qt::KeyboardModifiers modifiers = {}) {
  const QRect rect = list->visualItemRect(list->topLevelItem(row));
  QTest::mouseClick(list->viewport(), Qt::LeftButton, modifiers, rect.center());
}

int SelectedRow(const QTreeWidget* list) {
  const QList<QTreeWidgetItem*> selected = list->selectedItems();
  if (selected.isEmpty()) return -1;
  EXPECT_EQ(selected.size(), 1);
  return list->indexOfTopLevelItem(selected.front());
}

TEST_F(ResultTabTest, SelectionKeepsOneRowAcrossBothListsAndDrawsIt) {
  TForm1& f = *form;
  // The picked stock alone before any row is chosen.
  EXPECT_EQ(ShownChart(f), ExpectedChart(f, -1));

  struct Step {
    const char* what;
    int list;  // 1 or 2
    int row;
    bool ctrl;                 // ctrl-click: unselect a selected row
    int selected1, selected2;  // rows selected afterwards (-1: none)
  };
  const Step steps[] = {
      {"select in list 1", 1, 2, false, 2, -1},
      {"then in list 2: list 1 is cleared", 2, 4, false, -1, 4},
      {"another row of list 2", 2, 1, false, -1, 1},
      {"back to list 1", 1, 0, false, 0, -1},
      {"unselect it", 1, 0, true, -1, -1},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    QTreeWidget* list = step.list == 1 ? f.TabSheet3->ListView1 : f.TabSheet3->ListView2;
    ClickRow(list, step.row, step.ctrl ? Qt::ControlModifier : Qt::NoModifier);
    EXPECT_EQ(SelectedRow(f.TabSheet3->ListView1), step.selected1);
    EXPECT_EQ(SelectedRow(f.TabSheet3->ListView2), step.selected2);
    int forecaster = -1;
    if (step.selected1 >= 0) forecaster = StockOfRow(f, f.TabSheet3->ListView1, step.selected1);
    if (step.selected2 >= 0) forecaster = StockOfRow(f, f.TabSheet3->ListView2, step.selected2);
    EXPECT_EQ(ShownChart(f), ExpectedChart(f, forecaster));
    if (forecaster >= 0) {
      EXPECT_NE(ShownChart(f), ExpectedChart(f, -1));  // a blue line was added
    }
  }
  EXPECT_TRUE(boxes.empty());
}

TEST_F(ResultTabTest, RefillLeavesNoRowSelected) {
  ClickRow(form->TabSheet3->ListView2, 3);
  ASSERT_EQ(SelectedRow(form->TabSheet3->ListView2), 3);
  form->TabSheet3->ShowResults();
  EXPECT_EQ(SelectedRow(form->TabSheet3->ListView1), -1);
  EXPECT_EQ(SelectedRow(form->TabSheet3->ListView2), -1);
  EXPECT_EQ(ShownChart(*form), ExpectedChart(*form, -1));
}

TEST_F(ResultTabTest, HoverShowsTheDayUnderThePointer) {
  TForm1& f = *form;
  const int picked = FindStockByCode(f.CodeList, f.TabSheet3->PickedCode().toStdString());
  const DaySeries pickedSeries = LoadSeries(f.BaseDir, picked);
  const std::string pickedName = f.CodeList[picked].name;
  QTest::mouseMove(f.TabSheet3->PaintBox1, QPoint(350, 120));
  ASSERT_TRUE(WaitUntil([] { return QToolTip::isVisible(); }));
  EXPECT_EQ(QToolTip::text(), ChartToolTip(350, pickedSeries, pickedName, nullptr, "", f.DateList));

  // With a row chosen, its stock joins the text.
  ClickRow(f.TabSheet3->ListView2, 1);
  const int row = StockOfRow(f, f.TabSheet3->ListView2, 1);
  const DaySeries rowSeries = LoadSeries(f.BaseDir, row);
  QTest::mouseMove(f.TabSheet3->PaintBox1, QPoint(500, 100));
  ASSERT_TRUE(WaitUntil([&] {
    return QToolTip::text().contains(f.TabSheet3->ListView2->topLevelItem(1)->text(kNameColumn));
  }));
  EXPECT_EQ(QToolTip::text(),
            ChartToolTip(500, pickedSeries, pickedName, &rowSeries,
                         f.TabSheet3->ListView2->topLevelItem(1)->text(kNameColumn).toStdString(),
                         f.DateList));
}

TEST_F(ResultTabTest, NothingDrawnWithoutAPickedCode) {
  FormTest::TearDown();
  FormTest::SetUp();
  TForm1& f = MakeForm(StartOptions{dir.path() / "elsewhere", std::nullopt, false});
  f.show();
  f.PageControl1->setCurrentWidget(f.TabSheet3);
  ASSERT_TRUE(f.TabSheet3->PickedCode().isEmpty());
  // The panel's background shows through: none of the chart's white or green.
  const QImage shown = ShownChart(f);
  int chartPixels = 0;
  for (int y = 0; y < shown.height(); ++y)
    for (int x = 0; x < shown.width(); ++x)
      chartPixels +=
          shown.pixel(x, y) == qRgb(255, 255, 255) || shown.pixel(x, y) == qRgb(0, 128, 0);
  EXPECT_EQ(chartPixels, 0);
}

}  // namespace
}  // namespace torivane

namespace torivane {
namespace {

// The chart's readable picture is a first start's choice: rises go up, laid out for the box
// at any size with a legend of code and name; the hover text follows the picture shown and
// names the lines the same way; unticked, the default picture comes back pixel for pixel;
// the choice outlives the window.
TEST_F(ResultTabTest, RisesUpChartIsTheFirstStartsPictureAndRemembered) {
  WindowSettings()->clear();
  form = std::make_unique<TForm1>(StartOptions{dir.path(), std::nullopt, false});
  TForm1& f = *form;
  f.show();
  f.PageControl1->setCurrentWidget(f.TabSheet3);
  QApplication::processEvents();
  ASSERT_TRUE(f.TabSheet3->RisesUpCheck->isChecked());
  EXPECT_EQ(f.TabSheet3->RisesUpCheck->text(), QStringLiteral("上昇を上に"));
  EXPECT_EQ(f.TabSheet3->RisesUpCheck->parentWidget(), f.TabSheet3->Panel1);
  ClickRow(f.TabSheet3->ListView1, 2);
  const int row = StockOfRow(f, f.TabSheet3->ListView1, 2);

  const int picked = FindStockByCode(f.CodeList, f.TabSheet3->PickedCode().toStdString());
  const DaySeries pickedSeries = LoadSeries(f.BaseDir, picked);
  const DaySeries rowSeries = LoadSeries(f.BaseDir, row);
  const std::string pickedLabel = f.CodeList[picked].code + " " + f.CodeList[picked].name;
  const std::string rowLabel = f.CodeList[row].code + " " + f.CodeList[row].name;
  ChartOptions options;
  options.risesUp = true;
  options.dates = &f.DateList;
  options.pickedLabel = QString::fromStdString(pickedLabel);
  options.forecasterLabel = QString::fromStdString(rowLabel);
  const auto expected = [&] {
    QImage image(f.TabSheet3->PaintBox1->size(), QImage::Format_RGB32);
    QPainter painter(&image);
    painter.setFont(f.TabSheet3->PaintBox1->font());
    const DaySeries* const forecasters[2] = {&rowSeries, nullptr};
    EXPECT_TRUE(
        DrawPriceChart(painter, image.width(), image.height(), pickedSeries, forecasters, options));
    return image;
  };
  // Drawn for the box's own size, at the designed size and larger (not stretched).
  EXPECT_EQ(ShownChart(f), expected());
  EXPECT_NE(ShownChart(f), ExpectedChart(f, row));
  f.resize(1100, 760);
  QApplication::processEvents();
  ASSERT_NE(f.TabSheet3->PaintBox1->size(), QSize(kChartWidth, kChartHeight));
  EXPECT_EQ(ShownChart(f), expected());

  // The hover text: the day under the pointer in this picture, the lines named as in the
  // legend.
  const QPoint pointer(f.TabSheet3->PaintBox1->width() / 3, 60);
  const int day =
      ChartDayAt(pointer.x(), f.TabSheet3->PaintBox1->size(), f.TabSheet3->PaintBox1->font(), true);
  ASSERT_GE(day, 0);
  EXPECT_NE(day, ChartDayAt(pointer.x(), f.TabSheet3->PaintBox1->size(),
                            f.TabSheet3->PaintBox1->font(), false));
  QTest::mouseMove(f.TabSheet3->PaintBox1, pointer);
  ASSERT_TRUE(
      WaitUntil([&] { return QToolTip::text().contains(QString::fromStdString(rowLabel)); }));
  EXPECT_EQ(QToolTip::text(),
            ChartDayToolTip(day, pickedSeries, pickedLabel, &rowSeries, rowLabel, f.DateList));

  // Unticked, at the first size: the default picture exactly; the choice is remembered.
  f.resize(f.DefaultClientSize() + QSize(0, f.MenuHeight()));
  QTest::mouseClick(f.TabSheet3->RisesUpCheck, Qt::LeftButton);
  ASSERT_FALSE(f.TabSheet3->RisesUpCheck->isChecked());
  EXPECT_EQ(ShownChart(f), ExpectedChart(f, row));
  EXPECT_FALSE(WindowSettings()->value("chart/risesUp").toBool());
  form = std::make_unique<TForm1>(StartOptions{dir.path(), std::nullopt, false});
  EXPECT_FALSE(form->TabSheet3->RisesUpCheck->isChecked());
  form->TabSheet3->RisesUpCheck->setChecked(true);
  EXPECT_TRUE(WindowSettings()->value("chart/risesUp").toBool());
  form = std::make_unique<TForm1>(StartOptions{dir.path(), std::nullopt, false});
  EXPECT_TRUE(form->TabSheet3->RisesUpCheck->isChecked());
  EXPECT_TRUE(boxes.empty());
}

// CSV出力 writes the result file's rankings as CSV with a byte-order mark to the file chosen.
TEST_F(ResultTabTest, CsvExportWritesBothRankingsToTheChosenFile) {
  TForm1& f = *form;
  EXPECT_EQ(f.TabSheet3->CsvButton->text(), QStringLiteral("CSV出力(&E)"));
  EXPECT_EQ(f.TabSheet3->CsvButton->parentWidget(), f.TabSheet3->Panel1);
  QString suggested;
  QString answer = QString::fromStdString((dir.path() / "結果.csv").string());
  SetSaveFileHook([&](const QString& path) {
    suggested = path;
    return answer;
  });
  struct HookReset {
    ~HookReset() { SetSaveFileHook({}); }
  } reset;

  QTest::mouseClick(f.TabSheet3->CsvButton, Qt::LeftButton);
  EXPECT_TRUE(boxes.empty());
  EXPECT_TRUE(suggested.endsWith(QStringLiteral(".csv"))) << suggested.toStdString();
  const std::string written = testdata::ReadFileBytes(dir.path() / "結果.csv");
  EXPECT_EQ(written, std::string(kUtf8Bom) + ResultCsv(result));
  EXPECT_TRUE(f.StatusBar1->currentMessage().contains(answer));
  // Not the tab's texts: a rate shows as on the tab, but the code is there too.
  EXPECT_NE(written.find("\r\n20,1," + result.ranking20.rows[0].stock.code + ","),
            std::string::npos);

  // A cancelled dialog writes nothing; a file that cannot be written is reported.
  answer.clear();
  std::filesystem::remove(dir.path() / "結果.csv");
  QTest::mouseClick(f.TabSheet3->CsvButton, Qt::LeftButton);
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "結果.csv"));
  EXPECT_TRUE(boxes.empty());
  answer = QString::fromStdString((dir.path() / "no-such-folder" / "x.csv").string());
  QTest::mouseClick(f.TabSheet3->CsvButton, Qt::LeftButton);
  ASSERT_EQ(BoxesWith(QMessageBox::Critical).size(), 1u);
  EXPECT_TRUE(BoxesWith(QMessageBox::Critical)[0].text.startsWith(
      QStringLiteral("CSVファイルを書き込めません")));

  // A disk that fills up during the export (a file-size limit below the CSV's size) leaves
  // the earlier file as it was, and no half-written file beside it.
  const std::filesystem::path earlier = dir.path() / "earlier.csv";
  testdata::WriteFileBytes(earlier, "earlier export\r\n");
  answer = QString::fromStdString(earlier.string());
  boxes.clear();
  {
    struct FileSizeLimit {
      rlimit old{};
      void (*oldHandler)(int) = SIG_DFL;
      FileSizeLimit() {
        getrlimit(RLIMIT_FSIZE, &old);
        oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit small = old;
        small.rlim_cur = 512;
        setrlimit(RLIMIT_FSIZE, &small);
      }
      ~FileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &old);
        std::signal(SIGXFSZ, oldHandler);
      }
    } limit;
    QTest::mouseClick(f.TabSheet3->CsvButton, Qt::LeftButton);
  }
  ASSERT_EQ(BoxesWith(QMessageBox::Critical).size(), 1u);
  EXPECT_TRUE(BoxesWith(QMessageBox::Critical)[0].text.contains(answer));
  EXPECT_EQ(testdata::ReadFileBytes(earlier), "earlier export\r\n");
  int files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
    files += entry.path().filename().string().starts_with("earlier.csv") ? 1 : 0;
  EXPECT_EQ(files, 1);

  // Without a result file there is nothing to export.
  std::filesystem::remove(ResultFilePath(dir.path()));
  boxes.clear();
  QTest::mouseClick(f.TabSheet3->CsvButton, Qt::LeftButton);
  EXPECT_TRUE(boxes.empty());
  EXPECT_EQ(f.StatusBar1->currentMessage(), QStringLiteral("出力する予想結果がありません"));
}

}  // namespace
}  // namespace torivane
