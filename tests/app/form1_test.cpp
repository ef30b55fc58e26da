// The main window: layout, first-show refresh, options and the error box.
#include <QAbstractItemView>
#include <QComboBox>
#include <QFrame>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStatusBar>
#include <QTabWidget>
#include <QTest>
#include <QTreeWidget>

#include <stdexcept>

#include <sys/wait.h>

#include <QLocale>
#include <QMenuBar>

#include "base/program_dir.h"
#include "tests/app/form_fixture.h"
#include "tests/support/file_bytes.h"

namespace torivane {
namespace {

// ---------------------------------------------------------------------------------------------
// Layout

struct ControlCase {
  const char* name;
  const char* parent;
  QRect geometry;
  bool autoSized;  // a label: its position is fixed, its size fits the caption (at least this)
};

TEST_F(FormTest, ControlsHaveTheirNamesParentsAndGeometry) {
  TForm1& f = MakeForm();
  f.show();
  // The menu bar sits above the designed client area.
  const int menu = f.MenuHeight();
  ASSERT_GT(menu, 0);
  EXPECT_EQ(f.MainMenu->geometry(), QRect(0, 0, 784, menu));
  // The window opens as high as the result tab's designed layout needs with ten rows in each
  // list: what the lists grew by moves everything below them down.
  const int client = f.DefaultClientSize().height();
  const int grow = f.TabSheet3->ListHeightForRows(10) - 115;
  ASSERT_GE(grow, 0);
  ASSERT_GE(client, 601);
  const ControlCase cases[] = {
      {"StatusBar1", "Form1", {0, client - 19 + menu, 784, 19}, false},
      {"PageControl1", "Form1", {0, menu, 784, client - 19}, false},
      {"Button1", "Panel2", {24, 32, 75, 25}, false},
      {"Label1", "Panel2", {56, 100, 30, 13}, true},
      {"Label2", "Panel2", {56, 150, 42, 13}, true},
      {"ComboBox1", "Panel3", {40, 32, 225, 21}, false},
      {"Button2", "Panel3", {328, 30, 75, 25}, false},
      {"Label3", "Panel1", {10, 16, 24, 13}, true},
      {"Label4", "Panel1", {10, 51, 94, 13}, true},
      {"Label5", "Panel1", {396, 51, 100, 13}, true},
      // The lists end above the legend; the chance, record and yardstick lines stand under
      // the legend.
      {"ListView1", "Panel1", {10, 70, 380, 115 + grow}, false},
      {"ListView2", "Panel1", {395, 70, 380, 115 + grow}, false},
      {"ResultSplitter", "Panel1", {10, 185 + grow, 765, 4}, false},
      {"Label6", "Panel1", {10, 189 + grow, 403, 13}, true},
      {"ChanceLabel1", "Panel1", {10, 207 + grow, 380, 15}, false},
      {"ChanceLabel2", "Panel1", {396, 207 + grow, 380, 15}, false},
      {"TrackLabel1", "Panel1", {10, 222 + grow, 380, 15}, false},
      {"TrackLabel2", "Panel1", {396, 222 + grow, 380, 15}, false},
      {"YardstickLabel1", "Panel1", {10, 237 + grow, 380, 15}, false},
      {"YardstickLabel2", "Panel1", {396, 237 + grow, 380, 15}, false},
      {"PaintBox1", "Panel1", {15, 254 + grow, 750, 300}, false},
  };
  for (const ControlCase& c : cases) {
    SCOPED_TRACE(c.name);
    auto* w = f.findChild<QWidget*>(QString::fromLatin1(c.name));
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->parentWidget()->objectName(), QString::fromLatin1(c.parent));
    if (c.autoSized) {
      EXPECT_EQ(w->pos(), c.geometry.topLeft());
      EXPECT_GE(w->width(), c.geometry.width());
      EXPECT_GE(w->height(), c.geometry.height());
    } else {
      EXPECT_EQ(w->geometry(), c.geometry);
    }
  }
  // Each panel fills its tab sheet, with a lowered bevel.
  const std::pair<QFrame*, QWidget*> panels[] = {{f.TabSheet1->Panel2, f.TabSheet1},
                                                 {f.TabSheet2->Panel3, f.TabSheet2},
                                                 {f.TabSheet3->Panel1, f.TabSheet3}};
  for (const auto& [panel, sheet] : panels) {
    f.PageControl1->setCurrentWidget(sheet);
    QApplication::processEvents();
    EXPECT_EQ(panel->parentWidget(), sheet);
    EXPECT_EQ(panel->geometry(), sheet->rect());
    EXPECT_EQ(panel->frameShadow(), QFrame::Sunken);
  }
  EXPECT_EQ(f.size(), QSize(784, client + menu));
  EXPECT_LT(f.minimumSize().width(), f.maximumSize().width());  // resizable
  EXPECT_EQ(f.windowTitle(), QStringLiteral("Torivane"));
}

TEST_F(FormTest, CaptionsSettingsAndFirstTab) {
  TForm1& f = MakeForm();
  EXPECT_EQ(f.PageControl1->currentWidget(), f.TabSheet1);
  EXPECT_EQ(f.PageControl1->tabText(0), QStringLiteral("データ更新"));
  EXPECT_EQ(f.PageControl1->tabText(1), QStringLiteral("株価予想"));
  EXPECT_EQ(f.PageControl1->tabText(2), QStringLiteral("結果出力"));
  // The buttons carry mnemonics (Alt+U, Alt+R), shown as the underlined letter in brackets.
  EXPECT_EQ(f.TabSheet1->Button1->text(), QStringLiteral("データ更新(&U)"));
  EXPECT_EQ(f.TabSheet2->Button2->text(), QStringLiteral("計算実行(&R)"));
  EXPECT_EQ(f.TabSheet1->Label1->text(), QStringLiteral("日付："));
  EXPECT_EQ(f.TabSheet1->Label2->text(), QStringLiteral("銘柄数："));
  EXPECT_EQ(f.TabSheet3->Label3->text(), QStringLiteral("銘柄"));
  EXPECT_EQ(f.TabSheet3->Label4->text(), QStringLiteral("最近20日分で予想"));
  EXPECT_EQ(f.TabSheet3->Label5->text(), QStringLiteral("最近100日分で予想"));
  // One ideographic space between the second and third entries, "4;" with a semicolon.
  EXPECT_EQ(f.TabSheet3->Label6->text(),
            QString::fromUtf8("予想値  1: 値下(3%以上)   2:値下(3%未満)\xE3\x80\x80"
                              "3:値上(3%未満)   4;値上(3%以上)"));
  for (QLabel* label : {f.TabSheet1->Label1, f.TabSheet1->Label2, f.TabSheet3->Label3,
                        f.TabSheet3->Label4, f.TabSheet3->Label5, f.TabSheet3->Label6}) {
    EXPECT_EQ(label->textFormat(), Qt::PlainText);  // a stock name is never read as markup
  }
  EXPECT_TRUE(f.TabSheet3->PickedCode().isEmpty());
  EXPECT_TRUE(f.StatusBar1->currentMessage().isEmpty());
  EXPECT_TRUE(f.TabSheet2->ComboBox1->isEditable());
  EXPECT_EQ(f.TabSheet2->ComboBox1->count(), 0);

  for (QTreeWidget* list : {f.TabSheet3->ListView1, f.TabSheet3->ListView2}) {
    SCOPED_TRACE(list->objectName().toStdString());
    EXPECT_EQ(list->headerItem()->text(kCodeColumn), QStringLiteral("コード"));
    EXPECT_EQ(list->headerItem()->text(kNameColumn), QStringLiteral("銘柄"));
    EXPECT_EQ(list->headerItem()->text(kWindow20Column), QStringLiteral("20日予想"));
    EXPECT_EQ(list->headerItem()->text(kWindow100Column), QStringLiteral("100日予想"));
    EXPECT_EQ(list->columnWidth(kCodeColumn), 50);
    EXPECT_EQ(list->columnWidth(kNameColumn), 150 - kMarkColumnWidth);
    EXPECT_EQ(list->columnWidth(kWindow20Column), 90);
    EXPECT_EQ(list->columnWidth(kWindow100Column), 90);
    EXPECT_FALSE(list->isColumnHidden(kCodeColumn));
    EXPECT_TRUE(list->isColumnHidden(kRankColumn));
    // The forecast headers explain the forecast values and the hit rate.
    for (int column : {kWindow20Column, kWindow100Column}) {
      EXPECT_TRUE(list->headerItem()->toolTip(column).contains(QStringLiteral("的中率")));
      EXPECT_TRUE(list->headerItem()->toolTip(column).contains(QStringLiteral("値上3%以上")));
    }
    EXPECT_EQ(list->selectionMode(), QAbstractItemView::ExtendedSelection);
    EXPECT_EQ(list->selectionBehavior(), QAbstractItemView::SelectRows);
    EXPECT_EQ(list->editTriggers(), QAbstractItemView::NoEditTriggers);
    EXPECT_EQ(list->topLevelItemCount(), 0);
  }

  // A Japanese-capable face at 11 pixels, used by every control.
  EXPECT_EQ(f.font().family(), QStringLiteral("Noto Sans CJK JP"));
  EXPECT_EQ(f.font().pixelSize(), 11);
  EXPECT_EQ(f.TabSheet3->Label6->font(), f.font());
  EXPECT_TRUE(QFontInfo(f.font()).family().contains(QStringLiteral("Noto Sans CJK")));
}

TEST_F(FormTest, KeyboardOrderWithinThePanels) {
  TForm1& f = MakeForm();
  std::vector<QWidget*> chain;
  QWidget* w = &f;
  do {
    chain.push_back(w);
    w = w->nextInFocusChain();
  } while (w != &f && chain.size() < 1000);
  auto position = [&](QWidget* target) {
    return std::find(chain.begin(), chain.end(), target) - chain.begin();
  };
  const QWidget* order[] = {f.TabSheet1->Button1,   f.TabSheet2->ComboBox1, f.TabSheet2->Button2,
                            f.TabSheet3->ListView1, f.TabSheet3->ListView2, f.TabSheet3->CsvButton};
  for (size_t i = 0; i + 1 < std::size(order); ++i) {
    EXPECT_LT(position(const_cast<QWidget*>(order[i])),
              position(const_cast<QWidget*>(order[i + 1])))
        << order[i]->objectName().toStdString() << " before "
        << order[i + 1]->objectName().toStdString();
  }
  EXPECT_LT(position(f.TabSheet3->CsvButton), static_cast<std::ptrdiff_t>(chain.size()));
}

// ---------------------------------------------------------------------------------------------
// Options and the data folder

TEST(StartOptionsTest, ParsesDataDirAndQuoteUrl) {
  const StartOptions none = ParseStartOptions({});
  EXPECT_FALSE(none.dataDir);
  EXPECT_FALSE(none.quoteUrl);

  const StartOptions both =
      ParseStartOptions({"--quote-url", "file:///srv/k_data/", "--data-dir", "/srv/torivane"});
  EXPECT_EQ(both.dataDir, std::filesystem::path("/srv/torivane"));
  EXPECT_EQ(both.quoteUrl, "file:///srv/k_data/");

  // A relative folder is fixed against the working folder at start.
  const StartOptions relative = ParseStartOptions({"--data-dir", "data"});
  ASSERT_TRUE(relative.dataDir);
  EXPECT_EQ(*relative.dataDir, std::filesystem::current_path() / "data");

  EXPECT_THROW(ParseStartOptions({"--data-dir"}), std::runtime_error);
  EXPECT_THROW(ParseStartOptions({"--verbose"}), std::runtime_error);
  try {
    ParseStartOptions({"--data-dir", ""});
    ADD_FAILURE() << "an empty --data-dir was taken";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), kEmptyDataDirError);  // the same words as torivane-cli's
  }
}

TEST(StartOptionsTest, TheToolkitsOptionsAreLeftToTheToolkit) {
  struct Case {
    std::vector<std::string> args, ours;
  };
  const Case cases[] = {
      {{"-platform", "offscreen", "--data-dir", "/d"}, {"--data-dir", "/d"}},
      {{"--platform", "xcb", "-reverse", "--style=Fusion", "--bogus"}, {"--bogus"}},
      {{"-style", "Fusion", "-qwindowgeometry", "100x100", "extra"}, {"extra"}},
      {{"--quote-url", "file:///q/"}, {"--quote-url", "file:///q/"}},
  };
  for (const Case& c : cases) EXPECT_EQ(WithoutToolkitOptions(c.args), c.ours);
}

// A bad option is reported with its name and exit code 2 even where no display can be opened.
TEST(StartOptionsTest, ABadOptionIsReportedWithoutADisplay) {
  const std::filesystem::path program = std::filesystem::path(TORIVANE_BINARY_DIR) / "torivane";
  ASSERT_TRUE(std::filesystem::exists(program)) << program;
  const testdata::TempDir scratch("torivane-options");
  const std::string err = (scratch.path() / "err").string();
  const std::string command = "env -u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM=xcb '" +
                              program.string() + "' --bogus 2>'" + err + "'";
  const int status = std::system(command.c_str());
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 2);
  EXPECT_NE(testdata::ReadFileBytes(err).find("不明なオプションです: --bogus"), std::string::npos)
      << testdata::ReadFileBytes(err);
}

TEST(WindowPartsTest, ToolkitTextsInJapaneseAndTheFontWarningInBothLanguages) {
  ASSERT_TRUE(LoadToolkitTranslations(QLocale(QLocale::Japanese, QLocale::Japan)));
  EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "Cancel"), QStringLiteral("キャンセル"));
  // A language without the toolkit's texts falls back to Japanese, the window's language.
  ASSERT_TRUE(LoadToolkitTranslations(QLocale(QLocale::English, QLocale::UnitedStates)));
  EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "Save"), QStringLiteral("保存"));

  // The font warning is given once ever: the settings remember it for later starts, and a
  // start that finds a Japanese font neither warns nor forgets it.
  WindowSettings()->remove(QLatin1String(kFontWarningShownKey));
  std::vector<QString> warnings;
  SetMessageBoxHook([&](QMessageBox::Icon, const QString& text) { warnings.push_back(text); });
  EXPECT_FALSE(WarnIfNoJapaneseFont(nullptr, {QStringLiteral("Noto Sans CJK JP")}));
  EXPECT_FALSE(WindowSettings()->contains(QLatin1String(kFontWarningShownKey)));
  EXPECT_TRUE(WarnIfNoJapaneseFont(nullptr, {}));
  EXPECT_TRUE(WindowSettings()->value(QLatin1String(kFontWarningShownKey)).toBool());
  EXPECT_FALSE(WarnIfNoJapaneseFont(nullptr, {}));
  EXPECT_FALSE(WarnIfNoJapaneseFont(nullptr, {QStringLiteral("Noto Sans CJK JP")}));
  EXPECT_TRUE(WindowSettings()->value(QLatin1String(kFontWarningShownKey)).toBool());
  SetMessageBoxHook({});
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_TRUE(warnings[0].contains(QStringLiteral("No font that can show Japanese")));
  EXPECT_TRUE(warnings[0].contains(QStringLiteral("日本語を表示できるフォントが見つかりません")));
}

TEST_F(FormTest, BaseDirIsTheDataDirOrTheProgramFolder) {
  EXPECT_EQ(MakeForm().BaseDir, dir.path());
  EXPECT_EQ(MakeForm(ParseStartOptions({"--data-dir", dir.path().string()})).BaseDir, dir.path());
  form = std::make_unique<TForm1>(StartOptions{});
  EXPECT_EQ(form->BaseDir, ProgramDir());
  EXPECT_TRUE(form->CodeList.empty());
  EXPECT_TRUE(form->DateList.empty());
}

// ---------------------------------------------------------------------------------------------
// First-show refresh

TEST_F(FormTest, FirstShowFillsLabelsAndChooserFromTheStore) {
  const market::Market market = WriteGeneratedStore(12, 245);
  TForm1& f = MakeForm();
  f.show();  // the first show runs FormShow
  QApplication::processEvents();
  EXPECT_TRUE(boxes.empty());
  EXPECT_EQ(f.TabSheet1->Label1->text().toStdString(),
            "日付：       " + dates.back() + " - " + dates.front() + "    ( 245 日分 )");
  EXPECT_EQ(f.TabSheet1->Label2->text().toStdString(), "銘柄数：     12");
  EXPECT_EQ(f.TabSheet1->DataDirLabel->text().toStdString(),
            "データフォルダ： " + dir.path().string());
  ASSERT_EQ(f.TabSheet2->ComboBox1->count(), 12);
  for (int i = 0; i < 12; ++i)
    EXPECT_EQ(f.TabSheet2->ComboBox1->itemText(i).toStdString(), market.names[i]);
  EXPECT_EQ(f.TabSheet2->ComboBox1->currentIndex(), -1);
  EXPECT_EQ(f.CodeList.size(), 12u);
  EXPECT_EQ(f.DateList, Lines(dates.begin(), dates.end()));
  // The label fits its longer caption.
  EXPECT_GE(f.TabSheet1->Label1->width(), f.TabSheet1->Label1->sizeHint().width());

  // A second refresh gives the same state, not twice the entries.
  const QString label1 = f.TabSheet1->Label1->text();
  f.FormShow();
  EXPECT_EQ(f.TabSheet1->Label1->text(), label1);
  EXPECT_EQ(f.TabSheet1->Label2->text().toStdString(), "銘柄数：     12");
  EXPECT_EQ(f.TabSheet2->ComboBox1->count(), 12);
  EXPECT_EQ(f.CodeList.size(), 12u);
  EXPECT_EQ(f.DateList.size(), 245u);
}

// The program's window reads the store once it is on the screen: nothing at the show itself,
// everything as soon as the events queued behind it run.
TEST_F(FormTest, FirstShowCanReadTheStoreJustAfterTheShow) {
  const market::Market market = WriteGeneratedStore(12, 245);
  TForm1& f = MakeForm();
  f.ReadStoreAfterFirstShow();
  f.show();
  EXPECT_EQ(f.TabSheet2->ComboBox1->count(), 0);
  EXPECT_TRUE(f.CodeList.empty());
  QApplication::processEvents();
  EXPECT_TRUE(boxes.empty());
  ASSERT_EQ(f.TabSheet2->ComboBox1->count(), 12);
  EXPECT_EQ(f.TabSheet2->ComboBox1->itemText(11).toStdString(), market.names[11]);
  EXPECT_EQ(f.TabSheet1->Label2->text().toStdString(), "銘柄数：     12");
  EXPECT_EQ(f.DateList.size(), 245u);
}

TEST_F(FormTest, ChooserEntriesStayAlignedWithStockIndexes) {
  // A line without ";;" gives an empty entry; duplicates are kept.
  WritePageFile("tcode.dat", {"1301;;極洋", "9999", "7203;;トヨタ自動車", "1301;;極洋"});
  WritePageFile("ldate.dat", {"2026/12/11"});
  TForm1& f = MakeForm();
  f.FormShow();
  ASSERT_EQ(f.TabSheet2->ComboBox1->count(), 4);
  EXPECT_EQ(f.TabSheet2->ComboBox1->itemText(0), QStringLiteral("極洋"));
  EXPECT_EQ(f.TabSheet2->ComboBox1->itemText(1), QString());
  EXPECT_EQ(f.TabSheet2->ComboBox1->itemText(2), QStringLiteral("トヨタ自動車"));
  EXPECT_EQ(f.TabSheet2->ComboBox1->itemText(3), QStringLiteral("極洋"));
  EXPECT_EQ(f.TabSheet1->Label1->text().toStdString(),
            "日付：       2026/12/11 - 2026/12/11    ( 1 日分 )");
}

TEST_F(FormTest, EmptyStockListWithDays) {
  WritePageFile("tcode.dat", {});
  WritePageFile("ldate.dat", {"2026/12/11", "2026/12/10"});
  TForm1& f = MakeForm();
  f.FormShow();
  EXPECT_EQ(f.TabSheet1->Label2->text().toStdString(), "銘柄数：     0");
  EXPECT_EQ(f.TabSheet2->ComboBox1->count(), 0);
  EXPECT_EQ(f.TabSheet1->Label1->text().toStdString(),
            "日付：       2026/12/10 - 2026/12/11    ( 2 日分 )");
}

TEST_F(FormTest, NoStoreYet) {
  TForm1& f = MakeForm();
  f.FormShow();
  EXPECT_EQ(f.TabSheet1->Label1->text().toStdString(), "日付：       データなし    ( 0 日分 )");
  EXPECT_EQ(f.TabSheet1->Label2->text().toStdString(), "銘柄数：     0");
  EXPECT_TRUE(boxes.empty());
}

TEST_F(FormTest, ThePickStaysByCodeAcrossARefreshAndARestart) {
  WritePageFile("tcode.dat", {"1301;;極洋", "7203;;トヨタ自動車"});
  TForm1& f = MakeForm();
  f.FormShow();
  f.TabSheet2->ComboBox1->setCurrentIndex(1);
  EXPECT_EQ(f.TabSheet2->PickedStockIndex(), 1);
  // A data update puts the stock at another index: it is found again by its code.
  WritePageFile("tcode.dat", {"1301;;極洋", "6758;;ソニーグループ", "7203;;トヨタ自動車"});
  f.FormShow();
  EXPECT_EQ(f.TabSheet2->PickedStockIndex(), 2);
  EXPECT_EQ(f.TabSheet2->ComboBox1->currentText(), QStringLiteral("7203 トヨタ自動車"));

  // A new start picks it again.
  form.reset();
  TForm1& again = MakeForm();
  again.FormShow();
  EXPECT_EQ(again.TabSheet2->PickedStockIndex(), 2);

  // Gone from the stock list: the chooser is empty and the status bar says why.
  WritePageFile("tcode.dat", {"1301;;極洋", "6758;;ソニーグループ"});
  again.FormShow();
  EXPECT_EQ(again.TabSheet2->PickedStockIndex(), -1);
  EXPECT_TRUE(again.TabSheet2->ComboBox1->currentText().isEmpty());
  EXPECT_EQ(again.StatusBar1->currentMessage(),
            QStringLiteral("選択していた銘柄 7203 は銘柄一覧にありません"));
  form.reset();
  TForm1& third = MakeForm();
  third.FormShow();
  EXPECT_EQ(third.TabSheet2->PickedStockIndex(), -1);  // nor after a restart
  EXPECT_TRUE(third.TabSheet2->ComboBox1->currentText().isEmpty());
  // Refilling the chooser remembers no pick of its own.
  EXPECT_FALSE(WindowSettings()->contains(QLatin1String(kPickedCodeKey)));
}

// What the tool accepts too: a code, a whole name, "code name" or a part only one stock holds.
TEST_F(FormTest, TypedCodeOrWholeNameOfOneStockCountsAsPicked) {
  WritePageFile("tcode.dat",
                {"1301;;極洋", "1500;;日本電機", "1501;;日本電機", "9999;;テスト1500"});
  TForm1& f = MakeForm();
  f.FormShow();
  const struct {
    const char* typed;
    int picked;
  } cases[] = {
      {"1500", 1},      {" 1301 ", 0}, {"1500 日本電機", 1}, {"極洋", 0},
      {"日本電機", -1},  // two stocks share the name
      {"150", -1},      {"テスト", 3}, {"テスト1500", 3},    {"", -1},
  };
  for (const auto& c : cases) {
    f.TabSheet2->ComboBox1->setEditText(QString::fromUtf8(c.typed));
    EXPECT_EQ(f.TabSheet2->PickedStockIndex(), c.picked) << c.typed;
  }
}

// ---------------------------------------------------------------------------------------------
// Error box

TEST(ErrorBoxTextTest, PeriodOnlyAfterCharactersAboveThePeriod) {
  const struct {
    const char* message;
    const char* shown;
  } cases[] = {
      {"", ""},
      {"abc", "abc."},
      {"abc.", "abc."},
      {"x/", "x/."},     // "/" comes after "."
      {"ab-", "ab-"},    // "-" comes before "."
      {"(30)", "(30)"},  // ")" too
      {"trailing ", "trailing "},
      {"ファイルがありません", "ファイルがありません."},
      {"終わり。", "終わり。."},
      {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80."},  // a character outside the BMP
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ErrorBoxText(c.message).toStdString(), c.shown) << c.message;
  }
}

TEST_F(FormTest, HandlerFailuresGoToTheErrorBoxAndTheWindowGoesOn) {
  TForm1& f = MakeForm();
  f.Guard([] { throw std::runtime_error("読めません"); });
  f.Guard([] { throw 42; });  // a failure without a message: an empty box
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[0].icon, QMessageBox::Critical);
  EXPECT_EQ(boxes[0].text, QStringLiteral("読めません."));
  EXPECT_EQ(boxes[1].icon, QMessageBox::Critical);
  EXPECT_TRUE(boxes[1].text.isEmpty());
}

TEST_F(FormTest, FailureDuringFirstShowStillOpensTheWindow) {
  // A stock list that cannot be read: a folder where the file should be.
  std::filesystem::create_directories(dir.path() / "page" / "tcode.dat");
  WritePageFile("ldate.dat", {"2026/12/11"});
  TForm1& f = MakeForm();
  f.show();
  ASSERT_TRUE(WaitUntil([&] { return boxes.size() == 1u; }));
  EXPECT_EQ(boxes[0].icon, QMessageBox::Critical);
  EXPECT_FALSE(boxes[0].text.isEmpty());
  EXPECT_TRUE(f.isVisible());
  // Once the file is mended, a refresh works.
  std::filesystem::remove(dir.path() / "page" / "tcode.dat");
  WritePageFile("tcode.dat", {"1301;;極洋"});
  f.Guard([&] { f.FormShow(); });
  EXPECT_EQ(boxes.size(), 1u);
  EXPECT_EQ(f.TabSheet2->ComboBox1->count(), 1);
}

}  // namespace
}  // namespace torivane
