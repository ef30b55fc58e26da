// The saved quote server address: the password in the keyring, never in the settings file;
// a save that cannot be written or an address that is refused keeps the one saved before.
#include "app/saved_quote_url.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QFile>
#include <QSettings>

#include <map>
#include <memory>

#include "tests/support/file_bytes.h"
#include "tests/support/file_size_limit.h"

namespace torivane {
namespace {

const QString kKey = QStringLiteral("update/quoteUrl");

// A keyring in memory; `broken` makes every call fail as one without a service does.
struct MemoryKeyring : PasswordKeyring {
  std::map<QString, QString>* store;
  bool broken;
  MemoryKeyring(std::map<QString, QString>* s, bool b) : store(s), broken(b) {}
  Found ReadPassword(const QString& key) override {
    if (broken) return {std::nullopt, QStringLiteral("no keyring")};
    const auto it = store->find(key);
    return {it == store->end() ? std::nullopt : std::optional(it->second), {}};
  }
  QString WritePassword(const QString& key, const QString& password) override {
    if (broken) return QStringLiteral("no keyring");
    (*store)[key] = password;
    return {};
  }
  QString DeletePassword(const QString& key) override {
    if (broken) return QStringLiteral("no keyring");
    store->erase(key);
    return {};
  }
};

std::unique_ptr<QSettings> Settings() {
  return std::make_unique<QSettings>(QSettings::NativeFormat, QSettings::UserScope,
                                     QStringLiteral("torivane"), QStringLiteral("torivane"));
}

class SavedQuoteUrlTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Settings()->clear();
    Settings()->sync();
  }
  SavedQuoteUrl Make(bool broken = false) {
    return SavedQuoteUrl(std::make_unique<MemoryKeyring>(&keyring, broken), kKey, Settings);
  }
  std::string SettingsFileBytes() {
    return testdata::ReadFileBytes(Settings()->fileName().toStdString());
  }
  std::map<QString, QString> keyring;
};

TEST(SplitPassword, TakesThePasswordOutOfTheUserPart) {
  struct Case {
    const char* url;
    const char* without;
    const char* password;
  };
  for (const Case& c : {Case{"http://u:pw@h/k/", "http://u@h/k/", "pw"},
                        Case{"https://u:p@ss:w@h:81/k", "https://u@h:81/k", "p@ss:w"},
                        Case{"http://u@h/k/", "http://u@h/k/", ""},
                        Case{"http://h:8080/k/", "http://h:8080/k/", ""},
                        Case{"file:///a@b/c:d/", "file:///a@b/c:d/", ""},
                        Case{"http://h/k?x=u:p@q", "http://h/k?x=u:p@q", ""}}) {
    const AddressParts parts = SplitPassword(c.url);
    EXPECT_EQ(parts.withoutPassword, c.without) << c.url;
    EXPECT_EQ(parts.password, c.password) << c.url;
    EXPECT_EQ(JoinPassword(parts.withoutPassword, parts.password), c.url);
  }
}

TEST_F(SavedQuoteUrlTest, PasswordGoesToTheKeyringAndTheFileIsPrivate) {
  SavedQuoteUrl saved = Make();
  const QuoteUrlSave result = saved.Save(QStringLiteral("http://user:secret@quotes.example/k/"));
  EXPECT_TRUE(result.saved) << result.message.toStdString();
  EXPECT_EQ(Settings()->value(kKey).toString(), QStringLiteral("http://user@quotes.example/k/"));
  EXPECT_EQ(SettingsFileBytes().find("secret"), std::string::npos);
  EXPECT_EQ(keyring[QStringLiteral("http://user@quotes.example/k/")], QStringLiteral("secret"));
  struct stat st {};
  ASSERT_EQ(::stat(Settings()->fileName().toLocal8Bit().constData(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // The next session finds it whole; "***" typed back (as the field shows it) keeps it.
  EXPECT_EQ(Make().Load(), "http://user:secret@quotes.example/k/");
  EXPECT_TRUE(Make().Save(QStringLiteral("http://user:***@quotes.example/k/")).saved);
  EXPECT_EQ(Make().Load(), "http://user:secret@quotes.example/k/");

  // Another address takes the old password out of the keyring.
  EXPECT_TRUE(Make().Save(QStringLiteral("http://quotes.example/other/")).saved);
  EXPECT_TRUE(keyring.empty());
  EXPECT_EQ(Make().Load(), "http://quotes.example/other/");
}

TEST_F(SavedQuoteUrlTest, WithoutAKeyringThePasswordLastsTheSessionOnly) {
  SavedQuoteUrl saved = Make(/*broken=*/true);
  const QuoteUrlSave result = saved.Save(QStringLiteral("http://user:secret@quotes.example/k/"));
  EXPECT_TRUE(result.saved);
  EXPECT_TRUE(result.message.contains(QStringLiteral("キーリングが使えない")))
      << result.message.toStdString();
  EXPECT_EQ(saved.Load(), "http://user:secret@quotes.example/k/");
  EXPECT_EQ(SettingsFileBytes().find("secret"), std::string::npos);

  SavedQuoteUrl next = Make(/*broken=*/true);
  EXPECT_EQ(next.Load(), "http://user@quotes.example/k/");
  EXPECT_FALSE(next.keyringProblem().isEmpty());
}

// A password saved in clear by an older version moves into the keyring on the next start.
TEST_F(SavedQuoteUrlTest, PasswordSavedInClearMovesIntoTheKeyring) {
  Settings()->setValue(kKey, QStringLiteral("http://user:secret@quotes.example/k/"));
  Settings()->sync();
  EXPECT_EQ(Make().Load(), "http://user:secret@quotes.example/k/");
  EXPECT_EQ(Settings()->value(kKey).toString(), QStringLiteral("http://user@quotes.example/k/"));
  EXPECT_EQ(keyring[QStringLiteral("http://user@quotes.example/k/")], QStringLiteral("secret"));
}

// Only an address the update can use is saved, and only when the file takes it; otherwise the
// address saved before stays, and the message says why.
TEST_F(SavedQuoteUrlTest, RefusedOrFailedSavesKeepTheOldAddress) {
  ASSERT_TRUE(Make().Save(QStringLiteral("http://old.example/k/")).saved);

  const QuoteUrlSave refused = Make().Save(QStringLiteral("ftp://quotes.example/k/"));
  EXPECT_FALSE(refused.saved);
  EXPECT_TRUE(refused.message.contains(QStringLiteral("保存していません")))
      << refused.message.toStdString();
  EXPECT_EQ(Make().Load(), "http://old.example/k/");

  // A file-size limit below the settings file's size: the file cannot be written.
  testdata::FileSizeLimit limit(8);
  ASSERT_TRUE(limit.set());
  const QuoteUrlSave failed = Make().Save(QStringLiteral("http://new.example/k/"));
  const std::optional<std::string> after = Make().Load();
  limit.End();
  EXPECT_FALSE(failed.saved);
  EXPECT_TRUE(failed.message.contains(QStringLiteral("保存できませんでした")))
      << failed.message.toStdString();
  EXPECT_TRUE(failed.message.contains(Settings()->fileName())) << failed.message.toStdString();
  EXPECT_EQ(after, "http://old.example/k/");
  EXPECT_EQ(Make().Load(), "http://old.example/k/");
}

}  // namespace
}  // namespace torivane
