#include "app/form1.h"

#include <QCheckBox>
#include <QClipboard>
#include <QCloseEvent>
#include <QComboBox>
#include <QFrame>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QResizeEvent>
#include <QScreen>
#include <QSettings>
#include <QShortcut>
#include <QSignalBlocker>
#include <QStatusBar>
#include <QTabWidget>
#include <QToolTip>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <exception>
#include <span>

#include "app/background_run.h"
#include "app/error_display.h"
#include "app/price_chart.h"
#include "app/scan_tab.h"
#include "app/stock_chooser.h"
#include "base/clock_text.h"
#include "base/program_dir.h"
#include "base/record.h"
#include "predict/chance_run.h"
#include "predict/prediction_run.h"
#include "predict/scan_file.h"
#include "store/series_cache.h"
#include "store/stock_list.h"
#include "store/store_files.h"
#include "update/quote_client.h"
#include "update/quote_url.h"
#include "update/update_run.h"
#include "view/chance_texts.h"
#include "view/labels.h"

namespace torivane {
namespace {

constexpr int kClientWidth = 784;
constexpr int kClientHeight = 601;
// Small enough for a 1280 x 800 screen at 150 % scaling (853 x 533 logical pixels) with
// the title bar and a task bar.
constexpr int kMinimumWidth = 640;
constexpr int kMinimumHeight = 440;
// The designed heights of a result list and of the chart, and the least each is given.
constexpr int kListHeight = 150;
constexpr int kMinimumListHeight = 90;
constexpr int kChartMinimumHeight = 150;
constexpr int kListRows = 20;

const char* const kForecastTip =
    "%1日分で予想: 選んだ銘柄の翌日の値動きを、この銘柄の値動きから予想した値 "
    "(1: 値下3%以上、2: 値下3%未満、3: 値上3%未満、4: 値上3%以上)。\n"
    "括弧内は的中率: 最近98日の検証で、この予想が実際の値動きと一致した日の割合。";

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
  list->setColumnCount(6);
  list->setHeaderLabels({QStringLiteral("コード"), QStringLiteral("銘柄"),
                         QStringLiteral("20日予想"), QStringLiteral("100日予想"),
                         QStringLiteral("順位"), QString::fromUtf8(kAboveChanceTitle)});
  list->setColumnWidth(kCodeColumn, 50);
  list->setColumnWidth(kNameColumn, 150 - kMarkColumnWidth);
  list->setColumnWidth(kMarkColumn, kMarkColumnWidth);
  list->headerItem()->setTextAlignment(kMarkColumn, Qt::AlignCenter);
  list->header()->moveSection(list->header()->visualIndex(kMarkColumn), 0);
  list->setColumnWidth(kWindow20Column, 90);
  list->setColumnWidth(kWindow100Column, 90);
  // The rank is the file's order: only a sort key, restored by a third click on a header.
  list->setColumnHidden(kRankColumn, true);
  QTreeWidgetItem* header = list->headerItem();
  header->setToolTip(kCodeColumn, QStringLiteral("銘柄コード"));
  header->setToolTip(kNameColumn, QStringLiteral("銘柄名"));
  header->setToolTip(kWindow20Column, QString::fromUtf8(kForecastTip).arg(20));
  header->setToolTip(kWindow100Column, QString::fromUtf8(kForecastTip).arg(100));
  list->header()->setSectionsClickable(true);
  list->header()->setSortIndicatorShown(true);
  list->sortItems(kRankColumn, Qt::AscendingOrder);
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

std::unique_ptr<QSettings> WindowSettings() {
  return std::make_unique<QSettings>(QSettings::NativeFormat, QSettings::UserScope,
                                     QLatin1String(kSettingsOrganization),
                                     QLatin1String(kSettingsApplication));
}

QString RowCode(const QTreeWidgetItem* item) {
  return item ? item->data(kCodeColumn, Qt::UserRole).toString() : QString();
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
  setMinimumSize(kMinimumWidth, kMinimumHeight);
  resize(kClientWidth, kClientHeight);

  StatusBar1 = new QStatusBar(this);
  StatusBar1->setObjectName(QStringLiteral("StatusBar1"));
  StatusBar1->setSizeGripEnabled(false);
  StatusBar1->setGeometry(0, 582, 784, 19);
  // Shown only during a run, at the right end of the status bar.
  ProgressBar1 = new QProgressBar(StatusBar1);
  ProgressBar1->setObjectName(QStringLiteral("ProgressBar1"));
  ProgressBar1->setFixedSize(220, 15);
  ProgressBar1->setTextVisible(true);
  ProgressBar1->setFormat(QStringLiteral("%v / %m"));
  StopButton = new QPushButton(QStringLiteral("中止"), StatusBar1);
  StopButton->setObjectName(QStringLiteral("StopButton"));
  StopButton->setFixedSize(50, 17);
  StatusBar1->addPermanentWidget(ProgressBar1);
  StatusBar1->addPermanentWidget(StopButton);
  ProgressBar1->hide();
  StopButton->hide();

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
  DataDirLabel =
      MakeLabel(Panel2, "DataDirLabel", QRect(56, 200, 42, 13), QStringLiteral("データフォルダ："));
  QuoteUrlLabel =
      MakeLabel(Panel2, "QuoteUrlLabel", QRect(56, 250, 80, 13), QStringLiteral("データ取得先："));
  QuoteUrlEdit = new QLineEdit(Panel2);
  QuoteUrlEdit->setObjectName(QStringLiteral("QuoteUrlEdit"));
  QuoteUrlEdit->setGeometry(56, 268, 480, 21);
  QuoteUrlEdit->setToolTip(QStringLiteral(
      "相場データの取得先 (http://、https:// または file://)。変更すると保存されます。\n"
      "--quote-url や環境変数 TORIVANE_QUOTE_URL の指定があれば、その実行ではそちらを使います。"));
  QuoteUrlSourceLabel =
      MakeLabel(Panel2, "QuoteUrlSourceLabel", QRect(544, 272, 40, 13), QString());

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
  Label5 =
      MakeLabel(Panel1, "Label5", QRect(396, 51, 100, 13), QStringLiteral("最近100日分で予想"));
  ListView1 = MakeResultList(Panel1, "ListView1", QRect(10, 70, 380, 150));
  ListView2 = MakeResultList(Panel1, "ListView2", QRect(395, 70, 380, 150));
  Label6 =
      MakeLabel(Panel1, "Label6", QRect(10, 226, 403, 13),
                QStringLiteral("予想値  1: 値下(3%以上)   2:値下(3%未満)\u30003:値上(3%未満)   "
                               "4;値上(3%以上)"));
  PaintBox1 = new TPaintBox(this, Panel1);
  PaintBox1->setObjectName(QStringLiteral("PaintBox1"));
  PaintBox1->setGeometry(15, 250, 750, 300);
  CsvButton = new QPushButton(QStringLiteral("CSV出力"), Panel1);
  CsvButton->setObjectName(QStringLiteral("CsvButton"));
  CsvButton->setGeometry(690, 10, 75, 25);
  RisesUpCheck = new QCheckBox(QStringLiteral("上昇を上に"), Panel1);
  RisesUpCheck->setObjectName(QStringLiteral("RisesUpCheck"));
  RisesUpCheck->setGeometry(665, 226, 100, 17);
  RisesUpCheck->setChecked(
      WindowSettings()->value(QStringLiteral("chart/risesUp"), false).toBool());

  // Enter presses a focused button, as Space does.
  for (QPushButton* button : {Button1, Button2, StopButton}) button->setAutoDefault(true);
  BuildChanceControls();

  // Keyboard order within the panels.
  setTabOrder(Button1, QuoteUrlEdit);
  setTabOrder(QuoteUrlEdit, ComboBox1);
  setTabOrder(ComboBox1, Button2);
  setTabOrder(Button2, ListView1);
  setTabOrder(ListView1, ListView2);
  setTabOrder(ListView2, RisesUpCheck);
  setTabOrder(RisesUpCheck, CsvButton);
  setTabOrder(CsvButton, Edit1);

  // The form is designed with the result tab in front; FormCreate brings the first forward.
  PageControl1->setCurrentWidget(TabSheet3);

  run_ = new BackgroundRun(this);
  connect(run_, &BackgroundRun::runningChanged, this,
          [this](bool running) { SetRunButtonsEnabled(!running); });
  connect(run_, &BackgroundRun::progress, this, [this](int done, int total) {
    ProgressBar1->setRange(0, std::max(total, 1));
    ProgressBar1->setValue(std::clamp(done, 0, std::max(total, 1)));
    ProgressBar1->setFormat(QStringLiteral("%v / %m"));
  });
  connect(run_, &BackgroundRun::transfer, this, &TForm1::ShowTransfer);
  connect(StopButton, &QPushButton::clicked, this, [this] {
    if (!RunActive()) return;
    run_->Cancel();
    StopButton->setEnabled(false);
    StatusBar1->showMessage(QStringLiteral("中止しています。。"));
  });
  connect(run_, &BackgroundRun::status, this,
          [this](const QString& text) { StatusBar1->showMessage(text); });
  connect(run_, &BackgroundRun::finished, this, &TForm1::RunFinished);
  connect(run_, &BackgroundRun::failed, this,
          [this](const QString& message) { ShowErrorBox(this, message.toStdString()); });

  connect(Button1, &QPushButton::clicked, this, [this] { Guard([this] { Button1Click(); }); });
  connect(Button2, &QPushButton::clicked, this, [this] { Guard([this] { Button2Click(); }); });
  connect(RisesUpCheck, &QCheckBox::toggled, this,
          [this](bool on) { Guard([this, on] { RisesUpClick(on); }); });
  connect(CsvButton, &QPushButton::clicked, this, [this] { Guard([this] { CsvButtonClick(); }); });
  connect(TabSheet4, &ScanTab::scanRequested, this,
          [this] { Guard([this] { ScanButtonClick(); }); });
  connect(TabSheet4, &ScanTab::stockActivated, this,
          [this](const QString& code) { Guard([this, code] { ScanListDoubleClick(code); }); });
  auto wireSelection = [this](QTreeWidget* list, void (TForm1::*handler)(QTreeWidgetItem*, bool)) {
    connect(
        list->selectionModel(), &QItemSelectionModel::selectionChanged, this,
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
  for (QTreeWidget* list : {ListView1, ListView2}) {
    connect(list->header(), &QHeaderView::sectionClicked, this,
            [this, list](int column) { SortBy(list, column); });
    auto* copy = new QShortcut(QKeySequence::Copy, list);
    copy->setContext(Qt::WidgetWithChildrenShortcut);
    connect(copy, &QShortcut::activated, this, [this, list] { CopyRows(list); });
  }

  // The pick is remembered for the next refill and the next start; Enter in the chooser
  // runs the prediction once a stock is picked (after the chooser's own Enter handling).
  connect(ComboBox1, &QComboBox::currentIndexChanged, this, [this] { RememberPick(); });
  connect(ComboBox1->lineEdit(), &QLineEdit::returnPressed, this, [this] {
    if (RunActive() || PickedStockIndex() < 0) return;
    Guard([this] { Button2Click(); });
  });
  connect(QuoteUrlEdit, &QLineEdit::editingFinished, this, [this] { SaveQuoteUrl(); });

  // The size and place of the last session, else the designed size centred on the screen,
  // made smaller when the screen cannot hold it.
  const std::unique_ptr<QSettings> settings = WindowSettings();
  const QByteArray geometry = settings->value(QLatin1String(kGeometryKey)).toByteArray();
  if (geometry.isEmpty() || !restoreGeometry(geometry)) {
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
      const QRect area = screen->availableGeometry();
      QSize size(kClientWidth, kClientHeight);
      if (area.width() < size.width() || area.height() < size.height()) {
        // Room for the window frame; never below the least size.
        size = size.boundedTo(area.size() - QSize(16, 40)).expandedTo(minimumSize());
        resize(size);
      }
      move(area.center() - QPoint(size.width() / 2, size.height() / 2));
    }
  }
  LayOutControls(size());
}

void TForm1::FormCreate(const StartOptions& options) {
  BaseDir = options.dataDir ? *options.dataDir : DefaultDataDir();
  SetCaption(DataDirLabel, DataDirText(BaseDir.string()));
  quoteUrl_ = options.quoteUrl;
  ShowQuoteUrl();
  pickToKeep_ = WindowSettings()->value(QLatin1String(kPickedCodeKey)).toString().toStdString();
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
  // The picked stock is found again by its code in the new list.
  if (const int picked = PickedStockIndex(); picked >= 0 && picked < ComboBox1->count()) {
    pickToKeep_ = StockChooserCode(ComboBox1, picked).toStdString();
  }
  const std::string keep = std::exchange(pickToKeep_, std::string());
  {
    // Refilling passes through other entries; none of them is a pick to remember.
    const QSignalBlocker quiet(ComboBox1);
    FillStockChooser(ComboBox1, CodeList);
  }
  if (!keep.empty()) {
    const int index = FindStockByCode(CodeList, keep);
    if (index >= 0) {
      ComboBox1->setCurrentIndex(index);
    } else {
      ComboBox1->setEditText(QString());
      WindowSettings()->remove(QLatin1String(kPickedCodeKey));
      StatusBar1->showMessage(QStringLiteral("選択していた銘柄 %1 は銘柄一覧にありません")
                                  .arg(QString::fromStdString(keep)));
    }
  }
  TabSheet4->ShowSavedScan(BaseDir);
  ShowResults();
}

int TForm1::PickedStockIndex() const {
  const int chosen = ChosenStockIndex(ComboBox1);
  return chosen >= 0 ? chosen : TypedStockIndex(ComboBox1);
}

void TForm1::RememberPick() {
  const int picked = ChosenStockIndex(ComboBox1);
  if (picked < 0) return;
  const QString code = StockChooserCode(ComboBox1, picked);
  if (!code.isEmpty()) WindowSettings()->setValue(QLatin1String(kPickedCodeKey), code);
}

void TForm1::LayOutControls(const QSize& client) {
  const int dw = client.width() - kClientWidth;
  const int dh = client.height() - kClientHeight;
  StatusBar1->setGeometry(0, client.height() - 19, client.width(), 19);
  PageControl1->setGeometry(0, 0, client.width(), client.height() - 19);

  // Data update tab: the address field takes the extra width.
  QuoteUrlEdit->resize(std::max(480 + dw, 200), QuoteUrlEdit->height());
  QuoteUrlSourceLabel->move(QuoteUrlEdit->geometry().right() + 8, 272);

  // Result tab. The lists share the width; extra height fills them up to all their rows
  // (header and frame included), the rest goes to the chart. A smaller window takes from
  // the lists first, down to a few rows, then from the chart.
  const int leftExtra = dw / 2;
  const int rightExtra = dw - leftExtra;
  const int rowHeight = std::max(ListView1->fontMetrics().height() + 4, 16);
  const int fullListHeight = ListView1->header()->sizeHint().height() + kListRows * rowHeight + 4;
  int listExtra = 0;
  if (dh >= 0) {
    listExtra = std::min(dh, std::max(fullListHeight - kListHeight, 0));
  } else {
    listExtra = std::max(dh, kMinimumListHeight - kListHeight);
  }
  const int chartExtra = std::max(dh - listExtra, kChartMinimumHeight - kChartHeight);
  const int listHeight = kListHeight + listExtra;
  Edit1->move(644 + dw, 13);
  Label5->move(396 + leftExtra, 51);
  ListView1->setGeometry(10, 70, 380 + leftExtra, listHeight);
  ListView2->setGeometry(395 + leftExtra, 70, 380 + rightExtra, listHeight);
  ListView1->setColumnWidth(kNameColumn, std::max(150 - kMarkColumnWidth + leftExtra, 60));
  ListView2->setColumnWidth(kNameColumn, std::max(150 - kMarkColumnWidth + rightExtra, 60));
  ChanceLabel1->move(10, 239 + listExtra);
  ChanceLabel2->move(396 + leftExtra, 239 + listExtra);
  // Below the lists: the legend, then the chart, which grows to the right and bottom.
  Label6->move(10, 226 + listExtra);
  RisesUpCheck->move(665 + dw, 226 + listExtra);
  CsvButton->move(690 + dw, 10);
  PaintBox1->setGeometry(15, 250 + listExtra, kChartWidth + dw, kChartHeight + chartExtra);
}

void TForm1::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  LayOutControls(event->size());
}

void TForm1::CopyRows(QTreeWidget* list) {
  QStringList lines;
  for (int i = 0; i < list->topLevelItemCount(); ++i) {
    const QTreeWidgetItem* item = list->topLevelItem(i);
    if (!item->isSelected()) continue;
    // The columns as the list shows them, left to right.
    QStringList cells;
    for (int visual = 0; visual < list->columnCount(); ++visual) {
      const int column = list->header()->logicalIndex(visual);
      if (!list->isColumnHidden(column)) cells << item->text(column);
    }
    lines << cells.join(QLatin1Char('\t'));
  }
  if (lines.isEmpty()) return;
  QGuiApplication::clipboard()->setText(lines.join(QLatin1Char('\n')) + QLatin1Char('\n'));
}

void TForm1::SortBy(QTreeWidget* list, int column) {
  // The header flips its own indicator before this runs, so the list keeps the order it
  // was last sorted in as properties.
  const int sortedBy =
      list->property("sortedBy").isValid() ? list->property("sortedBy").toInt() : kRankColumn;
  const bool descending = list->property("sortedDescending").toBool();
  int next = column;
  Qt::SortOrder order = Qt::AscendingOrder;
  if (sortedBy == column && !descending) {
    order = Qt::DescendingOrder;
  } else if (sortedBy == column) {
    next = kRankColumn;  // the third click: rank order again
  }
  list->setProperty("sortedBy", next);
  list->setProperty("sortedDescending", order == Qt::DescendingOrder);
  list->sortItems(next, order);
}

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
    QMetaObject::invokeMethod(
        this, [this, message] { ShowErrorBox(this, message); }, Qt::QueuedConnection);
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
  WindowSettings()->setValue(QLatin1String(kGeometryKey), saveGeometry());
  QToolTip::hideText();
  event->accept();
}

// ---------------------------------------------------------------------------------------------
// Long runs

void TForm1::SetRunButtonsEnabled(bool enabled) {
  Button1->setEnabled(enabled);
  Button2->setEnabled(enabled);
  // During a run: the bar (busy until the run reports its first count) and the stop button.
  ProgressBar1->setRange(0, 0);
  ProgressBar1->setFormat(QStringLiteral("%v / %m"));
  ProgressBar1->setVisible(!enabled);
  StopButton->setEnabled(!enabled);
  StopButton->setVisible(!enabled);
  TabSheet4->ScanButton->setEnabled(enabled);
}

void TForm1::ShowTransfer(qint64 received, qint64 total) {
  // The bytes of the days being fetched (several at once), beside the count of days.
  const qint64 kb = (received + 1023) / 1024;
  QString bytes = total > 0 ? QStringLiteral("%1 / %2 KB").arg(kb).arg((total + 1023) / 1024)
                            : QStringLiteral("%1 KB").arg(kb);
  ProgressBar1->setFormat(QStringLiteral("%v / %m  受信 ") + bytes);
}

void TForm1::ShowQuoteUrl() {
  const std::optional<std::string> saved = []() -> std::optional<std::string> {
    const QString text = WindowSettings()->value(QLatin1String(kQuoteUrlKey)).toString();
    if (text.isEmpty()) return std::nullopt;
    return text.toStdString();
  }();
  const ResolvedQuoteUrl resolved = ResolveQuoteUrlWithSource(quoteUrl_, saved);
  QuoteUrlEdit->setText(QString::fromStdString(resolved.url));
  QuoteUrlEdit->setModified(false);
  SetCaption(QuoteUrlSourceLabel, "(" + QuoteUrlSourceText(resolved.source) + ")");
}

void TForm1::SaveQuoteUrl() {
  if (!QuoteUrlEdit->isModified()) return;
  const QString text = QuoteUrlEdit->text().trimmed();
  const std::unique_ptr<QSettings> settings = WindowSettings();
  if (text.isEmpty()) {
    settings->remove(QLatin1String(kQuoteUrlKey));  // back to the default
  } else {
    settings->setValue(QLatin1String(kQuoteUrlKey), text);
  }
  settings->sync();
  ShowQuoteUrl();
  if (const std::string problem = QuoteUrlProblem(text.toStdString());
      !text.isEmpty() && !problem.empty()) {
    StatusBar1->showMessage(QString::fromStdString(problem));
  } else if (const ResolvedQuoteUrl resolved = ResolveQuoteUrlWithSource(quoteUrl_, std::nullopt);
             resolved.source == QuoteUrlSource::kCommandLine ||
             resolved.source == QuoteUrlSource::kEnvironment) {
    StatusBar1->showMessage(QStringLiteral("データ取得先を保存しました (今回は%1の指定を使います)")
                                .arg(QString::fromStdString(QuoteUrlSourceText(resolved.source))));
  } else {
    StatusBar1->showMessage(QStringLiteral("データ取得先を保存しました"));
  }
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
  SaveQuoteUrl();  // an edit not yet confirmed counts
  StartUpdate(false);
}

void TForm1::StartUpdate(bool allowMissingDays) {
  const QString saved = WindowSettings()->value(QLatin1String(kQuoteUrlKey)).toString();
  const std::string quoteUrl = ResolveQuoteUrl(
      quoteUrl_, saved.isEmpty() ? std::nullopt : std::optional(saved.toStdString()));
  if (const std::string problem = QuoteUrlProblem(quoteUrl); !problem.empty()) {
    throw std::runtime_error(problem);
  }
  const std::chrono::year_month_day runDate = LocalToday();
  FetchSettings fetchSettings;
  fetchSettings.connections =
      std::clamp(WindowSettings()->value(QLatin1String(kConnectionsKey), 4).toInt(),
                 kMinConnections, kMaxConnections);
  // The client keeps its cookies and connections between runs, unless the setting changed.
  if (!client_ || client_->settings().connections != fetchSettings.connections)
    client_ = std::make_unique<QuoteClient>(fetchSettings);
  run_->Start([baseDir = BaseDir, quoteUrl, runDate, client = client_.get(),
               allowMissingDays](const RunControl& control) {
    return RunUpdate(baseDir, quoteUrl, runDate, *client, control, allowMissingDays);
  });
}

void TForm1::ShowUpdateOutcome(const UpdateOutcome& outcome) {
  if (outcome.cancelled) {
    StatusBar1->showMessage(QStringLiteral("データ更新を中止しました"));
    return;
  }
  StatusBar1->showMessage(QString::fromStdString(outcome.statusText));
  const QString message = QString::fromStdString(outcome.message);
  if (!outcome.storeReplaced) {
    // Some days failed but others were read: the user may take the partial store. The second
    // run finds what this one fetched in the cache and asks only for the failed days again.
    if (outcome.PartialStorePossible()) {
      if (AskYesNo(this,
                   message + QStringLiteral("\n\n取得できた日だけでデータを更新しますか？"))) {
        StartUpdate(true);
      }
    } else {
      ShowWarningBox(this, message);
    }
    return;
  }
  // The store was replaced: the chart must read the new series.
  seriesCache_->Invalidate();
  FormShow();
  ShowMessageBox(this, message);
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
  if (outcome.status == PredictionStatus::kCancelled) {
    StatusBar1->showMessage(QStringLiteral("予想計算を中止しました"));
  }
  if (outcome.status != PredictionStatus::kDone) return;
  StatusBar1->showMessage(QString::fromStdString(outcome.statusText));
  QString done = QStringLiteral("予想計算完了");
  if (!outcome.warning.empty())
    done += QStringLiteral("\n") + QString::fromStdString(outcome.warning);
  ShowMessageBox(this, done);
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
  run_->Start(
      [baseDir = BaseDir, codeList = CodeList, dateList = DateList](const RunControl& control) {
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
  inputs.pickedCode = pickedCode.toStdString();
  QTreeWidget* lists[2] = {ListView1, ListView2};
  for (int i = 0; i < 2; ++i) {
    const QList<QTreeWidgetItem*> rows = lists[i]->selectedItems();
    if (rows.isEmpty()) continue;
    const int index = FindStockByCode(CodeList, RowCode(rows.front()).toStdString());
    if (index < 0) continue;
    inputs.forecasters[i] = seriesCache_->Get(BaseDir, index, stockCount);
    if (inputs.forecasterName.empty()) {
      inputs.forecasterName = rows.front()->text(kNameColumn).toStdString();
      inputs.forecasterCode = RowCode(rows.front()).toStdString();
    }
  }
  return inputs;
}

void TForm1::PaintBox1Paint(QPainter& painter) {
  std::string failure;
  try {
    const std::optional<ChartInputs> inputs = GatherChartInputs();
    if (!inputs || !inputs->picked) return;
    const DaySeries* const forecasters[2] = {inputs->forecasters[0], inputs->forecasters[1]};
    ChartOptions options;
    if (RisesUpCheck->isChecked()) {
      options.risesUp = true;
      options.dates = &DateList;
      options.pickedLabel = ChartStockLabel(inputs->pickedCode, inputs->pickedName);
      if (!inputs->forecasterCode.empty())
        options.forecasterLabel = ChartStockLabel(inputs->forecasterCode, inputs->forecasterName);
    }
    // The picture is drawn at its designed size and scaled to the box; at the designed
    // size no transformation is set, so the pixels stay exactly as designed.
    if (PaintBox1->size() != QSize(kChartWidth, kChartHeight)) {
      painter.setRenderHint(QPainter::Antialiasing);
      painter.scale(PaintBox1->width() / double(kChartWidth),
                    PaintBox1->height() / double(kChartHeight));
    }
    DrawPriceChart(painter, kChartWidth, kChartHeight, *inputs->picked,
                   std::span<const DaySeries* const>(forecasters, 2), options);
    lastPaintError_.clear();
    return;
  } catch (const std::exception& e) {
    failure = e.what();
  }
  // A box from inside a paint event would re-enter painting; show it afterwards, and only
  // once for a failure that repeats on every repaint.
  if (failure != lastPaintError_) {
    lastPaintError_ = failure;
    QMetaObject::invokeMethod(
        this, [this, failure] { ShowErrorBox(this, failure); }, Qt::QueuedConnection);
  }
}

void TForm1::PaintBox1MouseMove(const QPoint& pos) {
  QString tip;
  try {
    if (const std::optional<ChartInputs> inputs = GatherChartInputs(); inputs && inputs->picked) {
      const DaySeries* forecaster =
          inputs->forecasters[0] ? inputs->forecasters[0] : inputs->forecasters[1];
      // With the readable chart the lines are named as its legend names them.
      const bool up = RisesUpCheck->isChecked();
      const std::string pickedName =
          up ? ChartStockLabel(inputs->pickedCode, inputs->pickedName).toStdString()
             : inputs->pickedName;
      const std::string forecasterName =
          up ? ChartStockLabel(inputs->forecasterCode, inputs->forecasterName).toStdString()
             : inputs->forecasterName;
      // Back to the designed picture's x.
      const int x = PaintBox1->width() == kChartWidth
                        ? pos.x()
                        : pos.x() * kChartWidth / std::max(PaintBox1->width(), 1);
      tip = ChartToolTip(x, *inputs->picked, pickedName, forecaster, forecasterName, DateList);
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
