// The window's error box and plain message box, swappable for tests.
#pragma once

#include <QMessageBox>
#include <QString>

#include <functional>
#include <string>

class QFileInfo;
class QWidget;

namespace torivane {

// The text of the error box: the failure's message with a period appended when the
// code point of its last character is above that of "." (an empty message gets none).
QString ErrorBoxText(const std::string& message);

// Modal box with the critical icon, title "Torivane", the text of ErrorBoxText and OK.
void ShowErrorBox(QWidget* parent, const std::string& message);

// Modal information box with title "Torivane", the text and OK.
void ShowMessageBox(QWidget* parent, const QString& text);

// Modal box with the warning icon, title "Torivane", the text as it is and OK.
void ShowWarningBox(QWidget* parent, const QString& text);

// Modal question box with title "Torivane", the text and Yes / No, No the default (Esc and
// closing the box also say No). True for Yes.
bool AskYesNo(QWidget* parent, const QString& text);

// Receives every box instead of showing it, while set (tests). An empty hook restores
// the real boxes.
using MessageBoxHook = std::function<void(QMessageBox::Icon icon, const QString& text)>;
void SetMessageBoxHook(MessageBoxHook hook);

// Answers every question box instead of showing it, while set (tests). With only the message
// box hook set, a question goes to that hook (icon Question) and is answered No.
using QuestionBoxHook = std::function<bool(const QString& text)>;
void SetQuestionBoxHook(QuestionBoxHook hook);

// The text of the save dialog's type column for a file or folder: "フォルダ", "csv ファイル".
QString FileTypeText(const QFileInfo& info);

// The file a save goes to, chosen in the save dialog starting at `suggested`; empty when
// the user cancels.
QString ChooseSaveFile(QWidget* parent, const QString& title, const QString& suggested,
                       const QString& filter);

// Answers every save dialog instead of showing it, while set (tests): receives the
// suggested path and returns the chosen one (empty for a cancel).
using SaveFileHook = std::function<QString(const QString& suggested)>;
void SetSaveFileHook(SaveFileHook hook);

}  // namespace torivane
