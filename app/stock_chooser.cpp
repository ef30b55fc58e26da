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
#include <QStyledItemDelegate>

#include "base/record.h"
#include "base/unicode_text.h"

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

  QStringList splitPath(const QString& path) const override { return {Folded(path)}; }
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
    const QString code = QString::fromStdString(stocks[i].code);
    combo->setItemData(i, code, kCodeRole);
    combo->setItemData(i, Folded(SearchText(code, names[i])), kFoldedRole);
  }
  combo->setCurrentIndex(-1);
  combo->setEditText(typed);
}

QString StockChooserCode(const QComboBox* combo, int index) {
  return combo->itemData(index, kCodeRole).toString();
}

int TypedStockIndex(const QComboBox* combo) {
  const QString typed = Folded(combo->currentText().trimmed());
  if (typed.isEmpty()) return -1;
  int found = -1;
  for (int i = 0; i < combo->count(); ++i) {
    const QString code = StockChooserCode(combo, i);
    if (typed == Folded(code) || typed == Folded(combo->itemText(i)) ||
        typed == combo->itemData(i, kFoldedRole).toString()) {
      if (found >= 0) return -1;
      found = i;
    }
  }
  return found;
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
