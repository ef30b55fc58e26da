// The window and the store on disk: lists read again when another program replaced the store,
// damage said instead of used, and the quote address saved only when it can be, its password
// never in the settings file.
#include <QComboBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QStatusBar>
#include <QTest>
#include <QTreeWidget>

#include <map>

#include "app/saved_quote_url.h"
#include "predict/result_file.h"
#include "store/stock_list.h"
#include "store/store_files.h"
#include "tests/app/form_fixture.h"
#include "tests/support/file_bytes.h"
#include "tests/support/file_size_limit.h"

namespace torivane {
namespace {

class StoreReloadTest : public FormTest {};

// A scheduled update replaced the store while the window was open: the next prediction reads
// the new lists first (the first tab shows them) and its result names each stock beside its
// own prices.
TEST_F(StoreReloadTest, ListsOfAReplacedStoreAreReadAgainBeforeAPrediction) {
  WriteGeneratedStore(30, 40, 7);
  TForm1& f = MakeForm();
  f.show();
  QApplication::processEvents();
  ASSERT_EQ(f.CodeList.size(), 30u);
  f.TabSheet2->PickStock(3);
  const std::string picked = f.CodeList[3].code;

  WriteGeneratedStore(34, 45, 7);  // the same first 30 codes, other days and prices
  const StoreLists now = LoadStoreLists(dir.path());
  f.TabSheet2->Button2->click();
  ASSERT_TRUE(WaitUntil([&] { return !f.RunActive(); }, 60000));
  EXPECT_EQ(f.CodeList, now.stocks);
  EXPECT_EQ(f.DateList, now.days);
  EXPECT_TRUE(f.TabSheet1->Label2->text().contains(QStringLiteral("34")));
  const std::optional<ResultFileRead> result = ReadResultFile(dir.path());
  ASSERT_TRUE(result);
  EXPECT_EQ(result->file.picked.code, picked);
  EXPECT_EQ(result->file.newestDay, now.days[0]);
  for (const ResultRow& row : result->file.ranking20.rows)
    EXPECT_EQ(now.stocks.at(std::stoul(row.stockIndex)), row.stock);
}

// Damaged lists and a damaged stock.dat are said with the file's name; the chart draws the
// reason instead of a picture.
TEST_F(StoreReloadTest, DamageIsSaidAndTheChartSaysWhy) {
  WriteGeneratedStore(30, 40, 7);
  const std::string days = testdata::ReadFileBytes(LdatePath(dir.path()));
  testdata::WriteFileBytes(LdatePath(dir.path()), "2026/12/11\r\nxx\r\n");
  TForm1& f = MakeForm();
  f.show();
  ASSERT_TRUE(WaitUntil([&] { return !BoxesWith(QMessageBox::Critical).empty(); }));
  EXPECT_TRUE(boxes.back().text.contains(QString::fromStdString(LdatePath(dir.path()).string())))
      << boxes.back().text.toStdString();
  EXPECT_TRUE(f.CodeList.empty());

  // Mended: the next prediction reads the lists; then stock.dat is changed in place.
  testdata::WriteFileBytes(LdatePath(dir.path()), days);
  f.TabSheet2->PickStock(-1);
  f.ReloadIfStoreChanged();
  ASSERT_EQ(f.CodeList.size(), 30u);
  f.TabSheet2->PickStock(2);
  f.TabSheet2->Button2->click();
  // The prediction, then the chance run after it.
  ASSERT_TRUE(WaitUntil(
      [&] { return !f.RunActive() && std::filesystem::exists(dir.path() / "cchance.dat"); },
      120000));
  std::string stock = testdata::ReadFileBytes(StockDatPath(dir.path()));
  stock[20] ^= 1;
  testdata::WriteFileBytes(StockDatPath(dir.path()), stock);
  f.FormShow();
  boxes.clear();
  f.TabSheet3->ListView1->setCurrentItem(f.TabSheet3->ListView1->topLevelItem(0));
  const QImage chart = f.TabSheet3->PaintBox1->grab().toImage();
  ASSERT_TRUE(WaitUntil([&] { return !BoxesWith(QMessageBox::Critical).empty(); }));
  EXPECT_TRUE(boxes.back().text.contains(QStringLiteral("stock.dat")))
      << boxes.back().text.toStdString();
  // Text on white, no chart lines: only black and grey pixels.
  int dark = 0, coloured = 0;
  for (int y = 0; y < chart.height(); ++y) {
    for (int x = 0; x < chart.width(); ++x) {
      const QColor c = chart.pixelColor(x, y);
      if (c.red() != c.green() || c.green() != c.blue()) ++coloured;
      if (c.lightness() < 128) ++dark;
    }
  }
  EXPECT_GT(dark, 50);
  EXPECT_EQ(coloured, 0);
}

// A memory keyring for the window, shared by the keyrings the window makes.
std::map<QString, QString>& Keyring() {
  static std::map<QString, QString> store;
  return store;
}

struct TestKeyring : PasswordKeyring {
  Found ReadPassword(const QString& key) override {
    const auto it = Keyring().find(key);
    return {it == Keyring().end() ? std::nullopt : std::optional(it->second), {}};
  }
  QString WritePassword(const QString& key, const QString& password) override {
    Keyring()[key] = password;
    return {};
  }
  QString DeletePassword(const QString& key) override {
    Keyring().erase(key);
    return {};
  }
};

class QuoteUrlSaveTest : public FormTest {
 protected:
  void SetUp() override {
    FormTest::SetUp();
    unsetenv("TORIVANE_QUOTE_URL");
    Keyring().clear();
    SetKeyringFactoryForTest([] { return std::make_unique<TestKeyring>(); });
  }
  void TearDown() override {
    SetKeyringFactoryForTest({});
    FormTest::TearDown();
  }
  void Edit(TForm1& f, const QString& text) {
    f.TabSheet1->QuoteUrlEdit->setFocus();
    f.TabSheet1->QuoteUrlEdit->selectAll();
    QTest::keyClicks(f.TabSheet1->QuoteUrlEdit, text);
    QTest::keyClick(f.TabSheet1->QuoteUrlEdit, Qt::Key_Return);
  }
  QString Saved() { return WindowSettings()->value(QLatin1String(kQuoteUrlKey)).toString(); }
};

TEST_F(QuoteUrlSaveTest, PasswordIsShownMaskedAndKeptOutOfTheSettingsFile) {
  TForm1& f = MakeForm();
  f.show();
  Edit(f, QStringLiteral("http://user:secret@quotes.example/k/"));
  EXPECT_EQ(Saved(), QStringLiteral("http://user@quotes.example/k/"));
  EXPECT_EQ(f.TabSheet1->QuoteUrlEdit->text(), QStringLiteral("http://user:***@quotes.example/k/"));
  EXPECT_EQ(testdata::ReadFileBytes(WindowSettings()->fileName().toStdString()).find("secret"),
            std::string::npos);
  form.reset();
  EXPECT_EQ(MakeForm().TabSheet1->QuoteUrl(), "http://user:secret@quotes.example/k/");
}

// An address the update cannot use, or a settings file that cannot be written, leaves the
// saved address as it was and says so; the status bar never claims a save that did not happen.
TEST_F(QuoteUrlSaveTest, FailedOrRefusedSavesSaySoAndKeepTheOldAddress) {
  TForm1& f = MakeForm();
  f.show();
  Edit(f, QStringLiteral("http://old.example/k/"));
  ASSERT_EQ(Saved(), QStringLiteral("http://old.example/k/"));

  Edit(f, QStringLiteral("ftp://quotes.example/k/"));
  EXPECT_EQ(Saved(), QStringLiteral("http://old.example/k/"));
  EXPECT_TRUE(f.StatusBar1->currentMessage().contains(QStringLiteral("保存していません")))
      << f.StatusBar1->currentMessage().toStdString();

  testdata::FileSizeLimit limit(8);
  ASSERT_TRUE(limit.set());
  Edit(f, QStringLiteral("http://new.example/k/"));
  const QString message = f.StatusBar1->currentMessage();
  limit.End();
  EXPECT_TRUE(message.contains(QStringLiteral("保存できませんでした"))) << message.toStdString();
  EXPECT_FALSE(message.contains(QStringLiteral("保存しました"))) << message.toStdString();
  EXPECT_EQ(Saved(), QStringLiteral("http://old.example/k/"));
  form.reset();
  EXPECT_EQ(MakeForm().TabSheet1->QuoteUrl(), "http://old.example/k/");
}

}  // namespace
}  // namespace torivane
