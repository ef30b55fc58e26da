// The stock chooser of the forecast tab, driven as a user would: typing, the popup, Enter.
#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QCompleter>
#include <QInputMethodEvent>
#include <QLineEdit>
#include <QTabWidget>
#include <QTest>
#include <QTreeWidget>

#include "app/stock_chooser.h"
#include "tests/app/form_fixture.h"

namespace torivane {
namespace {

class ChooserTest : public FormTest {
 protected:
  void SetUp() override {
    FormTest::SetUp();
    WritePageFile("tcode.dat",
                  {"1301;;極洋", "6758;;ソニーグループ", "7201;;日産自動車", "7203;;トヨタ自動車",
                   "7211;;三菱自動車", "8306;;三菱UFJ", "9999;;テスト72034"});
    TForm1& f = MakeForm();
    f.show();
    f.PageControl1->setCurrentWidget(f.TabSheet2);
    f.FormShow();
    f.activateWindow();
    f.TabSheet2->ComboBox1->setFocus();
  }

  // Types into the edit field as a user would; returns the offered "code name" texts.
  QStringList Type(const QString& text) {
    QLineEdit* edit = form->TabSheet2->ComboBox1->lineEdit();
    edit->clear();
    bool ascii = true;
    for (QChar ch : text) ascii = ascii && ch.unicode() < 0x80;
    if (ascii) {
      QTest::keyClicks(edit, text);
    } else {
      // Japanese comes from the input method as committed text.
      QInputMethodEvent commit;
      commit.setCommitString(text);
      QApplication::sendEvent(edit, &commit);
    }
    QCompleter* completer = form->TabSheet2->ComboBox1->completer();
    QStringList offered;
    for (int i = 0; completer->setCurrentRow(i); ++i) offered << completer->currentCompletion();
    return offered;
  }
};

TEST_F(ChooserTest, TypingNarrowsByCodeOrName) {
  const struct {
    const char* typed;
    QStringList offered;
  } cases[] = {
      {"7203", {"7203 トヨタ自動車", "9999 テスト72034"}},
      {"自動車", {"7201 日産自動車", "7203 トヨタ自動車", "7211 三菱自動車"}},
      {"三菱", {"7211 三菱自動車", "8306 三菱UFJ"}},
      {"ufj", {"8306 三菱UFJ"}},
      {"1301", {"1301 極洋"}},
      {"存在しない", {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Type(QString::fromUtf8(c.typed)), c.offered) << c.typed;
  }
}

TEST_F(ChooserTest, PickingFromThePopupYieldsTheStockIndex) {
  EXPECT_EQ(Type(QStringLiteral("三菱")).size(), 2);
  QAbstractItemView* popup = form->TabSheet2->ComboBox1->completer()->popup();
  ASSERT_TRUE(popup->isVisible());
  QTest::keyClick(popup, Qt::Key_Down);
  QTest::keyClick(popup, Qt::Key_Down);  // the second offer: 8306 三菱UFJ
  QTest::keyClick(popup, Qt::Key_Return);
  EXPECT_EQ(form->TabSheet2->ComboBox1->currentIndex(), 5);
  EXPECT_EQ(form->TabSheet2->PickedStockIndex(), 5);
  EXPECT_EQ(form->TabSheet2->ComboBox1->count(), 7);  // nothing was added

  // Typing something else afterwards leaves no stock chosen.
  QTest::keyClicks(form->TabSheet2->ComboBox1->lineEdit(), QStringLiteral("x"));
  EXPECT_EQ(form->TabSheet2->PickedStockIndex(), -1);
  // The plain drop-down still chooses by index. Either way the field reads "code name".
  EXPECT_EQ(form->TabSheet2->ComboBox1->lineEdit()->placeholderText(),
            QStringLiteral("コードまたは銘柄名"));
  form->TabSheet2->ComboBox1->setCurrentIndex(3);
  EXPECT_EQ(form->TabSheet2->PickedStockIndex(), 3);
  EXPECT_EQ(form->TabSheet2->ComboBox1->currentText(), QStringLiteral("7203 トヨタ自動車"));
  form->TabSheet2->ComboBox1->showPopup();
  QAbstractItemView* list = form->TabSheet2->ComboBox1->view();
  list->setCurrentIndex(list->model()->index(1, 0));
  QTest::keyClick(list, Qt::Key_Return);
  EXPECT_EQ(form->TabSheet2->PickedStockIndex(), 1);
  EXPECT_EQ(form->TabSheet2->ComboBox1->currentText(), QStringLiteral("6758 ソニーグループ"));
  Type(QStringLiteral("ufj"));
  QTest::keyClick(form->TabSheet2->ComboBox1->completer()->popup(), Qt::Key_Return);
  EXPECT_EQ(form->TabSheet2->ComboBox1->currentText(), QStringLiteral("8306 三菱UFJ"));
}

TEST_F(ChooserTest, EnterOnASingleMatchChoosesIt) {
  const struct {
    const char* typed;
    int chosen;
  } cases[] = {
      {"1301", 0},        {"ufj", 5}, {" 8306\u3000", 5},  // blanks of both widths around the code
      {"自動車", -1},                                      // three stocks: the user has to pick one
      {"存在しない", -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    form->FormShow();  // no stock chosen
    Type(QString::fromUtf8(c.typed));
    QWidget* target = form->TabSheet2->ComboBox1->completer()->popup()->isVisible()
                          ? static_cast<QWidget*>(form->TabSheet2->ComboBox1->completer()->popup())
                          : form->TabSheet2->ComboBox1->lineEdit();
    QTest::keyClick(target, Qt::Key_Return);
    EXPECT_EQ(form->TabSheet2->PickedStockIndex(), c.chosen);
    EXPECT_EQ(form->TabSheet2->ComboBox1->count(), 7);
  }
}

TEST_F(ChooserTest, EnterOnATypedNameAddsNoEntry) {
  Type(QStringLiteral("新しい銘柄"));
  QTest::keyClick(form->TabSheet2->ComboBox1->lineEdit(), Qt::Key_Return);
  EXPECT_EQ(form->TabSheet2->ComboBox1->count(), 7);
  EXPECT_EQ(form->TabSheet2->PickedStockIndex(), -1);
}

// A window whose lists were read before another program's update: Enter reads the lists
// again, as the run button does, and runs the prediction for a stock the update brought.
TEST_F(FormTest, EnterReadsTheListsAgainBeforeItRuns) {
  TForm1& f = MakeForm();
  f.show();
  f.PageControl1->setCurrentWidget(f.TabSheet2);
  QApplication::processEvents();
  ASSERT_TRUE(f.CodeList.empty());
  WriteGeneratedStore(25, 250);
  const StoreLists lists = LoadStoreLists(dir.path());
  QLineEdit* edit = f.TabSheet2->ComboBox1->lineEdit();
  edit->setFocus();
  f.TabSheet2->ComboBox1->setEditText(QString::fromStdString(lists.stocks[3].code));
  QTest::keyClick(edit, Qt::Key_Return);
  EXPECT_EQ(f.CodeList.size(), 25u);
  EXPECT_EQ(f.TabSheet2->PickedStockIndex(), 3);
  EXPECT_TRUE(f.RunActive());
  ASSERT_TRUE(WaitUntil([&] { return !f.RunActive(); }, 60000));
  EXPECT_TRUE(BoxesWith(QMessageBox::Critical).empty());
  EXPECT_EQ(f.TabSheet3->PickedCode().toStdString(), lists.stocks[3].code);
}

}  // namespace
}  // namespace torivane
