#include "app/form1.h"

#include <QAction>
#include <QCloseEvent>
#include <QComboBox>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QProgressBar>
#include <QPushButton>
#include <QResizeEvent>
#include <QScreen>
#include <QSettings>
#include <QStatusBar>
#include <QStyle>
#include <QStyleOptionTabWidgetFrame>
#include <QTabWidget>
#include <QToolTip>
#include <QTreeWidget>

#include <algorithm>
#include <array>
#include <exception>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>

#include "app/error_display.h"
#include "app/help_window.h"
#include "app/sample_market.h"
#include "base/clock_text.h"
#include "base/program_dir.h"
#include "store/series.h"
#include "store/store_files.h"
#include "update/quote_client.h"
#include "update/quote_url.h"

// The help page and other files built into the program (a static library's resources must
// be registered by name, outside any namespace).
static void InitResources() { Q_INIT_RESOURCE(resources); }

namespace torivane {
namespace {

// The designed client size (below the menu bar), and the least window size: small enough for
// a 1280 x 800 screen at 150 % scaling (853 x 533 logical pixels) with the title bar and a
// task bar.
constexpr QSize kClientSize{784, 601};
constexpr QSize kMinimumSize{640, 440};
constexpr int kStatusBarHeight = 19;
// The titles of the tabs after the data update tab.
constexpr const char* kOtherTabTitles[] = {"株価予想", "結果出力", "市場スキャン"};

}  // namespace

TForm1::TForm1(const StartOptions& options, QWidget* parent, Build build)
    : QWidget(parent), build_(build) {
  InitResources();
  BuildControls(build);
  FormCreate(options);
  // The store is read with the other tabs, after the window appeared.
  if (build == Build::kFrontTabFirst) readStoreAfterShow_ = true;
}

// The run's work must not outlive the form it reads from.
TForm1::~TForm1() { run_->Stop(); }

void TForm1::BuildControls(Build build) {
  setObjectName(QStringLiteral("Form1"));
  setWindowTitle(QStringLiteral("Torivane"));
  setFont(WindowFont());
  setMinimumSize(kMinimumSize);

  StatusBar1 = new QStatusBar(this);
  StatusBar1->setObjectName(QStringLiteral("StatusBar1"));
  StatusBar1->setSizeGripEnabled(false);
  // Shown only during a run, at the right end of the status bar.
  ProgressBar1 = new QProgressBar(StatusBar1);
  ProgressBar1->setObjectName(QStringLiteral("ProgressBar1"));
  ProgressBar1->setFixedSize(220, 15);
  ProgressBar1->setTextVisible(true);
  ProgressBar1->setFormat(QStringLiteral("%v / %m"));
  StopButton = new QPushButton(QStringLiteral("中止(&T)"), StatusBar1);
  StopButton->setObjectName(QStringLiteral("StopButton"));
  StopButton->setFixedSize(50, 17);
  StopButton->setAutoDefault(true);
  ProgressBar1->hide();
  StopButton->hide();
  if (build == Build::kWhole) {
    StatusBar1->addPermanentWidget(ProgressBar1);
    StatusBar1->addPermanentWidget(StopButton);
  }
  frontTabPending_ = build == Build::kFrontTabFirst;

  PageControl1 = new QTabWidget(this);
  PageControl1->setObjectName(QStringLiteral("PageControl1"));
  // The labels are fitted to their captions in the window's font, which the tab takes in the
  // window: at once when the window is made whole, else once it is on the screen.
  TabSheet1 = new UpdateTab(nullptr, /*fitLabelsLater=*/true);
  PageControl1->addTab(TabSheet1, QStringLiteral("データ更新"));
  if (build == Build::kWhole) TabSheet1->FitLabels();
  if (build == Build::kWhole) {
    BuildOtherTabs();
    // The form is designed with the result tab in front; FormCreate brings the first forward.
    PageControl1->setCurrentWidget(TabSheet3);
  } else {
    // Empty pages keep the other tabs' places in the tab row until they are made.
    for (const char* title : kOtherTabTitles)
      PageControl1->addTab(new QWidget, QString::fromUtf8(title));
  }

  run_ = new BackgroundRun(this);
  connect(run_, &BackgroundRun::runningChanged, this,
          [this](bool running) { ShowRunActive(running); });
  connect(run_, &BackgroundRun::progress, this, [this](int done, int total) {
    ProgressBar1->setRange(0, std::max(total, 1));
    ProgressBar1->setValue(std::clamp(done, 0, std::max(total, 1)));
    ProgressBar1->setFormat(QStringLiteral("%v / %m"));
  });
  connect(run_, &BackgroundRun::transfer, this, &TForm1::ShowTransfer);
  connect(StopButton, &QPushButton::clicked, this, &TForm1::StopRun);
  connect(run_, &BackgroundRun::status, this,
          [this](const QString& text) { StatusBar1->showMessage(text); });
  connect(run_, &BackgroundRun::finished, this, &TForm1::RunFinished);
  connect(run_, &BackgroundRun::failed, this, [this](const QString& message) {
    // The bar says how the run ended, not the last count it reached.
    StatusBar1->showMessage(QStringLiteral("%1を完了できませんでした").arg(runName_));
    ShowErrorBox(this, message.toStdString());
    // A run stopped by another program's store replacement leaves the window on the new store.
    Guard([this] { ReloadIfStoreChanged(); });
  });

  auto showStatus = [this](const QString& text) { StatusBar1->showMessage(text); };
  connect(TabSheet1, &UpdateTab::statusMessage, this, showStatus);
  connect(TabSheet1, &UpdateTab::updateRequested, this,
          [this] { Guard([this] { Button1Click(); }); });
  connect(TabSheet1, &UpdateTab::sampleRequested, this,
          [this] { Guard([this] { SampleButtonClick(); }); });

  BuildMenus();
  ShowRunActive(false);
  PlaceWindow();
}

void TForm1::CompleteFrontTab() {
  if (!frontTabPending_) return;
  frontTabPending_ = false;
  StatusBar1->addPermanentWidget(ProgressBar1);
  StatusBar1->addPermanentWidget(StopButton);
  TabSheet1->FitLabels();
  TabSheet1->ShowStore(store_);
}

void TForm1::BuildOtherTabs() {
  if (TabSheet2) return;
  TabSheet2 = new ForecastTab;
  TabSheet3 = new ResultTab;
  TabSheet4 = new ScanTab;
  // After the data update tab, each in the place kept for it (if any).
  const std::array<QWidget*, 3> tabs{TabSheet2, TabSheet3, TabSheet4};
  for (int i = 0; i < 3; ++i) {
    QWidget* kept = PageControl1->widget(i + 1);
    if (kept) PageControl1->removeTab(i + 1);
    PageControl1->insertTab(i + 1, tabs[i], QString::fromUtf8(kOtherTabTitles[i]));
    delete kept;
  }
  // Keyboard order from tab to tab.
  setTabOrder(TabSheet1->QuoteUrlEdit, TabSheet2->ComboBox1);
  setTabOrder(TabSheet2->Button2, TabSheet3->ListView1);
  ConnectOtherTabs();
  // Made with the window, the tabs are given the rest by the constructor and FormShow.
  if (!run_) return;
  const std::array<WindowTab*, 3> made{TabSheet2, TabSheet3, TabSheet4};
  for (WindowTab* tab : made) {
    tab->ShowStore(store_);
    tab->SetRunActive(RunActive());
  }
  LayOutControls(size() - QSize(0, MenuHeight()));
  if (store_->read) TabSheet3->ShowResults();
}

void TForm1::ConnectOtherTabs() {
  auto showStatus = [this](const QString& text) { StatusBar1->showMessage(text); };
  connect(TabSheet2, &ForecastTab::statusMessage, this, showStatus);
  connect(TabSheet3, &ResultTab::statusMessage, this, showStatus);
  connect(TabSheet2, &ForecastTab::predictRequested, this,
          [this] { Guard([this] { Button2Click(); }); });
  connect(TabSheet3, &ResultTab::recomputeRequested, this,
          [this] { Guard([this] { RecomputeResultClick(); }); });
  connect(TabSheet2, &ForecastTab::enterPressed, this, [this] {
    Guard([this] {
      // As the button does: another program's update is read first, so that a stock it
      // brought can be named.
      ReloadIfStoreChanged();
      if (TabSheet2->PickedStockIndex() >= 0) Button2Click();
    });
  });
  connect(TabSheet4, &ScanTab::statusMessage, this, showStatus);
  // The chart found the store replaced since the lists were read.
  connect(
      TabSheet3, &ResultTab::storeChanged, this,
      [this] { Guard([this] { ReloadIfStoreChanged(); }); }, Qt::QueuedConnection);
  connect(TabSheet4, &ScanTab::scanRequested, this,
          [this] { Guard([this] { ScanButtonClick(); }); });
  connect(TabSheet4, &ScanTab::stockActivated, this,
          [this](const QString& code) { Guard([this, code] { ScanListDoubleClick(code); }); });
}

void TForm1::BuildMenus() {
  MainMenu = new QMenuBar(this);
  MainMenu->setObjectName(QStringLiteral("MainMenu"));
  MainMenu->setNativeMenuBar(false);
  auto add = [this](QMenu* menu, const char* name, const QString& text, const QKeySequence& keys,
                    const std::function<void()>& handler) {
    QAction* action = menu->addAction(text);
    action->setObjectName(QString::fromLatin1(name));
    if (!keys.isEmpty()) action->setShortcut(keys);
    action->setShortcutContext(Qt::WindowShortcut);
    connect(action, &QAction::triggered, this, [this, handler] { Guard(handler); });
    return action;
  };
  QMenu* file = MainMenu->addMenu(QStringLiteral("ファイル(&F)"));
  CsvAction = add(file, "CsvAction", QStringLiteral("CSV出力(&E)"),
                  QKeySequence(Qt::CTRL | Qt::Key_E), [this] { CsvActionClick(); });
  file->addSeparator();
  QuitAction = add(file, "QuitAction", QStringLiteral("終了(&X)"),
                   QKeySequence(Qt::CTRL | Qt::Key_Q), [this] { close(); });
  QMenu* run = MainMenu->addMenu(QStringLiteral("操作(&O)"));
  UpdateAction = add(run, "UpdateAction", QStringLiteral("データ更新(&U)"),
                     QKeySequence(Qt::Key_F5), [this] { Button1Click(); });
  PredictAction = add(run, "PredictAction", QStringLiteral("計算実行(&R)"),
                      QKeySequence(Qt::CTRL | Qt::Key_R), [this] { Button2Click(); });
  ScanAction = add(run, "ScanAction", QStringLiteral("スキャン実行(&S)"), QKeySequence(),
                   [this] { ScanButtonClick(); });
  run->addSeparator();
  StopAction = add(run, "StopAction", QStringLiteral("中止(&T)"), QKeySequence(Qt::Key_Escape),
                   [this] { StopRun(); });
  QMenu* help = MainMenu->addMenu(QStringLiteral("ヘルプ(&H)"));
  HelpAction = add(help, "HelpAction", QStringLiteral("使い方(&H)"), QKeySequence(Qt::Key_F1),
                   [this] { HelpActionClick(); });
  AboutAction = add(help, "AboutAction", QStringLiteral("バージョン情報(&A)"), QKeySequence(),
                    [this] { AboutActionClick(); });
}

int TForm1::MenuHeight() const { return MainMenu->sizeHint().height(); }

int TForm1::PageFrame() const {
  if (pageFrame_ < 0) pageFrame_ = MeasurePageFrame();
  return pageFrame_;
}

int TForm1::MeasurePageFrame() const {
  // What the tabs take around a page (the tab row and the frame), from where the style places
  // the page in a tab widget like the window's of the designed size: before the window is
  // shown its own pages have no size. Nothing is shown: a shown probe would need a window of
  // its own on the display.
  class Probe : public QTabWidget {
   public:
    using QTabWidget::initStyleOption;
  };
  Probe probe;
  probe.setFont(PageControl1->font());
  probe.addTab(new QWidget, PageControl1->tabText(0));
  probe.resize(kClientSize);
  probe.ensurePolished();
  QStyleOptionTabWidgetFrame option;
  probe.initStyleOption(&option);
  const QRect page =
      probe.style()->subElementRect(QStyle::SE_TabWidgetTabContents, &option, &probe);
  return std::max(kClientSize.height() - page.height(), 0);
}

QSize TForm1::DefaultClientSize() const {
  // The designed size, made as high as the result tab's layout needs beside the bars.
  const int panel = TabSheet3 ? TabSheet3->DefaultPanelHeight()
                              : ResultTab::DefaultPanelHeightFor(PageControl1->font());
  const int needed = kStatusBarHeight + PageFrame() + panel;
  return {kClientSize.width(), std::max(kClientSize.height(), needed)};
}

void TForm1::StopRun() {
  if (!RunActive()) return;
  run_->Cancel();
  StopButton->setEnabled(false);
  StopAction->setEnabled(false);
  StatusBar1->showMessage(QStringLiteral("中止しています。。"));
}

void TForm1::CsvActionClick() {
  if (PageControl1->currentWidget() == TabSheet4) {
    TabSheet4->CsvButtonClick();
  } else {
    TabSheet3->CsvButtonClick();
  }
}

void TForm1::HelpActionClick() {
  // The page is built into the program and shown in a window of its own, made once.
  if (!Help) {
    Help = new HelpWindow(this);
    // Over the main window, where the user looks.
    Help->move(frameGeometry().center() - Help->rect().center());
  }
  Help->ShowAndRaise();
}

QString TForm1::AboutText() const {
  return QStringLiteral(
             "Torivane %1\n"
             "東京市場の株価の翌日の値動きを、ほかの銘柄の値動きから予想します。\n\n"
             "データフォルダ: %2\n"
             "設定ファイル: %3\n\n"
             "使っているライブラリとそのライセンス:\n"
             "  Qt %4 (LGPL-3.0)\n"
             "  libcurl (curl ライセンス)\n"
             "  libzip (BSD-3-Clause)\n"
             "  zlib (zlib ライセンス)\n"
             "  ICU (Unicode ライセンス)\n"
             "  QtKeychain (BSD-2-Clause)\n"
             "  Noto Sans CJK フォント (SIL Open Font License 1.1)")
      .arg(QStringLiteral(TORIVANE_VERSION), QString::fromStdString(BaseDir.string()),
           WindowSettings()->fileName(), QString::fromLatin1(qVersion()));
}

void TForm1::AboutActionClick() { ShowMessageBox(this, AboutText()); }

void TForm1::PlaceWindow() {
  // The size and place of the last session, else the designed size centred on the screen,
  // made smaller when the screen cannot hold it. (The designed size is only worked out when
  // needed: it measures a result list, in the bold face of its header.)
  const std::unique_ptr<QSettings> settings = WindowSettings();
  const QByteArray geometry = settings->value(QLatin1String(kGeometryKey)).toByteArray();
  if (geometry.isEmpty() || !restoreGeometry(geometry)) {
    QSize size = DefaultClientSize() + QSize(0, MenuHeight());
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
      const QRect area = screen->availableGeometry();
      if (area.width() < size.width() || area.height() < size.height()) {
        // Room for the window frame; never below the least size.
        size = size.boundedTo(area.size() - QSize(16, 40)).expandedTo(minimumSize());
      }
      move(area.center() - QPoint(size.width() / 2, size.height() / 2));
    }
    resize(size);
  }
  LayOutControls(size() - QSize(0, MenuHeight()));
}

void TForm1::FormCreate(const StartOptions& options) {
  BaseDir = options.dataDir ? *options.dataDir : DefaultDataDir();
  CodeList.clear();
  DateList.clear();
  // The tabs know the folder before the first read (a window made front tab first shows it
  // once it is on the screen).
  store_ = std::make_shared<const StoreView>(StoreView{BaseDir, {}, false, {}});
  if (!frontTabPending_) PublishStore();
  TabSheet1->SetCommandLineQuoteUrl(options.quoteUrl);
  // The saved address's password comes from the desktop's keyring, which may take long to
  // answer: a window made front tab first shows the address once it is on the screen.
  if (build_ == Build::kWhole) TabSheet1->ShowQuoteUrl();
  PageControl1->setCurrentWidget(TabSheet1);
}

std::array<WindowTab*, 4> TForm1::Tabs() const {
  return {TabSheet1, TabSheet2, TabSheet3, TabSheet4};
}

void TForm1::PublishStore() {
  for (WindowTab* tab : Tabs()) {
    if (tab) tab->ShowStore(store_);
  }
}

void TForm1::ShowTitle() {
  // A simulated store is said in the title too, seen from every tab.
  setWindowTitle(TabSheet1->SampleStore()
                     ? QStringLiteral("Torivane - ") + QString::fromUtf8(kSampleStoreText)
                     : QStringLiteral("Torivane"));
}

void TForm1::FormShow() {
  CodeList.clear();
  DateList.clear();
  auto store = std::make_shared<StoreView>();
  store->baseDir = BaseDir;
  try {
    store->lists = LoadStoreLists(BaseDir);
    store->read = true;
  } catch (const std::exception& e) {
    // Damaged lists are not used: the tabs say why instead.
    store->problem = e.what();
    store_ = std::move(store);
    PublishStore();
    ShowTitle();
    throw;
  }
  CodeList = store->lists.stocks;
  DateList = store->lists.days;
  store_ = std::move(store);
  PublishStore();
  ShowTitle();
  if (TabSheet3) TabSheet3->ShowResults();
}

void TForm1::LayOutControls(const QSize& client) {
  const int top = MenuHeight();
  MainMenu->setGeometry(0, 0, client.width(), top);
  StatusBar1->setGeometry(0, top + client.height() - kStatusBarHeight, client.width(),
                          kStatusBarHeight);
  PageControl1->setGeometry(0, top, client.width(), client.height() - kStatusBarHeight);
  const QSize extra = client - kClientSize;
  TabSheet1->LayOutControls(extra);
  // Once a page has been placed, what the tabs take around it is known exactly.
  if (PageControl1->isVisible() && PageControl1->currentWidget())
    pageFrame_ = PageControl1->height() - PageControl1->currentWidget()->height();
  if (TabSheet3) TabSheet3->LayOutControls(extra, client.height() - kStatusBarHeight - PageFrame());
}

void TForm1::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  LayOutControls(event->size() - QSize(0, MenuHeight()));
}

bool TForm1::RunActive() const { return run_->Running(); }

void TForm1::ReloadIfStoreChanged() {
  if (store_->read) {
    try {
      if (ReadStoreStamp(BaseDir) == store_->lists.stamp) return;
    } catch (const std::exception&) {
      // A stamp that cannot be read is damage: FormShow says so.
    }
  }
  const bool wasRead = store_->read;
  FormShow();
  if (wasRead) {
    StatusBar1->showMessage(
        QStringLiteral("保存データが別のプログラムで更新されたため、読み込み直しました"));
  }
}

void TForm1::Guard(const std::function<void()>& handler, bool deferBox) {
  // A handler may use any tab: those not made yet are made first.
  CompleteFrontTab();
  if (!TabSheet2)
    torivane::Guard(
        this, [this] { BuildOtherTabs(); }, /*deferBox=*/true);
  torivane::Guard(this, handler, deferBox);
}

void TForm1::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (shownOnce_) return;
  shownOnce_ = true;
  // A failure here must not keep the window from opening: its box comes after the show.
  if (readStoreAfterShow_) {
    // The window is on the screen once show() returns: what it does not show yet comes next.
    QMetaObject::invokeMethod(
        this,
        [this] {
          CompleteFrontTab();
          if (build_ == Build::kFrontTabFirst) {
            torivane::Guard(
                this, [this] { TabSheet1->ShowQuoteUrl(); }, /*deferBox=*/true);
          }
          torivane::Guard(
              this, [this] { FormShow(); }, /*deferBox=*/true);
          torivane::Guard(
              this, [this] { BuildOtherTabs(); }, /*deferBox=*/true);
        },
        Qt::QueuedConnection);
  } else {
    Guard([this] { FormShow(); }, /*deferBox=*/true);
  }
  // After the window is up, once ever: without a Japanese font every label is boxes.
  QMetaObject::invokeMethod(
      this,
      [this] { WarnIfNoJapaneseFont(this, QFontDatabase::families(QFontDatabase::Japanese)); },
      Qt::QueuedConnection);
}

void TForm1::closeEvent(QCloseEvent* event) {
  // A run under way is stopped and waited for; it writes nothing and shows nothing.
  run_->Stop();
  WindowSettings()->setValue(QLatin1String(kGeometryKey), saveGeometry());
  QToolTip::hideText();
  event->accept();
}

// ---------------------------------------------------------------------------------------------
// Long runs

void TForm1::ShowRunActive(bool active) {
  for (WindowTab* tab : Tabs()) {
    if (tab) tab->SetRunActive(active);
  }
  for (QAction* action : {UpdateAction, PredictAction, ScanAction}) {
    if (action) action->setEnabled(!active);
  }
  if (StopAction) StopAction->setEnabled(active);
  // During a run: the bar (busy until the run reports its first count) and the stop button.
  ProgressBar1->setRange(0, 0);
  ProgressBar1->setFormat(QStringLiteral("%v / %m"));
  ProgressBar1->setVisible(active);
  StopButton->setEnabled(active);
  StopButton->setVisible(active);
}

void TForm1::StartRun(const QString& name, BackgroundRun::Work work) {
  run_->Start(std::move(work));
  runName_ = name;
}

void TForm1::ShowTransfer(qint64 received, qint64 total, int days) {
  // How many days are being fetched (several at once) and their bytes, beside the count of
  // days.
  const qint64 kb = (received + 1023) / 1024;
  QString bytes = total > 0 ? QStringLiteral("%1 / %2 KB").arg(kb).arg((total + 1023) / 1024)
                            : QStringLiteral("%1 KB").arg(kb);
  ProgressBar1->setFormat(QStringLiteral("%v / %m  %1 日分受信中 ").arg(days) + bytes);
}

void TForm1::RunFinished(const RunOutcome& outcome) {
  Guard([&] { std::visit([this](const auto& shown) { ShowOutcome(shown); }, outcome); });
}

void TForm1::Button1Click() {
  if (RunActive()) return;
  // An edit not yet confirmed counts; one that cannot be saved stops the update.
  if (const QString refused = TabSheet1->SaveQuoteUrl(); !refused.isEmpty()) {
    throw std::runtime_error(refused.toStdString());
  }
  StartUpdate(false);
}

void TForm1::StartUpdate(bool allowMissingDays) {
  const std::string quoteUrl = TabSheet1->QuoteUrl();
  if (const std::string problem = QuoteUrlProblem(quoteUrl); !problem.empty()) {
    throw std::runtime_error(problem);
  }
  const std::chrono::year_month_day runDate = LocalToday();
  FetchSettings fetchSettings;
  fetchSettings.connections = TabSheet1->Connections();
  // The client keeps its cookies and connections between runs, unless the setting changed.
  if (!client_ || client_->settings().connections != fetchSettings.connections)
    client_ = std::make_unique<QuoteClient>(fetchSettings);
  StartRun(QStringLiteral("データ更新"),
           [baseDir = BaseDir, quoteUrl, runDate, client = client_.get(),
            allowMissingDays](const RunControl& control) {
             return RunUpdate(baseDir, quoteUrl, runDate, *client, control, allowMissingDays);
           });
}

void TForm1::ShowOutcome(const UpdateOutcome& outcome) {
  // A replaced store is read (FormShow) before the completion box; a partial store the user
  // takes is made by a second run, which finds what this one fetched in the cache.
  if (TabSheet1->ShowOutcome(outcome, [this] { FormShow(); })) StartUpdate(true);
}

void TForm1::Button2Click() {
  if (RunActive()) return;
  ReloadIfStoreChanged();
  // Before the first update there is nothing to pick from: the way on is the update.
  if (CodeList.empty()) {
    throw std::runtime_error(
        "保存データに銘柄がありません。先に「データ更新」タブの「データ更新」でデータを取得して"
        "ください");
  }
  StartPrediction(TabSheet2->PickedStockIndex());
}

void TForm1::RecomputeResultClick() {
  if (RunActive()) return;
  ReloadIfStoreChanged();
  const std::string code = TabSheet3->PickedCode().toStdString();
  const int picked = FindStockByCode(CodeList, code);
  if (picked < 0) throw std::runtime_error("結果の銘柄 " + code + " は保存データにありません");
  StartPrediction(picked);
}

void TForm1::StartPrediction(int picked) {
  // The store the run reads, for the chance level of its result.
  predictionStore_ = std::make_shared<StoreSeries>();
  StartRun(QStringLiteral("予想計算"),
           [baseDir = BaseDir, codeList = CodeList, dateList = DateList, picked,
            store = predictionStore_](const RunControl& control) {
             return RunPrediction(baseDir, codeList, dateList, picked, control, store.get());
           });
}

void TForm1::ShowOutcome(const PredictionOutcome& outcome) {
  if (!TabSheet3->ShowOutcome(outcome)) return;
  PageControl1->setCurrentWidget(TabSheet3);
  // With the rankings on screen, the chance level of this result follows as a run of its own.
  // It is for the stock the result file now names.
  if (RunActive()) return;
  ReloadIfStoreChanged();
  const int picked = FindStockByCode(CodeList, TabSheet3->PickedCode().toStdString());
  if (picked < 0) return;
  // The figures come from the store the prediction read, while the window's lists are its.
  StartRun(QStringLiteral("偶然水準計算"),
           [baseDir = BaseDir, codeList = CodeList, dateList = DateList, picked,
            store = std::move(predictionStore_)](const RunControl& control) {
             return RunChanceLevel(baseDir, codeList, dateList, picked, control, kChanceRotations,
                                   store.get());
           });
}

void TForm1::ShowOutcome(const ChanceOutcome& outcome) { TabSheet3->ShowOutcome(outcome); }

void TForm1::ScanButtonClick() {
  if (RunActive()) return;
  ReloadIfStoreChanged();
  StartRun(QStringLiteral("市場スキャン"), [baseDir = BaseDir, codeList = CodeList,
                                            dateList = DateList](const RunControl& control) {
    return RunMarketScan(baseDir, codeList, dateList, control);
  });
}

void TForm1::ShowOutcome(const ScanOutcome& outcome) { TabSheet4->ShowOutcome(outcome); }

void TForm1::SampleButtonClick() {
  if (RunActive()) return;
  StartRun(QStringLiteral("サンプル市場の作成"),
           [baseDir = BaseDir, today = LocalToday()](const RunControl& control) {
             return MakeSampleMarket(baseDir, today, control);
           });
}

void TForm1::ShowOutcome(const SampleOutcome& outcome) { TabSheet1->ShowOutcome(outcome); }

void TForm1::ScanListDoubleClick(const QString& code) {
  if (RunActive()) return;
  ReloadIfStoreChanged();
  const int index = FindStockByCode(CodeList, code.toStdString());
  if (index < 0) return;
  TabSheet2->PickStock(index);
  PageControl1->setCurrentWidget(TabSheet2);
  Button2Click();
}

}  // namespace torivane
