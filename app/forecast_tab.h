// The stock forecast tab: the stock chooser and the button that runs the prediction.
#pragma once

#include <QString>
#include <QWidget>

#include <string>

#include "store/stock_list.h"

class QComboBox;
class QFrame;
class QPushButton;

namespace torivane {

class ForecastTab : public QWidget {
  Q_OBJECT

 public:
  explicit ForecastTab(QWidget* parent = nullptr);

  QFrame* Panel3 = nullptr;
  QComboBox* ComboBox1 = nullptr;
  QPushButton* Button2 = nullptr;

  // Refills the chooser with `stocks`, choosing again the stock picked before (or the one
  // remembered from the last session). Says in the status bar when that stock is gone.
  void FillStocks(const StockList& stocks);
  // Picks the stock at `index` of the list the chooser was filled with.
  void PickStock(int index);
  // The stock index chosen in ComboBox1 (or whose code or whole name is typed there, when
  // exactly one stock has it), or -1 for none.
  int PickedStockIndex() const;

 signals:
  // The run button was clicked.
  void predictRequested();
  // Enter was pressed in the chooser: the window reads the lists again if the store changed
  // and runs the prediction when the text names a stock.
  void enterPressed();
  void statusMessage(const QString& text);

 private:
  void RememberPick();

  std::string pickToKeep_;  // code to choose again after the chooser is refilled
};

}  // namespace torivane
