// The market scan tab: a start button, a summary line and the table of the last scan, one row
// per scanned stock, sortable by any column. A double click on a row asks for that stock's
// prediction.
#pragma once

#include <QString>
#include <QWidget>

#include <filesystem>
#include <memory>
#include <optional>

#include "app/window_tab.h"
#include "predict/scan_file.h"
#include "predict/scan_run.h"

class QLabel;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;

namespace torivane {

class ScanTab : public QWidget, public WindowTab {
  Q_OBJECT

 public:
  explicit ScanTab(QWidget* parent = nullptr);

  QPushButton* ScanButton = nullptr;
  QPushButton* ScanCsvButton = nullptr;  // "CSV出力": the scan shown, to a CSV file
  QLabel* ScanSummary = nullptr;
  QTreeWidget* ScanList = nullptr;

  // Once the store was read, shows the scan kept in its folder (ShowSavedScan); a store that
  // could not be read leaves the table as it was.
  void ShowStore(const std::shared_ptr<const StoreView>& store) override;
  // ScanButton is off while a run is active.
  void SetRunActive(bool active) override;
  // Shows the scan a run made, with its completion in the status bar, or that it was
  // cancelled.
  void ShowOutcome(const ScanOutcome& outcome);
  // Fills the table with `scan`, sorted by the q-value of the lead test (rising).
  void ShowScan(const ScanFile& scan);
  // Shows the scan kept in the data folder; leaves the table empty when there is none, and
  // with the reason in the summary line when the file cannot be read.
  void ShowSavedScan(const std::filesystem::path& baseDir);
  // The code of the stock in row `row` as the table stands (sorted).
  QString RowCode(int row) const;
  // Writes the scan shown to a CSV file the user chooses (UTF-8 with a byte-order mark, lines
  // ending in CR LF). Throws when it cannot be written.
  void CsvButtonClick();
  // Copies the selected rows, every column, with a header line.
  void CopyRows();

 signals:
  // The start button was clicked.
  void scanRequested();
  // A row was double-clicked or Enter pressed on it: the scanned stock's code.
  void stockActivated(const QString& code);
  void statusMessage(const QString& text);

 private:
  std::optional<ScanFile> scan_;  // the scan shown
  bool filling_ = false;          // ShowScan sets widths and order: nothing to remember
};

}  // namespace torivane
