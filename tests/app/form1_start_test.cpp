// The window as the program starts it, its data update tab first and the other tabs right after
// it appeared: the same window as one made whole.
#include <QAbstractButton>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QTabWidget>
#include <QTreeWidget>

#include <algorithm>
#include <cstdlib>
#include <memory>

#include "app/saved_quote_url.h"
#include "predict/prediction_run.h"
#include "store/store_files.h"
#include "tests/app/form_fixture.h"

namespace torivane {
namespace {

// The path of object names (or class names) from `root` down to `w`.
QString PathOf(const QWidget* root, const QWidget* w) {
  QStringList names;
  for (const QObject* o = w; o && o != root; o = o->parent()) {
    names.prepend(o->objectName().isEmpty() ? QString::fromLatin1(o->metaObject()->className())
                                            : o->objectName());
  }
  return names.join(QLatin1Char('/'));
}

// What a user sees of `root`: every widget shown in it with its place and its text or rows.
// Sorted, so that the order in which the widgets were made does not count.
QStringList Appearance(const QWidget* root) {
  QStringList lines;
  for (const QWidget* w : root->findChildren<QWidget*>()) {
    if (!w->isVisible()) continue;
    const QRect g = w->geometry();
    QString line = QStringLiteral("%1 %2,%3 %4x%5")
                       .arg(PathOf(root, w))
                       .arg(g.x())
                       .arg(g.y())
                       .arg(g.width())
                       .arg(g.height());
    if (const auto* label = qobject_cast<const QLabel*>(w))
      line += QLatin1Char(' ') + label->text();
    if (const auto* button = qobject_cast<const QAbstractButton*>(w))
      line += QLatin1Char(' ') + button->text() + (button->isEnabled() ? "" : " (off)");
    if (const auto* edit = qobject_cast<const QLineEdit*>(w))
      line += QLatin1Char(' ') + edit->text();
    if (const auto* combo = qobject_cast<const QComboBox*>(w))
      line += QStringLiteral(" %1 of %2").arg(combo->currentText()).arg(combo->count());
    if (const auto* list = qobject_cast<const QTreeWidget*>(w)) {
      for (int c = 0; c < list->columnCount(); ++c)
        line += QStringLiteral(" |%1").arg(list->header()->sectionSize(c));
      for (int i = 0; i < list->topLevelItemCount(); ++i) {
        const QTreeWidgetItem* item = list->topLevelItem(i);
        for (int c = 0; c < list->columnCount(); ++c) line += QLatin1Char(' ') + item->text(c);
      }
    }
    lines << line;
  }
  std::sort(lines.begin(), lines.end());
  return lines;
}

// A keyring holding one password, counting how often it is read.
struct CountingKeyring : PasswordKeyring {
  static inline int reads = 0;
  Found ReadPassword(const QString&) override {
    ++reads;
    return {QStringLiteral("secret"), {}};
  }
  QString WritePassword(const QString&, const QString&) override { return {}; }
  QString DeletePassword(const QString&) override { return {}; }
};

class StartTest : public FormTest {
 protected:
  void SetUp() override {
    FormTest::SetUp();
    WriteGeneratedStore(30, 250);
    const StoreLists lists = LoadStoreLists(dir.path());
    ASSERT_EQ(RunPrediction(dir.path(), lists.stocks, lists.days, 3, RunControl{}).status,
              PredictionStatus::kDone);
  }

  std::unique_ptr<TForm1> MakeFrontTabFirst() {
    StartOptions options;
    options.dataDir = dir.path();
    return std::make_unique<TForm1>(options, nullptr, TForm1::Build::kFrontTabFirst);
  }

  // Shows `f`, lets it read the store and make what it makes later, and returns how each tab
  // looks in front, visited in turn.
  std::vector<QStringList> VisitTabs(TForm1& f) {
    f.show();
    EXPECT_TRUE(WaitUntil([&] { return f.TabSheet2 && !f.TabSheet3->PickedCode().isEmpty(); }));
    std::vector<QStringList> tabs;
    for (int i = 0; i < f.PageControl1->count(); ++i) {
      f.PageControl1->setCurrentIndex(i);
      QApplication::processEvents();
      tabs.push_back(Appearance(&f));
    }
    return tabs;
  }
};

// A first start, and a start with the size a window of an earlier session was closed at.
TEST_F(StartTest, FrontTabFirstShowsTheWindowMadeWhole) {
  for (const bool sizeSaved : {false, true}) {
    SCOPED_TRACE(sizeSaved ? "size saved" : "first start");
    if (sizeSaved) {
      TForm1& earlier = MakeForm();
      earlier.show();
      earlier.resize(900, 760);
      QApplication::processEvents();
      earlier.close();
      form.reset();
    }
    const std::vector<QStringList> whole = VisitTabs(MakeForm());
    const QSize wholeSize = form->size();
    // Shown only over a sample market, which this store is not.
    const QString sampleStyle = form->TabSheet1->SampleStoreLabel->styleSheet();
    form.reset();
    EXPECT_EQ(wholeSize == QSize(900, 760), sizeSaved);

    form = MakeFrontTabFirst();
    TForm1& f = *form;
    // Before it appears: the data update tab in front, the others' titles in their places.
    EXPECT_EQ(f.TabSheet2, nullptr);
    EXPECT_EQ(f.PageControl1->currentWidget(), f.TabSheet1);
    ASSERT_EQ(f.PageControl1->count(), 4);
    EXPECT_EQ(f.PageControl1->tabText(3), QStringLiteral("市場スキャン"));
    EXPECT_EQ(f.size(), wholeSize);

    const std::vector<QStringList> quick = VisitTabs(f);
    EXPECT_EQ(f.TabSheet1->SampleStoreLabel->styleSheet(), sampleStyle);
    EXPECT_FALSE(sampleStyle.isEmpty());
    EXPECT_EQ(f.PageControl1->widget(1), f.TabSheet2);
    EXPECT_EQ(f.PageControl1->widget(2), f.TabSheet3);
    EXPECT_EQ(f.PageControl1->widget(3), f.TabSheet4);
    ASSERT_EQ(quick.size(), whole.size());
    for (size_t i = 0; i < whole.size(); ++i) {
      // The lines of either that the other lacks.
      QStringList differ;
      for (const QString& line : whole[i])
        if (!quick[i].contains(line)) differ << QStringLiteral("whole: ") + line;
      for (const QString& line : quick[i])
        if (!whole[i].contains(line)) differ << QStringLiteral("quick: ") + line;
      EXPECT_TRUE(differ.isEmpty()) << "tab " << i + 1 << "\n"
                                    << differ.join(QLatin1Char('\n')).toStdString();
      EXPECT_GT(whole[i].size(), 5);
    }
    form.reset();
  }
  EXPECT_TRUE(boxes.empty());
}

TEST_F(StartTest, AHandlerBeforeTheEventLoopFindsEveryTab) {
  form = MakeFrontTabFirst();
  TForm1& f = *form;
  bool made = false;
  f.Guard([&] { made = f.TabSheet2 && f.TabSheet3 && f.TabSheet4; });
  EXPECT_TRUE(made);
  EXPECT_EQ(f.PageControl1->widget(2), f.TabSheet3);
  // The store is read as the window appears, and the result shown.
  f.show();
  ASSERT_TRUE(WaitUntil([&] { return !f.TabSheet3->PickedCode().isEmpty(); }));
  EXPECT_FALSE(f.CodeList.empty());
}

// The saved address's password is read from the keyring, which may be slow to answer, only
// once the window is on the screen; the address is shown masked as in a window made whole.
TEST_F(StartTest, TheKeyringIsReadOnceTheWindowIsOnTheScreen) {
  unsetenv("TORIVANE_QUOTE_URL");
  WindowSettings()->setValue(QLatin1String(kQuoteUrlKey),
                             QStringLiteral("http://user@quotes.example/k/"));
  SetKeyringFactoryForTest([] { return std::make_unique<CountingKeyring>(); });
  CountingKeyring::reads = 0;
  form = MakeFrontTabFirst();
  TForm1& f = *form;
  EXPECT_EQ(CountingKeyring::reads, 0);
  f.show();
  EXPECT_TRUE(WaitUntil([&] { return f.TabSheet2 != nullptr; }));
  EXPECT_GT(CountingKeyring::reads, 0);
  EXPECT_EQ(f.TabSheet1->QuoteUrlEdit->text(), QStringLiteral("http://user:***@quotes.example/k/"));
  EXPECT_EQ(f.TabSheet1->QuoteUrl(), "http://user:secret@quotes.example/k/");
  SetKeyringFactoryForTest({});
}

}  // namespace
}  // namespace torivane
