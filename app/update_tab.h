// The data update tab: the start button, the store's day range and stock count, the data
// folder, and the quote server address (editable, saved, with where the address in use came
// from).
#pragma once

#include <QSize>
#include <QString>
#include <QWidget>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "base/textfile.h"
#include "store/stock_list.h"

class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;

namespace torivane {

class SavedQuoteUrl;

class UpdateTab : public QWidget {
  Q_OBJECT

 public:
  explicit UpdateTab(QWidget* parent = nullptr);
  ~UpdateTab() override;

  QFrame* Panel2 = nullptr;
  QPushButton* Button1 = nullptr;
  QLabel* Label1 = nullptr;               // "日付：" and the store's day range
  QLabel* Label2 = nullptr;               // "銘柄数：" and the store's stock count
  QLabel* DataDirLabel = nullptr;         // the data folder in use
  QLabel* QuoteUrlLabel = nullptr;        // the quote server address,
  QLineEdit* QuoteUrlEdit = nullptr;      // editable and saved,
  QLabel* QuoteUrlSourceLabel = nullptr;  // and where the address in use came from
  // "サンプル市場で試す": shown while the store is empty and no address was chosen.
  QPushButton* SampleButton = nullptr;
  // "サンプル市場 (模擬データ)": shown while the store holds a sample market.
  QLabel* SampleStoreLabel = nullptr;

  // The address given on the command line, which outranks the saved one for this run.
  void SetCommandLineQuoteUrl(const std::optional<std::string>& url) { commandLineUrl_ = url; }
  void ShowDataDir(const std::filesystem::path& baseDir);
  // Shows the store's day range and stock count, and offers the sample market when the
  // store is empty and the address is still the built-in default.
  void ShowStore(const StockList& stocks, const Lines& days);
  // Whether the store last shown holds a sample market (IsSampleMarketStore).
  bool SampleStore() const { return sampleStore_; }
  // Saves `url` as the address and shows it.
  void UseQuoteUrl(const std::string& url);
  // Shows the address in use and where it came from.
  void ShowQuoteUrl();
  // Saves an edited address (an empty one goes back to the default) and says so in the
  // status bar; does nothing when the field was not edited. An address the update cannot
  // use, or a settings file that cannot be written, keeps the saved one: the field keeps
  // the typed text and the returned text says why (empty when saved or not edited).
  QString SaveQuoteUrl();
  // The address the next update fetches from, with its password.
  std::string QuoteUrl() const;
  // The number of requests the next update keeps in flight, from the settings (clamped).
  int Connections() const;

  // Places the controls for a window `extra` pixels larger than its designed size.
  void LayOutControls(const QSize& extra);

 signals:
  // The start button was clicked.
  void updateRequested();
  // The sample market button was clicked.
  void sampleRequested();
  void statusMessage(const QString& text);

 private:
  void ShowSampleButton();

  std::optional<std::string> commandLineUrl_;
  bool storeEmpty_ = false;
  bool sampleStore_ = false;
  std::unique_ptr<SavedQuoteUrl> saved_;
};

}  // namespace torivane
