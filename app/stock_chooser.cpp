#include "app/stock_chooser.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QCompleter>
#include <QIdentityProxyModel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QStandardItemModel>
#include <QStyledItemDelegate>

#include "base/record.h"
#include "base/unicode_text.h"
#include "store/stock_match.h"

namespace torivane {
namespace {

// Entries keep the stock code under this role; the name is the display text.
constexpr int kCodeRole = Qt::UserRole + 1;
// And the "code name" text folded for matching (full-width and half-width forms alike).
constexpr int kFoldedRole = Qt::UserRole + 2;

QString Folded(const QString& text) {
  return QString::fromStdString(FoldForMatch(text.toStdString()));
}

QString SearchText(const QString& code, const QString& name) {
  return code.isEmpty() ? name : code + QLatin1Char(' ') + name;
}

// The combo's own model seen as "code name" texts, so the popup both matches and shows
// codes. Being a proxy of the combo's model, a pick maps straight back to the combo's row,
// which is the stock index.
class SearchTextModel : public QIdentityProxyModel {
 public:
  using QIdentityProxyModel::QIdentityProxyModel;

  QVariant data(const QModelIndex& index, int role) const override {
    if (role == Qt::DisplayRole || role == Qt::EditRole) {
      const QModelIndex source = mapToSource(index);
      return SearchText(source.data(kCodeRole).toString(), source.data(Qt::DisplayRole).toString());
    }
    return QIdentityProxyModel::data(index, role);
  }
};

// Matches the typed text folded against the entries' folded texts, so that "７２０３" finds
// 7203 and "ホールディングス" finds a name stored in half-width kana; a pick puts the entry's
// "code name" into the edit field, not its folded form.
class FoldingCompleter : public QCompleter {
 public:
  FoldingCompleter(QAbstractItemModel* model, QObject* parent) : QCompleter(model, parent) {
    setCompletionRole(kFoldedRole);
  }

  QStringList splitPath(const QString& path) const override {
    return {Folded(QString::fromStdString(TrimBlanks(path.toStdString())))};
  }
  QString pathFromIndex(const QModelIndex& index) const override {
    return index.data(Qt::DisplayRole).toString();
  }
};

// The drop-down list shows each entry as "code name"; the entry's text stays the name.
class CodeAndNameDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;

 protected:
  void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override {
    QStyledItemDelegate::initStyleOption(option, index);
    option->text =
        SearchText(index.data(kCodeRole).toString(), index.data(Qt::DisplayRole).toString());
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
  combo->setItemDelegate(new CodeAndNameDelegate(combo));
  auto* completer = new FoldingCompleter(search, combo);
  completer->setCompletionMode(QCompleter::PopupCompletion);
  completer->setFilterMode(Qt::MatchContains);
  completer->setCaseSensitivity(Qt::CaseInsensitive);
  completer->setMaxVisibleItems(15);
  combo->setCompleter(completer);
  completer->popup()->installEventFilter(new PassClickThroughPopup(completer));

  // Enter on a text that names exactly one stock chooses that stock.
  QObject::connect(combo->lineEdit(), &QLineEdit::returnPressed, combo, [combo] {
    if (ChosenStockIndex(combo) >= 0) return;
    if (const int typed = TypedStockIndex(combo); typed >= 0) combo->setCurrentIndex(typed);
  });
  // A chosen stock reads "code name" however it was chosen: from the drop-down list (whose
  // entry text is the name), the search popup or the program.
  QObject::connect(combo, &QComboBox::currentIndexChanged, combo, [combo](int index) {
    if (index >= 0 && index < combo->count())
      combo->setEditText(StockChooserSearchText(combo, index));
  });
  combo->lineEdit()->setPlaceholderText(QStringLiteral("コードまたは銘柄名"));
}

void FillStockChooser(QComboBox* combo, const StockList& stocks) {
  const QString typed = combo->currentText();
  combo->clear();
  // The entries are made whole (name, code, folded text) before they go into the model in
  // one insertion: set one by one, each role would tell the combo, its search model and the
  // completer of a change, thousands of times for a market's stock list.
  QList<QStandardItem*> items;
  items.reserve(static_cast<qsizetype>(stocks.size()));
  for (const StockEntry& stock : stocks) {
    auto* item = new QStandardItem(QString::fromStdString(stock.name));
    item->setData(QString::fromStdString(stock.code), kCodeRole);
    item->setData(QString::fromStdString(FoldedStockSearchText(stock)), kFoldedRole);
    items.append(item);
  }
  if (auto* model = qobject_cast<QStandardItemModel*>(combo->model())) {
    model->invisibleRootItem()->insertRows(0, items);
  } else {
    for (int i = 0; i < static_cast<int>(items.size()); ++i) {
      combo->addItem(items[i]->text());
      combo->setItemData(i, items[i]->data(kCodeRole), kCodeRole);
      combo->setItemData(i, items[i]->data(kFoldedRole), kFoldedRole);
    }
    qDeleteAll(items);
  }
  combo->setCurrentIndex(-1);
  combo->setEditText(typed);
}

QString StockChooserCode(const QComboBox* combo, int index) {
  return combo->itemData(index, kCodeRole).toString();
}

int TypedStockIndex(const QComboBox* combo) {
  // The entries as the stock list they were filled from, for the rule the tool uses too.
  StockList stocks;
  stocks.reserve(static_cast<size_t>(combo->count()));
  for (int i = 0; i < combo->count(); ++i)
    stocks.push_back({StockChooserCode(combo, i).toStdString(), combo->itemText(i).toStdString()});
  const std::vector<int> found = MatchStocks(stocks, combo->currentText().toStdString());
  return found.size() == 1 ? found.front() : -1;
}

QString StockChooserSearchText(const QComboBox* combo, int index) {
  return SearchText(combo->itemData(index, kCodeRole).toString(), combo->itemText(index));
}

int ChosenStockIndex(const QComboBox* combo) {
  const int index = combo->currentIndex();
  if (index < 0 || index >= combo->count()) return -1;
  const QString text = combo->currentText();
  if (text == combo->itemText(index) || text == StockChooserSearchText(combo, index)) return index;
  return -1;
}

}  // namespace torivane
