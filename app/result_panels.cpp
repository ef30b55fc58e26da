// The result tab's controls filled from cresult.dat.
#include <QLabel>
#include <QLineEdit>
#include <QTreeWidget>

#include <stdexcept>

#include "app/form1.h"
#include "view/result_texts.h"

namespace torivane {
namespace {

void FillResultList(QTreeWidget* list, const std::vector<ResultRow>& rows) {
  list->clear();
  QList<QTreeWidgetItem*> items;
  items.reserve(static_cast<qsizetype>(rows.size()));
  for (const ResultRow& row : rows) {
    items.append(new QTreeWidgetItem(
        QStringList{QString::fromStdString(row.caption), QString::fromStdString(row.sub1),
                    QString::fromStdString(row.sub2), QString::fromStdString(row.code)}));
  }
  list->addTopLevelItems(items);
  list->clearSelection();
}

}  // namespace

void TForm1::ShowResults() {
  const ResultTexts texts = ReadResultTexts(BaseDir);
  if (!texts.fileExists) return;
  if (texts.label3) SetCaption(Label3, *texts.label3);
  if (texts.label4) SetCaption(Label4, *texts.label4);
  if (texts.label5) SetCaption(Label5, *texts.label5);
  if (texts.edit1) Edit1->setText(QString::fromStdString(*texts.edit1));
  if (texts.listsSet) {
    FillResultList(ListView1, texts.list1);
    FillResultList(ListView2, texts.list2);
  }
  PaintBox1->update();
  if (texts.error) throw std::runtime_error(*texts.error);
}

}  // namespace torivane
