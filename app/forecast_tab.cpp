/*
 * Builds the forecast tab's chooser and run button, and keeps the picked stock across refills and
 * sessions. The constructor loads the code saved under kPickedCodeKey into pickToKeep_. FillStocks
 * prefers the chooser's current pick over that code, refills with signals blocked, then selects
 * the code again. That selection raises currentIndexChanged, so RememberPick saves it. A code no
 * longer in the list is dropped from the settings and reported.
 */
#include "app/forecast_tab.h"

#include <QComboBox>
#include <QFrame>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QSignalBlocker>

#include <utility>

#include "app/stock_chooser.h"
#include "app/window_parts.h"

namespace torivane {
namespace {

constexpr QRect kComboBox1Rect{40, 32, 225, 21};
constexpr QRect kButton2Rect{328, 30, 75, 25};

}  // namespace

ForecastTab::ForecastTab(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("TabSheet2"));
  Panel3 = MakePanel(this, "Panel3");
  ComboBox1 = new QComboBox(Panel3);
  ComboBox1->setObjectName(QStringLiteral("ComboBox1"));
  ComboBox1->setGeometry(kComboBox1Rect);
  SetUpStockChooser(ComboBox1);
  Button2 = new QPushButton(QStringLiteral("計算実行(&R)"), Panel3);
  Button2->setObjectName(QStringLiteral("Button2"));
  Button2->setGeometry(kButton2Rect);
  Button2->setAutoDefault(true);
  setTabOrder(ComboBox1, Button2);
  // Before the first fill, the code picked in the last session is what FillStocks tries to choose.
  pickToKeep_ = WindowSettings()->value(QLatin1String(kPickedCodeKey)).toString().toStdString();

  connect(Button2, &QPushButton::clicked, this, [this] {
    if (!runActive_) emit predictRequested();
  });
  // The pick is remembered for the next refill and the next start; Enter in the chooser
  // asks for the prediction (after the chooser's own Enter handling).
  connect(ComboBox1, &QComboBox::currentIndexChanged, this, [this] { RememberPick(); });
  connect(ComboBox1->lineEdit(), &QLineEdit::returnPressed, this, [this] {
    if (!runActive_) emit enterPressed();
  });
}

void ForecastTab::ShowStore(const std::shared_ptr<const StoreView>& store) {
  if (!store->NotReadYet()) FillStocks(store->lists.stocks);
}

void ForecastTab::SetRunActive(bool active) {
  runActive_ = active;
  Button2->setEnabled(!active);
}

void ForecastTab::FillStocks(const StockList& stocks) {
  // The picked stock is found again by its code in the new list.
  if (const int picked = PickedStockIndex(); picked >= 0 && picked < ComboBox1->count()) {
    pickToKeep_ = StockChooserCode(ComboBox1, picked).toStdString();
  }
  // The exchange empties pickToKeep_, so a later refill with nothing picked restores nothing.
  const std::string keep = std::exchange(pickToKeep_, std::string());
  {
    // Refilling passes through other entries; none of them is a pick to remember.
    const QSignalBlocker quiet(ComboBox1);
    FillStockChooser(ComboBox1, stocks);
  }
  if (keep.empty()) return;
  const int index = FindStockByCode(stocks, keep);
  if (index >= 0) {
    // Signals are live again here, so RememberPick stores this code once more.
    ComboBox1->setCurrentIndex(index);
  } else {
    ComboBox1->setEditText(QString());
    // Forgotten so that the next start does not look for it again.
    WindowSettings()->remove(QLatin1String(kPickedCodeKey));
    emit statusMessage(QStringLiteral("選択していた銘柄 %1 は銘柄一覧にありません")
                           .arg(QString::fromStdString(keep)));
  }
}

void ForecastTab::PickStock(int index) { ComboBox1->setCurrentIndex(index); }

int ForecastTab::PickedStockIndex() const {
  const int chosen = ChosenStockIndex(ComboBox1);
  // A chosen entry wins; otherwise the typed text is matched against the stocks.
  return chosen >= 0 ? chosen : TypedStockIndex(ComboBox1);
}

void ForecastTab::RememberPick() {
  const int picked = ChosenStockIndex(ComboBox1);
  // Text typed without choosing an entry is not saved, and neither is an entry with an empty code.
  if (picked < 0) return;
  const QString code = StockChooserCode(ComboBox1, picked);
  if (!code.isEmpty()) WindowSettings()->setValue(QLatin1String(kPickedCodeKey), code);
}

}  // namespace torivane
