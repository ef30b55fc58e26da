#include "store/stock_list.h"

#include <cctype>
#include <limits>
#include <optional>
#include <string_view>

#include "base/record.h"

namespace torivane {

namespace {

// A code field as a decimal number: optional leading blanks, optional sign, digits and
// nothing else. Values beyond 64 bits, like any other text, are no number.
std::optional<int64_t> ReadDecimal(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  if (i == text.size()) return std::nullopt;
  // Accumulate as a negative number so that the lowest 64-bit value fits as well.
  int64_t value = 0;
  constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
  for (; i < text.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (!std::isdigit(c)) return std::nullopt;
    const int digit = c - '0';
    if (value < (kMin + digit) / 10) return std::nullopt;
    value = value * 10 - digit;
  }
  if (negative) return value;
  if (value == kMin) return std::nullopt;
  return -value;
}

}  // namespace

int FindStockByCode(const Lines& codeList, int64_t code) {
  for (std::size_t i = 0; i < codeList.size(); ++i) {
    const std::optional<int64_t> fieldCode = ReadDecimal(GetField(codeList[i], 0));
    if (fieldCode && *fieldCode == code) return static_cast<int>(i);
  }
  return -1;
}

}  // namespace torivane
