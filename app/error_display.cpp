#include "app/error_display.h"

#include <QFileDialog>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QGridLayout>
#include <QMessageBox>
#include <QSpacerItem>

namespace torivane {
namespace {

MessageBoxHook& Hook() {
  static MessageBoxHook hook;
  return hook;
}

QuestionBoxHook& Question() {
  static QuestionBoxHook hook;
  return hook;
}

// A box as narrow as a short text leaves its title bar too little room: the title showed as
// "To...ne". The box is made wide enough for the title beside the title bar's buttons.
void WidenForTitle(QMessageBox& box) {
  auto* grid = qobject_cast<QGridLayout*>(box.layout());
  if (!grid) return;
  const int width = box.fontMetrics().horizontalAdvance(box.windowTitle()) * 2 + 160;
  grid->addItem(new QSpacerItem(width, 0, QSizePolicy::Minimum, QSizePolicy::Fixed),
                grid->rowCount(), 0, 1, grid->columnCount());
}

void ShowBox(QWidget* parent, QMessageBox::Icon icon, const QString& text) {
  if (Hook()) {
    Hook()(icon, text);
    return;
  }
  QMessageBox box(icon, QStringLiteral("Torivane"), text, QMessageBox::Ok, parent);
  WidenForTitle(box);
  box.exec();
}

SaveFileHook& SaveHook() {
  static SaveFileHook hook;
  return hook;
}

}  // namespace

QString ErrorBoxText(const std::string& message) {
  QString text = QString::fromStdString(message);
  if (text.isEmpty()) return text;
  // Compare code points, not UTF-16 units: the last character may be a surrogate pair.
  const QList<uint> codes = text.toUcs4();
  if (!codes.isEmpty() && codes.back() > uint('.')) text += QLatin1Char('.');
  return text;
}

void ShowErrorBox(QWidget* parent, const std::string& message) {
  ShowBox(parent, QMessageBox::Critical, ErrorBoxText(message));
}

void ShowMessageBox(QWidget* parent, const QString& text) {
  ShowBox(parent, QMessageBox::Information, text);
}

void ShowWarningBox(QWidget* parent, const QString& text) {
  ShowBox(parent, QMessageBox::Warning, text);
}

bool AskYesNo(QWidget* parent, const QString& text) {
  if (Question()) return Question()(text);
  if (Hook()) {
    Hook()(QMessageBox::Question, text);
    return false;
  }
  QMessageBox box(QMessageBox::Question, QStringLiteral("Torivane"), text,
                  QMessageBox::Yes | QMessageBox::No, parent);
  WidenForTitle(box);
  box.setDefaultButton(QMessageBox::No);
  box.setEscapeButton(QMessageBox::No);
  return box.exec() == QMessageBox::Yes;
}

void SetMessageBoxHook(MessageBoxHook hook) { Hook() = std::move(hook); }

void SetQuestionBoxHook(QuestionBoxHook hook) { Question() = std::move(hook); }

QString FileTypeText(const QFileInfo& info) {
  if (info.isDir()) return QStringLiteral("フォルダ");
  if (info.isFile() && !info.suffix().isEmpty())
    return QStringLiteral("%1 ファイル").arg(info.suffix());
  return QStringLiteral("ファイル");
}

namespace {

// The toolkit's own dialog names the types in its column in English whatever its other texts
// say; these are the window's words for them.
class JapaneseFileTypes : public QFileIconProvider {
 public:
  QString type(const QFileInfo& info) const override { return FileTypeText(info); }
};

}  // namespace

QString ChooseSaveFile(QWidget* parent, const QString& title, const QString& suggested,
                       const QString& filter) {
  if (SaveHook()) return SaveHook()(suggested);
  JapaneseFileTypes types;  // outlives the dialog, which only borrows it
  QFileDialog dialog(parent, title, suggested, filter);
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setFileMode(QFileDialog::AnyFile);
  dialog.setIconProvider(&types);
  if (dialog.exec() != QDialog::Accepted) return QString();
  return dialog.selectedFiles().value(0);
}

void SetSaveFileHook(SaveFileHook hook) { SaveHook() = std::move(hook); }

}  // namespace torivane
