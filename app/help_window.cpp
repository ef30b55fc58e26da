/*
 * Builds the help window: a find row (label, field, previous and next buttons, result label) above
 * a text browser that loads the Japanese help page from the program's resources. Each edit of the
 * field searches again from the page's top. Enter, the buttons and the find-next and find-previous
 * shortcuts search on from the current selection through Find, which wraps round the page's end
 * and shows a miss in FindResult. Escape closes the window.
 */
#include "app/help_window.h"

#include <QHBoxLayout>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShortcut>
#include <QTextBrowser>
#include <QTextCursor>
#include <QTextDocument>
#include <QUrl>
#include <QVBoxLayout>

namespace torivane {

HelpWindow::HelpWindow(QWidget* parent) : QWidget(parent, Qt::Window) {
  setObjectName(QStringLiteral("HelpWindow"));
  setWindowTitle(QStringLiteral("Torivane の使い方"));
  resize(640, 600);

  auto* findLabel = new QLabel(QStringLiteral("検索(&S):"), this);
  FindEdit = new QLineEdit(this);
  FindEdit->setObjectName(QStringLiteral("FindEdit"));
  FindEdit->setPlaceholderText(QStringLiteral("ページ内の語句"));
  FindEdit->setClearButtonEnabled(true);
  // The &S in the label's caption then puts the focus in the find field (Alt+S).
  findLabel->setBuddy(FindEdit);
  FindNextButton = new QPushButton(QStringLiteral("次へ(&N)"), this);
  FindNextButton->setObjectName(QStringLiteral("FindNextButton"));
  FindPreviousButton = new QPushButton(QStringLiteral("前へ(&P)"), this);
  FindPreviousButton->setObjectName(QStringLiteral("FindPreviousButton"));
  FindResult = new QLabel(this);
  FindResult->setObjectName(QStringLiteral("FindResult"));

  Browser = new QTextBrowser(this);
  Browser->setObjectName(QStringLiteral("Browser"));
  // Links inside the page move within it; the page holds no links out of the program.
  Browser->setOpenLinks(true);
  Browser->setOpenExternalLinks(false);
  // Text to read, not the window's small control font.
  QFont font = Browser->font();
  font.setPixelSize(14);
  Browser->setFont(font);
  Browser->setSource(QUrl(QStringLiteral("qrc:/torivane/help_ja.html")));

  auto* findRow = new QHBoxLayout;
  findRow->addWidget(findLabel);
  findRow->addWidget(FindEdit, 1);
  findRow->addWidget(FindPreviousButton);
  findRow->addWidget(FindNextButton);
  findRow->addWidget(FindResult);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(findRow);
  layout->addWidget(Browser, 1);

  auto findNext = [this] { Find(FindEdit->text()); };
  auto findPrevious = [this] { Find(FindEdit->text(), true); };
  connect(FindEdit, &QLineEdit::returnPressed, this, findNext);
  connect(FindEdit, &QLineEdit::textEdited, this, [this](const QString& text) {
    // Found as it is typed, from the page's top.
    Browser->moveCursor(QTextCursor::Start);
    // Find returns at once on empty text without touching FindResult, so an old "not found" note
    // is cleared here.
    if (text.isEmpty()) {
      FindResult->clear();
    } else {
      Find(text);
    }
  });
  connect(FindNextButton, &QPushButton::clicked, this, findNext);
  connect(FindPreviousButton, &QPushButton::clicked, this, findPrevious);
  // The platform's standard find key puts the focus in the field with its text selected, ready to
  // be typed over.
  auto* focusFind = new QShortcut(QKeySequence::Find, this);
  connect(focusFind, &QShortcut::activated, this, [this] {
    FindEdit->setFocus();
    FindEdit->selectAll();
  });
  connect(new QShortcut(QKeySequence::FindNext, this), &QShortcut::activated, this, findNext);
  connect(new QShortcut(QKeySequence::FindPrevious, this), &QShortcut::activated, this,
          findPrevious);
  connect(new QShortcut(QKeySequence(Qt::Key_Escape), this), &QShortcut::activated, this,
          &QWidget::close);
}

bool HelpWindow::Find(const QString& text, bool backward) {
  if (text.isEmpty()) return false;
  // Empty flags search forward; neither case-sensitive nor whole-word matching is asked for.
  const QTextDocument::FindFlags flags =
      backward ? QTextDocument::FindBackward : QTextDocument::FindFlags();
  bool found = Browser->find(text, flags);
  // Example: with the last match selected, a forward find fails, the cursor jumps to the start,
  // and the second find selects the first match.
  if (!found) {
    // Round the end of the page to its other end.
    const QTextCursor kept = Browser->textCursor();
    Browser->moveCursor(backward ? QTextCursor::End : QTextCursor::Start);
    found = Browser->find(text, flags);
    // Moving to the page's end dropped the selection, so a miss on both passes restores the one
    // kept.
    if (!found) Browser->setTextCursor(kept);
  }
  FindResult->setText(found ? QString() : QStringLiteral("見つかりません"));
  return found;
}

void HelpWindow::ShowAndRaise() {
  show();
  raise();
  activateWindow();
  // The field takes the focus so that typing searches at once.
  FindEdit->setFocus();
}

}  // namespace torivane
