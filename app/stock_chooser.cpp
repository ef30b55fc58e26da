#include "app/stock_chooser.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractProxyModel>
#include <QApplication>
#include <QComboBox>
#include <QCompleter>
#include <QIdentityProxyModel>
#include <QLineEdit>
#include <QMouseEvent>

#include "base/record.h"

namespace torivane {
namespace {

// Entries keep the stock code under this role; the name is the display text.
constexpr int kCodeRole = Qt::UserRole + 1;

// The combo's own model seen as "code name" texts, so the popup both matches and shows
// codes. Being a proxy of the combo's model, a pick maps straight back to the combo's row,
// which is the stock index.
class SearchTextModel : public QIdentityProxyModel {
 public:
  using QIdentityProxyModel::QIdentityProxyModel;

  QVariant data(const QModelIndex& index, int role) const override {
    if (role == Qt::DisplayRole || role == Qt::EditRole) {
      const QModelIndex source = mapToSource(index);
      const QString code = source.data(kCodeRole).toString();
      const QString name = source.data(Qt::DisplayRole).toString();
      return code.isEmpty() ? name : code + QLatin1Char(' ') + name;
    }
    return QIdentityProxyModel::data(index, role);
  }
};

// A press outside the open search popup closes it; on this platform the press would end
// there. When it lands on a button, the button is clicked as well, so one click on
// 計算実行 after typing runs the prediction.
class PassClickThroughPopup : public QObject {
 public:
  using QObject::QObject;

  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() != QEvent::MouseButtonPress) return false;
    auto* popup = qobject_cast<QWidget*>(watched);
    const auto* press = static_cast<QMouseEvent*>(event);
    if (!popup || press->button() != Qt::LeftButton) return false;
    const QPoint global = press->globalPosition().toPoint();
    if (popup->rect().contains(popup->mapFromGlobal(global))) return false;
    popup->hide();
    if (auto* button = qobject_cast<QAbstractButton*>(QApplication::widgetAt(global));
        button && button->isEnabled()) {
      QMetaObject::invokeMethod(button, &QAbstractButton::click, Qt::QueuedConnection);
    }
    return false;  // the completer's own handling closes the popup as before
  }
};

}  // namespace

void SetUpStockChooser(QComboBox* combo) {
  combo->setEditable(true);
  // A typed text must never become a new entry: entry i has to stay stock index i.
  combo->setInsertPolicy(QComboBox::NoInsert);
  combo->setMaxVisibleItems(20);

  auto* search = new SearchTextModel(combo);
  search->setSourceModel(combo->model());
  auto* completer = new QCompleter(search, combo);
  completer->setCompletionMode(QCompleter::PopupCompletion);
  completer->setFilterMode(Qt::MatchContains);
  completer->setCaseSensitivity(Qt::CaseInsensitive);
  completer->setMaxVisibleItems(15);
  combo->setCompleter(completer);
  completer->popup()->installEventFilter(new PassClickThroughPopup(completer));

  // Enter on a text that narrows the stocks to exactly one chooses that stock.
  QObject::connect(combo->lineEdit(), &QLineEdit::returnPressed, combo, [combo, completer, search] {
    if (ChosenStockIndex(combo) >= 0 || combo->currentText().isEmpty()) return;
    completer->setCompletionPrefix(combo->currentText());
    if (completer->completionCount() != 1) return;
    completer->setCurrentRow(0);
    auto* completion = qobject_cast<QAbstractProxyModel*>(completer->completionModel());
    if (!completion) return;
    const QModelIndex row = search->mapToSource(completion->mapToSource(completer->currentIndex()));
    if (row.isValid()) combo->setCurrentIndex(row.row());
  });
}

void FillStockChooser(QComboBox* combo, const StockList& stocks) {
  const QString typed = combo->currentText();
  combo->clear();
  QStringList names;
  names.reserve(static_cast<qsizetype>(stocks.size()));
  for (const StockEntry& stock : stocks) names.append(QString::fromStdString(stock.name));
  combo->addItems(names);
  for (int i = 0; i < static_cast<int>(stocks.size()); ++i) {
    combo->setItemData(i, QString::fromStdString(stocks[i].code), kCodeRole);
  }
  combo->setCurrentIndex(-1);
  combo->setEditText(typed);
}

QString StockChooserCode(const QComboBox* combo, int index) {
  return combo->itemData(index, kCodeRole).toString();
}

int TypedStockIndex(const QComboBox* combo) {
  const QString typed = combo->currentText().trimmed();
  if (typed.isEmpty()) return -1;
  int found = -1;
  for (int i = 0; i < combo->count(); ++i) {
    if (typed == StockChooserCode(combo, i) || typed == combo->itemText(i) ||
        typed == StockChooserSearchText(combo, i)) {
      if (found >= 0) return -1;
      found = i;
    }
  }
  return found;
}

QString StockChooserSearchText(const QComboBox* combo, int index) {
  const QString code = combo->itemData(index, kCodeRole).toString();
  const QString name = combo->itemText(index);
  return code.isEmpty() ? name : code + QLatin1Char(' ') + name;
}

int ChosenStockIndex(const QComboBox* combo) {
  const int index = combo->currentIndex();
  if (index < 0 || index >= combo->count()) return -1;
  const QString text = combo->currentText();
  if (text == combo->itemText(index) || text == StockChooserSearchText(combo, index)) return index;
  return -1;
}

}  // namespace torivane
