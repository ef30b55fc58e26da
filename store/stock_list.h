// Finding a stock's index in the stock list by its code.
#pragma once

#include <cstdint>

#include "base/textfile.h"

namespace torivane {

// Index of the first line of `codeList` whose field 0 reads as the decimal number `code`.
// Numbers compare as numbers (07203 matches 7203); a field that is not a number does not
// match and the search goes on. -1 when no line matches or the list is empty.
int FindStockByCode(const Lines& codeList, int64_t code);

}  // namespace torivane
