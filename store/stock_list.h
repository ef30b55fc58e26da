// The stock list (page/tcode.dat): one line "CODE;;NAME" per stock, the line number being
// the stock index. The one reader and writer of that format, and finding a stock by code.
// Each line is kept whole, exactly as the file holds it (more fields, a name holding ";;",
// a line without ";;" or an empty line included): the result file writes it back unchanged.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/textfile.h"

namespace torivane {

// One stock of the list: field 0 of its line, the code as the quote files give it, and field
// 1, the name, together with what else the line holds, so that StockLineText gives back the
// line byte for byte: a line "CODE;;NAME;;MORE..." keeps ";;MORE..." in `afterName`, a line
// without ";;" (a code alone, or an empty line) has no name field. An entry written as
// {code, name} stands for the line "CODE;;NAME".
struct StockEntry {
  std::string code;
  std::string name;
  std::string afterName;     // the line after the name, from its ";;" on; usually empty
  bool hasNameField = true;  // false when the line holds no ";;"
  bool operator==(const StockEntry&) const = default;
};

using StockList = std::vector<StockEntry>;

// A stock-list line taken apart: field 0 the code, field 1 the name (fields after it are
// kept in the line only; a missing field is empty).
StockEntry ReadStockLine(std::string_view line);
// The line of an entry, exactly as the stock list holds it.
std::string StockLineText(const StockEntry& entry);

StockList ReadStockList(const Lines& lines);
Lines StockListLines(const StockList& stocks);

// A stock code as a decimal number: optional leading blanks (space or tab), optional sign,
// digits and nothing else; no hexadecimal. Values beyond 64 bits, like any other text, are
// no number.
std::optional<int64_t> ParseStockCode(std::string_view text);

// Index of the first stock whose code reads (ParseStockCode) as `code`: numbers compare as
// numbers (07203 matches 7203); a code that is not a number does not match and the search
// goes on. -1 when no stock matches or the list is empty.
int FindStockByCode(const StockList& stocks, int64_t code);
// The same for a code given as text; -1 when the text is no decimal number.
int FindStockByCode(const StockList& stocks, std::string_view codeText);

// The two lists of the store, loaded together: the stocks of tcode.dat and the trading days
// of ldate.dat (day 0, the newest, first), after rolling back a store replacement that a
// killed data update left half done. A missing file gives an empty list; a file that exists
// but cannot be read, and a stock list longer than the store can index (kMaxStocks), throw
// std::runtime_error naming the file.
struct StoreLists {
  StockList stocks;
  Lines days;
};
StoreLists LoadStoreLists(const std::filesystem::path& baseDir);

}  // namespace torivane
