// The result tab's controls filled from cresult.dat and cchance.dat, the chart's choice of
// picture and the CSV export.
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QSettings>
#include <QStatusBar>
#include <QTreeWidget>
#include <QWidget>

#include <stdexcept>

#include "app/error_display.h"
#include "app/form1.h"
#include "predict/result_file.h"
#include "view/chance_texts.h"
#include "view/result_csv.h"
#include "view/result_texts.h"

namespace torivane {
namespace {

// Sort keys kept per column: numbers where the column holds numbers.
constexpr int kSortKeyRole = Qt::UserRole + 1;

// A forecast text "class  (rate%)" as one number: by class, then by hit rate.
double ForecastKey(const QString& text) {
  // Splits the text at its first '(' into class and hit rate. For "3  (62.2%)" the class is 3 and
  // the rate is 62.2. With no '(' the whole text is the class and the rate stays 0. With no '%'
  // the rate runs to the end of the text. A part that does not parse counts as 0.
  const int open = text.indexOf(QLatin1Char('('));
  const double forecast = text.left(open < 0 ? text.size() : open).trimmed().toDouble();
  double rate = 0;
  if (open >= 0) {
    const int percent = text.indexOf(QLatin1Char('%'), open);
    rate =
        text.mid(open + 1, (percent < 0 ? text.size() : percent) - open - 1).trimmed().toDouble();
  }
  // The class outweighs any rate under 1000: "3  (62.2%)" gives 3062.2, so it sorts above "2
  // (99.0%)", which gives 2099.
  return forecast * 1000.0 + rate;
}

// A ranking row that sorts by the numbers behind its texts; equal keys keep rank order.
class RankingItem : public QTreeWidgetItem {
 public:
  using QTreeWidgetItem::QTreeWidgetItem;

  // Both rows need a numeric key for a numeric comparison; otherwise the cell texts are compared
  // by locale. Equal keys or equal texts fall through to the rank, so ties keep the file's order
  // in either direction. An item outside a tree sorts by rank.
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

// Each list's chance line: under the list, a text line high between the forecast legend and
// the chart, in a font one pixel smaller than the window's.
constexpr QRect kChanceLabelRect[2] = {{10, 237, 380, 15}, {396, 237, 265, 15}};
constexpr int kChanceFontPixels = 10;

// Marks go by the row's current position in the list, not by its rank. Rows past the end of
// `marks` are left unmarked, so an empty vector clears every mark.
void SetMarks(QTreeWidget* list, const std::vector<bool>& marks) {
  const QString mark = QString::fromUtf8(kAboveChanceMark);
  for (int r = 0; r < list->topLevelItemCount(); ++r) {
    QTreeWidgetItem* item = list->topLevelItem(r);
    const bool above = r < static_cast<int>(marks.size()) && marks[r];
    item->setText(kMarkColumn, above ? mark : QString());
    item->setTextAlignment(kMarkColumn, Qt::AlignCenter);
  }
}

// clear() drops the previous rows before the new ones are built. Ranks count from 1 in the order
// of `rows`.
void FillResultList(QTreeWidget* list, const std::vector<RankingRowTexts>& rows) {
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
    // The code is kept apart from the visible text so that the row can be looked up by its code.
    item->setData(kCodeColumn, Qt::UserRole, code);
    bool numeric = false;
    const double codeNumber = code.toDouble(&numeric);
    // A code that does not parse as a number gets no key, so that column falls back to text
    // comparison for it.
    if (numeric) item->setData(kCodeColumn, kSortKeyRole, codeNumber);
    item->setData(kWindow20Column, kSortKeyRole, ForecastKey(item->text(kWindow20Column)));
    item->setData(kWindow100Column, kSortKeyRole, ForecastKey(item->text(kWindow100Column)));
    item->setData(kRankColumn, kSortKeyRole, rank);
    items.append(item);
  }
  list->addTopLevelItems(items);
  // The order the user chose stays for the new rows.
  const QVariant sortedBy = list->property("sortedBy");
  // With no sort recorded, the list sorts by rank in ascending order, which is the file's order.
  list->sortItems(
      sortedBy.isValid() ? sortedBy.toInt() : kRankColumn,
      list->property("sortedDescending").toBool() ? Qt::DescendingOrder : Qt::AscendingOrder);
  list->clearSelection();
}

}  // namespace

// Without a result file nothing on the tab changes. Each caption or list is replaced only when the
// file supplied it.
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
  // The chance lines are refreshed after the lists are refilled, so that their marks land on the
  // new rows.
  ShowChance();
  PaintBox1->update();
  // The error is thrown only after everything readable has been shown, so a partial result stays
  // on screen.
  if (texts.error) throw std::runtime_error(*texts.error);
}

void TForm1::RisesUpClick(bool checked) {
  WindowSettings()->setValue(QStringLiteral("chart/risesUp"), checked);
  PaintBox1->update();
}

void TForm1::CsvButtonClick() {
  // The export reads the result file itself, not the texts on the tab.
  const std::optional<ResultFileRead> read = ReadResultFile(BaseDir);
  if (!read) {
    ShowMessageBox(this, QStringLiteral("出力する予想結果がありません"));
    return;
  }
  // A file with fewer lines than a whole result is reported as incomplete instead of being
  // exported.
  if (read->lineCount < kResultLineCount) {
    throw std::runtime_error("予想結果のファイルが不完全です (" + ResultFilePath(BaseDir).string() +
                             ")");
  }
  std::string day = read->file.newestDay;
  // Slashes are removed from the day so that it can stand in the suggested file name.
  std::erase(day, '/');
  const QString suggested = QDir::home().filePath(
      QStringLiteral("torivane_%1_%2.csv")
          .arg(QString::fromStdString(read->file.picked.code), QString::fromStdString(day)));
  const QString path = ChooseSaveFile(this, QStringLiteral("CSV出力"), suggested,
                                      QStringLiteral("CSVファイル (*.csv)"));
  if (path.isEmpty()) return;
  // The UTF-8 byte order mark goes before the CSV text.
  const std::string bytes =
      std::string(kUtf8Bom) + ResultCsv(read->file, ReadMatchingChanceFile(BaseDir));
  QFile file(path);
  // Opening, a short write and a failed flush each raise the same error, which carries the file's
  // own error string.
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
      file.write(bytes.data(), static_cast<qint64>(bytes.size())) !=
          static_cast<qint64>(bytes.size()) ||
      !file.flush()) {
    throw std::runtime_error("CSVファイルを書き込めません: " + path.toStdString() + " (" +
                             file.errorString().toStdString() + ")");
  }
  file.close();
  StatusBar1->showMessage(QStringLiteral("CSV出力完了: ") + path);
}

// Both labels start hidden. ShowChance shows them once a chance file has been read.
void TForm1::BuildChanceControls() {
  QLabel** labels[2] = {&ChanceLabel1, &ChanceLabel2};
  for (int i = 0; i < 2; ++i) {
    auto* label = new QLabel(Panel1);
    label->setObjectName(i == 0 ? QStringLiteral("ChanceLabel1") : QStringLiteral("ChanceLabel2"));
    label->setTextFormat(Qt::PlainText);
    QFont font = label->font();
    font.setPixelSize(kChanceFontPixels);
    label->setFont(font);
    label->setGeometry(kChanceLabelRect[i]);
    label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    label->hide();
    *labels[i] = label;
  }
}

// Without a chance file both lines are hidden, their tooltips are emptied and every mark is
// cleared.
void TForm1::ShowChance() {
  const std::optional<ChanceTexts> chance = ReadChanceTexts(BaseDir);
  const std::string lines[2] = {chance ? chance->line20 : "", chance ? chance->line100 : ""};
  const std::string details[2] = {chance ? chance->detail20 : "", chance ? chance->detail100 : ""};
  QLabel* labels[2] = {ChanceLabel1, ChanceLabel2};
  QTreeWidget* lists[2] = {ListView1, ListView2};
  const QString help = QStringLiteral("\n○: 的中回数が最上位の偶然の水準を超える予想銘柄");
  for (int i = 0; i < 2; ++i) {
    labels[i]->setText(QString::fromStdString(lines[i]));
    labels[i]->setVisible(chance.has_value());
    labels[i]->setToolTip(chance ? QString::fromStdString(details[i]) + help : QString());
    // The mark column's header repeats the line's tooltip, so it is empty whenever the line is.
    lists[i]->headerItem()->setToolTip(kMarkColumn, labels[i]->toolTip());
    SetMarks(lists[i],
             chance ? (i == 0 ? chance->marks20 : chance->marks100) : std::vector<bool>{});
  }
}

}  // namespace torivane
