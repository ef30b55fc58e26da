// The window as a daily tool: resizing, the result lists (sort, copy, tips), keys and the
// quote server address field.
#include <QAbstractItemView>
#include <QClipboard>
#include <QComboBox>
#include <QCompleter>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QStatusBar>
#include <QTabWidget>
#include <QTest>
#include <QTreeWidget>

#include <cstdlib>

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
  ASSERT_EQ(f.size(), QSize(784, 601));
  const QRect designed[] = {f.TabSheet3->ListView1->geometry(), f.TabSheet3->ListView2->geometry(),
                            f.TabSheet3->PaintBox1->geometry(), f.TabSheet3->Label6->geometry(),
                            f.StatusBar1->geometry(),           f.TabSheet3->Label5->geometry()};
  EXPECT_EQ(f.TabSheet3->PaintBox1->size(), QSize(750, 300));

  // The minimum fits 1280 x 800 at 150 %: 853 x 533 logical pixels less title and task bars.
  EXPECT_LE(f.minimumWidth(), 800);
  EXPECT_LE(f.minimumHeight(), 460);
  EXPECT_LT(f.maximumHeight(), QWIDGETSIZE_MAX + 1);

  // Maximised on 1280 x 800: both lists show all 20 rows and share the width; the chart
  // takes the extra width and keeps at least its designed height less the height it lends
  // the lists for the chance and record lines under them.
  f.resize(1280, 800);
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
  EXPECT_GE(f.TabSheet3->PaintBox1->height(), 300 - 15);
  EXPECT_GT(f.TabSheet3->PaintBox1->y(), f.TabSheet3->ListView1->geometry().bottom());
  EXPECT_EQ(f.TabSheet3->Label6->y() + 50, f.TabSheet3->PaintBox1->y());
  EXPECT_EQ(f.StatusBar1->geometry(), QRect(0, 781, 1280, 19));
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

  // Back at the designed size, every control is where it was designed.
  f.resize(784, 601);
  QApplication::processEvents();
  const QRect again[] = {f.TabSheet3->ListView1->geometry(), f.TabSheet3->ListView2->geometry(),
                         f.TabSheet3->PaintBox1->geometry(), f.TabSheet3->Label6->geometry(),
                         f.StatusBar1->geometry(),           f.TabSheet3->Label5->geometry()};
  for (size_t i = 0; i < std::size(designed); ++i) EXPECT_EQ(again[i], designed[i]) << i;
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

TEST_F(WindowTest, CtrlCCopiesTheSelectedRowWithEveryColumn) {
  TForm1& f = MakeFormWithResults();
  QGuiApplication::clipboard()->clear();
  f.TabSheet3->ListView2->setFocus();
  f.TabSheet3->ListView2->setCurrentItem(f.TabSheet3->ListView2->topLevelItem(1));
  QTest::keyClick(f.TabSheet3->ListView2, Qt::Key_C, Qt::ControlModifier);
  EXPECT_EQ(QGuiApplication::clipboard()->text(),
            QStringLiteral("\t1049\t銘柄7\t2  (89.0%)\t3  (51.0%)\n"));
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
