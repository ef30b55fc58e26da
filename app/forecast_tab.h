// The stock forecast tab: the stock chooser and the button that runs the prediction.
#pragma once

#include <QString>
#include <QWidget>

#include <memory>
#include <string>

#include "app/window_tab.h"
#include "store/stock_list.h"

class QComboBox;
class QFrame;
class QPushButton;

namespace torivane {

class ForecastTab : public QWidget, public WindowTab {
  Q_OBJECT

 public:
  explicit ForecastTab(QWidget* parent = nullptr);

  QFrame* Panel3 = nullptr;
  QComboBox* ComboBox1 = nullptr;
  QPushButton* Button2 = nullptr;

  // Refills the chooser with the stocks of the store once it was read (or with none when it
  // could not be), as FillStocks does.
  void ShowStore(const std::shared_ptr<const StoreView>& store) override;
  // Button2 is off, and Enter in the chooser asks for nothing, while a run is active.
  void SetRunActive(bool active) override;
  // Refills the chooser with `stocks`, choosing again the stock picked before (or the one
  // remembered from the last session). Says in the status bar when that stock is gone.
  void FillStocks(const StockList& stocks);
  // Picks the stock at `index` of the list the chooser was filled with.
  void PickStock(int index);
  // The stock index chosen in ComboBox1 (or whose code or whole name is typed there, when
  // exactly one stock has it), or -1 for none.
  int PickedStockIndex() const;

 signals:
  // The run button was clicked (while no run is active).
  void predictRequested();
  // Enter was pressed in the chooser while no run is active: the window reads the lists again if
  // the store changed and runs the prediction when the text names a stock.
  void enterPressed();
  void statusMessage(const QString& text);

 private:
  void RememberPick();

  std::string pickToKeep_;  // code to choose again after the chooser is refilled
  bool runActive_ = false;
};

}  // namespace torivane
