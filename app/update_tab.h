// The data update tab: the start button, the store's day range and stock count, the data
// folder, and the quote server address (editable, saved, with where the address in use came
// from).
#pragma once

#include <QSize>
#include <QString>
#include <QWidget>

#include <filesystem>
#include <optional>
#include <string>

#include "base/textfile.h"
#include "store/stock_list.h"

class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;

namespace torivane {

class UpdateTab : public QWidget {
  Q_OBJECT

 public:
  explicit UpdateTab(QWidget* parent = nullptr);

  QFrame* Panel2 = nullptr;
  QPushButton* Button1 = nullptr;
  QLabel* Label1 = nullptr;               // "日付：" and the store's day range
  QLabel* Label2 = nullptr;               // "銘柄数：" and the store's stock count
  QLabel* DataDirLabel = nullptr;         // the data folder in use
  QLabel* QuoteUrlLabel = nullptr;        // the quote server address,
  QLineEdit* QuoteUrlEdit = nullptr;      // editable and saved,
  QLabel* QuoteUrlSourceLabel = nullptr;  // and where the address in use came from

  // The address given on the command line, which outranks the saved one for this run.
  void SetCommandLineQuoteUrl(const std::optional<std::string>& url) { commandLineUrl_ = url; }
  void ShowDataDir(const std::filesystem::path& baseDir);
  void ShowStore(const StockList& stocks, const Lines& days);
  // Shows the address in use and where it came from.
  void ShowQuoteUrl();
  // Saves an edited address (an empty one goes back to the default) and says so in the
  // status bar; does nothing when the field was not edited.
  void SaveQuoteUrl();
  // The address the next update fetches from.
  std::string QuoteUrl() const;

  // Places the controls for a window `extra` pixels larger than its designed size.
  void LayOutControls(const QSize& extra);

 signals:
  // The start button was clicked.
  void updateRequested();
  void statusMessage(const QString& text);

 private:
  std::optional<std::string> commandLineUrl_;
};

}  // namespace torivane
