// The chance line and marks of the result tab, and the market scan tab.
#include <QClipboard>
#include <QComboBox>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStatusBar>
#include <QTabWidget>
#include <QTest>
#include <QTreeWidget>

#include "app/scan_tab.h"
#include "predict/chance_file.h"
#include "predict/scan_file.h"
#include "tests/app/form_fixture.h"
#include "tests/support/file_bytes.h"
#include "view/chance_texts.h"
#include "view/scan_texts.h"

namespace torivane {
namespace {

TEST_F(FormTest, PredictionShowsTheChanceLinesAndMarks) {
  const market::Market market = WriteGeneratedStore(60, 250, 11);
  int follower = -1;
  for (int i = 0; i < 60 && follower < 0; ++i)
    if (market.leader[i] >= 0) follower = i;
  ASSERT_GE(follower, 0);
  TForm1& f = MakeForm();
  f.show();
  QApplication::processEvents();
  EXPECT_TRUE(f.TabSheet3->ChanceLabel1->isHidden());
  EXPECT_EQ(f.TabSheet3->ListView1->headerItem()->text(kMarkColumn), QStringLiteral("有意"));

  f.TabSheet2->ComboBox1->setCurrentIndex(follower);
  f.TabSheet2->Button2->click();
  ASSERT_TRUE(
      WaitUntil([&] { return !f.RunActive() && f.TabSheet3->ChanceLabel1->isVisible(); }, 60000));
  EXPECT_TRUE(BoxesWith(QMessageBox::Critical).empty());
  EXPECT_TRUE(f.StatusBar1->currentMessage().endsWith(QStringLiteral(" 計算完了")));

  const std::optional<ChanceFile> chance = ReadMatchingChanceFile(dir.path());
  ASSERT_TRUE(chance);
  EXPECT_EQ(chance->level.rotations, kChanceRotations);
  EXPECT_EQ(f.TabSheet3->ChanceLabel1->text().toStdString(), ChanceLineText(chance->level.w20));
  EXPECT_EQ(f.TabSheet3->ChanceLabel2->text().toStdString(), ChanceLineText(chance->level.w100));
  EXPECT_TRUE(f.TabSheet3->ChanceLabel2->isVisible());

  // Each row is marked exactly when its hit count is above the best by chance; the planted
  // leader is among the marked rows of the 100-day list.
  const ResultFile result = ReadResultFile(dir.path())->file;
  const std::pair<QTreeWidget*, const ResultRanking*> lists[] = {
      {f.TabSheet3->ListView1, &result.ranking20}, {f.TabSheet3->ListView2, &result.ranking100}};
  for (const auto& [list, ranking] : lists) {
    ASSERT_EQ(list->topLevelItemCount(), 20);
    for (int r = 0; r < 20; ++r) {
      const bool above = RowAboveChance(ranking->rows[r], list == f.TabSheet3->ListView2, *chance);
      EXPECT_EQ(list->topLevelItem(r)->text(kMarkColumn), above ? QStringLiteral("○") : QString());
    }
  }
  const std::string leader = market.codes[market.leader[follower]];
  bool leaderMarked = false;
  for (int r = 0; r < 20; ++r) {
    const QTreeWidgetItem* item = f.TabSheet3->ListView2->topLevelItem(r);
    if (RowCode(item).toStdString() == leader)
      leaderMarked = item->text(kMarkColumn) == QStringLiteral("○");
  }
  EXPECT_TRUE(leaderMarked);

  // A restart shows the same; a stale chance file shows nothing.
  form.reset();
  TForm1& again = MakeForm();
  again.show();
  QApplication::processEvents();
  EXPECT_FALSE(again.TabSheet3->ChanceLabel1->isHidden());
  EXPECT_EQ(again.TabSheet3->ChanceLabel2->text().toStdString(),
            ChanceLineText(chance->level.w100));
  Lines edited = LoadLines(ResultFilePath(dir.path()));
  edited[3] += "x";
  SaveLines(ResultFilePath(dir.path()), edited);
  again.TabSheet3->ShowResults();
  EXPECT_TRUE(again.TabSheet3->ChanceLabel1->isHidden());
  for (int r = 0; r < 20; ++r)
    EXPECT_EQ(again.TabSheet3->ListView2->topLevelItem(r)->text(kMarkColumn), QString());
}

TEST_F(FormTest, ScanFillsTheTabKeepsItAndADoubleClickPredicts) {
  WriteGeneratedStore(50, 250, 13);
  TForm1& f = MakeForm();
  f.show();
  QApplication::processEvents();
  EXPECT_EQ(f.PageControl1->count(), 4);
  EXPECT_EQ(f.PageControl1->tabText(3), QStringLiteral("市場スキャン"));
  EXPECT_EQ(f.TabSheet4->ScanList->topLevelItemCount(), 0);

  f.PageControl1->setCurrentWidget(f.TabSheet4);
  f.TabSheet4->ScanButton->click();
  EXPECT_FALSE(f.TabSheet2->Button2->isEnabled());
  ASSERT_TRUE(WaitUntil([&] { return !f.RunActive(); }, 60000));
  EXPECT_TRUE(BoxesWith(QMessageBox::Critical).empty());
  EXPECT_TRUE(f.StatusBar1->currentMessage().endsWith(QStringLiteral(" 市場スキャン完了")));
  const std::optional<ScanFile> scan = ReadScanFile(dir.path());
  ASSERT_TRUE(scan);
  QTreeWidget* list = f.TabSheet4->ScanList;
  ASSERT_EQ(list->topLevelItemCount(), static_cast<int>(scan->rows.size()));
  ASSERT_GT(list->topLevelItemCount(), 3);
  for (int r = 0; r < list->topLevelItemCount(); ++r)
    EXPECT_EQ(f.TabSheet4->RowCode(r).toStdString(), scan->rows[r].code);

  // The lead test's columns: the mark, the leader beside each mark with the lead's direction,
  // the q-value; the summary says how many are marked.
  int marked = 0;
  for (int r = 0; r < list->topLevelItemCount(); ++r) {
    const QTreeWidgetItem* item = list->topLevelItem(r);
    const ScanFileRow& row = scan->rows[r];
    marked += row.marked;
    EXPECT_EQ(item->text(2), row.marked ? QStringLiteral("○")
                             : row.thin ? QStringLiteral("売買が少ない")
                                        : QString());
    if (row.marked) {
      EXPECT_NE(row.leadSign, 0);
      EXPECT_EQ(item->text(3).toStdString(), row.leaderCode + " " + row.leaderName +
                                                 (row.leadSign < 0 ? " (逆方向)" : " (同方向)"));
    }
    EXPECT_EQ(item->text(kScanQColumn).toStdString(), ScanQText(row));
  }
  EXPECT_GT(marked, 0);  // the generated market's copying followers
  EXPECT_TRUE(f.TabSheet4->ScanSummary->text().contains(
      QStringLiteral("先行する銘柄あり ○ %1 銘柄").arg(marked)));
  // The whole summary shows beside the buttons, at the least window size too.
  for (const QSize size : {f.size(), f.minimumSize()}) {
    f.resize(size);
    QApplication::processEvents();
    const QLabel* summary = f.TabSheet4->ScanSummary;
    const QRect needed = summary->fontMetrics().boundingRect(QRect(0, 0, summary->width(), 1000),
                                                             Qt::TextWordWrap, summary->text());
    EXPECT_LE(needed.height(), summary->height()) << size.width();
    EXPECT_LE(summary->geometry().right(), f.TabSheet4->ScanCsvButton->x());
  }

  // Numeric columns sort by their numbers, in either direction.
  const int hits = kScanExcessColumn - 2;  // "100日 的中"
  list->sortItems(hits, Qt::AscendingOrder);
  for (int r = 1; r < list->topLevelItemCount(); ++r)
    EXPECT_LE(list->topLevelItem(r - 1)->text(hits).section(' ', 0, 0).toInt(),
              list->topLevelItem(r)->text(hits).section(' ', 0, 0).toInt());
  list->sortItems(0, Qt::DescendingOrder);
  for (int r = 1; r < list->topLevelItemCount(); ++r)
    EXPECT_GT(list->topLevelItem(r - 1)->text(0).toInt(), list->topLevelItem(r)->text(0).toInt());

  // After a restart the tab shows the kept scan in the order last chosen (the code, falling)
  // and the column widths the user set.
  list->setColumnWidth(1, 222);
  form.reset();
  TForm1& again = MakeForm();
  again.show();
  QApplication::processEvents();
  list = again.TabSheet4->ScanList;
  ASSERT_EQ(list->topLevelItemCount(), static_cast<int>(scan->rows.size()));
  EXPECT_EQ(list->header()->sortIndicatorSection(), 0);
  EXPECT_EQ(list->header()->sortIndicatorOrder(), Qt::DescendingOrder);
  for (int r = 1; r < list->topLevelItemCount(); ++r)
    EXPECT_GT(list->topLevelItem(r - 1)->text(0).toInt(), list->topLevelItem(r)->text(0).toInt());
  EXPECT_EQ(list->columnWidth(1), 222);

  // A damaged file shows why, and the rest of the window still opens.
  {
    const Lines kept = LoadLines(ScanFilePath(dir.path()));
    Lines broken = kept;
    broken[2] = "1301;;x";
    SaveLines(ScanFilePath(dir.path()), broken);
    again.TabSheet4->ShowSavedScan(dir.path());
    EXPECT_EQ(list->topLevelItemCount(), 0);
    EXPECT_TRUE(again.TabSheet4->ScanSummary->text().contains(QStringLiteral("壊れています")));
    SaveLines(ScanFilePath(dir.path()), kept);
    again.TabSheet4->ShowSavedScan(dir.path());
  }

  // A double click on a row runs that stock's prediction.
  again.PageControl1->setCurrentWidget(again.TabSheet4);
  QApplication::processEvents();
  QTreeWidgetItem* item = list->topLevelItem(2);
  const QString code = item->text(0);
  const QRect rect = list->visualItemRect(item);
  // The view takes a double click only on the row its press went to, as a real one has.
  QTest::mousePress(list->viewport(), Qt::LeftButton, {}, rect.center());
  QTest::mouseRelease(list->viewport(), Qt::LeftButton, {}, rect.center());
  QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, rect.center());
  EXPECT_TRUE(again.RunActive());
  ASSERT_TRUE(WaitUntil(
      [&] { return !again.RunActive() && !again.TabSheet3->ChanceLabel1->isHidden(); }, 60000));
  EXPECT_EQ(again.CodeList[again.TabSheet2->PickedStockIndex()].code, code.toStdString());
  EXPECT_EQ(again.TabSheet3->PickedCode(), code);
  EXPECT_EQ(again.PageControl1->currentWidget(), again.TabSheet3);

  // Enter on a row runs its prediction too.
  again.PageControl1->setCurrentWidget(again.TabSheet4);
  QApplication::processEvents();
  list->setFocus();
  list->setCurrentItem(list->topLevelItem(1));
  const QString entered = list->topLevelItem(1)->text(0);
  QTest::keyClick(list, Qt::Key_Return);
  EXPECT_TRUE(again.RunActive());
  ASSERT_TRUE(WaitUntil(
      [&] { return !again.RunActive() && again.TabSheet3->PickedCode() == entered; }, 60000));
  ASSERT_TRUE(WaitUntil([&] { return !again.RunActive(); }, 60000));
}

TEST_F(FormTest, ScanTabCopiesWholeRowsAndExportsTheScan) {
  WriteGeneratedStore(30, 250, 13);
  TForm1& f = MakeForm();
  f.show();
  QApplication::processEvents();
  f.TabSheet4->ScanButton->click();
  ASSERT_TRUE(WaitUntil([&] { return !f.RunActive(); }, 60000));
  const std::optional<ScanFile> scan = ReadScanFile(dir.path());
  ASSERT_TRUE(scan);
  QTreeWidget* list = f.TabSheet4->ScanList;
  ASSERT_GT(list->topLevelItemCount(), 2);

  // Two rows, every column, under a header line of the column titles.
  f.PageControl1->setCurrentWidget(f.TabSheet4);
  list->setFocus();
  list->topLevelItem(0)->setSelected(true);
  list->topLevelItem(2)->setSelected(true);
  QTest::keyClick(list, Qt::Key_C, Qt::ControlModifier);
  const QStringList lines = QGuiApplication::clipboard()->text().split(QLatin1Char('\n'));
  ASSERT_EQ(lines.size(), 4);
  QStringList titles;
  for (int c = 0; c < list->columnCount(); ++c) titles << list->headerItem()->text(c);
  EXPECT_EQ(lines[0], titles.join(QLatin1Char('\t')));
  QStringList first;
  for (int c = 0; c < list->columnCount(); ++c) first << list->topLevelItem(0)->text(c);
  EXPECT_EQ(lines[1], first.join(QLatin1Char('\t')));

  // CSV出力 writes the scan's CSV with a byte-order mark and CR LF line ends, and the next
  // export is offered in the same folder; Ctrl+E on the scan tab does the same.
  const std::filesystem::path out = dir.path() / "exports" / "scan.csv";
  std::filesystem::create_directories(out.parent_path());
  QStringList suggested;
  SetSaveFileHook([&](const QString& path) {
    suggested << path;
    return QString::fromStdString(out.string());
  });
  f.TabSheet4->ScanCsvButton->click();
  f.activateWindow();
  QTest::keyClick(&f, Qt::Key_E, Qt::ControlModifier);
  SetSaveFileHook({});
  EXPECT_TRUE(BoxesWith(QMessageBox::Critical).empty());
  std::string expected = "\xEF\xBB\xBF";
  for (const std::string& line : ScanCsvLines(*scan, -1)) expected += line + "\r\n";
  EXPECT_EQ(testdata::ReadFileBytes(out), expected);
  ASSERT_EQ(suggested.size(), 2);
  EXPECT_TRUE(suggested[1].startsWith(QString::fromStdString(out.parent_path().string())))
      << suggested[1].toStdString();
}

}  // namespace
}  // namespace torivane
