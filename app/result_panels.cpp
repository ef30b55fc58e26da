// The result tab's controls filled from cresult.dat, the chart's choice of picture and the
// CSV export.
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QSettings>
#include <QStatusBar>
#include <QWidget>
#include <QLineEdit>
#include <QTreeWidget>

#include <stdexcept>

#include "app/error_display.h"
#include "app/form1.h"
#include "predict/result_file.h"
#include "view/result_csv.h"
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

void TForm1::RisesUpClick(bool checked) {
  QSettings(kSettingsOrganization, kSettingsApplication).setValue(QStringLiteral("chart/risesUp"), checked);
  PaintBox1->update();
}

void TForm1::CsvButtonClick() {
  // The export reads the result file itself, not the texts on the tab.
  const std::optional<ResultFileRead> read = ReadResultFile(BaseDir);
  if (!read) {
    ShowMessageBox(this, QStringLiteral("出力する予想結果がありません"));
    return;
  }
  if (read->lineCount < kResultLineCount) {
    throw std::runtime_error("予想結果のファイルが不完全です (" + ResultFilePath(BaseDir).string() + ")");
  }
  std::string day = read->file.newestDay;
  std::erase(day, '/');
  const QString suggested =
      QDir::home().filePath(QStringLiteral("torivane_%1_%2.csv")
                                .arg(QString::fromStdString(read->file.picked.code),
                                     QString::fromStdString(day)));
  const QString path = ChooseSaveFile(this, QStringLiteral("CSV出力"), suggested,
                                      QStringLiteral("CSVファイル (*.csv)"));
  if (path.isEmpty()) return;
  const std::string bytes = std::string(kUtf8Bom) + ResultCsv(read->file);
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
      file.write(bytes.data(), static_cast<qint64>(bytes.size())) != static_cast<qint64>(bytes.size()) ||
      !file.flush()) {
    throw std::runtime_error("CSVファイルを書き込めません: " + path.toStdString() + " (" +
                             file.errorString().toStdString() + ")");
  }
  file.close();
  StatusBar1->showMessage(QStringLiteral("CSV出力完了: ") + path);
}

}  // namespace torivane
