/*
 * Shows a market scan as a sortable list. The scan comes either from a finished scan run
 * (ShowOutcome) or from the scan file in the data folder when a read store arrives (ShowStore).
 * ShowScan keeps a copy in scan_ for the CSV export, and fills the list with filling_ set, so the
 * header handlers do not record its own sort and widths as the user's choice. Widths and sort
 * order the user picks are restored on later fills. Double-click, Enter and Return ask for a
 * prediction of the row's stock by the code in column 0, and the scan button is disabled while a
 * run is active.
 */
#include "app/scan_tab.h"

#include <algorithm>

#include <QClipboard>
#include <QDir>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QShortcut>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "app/error_display.h"
#include "app/window_parts.h"
#include "base/clock_text.h"
#include "predict/scan_file.h"
#include "store/store_stamp.h"
#include "view/result_csv.h"
#include "view/scan_texts.h"

namespace torivane {
namespace {

// Numeric cells carry their sort key under this role; text cells leave it unset.
constexpr int kSortRole = Qt::UserRole;

// A row that sorts numeric columns by their numbers and the others by their texts.
class ScanItem : public QTreeWidgetItem {
 public:
  using QTreeWidgetItem::QTreeWidgetItem;
  // Numbers compare when both rows have a key in the sort column. Otherwise the texts compare by
  // locale: keys 9 and 10 sort 9 first, although the text "10" would come before "9". An item
  // outside a list sorts on column 0.
  bool operator<(const QTreeWidgetItem& other) const override {
    const int column = treeWidget() ? treeWidget()->sortColumn() : 0;
    const QVariant a = data(column, kSortRole);
    const QVariant b = other.data(column, kSortRole);
    if (a.isValid() && b.isValid()) return a.toDouble() < b.toDouble();
    return text(column).localeAwareCompare(other.text(column)) < 0;
  }
};

}  // namespace

ScanTab::ScanTab(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("TabSheet4"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(10, 10, 10, 10);
  auto* top = new QHBoxLayout;
  ScanButton = new QPushButton(QStringLiteral("スキャン実行(&S)"), this);
  ScanButton->setObjectName(QStringLiteral("ScanButton"));
  ScanButton->setFixedSize(90, 25);
  ScanSummary = new QLabel(this);
  ScanSummary->setObjectName(QStringLiteral("ScanSummary"));
  ScanSummary->setTextFormat(Qt::PlainText);
  // The summary is long: it wraps beside the buttons rather than run under the CSV button.
  ScanSummary->setWordWrap(true);
  ScanSummary->setText(QStringLiteral("スキャン結果はまだありません"));
  ScanCsvButton = new QPushButton(QStringLiteral("CSV出力(&E)"), this);
  ScanCsvButton->setObjectName(QStringLiteral("ScanCsvButton"));
  ScanCsvButton->setFixedSize(75, 25);
  top->addWidget(ScanButton);
  top->addSpacing(12);
  top->addWidget(ScanSummary, 1);
  top->addWidget(ScanCsvButton);
  layout->addLayout(top);

  ScanList = new QTreeWidget(this);
  ScanList->setObjectName(QStringLiteral("ScanList"));
  QStringList titles;
  for (const std::string& t : ScanColumnTitles()) titles << QString::fromStdString(t);
  ScanList->setColumnCount(static_cast<int>(titles.size()));
  ScanList->setHeaderLabels(titles);
  ScanList->setRootIsDecorated(false);
  ScanList->setItemsExpandable(false);
  ScanList->setUniformRowHeights(true);
  ScanList->setEditTriggers(QAbstractItemView::NoEditTriggers);
  ScanList->setSelectionBehavior(QAbstractItemView::SelectRows);
  ScanList->setSelectionMode(QAbstractItemView::ExtendedSelection);
  ScanList->header()->setStretchLastSection(false);
  ScanList->header()->setSortIndicatorShown(true);
  ScanList->setToolTip(QStringLiteral(
      "有意 ○: ほかの銘柄に先行されている (その銘柄の前日の値動きが当日の値動きに表れる) と、"
      "市場全体と、同じように動く銘柄群の前日の値動きで説明できる分を除いたうえで、"
      "市場全体を調べて言える銘柄 (検定の前提のもとで、○ のうち偶然によるものの割合を平均 5% "
      "以内に抑えます)\n市場全体の動きを1日遅れでなぞる銘柄は、市場の動きを除くため見つけられ"
      "ません\n売買が少ない: 値動きのない日が多く、本当に先行されているのか、売買の遅れでそう"
      "見えるのかをスキャンでは見分けられない銘柄\n先行銘柄: 見つかった先行する銘柄 "
      "(同方向: 前日と同じ向きに動く、逆方向: 逆向きに動く)\n"
      "q値: ○ を付けたときに誤りである割合の見込み (0.05 以下で ○)\n的中: 98日の検証で"
      "最良予想銘柄が当てた回数\n偶然: 予想銘柄の系列をずらして得た、この銘柄だけで見た"
      "最良予想銘柄が偶然に届く回数 (95%)\n超過: 100日分の的中 - 偶然\n予想: "
      "上位20銘柄のグループ予想 (1〜4)\nダブルクリックまたは Enter "
      "でその銘柄の予想計算を実行します"));
  layout->addWidget(ScanList, 1);

  connect(ScanButton, &QPushButton::clicked, this, &ScanTab::scanRequested);
  connect(ScanList, &QTreeWidget::itemDoubleClicked, this,
          [this](QTreeWidgetItem* item, int) { emit stockActivated(item->text(0)); });
  // Both the main and keypad Enter keys are covered. The widget context limits them to when the
  // list has focus, and with no current row nothing is asked.
  for (const QKeySequence& keys : {QKeySequence(Qt::Key_Return), QKeySequence(Qt::Key_Enter)}) {
    auto* enter = new QShortcut(keys, ScanList);
    enter->setContext(Qt::WidgetShortcut);
    connect(enter, &QShortcut::activated, this, [this] {
      if (const QTreeWidgetItem* item = ScanList->currentItem()) emit stockActivated(item->text(0));
    });
  }
  // The order and column widths the user chose are kept for the next scan and session.
  connect(ScanList->header(), &QHeaderView::sortIndicatorChanged, this,
          [this](int column, Qt::SortOrder order) {
            // filling_ keeps ShowScan's own setSortIndicator and width restoring from overwriting
            // the remembered choice.
            if (!filling_) RememberListSort(ScanList, column, order == Qt::DescendingOrder);
          });
  connect(ScanList->header(), &QHeaderView::sectionResized, this, [this] {
    if (!filling_) RememberListWidths(ScanList);
  });
  auto* copy = new QShortcut(QKeySequence::Copy, ScanList);
  copy->setContext(Qt::WidgetShortcut);
  connect(copy, &QShortcut::activated, this, &ScanTab::CopyRows);
  connect(ScanCsvButton, &QPushButton::clicked, this,
          [this] { Guard(this, [this] { CsvButtonClick(); }); });
}

void ScanTab::ShowStore(const std::shared_ptr<const StoreView>& store) {
  // A store that was not read leaves the list as it was.
  if (store->read) ShowSavedScan(store->baseDir);
}

void ScanTab::SetRunActive(bool active) { ScanButton->setEnabled(!active); }

void ScanTab::ShowOutcome(const ScanOutcome& outcome) {
  // A done run without a scan reads as cancelled too, and the list keeps what it showed.
  if (outcome.status != ScanStatus::kDone || !outcome.scan) {
    emit statusMessage(QStringLiteral("市場スキャンを中止しました"));
    return;
  }
  emit statusMessage(QString::fromStdString(LocalTimestampText() + " 市場スキャン完了"));
  ShowScan(*outcome.scan);
}

void ScanTab::ShowScan(const ScanFile& scan) {
  scan_ = scan;
  filling_ = true;
  // Sorting stays off while the rows go in. It is turned on only after the indicator is set, which
  // then sorts once.
  ScanList->setSortingEnabled(false);
  ScanList->clear();
  QList<QTreeWidgetItem*> items;
  items.reserve(static_cast<qsizetype>(scan.rows.size()));
  for (const ScanFileRow& row : scan.rows) {
    auto* item = new ScanItem;
    const std::vector<ScanCell> cells = ScanRowCells(row);
    for (int c = 0; c < static_cast<int>(cells.size()); ++c) {
      item->setText(c, QString::fromStdString(cells[c].text));
      if (cells[c].numeric) {
        // Numeric cells are right-aligned and sort by their key rather than their text.
        item->setData(c, kSortRole, cells[c].sortKey);
        item->setTextAlignment(c, Qt::AlignRight | Qt::AlignVCenter);
      }
    }
    items.append(item);
  }
  ScanList->addTopLevelItems(items);
  // Each column as wide as its title and texts; the 20-day columns lie beyond a scroll.
  // (room for the sort mark; long names are cut rather than widen a column past kMaxWidth).
  constexpr int kMaxWidth = 170;
  // Remembered widths win. Without them, each column is fitted to its contents plus 12 pixels,
  // capped at kMaxWidth: a content width of 200 gives 170, and 80 gives 92.
  if (!RestoreListWidths(ScanList)) {
    for (int c = 0; c < ScanList->columnCount(); ++c) {
      ScanList->resizeColumnToContents(c);
      ScanList->setColumnWidth(c, std::min(ScanList->columnWidth(c) + 12, kMaxWidth));
    }
  }
  ScanSummary->setText(QString::fromStdString(ScanSummaryText(scan)));
  // The rows come in the scan's order (marked first, by rising q-value); a stable sort on the
  // q-value keeps its order of equals. A sort the user chose is kept instead.
  const auto sort = RememberedListSort(ScanList);
  // Without a remembered sort, the list sorts ascending on the q column.
  ScanList->header()->setSortIndicator(sort ? sort->first : kScanQColumn, sort && sort->second
                                                                              ? Qt::DescendingOrder
                                                                              : Qt::AscendingOrder);
  ScanList->setSortingEnabled(true);
  filling_ = false;
}

void ScanTab::ShowSavedScan(const std::filesystem::path& baseDir) {
  std::optional<ScanFile> scan;
  try {
    // nullopt means there is no scan file; a throw means the file could not be read.
    scan = ReadScanFile(baseDir);
  } catch (const std::exception& e) {
    // A damaged file leaves the tab empty with the reason; a new scan replaces the file.
    scan_.reset();
    ScanList->clear();
    ScanSummary->setText(QString::fromStdString(e.what()));
    return;
  }
  if (scan) {
    ShowScan(*scan);
    uint64_t generation = 0;
    try {
      // The generation stays 0 without a readable stamp. ScanStaleText's text, when it is not
      // empty, is added as a second summary line.
      if (const std::optional<StoreStamp> stamp = ReadStoreStamp(baseDir))
        generation = stamp->generation;
    } catch (const std::exception&) {
      // A damaged stamp is said where the store is read; the scan is shown as it is.
    }
    if (const std::string stale = ScanStaleText(*scan, generation); !stale.empty())
      ScanSummary->setText(ScanSummary->text() + QStringLiteral("\n") +
                           QString::fromStdString(stale));
  } else {
    scan_.reset();
    ScanList->clear();
    ScanSummary->setText(QStringLiteral("スキャン結果はまだありません"));
  }
}

void ScanTab::CopyRows() {
  // With nothing selected, the clipboard is left untouched.
  const QString text = SelectedRowsText(ScanList);
  if (!text.isEmpty()) QGuiApplication::clipboard()->setText(text);
}

void ScanTab::CsvButtonClick() {
  if (!scan_) {
    // Nothing to acknowledge: a word in the status bar, not a box.
    emit statusMessage(QStringLiteral("出力するスキャン結果がありません"));
    return;
  }
  std::string day = scan_->newestDay;
  // The slashes of the scan's newest day are dropped, so the default file name carries only its
  // digits.
  std::erase(day, '/');
  const QString path = ChooseSaveFile(
      this, QStringLiteral("CSV出力"),
      QDir(CsvFolder())
          .filePath(QStringLiteral("torivane_scan_%1.csv").arg(QString::fromStdString(day))),
      QStringLiteral("CSVファイル (*.csv)"));
  // An empty path writes nothing.
  if (path.isEmpty()) return;
  // The file starts with the UTF-8 byte order mark, and each line ends in CRLF.
  std::string bytes = kUtf8Bom;
  for (const std::string& line : ScanCsvLines(*scan_, -1)) bytes += line + "\r\n";
  WriteCsvFile(path, bytes);
  emit statusMessage(QStringLiteral("CSV出力完了: ") + path);
}

QString ScanTab::RowCode(int row) const {
  // Rows count in the list's current order, which may be sorted by the user. A row out of range
  // gives an empty text.
  const QTreeWidgetItem* item = ScanList->topLevelItem(row);
  return item ? item->text(0) : QString();
}

}  // namespace torivane
