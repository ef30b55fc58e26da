#include "app/scan_tab.h"

#include <algorithm>

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "predict/scan_file.h"
#include "view/scan_texts.h"

namespace torivane {
namespace {

constexpr int kSortRole = Qt::UserRole;

// A row that sorts numeric columns by their numbers and the others by their texts.
class ScanItem : public QTreeWidgetItem {
 public:
  using QTreeWidgetItem::QTreeWidgetItem;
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
  ScanButton = new QPushButton(QStringLiteral("スキャン実行"), this);
  ScanButton->setObjectName(QStringLiteral("ScanButton"));
  ScanButton->setFixedSize(90, 25);
  ScanSummary = new QLabel(this);
  ScanSummary->setObjectName(QStringLiteral("ScanSummary"));
  ScanSummary->setTextFormat(Qt::PlainText);
  ScanSummary->setText(QStringLiteral("スキャン結果はまだありません"));
  top->addWidget(ScanButton);
  top->addSpacing(12);
  top->addWidget(ScanSummary, 1);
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
  ScanList->setSelectionMode(QAbstractItemView::SingleSelection);
  ScanList->header()->setStretchLastSection(false);
  ScanList->header()->setSortIndicatorShown(true);
  ScanList->setToolTip(QStringLiteral(
      "有意 ○: ほかの銘柄に先行されている (前日の値動きが当日に続く) と、市場全体を調べたうえで"
      "言える銘柄 (○ のうち偶然によるものは 5% 以内)\n売買が少ない: 値動きのない日が多く、"
      "その遅れのために先行されているように見えるだけの銘柄\n先行銘柄: 見つかった先行する銘柄\n"
      "q値: ○ を付けたときに誤りである割合の見込み (0.05 以下で ○)\n的中: 98日の検証で"
      "最良予想銘柄が当てた回数\n偶然: 予想銘柄の系列をずらして得た、この銘柄だけで見た"
      "最良予想銘柄が偶然に届く回数 (95%)\n超過: 100日分の的中 - 偶然\n予想: "
      "上位20銘柄のグループ予想 (1〜4)\nダブルクリックでその銘柄の予想計算を実行します"));
  layout->addWidget(ScanList, 1);

  connect(ScanButton, &QPushButton::clicked, this, &ScanTab::scanRequested);
  connect(ScanList, &QTreeWidget::itemDoubleClicked, this,
          [this](QTreeWidgetItem* item, int) { emit stockActivated(item->text(0)); });
}

void ScanTab::ShowScan(const ScanFile& scan) {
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
  for (int c = 0; c < ScanList->columnCount(); ++c) {
    ScanList->resizeColumnToContents(c);
    ScanList->setColumnWidth(c, std::min(ScanList->columnWidth(c) + 12, kMaxWidth));
  }
  ScanSummary->setText(QString::fromStdString(ScanSummaryText(scan)));
  // The rows come in the scan's order (marked first, by rising q-value); a stable sort on the
  // q-value keeps its order of equals.
  ScanList->header()->setSortIndicator(kScanQColumn, Qt::AscendingOrder);
  ScanList->setSortingEnabled(true);
}

void ScanTab::ShowSavedScan(const std::filesystem::path& baseDir) {
  std::optional<ScanFile> scan;
  try {
    scan = ReadScanFile(baseDir);
  } catch (const std::exception& e) {
    // A damaged file leaves the tab empty with the reason; a new scan replaces the file.
    ScanList->clear();
    ScanSummary->setText(QString::fromStdString(e.what()));
    return;
  }
  if (scan) {
    ShowScan(*scan);
  } else {
    ScanList->clear();
    ScanSummary->setText(QStringLiteral("スキャン結果はまだありません"));
  }
}

QString ScanTab::RowCode(int row) const {
  const QTreeWidgetItem* item = ScanList->topLevelItem(row);
  return item ? item->text(0) : QString();
}

}  // namespace torivane
