#include "base/record.h"

#include <cerrno>
#include <charconv>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <system_error>

namespace torivane {

namespace {

// Field `index` of `record` with fields joined by `sep`. A missing separator while
// skipping leaves nothing; the field runs to the next separator or the end.
std::string FieldOf(std::string_view record, int index, std::string_view sep) {
  std::string_view rest = record;
  for (int i = 0; i < index; ++i) {
    const size_t at = rest.find(sep);
    if (at == std::string_view::npos) return {};
    rest.remove_prefix(at + sep.size());
  }
  const size_t end = rest.find(sep);
  return std::string(end == std::string_view::npos ? rest : rest.substr(0, end));
}

// Drops every character of code U+0020 or lower from both ends. In UTF-8 such
// characters are single bytes, and no byte of a longer sequence is that low.
std::string_view TrimControls(std::string_view s) {
  while (!s.empty() && static_cast<unsigned char>(s.front()) <= 0x20) s.remove_prefix(1);
  while (!s.empty() && static_cast<unsigned char>(s.back()) <= 0x20) s.remove_suffix(1);
  return s;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

// Whole-text decimal grammar: [sign] (digits [. digits*] | . digits) [(e|E) [sign] digits].
bool IsDecimalText(std::string_view s) {
  size_t i = 0;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
  size_t intDigits = 0, fracDigits = 0;
  while (i < s.size() && IsDigit(s[i])) ++i, ++intDigits;
  if (i < s.size() && s[i] == '.') {
    ++i;
    while (i < s.size() && IsDigit(s[i])) ++i, ++fracDigits;
  }
  if (intDigits + fracDigits == 0) return false;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    size_t expDigits = 0;
    while (i < s.size() && IsDigit(s[i])) ++i, ++expDigits;
    if (expDigits == 0) return false;
  }
  return i == s.size();
}

std::string GetField(std::string_view record, int index) { return FieldOf(record, index, ";;"); }

std::string FieldsFrom(std::string_view record, int index) {
  for (int i = 0; i < index; ++i) {
    const size_t at = record.find(";;");
    if (at == std::string_view::npos) return {};
    record.remove_prefix(at + 2);
  }
  return std::string(record);
}

std::string GetCsvField(std::string_view record, int index) { return FieldOf(record, index, ","); }

float ParseNumber(std::string_view text) {
  if (TrimControls(text).empty()) return 0.0f;
  std::string plain;
  plain.reserve(text.size());
  for (char c : text)
    if (c != ',') plain += c;
  std::string_view number = TrimControls(plain);
  if (!IsDecimalText(number)) return 0.0f;
  // from_chars takes no leading "+"; it rounds the decimal text straight to the
  // nearest float, without a detour through double.
  if (number.front() == '+') number.remove_prefix(1);
  float value = 0.0f;
  const auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), value,
                                         std::chars_format::general);
  // A value beyond the float range (or one that underflows to nothing) is unreadable
  // here as well: it counts as 0 rather than as an infinity.
  if (ec != std::errc() || end != number.data() + number.size()) return 0.0f;
  return value;
}

int32_t StrToIntDef(std::string_view text, int32_t fallback) {
  // A plain run of up to nine digits (quote lines and store lists are made of them) is read
  // at once; anything else takes the general rules below, which give it the same value.
  if (!text.empty() && text.size() <= 9) {
    int32_t value = 0;
    bool digits = true;
    for (const char c : text) {
      if (c < '0' || c > '9') {
        digits = false;
        break;
      }
      value = value * 10 + (c - '0');
    }
    if (digits) return value;
  }
  size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  int base = 10;
  if (i < text.size() && text[i] == '$') {
    base = 16;
    ++i;
  } else if (i + 1 < text.size() && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
    base = 16;
    i += 2;
  }
  if (i == text.size()) return fallback;  // no digits at all ("", "-", "$", "0x")
  // Magnitude up to 2^31 fits the negative side; from_chars rejects a sign here,
  // so "--5" or "$-5" fail as they should.
  uint64_t magnitude = 0;
  const char* first = text.data() + i;
  const char* last = text.data() + text.size();
  const auto [end, ec] = std::from_chars(first, last, magnitude, base);
  if (ec != std::errc() || end != last) return fallback;
  const uint64_t limit = negative ? 0x80000000ull : 0x7FFFFFFFull;
  if (magnitude > limit) return fallback;
  return negative ? static_cast<int32_t>(-static_cast<int64_t>(magnitude))
                  : static_cast<int32_t>(magnitude);
}

std::optional<int> ReadCount(std::string_view text) {
  if (text.empty() || text.size() > 9) return std::nullopt;
  int value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  return value;
}

}  // namespace torivane
