// The data update tab: the start button, the store's day range and stock count, the data
// folder, and the quote server address (editable, saved, with where the address in use came
// from).
#pragma once

#include <QRect>
#include <QSize>
#include <QString>
#include <QWidget>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/sample_market.h"
#include "app/window_tab.h"
#include "base/textfile.h"
#include "store/stock_list.h"
#include "update/update_run.h"

class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;

namespace torivane {

class SavedQuoteUrl;

class UpdateTab : public QWidget, public WindowTab {
  Q_OBJECT

 public:
  // With `fitLabelsLater` the labels keep their design sizes until FitLabels: measuring
  // their captions can wait until the window is on the screen.
  explicit UpdateTab(QWidget* parent = nullptr, bool fitLabelsLater = false);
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

  // Fits the labels made with `fitLabelsLater` to their captions (once, before any caption
  // is set), and colours the sample market's label.
  void FitLabels();
  // The address given on the command line, which outranks the saved one for this run.
  void SetCommandLineQuoteUrl(const std::optional<std::string>& url) { commandLineUrl_ = url; }
  // Shows the data folder, and once the store was read (or could not be) its day range and
  // stock count, offering the sample market when the store is empty and the address is still
  // the built-in default.
  void ShowStore(const std::shared_ptr<const StoreView>& store) override;
  // Button1 and SampleButton are off while a run is active.
  void SetRunActive(bool active) override;
  // Shows how the data update ended: a cancelled one in the status bar; otherwise its status
  // text, then, when the store was not replaced, why in a box, asking whether to take the
  // days that could be had when there are some (true: the user takes them, and the window
  // runs the update again allowing the missing days). When the store was replaced,
  // `readStore` reads it (the window's FormShow) before the box saying what the run brought.
  bool ShowOutcome(const UpdateOutcome& outcome, const std::function<void()>& readStore);
  // The sample market was made: its address is saved and shown, the status bar says so and
  // the update button has the focus.
  void ShowOutcome(const SampleOutcome& outcome);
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
  void ShowSampleStoreColour();
  std::vector<std::pair<QLabel*, QRect>> unfitted_;  // labels and their design rectangles
  void ShowDataDir(const std::filesystem::path& baseDir);
  void ShowLists(const StockList& stocks, const Lines& days);
  void ShowSampleButton();

  std::optional<std::string> commandLineUrl_;
  bool storeEmpty_ = false;
  bool sampleStore_ = false;
  std::unique_ptr<SavedQuoteUrl> saved_;
};

}  // namespace torivane
