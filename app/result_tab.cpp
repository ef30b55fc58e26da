#include "app/result_tab.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QFrame>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QSettings>
#include <QShortcut>
#include <QStyle>
#include <QToolTip>
#include <QTreeWidget>

#include <algorithm>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <utility>

#include "app/error_display.h"
#include "app/price_chart.h"
#include "app/window_parts.h"
#include "predict/result_file.h"
#include "predict/stored_result.h"
#include "store/series_cache.h"
#include "view/chance_texts.h"
#include "view/result_csv.h"
#include "view/result_texts.h"
#include "view/track_texts.h"
#include "view/unpriced_days.h"

namespace torivane {
namespace {

// Sort keys kept per column: numbers where the column holds numbers.
constexpr int kSortKeyRole = Qt::UserRole + 1;
// The cells a forecast column gives a copied line: the class and the hit rate apart.
constexpr int kCopyCellsRole = Qt::UserRole + 2;

// A forecast column's sort key: by class, then by hit count.
int ForecastKey(int forecastClass, int hits) { return forecastClass * 1000 + hits; }

// A ranking row that sorts by the numbers behind its texts; equal keys keep rank order.
class RankingItem : public QTreeWidgetItem {
 public:
  using QTreeWidgetItem::QTreeWidgetItem;

  bool operator<(const QTreeWidgetItem& other) const override {
    const int column = treeWidget() ? treeWidget()->sortColumn() : kRankColumn;
    const QVariant a = data(column, kSortKeyRole);
    const QVariant b = other.data(column, kSortKeyRole);
    if (a.isValid() && b.isValid()) {
      if (a.toDouble() != b.toDouble()) return a.toDouble() < b.toDouble();
    } else if (const int order = text(column).localeAwareCompare(other.text(column)); order != 0) {
      return order < 0;
    }
    return data(kRankColumn, kSortKeyRole).toInt() < other.data(kRankColumn, kSortKeyRole).toInt();
  }
};

// The designed geometry, for the window's designed size.
constexpr QRect kLabel3Rect{10, 16, 24, 13};
constexpr QRect kLabel4Rect{10, 51, 94, 13};
// The note on days without a price, between the picked stock and the lists' captions.
constexpr QRect kUnpricedRect{10, 33, 670, 15};
constexpr QRect kLabel5Rect{396, 51, 100, 13};
// The lists end above the legend's row; each list's chance line, walk-forward record and
// the record's yardstick stand in three text lines of their own between the legend and the
// chart.
constexpr QRect kListRect[2] = {{10, 70, 380, 115}, {395, 70, 380, 115}};
// A line under the lists (chance level, record, yardstick) is this high; a text too long for
// its width wraps onto more lines, which take their height from the lists and the chart.
constexpr int kLineHeight = 15;
// What a grown window's chart lends the lists: the height of the record's two lines, which
// the lists gave up for them, so that the lists show all their rows where they did without
// them.
constexpr int kListLinesHeight = 2 * kLineHeight;
constexpr int kNameColumnWidth = 150 - kMarkColumnWidth;
// The designed widths of the other columns: code, mark and the two forecasts.
constexpr int kOtherColumnsWidth = 50 + kMarkColumnWidth + 90 + 90;
constexpr int kNameColumnLeast = 60;
constexpr QRect kLabel6Rect{10, 189, 403, 13};
constexpr QRect kRisesUpRect{665, 189, 100, 17};
constexpr QRect kCsvButtonRect{690, 10, 75, 25};
constexpr QPoint kChartPos{15, 254};
// Each list's chance line, its walk-forward record and the record's yardstick: under the
// legend, a text line high each, in a font one pixel smaller than the window's.
constexpr QRect kChanceLabelRect[2] = {{10, 207, 380, 15}, {396, 207, 380, 15}};
constexpr QRect kTrackLabelRect[2] = {{10, 222, 380, 15}, {396, 222, 380, 15}};
constexpr QRect kYardstickLabelRect[2] = {{10, 237, 380, 15}, {396, 237, 380, 15}};
constexpr int kChanceFontPixels = 10;
// The least height of a result list and of the chart, the rows a list shows in full, and the
// rows it shows at least while the chart can give up height for them.
constexpr int kMinimumListHeight = 90;
constexpr int kChartMinimumHeight = 150;
constexpr int kListRows = 20;
constexpr int kDefaultListRows = 10;
// The panel's height for the designed layout: the chart's box and the panel's lower frame
// line below it. What is not lists or chart in it stays the same at every size.
constexpr int kDesignedPanelHeight = kChartPos.y() + kChartHeight + 1;
constexpr int kFixedHeight = kDesignedPanelHeight - kListRect[0].height() - kChartHeight;

// The bar between the lists (with the lines under them) and the chart: dragged, it moves
// the height between them; a double click gives the layout back its own division.
class SplitHandle : public QWidget {
 public:
  SplitHandle(QWidget* parent, std::function<void(int dy, bool done)> moved,
              std::function<void()> reset)
      : QWidget(parent), moved_(std::move(moved)), reset_(std::move(reset)) {
    setCursor(Qt::SplitVCursor);
    setToolTip(
        QStringLiteral("ドラッグで一覧とグラフの高さを変えます (ダブルクリックで元に戻します)"));
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    // A short grip of dots in the middle, as a splitter's handle shows.
    QPainter painter(this);
    painter.setPen(palette().color(QPalette::Mid));
    const int y = height() / 2;
    for (int x = width() / 2 - 12; x <= width() / 2 + 12; x += 4) painter.drawPoint(x, y);
  }
  void mousePressEvent(QMouseEvent* event) override {
    if (event->button() == Qt::LeftButton) start_ = event->globalPosition().toPoint().y();
  }
  void mouseMoveEvent(QMouseEvent* event) override {
    if (!start_) return;
    dragged_ = true;
    moved_(event->globalPosition().toPoint().y() - *start_, false);
  }
  void mouseReleaseEvent(QMouseEvent* event) override {
    // A click that moved nothing leaves the layout's own division alone.
    if (start_ && dragged_) moved_(event->globalPosition().toPoint().y() - *start_, true);
    start_.reset();
    dragged_ = false;
  }
  void mouseDoubleClickEvent(QMouseEvent*) override {
    start_.reset();
    dragged_ = false;
    reset_();
  }

 private:
  std::function<void(int, bool)> moved_;
  std::function<void()> reset_;
  std::optional<int> start_;
  bool dragged_ = false;
};

const char* const kForecastTip =
    "%1日分で予想: 選んだ銘柄の翌日の値動きを、この銘柄の値動きから予想した値 "
    "(1: 値下3%以上、2: 値下3%未満、3: 値上3%未満、4: 値上3%以上)。\n"
    "括弧内は的中率: 最近98日の検証で、この予想が実際の値動きと一致した日の割合。\n"
    "一覧はこの同じ98日の的中率で選んで並べたものです。たまたま当たった銘柄ほど上に来るため、"
    "実際より高く見えます。事前の予想でどれだけ当たったかは、一覧の下の実績を見てください。";

QTreeWidget* MakeResultList(QWidget* parent, const char* name) {
  auto* list = new QTreeWidget(parent);
  list->setObjectName(QString::fromLatin1(name));
  list->setColumnCount(6);
  list->setHeaderLabels({QStringLiteral("コード"), QStringLiteral("銘柄"),
                         QStringLiteral("20日予想"), QStringLiteral("100日予想"),
                         QStringLiteral("順位"), QString::fromUtf8(kAboveChanceTitle)});
  list->setColumnWidth(kCodeColumn, 50);
  list->setColumnWidth(kNameColumn, kNameColumnWidth);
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
  list->setSelectionMode(QAbstractItemView::ExtendedSelection);
  // The three columns fill the list; a horizontal bar would only hide a row.
  list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  list->header()->setStretchLastSection(false);
  list->header()->setSectionsMovable(false);
  return list;
}

void SetMarks(QTreeWidget* list, const std::vector<bool>& marks) {
  const QString mark = QString::fromUtf8(kAboveChanceMark);
  for (int r = 0; r < list->topLevelItemCount(); ++r) {
    QTreeWidgetItem* item = list->topLevelItem(r);
    const bool above = r < static_cast<int>(marks.size()) && marks[r];
    item->setText(kMarkColumn, above ? mark : QString());
    item->setTextAlignment(kMarkColumn, Qt::AlignCenter);
  }
}

void FillResultList(QTreeWidget* list, const std::vector<RankingRowTexts>& rows) {
  auto qs = [](const std::string& text) { return QString::fromStdString(text); };
  list->clear();
  QList<QTreeWidgetItem*> items;
  items.reserve(static_cast<qsizetype>(rows.size()));
  int rank = 0;
  for (const RankingRowTexts& row : rows) {
    ++rank;
    const QString code = QString::fromStdString(row.code);
    auto* item = new RankingItem(
        QStringList{code, QString::fromStdString(row.name), QString::fromStdString(row.window20),
                    QString::fromStdString(row.window100), QString::number(rank)});
    item->setData(kCodeColumn, Qt::UserRole, code);
    bool numeric = false;
    const double codeNumber = code.toDouble(&numeric);
    if (numeric) item->setData(kCodeColumn, kSortKeyRole, codeNumber);
    item->setData(kWindow20Column, kSortKeyRole, ForecastKey(row.class20, row.hits20));
    item->setData(kWindow100Column, kSortKeyRole, ForecastKey(row.class100, row.hits100));
    item->setData(kWindow20Column, kCopyCellsRole, QStringList{qs(row.forecast20), qs(row.rate20)});
    item->setData(kWindow100Column, kCopyCellsRole,
                  QStringList{qs(row.forecast100), qs(row.rate100)});
    item->setData(kRankColumn, kSortKeyRole, rank);
    items.append(item);
  }
  list->addTopLevelItems(items);
  // The order the user chose stays for the new rows.
  const QVariant sortedBy = list->property("sortedBy");
  list->sortItems(
      sortedBy.isValid() ? sortedBy.toInt() : kRankColumn,
      list->property("sortedDescending").toBool() ? Qt::DescendingOrder : Qt::AscendingOrder);
  list->clearSelection();
  // A new result starts at rank 1, wherever the last one was scrolled to.
  list->scrollToTop();
  for (int r = 0; r < list->topLevelItemCount(); ++r) {
    if (list->topLevelItem(r)->data(kRankColumn, kSortKeyRole).toInt() == 1) {
      list->scrollToItem(list->topLevelItem(r));
      break;
    }
  }
}

}  // namespace

QString RowCode(const QTreeWidgetItem* item) {
  return item ? item->data(kCodeColumn, Qt::UserRole).toString() : QString();
}

TPaintBox::TPaintBox(ResultTab* tab, QWidget* parent) : QWidget(parent), tab_(tab) {
  setMouseTracking(true);
}

void TPaintBox::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  tab_->PaintBox1Paint(painter);
}

void TPaintBox::mouseMoveEvent(QMouseEvent* event) {
  tab_->PaintBox1MouseMove(event->position().toPoint());
}

void TPaintBox::leaveEvent(QEvent*) { QToolTip::hideText(); }

ResultTab::ResultTab(QWidget* parent)
    : QWidget(parent),
      store_(std::make_shared<const StoreView>()),
      seriesCache_(std::make_unique<SeriesCache>()) {
  setObjectName(QStringLiteral("TabSheet3"));
  Panel1 = MakePanel(this, "Panel1");
  Label3 = MakeLabel(Panel1, "Label3", kLabel3Rect, QStringLiteral("銘柄"));
  Label4 = MakeLabel(Panel1, "Label4", kLabel4Rect, QStringLiteral("最近20日分で予想"));
  Label5 = MakeLabel(Panel1, "Label5", kLabel5Rect, QStringLiteral("最近100日分で予想"));
  ListView1 = MakeResultList(Panel1, "ListView1");
  ListView2 = MakeResultList(Panel1, "ListView2");
  Label6 =
      MakeLabel(Panel1, "Label6", kLabel6Rect,
                QStringLiteral("予想値  1: 値下(3%以上)   2:値下(3%未満)\u30003:値上(3%未満)   "
                               "4;値上(3%以上)"));
  PaintBox1 = new TPaintBox(this, Panel1);
  PaintBox1->setObjectName(QStringLiteral("PaintBox1"));
  CsvButton = new QPushButton(QStringLiteral("CSV出力(&E)"), Panel1);
  CsvButton->setObjectName(QStringLiteral("CsvButton"));
  CsvButton->setGeometry(kCsvButtonRect);
  RisesUpCheck = new QCheckBox(QStringLiteral("上昇を上に"), Panel1);
  RisesUpCheck->setObjectName(QStringLiteral("RisesUpCheck"));
  RisesUpCheck->setGeometry(kRisesUpRect);
  RisesUpCheck->setChecked(WindowSettings()->value(QLatin1String(kRisesUpKey), true).toBool());
  BuildChanceControls();
  Splitter = new SplitHandle(
      Panel1,
      [this](int dy, bool done) {
        if (!dragStart_) dragStart_ = ListView1->height();
        userListHeight_ = std::max(*dragStart_ + dy, 1);
        LayOutControls(lastExtra_, panelHeight_);
        if (done) {
          // What the layout made of the drag is kept, for the next start too.
          userListHeight_ = ListView1->height();
          WindowSettings()->setValue(QLatin1String(kListHeightKey), userListHeight_);
          dragStart_.reset();
        }
      },
      [this] {
        userListHeight_ = 0;
        WindowSettings()->remove(QLatin1String(kListHeightKey));
        LayOutControls(lastExtra_, panelHeight_);
      });
  Splitter->setObjectName(QStringLiteral("ResultSplitter"));
  userListHeight_ = std::max(WindowSettings()->value(QLatin1String(kListHeightKey), 0).toInt(), 0);

  // Keyboard order within the panel.
  setTabOrder(ListView1, ListView2);
  setTabOrder(ListView2, RisesUpCheck);
  setTabOrder(RisesUpCheck, CsvButton);

  connect(RisesUpCheck, &QCheckBox::toggled, this,
          [this](bool on) { Guard(this, [this, on] { RisesUpClick(on); }); });
  connect(CsvButton, &QPushButton::clicked, this,
          [this] { Guard(this, [this] { CsvButtonClick(); }); });
  auto wireSelection = [this](QTreeWidget* list,
                              void (ResultTab::*handler)(QTreeWidgetItem*, bool)) {
    connect(
        list->selectionModel(), &QItemSelectionModel::selectionChanged, this,
        [this, list, handler](const QItemSelection& selected, const QItemSelection& deselected) {
          Guard(this, [&] {
            for (const QModelIndex& index : deselected.indexes()) {
              if (index.column() == 0) (this->*handler)(list->itemFromIndex(index), false);
            }
            for (const QModelIndex& index : selected.indexes()) {
              if (index.column() == 0) (this->*handler)(list->itemFromIndex(index), true);
            }
          });
        });
  };
  wireSelection(ListView1, &ResultTab::ListView1SelectItem);
  wireSelection(ListView2, &ResultTab::ListView2SelectItem);
  for (QTreeWidget* list : {ListView1, ListView2}) {
    connect(list->header(), &QHeaderView::sectionClicked, this,
            [this, list](int column) { SortBy(list, column); });
    // The order and widths of the last session; a width the user drags is kept for the next.
    if (const auto sort = RememberedListSort(list)) {
      list->setProperty("sortedBy", sort->first);
      list->setProperty("sortedDescending", sort->second);
      list->sortItems(sort->first, sort->second ? Qt::DescendingOrder : Qt::AscendingOrder);
    }
    RestoreListWidths(list, kNameColumn);
    connect(list->header(), &QHeaderView::sectionResized, this, [this, list](int column, int, int) {
      if (column == kNameColumn || fittingNames_) return;
      RememberListWidths(list);
      fittingNames_ = true;
      FitNameColumns();
      fittingNames_ = false;
    });
    auto* copy = new QShortcut(QKeySequence::Copy, list);
    copy->setContext(Qt::WidgetWithChildrenShortcut);
    connect(copy, &QShortcut::activated, this, [this, list] { CopyRows(list); });
  }
  LayOutControls(QSize(0, 0), kDesignedPanelHeight);
}

ResultTab::~ResultTab() = default;

void ResultTab::ShowStore(const std::shared_ptr<const StoreView>& store) {
  store_ = store;
  baseDir_ = store->baseDir;
  // Whatever the window read anew, the series of the last store are not used again.
  seriesCache_->Invalidate();
  if (store->NotReadYet()) return;
  if (store->read) {
    changeReported_ = false;
    ShowUnpriced();
  }
  PaintBox1->update();
}

void ResultTab::SetRunActive(bool active) { runActive_ = active; }

bool ResultTab::ShowOutcome(const PredictionOutcome& outcome) {
  if (outcome.status == PredictionStatus::kCancelled) {
    emit statusMessage(QStringLiteral("予想計算を中止しました"));
  }
  if (outcome.status != PredictionStatus::kDone) return false;
  emit statusMessage(QString::fromStdString(outcome.statusText));
  QString done = QStringLiteral("予想計算完了");
  if (!outcome.warning.empty())
    done += QStringLiteral("\n") + QString::fromStdString(outcome.warning);
  ShowMessageBox(window(), done);
  predictionStatus_ = outcome.statusText;
  ShowResults();
  return true;
}

void ResultTab::ShowOutcome(const ChanceOutcome& outcome) {
  if (outcome.status == ChanceStatus::kCancelled) {
    // The rankings stay; only their chance lines are missing.
    emit statusMessage(QStringLiteral("偶然水準計算を中止しました"));
    return;
  }
  emit statusMessage(QString::fromStdString(predictionStatus_));
  if (outcome.status != ChanceStatus::kDone) return;
  ShowChance();
}

void ResultTab::ShowResults() {
  const std::optional<StoredResult> stored = ReadStoredResult(baseDir_);
  if (!stored) return;
  const ResultTexts texts = ResultTextsFromRead(stored->result);
  if (texts.pickedCaption) SetCaption(Label3, *texts.pickedCaption);
  if (texts.group20Caption) SetCaption(Label4, *texts.group20Caption);
  if (texts.group100Caption) SetCaption(Label5, *texts.group100Caption);
  if (texts.pickedCode) pickedCode_ = QString::fromStdString(*texts.pickedCode);
  if (texts.rankingsSet) {
    FillResultList(ListView1, texts.ranking20);
    FillResultList(ListView2, texts.ranking100);
  }
  resultCode_ = stored->Whole() ? stored->result.file.picked.code : std::string();
  resultDay_ = stored->Whole() ? stored->result.file.newestDay : std::string();
  ShowChanceOf(*stored);
  ShowTrackOf(*stored);
  ShowUnpriced();
  PaintBox1->update();
  if (texts.error) throw std::runtime_error(*texts.error);
}

namespace {

// The folder's result for the chance lines shown on their own; without one, or when it cannot be
// read, an empty one: the lines are then hidden, as for a result without figures (the result
// file's own error is said where the result is shown).
StoredResult ReadResultForLines(const std::filesystem::path& baseDir) {
  try {
    if (std::optional<StoredResult> stored = ReadStoredResult(baseDir)) return std::move(*stored);
  } catch (const std::exception&) {
  }
  return {};
}

}  // namespace

void ResultTab::ShowChance() { ShowChanceOf(ReadResultForLines(baseDir_)); }

void ResultTab::RisesUpClick(bool checked) {
  WindowSettings()->setValue(QLatin1String(kRisesUpKey), checked);
  PaintBox1->update();
}

void ResultTab::CsvButtonClick() {
  // The export reads the result file itself, not the texts on the tab.
  const std::optional<StoredResult> stored = ReadStoredResult(baseDir_);
  if (!stored) {
    // Nothing to acknowledge: a word in the status bar, not a box.
    emit statusMessage(QStringLiteral("出力する予想結果がありません"));
    return;
  }
  if (!stored->Whole()) {
    throw std::runtime_error("予想結果のファイルが不完全です (" +
                             ResultFilePath(baseDir_).string() + ")");
  }
  const ResultFile& result = stored->result.file;
  std::string day = result.newestDay;
  std::erase(day, '/');
  const QString suggested = QDir(CsvFolder())
                                .filePath(QStringLiteral("torivane_%1_%2.csv")
                                              .arg(QString::fromStdString(result.picked.code),
                                                   QString::fromStdString(day)));
  const QString path = ChooseSaveFile(this, QStringLiteral("CSV出力"), suggested,
                                      QStringLiteral("CSVファイル (*.csv)"));
  if (path.isEmpty()) return;
  WriteCsvFile(path, std::string(kUtf8Bom) + ResultCsv(result, stored->chance));
  emit statusMessage(QStringLiteral("CSV出力完了: ") + path);
}

namespace {

// A line under a list shows its whole text: one that its width does not hold wraps, and the
// layout gives it the height (ResultTab::LayOutControls). The text stays in "fullText" too.
void SetLineText(QLabel* label, const QString& text) {
  label->setProperty("fullText", text);
  label->setText(text);
}

}  // namespace

void ResultTab::BuildChanceControls() {
  QLabel** labels[6] = {&ChanceLabel1, &ChanceLabel2,    &TrackLabel1,
                        &TrackLabel2,  &YardstickLabel1, &YardstickLabel2};
  const char* names[6] = {"ChanceLabel1", "ChanceLabel2",    "TrackLabel1",
                          "TrackLabel2",  "YardstickLabel1", "YardstickLabel2"};
  const QRect rects[6] = {kChanceLabelRect[0], kChanceLabelRect[1],    kTrackLabelRect[0],
                          kTrackLabelRect[1],  kYardstickLabelRect[0], kYardstickLabelRect[1]};
  for (int i = 0; i < 6; ++i) {
    auto* label = new QLabel(Panel1);
    label->setObjectName(QString::fromLatin1(names[i]));
    label->setTextFormat(Qt::PlainText);
    QFont font = label->font();
    font.setPixelSize(kChanceFontPixels);
    label->setFont(font);
    label->setGeometry(rects[i]);
    label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    label->setWordWrap(true);
    label->hide();
    *labels[i] = label;
  }
  UnpricedLabel = new QLabel(Panel1);
  UnpricedLabel->setObjectName(QStringLiteral("UnpricedLabel"));
  UnpricedLabel->setTextFormat(Qt::PlainText);
  UnpricedLabel->setFont(ChanceLabel1->font());
  UnpricedLabel->setGeometry(kUnpricedRect);
  UnpricedLabel->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  UnpricedLabel->setStyleSheet(QStringLiteral("color: #a00000"));
  UnpricedLabel->setToolTip(
      QStringLiteral("株価の記録がない日 (上場前など) は株価 0 として扱い、0 からの値動きは "
                     "値上(3%以上) に数えます。\nそうした日が多い銘柄では、一覧の的中率も実績も"
                     "その日々の「値上」に大きく左右されます。"));
  UnpricedLabel->hide();
  RecomputeButton = new QPushButton(QStringLiteral("計算し直す"), Panel1);
  RecomputeButton->setObjectName(QStringLiteral("RecomputeButton"));
  QFont font = RecomputeButton->font();
  font.setPixelSize(kChanceFontPixels);
  RecomputeButton->setFont(font);
  RecomputeButton->hide();
  connect(RecomputeButton, &QPushButton::clicked, this, [this] {
    if (!runActive_) emit recomputeRequested();
  });
}

void ResultTab::ShowTrackOf(const StoredResult& stored) {
  const std::optional<TrackTexts> track =
      stored.track ? std::optional<TrackTexts>(TrackTextsFor(*stored.track)) : std::nullopt;
  const std::string lines[4] = {track ? track->record20 : "", track ? track->record100 : "",
                                track ? track->yardstick20 : "", track ? track->yardstick100 : ""};
  QLabel* labels[4] = {TrackLabel1, TrackLabel2, YardstickLabel1, YardstickLabel2};
  for (int i = 0; i < 4; ++i) {
    SetLineText(labels[i], QString::fromStdString(lines[i]));
    labels[i]->setVisible(track.has_value() && !lines[i].empty());
    labels[i]->setToolTip(track ? QString::fromStdString(track->toolTip) : QString());
  }
  // The lines' heights follow their new texts.
  LayOutControls(lastExtra_, panelHeight_);
  ShowDamage(1, track ? std::nullopt : stored.trackDamage);
}

void ResultTab::ShowDamage(int row, const std::optional<std::string>& damage) {
  damaged_[row] = damage.has_value();
  if (damage) {
    QLabel* first = row == 0 ? ChanceLabel1 : TrackLabel1;
    QLabel* second = row == 0 ? ChanceLabel2 : TrackLabel2;
    const QString text =
        QString::fromStdString(*damage + "。「計算し直す」で予想計算をもう一度実行してください");
    SetLineText(first, text);
    first->setToolTip(text);
    first->show();
    second->hide();
  }
  PlaceRecomputeButton();
}

void ResultTab::PlaceRecomputeButton() {
  const int row = damaged_[0] ? 0 : damaged_[1] ? 1 : -1;
  RecomputeButton->setVisible(row >= 0);
  if (row < 0) return;
  // Over the left end of the hidden second line of the row.
  const QRect line = (row == 0 ? ChanceLabel2 : TrackLabel2)->geometry();
  RecomputeButton->setGeometry(line.x(), line.y() - 2, 90, line.height() + 4);
}

void ResultTab::ShowUnpriced() {
  std::string note;
  if (!pickedCode_.isEmpty() && !resultCode_.empty()) {
    try {
      const StockList& stocks = store_->lists.stocks;
      const Lines& days = store_->lists.days;
      note = UnpricedDaysTextFor(stocks, days, resultCode_, resultDay_, [&](int index) {
        return seriesCache_->Get(baseDir_, stocks, days, index);
      });
    } catch (const std::exception&) {
      // A store that cannot be read, or was replaced, the chart reports on its next paint;
      // the note waits for the store the window reads next.
      note.clear();
    }
  }
  SetLineText(UnpricedLabel, QString::fromStdString(note));
  UnpricedLabel->setVisible(!note.empty());
}

void ResultTab::ShowChanceOf(const StoredResult& stored) {
  const std::optional<ChanceTexts> chance = ChanceTextsOf(stored);
  const std::string lines[2] = {chance ? chance->line20 : "", chance ? chance->line100 : ""};
  const std::string details[2] = {chance ? chance->detail20 : "", chance ? chance->detail100 : ""};
  QLabel* labels[2] = {ChanceLabel1, ChanceLabel2};
  QTreeWidget* lists[2] = {ListView1, ListView2};
  const QString help = QStringLiteral("\n○: 的中回数が最上位の偶然の水準を超える予想銘柄");
  for (int i = 0; i < 2; ++i) {
    SetLineText(labels[i], QString::fromStdString(lines[i]));
    labels[i]->setVisible(chance.has_value());
    labels[i]->setToolTip(chance ? QString::fromStdString(details[i]) + help : QString());
    lists[i]->headerItem()->setToolTip(kMarkColumn, labels[i]->toolTip());
    SetMarks(lists[i],
             chance ? (i == 0 ? chance->marks20 : chance->marks100) : std::vector<bool>{});
  }
  // The lines' heights follow their new texts.
  LayOutControls(lastExtra_, panelHeight_);
  ShowDamage(0, chance ? std::nullopt : stored.chanceDamage);
}

void ResultTab::CopyRows(QTreeWidget* list) {
  // A forecast "3  (62.2%)" goes to two cells, the class and the hit rate, so that a
  // spreadsheet reads both as numbers.
  const QString text =
      SelectedRowsText(list, [](int column, const QTreeWidgetItem* item, const QString& cell) {
        if (column != kWindow20Column && column != kWindow100Column) return QStringList{cell};
        if (!item) return QStringList{cell, cell.chopped(2) + QStringLiteral("的中率")};
        return item->data(column, kCopyCellsRole).toStringList();
      });
  if (!text.isEmpty()) QGuiApplication::clipboard()->setText(text);
}

void ResultTab::SortBy(QTreeWidget* list, int column) {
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
  RememberListSort(list, next, order == Qt::DescendingOrder);
}

void ResultTab::FitNameColumns() {
  // The name column takes what the other columns leave of the list's width.
  QTreeWidget* lists[2] = {ListView1, ListView2};
  for (int i = 0; i < 2; ++i) {
    int others = 0;
    for (int c : {kCodeColumn, kMarkColumn, kWindow20Column, kWindow100Column})
      others += lists[i]->columnWidth(c);
    lists[i]->setColumnWidth(
        kNameColumn, std::max(kNameColumnWidth + extraWidth_[i] - (others - kOtherColumnsWidth),
                              kNameColumnLeast));
  }
}

namespace {

// What a result list's height is made of: its header, a row and its frame.
struct ListMetrics {
  int header = 0;
  int row = 0;
  int frame = 0;
};

// A result list's metrics in `font`, measured on a list made as the tab makes it, holding one
// row, so that the figures are there before a list holds any row. Every layout asks for them
// and such a list costs milliseconds to make and measure (its header in the bold face), so
// they are kept for the font and style they were measured with.
const ListMetrics& ResultListMetrics(const QFont& font) {
  static QString measuredKey;
  static ListMetrics measured;
  const QString key = font.key() + QLatin1Char('|') + QApplication::style()->name();
  if (measured.row > 0 && key == measuredKey) return measured;
  const std::unique_ptr<QTreeWidget> probe(MakeResultList(nullptr, "probe"));
  probe->setFont(font);
  probe->addTopLevelItem(new QTreeWidgetItem(QStringList{
      QStringLiteral("1301"), QStringLiteral("銘柄"), QStringLiteral("2  (50.0%)"),
      QStringLiteral("2  (50.0%)"), QStringLiteral("1"), QString::fromUtf8(kAboveChanceMark)}));
  measured = {probe->header()->sizeHint().height(), std::max(probe->sizeHintForRow(0), 1),
              probe->frameWidth()};
  measuredKey = key;
  return measured;
}

}  // namespace

int ResultTab::ListHeightForRows(int rows) const {
  return ListView1->header()->sizeHint().height() +
         rows * ResultListMetrics(ListView1->font()).row + 2 * ListView1->frameWidth();
}

int ResultTab::DefaultPanelHeight() const {
  return kFixedHeight + std::max(ListHeightForRows(kDefaultListRows), kListRect[0].height()) +
         kChartHeight;
}

int ResultTab::DefaultPanelHeightFor(const QFont& font) {
  const ListMetrics& list = ResultListMetrics(font);
  const int listHeight = list.header + kDefaultListRows * list.row + 2 * list.frame;
  return kFixedHeight + std::max(listHeight, kListRect[0].height()) + kChartHeight;
}

void ResultTab::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // The tab's own height, now that it has one.
  LayOutControls(lastExtra_, height());
}

void ResultTab::LayOutControls(const QSize& extra, int panelHeight) {
  lastExtra_ = extra;
  panelHeight_ = panelHeight;
  // The lists share the extra width; the chart takes all of it.
  const int dw = extra.width();
  const int leftExtra = dw / 2;
  const int rightExtra = dw - leftExtra;
  const int lineWidths[2] = {kChanceLabelRect[0].width() + leftExtra,
                             kChanceLabelRect[1].width() + rightExtra};
  // A line row is as high as the higher of its two texts at its width.
  auto rowHeight = [&](QLabel* left, QLabel* right) {
    int height = kLineHeight;
    QLabel* pair[2] = {left, right};
    for (int i = 0; i < 2; ++i) {
      if (!pair[i]->isVisibleTo(Panel1) || pair[i]->text().isEmpty()) continue;
      if (pair[i]->fontMetrics().horizontalAdvance(pair[i]->text()) <= lineWidths[i]) continue;
      height = std::max(height, pair[i]->heightForWidth(lineWidths[i]));
    }
    return height;
  };
  const int chanceHeight = rowHeight(ChanceLabel1, ChanceLabel2);
  const int trackHeight = rowHeight(TrackLabel1, TrackLabel2);
  const int yardstickHeight = rowHeight(YardstickLabel1, YardstickLabel2);
  const int linesExtra = chanceHeight + trackHeight + yardstickHeight - 3 * kLineHeight;

  // The panel's height goes to the lists and the chart. As the user left the bar, the lists
  // show ten rows while the chart keeps its designed height, then grow up to all their rows
  // before the chart grows; a smaller window takes from the chart down to its least height
  // first. Where the user moved the bar, the lists keep the height it gave them.
  const int room = panelHeight - kFixedHeight - linesExtra;
  const int fullList = std::max(ListHeightForRows(kListRows), kListRect[0].height());
  const int tenRows = std::max(ListHeightForRows(kDefaultListRows), kListRect[0].height());
  int listHeight = tenRows;
  if (userListHeight_ > 0) {
    listHeight = userListHeight_;
  } else if (const int grown = room - tenRows - kChartHeight; grown > 0) {
    // The chart lends the lists up to the record's two lines, one pixel for each pixel
    // grown, so that a common larger screen shows all their rows.
    listHeight = tenRows + grown + std::min(grown, kListLinesHeight);
  }
  listHeight = std::min({listHeight, fullList, room - kChartMinimumHeight});
  listHeight = std::max(listHeight, kMinimumListHeight);
  const int chartHeight = std::max(room - listHeight, kChartMinimumHeight);
  const int listExtra = listHeight - kListRect[0].height();

  Label5->move(kLabel5Rect.x() + leftExtra, kLabel5Rect.y());
  ListView1->setGeometry(kListRect[0].x(), kListRect[0].y(), kListRect[0].width() + leftExtra,
                         listHeight);
  ListView2->setGeometry(kListRect[1].x() + leftExtra, kListRect[1].y(),
                         kListRect[1].width() + rightExtra, listHeight);
  extraWidth_[0] = leftExtra;
  extraWidth_[1] = rightExtra;
  FitNameColumns();
  // The bar fills the gap between the lists and the legend.
  const int listsBottom = kListRect[0].y() + listHeight;
  Splitter->setGeometry(kListRect[0].x(), listsBottom, kListRect[1].right() + dw - 9,
                        kLabel6Rect.y() - kListRect[0].bottom() - 1);
  // The lines under the lists move down and widen with them.
  const int chanceTop = kChanceLabelRect[0].y() + listExtra;
  const int trackTop = chanceTop + chanceHeight;
  const int yardstickTop = trackTop + trackHeight;
  ChanceLabel1->setGeometry(kChanceLabelRect[0].x(), chanceTop, lineWidths[0], chanceHeight);
  ChanceLabel2->setGeometry(kChanceLabelRect[1].x() + leftExtra, chanceTop, lineWidths[1],
                            chanceHeight);
  TrackLabel1->setGeometry(kTrackLabelRect[0].x(), trackTop, lineWidths[0], trackHeight);
  TrackLabel2->setGeometry(kTrackLabelRect[1].x() + leftExtra, trackTop, lineWidths[1],
                           trackHeight);
  YardstickLabel1->setGeometry(kYardstickLabelRect[0].x(), yardstickTop, lineWidths[0],
                               yardstickHeight);
  YardstickLabel2->setGeometry(kYardstickLabelRect[1].x() + leftExtra, yardstickTop, lineWidths[1],
                               yardstickHeight);
  UnpricedLabel->setGeometry(kUnpricedRect.x(), kUnpricedRect.y(), kUnpricedRect.width() + dw,
                             kUnpricedRect.height());
  PlaceRecomputeButton();
  // Below the lists: the legend, then the chart, which grows to the right and bottom.
  Label6->move(kLabel6Rect.x(), kLabel6Rect.y() + listExtra);
  RisesUpCheck->move(kRisesUpRect.x() + dw, kRisesUpRect.y() + listExtra);
  CsvButton->move(kCsvButtonRect.x() + dw, kCsvButtonRect.y());
  PaintBox1->setGeometry(kChartPos.x(), kChartPos.y() + listExtra + linesExtra, kChartWidth + dw,
                         chartHeight);
}

std::optional<ResultTab::ChartInputs> ResultTab::GatherChartInputs() {
  const QString& pickedCode = pickedCode_;
  if (pickedCode.isEmpty()) return std::nullopt;
  ChartInputs inputs;
  const StockList& stocks = store_->lists.stocks;
  const Lines& days = store_->lists.days;
  const int pickedIndex = FindStockByCode(stocks, pickedCode.toStdString());
  inputs.picked = seriesCache_->Get(baseDir_, stocks, days, pickedIndex);
  if (pickedIndex >= 0) inputs.pickedName = stocks[pickedIndex].name;
  inputs.pickedCode = pickedCode.toStdString();
  QTreeWidget* lists[2] = {ListView1, ListView2};
  for (int i = 0; i < 2; ++i) {
    const QList<QTreeWidgetItem*> rows = lists[i]->selectedItems();
    if (rows.isEmpty()) continue;
    const int index = FindStockByCode(stocks, RowCode(rows.front()).toStdString());
    if (index < 0) continue;
    inputs.forecasters[i] = seriesCache_->Get(baseDir_, stocks, days, index);
    if (inputs.forecasterName.empty()) {
      inputs.forecasterName = rows.front()->text(kNameColumn).toStdString();
      inputs.forecasterCode = RowCode(rows.front()).toStdString();
    }
  }
  return inputs;
}

void ResultTab::PaintBox1Paint(QPainter& painter) {
  std::string failure;
  // Instead of the chart, why there is none: in the box, as the chart's own text.
  auto sayWhy = [&](const std::string& why) {
    painter.fillRect(PaintBox1->rect(), Qt::white);
    painter.setPen(Qt::black);
    painter.drawText(PaintBox1->rect().adjusted(12, 12, -12, -12),
                     Qt::AlignCenter | Qt::TextWordWrap, QString::fromStdString(why));
  };
  if (pickedCode_.isEmpty()) return;
  if (!store_->problem.empty()) {
    sayWhy("チャートを表示できません: " + store_->problem);
    return;
  }
  try {
    if (store_->read && ReadStoreStamp(baseDir_) != store_->lists.stamp) throw StoreChangedError();
    const std::optional<ChartInputs> inputs = GatherChartInputs();
    if (!inputs || !inputs->picked) return;
    const DaySeries* const forecasters[2] = {inputs->forecasters[0], inputs->forecasters[1]};
    ChartOptions options;
    if (RisesUpCheck->isChecked()) {
      options.risesUp = true;
      options.dates = &store_->lists.days;
      options.pickedLabel = ChartStockLabel(inputs->pickedCode, inputs->pickedName);
      if (!inputs->forecasterCode.empty())
        options.forecasterLabel = ChartStockLabel(inputs->forecasterCode, inputs->forecasterName);
    }
    PaintChartBox(painter, PaintBox1->size(), *inputs->picked,
                  std::span<const DaySeries* const>(forecasters, 2), options);
    lastPaintError_.clear();
    return;
  } catch (const StoreChangedError&) {
    // The window reads the new store's lists (after this paint); the chart follows them.
    sayWhy("保存データが別のプログラムで更新されました。読み込み直しています。。");
    if (!changeReported_) {
      changeReported_ = true;
      emit storeChanged();
    }
    return;
  } catch (const std::exception& e) {
    failure = e.what();
  }
  sayWhy("チャートを表示できません: " + failure);
  // A box from inside a paint event would re-enter painting; show it afterwards, and only
  // once for a failure that repeats on every repaint.
  if (failure != lastPaintError_) {
    lastPaintError_ = failure;
    QMetaObject::invokeMethod(
        this, [this, failure] { ShowErrorBox(this, failure); }, Qt::QueuedConnection);
  }
}

void ResultTab::PaintBox1MouseMove(const QPoint& pos) {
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
      const int day = ChartDayAt(pos.x(), PaintBox1->size(), PaintBox1->font(), up);
      tip = ChartDayToolTip(day, *inputs->picked, pickedName, forecaster, forecasterName,
                            store_->lists.days);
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

void ResultTab::ListView1SelectItem(QTreeWidgetItem*, bool selected) {
  ListSelectionChanged(ListView2, selected);
}

void ResultTab::ListView2SelectItem(QTreeWidgetItem*, bool selected) {
  ListSelectionChanged(ListView1, selected);
}

void ResultTab::ListSelectionChanged(QTreeWidget* other, bool selected) {
  if (clearingSelection_) return;
  if (selected) {
    // Our own clearing of the other list must not clear this one in turn.
    clearingSelection_ = true;
    other->clearSelection();
    clearingSelection_ = false;
  }
  PaintBox1->update();
}

}  // namespace torivane
