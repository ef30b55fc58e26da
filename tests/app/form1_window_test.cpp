// The window as a daily tool: resizing, the result lists (sort, copy, tips), keys and the
// quote server address field.
#include <QAbstractItemView>
#include <QAction>
#include <QClipboard>
#include <QComboBox>
#include <QCompleter>
#include <QFileInfo>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollBar>
#include <QSettings>
#include <QStatusBar>
#include <QTabWidget>
#include <QTest>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTextDocument>
#include <QTreeWidget>
#include <QUrl>

#include <cstdlib>
#include <fstream>

#include "app/help_window.h"
#include "app/sample_market.h"
#include "market/market_model.h"
#include "market/quote_gen.h"
#include "predict/result_file.h"
#include "tests/app/form_fixture.h"
#include "update/quote_url.h"

namespace torivane {
namespace {

// A result file of 20 + 20 rows; row r of the 20-day ranking is stock code 1000 + 7 * ((r * 7)
// % 20), so the file's order is not the code order.
ResultFile MakeResult() {
  ResultFile f;
  f.picked = {"7203", "トヨタ自動車"};
  f.newestDay = "2026/12/11";
  for (ResultRanking* ranking : {&f.ranking20, &f.ranking100}) {
    for (int r = 0; r < kRankingRows; ++r) {
      ResultRow row;
      const int k = (r * 7) % 20;
      row.stockIndex = std::to_string(k);
      row.stock = {std::to_string(1000 + 7 * k), "銘柄" + std::to_string(k)};
      row.forecast20 = std::to_string(1 + r % 4);
      row.forecast100 = std::to_string(4 - r % 4);
      row.rate20 = std::to_string(90 - r);
      row.rate100 = std::to_string(50 + r);
      ranking->rows.push_back(row);
    }
    ranking->group = {"3", "60", "55"};
  }
  return f;
}

QStringList Column(const QTreeWidget* list, int column) {
  QStringList cells;
  for (int i = 0; i < list->topLevelItemCount(); ++i) cells << list->topLevelItem(i)->text(column);
  return cells;
}

class WindowTest : public FormTest {
 protected:
  TForm1& MakeFormWithResults() {
    SaveResultFile(dir.path(), MakeResult());
    TForm1& f = MakeForm();
    f.show();
    f.PageControl1->setCurrentWidget(f.TabSheet3);
    QApplication::processEvents();
    return f;
  }
};

// ---------------------------------------------------------------------------------------------
// Size

TEST_F(WindowTest, LayoutFollowsTheSizeAndComesBackToTheDesign) {
  TForm1& f = MakeFormWithResults();
  const int menu = f.MenuHeight();
  const QSize byDefault = f.DefaultClientSize() + QSize(0, menu);
  ASSERT_EQ(f.size(), byDefault);
  EXPECT_EQ(f.width(), 784);
  EXPECT_GE(f.height(), 601 + menu);
  const QRect designed[] = {f.TabSheet3->ListView1->geometry(), f.TabSheet3->ListView2->geometry(),
                            f.TabSheet3->PaintBox1->geometry(), f.TabSheet3->Label6->geometry(),
                            f.StatusBar1->geometry(),           f.TabSheet3->Label5->geometry()};
  // The designed chart whole inside the panel, above its lower frame line, and ten rows of
  // each list above it.
  EXPECT_EQ(f.TabSheet3->PaintBox1->size(), QSize(750, 300));
  EXPECT_LE(f.TabSheet3->PaintBox1->geometry().bottom(),
            f.TabSheet3->Panel1->contentsRect().bottom());
  EXPECT_EQ(f.TabSheet3->Panel1->height(), f.TabSheet3->DefaultPanelHeight());
  for (QTreeWidget* list : {f.TabSheet3->ListView1, f.TabSheet3->ListView2}) {
    const QRect tenth = list->visualItemRect(list->topLevelItem(9));
    EXPECT_LE(tenth.bottom(), list->viewport()->height()) << list->objectName().toStdString();
  }

  // The minimum fits 1280 x 800 at 150 %: 853 x 533 logical pixels less title and task bars.
  EXPECT_LE(f.minimumWidth(), 800);
  EXPECT_LE(f.minimumHeight(), 460);
  EXPECT_LT(f.maximumHeight(), QWIDGETSIZE_MAX + 1);

  // A client area of 1280 x 800 below the menu bar: both lists show all 20 rows and share
  // the width; the chart takes the extra width and keeps at least its designed height less
  // the height it lends the lists for the record's two lines under them.
  f.resize(1280, 800 + menu);
  QApplication::processEvents();
  for (QTreeWidget* list : {f.TabSheet3->ListView1, f.TabSheet3->ListView2}) {
    SCOPED_TRACE(list->objectName().toStdString());
    const QRect last = list->visualItemRect(list->topLevelItem(19));
    EXPECT_GE(last.top(), 0);
    EXPECT_LE(last.bottom(), list->viewport()->height()) << "row 20 below the list's bottom";
    EXPECT_GE(list->width(), 620);
  }
  EXPECT_EQ(f.TabSheet3->ListView1->x() + f.TabSheet3->ListView1->width() + 5,
            f.TabSheet3->ListView2->x());
  EXPECT_EQ(f.TabSheet3->ListView2->x() + f.TabSheet3->ListView2->width(), 1280 - 9);
  EXPECT_EQ(f.TabSheet3->Label5->x(), f.TabSheet3->ListView2->x() + 1);
  EXPECT_EQ(f.TabSheet3->PaintBox1->width(), 750 + 496);
  EXPECT_GE(f.TabSheet3->PaintBox1->height(), 300 - 30);
  EXPECT_GT(f.TabSheet3->PaintBox1->y(), f.TabSheet3->ListView1->geometry().bottom());
  EXPECT_EQ(f.TabSheet3->Label6->y() + 65, f.TabSheet3->PaintBox1->y());
  EXPECT_EQ(f.StatusBar1->geometry(), QRect(0, 781 + menu, 1280, 19));
  // The chart's box ends inside the panel.
  EXPECT_LE(f.TabSheet3->PaintBox1->mapTo(&f, QPoint(0, f.TabSheet3->PaintBox1->height())).y(),
            f.StatusBar1->y());

  // The least size still shows every control inside the window.
  f.resize(f.minimumSize());
  QApplication::processEvents();
  for (QWidget* w : std::initializer_list<QWidget*>{f.TabSheet3->ListView1, f.TabSheet3->ListView2,
                                                    f.TabSheet3->PaintBox1}) {
    const QRect inForm(w->mapTo(&f, QPoint(0, 0)), w->size());
    EXPECT_TRUE(f.rect().contains(inForm)) << w->objectName().toStdString();
    EXPECT_GT(w->height(), 80);
  }

  // Back at the first size, every control is where it was.
  f.resize(byDefault);
  QApplication::processEvents();
  const QRect again[] = {f.TabSheet3->ListView1->geometry(), f.TabSheet3->ListView2->geometry(),
                         f.TabSheet3->PaintBox1->geometry(), f.TabSheet3->Label6->geometry(),
                         f.StatusBar1->geometry(),           f.TabSheet3->Label5->geometry()};
  for (size_t i = 0; i < std::size(designed); ++i) EXPECT_EQ(again[i], designed[i]) << i;
}

// The bar between the lists and the chart moves height between them; its place is kept for
// the next start, and a double click gives the layout its own division back.
TEST_F(WindowTest, TheBarAboveTheChartMovesHeightAndIsRemembered) {
  TForm1& f = MakeFormWithResults();
  ResultTab& tab = *f.TabSheet3;
  const int lists = tab.ListView1->height();
  const int chart = tab.PaintBox1->height();
  QWidget* bar = tab.Splitter;
  ASSERT_TRUE(bar->isVisible());
  EXPECT_EQ(bar->y(), tab.ListView1->geometry().bottom() + 1);
  EXPECT_LT(bar->geometry().bottom(), tab.Label6->y());
  // The pointer's place on the screen, which the bar follows as it moves under it.
  auto drag = [&](int dy) {
    const QPoint from = bar->mapToGlobal(bar->rect().center());
    const QPoint to = from + QPoint(0, dy);
    auto send = [&](QEvent::Type type, QPoint global, Qt::MouseButton button,
                    Qt::MouseButtons buttons) {
      QMouseEvent event(type, QPointF(bar->mapFromGlobal(global)), QPointF(global), button, buttons,
                        Qt::NoModifier);
      QApplication::sendEvent(bar, &event);
    };
    send(QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton);
    send(QEvent::MouseMove, from + QPoint(0, dy / 2), Qt::NoButton, Qt::LeftButton);
    send(QEvent::MouseMove, to, Qt::NoButton, Qt::LeftButton);
    send(QEvent::MouseButtonRelease, to, Qt::LeftButton, Qt::NoButton);
    QApplication::processEvents();
  };
  drag(-40);
  EXPECT_EQ(tab.ListView1->height(), lists - 40);
  EXPECT_EQ(tab.ListView2->height(), lists - 40);
  EXPECT_EQ(tab.PaintBox1->height(), chart + 40);
  EXPECT_EQ(WindowSettings()->value(QLatin1String(kListHeightKey)).toInt(), lists - 40);
  // The chart keeps its least height however far the bar goes.
  drag(1000);
  EXPECT_EQ(tab.PaintBox1->height(), 150);
  const int kept = tab.ListView1->height();
  form.reset();

  TForm1& again = MakeFormWithResults();
  EXPECT_EQ(again.TabSheet3->ListView1->height(), kept);
  QTest::mouseDClick(again.TabSheet3->Splitter, Qt::LeftButton);
  QApplication::processEvents();
  EXPECT_EQ(again.TabSheet3->ListView1->height(), lists);
  EXPECT_EQ(again.TabSheet3->PaintBox1->height(), chart);
  EXPECT_FALSE(WindowSettings()->contains(QLatin1String(kListHeightKey)));
}

TEST_F(WindowTest, SizeAndPlaceAreRememberedAndTheFirstTabOpens) {
  TForm1& f = MakeForm();
  f.show();
  f.resize(900, 700);
  f.move(40, 30);
  f.PageControl1->setCurrentWidget(f.TabSheet3);
  QApplication::processEvents();
  const QRect placed = f.geometry();
  f.close();
  EXPECT_FALSE(WindowSettings()->value(QLatin1String(kGeometryKey)).toByteArray().isEmpty());
  // Under the user's configuration folder ($XDG_CONFIG_HOME, else ~/.config).
  EXPECT_EQ(WindowSettings()->fileName(), QString::fromLocal8Bit(qgetenv("XDG_CONFIG_HOME")) +
                                              QStringLiteral("/torivane/torivane.conf"));
  form.reset();

  TForm1& again = MakeForm();
  again.show();
  QApplication::processEvents();
  EXPECT_EQ(again.geometry(), placed);
  EXPECT_EQ(again.PageControl1->currentWidget(), again.TabSheet1);
  EXPECT_EQ(again.TabSheet3->ListView1->width(), 380 + 58);
}

// ---------------------------------------------------------------------------------------------
// Result lists

TEST_F(WindowTest, HeaderClicksSortAscendingDescendingThenRankOrder) {
  TForm1& f = MakeFormWithResults();
  QTreeWidget* list = f.TabSheet3->ListView1;
  const QStringList rankOrder = Column(list, kCodeColumn);
  ASSERT_EQ(rankOrder.size(), 20);
  EXPECT_EQ(rankOrder[0], QStringLiteral("1000"));
  EXPECT_EQ(rankOrder[1], QStringLiteral("1049"));
  EXPECT_EQ(f.TabSheet3->Label3->text(), QStringLiteral("銘柄 7203 トヨタ自動車   ( 2026/12/11 )"));

  auto click = [&](int column) {
    const int x = list->header()->sectionViewportPosition(column) + 5;
    QTest::mouseClick(list->header()->viewport(), Qt::LeftButton, {}, QPoint(x, 5));
  };
  QStringList ascending = rankOrder;
  std::sort(ascending.begin(), ascending.end(),
            [](const QString& a, const QString& b) { return a.toInt() < b.toInt(); });
  click(kCodeColumn);
  EXPECT_EQ(Column(list, kCodeColumn), ascending);
  click(kCodeColumn);
  QStringList descending(ascending.rbegin(), ascending.rend());
  EXPECT_EQ(Column(list, kCodeColumn), descending);
  click(kCodeColumn);
  EXPECT_EQ(Column(list, kCodeColumn), rankOrder);

  // A forecast column sorts by the forecast, then by the hit rate.
  click(kWindow20Column);
  const QStringList forecasts = Column(list, kWindow20Column);
  EXPECT_TRUE(forecasts.front().startsWith(QStringLiteral("1  (")));
  EXPECT_EQ(forecasts[0], QStringLiteral("1  (74.0%)"));  // lowest rate of the 1s
  EXPECT_EQ(forecasts[4], QStringLiteral("1  (90.0%)"));
  EXPECT_TRUE(forecasts.back().startsWith(QStringLiteral("4  (")));

  // A sorted row still draws its own stock: the row keeps its code.
  list->setCurrentItem(list->topLevelItem(0));
  EXPECT_EQ(RowCode(list->selectedItems().front()), list->topLevelItem(0)->text(kCodeColumn));

  // New results keep the chosen order.
  f.TabSheet3->ShowResults();
  EXPECT_EQ(Column(list, kWindow20Column), forecasts);
}

TEST_F(WindowTest, CtrlCCopiesTheSelectedRowsWithAHeaderAndClassAndRateApart) {
  TForm1& f = MakeFormWithResults();
  QTreeWidget* list = f.TabSheet3->ListView2;
  const QString header =
      QStringLiteral("有意\tコード\t銘柄\t20日予想\t20日的中率\t100日予想\t100日的中率\n");
  QGuiApplication::clipboard()->clear();
  list->setFocus();
  list->setCurrentItem(list->topLevelItem(1));
  QTest::keyClick(list, Qt::Key_C, Qt::ControlModifier);
  EXPECT_EQ(QGuiApplication::clipboard()->text(),
            header + QStringLiteral("\t1049\t銘柄7\t2\t89.0%\t3\t51.0%\n"));

  // Shift and Ctrl add rows; they are copied in the order shown.
  QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::ShiftModifier,
                    list->visualItemRect(list->topLevelItem(3)).center());
  QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::ControlModifier,
                    list->visualItemRect(list->topLevelItem(0)).center());
  EXPECT_EQ(list->selectedItems().size(), 4);
  QTest::keyClick(list, Qt::Key_C, Qt::ControlModifier);
  const QStringList lines = QGuiApplication::clipboard()->text().split(QLatin1Char('\n'));
  ASSERT_EQ(lines.size(), 6);  // header, four rows, and the empty rest after the last newline
  EXPECT_EQ(lines[0] + QLatin1Char('\n'), header);
  EXPECT_TRUE(lines[1].startsWith(QStringLiteral("\t1000\t")) ||
              lines[1].startsWith(QStringLiteral("○\t1000\t")));
  EXPECT_TRUE(lines[2].contains(QStringLiteral("\t1049\t")));

  // Ctrl+A takes every row.
  QTest::keyClick(list, Qt::Key_A, Qt::ControlModifier);
  QTest::keyClick(list, Qt::Key_C, Qt::ControlModifier);
  EXPECT_EQ(QGuiApplication::clipboard()->text().count(QLatin1Char('\n')), 21);
}

TEST_F(WindowTest, SortOrderAndColumnWidthsAreRememberedPerList) {
  TForm1& f = MakeFormWithResults();
  QTreeWidget* list = f.TabSheet3->ListView2;
  f.TabSheet3->SortBy(list, kCodeColumn);
  f.TabSheet3->SortBy(list, kCodeColumn);  // falling
  list->setColumnWidth(kCodeColumn, 70);
  const int nameWidth = list->columnWidth(kNameColumn);
  EXPECT_EQ(nameWidth, 150 - kMarkColumnWidth - 20);  // the name column gives up the width
  const QStringList falling = Column(list, kCodeColumn);
  const QStringList other = Column(f.TabSheet3->ListView1, kCodeColumn);

  form.reset();
  TForm1& again = MakeFormWithResults();
  EXPECT_EQ(Column(again.TabSheet3->ListView2, kCodeColumn), falling);
  EXPECT_EQ(Column(again.TabSheet3->ListView1, kCodeColumn), other);  // each list its own
  EXPECT_EQ(again.TabSheet3->ListView2->columnWidth(kCodeColumn), 70);
  EXPECT_EQ(again.TabSheet3->ListView2->columnWidth(kNameColumn), nameWidth);
  EXPECT_EQ(again.TabSheet3->ListView1->columnWidth(kCodeColumn), 50);
}

TEST_F(WindowTest, ANewResultShowsBothListsFromRankOne) {
  TForm1& f = MakeFormWithResults();
  f.resize(f.minimumSize());
  QApplication::processEvents();
  for (QTreeWidget* list : {f.TabSheet3->ListView1, f.TabSheet3->ListView2}) {
    list->scrollToItem(list->topLevelItem(19));
    ASSERT_GT(list->verticalScrollBar()->value(), 0);
  }
  f.TabSheet3->ShowResults();
  for (QTreeWidget* list : {f.TabSheet3->ListView1, f.TabSheet3->ListView2}) {
    EXPECT_EQ(list->verticalScrollBar()->value(), 0) << list->objectName().toStdString();
  }
}

// ---------------------------------------------------------------------------------------------
// A first start

TEST_F(WindowTest, AnEmptyStoreWithoutAnAddressOffersTheSampleMarket) {
  unsetenv("TORIVANE_QUOTE_URL");
  TForm1& f = MakeForm();
  f.show();
  QApplication::processEvents();
  QPushButton* sample = f.TabSheet1->SampleButton;
  EXPECT_EQ(sample->text(), QStringLiteral("サンプル市場で試す"));
  ASSERT_TRUE(sample->isVisible());

  sample->click();
  ASSERT_TRUE(WaitUntil([&] { return !f.RunActive(); }, 120000));
  ASSERT_TRUE(BoxesWith(QMessageBox::Critical).empty());
  const std::string url = "file://" + (dir.path() / "sample-market" / "k_data").string() + "/";
  EXPECT_EQ(WindowSettings()->value(QLatin1String(kQuoteUrlKey)).toString().toStdString(), url);
  EXPECT_EQ(f.TabSheet1->QuoteUrlEdit->text().toStdString(), url);
  EXPECT_FALSE(sample->isVisible());  // an address is chosen now

  // The update reads the sample market into the store.
  f.TabSheet1->Button1->click();
  ASSERT_TRUE(WaitUntil([&] { return !f.RunActive(); }, 300000));
  ASSERT_TRUE(BoxesWith(QMessageBox::Critical).empty());
  EXPECT_EQ(f.CodeList.size(), 300u);
  EXPECT_FALSE(sample->isVisible());
  // The window says the store is simulated: on the first tab and in the title.
  const QString simulated = QStringLiteral("サンプル市場 (模擬データ)");
  EXPECT_TRUE(f.TabSheet1->SampleStoreLabel->isVisible());
  EXPECT_EQ(f.TabSheet1->SampleStoreLabel->text(), simulated);
  EXPECT_EQ(f.windowTitle(), QStringLiteral("Torivane - ") + simulated);

  // A store, or an address given on the command line, hides the offer.
  WindowSettings()->remove(QLatin1String(kQuoteUrlKey));
  form.reset();
  TForm1& withStore = MakeForm();
  withStore.Guard([&] { withStore.FormShow(); });
  EXPECT_FALSE(withStore.TabSheet1->SampleButton->isVisibleTo(&withStore));
  // The store tells, not the address: with the address gone it is still the sample market.
  EXPECT_TRUE(withStore.TabSheet1->SampleStoreLabel->isVisibleTo(&withStore));
  EXPECT_EQ(withStore.windowTitle(), QStringLiteral("Torivane - ") + simulated);
  StartOptions options;
  options.quoteUrl = "file:///srv/k_data/";
  options.dataDir = dir.path() / "empty";
  std::filesystem::create_directories(*options.dataDir);
  form.reset();
  TForm1& given = MakeForm(options);
  given.Guard([&] { given.FormShow(); });
  EXPECT_FALSE(given.TabSheet1->SampleButton->isVisibleTo(&given));
  EXPECT_FALSE(given.TabSheet1->SampleStoreLabel->isVisibleTo(&given));
  EXPECT_EQ(given.windowTitle(), QStringLiteral("Torivane"));
  EXPECT_TRUE(BoxesWith(QMessageBox::Critical).empty());
}

// A store is the sample market's when it holds exactly the stocks a sample market draws, of
// whatever size; a store of another market, or one whose stocks differ in a name or miss
// one of them, is not.
TEST(SampleStoreTest, TheStocksTellASampleMarketsStore) {
  auto listOf = [](int stocks, uint64_t seed) {
    market::MarketParams params = market::SampleMarketParams();
    params.stocks = stocks;
    params.seed = seed;
    const market::MarketStocks names = market::MarketStockNames(params);
    Lines lines;
    for (size_t i = 0; i < names.codes.size(); ++i)
      lines.push_back(names.codes[i] + ";;" + names.names[i]);
    return ReadStockList(lines);
  };
  const StockList sample = listOf(300, market::SampleMarketParams().seed);
  EXPECT_TRUE(IsSampleMarketStore(sample));
  EXPECT_TRUE(IsSampleMarketStore(listOf(20, market::SampleMarketParams().seed)));
  EXPECT_FALSE(IsSampleMarketStore(listOf(300, 11)));
  EXPECT_FALSE(IsSampleMarketStore({}));
  StockList renamed = sample;
  renamed[150].name = "トヨタ自動車";
  EXPECT_FALSE(IsSampleMarketStore(renamed));
  StockList gap = sample;
  gap.erase(gap.begin() + 150);
  EXPECT_FALSE(IsSampleMarketStore(gap));
  StockList twice = sample;
  twice[151] = twice[150];
  EXPECT_FALSE(IsSampleMarketStore(twice));
}

// ---------------------------------------------------------------------------------------------
// Menus

TEST_F(WindowTest, MenusNameTheirActionsAndKeys) {
  TForm1& f = MakeForm();
  QStringList menus;
  for (QAction* menu : f.MainMenu->actions()) menus << menu->text();
  EXPECT_EQ(menus, (QStringList{QStringLiteral("ファイル(&F)"), QStringLiteral("操作(&O)"),
                                QStringLiteral("ヘルプ(&H)")}));
  const std::pair<QAction*, QKeySequence> keys[] = {
      {f.CsvAction, QKeySequence(QStringLiteral("Ctrl+E"))},
      {f.QuitAction, QKeySequence(QStringLiteral("Ctrl+Q"))},
      {f.UpdateAction, QKeySequence(QStringLiteral("F5"))},
      {f.PredictAction, QKeySequence(QStringLiteral("Ctrl+R"))},
      {f.StopAction, QKeySequence(QStringLiteral("Esc"))},
      {f.HelpAction, QKeySequence(QStringLiteral("F1"))},
  };
  for (const auto& [action, sequence] : keys) EXPECT_EQ(action->shortcut(), sequence);
  EXPECT_FALSE(f.StopAction->isEnabled());  // nothing runs
  EXPECT_TRUE(f.ScanAction->isEnabled());
}

TEST_F(WindowTest, KeysRunTheMenuActions) {
  TForm1& f = MakeFormWithResults();
  f.activateWindow();
  QApplication::processEvents();
  // Ctrl+E exports the result tab in front.
  QString suggested;
  SetSaveFileHook([&](const QString& path) {
    suggested = path;
    return QString();
  });
  QTest::keyClick(&f, Qt::Key_E, Qt::ControlModifier);
  EXPECT_TRUE(suggested.endsWith(QStringLiteral(".csv"))) << suggested.toStdString();
  SetSaveFileHook({});
  // The save dialog's type column speaks the window's language.
  const std::filesystem::path typed = dir.path() / "types";
  std::filesystem::create_directories(typed / "folder");
  std::ofstream(typed / "a.csv") << "x";
  std::ofstream(typed / "plain") << "x";
  EXPECT_EQ(FileTypeText(QFileInfo(QString::fromStdString((typed / "folder").string()))),
            QStringLiteral("フォルダ"));
  EXPECT_EQ(FileTypeText(QFileInfo(QString::fromStdString((typed / "a.csv").string()))),
            QStringLiteral("csv ファイル"));
  EXPECT_EQ(FileTypeText(QFileInfo(QString::fromStdString((typed / "plain").string()))),
            QStringLiteral("ファイル"));

  // F1 shows the Japanese help page in the program's own help window: a table of contents
  // whose links move to the sections, and a find field that goes round the page.
  QTest::keyClick(&f, Qt::Key_F1);
  ASSERT_NE(f.Help, nullptr);
  HelpWindow& help = *f.Help;
  EXPECT_TRUE(help.isVisible());
  EXPECT_TRUE(help.isWindow());
  EXPECT_TRUE(BoxesWith(QMessageBox::Critical).empty());
  const QString page = help.Browser->toPlainText();
  EXPECT_TRUE(page.contains(QStringLiteral("使い方"))) << page.toStdString();
  help.resize(500, 300);
  QApplication::processEvents();
  QScrollBar* scroll = help.Browser->verticalScrollBar();
  EXPECT_EQ(scroll->value(), 0);
  help.Browser->setSource(QUrl(QStringLiteral("#scan")));
  QApplication::processEvents();
  EXPECT_GT(scroll->value(), 0);
  // Every link of the page leads to a section the page holds.
  for (QTextBlock block = help.Browser->document()->begin(); block.isValid();
       block = block.next()) {
    for (auto it = block.begin(); !it.atEnd(); ++it) {
      const QString href = it.fragment().charFormat().anchorHref();
      if (href.isEmpty()) continue;
      ASSERT_TRUE(href.startsWith(QLatin1Char('#'))) << href.toStdString();
      bool target = false;
      for (QTextBlock b = help.Browser->document()->begin(); b.isValid() && !target; b = b.next())
        for (auto jt = b.begin(); !jt.atEnd() && !target; ++jt)
          target = jt.fragment().charFormat().anchorNames().contains(href.mid(1));
      EXPECT_TRUE(target) << href.toStdString();
    }
  }
  help.FindEdit->setText(QStringLiteral("csv"));
  ASSERT_TRUE(help.Find(help.FindEdit->text()));
  EXPECT_EQ(help.Browser->textCursor().selectedText(), QStringLiteral("CSV"));
  const int first = help.Browser->textCursor().position();
  int rounds = 0;
  while (help.Find(QStringLiteral("csv")) && help.Browser->textCursor().position() != first)
    ++rounds;
  EXPECT_GT(rounds, 0);  // more than one place, and back to the first one
  EXPECT_FALSE(help.Find(QStringLiteral("載っていない語句")));
  EXPECT_EQ(help.FindResult->text(), QStringLiteral("見つかりません"));
  EXPECT_EQ(help.Browser->textCursor().selectedText(), QStringLiteral("CSV"));
  // F1 again brings the same window back.
  help.close();
  f.HelpAction->trigger();
  EXPECT_EQ(f.Help, &help);
  EXPECT_TRUE(help.isVisible());
  help.close();
  f.activateWindow();
  QApplication::processEvents();

  // The version box names the version, the data folder, the settings file and the licences.
  f.AboutAction->trigger();
  ASSERT_EQ(BoxesWith(QMessageBox::Information).size(), 1u);
  const QString about = BoxesWith(QMessageBox::Information)[0].text;
  for (const QString& part :
       {QString::fromStdString(dir.path().string()), WindowSettings()->fileName(),
        QStringLiteral("LGPL-3.0"), QStringLiteral("libcurl"), QStringLiteral("libzip"),
        QStringLiteral("ICU"), QStringLiteral("QtKeychain")}) {
    EXPECT_TRUE(about.contains(part)) << part.toStdString();
  }

  // F5 starts the data update (from a folder that is not there: it ends at once), Esc stops
  // a run; Ctrl+Q closes the window.
  const std::string missing = "file://" + (dir.path() / "none" / "k_data").string() + "/";
  WindowSettings()->setValue(QLatin1String(kQuoteUrlKey), QString::fromStdString(missing));
  QTest::keyClick(&f, Qt::Key_F5);
  ASSERT_TRUE(f.RunActive() || !BoxesWith(QMessageBox::Critical).empty());
  QTest::keyClick(&f, Qt::Key_Escape);
  ASSERT_TRUE(WaitUntil([&] { return !f.RunActive(); }, 60000));
  QTest::keyClick(&f, Qt::Key_Q, Qt::ControlModifier);
  EXPECT_FALSE(f.isVisible());
}

// ---------------------------------------------------------------------------------------------
// Keys

TEST_F(WindowTest, EnterPressesAFocusedButtonAndRunsThePredictionFromTheChooser) {
  WritePageFile("tcode.dat", {"1301;;極洋", "7203;;トヨタ自動車"});
  TForm1& f = MakeForm();
  f.show();
  f.PageControl1->setCurrentWidget(f.TabSheet2);
  QApplication::processEvents();
  int clicks = 0;
  QObject::connect(f.TabSheet2->Button2, &QPushButton::clicked, [&] { ++clicks; });
  f.TabSheet2->Button2->setFocus();
  QTest::keyClick(f.TabSheet2->Button2, Qt::Key_Return);
  EXPECT_EQ(clicks, 1);
  ASSERT_TRUE(WaitUntil([&] { return !f.RunActive(); }));
  boxes.clear();

  // A typed code of one stock counts as picked; Enter starts the run (which fails here for
  // want of a store, through the error box).
  f.TabSheet2->ComboBox1->lineEdit()->setFocus();
  f.TabSheet2->ComboBox1->setEditText(QStringLiteral("7203"));
  EXPECT_EQ(f.TabSheet2->PickedStockIndex(), 1);
  QTest::keyClick(f.TabSheet2->ComboBox1->lineEdit(), Qt::Key_Return);
  EXPECT_TRUE(f.RunActive() || !boxes.empty());
  ASSERT_TRUE(WaitUntil([&] { return !f.RunActive(); }));
  ASSERT_EQ(BoxesWith(QMessageBox::Critical).size(), 1u);

  // Nothing picked: Enter runs nothing.
  boxes.clear();
  f.TabSheet2->ComboBox1->setEditText(QStringLiteral("存在しない"));
  QTest::keyClick(f.TabSheet2->ComboBox1->lineEdit(), Qt::Key_Return);
  EXPECT_FALSE(f.RunActive());
  QApplication::processEvents();
  EXPECT_TRUE(boxes.empty());
}

TEST_F(WindowTest, AClickOnTheButtonWhileTheSearchPopupIsOpenIsNotLost) {
  WritePageFile("tcode.dat", {"1301;;極洋", "7203;;トヨタ自動車"});
  TForm1& f = MakeForm();
  f.show();
  f.PageControl1->setCurrentWidget(f.TabSheet2);
  f.activateWindow();
  QApplication::processEvents();
  f.TabSheet2->ComboBox1->setFocus();
  QTest::keyClicks(f.TabSheet2->ComboBox1->lineEdit(), QStringLiteral("1301"));
  QAbstractItemView* popup = f.TabSheet2->ComboBox1->completer()->popup();
  ASSERT_TRUE(popup->isVisible());
  int clicks = 0;
  QObject::connect(f.TabSheet2->Button2, &QPushButton::clicked, [&] { ++clicks; });
  // The press outside the popup goes to the popup, as the platform delivers it.
  const QPoint global = f.TabSheet2->Button2->mapToGlobal(f.TabSheet2->Button2->rect().center());
  QMouseEvent press(QEvent::MouseButtonPress, popup->mapFromGlobal(global), global, Qt::LeftButton,
                    Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(popup, &press);
  ASSERT_TRUE(WaitUntil([&] { return clicks == 1; }, 3000));
  EXPECT_FALSE(popup->isVisible());
  EXPECT_EQ(f.TabSheet2->PickedStockIndex(), 0);
  ASSERT_TRUE(WaitUntil([&] { return !f.RunActive(); }));
}

// ---------------------------------------------------------------------------------------------
// Quote server address

class QuoteUrlFieldTest : public WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    unsetenv("TORIVANE_QUOTE_URL");
  }
  void TearDown() override {
    unsetenv("TORIVANE_QUOTE_URL");
    WindowTest::TearDown();
  }
  void Edit(TForm1& f, const QString& text) {
    f.TabSheet1->QuoteUrlEdit->setFocus();
    f.TabSheet1->QuoteUrlEdit->selectAll();
    QTest::keyClicks(f.TabSheet1->QuoteUrlEdit, text);
    QTest::keyClick(f.TabSheet1->QuoteUrlEdit, Qt::Key_Return);
  }
};

TEST_F(QuoteUrlFieldTest, ShowsTheAddressInUseAndWhereItCameFrom) {
  TForm1& f = MakeForm();
  f.show();
  EXPECT_EQ(f.TabSheet1->QuoteUrlEdit->text(), QString::fromLatin1(kDefaultQuoteUrl));
  EXPECT_EQ(f.TabSheet1->QuoteUrlSourceLabel->text(), QStringLiteral("(既定)"));

  // An edit is saved and used from then on, also after a restart.
  Edit(f, QStringLiteral("http://quotes.example/k_data"));
  EXPECT_EQ(WindowSettings()->value(QLatin1String(kQuoteUrlKey)).toString(),
            QStringLiteral("http://quotes.example/k_data"));
  EXPECT_EQ(f.TabSheet1->QuoteUrlEdit->text(), QStringLiteral("http://quotes.example/k_data/"));
  EXPECT_EQ(f.TabSheet1->QuoteUrlSourceLabel->text(), QStringLiteral("(保存済み)"));
  form.reset();
  EXPECT_EQ(MakeForm().TabSheet1->QuoteUrlSourceLabel->text(), QStringLiteral("(保存済み)"));

  // The environment and the command line win for their run.
  setenv("TORIVANE_QUOTE_URL", "https://env.example/k/", 1);
  EXPECT_EQ(MakeForm().TabSheet1->QuoteUrlEdit->text(), QStringLiteral("https://env.example/k/"));
  EXPECT_EQ(form->TabSheet1->QuoteUrlSourceLabel->text(), QStringLiteral("(環境変数)"));
  StartOptions options;
  options.quoteUrl = "file:///srv/k_data/";
  EXPECT_EQ(MakeForm(options).TabSheet1->QuoteUrlEdit->text(),
            QStringLiteral("file:///srv/k_data/"));
  EXPECT_EQ(form->TabSheet1->QuoteUrlSourceLabel->text(), QStringLiteral("(コマンドライン)"));

  // Emptied: back to the default.
  unsetenv("TORIVANE_QUOTE_URL");
  TForm1& last = MakeForm();
  last.show();
  Edit(last, QString());
  QTest::keyClick(last.TabSheet1->QuoteUrlEdit, Qt::Key_Backspace);
  QTest::keyClick(last.TabSheet1->QuoteUrlEdit, Qt::Key_Return);
  EXPECT_EQ(last.TabSheet1->QuoteUrlSourceLabel->text(), QStringLiteral("(既定)"));
  EXPECT_FALSE(WindowSettings()->contains(QLatin1String(kQuoteUrlKey)));
}

TEST_F(QuoteUrlFieldTest, AnAddressOfAnotherKindIsRefusedBeforeTheRun) {
  TForm1& f = MakeForm();
  f.show();
  Edit(f, QStringLiteral("ftp://quotes.example/k_data/"));
  EXPECT_TRUE(
      f.StatusBar1->currentMessage().contains(QStringLiteral("http://、https:// または file://")));
  f.TabSheet1->Button1->click();
  EXPECT_FALSE(f.RunActive());
  ASSERT_EQ(BoxesWith(QMessageBox::Critical).size(), 1u);
  EXPECT_TRUE(boxes[0].text.contains(QStringLiteral("ftp://quotes.example/k_data/")));
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "page"));
}

}  // namespace
}  // namespace torivane
