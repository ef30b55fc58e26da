// The two long runs from the window: prediction and data update on a worker thread.
#include <QAction>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QStatusBar>
#include <QTabWidget>
#include <QTest>
#include <QTreeWidget>

#include <algorithm>
#include <chrono>

#include "base/clock_text.h"
#include "base/record.h"
#include "market/quote_gen.h"
#include "tests/app/form_fixture.h"
#include "tests/support/file_bytes.h"
#include "tests/support/http_server.h"
#include "update/update_run.h"

namespace torivane {
namespace {

using namespace std::chrono_literals;
using testdata::ReadFileBytes;

// Uses the throwing overload of std::filesystem::exists, so a path that cannot be examined fails
// the test with an exception instead of reading as absent.
bool FileExists(const std::filesystem::path& p) { return std::filesystem::exists(p); }

// ---------------------------------------------------------------------------------------------
// Prediction

TEST_F(FormTest, PredictionRunsToTheResultTab) {
  // Thirty stocks over 250 days: the second count is the number of dates, as the 30-date store
  // below and the 150-day warning in the next test bear out.
  WriteGeneratedStore(30, 250);
  TForm1& f = MakeForm();
  f.show();
  QApplication::processEvents();
  // Picks the fifth stock, so the check on PickedCode after the run can match it against
  // CodeList[4].
  f.TabSheet2->ComboBox1->setCurrentIndex(4);
  ASSERT_EQ(f.TabSheet2->PickedStockIndex(), 4);

  // The checks right after the click need the run to be active as soon as click() returns, before
  // any event is processed.
  f.TabSheet2->Button2->click();
  // Both buttons stay disabled until the run is over, so no second run can start.
  EXPECT_TRUE(f.RunActive());
  EXPECT_FALSE(f.TabSheet1->Button1->isEnabled());
  EXPECT_FALSE(f.TabSheet2->Button2->isEnabled());
  // The wait keeps polling until the run ends; every check below looks at the window only after
  // that.
  ASSERT_TRUE(WaitUntil([&] { return !f.RunActive(); }, 60000));

  EXPECT_TRUE(BoxesWith(QMessageBox::Critical).empty());
  const auto infos = BoxesWith(QMessageBox::Information);
  ASSERT_EQ(infos.size(), 1u);
  EXPECT_EQ(infos[0].text, QStringLiteral("予想計算完了"));
  EXPECT_TRUE(f.StatusBar1->currentMessage().endsWith(QStringLiteral(" 計算完了")));
  // The pattern string fixes the length: 19 characters of date and time, a space and 計算完了 make 24,
  // so a status with any other timestamp width fails here.
  EXPECT_EQ(f.StatusBar1->currentMessage().size(),
            QStringLiteral("yyyy/mm/dd hh:nn:ss 計算完了").size());
  // A finished prediction switches the window to the result tab.
  EXPECT_EQ(f.PageControl1->currentWidget(), f.TabSheet3);
  EXPECT_EQ(f.TabSheet3->ListView1->topLevelItemCount(), 20);
  EXPECT_EQ(f.TabSheet3->ListView2->topLevelItemCount(), 20);
  EXPECT_EQ(f.TabSheet3->PickedCode().toStdString(), f.CodeList[4].code);
  EXPECT_TRUE(f.TabSheet3->Label3->text().startsWith(QStringLiteral("銘柄 ")));
  EXPECT_TRUE(f.TabSheet1->Button1->isEnabled());
  EXPECT_TRUE(f.TabSheet2->Button2->isEnabled());
  // The result file exists only after a run that completed; the error and stop tests below check
  // its absence or its unchanged contents.
  EXPECT_TRUE(FileExists(dir.path() / "cresult.dat"));
}

TEST_F(FormTest, PredictionOnTooLittleHistorySaysSo) {
  // 150 days of history, fewer than the prediction asks for: it still completes and fills the
  // list, and the information box adds the warning.
  WriteGeneratedStore(25, 150);
  TForm1& f = MakeForm();
  f.show();
  QApplication::processEvents();
  f.TabSheet2->ComboBox1->setCurrentIndex(0);
  f.TabSheet2->Button2->click();
  ASSERT_TRUE(WaitUntil([&] { return !f.RunActive(); }, 60000));
  const auto infos = BoxesWith(QMessageBox::Information);
  ASSERT_EQ(infos.size(), 1u);
  EXPECT_TRUE(infos[0].text.startsWith(
      QStringLiteral("予想計算完了\n注意: 保存データは 150 日分しかありません。")))
      << infos[0].text.toStdString();
  // The warning names a second count of days besides the store's 150; only that it appears in the
  // text is checked.
  EXPECT_TRUE(infos[0].text.contains(QStringLiteral("199 日分")));
  EXPECT_EQ(f.TabSheet3->ListView1->topLevelItemCount(), 20);
}

TEST_F(FormTest, PredictionWithoutAChosenStockShowsAnError) {
  WriteGeneratedStore(25, 250);
  TForm1& f = MakeForm();
  f.show();
  QApplication::processEvents();
  // -1 means no entry in the combo box is chosen; the click still starts a run, which ends in the
  // error box.
  ASSERT_EQ(f.TabSheet2->PickedStockIndex(), -1);
  f.TabSheet2->Button2->click();
  ASSERT_TRUE(WaitUntil([&] { return !f.RunActive(); }, 30000));
  const auto errors = BoxesWith(QMessageBox::Critical);
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_TRUE(errors[0].text.contains(QStringLiteral("銘柄が選択されていません")));
  EXPECT_TRUE(BoxesWith(QMessageBox::Information).empty());
  EXPECT_FALSE(FileExists(dir.path() / "cresult.dat"));
  // After a failure the window stays on the first tab instead of switching to the results.
  EXPECT_EQ(f.PageControl1->currentWidget(), f.TabSheet1);
  EXPECT_EQ(f.StatusBar1->currentMessage(), QStringLiteral("予想計算を完了できませんでした"));
  // The button is enabled again once the failed run is over.
  EXPECT_TRUE(f.TabSheet2->Button2->isEnabled());
}

// Ctrl+R before the first data update points to the update, and starts no run.
TEST_F(FormTest, PredictionOnAnEmptyStorePointsToTheDataUpdate) {
  TForm1& f = MakeForm();
  f.show();
  QApplication::processEvents();
  // Nothing is written to the folder, so the store is empty; triggering the action must start no
  // run at all, so RunActive is false at once.
  f.PredictAction->trigger();
  EXPECT_FALSE(f.RunActive());
  const auto errors = BoxesWith(QMessageBox::Critical);
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_TRUE(errors[0].text.contains(QStringLiteral("「データ更新」")))
      << errors[0].text.toStdString();
  // The empty-store message must not fall through to the no-stock-chosen error.
  EXPECT_FALSE(errors[0].text.contains(QStringLiteral("銘柄が選択されていません")));
}

TEST_F(FormTest, PredictionForACodeBelowOneDoesNothingVisible) {
  // Lines in the code;;name form; the second entry has code 0, the case this test picks.
  WritePageFile("tcode.dat", {"1301;;極洋", "0;;コードなし", "7203;;トヨタ自動車"});
  WritePageFile("ldate.dat", {"2026/12/11"});
  TForm1& f = MakeForm();
  // FormShow is called directly instead of show() before the combo box is used.
  f.FormShow();
  f.TabSheet2->ComboBox1->setCurrentIndex(1);
  f.TabSheet2->Button2->click();
  ASSERT_TRUE(WaitUntil([&] { return !f.RunActive(); }, 30000));
  // A code below one ends the run without a box, a status text, a tab switch or a result file.
  EXPECT_TRUE(boxes.empty());
  EXPECT_TRUE(f.StatusBar1->currentMessage().isEmpty());
  EXPECT_EQ(f.PageControl1->currentWidget(), f.TabSheet1);
  EXPECT_FALSE(FileExists(dir.path() / "cresult.dat"));
}

// ---------------------------------------------------------------------------------------------
// Data update

// A year of daily archives ending today for a small market, served from a folder.
market::MarketYear WriteSampleMarket(const std::filesystem::path& root, int stocks) {
  market::MarketParams params;
  params.stocks = stocks;
  params.seed = 11;
  // The fixed seed makes the market the same on every run; it ends at today's date so the update
  // finds its days in the range it fetches.
  return market::WriteMarketYear(root, LocalToday(), params);
}

TEST_F(FormTest, DataUpdateFromAFileMarketRefreshesTheWindow) {
  testdata::TempDir marketDir("torivane-market");
  const market::MarketYear sample = WriteSampleMarket(marketDir.path() / "k_data", 25);
  StartOptions options;
  // A file URL with a trailing slash; the window fetches the archives from the folder directly,
  // with no server.
  options.quoteUrl = "file://" + (marketDir.path() / "k_data").string() + "/";
  TForm1& f = MakeForm(options);
  f.show();
  QApplication::processEvents();

  f.TabSheet1->Button1->click();
  EXPECT_FALSE(f.TabSheet1->Button1->isEnabled());
  EXPECT_FALSE(f.TabSheet2->Button2->isEnabled());
  ASSERT_TRUE(WaitUntil([&] { return !f.RunActive(); }, 120000));

  EXPECT_TRUE(BoxesWith(QMessageBox::Critical).empty());
  const auto infos = BoxesWith(QMessageBox::Information);
  ASSERT_EQ(infos.size(), 1u);
  EXPECT_TRUE(infos[0].text.startsWith(QStringLiteral("データ更新完了\n新しい取引日: ")))
      << infos[0].text.toStdString();
  EXPECT_TRUE(infos[0].text.contains(QStringLiteral("最新の取引日: ")));
  EXPECT_TRUE(f.StatusBar1->currentMessage().endsWith(QStringLiteral(" データ更新完了")));
  // The refresh after the run shows the new store.
  EXPECT_EQ(f.TabSheet1->Label2->text().toStdString(), "銘柄数：     25");
  // Another market than the sample market's: nothing says it is simulated.
  EXPECT_FALSE(f.TabSheet1->SampleStoreLabel->isVisible());
  EXPECT_EQ(f.windowTitle(), QStringLiteral("Torivane"));
  EXPECT_EQ(f.TabSheet2->ComboBox1->count(), 25);
  // The date list matches the sample market day for day, with the same first date.
  EXPECT_EQ(f.DateList.size(), sample.days.size());
  EXPECT_EQ(f.DateList.front(), DateText(sample.days.front()));
  EXPECT_TRUE(f.TabSheet1->Button1->isEnabled());
  EXPECT_TRUE(f.TabSheet2->Button2->isEnabled());

  // The new store is usable at once by a prediction.
  f.TabSheet2->ComboBox1->setCurrentIndex(0);
  f.TabSheet2->Button2->click();
  ASSERT_TRUE(WaitUntil([&] { return !f.RunActive(); }, 60000));
  EXPECT_TRUE(BoxesWith(QMessageBox::Critical).empty());
  EXPECT_EQ(f.TabSheet3->ListView1->topLevelItemCount(), 20);
}

// A day the server fails on: the store stays, the window asks whether to take the days that
// were had (No by default), and on Yes a second run builds the store without that day.
TEST_F(FormTest, DataUpdateWithAFailedDayAsksBeforeTakingAPartialStore) {
  testdata::TempDir marketDir("torivane-market");
  const market::MarketYear sample = WriteSampleMarket(marketDir.path() / "k_data", 21);
  testdata::HttpServer server(marketDir.path());
  const std::string broken = "/k_data/" + market::ArchiveRelativePath(sample.days[2]);
  // Only the third trading day's archive fails, with HTTP 500; the others are served normally.
  server.SetReply(broken, testdata::HttpReply::kServerError);
  // The previous store is 21 stocks over 30 days; its ldate.dat bytes are kept to show the failed
  // run left it untouched.
  WriteGeneratedStore(21, 30);  // the previous store
  const std::string before = ReadFileBytes(dir.path() / "page" / "ldate.dat");
  StartOptions options;
  options.quoteUrl = server.Url() + "k_data/";
  TForm1& f = MakeForm(options);
  f.show();
  QApplication::processEvents();

  // The fixture answers No to the question box.
  answerYes = false;
  f.TabSheet1->Button1->click();
  ASSERT_TRUE(WaitUntil([&] { return !f.RunActive(); }, 120000));
  auto questions = BoxesWith(QMessageBox::Question);
  ASSERT_EQ(questions.size(), 1u);
  const QString failedLine =
      QString::fromStdString(DateText(sample.days[2]) + "  サーバーの応答が HTTP 500 でした");
  EXPECT_TRUE(questions[0].text.startsWith(
      QStringLiteral("データを更新できませんでした。1 "
                     "日分を取得できませんでした。以前のデータはそのままです。\n")))
      << questions[0].text.toStdString();
  EXPECT_TRUE(questions[0].text.contains(failedLine));
  EXPECT_TRUE(questions[0].text.contains(QString::fromStdString("取得元: " + *options.quoteUrl)));
  EXPECT_TRUE(
      questions[0].text.endsWith(QStringLiteral("\n\n取得できた日だけでデータを更新しますか？")));
  EXPECT_TRUE(f.StatusBar1->currentMessage().endsWith(QStringLiteral(" データ更新失敗")));
  EXPECT_TRUE(BoxesWith(QMessageBox::Information).empty());
  // Answering No writes nothing: the file is byte for byte the same and the window still shows 30
  // dates.
  EXPECT_EQ(ReadFileBytes(dir.path() / "page" / "ldate.dat"), before);
  EXPECT_EQ(f.DateList.size(), 30u);

  answerYes = true;
  // Cleared so the counts below cover only the second click.
  boxes.clear();
  f.TabSheet1->Button1->click();
  // Answering Yes leads to a second run; the wait is first on its information box, which only that
  // run shows, then on the run's end.
  ASSERT_TRUE(WaitUntil([&] { return !BoxesWith(QMessageBox::Information).empty(); }, 120000));
  ASSERT_TRUE(WaitUntil([&] { return !f.RunActive(); }));
  // The first run still asks exactly once on the second click.
  EXPECT_EQ(BoxesWith(QMessageBox::Question).size(), 1u);
  const auto infos = BoxesWith(QMessageBox::Information);
  ASSERT_EQ(infos.size(), 1u);
  EXPECT_TRUE(
      infos[0].text.startsWith(QStringLiteral("データ更新完了\n1 日分を取得できませんでした。")))
      << infos[0].text.toStdString();
  EXPECT_TRUE(infos[0].text.contains(failedLine));
  EXPECT_TRUE(f.StatusBar1->currentMessage().endsWith(QStringLiteral(" データ更新完了")));
  EXPECT_EQ(f.DateList.size(), sample.days.size() - 1);
  // The failed day is absent, so the new store has one date fewer than the market.
  EXPECT_EQ(std::count(f.DateList.begin(), f.DateList.end(), DateText(sample.days[2])), 0);
  EXPECT_EQ(f.TabSheet1->Label2->text().toStdString(), "銘柄数：     21");
}

// Nothing to be had from the address: a warning, no question, the store as it was.
TEST_F(FormTest, DataUpdateFromAWrongAddressWarnsAndKeepsTheStore) {
  WriteGeneratedStore(21, 30);
  const std::string before = ReadFileBytes(dir.path() / "page" / "stock.dat");
  StartOptions options;
  // A folder that does not exist, so no day at all can be fetched.
  options.quoteUrl = "file:///nonexistent/k_data/";
  TForm1& f = MakeForm(options);
  f.show();
  QApplication::processEvents();
  f.TabSheet1->Button1->click();
  ASSERT_TRUE(WaitUntil([&] { return !f.RunActive(); }, 120000));
  const auto warnings = BoxesWith(QMessageBox::Warning);
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_TRUE(warnings[0].text.contains(
      QStringLiteral("file:///nonexistent/k_data/ "
                     "からデータを1日分も取得できませんでした。アドレスを確認してください")))
      << warnings[0].text.toStdString();
  // The warning is the only box: with nothing fetched, there is no question about a partial store.
  EXPECT_EQ(boxes.size(), 1u);
  // The stock file is the same as before the run.
  EXPECT_EQ(ReadFileBytes(dir.path() / "page" / "stock.dat"), before);
  EXPECT_EQ(f.DateList.size(), 30u);
}

// The number of requests in flight is the saved setting, read at each run's start.
TEST_F(FormTest, DataUpdateAsksAsManyDaysAtOnceAsTheSettingSays) {
  testdata::TempDir marketDir("torivane-market");
  WriteSampleMarket(marketDir.path() / "k_data", 21);
  StartOptions options;
  TForm1& f = MakeForm(options);
  f.show();
  QApplication::processEvents();
  // 0 comes first so the unset case runs before the loop writes the setting; the value written at
  // 1 stays for later runs.
  for (const int connections : {0, 1}) {  // 0: not set
    SCOPED_TRACE(connections);
    if (connections > 0) WindowSettings()->setValue(QLatin1String(kConnectionsKey), connections);
    // The page folder is removed so each pass starts with no store and fetches the whole year.
    std::filesystem::remove_all(dir.path() / "page");
    testdata::HttpServer server(marketDir.path());
    // Answers that take a while, so requests sent at once overlap at the server.
    server.SetDelay(std::chrono::milliseconds(3), std::chrono::milliseconds(3));
    f.TabSheet1->QuoteUrlEdit->setText(QString::fromStdString(server.Url() + "k_data/"));
    // Marked modified as typing would leave it, so the edited address is the one used.
    f.TabSheet1->QuoteUrlEdit->setModified(true);
    f.TabSheet1->Button1->click();
    ASSERT_TRUE(WaitUntil([&] { return !f.RunActive(); }, 120000));
    EXPECT_TRUE(BoxesWith(QMessageBox::Information).size() == 1u);
    boxes.clear();
    if (connections == 1) {
      // A setting of 1 keeps exactly one request in flight at a time.
      EXPECT_EQ(server.MaxInFlight(), 1);
    } else {
      EXPECT_GT(server.MaxInFlight(), 1);
      // With no setting the run sends several at once, at most four.
      EXPECT_LE(server.MaxInFlight(), 4);
    }
  }
}

TEST_F(FormTest, ClosingDuringADataUpdateStopsItAndWritesNothing) {
  testdata::TempDir marketDir("torivane-market");
  WriteSampleMarket(marketDir.path() / "k_data", 21);
  testdata::HttpServer server(marketDir.path());
  // The first request (the run date) never gets an answer, so the run is caught mid-transfer.
  const std::string target = "/k_data/" + market::ArchiveRelativePath(LocalToday());
  // The stalled answer keeps the run waiting on its first day, so closing catches it mid-transfer.
  server.SetReply(target, testdata::HttpReply::kStall);
  StartOptions options;
  options.quoteUrl = server.Url() + "k_data/";
  TForm1& f = MakeForm(options);
  f.show();
  QApplication::processEvents();

  f.TabSheet1->Button1->click();
  // The server must have seen the request before the window is closed, or the close would not land
  // mid-transfer.
  ASSERT_TRUE(server.WaitForRequest(target, 30s));
  ASSERT_TRUE(f.RunActive());
  // The run's progress text reaches the status bar while the window stays responsive.
  const QString progress = QString::fromStdString(UpdateProgressText(LocalToday()));
  // The status text is checked against the exact text UpdateProgressText gives for today, which
  // only arrives while the window's loop runs.
  ASSERT_TRUE(WaitUntil([&] { return f.StatusBar1->currentMessage() == progress; }));
  QElapsedTimer timer;
  timer.start();
  f.close();
  // Closing must stop the stalled run promptly instead of waiting out the transfer.
  EXPECT_LT(timer.elapsed(), 20000);
  QApplication::processEvents();
  EXPECT_FALSE(f.RunActive());
  EXPECT_TRUE(boxes.empty());
  // A stopped update writes none of the three store files.
  EXPECT_FALSE(FileExists(dir.path() / "page" / "tcode.dat"));
  EXPECT_FALSE(FileExists(dir.path() / "page" / "ldate.dat"));
  EXPECT_FALSE(FileExists(dir.path() / "page" / "stock.dat"));
}

TEST_F(FormTest, ProgressShowsDaysAndBytesAndStopCancelsTheUpdate) {
  testdata::TempDir marketDir("torivane-market");
  const market::MarketYear sample = WriteSampleMarket(marketDir.path() / "k_data", 21);
  testdata::HttpServer server(marketDir.path());
  // The newest trading day sends half its archive, then nothing more.
  const std::string target = "/k_data/" + market::ArchiveRelativePath(sample.days.front());
  // Half the archive arrives and then the body stalls, so the progress bar shows bytes arriving
  // for a day in flight.
  server.SetReply(target, testdata::HttpReply::kStallBody);
  StartOptions options;
  options.quoteUrl = server.Url() + "k_data/";
  TForm1& f = MakeForm(options);
  f.show();
  QApplication::processEvents();
  // Bar and stop button are hidden while no run is active.
  EXPECT_TRUE(f.ProgressBar1->isHidden());
  EXPECT_TRUE(f.StopButton->isHidden());

  f.TabSheet1->Button1->click();
  ASSERT_TRUE(server.WaitForRequest(target, 30s));
  // "n / N" days, and the days in flight with their bytes arriving.
  ASSERT_TRUE(
      WaitUntil([&] { return f.ProgressBar1->text().contains(QStringLiteral("日分受信中")); }));
  EXPECT_TRUE(f.ProgressBar1->isVisible());
  EXPECT_EQ(f.ProgressBar1->maximum(), kUpdateCalendarDays);
  // The text starts with the bar's value and the day total, then the days receiving with their
  // kilobytes.
  EXPECT_TRUE(f.ProgressBar1->text().startsWith(QString::number(f.ProgressBar1->value()) +
                                                QStringLiteral(" / 365")))
      << f.ProgressBar1->text().toStdString();
  EXPECT_TRUE(f.ProgressBar1->text().contains(QStringLiteral(" KB")))
      << f.ProgressBar1->text().toStdString();
  EXPECT_TRUE(f.StopButton->isVisible());

  // Stopping ends the run without a box, with its own status text, and hides the bar and the
  // button again.
  f.StopButton->click();
  ASSERT_TRUE(WaitUntil([&] { return !f.RunActive(); }, 20000));
  QApplication::processEvents();
  EXPECT_TRUE(boxes.empty());
  EXPECT_EQ(f.StatusBar1->currentMessage(), QStringLiteral("データ更新を中止しました"));
  EXPECT_TRUE(f.ProgressBar1->isHidden());
  EXPECT_TRUE(f.StopButton->isHidden());
  EXPECT_TRUE(f.TabSheet1->Button1->isEnabled());
  EXPECT_TRUE(f.TabSheet2->Button2->isEnabled());
  // As with closing, a stopped update leaves the folder without store files.
  EXPECT_FALSE(FileExists(dir.path() / "page" / "tcode.dat"));
  EXPECT_FALSE(FileExists(dir.path() / "page" / "stock.dat"));
}

// Every stopped run says so in the status bar, and no count it reported after the stop
// covers that: the scan, and the chance level that follows a prediction.
TEST_F(FormTest, AStoppedScanOrChanceRunSaysItStopped) {
  // 300 stocks make each run last long enough to be stopped part-way.
  WriteGeneratedStore(300, 250);
  TForm1& f = MakeForm();
  f.show();
  QApplication::processEvents();
  const QString stopping = QStringLiteral("中止しています。。");
  auto stopAndWait = [&] {
    f.StopButton->click();
    // While the stop is under way the status must stay on the stopping text; a report queued
    // before the stop that replaced it would fail here.
    while (f.RunActive()) {
      QApplication::processEvents(QEventLoop::AllEvents, 5);
      if (f.RunActive()) {
        ASSERT_EQ(f.StatusBar1->currentMessage(), stopping);
      }
    }
  };

  f.PageControl1->setCurrentWidget(f.TabSheet4);
  f.TabSheet4->ScanButton->click();
  ASSERT_TRUE(WaitUntil(
      [&] { return f.StatusBar1->currentMessage().startsWith(QStringLiteral("市場スキャン中")); },
      60000));
  // The scan is stopped once its progress text shows it under way.
  stopAndWait();
  EXPECT_EQ(f.StatusBar1->currentMessage(), QStringLiteral("市場スキャンを中止しました"));

  f.TabSheet2->ComboBox1->setCurrentIndex(4);
  f.TabSheet2->Button2->click();
  // The chance-level text appears only after the prediction part has finished, so the stop lands
  // in the chance run.
  ASSERT_TRUE(WaitUntil(
      [&] { return f.StatusBar1->currentMessage().startsWith(QStringLiteral("偶然水準計算中")); },
      60000));
  stopAndWait();
  EXPECT_EQ(f.StatusBar1->currentMessage(), QStringLiteral("偶然水準計算を中止しました"));
  // The prediction's 20 rows stay shown after the chance run is stopped.
  EXPECT_EQ(f.TabSheet3->ListView1->topLevelItemCount(), 20);
  EXPECT_TRUE(BoxesWith(QMessageBox::Critical).empty());
}

TEST_F(FormTest, PredictionProgressCountsStocksAndStopLeavesTheResultFile) {
  WriteGeneratedStore(300, 250);
  SaveLines(dir.path() / "cresult.dat", {"kept"});
  TForm1& f = MakeForm();
  f.show();
  QApplication::processEvents();
  f.TabSheet2->ComboBox1->setCurrentIndex(4);
  int lastTotal = 0;
  // The largest total shown: the chance level that follows a prediction counts rotations.
  QObject::connect(f.ProgressBar1, &QProgressBar::valueChanged,
                   [&] { lastTotal = std::max(lastTotal, f.ProgressBar1->maximum()); });
  f.TabSheet2->Button2->click();
  // Stop is clicked right after the start, so the first run ends before writing any result.
  f.StopButton->click();
  ASSERT_TRUE(WaitUntil([&] { return !f.RunActive(); }, 60000));
  QApplication::processEvents();
  EXPECT_TRUE(BoxesWith(QMessageBox::Information).empty());
  EXPECT_EQ(f.StatusBar1->currentMessage(), QStringLiteral("予想計算を中止しました"));
  // The stopped run left the old result file as it was.
  EXPECT_EQ(LoadLines(dir.path() / "cresult.dat"), Lines{"kept"});

  // Run to the end: the bar counted stocks.
  f.TabSheet2->Button2->click();
  ASSERT_TRUE(WaitUntil([&] { return !f.RunActive(); }, 60000));
  // 300 is the store's stock count: the largest total shown over both runs, the chance level's
  // included, equals it.
  EXPECT_EQ(lastTotal, 300);
  EXPECT_EQ(BoxesWith(QMessageBox::Information).size(), 1u);
}

}  // namespace
}  // namespace torivane
