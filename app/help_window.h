// The help window: the Japanese help page built into the program, shown in the program's own
// browser with a table of contents whose entries link to the sections, and a find field.
#pragma once

#include <QString>
#include <QWidget>

class QLabel;
class QLineEdit;
class QPushButton;
class QTextBrowser;

namespace torivane {

class HelpWindow : public QWidget {
  Q_OBJECT

 public:
  // A window of its own (not a child drawn inside `parent`), closed with its owner.
  explicit HelpWindow(QWidget* parent = nullptr);

  QLineEdit* FindEdit = nullptr;  // the text to find
  QPushButton* FindNextButton = nullptr;
  QPushButton* FindPreviousButton = nullptr;
  QLabel* FindResult = nullptr;  // "見つかりません" when the text is not in the page
  QTextBrowser* Browser = nullptr;

  // Selects the next (or previous) place of `text` after the selection, going round the
  // page's end; false, with the selection kept, when the page does not hold it.
  bool Find(const QString& text, bool backward = false);
  // Brings the window to the front with the find field ready.
  void ShowAndRaise();
};

}  // namespace torivane
