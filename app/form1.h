// The main window: three tabs (data update, stock forecast, result output) and a status bar.
// The handlers carry the program's logic; the long runs go to a worker thread through
// BackgroundRun and their outcome is shown here.
#pragma once

#include <QFont>
#include <QWidget>

#include <any>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/start_options.h"
#include "base/textfile.h"
#include "store/stock_list.h"

class QCheckBox;
class QComboBox;
class QFrame;
class QLabel;
class QLineEdit;
class QPainter;
class QProgressBar;
class QSettings;
class QPushButton;
class QStatusBar;
class QTabWidget;
class QTreeWidget;
class QTreeWidgetItem;

namespace torivane {

class BackgroundRun;
struct DaySeries;
struct ChanceOutcome;
struct PredictionOutcome;
class QuoteClient;
class ScanTab;
struct ScanOutcome;
class SeriesCache;
class TForm1;
struct UpdateOutcome;

// The window's remembered settings live in the platform's place for them, under this
// organisation and application name (on Linux ~/.config/torivane/torivane.conf).
inline constexpr char kSettingsOrganization[] = "torivane";
inline constexpr char kSettingsApplication[] = "torivane";

// The window's font: a Japanese-capable face at 11 pixels (8 points at 96 dpi).
QFont WindowFont();

// The window's remembered settings (geometry, picked stock, quote server address), in
// ~/.config/torivane/torivane.conf.
std::unique_ptr<QSettings> WindowSettings();
inline constexpr const char kGeometryKey[] = "window/geometry";
inline constexpr const char kPickedCodeKey[] = "chooser/pickedCode";
inline constexpr const char kQuoteUrlKey[] = "update/quoteUrl";
// Requests a data update keeps in flight to the quote server (1 to 8; missing: 4).
inline constexpr const char kConnectionsKey[] = "update/connections";

// Columns of the two result lists. The rank column is hidden: sorting by it restores the
// file's order. The row's stock code is kept as data of the code column (RowCode).
enum ResultColumn {
  kCodeColumn,
  kNameColumn,
  kWindow20Column,
  kWindow100Column,
  kRankColumn,
  kMarkColumn
};
// The above-chance marks ("有意"), shown first; the name column gives up their width.
inline constexpr int kMarkColumnWidth = 26;
QString RowCode(const QTreeWidgetItem* item);

// Sets a label's caption and fits the label to it, keeping its top-left corner.
void SetCaption(QLabel* label, const std::string& text);

// The chart's box: paints through the form's PaintBox1Paint and shows hover texts.
class TPaintBox : public QWidget {
  Q_OBJECT

 public:
  TPaintBox(TForm1* form, QWidget* parent);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void leaveEvent(QEvent* event) override;

 private:
  TForm1* form_;
};

class TForm1 : public QWidget {
  Q_OBJECT

 public:
  explicit TForm1(const StartOptions& options = {}, QWidget* parent = nullptr);
  ~TForm1() override;

  // Controls, named as the form names them.
  QStatusBar* StatusBar1 = nullptr;
  QTabWidget* PageControl1 = nullptr;
  QWidget* TabSheet1 = nullptr;
  QWidget* TabSheet2 = nullptr;
  QWidget* TabSheet3 = nullptr;
  QFrame* Panel1 = nullptr;  // result output
  QFrame* Panel2 = nullptr;  // data update
  QFrame* Panel3 = nullptr;  // stock forecast
  QPushButton* Button1 = nullptr;
  QLabel* Label1 = nullptr;
  QLabel* Label2 = nullptr;
  QLabel* DataDirLabel = nullptr;  // the data folder in use
  QComboBox* ComboBox1 = nullptr;
  QPushButton* Button2 = nullptr;
  QLabel* Label3 = nullptr;
  QLabel* Label4 = nullptr;
  QLabel* Label5 = nullptr;
  QTreeWidget* ListView1 = nullptr;
  QTreeWidget* ListView2 = nullptr;
  QLabel* Label6 = nullptr;
  TPaintBox* PaintBox1 = nullptr;
  QLineEdit* Edit1 = nullptr;
  QCheckBox* RisesUpCheck = nullptr;      // "上昇を上に": the readable chart, remembered
  QPushButton* CsvButton = nullptr;       // "CSV出力": both rankings to a CSV file
  QLabel* QuoteUrlLabel = nullptr;        // data update tab: the quote server address,
  QLineEdit* QuoteUrlEdit = nullptr;      // editable and saved,
  QLabel* QuoteUrlSourceLabel = nullptr;  // and where the address in use came from
  QProgressBar* ProgressBar1 = nullptr;   // status bar, during a run: "done / total"
  QPushButton* StopButton = nullptr;      // status bar, during a run: cancels it
  QLabel* ChanceLabel1 = nullptr;         // chance level of the 20-day list
  QLabel* ChanceLabel2 = nullptr;         // of the 100-day list
  ScanTab* TabSheet4 = nullptr;           // market scan

  // Data folder (page/ and cresult.dat), the stock list and the trading-day list.
  std::filesystem::path BaseDir;
  StockList CodeList;
  Lines DateList;

  // Handlers. Each may throw; the window runs them through Guard.
  void FormCreate(const StartOptions& options);
  void FormShow();
  void Button1Click();
  void Button2Click();
  void ShowResults();  // app/result_panels.cpp
  void ShowChance();   // the chance lines and marks of the result tab (app/result_panels.cpp)
  void ScanButtonClick();
  // Picks the stock of `code` on the forecast tab and runs its prediction.
  void ScanListDoubleClick(const QString& code);
  void PaintBox1Paint(QPainter& painter);
  void PaintBox1MouseMove(const QPoint& pos);
  void ListView1SelectItem(QTreeWidgetItem* item, bool selected);
  void ListView2SelectItem(QTreeWidgetItem* item, bool selected);
  void RisesUpClick(bool checked);  // result_panels.cpp
  void CsvButtonClick();            // result_panels.cpp

  // Places every control for a client area of `client`; the default size 784 x 601 gives
  // the designed geometry. Extra height goes to the lists until all their rows fit, then to
  // the chart; extra width is shared by the lists and given to the chart.
  void LayOutControls(const QSize& client);
  // Copies the list's selected rows, every visible column, tab-separated, to the clipboard.
  void CopyRows(QTreeWidget* list);
  // A click on a result list's header: ascending, descending, then back to rank order.
  void SortBy(QTreeWidget* list, int column);

  // The stock index chosen in ComboBox1 (or whose code or whole name is typed there, when
  // exactly one stock has it), or -1 for none.
  int PickedStockIndex() const;
  // True while a data update or prediction run is under way.
  bool RunActive() const;

  // Runs a handler; a failure escaping it is shown in the error box and the program goes
  // on. With `deferBox` the box is shown once control is back in the event loop.
  void Guard(const std::function<void()>& handler, bool deferBox = false);

 protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void BuildControls();
  void BuildChanceControls();  // app/result_panels.cpp
  void SetRunButtonsEnabled(bool enabled);
  void ShowTransfer(qint64 received, qint64 total);
  void ShowQuoteUrl();
  void SaveQuoteUrl();
  void RememberPick();
  // The end of a run, on the window's thread: the outcome the worker returned, shown.
  void RunFinished(const std::any& outcome);
  // Starts the data update; with allowMissingDays it replaces the store even when some days
  // could not be had.
  void StartUpdate(bool allowMissingDays);
  void ShowUpdateOutcome(const UpdateOutcome& outcome);
  void ShowPredictionOutcome(const PredictionOutcome& outcome);
  void ShowChanceOutcome(const ChanceOutcome& outcome);
  void ShowScanOutcome(const ScanOutcome& outcome);

  // What the chart draws from: the picked stock and the forecaster of the selected row.
  struct ChartInputs {
    const DaySeries* picked = nullptr;
    std::string pickedName, pickedCode;
    const DaySeries* forecasters[2] = {nullptr, nullptr};
    std::string forecasterName, forecasterCode;
  };
  std::optional<ChartInputs> GatherChartInputs();

  std::optional<std::string> quoteUrl_;
  std::string pickToKeep_;  // code to choose again after the chooser is refilled
  std::unique_ptr<QuoteClient> client_;
  std::unique_ptr<SeriesCache> seriesCache_;
  bool shownOnce_ = false;
  bool clearingSelection_ = false;
  std::string lastPaintError_;
  BackgroundRun* run_ = nullptr;  // the data update, prediction or scan under way, if any
  std::string predictionStatus_;  // the status text of the last prediction run
};

}  // namespace torivane
