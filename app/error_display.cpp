#include "app/error_display.h"

#include <QFileDialog>
#include <QMessageBox>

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

void ShowBox(QWidget* parent, QMessageBox::Icon icon, const QString& text) {
  if (Hook()) {
    Hook()(icon, text);
    return;
  }
  QMessageBox box(icon, QStringLiteral("Torivane"), text, QMessageBox::Ok, parent);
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
  box.setDefaultButton(QMessageBox::No);
  box.setEscapeButton(QMessageBox::No);
  return box.exec() == QMessageBox::Yes;
}

void SetMessageBoxHook(MessageBoxHook hook) { Hook() = std::move(hook); }

void SetQuestionBoxHook(QuestionBoxHook hook) { Question() = std::move(hook); }

QString ChooseSaveFile(QWidget* parent, const QString& title, const QString& suggested,
                       const QString& filter) {
  if (SaveHook()) return SaveHook()(suggested);
  return QFileDialog::getSaveFileName(parent, title, suggested, filter);
}

void SetSaveFileHook(SaveFileHook hook) { SaveHook() = std::move(hook); }

}  // namespace torivane
