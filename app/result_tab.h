// The result output tab: the picked stock, the two rankings of forecasting stocks with their
// chance lines, marks and walk-forward records, the forecast legend, the price chart and the CSV
// export, all read from the result, chance and record files of the data folder.
#pragma once

#include <QSize>
#include <QString>
#include <QWidget>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "app/window_tab.h"
#include "base/textfile.h"
#include "predict/chance_run.h"
#include "predict/prediction_run.h"
#include "store/stock_list.h"

class QCheckBox;
class QFont;
class QFrame;
class QLabel;
class QPainter;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;

namespace torivane {

struct DaySeries;
class ResultTab;
class SeriesCache;
struct StoredResult;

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

// The chart's box: paints through the tab's PaintBox1Paint and shows hover texts.
class TPaintBox : public QWidget {
  Q_OBJECT

 public:
  TPaintBox(ResultTab* tab, QWidget* parent);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void leaveEvent(QEvent* event) override;

 private:
  ResultTab* tab_;
};

class ResultTab : public QWidget, public WindowTab {
  Q_OBJECT

 public:
  // Reads the files of the data folder of the store it is given (ShowStore), and draws the
  // chart from that store's lists.
  explicit ResultTab(QWidget* parent = nullptr);
  ~ResultTab() override;

  QFrame* Panel1 = nullptr;
  QLabel* Label3 = nullptr;  // the picked stock
  QLabel* Label4 = nullptr;  // caption of the 20-day list
  QLabel* Label5 = nullptr;  // caption of the 100-day list
  QTreeWidget* ListView1 = nullptr;
  QTreeWidget* ListView2 = nullptr;
  QLabel* Label6 = nullptr;  // the forecast legend
  TPaintBox* PaintBox1 = nullptr;
  QPushButton* CsvButton = nullptr;   // "CSV出力": both rankings to a CSV file
  QCheckBox* RisesUpCheck = nullptr;  // "上昇を上に": the readable chart, remembered
  QLabel* ChanceLabel1 = nullptr;     // chance level of the 20-day list
  QLabel* ChanceLabel2 = nullptr;     // of the 100-day list
  QLabel* TrackLabel1 = nullptr;      // walk-forward record of the 20-day list
  QLabel* TrackLabel2 = nullptr;      // of the 100-day list
  // Under each record: how often "rise" on every day hit on the same days.
  QLabel* YardstickLabel1 = nullptr;
  QLabel* YardstickLabel2 = nullptr;
  // Under the picked stock: how many scored days the stock had no price the day before
  // (hidden for a stock with a price every day).
  QLabel* UnpricedLabel = nullptr;
  // "計算し直す": shown beside the line saying that the chance file or the record of the
  // result is damaged; asks the window to run the result's prediction again.
  QPushButton* RecomputeButton = nullptr;
  QWidget* Splitter = nullptr;  // the bar between the lists and the chart

  // The picked stock's code of the result on the tab (empty before one is shown).
  const QString& PickedCode() const { return pickedCode_; }

  // Fills the tab from the result of the data folder, read once (ReadStoredResult): cresult.dat
  // with the chance lines from cchance.dat and the record from ctrack.dat. Throws with the
  // reason when the file is damaged, after showing what could be read.
  void ShowResults();
  // The chance lines and marks of the result on the tab, read anew (after a chance run).
  void ShowChance();
  // The note on the picked stock's scored days without a price before them, from the store
  // the window has read, when that store is the one the shown result was computed on.
  void ShowUnpriced();
  // The store the window read: the chart reads the series of that store anew, and says so
  // when it finds another store in the folder; a store whose lists could not be read draws
  // no chart but why. The result itself is read by ShowResults.
  void ShowStore(const std::shared_ptr<const StoreView>& store) override;
  // While a run is active RecomputeButton asks for nothing.
  void SetRunActive(bool active) override;
  // Shows how a prediction run ended: a cancelled one in the status bar; a completed one's
  // status text, the completion box and its result (ShowResults). True when it completed:
  // the window brings the tab forward and computes the result's chance level.
  bool ShowOutcome(const PredictionOutcome& outcome);
  // Shows how the chance run of the result ended: its chance lines and marks, and the
  // prediction's status text again; a cancelled run leaves the rankings without them.
  void ShowOutcome(const ChanceOutcome& outcome);

  void PaintBox1Paint(QPainter& painter);
  void PaintBox1MouseMove(const QPoint& pos);
  void ListView1SelectItem(QTreeWidgetItem* item, bool selected);
  void ListView2SelectItem(QTreeWidgetItem* item, bool selected);
  void RisesUpClick(bool checked);
  void CsvButtonClick();
  // Copies the list's selected rows, every visible column, tab-separated, to the clipboard.
  void CopyRows(QTreeWidget* list);
  // A click on a result list's header: ascending, descending, then back to rank order.
  void SortBy(QTreeWidget* list, int column);

  // Places the controls for a window `extra` pixels wider than its designed width (shared by
  // the lists, given to the chart) and for the tab's height: the lists show ten rows where the
  // chart keeps its designed height, then all their rows before the chart grows; a lower tab
  // takes from the chart first. Where the user moved the bar between them, the lists keep the
  // height it gave them (remembered under "resultTab/listHeight").
  // `panelHeight` is the tab's height as the window reckons it (a tab behind another keeps
  // its old size until it is brought forward).
  void LayOutControls(const QSize& extra, int panelHeight);
  // The tab's height that shows the designed layout whole with ten rows in each list.
  int DefaultPanelHeight() const;
  // The same for a tab not made yet, whose lists will have `font`.
  static int DefaultPanelHeightFor(const QFont& font);
  // A result list's height that shows `rows` rows below its header.
  int ListHeightForRows(int rows) const;

 protected:
  void resizeEvent(QResizeEvent* event) override;

 signals:
  void statusMessage(const QString& text);
  // The chart found another store in the folder than the one the lists were read from.
  void storeChanged();
  // RecomputeButton was clicked while no run is active: the result's prediction (and its chance
  // level) should run again, writing the damaged files anew.
  void recomputeRequested();

 private:
  void BuildChanceControls();
  // The chance lines and marks, and the record lines, of a result read with its files.
  void ShowChanceOf(const StoredResult& stored);
  void ShowTrackOf(const StoredResult& stored);
  // Shows the damage of the chance file (row 0) or the record (row 1) in the row's first
  // line, hides its second and puts RecomputeButton there; nullopt: the row is whole.
  void ShowDamage(int row, const std::optional<std::string>& damage);
  void PlaceRecomputeButton();
  // Both lists' selection handlers: a row selected in one list unselects the other's, so at
  // most one list holds a selection, and the chart is redrawn.
  void ListSelectionChanged(QTreeWidget* other, bool selected);
  void FitNameColumns();

  // What the chart draws from: the picked stock and the forecaster of the selected row.
  struct ChartInputs {
    const DaySeries* picked = nullptr;
    std::string pickedName, pickedCode;
    const DaySeries* forecasters[2] = {nullptr, nullptr};
    std::string forecasterName, forecasterCode;
  };
  std::optional<ChartInputs> GatherChartInputs();

  std::shared_ptr<const StoreView> store_;  // the store the window last read
  std::filesystem::path baseDir_;           // its data folder
  QString pickedCode_;
  // The picked code and newest day of the whole result shown; empty code: none.
  std::string resultCode_, resultDay_;
  std::unique_ptr<SeriesCache> seriesCache_;
  bool clearingSelection_ = false;
  bool fittingNames_ = false;
  int extraWidth_[2] = {0, 0};    // each list's width beyond its design
  QSize lastExtra_;               // the window's size beyond its design, as last laid out
  int panelHeight_ = 0;           // the tab\'s height as the window last reckoned it
  int userListHeight_ = 0;        // the lists' height the user chose with the bar; 0: none
  std::optional<int> dragStart_;  // the lists' height when the bar's drag began
  std::string lastPaintError_;
  bool changeReported_ = false;       // storeChanged was sent for the store there now
  bool damaged_[2] = {false, false};  // the chance file's row, the record's row
  bool runActive_ = false;            // a run is under way (SetRunActive)
  std::string predictionStatus_;      // the status text of the last prediction run
};

}  // namespace torivane
