// The main window: the menus, the status bar, the four tabs (data update, stock forecast,
// result output, market scan) and the long runs, which go to a worker thread through
// BackgroundRun. The window hands every tab the store it read (one StoreView) and whether a
// run is active; each run's outcome is shown by the tab it belongs to.
#pragma once

#include <QWidget>

#include <array>
#include <filesystem>
#include <functional>
#include <memory>

#include "app/background_run.h"
#include "app/forecast_tab.h"
#include "app/result_tab.h"
#include "app/scan_tab.h"
#include "app/start_options.h"
#include "app/update_tab.h"
#include "app/window_parts.h"
#include "base/textfile.h"
#include "store/stock_list.h"
#include "store/store_view.h"

class QAction;
class QMenuBar;
class QProgressBar;
class QPushButton;
class QStatusBar;
class QTabWidget;

namespace torivane {

class HelpWindow;
class QuoteClient;
struct StoreSeries;  // store/series.h

class TForm1 : public QWidget {
  Q_OBJECT

 public:
  // How the window is built. kWhole makes every tab in the constructor. kFrontTabFirst makes
  // only what the window shows when it first appears (the menus, the status bar and the data
  // update tab, with the other tabs' titles); the other three tabs are made, and the store is
  // read (and the saved quote server address shown, whose password the keyring gives), once
  // the window is on the screen, as soon as control is back in the event loop (the other tabs
  // sooner, when a handler runs). The program starts this way, so that its window appears as
  // soon as it can.
  enum class Build { kWhole, kFrontTabFirst };

  explicit TForm1(const StartOptions& options = {}, QWidget* parent = nullptr,
                  Build build = Build::kWhole);
  ~TForm1() override;

  QMenuBar* MainMenu = nullptr;
  QAction* CsvAction = nullptr;   // ファイル: CSV出力 (Ctrl+E), of the result or the scan tab
  QAction* QuitAction = nullptr;  // ファイル: 終了 (Ctrl+Q)
  QAction* UpdateAction = nullptr;   // 操作: データ更新 (F5)
  QAction* PredictAction = nullptr;  // 操作: 計算実行 (Ctrl+R)
  QAction* ScanAction = nullptr;     // 操作: スキャン実行
  QAction* StopAction = nullptr;     // 操作: 中止 (Esc)
  QAction* HelpAction = nullptr;     // ヘルプ: 使い方 (F1)
  QAction* AboutAction = nullptr;    // ヘルプ: バージョン情報
  QStatusBar* StatusBar1 = nullptr;
  QTabWidget* PageControl1 = nullptr;
  // With Build::kFrontTabFirst, TabSheet2 to TabSheet4 stay null until BuildOtherTabs.
  UpdateTab* TabSheet1 = nullptr;        // data update
  ForecastTab* TabSheet2 = nullptr;      // stock forecast
  ResultTab* TabSheet3 = nullptr;        // result output
  ScanTab* TabSheet4 = nullptr;          // market scan
  QProgressBar* ProgressBar1 = nullptr;  // status bar, during a run: "done / total"
  QPushButton* StopButton = nullptr;     // status bar, during a run: cancels it
  HelpWindow* Help = nullptr;            // the help window, once F1 has opened it

  // Data folder (page/ and cresult.dat), the stock list and the trading-day list.
  std::filesystem::path BaseDir;
  StockList CodeList;
  Lines DateList;

  // Handlers. Each may throw; the window runs them through Guard.
  void FormCreate(const StartOptions& options);
  void FormShow();
  // The first show's FormShow waits until the window is on the screen (queued behind the
  // show, it still runs before the window is first painted): reading the store and filling
  // the tabs then no longer delay the window's appearance. Build::kFrontTabFirst implies it;
  // without it the first show reads the store at once.
  void ReadStoreAfterFirstShow() { readStoreAfterShow_ = true; }
  // Makes the stock forecast, result output and market scan tabs when they are not made yet,
  // in the places of the tab row kept for them, and gives them the store read last.
  void BuildOtherTabs();
  // "Torivane", and while the store holds a sample market "Torivane - サンプル市場 (模擬データ)".
  void ShowTitle();
  void Button1Click();
  void Button2Click();
  // The result tab's "計算し直す": the prediction of the stock of the result on the tab again.
  void RecomputeResultClick();
  void ScanButtonClick();
  // Makes the sample market in the data folder and points the address at it.
  void SampleButtonClick();
  // Picks the stock of `code` on the forecast tab and runs its prediction.
  void ScanListDoubleClick(const QString& code);

  // Places the status bar, the tabs and every tab's controls for a client area of `client`
  // (the window below its menu bar); the default size 784 x 601 gives the designed geometry.
  void LayOutControls(const QSize& client);
  // The height of the menu bar above the client area.
  int MenuHeight() const;
  // The client size a first start opens with: the designed width, and the height at which the
  // result tab shows its designed layout whole, the lists with ten rows, beside the tab row
  // and the status bar.
  QSize DefaultClientSize() const;
  // The CSV export of the tab in front: the scan tab's, else the result tab's.
  void CsvActionClick();
  // Shows the Japanese help page in the help window.
  void HelpActionClick();
  // The version, the data folder, the settings file and the licences of the libraries.
  void AboutActionClick();
  // The text of the version box.
  QString AboutText() const;
  // True while a run is under way.
  bool RunActive() const;
  // Reads the lists again (and refreshes the tabs) when another program replaced the store
  // since they were read, or when they could not be read then.
  void ReloadIfStoreChanged();

  // Runs a handler; a failure escaping it is shown in the error box and the program goes
  // on. With `deferBox` the box is shown once control is back in the event loop.
  void Guard(const std::function<void()>& handler, bool deferBox = false);

 protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void BuildControls(Build build);
  void BuildMenus();
  void PlaceWindow();
  int MeasurePageFrame() const;
  int PageFrame() const;
  // What a window made front tab first leaves until it is on the screen, or until a handler
  // runs before: the run controls put in the status bar (which measures what it holds, the
  // hidden stop button's caption among it), the data update tab's labels fitted to their
  // captions and the data folder shown on it. Still before the first paint.
  void CompleteFrontTab();
  // The four tabs, in the order of the tab row (a tab not made yet is null).
  std::array<WindowTab*, 4> Tabs() const;
  // The window's reactions to the signals of the forecast, result and scan tabs.
  void ConnectOtherTabs();
  // Gives every tab the store read last.
  void PublishStore();
  // A run started (true) or ended: the tabs, the run menu items and the status bar's progress
  // bar and stop button follow.
  void ShowRunActive(bool active);
  // Starts `work` as the run named `name` ("市場スキャン"): its failure is said under that name.
  void StartRun(const QString& name, BackgroundRun::Work work);
  void ShowTransfer(qint64 received, qint64 total, int days);
  void StopRun();
  // The end of a run, on the window's thread: the outcome the worker returned, shown.
  void RunFinished(const RunOutcome& outcome);
  // Starts the data update; with allowMissingDays it replaces the store even when some days
  // could not be had.
  void StartUpdate(bool allowMissingDays);
  // Starts the prediction run of the stock at `picked` of the window's stock list.
  void StartPrediction(int picked);
  void ShowOutcome(const UpdateOutcome& outcome);
  void ShowOutcome(const PredictionOutcome& outcome);
  void ShowOutcome(const ChanceOutcome& outcome);
  void ShowOutcome(const ScanOutcome& outcome);
  void ShowOutcome(const SampleOutcome& outcome);

  std::unique_ptr<QuoteClient> client_;
  // The height the tabs take around a page, -1 until it is needed: only the designed size and
  // the result tab's layout use it.
  mutable int pageFrame_ = -1;
  bool shownOnce_ = false;
  // The store as the tabs were last given it: the folder, and the lists and their stamp
  // when the last FormShow read them.
  std::shared_ptr<const StoreView> store_;
  Build build_;
  bool readStoreAfterShow_ = false;  // see ReadStoreAfterFirstShow
  bool frontTabPending_ = false;     // see CompleteFrontTab
  BackgroundRun* run_ = nullptr;     // the run under way, if any
  // The store the last prediction run read; its chance run takes it over.
  std::shared_ptr<StoreSeries> predictionStore_;
  QString runName_;  // of the run under way or the last one
};

}  // namespace torivane
