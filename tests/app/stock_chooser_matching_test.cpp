// The stock chooser matches what a Japanese input method types: full-width and half-width
// digits, letters and katakana count as the same, and the drop-down names codes.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QCompleter>
#include <QInputMethodEvent>
#include <QLineEdit>
#include <QStyledItemDelegate>
#include <QTest>

#include "app/stock_chooser.h"

namespace torivane {
namespace {

// The delegate's protected initStyleOption, reached the way the view reaches it.
struct Peek : QStyledItemDelegate {
  static constexpr auto kInit = &Peek::initStyleOption;
};

class ChooserMatchingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetUpStockChooser(&combo);
    FillStockChooser(&combo, {{"1306", "ＴＯＰＩＸ連動型"},
                              {"3099", "三越伊勢丹ﾎｰﾙﾃﾞｨﾝｸﾞｽ"},
                              {"7203", "トヨタ自動車"},
                              {"9984", "ｿﾌﾄﾊﾞﾝｸｸﾞﾙｰﾌﾟ"},
                              {"9983", "ファーストリテイリング"}});
    combo.show();
    combo.activateWindow();
    combo.setFocus();
  }

  // Commits `text` as an input method does; returns the offered "code name" texts.
  QStringList Type(const QString& text) {
    combo.lineEdit()->clear();
    combo.setCurrentIndex(-1);
    QInputMethodEvent commit;
    commit.setCommitString(text);
    QApplication::sendEvent(combo.lineEdit(), &commit);
    QStringList offered;
    for (int i = 0; combo.completer()->setCurrentRow(i); ++i)
      offered << combo.completer()->currentCompletion();
    return offered;
  }

  QComboBox combo;
};

TEST_F(ChooserMatchingTest, FullAndHalfWidthFormsFindTheSameStocks) {
  const struct {
    const char* typed;
    QStringList offered;
  } cases[] = {
      {"１３０６", {"1306 ＴＯＰＩＸ連動型"}},
      {"topix", {"1306 ＴＯＰＩＸ連動型"}},
      {"ホールディングス", {"3099 三越伊勢丹ﾎｰﾙﾃﾞｨﾝｸﾞｽ"}},
      {"ソフトバンク", {"9984 ｿﾌﾄﾊﾞﾝｸｸﾞﾙｰﾌﾟ"}},
      {"ﾄﾖﾀ", {"7203 トヨタ自動車"}},
      {"９９８", {"9984 ｿﾌﾄﾊﾞﾝｸｸﾞﾙｰﾌﾟ", "9983 ファーストリテイリング"}},
      {"とよた", {}},  // hiragana is another script, not another width
  };
  for (const auto& c : cases) EXPECT_EQ(Type(QString::fromUtf8(c.typed)), c.offered) << c.typed;
}

TEST_F(ChooserMatchingTest, EnterOnATypedCodeOrNameInAnyWidthChoosesTheStock) {
  const struct {
    const char* typed;
    int chosen;
  } cases[] = {
      {"７２０３", 2},
      {"ソフトバンクグループ", 3},
      {"９９８４ ソフトバンクグループ", 3},
      {"９９８", -1},  // two stocks
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    Type(QString::fromUtf8(c.typed));
    EXPECT_EQ(TypedStockIndex(&combo), c.chosen);
  }
}

// The list under the arrow shows "code name" (two stocks may share a name), and so does the
// edit field once a stock is chosen, while the entry's own text stays the name.
TEST_F(ChooserMatchingTest, DropDownShowsCodeAndName) {
  auto* delegate = qobject_cast<QStyledItemDelegate*>(combo.itemDelegate());
  ASSERT_NE(delegate, nullptr);
  QStyleOptionViewItem option;
  (delegate->*Peek::kInit)(&option, combo.model()->index(3, 0));
  EXPECT_EQ(option.text, QStringLiteral("9984 ｿﾌﾄﾊﾞﾝｸｸﾞﾙｰﾌﾟ"));
  EXPECT_EQ(combo.itemText(3), QStringLiteral("ｿﾌﾄﾊﾞﾝｸｸﾞﾙｰﾌﾟ"));
  combo.setCurrentIndex(3);
  EXPECT_EQ(combo.currentText(), QStringLiteral("9984 ｿﾌﾄﾊﾞﾝｸｸﾞﾙｰﾌﾟ"));
  EXPECT_EQ(ChosenStockIndex(&combo), 3);
}

}  // namespace
}  // namespace torivane
