#include "app/form1.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QFrame>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QStatusBar>
#include <QTabWidget>
#include <QToolTip>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <exception>
#include <span>

#include "base/clock_text.h"
#include "app/background_run.h"
#include "app/error_display.h"
#include "view/labels.h"
#include "base/program_dir.h"
#include "base/record.h"
#include "app/scan_tab.h"
#include "app/stock_chooser.h"
#include "predict/chance_run.h"
#include "predict/scan_file.h"
#include "predict/prediction_run.h"
#include "store/store_files.h"
#include "update/quote_client.h"
#include "update/quote_url.h"
#include "update/update_run.h"
#include "app/price_chart.h"
#include "store/series_cache.h"
#include "store/stock_list.h"

namespace torivane {
namespace {

constexpr int kClientWidth = 784;
constexpr int kClientHeight = 601;

QFrame* MakePanel(QWidget* sheet, const char* name) {
  auto* panel = new QFrame(sheet);
  panel->setObjectName(QString::fromLatin1(name));
  panel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
  panel->setLineWidth(1);
  auto* layout = new QVBoxLayout(sheet);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(panel);
  return panel;
}

QLabel* MakeLabel(QWidget* parent, const char* name, const QRect& design, const QString& caption) {
  auto* label = new QLabel(parent);
  label->setObjectName(QString::fromLatin1(name));
  // Stock names are shown as they stand, never read as markup.
  label->setTextFormat(Qt::PlainText);
  label->setText(caption);
  label->setGeometry(design);
  // Labels size themselves to their caption; the design size is the least they take.
  const QSize hint = label->sizeHint();
  label->resize(std::max(design.width(), hint.width()), std::max(design.height(), hint.height()));
  return label;
}

QTreeWidget* MakeResultList(QWidget* parent, const char* name, const QRect& geometry) {
  auto* list = new QTreeWidget(parent);
  list->setObjectName(QString::fromLatin1(name));
  list->setGeometry(geometry);
  list->setColumnCount(4);
  list->setHeaderLabels({QStringLiteral("銘柄"), QStringLiteral("20日予想"),
                         QStringLiteral("100日予想"), QStringLiteral("コード")});
  list->setColumnWidth(0, 200);
  list->setColumnWidth(1, 90);
  list->setColumnWidth(2, 90);
  // The fourth value of a row is the stock's code for the chart; it has no column on screen.
  list->setColumnHidden(3, true);
  list->setRootIsDecorated(false);
  list->setItemsExpandable(false);
  list->setUniformRowHeights(true);
  list->setEditTriggers(QAbstractItemView::NoEditTriggers);
  list->setSelectionBehavior(QAbstractItemView::SelectRows);
  list->setSelectionMode(QAbstractItemView::SingleSelection);
  // The three columns fill the list; a horizontal bar would only hide a row.
  list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  list->header()->setStretchLastSection(false);
  list->header()->setSectionsMovable(false);
  return list;
}

}  // namespace

QFont WindowFont() {
  QFont font(QStringLiteral("Noto Sans CJK JP"));
  font.setPixelSize(11);
  return font;
}

void SetCaption(QLabel* label, const std::string& text) {
  label->setText(QString::fromStdString(text));
  label->resize(label->sizeHint());
}

// ---------------------------------------------------------------------------------------------

TPaintBox::TPaintBox(TForm1* form, QWidget* parent) : QWidget(parent), form_(form) {
  setMouseTracking(true);
}

void TPaintBox::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  form_->PaintBox1Paint(painter);
}

void TPaintBox::mouseMoveEvent(QMouseEvent* event) {
  form_->PaintBox1MouseMove(event->position().toPoint());
}

void TPaintBox::leaveEvent(QEvent*) { QToolTip::hideText(); }

// ---------------------------------------------------------------------------------------------

TForm1::TForm1(const StartOptions& options, QWidget* parent)
    : QWidget(parent), seriesCache_(std::make_unique<SeriesCache>()) {
  BuildControls();
  FormCreate(options);
}

// The run's work must not outlive the form it reads from.
TForm1::~TForm1() { run_->Stop(); }

void TForm1::BuildControls() {
  setObjectName(QStringLiteral("Form1"));
  setWindowTitle(QStringLiteral("Torivane"));
  setFont(WindowFont());
  setFixedSize(kClientWidth, kClientHeight);

  StatusBar1 = new QStatusBar(this);
  StatusBar1->setObjectName(QStringLiteral("StatusBar1"));
  StatusBar1->setSizeGripEnabled(false);
  StatusBar1->setGeometry(0, 582, 784, 19);

  PageControl1 = new QTabWidget(this);
  PageControl1->setObjectName(QStringLiteral("PageControl1"));
  PageControl1->setGeometry(0, 0, 784, 582);

  TabSheet1 = new QWidget;
  TabSheet1->setObjectName(QStringLiteral("TabSheet1"));
  TabSheet2 = new QWidget;
  TabSheet2->setObjectName(QStringLiteral("TabSheet2"));
  TabSheet3 = new QWidget;
  TabSheet3->setObjectName(QStringLiteral("TabSheet3"));
  PageControl1->addTab(TabSheet1, QStringLiteral("データ更新"));
  PageControl1->addTab(TabSheet2, QStringLiteral("株価予想"));
  PageControl1->addTab(TabSheet3, QStringLiteral("結果出力"));
  TabSheet4 = new ScanTab;
  PageControl1->addTab(TabSheet4, QStringLiteral("市場スキャン"));

  // Data update tab.
  Panel2 = MakePanel(TabSheet1, "Panel2");
  Button1 = new QPushButton(QStringLiteral("データ更新"), Panel2);
  Button1->setObjectName(QStringLiteral("Button1"));
  Button1->setGeometry(24, 32, 75, 25);
  Label1 = MakeLabel(Panel2, "Label1", QRect(56, 100, 30, 13), QStringLiteral("日付："));
  Label2 = MakeLabel(Panel2, "Label2", QRect(56, 150, 42, 13), QStringLiteral("銘柄数："));
  DataDirLabel = MakeLabel(Panel2, "DataDirLabel", QRect(56, 200, 42, 13), QStringLiteral("データフォルダ："));

  // Stock forecast tab.
  Panel3 = MakePanel(TabSheet2, "Panel3");
  ComboBox1 = new QComboBox(Panel3);
  ComboBox1->setObjectName(QStringLiteral("ComboBox1"));
  ComboBox1->setGeometry(40, 32, 225, 21);
  SetUpStockChooser(ComboBox1);
  Button2 = new QPushButton(QStringLiteral("計算実行"), Panel3);
  Button2->setObjectName(QStringLiteral("Button2"));
  Button2->setGeometry(328, 30, 75, 25);

  // Result output tab.
  Panel1 = MakePanel(TabSheet3, "Panel1");
  Label3 = MakeLabel(Panel1, "Label3", QRect(10, 16, 24, 13), QStringLiteral("銘柄"));
  Edit1 = new QLineEdit(Panel1);
  Edit1->setObjectName(QStringLiteral("Edit1"));
  Edit1->setGeometry(644, 13, 121, 21);
  Edit1->setVisible(false);
  Label4 = MakeLabel(Panel1, "Label4", QRect(10, 51, 94, 13), QStringLiteral("最近20日分で予想"));
  Label5 = MakeLabel(Panel1, "Label5", QRect(396, 51, 100, 13), QStringLiteral("最近100日分で予想"));
  ListView1 = MakeResultList(Panel1, "ListView1", QRect(10, 70, 380, 150));
  ListView2 = MakeResultList(Panel1, "ListView2", QRect(395, 70, 380, 150));
  Label6 = MakeLabel(Panel1, "Label6", QRect(10, 226, 403, 13),
                     QStringLiteral("予想値  1: 値下(3%以上)   2:値下(3%未満)\u30003:値上(3%未満)   "
                                    "4;値上(3%以上)"));
  PaintBox1 = new TPaintBox(this, Panel1);
  PaintBox1->setObjectName(QStringLiteral("PaintBox1"));
  PaintBox1->setGeometry(15, 250, 750, 300);
  BuildChanceControls();

  // Keyboard order within the panels.
  setTabOrder(Button1, ComboBox1);
  setTabOrder(ComboBox1, Button2);
  setTabOrder(Button2, ListView1);
  setTabOrder(ListView1, ListView2);
  setTabOrder(ListView2, Edit1);

  // The form is designed with the result tab in front; FormCreate brings the first forward.
  PageControl1->setCurrentWidget(TabSheet3);

  run_ = new BackgroundRun(this);
  connect(run_, &BackgroundRun::runningChanged, this,
          [this](bool running) { SetRunButtonsEnabled(!running); });
  connect(run_, &BackgroundRun::status, this,
          [this](const QString& text) { StatusBar1->showMessage(text); });
  connect(run_, &BackgroundRun::finished, this, &TForm1::RunFinished);
  connect(run_, &BackgroundRun::failed, this,
          [this](const QString& message) { ShowErrorBox(this, message.toStdString()); });

  connect(Button1, &QPushButton::clicked, this, [this] { Guard([this] { Button1Click(); }); });
  connect(Button2, &QPushButton::clicked, this, [this] { Guard([this] { Button2Click(); }); });
  connect(TabSheet4, &ScanTab::scanRequested, this, [this] { Guard([this] { ScanButtonClick(); }); });
  connect(TabSheet4, &ScanTab::stockActivated, this,
          [this](const QString& code) { Guard([this, code] { ScanListDoubleClick(code); }); });
  auto wireSelection = [this](QTreeWidget* list, void (TForm1::*handler)(QTreeWidgetItem*, bool)) {
    connect(list->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this, list, handler](const QItemSelection& selected, const QItemSelection& deselected) {
              Guard([&] {
                for (const QModelIndex& index : deselected.indexes()) {
                  if (index.column() == 0) (this->*handler)(list->itemFromIndex(index), false);
                }
                for (const QModelIndex& index : selected.indexes()) {
                  if (index.column() == 0) (this->*handler)(list->itemFromIndex(index), true);
                }
              });
            });
  };
  wireSelection(ListView1, &TForm1::ListView1SelectItem);
  wireSelection(ListView2, &TForm1::ListView2SelectItem);

  // Centred on the screen.
  if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    const QRect area = screen->availableGeometry();
    move(area.center() - QPoint(kClientWidth / 2, kClientHeight / 2));
  }
}

void TForm1::FormCreate(const StartOptions& options) {
  BaseDir = options.dataDir ? *options.dataDir : DefaultDataDir();
  SetCaption(DataDirLabel, DataDirText(BaseDir.string()));
  quoteUrl_ = options.quoteUrl;
  CodeList.clear();
  DateList.clear();
  PageControl1->setCurrentWidget(TabSheet1);
}

void TForm1::FormShow() {
  CodeList.clear();
  DateList.clear();
  StoreLists lists = LoadStoreLists(BaseDir);
  CodeList = std::move(lists.stocks);
  DateList = std::move(lists.days);
  SetCaption(Label1, DateRangeText(DateList));
  SetCaption(Label2, StockCountText(CodeList));
  FillStockChooser(ComboBox1, CodeList);
  TabSheet4->ShowSavedScan(BaseDir);
  ShowResults();
}

int TForm1::PickedStockIndex() const { return ChosenStockIndex(ComboBox1); }

bool TForm1::RunActive() const { return run_->Running(); }

void TForm1::Guard(const std::function<void()>& handler, bool deferBox) {
  std::string message;
  try {
    handler();
    return;
  } catch (const std::exception& e) {
    message = e.what();
  } catch (...) {
    // A failure without a message shows an empty box.
  }
  if (deferBox) {
    QMetaObject::invokeMethod(this, [this, message] { ShowErrorBox(this, message); },
                              Qt::QueuedConnection);
  } else {
    ShowErrorBox(this, message);
  }
}

void TForm1::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (shownOnce_) return;
  shownOnce_ = true;
  // A failure here must not keep the window from opening: its box comes after the show.
  Guard([this] { FormShow(); }, /*deferBox=*/true);
}

void TForm1::closeEvent(QCloseEvent* event) {
  // A run under way is stopped and waited for; it writes nothing and shows nothing.
  run_->Stop();
  QToolTip::hideText();
  event->accept();
}

// ---------------------------------------------------------------------------------------------
// Long runs

void TForm1::SetRunButtonsEnabled(bool enabled) {
  Button1->setEnabled(enabled);
  Button2->setEnabled(enabled);
  TabSheet4->ScanButton->setEnabled(enabled);
}

void TForm1::RunFinished(const std::any& outcome) {
  Guard([&] {
    if (const auto* update = std::any_cast<UpdateOutcome>(&outcome)) {
      ShowUpdateOutcome(*update);
    } else if (const auto* prediction = std::any_cast<PredictionOutcome>(&outcome)) {
      ShowPredictionOutcome(*prediction);
    } else if (const auto* chance = std::any_cast<ChanceOutcome>(&outcome)) {
      ShowChanceOutcome(*chance);
    } else if (const auto* scan = std::any_cast<ScanOutcome>(&outcome)) {
      ShowScanOutcome(*scan);
    }
  });
}

void TForm1::Button1Click() {
  if (RunActive()) return;
  const std::string quoteUrl = ResolveQuoteUrl(quoteUrl_);
  const std::chrono::year_month_day runDate = LocalToday();
  if (!client_) client_ = std::make_unique<QuoteClient>();
  run_->Start([baseDir = BaseDir, quoteUrl, runDate, client = client_.get()](const RunControl& control) {
    return RunUpdate(baseDir, quoteUrl, runDate, *client, control);
  });
}

void TForm1::ShowUpdateOutcome(const UpdateOutcome& outcome) {
  if (outcome.cancelled) return;
  StatusBar1->showMessage(QString::fromStdString(outcome.statusText));
  // The store was replaced: the chart must read the new series.
  seriesCache_->Invalidate();
  FormShow();
  ShowMessageBox(this, QString::fromStdString(outcome.message));
}

void TForm1::Button2Click() {
  if (RunActive()) return;
  const int picked = PickedStockIndex();
  run_->Start([baseDir = BaseDir, codeList = CodeList, dateList = DateList,
               picked](const RunControl& control) {
    return RunPrediction(baseDir, codeList, dateList, picked, control);
  });
}

void TForm1::ShowPredictionOutcome(const PredictionOutcome& outcome) {
  if (outcome.status != PredictionStatus::kDone) return;
  StatusBar1->showMessage(QString::fromStdString(outcome.statusText));
  ShowMessageBox(this, QStringLiteral("予想計算完了"));
  predictionStatus_ = outcome.statusText;
  ShowResults();
  PageControl1->setCurrentWidget(TabSheet3);
  // With the rankings on screen, the chance level of this result follows as a run of its own.
  // It is for the stock the result file now names.
  const int picked = FindStockByCode(CodeList, Edit1->text().toStdString());
  if (RunActive() || picked < 0) return;
  run_->Start([baseDir = BaseDir, codeList = CodeList, dateList = DateList,
               picked](const RunControl& control) {
    return RunChanceLevel(baseDir, codeList, dateList, picked, control);
  });
}

void TForm1::ShowChanceOutcome(const ChanceOutcome& outcome) {
  if (outcome.status != ChanceStatus::kDone) return;
  StatusBar1->showMessage(QString::fromStdString(predictionStatus_));
  ShowChance();
}

void TForm1::ScanButtonClick() {
  if (RunActive()) return;
  run_->Start([baseDir = BaseDir, codeList = CodeList, dateList = DateList](const RunControl& control) {
    return RunMarketScan(baseDir, codeList, dateList, control);
  });
}

void TForm1::ShowScanOutcome(const ScanOutcome& outcome) {
  if (outcome.status != ScanStatus::kDone || !outcome.scan) return;
  StatusBar1->showMessage(QString::fromStdString(LocalTimestampText() + " 市場スキャン完了"));
  TabSheet4->ShowScan(*outcome.scan);
}

void TForm1::ScanListDoubleClick(const QString& code) {
  if (RunActive()) return;
  const int index = FindStockByCode(CodeList, code.toStdString());
  if (index < 0) return;
  ComboBox1->setCurrentIndex(index);
  PageControl1->setCurrentWidget(TabSheet2);
  Button2Click();
}

// ---------------------------------------------------------------------------------------------
// Chart and list selection

std::optional<TForm1::ChartInputs> TForm1::GatherChartInputs() {
  const QString pickedCode = Edit1->text();
  if (pickedCode.isEmpty()) return std::nullopt;
  const int stockCount = static_cast<int>(CodeList.size());
  ChartInputs inputs;
  const int pickedIndex = FindStockByCode(CodeList, pickedCode.toStdString());
  inputs.picked = seriesCache_->Get(BaseDir, pickedIndex, stockCount);
  if (pickedIndex >= 0) inputs.pickedName = CodeList[pickedIndex].name;
  QTreeWidget* lists[2] = {ListView1, ListView2};
  for (int i = 0; i < 2; ++i) {
    const QList<QTreeWidgetItem*> rows = lists[i]->selectedItems();
    if (rows.isEmpty()) continue;
    const int index = FindStockByCode(CodeList, rows.front()->text(3).toStdString());
    if (index < 0) continue;
    inputs.forecasters[i] = seriesCache_->Get(BaseDir, index, stockCount);
    if (inputs.forecasterName.empty()) inputs.forecasterName = rows.front()->text(0).toStdString();
  }
  return inputs;
}

void TForm1::PaintBox1Paint(QPainter& painter) {
  std::string failure;
  try {
    const std::optional<ChartInputs> inputs = GatherChartInputs();
    if (!inputs || !inputs->picked) return;
    const DaySeries* const forecasters[2] = {inputs->forecasters[0], inputs->forecasters[1]};
    DrawPriceChart(painter, PaintBox1->width(), PaintBox1->height(), *inputs->picked,
                   std::span<const DaySeries* const>(forecasters, 2));
    lastPaintError_.clear();
    return;
  } catch (const std::exception& e) {
    failure = e.what();
  }
  // A box from inside a paint event would re-enter painting; show it afterwards, and only
  // once for a failure that repeats on every repaint.
  if (failure != lastPaintError_) {
    lastPaintError_ = failure;
    QMetaObject::invokeMethod(this, [this, failure] { ShowErrorBox(this, failure); },
                              Qt::QueuedConnection);
  }
}

void TForm1::PaintBox1MouseMove(const QPoint& pos) {
  QString tip;
  try {
    if (const std::optional<ChartInputs> inputs = GatherChartInputs(); inputs && inputs->picked) {
      const DaySeries* forecaster = inputs->forecasters[0] ? inputs->forecasters[0] : inputs->forecasters[1];
      tip = ChartToolTip(pos.x(), *inputs->picked, inputs->pickedName, forecaster,
                         inputs->forecasterName, DateList);
    }
  } catch (const std::exception&) {
    // The hover text is a convenience; a store that cannot be read shows its error on paint.
  }
  if (tip.isEmpty()) {
    QToolTip::hideText();
  } else {
    QToolTip::showText(PaintBox1->mapToGlobal(pos), tip, PaintBox1);
  }
}

void TForm1::ListView1SelectItem(QTreeWidgetItem*, bool selected) {
  if (clearingSelection_) return;
  if (selected) {
    // Our own clearing of the other list must not clear this one in turn.
    clearingSelection_ = true;
    ListView2->clearSelection();
    clearingSelection_ = false;
  }
  PaintBox1->update();
}

void TForm1::ListView2SelectItem(QTreeWidgetItem*, bool selected) {
  if (clearingSelection_) return;
  if (selected) {
    clearingSelection_ = true;
    ListView1->clearSelection();
    clearingSelection_ = false;
  }
  PaintBox1->update();
}

}  // namespace torivane
