// The result tab's controls filled from cresult.dat.
#include <QLabel>
#include <QLineEdit>
#include <QTreeWidget>

#include <stdexcept>

#include "app/form1.h"
#include "view/result_texts.h"

namespace torivane {
namespace {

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
  PaintBox1->update();
  if (texts.error) throw std::runtime_error(*texts.error);
}

}  // namespace torivane
