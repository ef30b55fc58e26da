// The stock chooser of the forecast tab: a combo box whose entry i is the name of stock
// index i (its drop-down list shows "code name"), with a search popup that narrows the
// stocks to those whose code or name contains the typed text, full-width and half-width
// forms of digits, letters and katakana counting as the same.
#pragma once

#include <QString>

#include "store/stock_list.h"

class QComboBox;

namespace torivane {

// Makes `combo` an editable chooser with the search popup and the hint "コードまたは銘柄名";
// Enter on a text that names exactly one stock chooses it, and a chosen stock reads
// "code name". Call once.
void SetUpStockChooser(QComboBox* combo);

// Replaces the entries with one per stock-list line (field 1, the name; an empty entry
// for a line without one). The typed text stays; no entry is chosen afterwards.
void FillStockChooser(QComboBox* combo, const StockList& stocks);

// The text the search popup offers and matches for entry `index`: "code name".
QString StockChooserSearchText(const QComboBox* combo, int index);

// The stock code kept with entry `index`.
QString StockChooserCode(const QComboBox* combo, int index);

// The index of the one stock the typed text names (MatchStocks: a code, a whole name,
// "code name", or a part of one that only one stock holds); -1 when none or several.
int TypedStockIndex(const QComboBox* combo);

// The chosen entry's index, which is the stock index; -1 when none is chosen or the text in
// the edit field no longer belongs to the chosen entry (the user typed something else).
int ChosenStockIndex(const QComboBox* combo);

}  // namespace torivane
