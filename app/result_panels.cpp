// The result tab's controls filled from cresult.dat.
#include <QLabel>
#include <QLineEdit>
#include <QHeaderView>
#include <QTreeWidget>

#include <stdexcept>

#include "app/form1.h"
#include "view/result_texts.h"

namespace torivane {
namespace {

// Sort keys kept per column: numbers where the column holds numbers.
constexpr int kSortKeyRole = Qt::UserRole + 1;

// A forecast text "class  (rate%)" as one number: by class, then by hit rate.
double ForecastKey(const QString& text) {
  const int open = text.indexOf(QLatin1Char('('));
  const double forecast = text.left(open < 0 ? text.size() : open).trimmed().toDouble();
  double rate = 0;
  if (open >= 0) {
    const int percent = text.indexOf(QLatin1Char('%'), open);
    rate = text.mid(open + 1, (percent < 0 ? text.size() : percent) - open - 1).trimmed().toDouble();
  }
  return forecast * 1000.0 + rate;
}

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

void FillResultList(QTreeWidget* list, const std::vector<RankingRowTexts>& rows) {
  list->clear();
  QList<QTreeWidgetItem*> items;
  items.reserve(static_cast<qsizetype>(rows.size()));
  int rank = 0;
  for (const RankingRowTexts& row : rows) {
    ++rank;
    const QString code = QString::fromStdString(row.code);
    auto* item = new RankingItem(QStringList{code, QString::fromStdString(row.name),
                                             QString::fromStdString(row.window20),
                                             QString::fromStdString(row.window100),
                                             QString::number(rank)});
    item->setData(kCodeColumn, Qt::UserRole, code);
    bool numeric = false;
    const double codeNumber = code.toDouble(&numeric);
    if (numeric) item->setData(kCodeColumn, kSortKeyRole, codeNumber);
    item->setData(kWindow20Column, kSortKeyRole, ForecastKey(item->text(kWindow20Column)));
    item->setData(kWindow100Column, kSortKeyRole, ForecastKey(item->text(kWindow100Column)));
    item->setData(kRankColumn, kSortKeyRole, rank);
    items.append(item);
  }
  list->addTopLevelItems(items);
  // The order the user chose stays for the new rows.
  const QVariant sortedBy = list->property("sortedBy");
  list->sortItems(sortedBy.isValid() ? sortedBy.toInt() : kRankColumn,
                  list->property("sortedDescending").toBool() ? Qt::DescendingOrder : Qt::AscendingOrder);
  list->clearSelection();
}

}  // namespace

void TForm1::ShowResults() {
  const ResultTexts texts = ReadResultTexts(BaseDir);
  if (!texts.fileExists) return;
  if (texts.pickedCaption) SetCaption(Label3, *texts.pickedCaption);
  if (texts.group20Caption) SetCaption(Label4, *texts.group20Caption);
  if (texts.group100Caption) SetCaption(Label5, *texts.group100Caption);
  if (texts.pickedCode) Edit1->setText(QString::fromStdString(*texts.pickedCode));
  if (texts.rankingsSet) {
    FillResultList(ListView1, texts.ranking20);
    FillResultList(ListView2, texts.ranking100);
  }
  PaintBox1->update();
  if (texts.error) throw std::runtime_error(*texts.error);
}

}  // namespace torivane
