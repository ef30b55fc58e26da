// What the window saves in its settings file, the command-line tool reads back without Qt.
#include <gtest/gtest.h>

#include <QSettings>
#include <QString>

#include "app/form1.h"
#include "base/settings_file.h"
#include "update/quote_url.h"

namespace torivane {
namespace {

TEST(SavedSettings, TheToolReadsTheAddressTheWindowSaved) {
  const auto settings = WindowSettings();
  settings->clear();
  EXPECT_EQ(settings->fileName().toStdString(), UserSettingsFile().string());
  ASSERT_EQ(std::string(kSavedQuoteUrlKey), std::string(kQuoteUrlKey));
  settings->setValue(QStringLiteral("chart/risesUp"), true);
  const char* const addresses[] = {
      "http://127.0.0.1:8080/k_data/",
      "file:///home/u/相場 データ/k_data/",
      "https://quotes.example/a,b;c=d/k_data/?x=\"1\"&y=\\2",
      "@quotes.example/",
      " http://spaced.example/ ",
  };
  for (const char* address : addresses) {
    settings->setValue(QLatin1String(kQuoteUrlKey), QString::fromUtf8(address));
    settings->sync();
    ASSERT_EQ(settings->status(), QSettings::NoError);
    EXPECT_EQ(ReadSettingsText(UserSettingsFile(), kSavedQuoteUrlKey), address);
  }
  settings->remove(QLatin1String(kQuoteUrlKey));
  settings->sync();
  EXPECT_EQ(ReadSettingsText(UserSettingsFile(), kSavedQuoteUrlKey), std::nullopt);
}

}  // namespace
}  // namespace torivane
