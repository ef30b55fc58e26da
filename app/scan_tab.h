// The market scan tab: a start button, a summary line and the table of the last scan, one row
// per scanned stock, sortable by any column. A double click on a row asks for that stock's
// prediction.
#pragma once

#include <QString>
#include <QWidget>

#include <filesystem>

class QLabel;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;

namespace torivane {

struct ScanFile;

class ScanTab : public QWidget {
  Q_OBJECT

 public:
  explicit ScanTab(QWidget* parent = nullptr);

  QPushButton* ScanButton = nullptr;
  QLabel* ScanSummary = nullptr;
  QTreeWidget* ScanList = nullptr;

  // Fills the table with `scan`, sorted by the q-value of the lead test (rising).
  void ShowScan(const ScanFile& scan);
  // Shows the scan kept in the data folder; leaves the table empty when there is none, and
  // with the reason in the summary line when the file cannot be read.
  void ShowSavedScan(const std::filesystem::path& baseDir);
  // The code of the stock in row `row` as the table stands (sorted).
  QString RowCode(int row) const;

 signals:
  // The start button was clicked.
  void scanRequested();
  // A row was double-clicked: the scanned stock's code.
  void stockActivated(const QString& code);
};

}  // namespace torivane
