// The result tab's controls filled from cresult.dat.
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QTreeWidget>

#include <stdexcept>

#include "app/form1.h"
#include "view/chance_texts.h"
#include "view/result_texts.h"

namespace torivane {
namespace {

// The column of the above-chance marks: after the hidden code column, shown first.
constexpr int kMarkColumn = 4;
constexpr int kMarkWidth = 30;

// Each list's chance line: under the list, in the 11 pixels between the forecast legend and
// the chart, in a font one pixel smaller than the window's.
constexpr QRect kChanceLabelRect[2] = {{10, 239, 380, 11}, {396, 239, 380, 11}};
constexpr int kChanceFontPixels = 10;

void AddMarkColumn(QTreeWidget* list) {
  list->setColumnCount(kMarkColumn + 1);
  list->headerItem()->setText(kMarkColumn, QString::fromUtf8(kAboveChanceTitle));
  list->headerItem()->setTextAlignment(kMarkColumn, Qt::AlignCenter);
  list->setColumnWidth(kMarkColumn, kMarkWidth);
  list->header()->moveSection(list->header()->visualIndex(kMarkColumn), 0);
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
  list->clear();
  QList<QTreeWidgetItem*> items;
  items.reserve(static_cast<qsizetype>(rows.size()));
  for (const RankingRowTexts& row : rows) {
    items.append(new QTreeWidgetItem(
        QStringList{QString::fromStdString(row.name), QString::fromStdString(row.window20),
                    QString::fromStdString(row.window100), QString::fromStdString(row.code)}));
  }
  list->addTopLevelItems(items);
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
  ShowChance();
  PaintBox1->update();
  if (texts.error) throw std::runtime_error(*texts.error);
}

void TForm1::BuildChanceControls() {
  QLabel** labels[2] = {&ChanceLabel1, &ChanceLabel2};
  QTreeWidget* lists[2] = {ListView1, ListView2};
  for (int i = 0; i < 2; ++i) {
    AddMarkColumn(lists[i]);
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
    lists[i]->headerItem()->setToolTip(kMarkColumn, labels[i]->toolTip());
    SetMarks(lists[i], chance ? (i == 0 ? chance->marks20 : chance->marks100) : std::vector<bool>{});
  }
}

}  // namespace torivane
