/*
 * Three independent UTF-8 helpers with no shared state: FoldForMatch folds text for matching,
 * TrimBlanks strips blanks at both ends, and DisplayWidth counts terminal columns. FoldedContains
 * combines them by folding both sides before searching.
 */
#include "base/unicode_text.h"

#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <cstdint>
#include <stdexcept>

namespace torivane {

std::string FoldForMatch(std::string_view text) {
  // ASCII folds to itself with its capitals made small (no ASCII character decomposes, is
  // ignorable or composes with another): codes and names in ASCII, most of what a search
  // compares, fold without the library.
  std::string ascii(text);
  bool isAscii = true;
  for (char& c : ascii) {
    if (static_cast<unsigned char>(c) >= 0x80) {
      isAscii = false;
      break;
    }
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  // The lowered copy is returned only if the scan finished without meeting a byte of 0x80 or
  // above. Otherwise the partly lowered copy is dropped and the untouched `text` goes to the
  // library.
  if (isAscii) return ascii;
  UErrorCode status = U_ZERO_ERROR;
  // If the library fails, this throws instead of returning the text unfolded.
  const icu::Normalizer2* fold = icu::Normalizer2::getNFKCCasefoldInstance(status);
  if (U_FAILURE(status)) {
    throw std::runtime_error(std::string("文字の正規化を準備できません (") + u_errorName(status) +
                             ")");
  }
  const icu::UnicodeString source = icu::UnicodeString::fromUTF8(
      icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
  const icu::UnicodeString folded = fold->normalize(source, status);
  if (U_FAILURE(status)) {
    throw std::runtime_error(std::string("文字を正規化できません (") + u_errorName(status) + ")");
  }
  std::string out;
  folded.toUTF8String(out);
  return out;
}

std::string TrimBlanks(std::string_view text) {
  constexpr std::string_view kWide = "\u3000";
  for (bool trimmed = true; trimmed && !text.empty();) {
    trimmed = false;
    if (text.front() == ' ' || text.front() == '\t') {
      text.remove_prefix(1);
      trimmed = true;
    } else if (text.starts_with(kWide)) {
      text.remove_prefix(kWide.size());
      trimmed = true;
    }
    // Removing the front may empty the view, and back() on an empty view is undefined.
    if (text.empty()) break;
    if (text.back() == ' ' || text.back() == '\t') {
      text.remove_suffix(1);
      trimmed = true;
    } else if (text.ends_with(kWide)) {
      text.remove_suffix(kWide.size());
      trimmed = true;
    }
  }
  return std::string(text);
}

bool FoldedContains(std::string_view haystack, std::string_view needle) {
  // Both sides are folded on every call. An empty needle folds to empty, which find locates at
  // position 0.
  return FoldForMatch(haystack).find(FoldForMatch(needle)) != std::string::npos;
}

int DisplayWidth(std::string_view text) {
  int width = 0;
  const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
  const auto length = static_cast<int32_t>(text.size());
  for (int32_t i = 0; i < length;) {
    UChar32 c = 0;
    // Advances `i` past one code point, or past a malformed sequence, in which case `c` comes back
    // negative.
    U8_NEXT(bytes, i, length, c);
    if (c < 0) {
      ++width;  // a byte that is not UTF-8 shows as one replacement mark
      continue;
    }
    const auto category = static_cast<UCharCategory>(u_charType(c));
    if (category == U_NON_SPACING_MARK || category == U_ENCLOSING_MARK ||
        category == U_CONTROL_CHAR || c == 0x200B) {
      continue;
    }
    const auto east =
        static_cast<UEastAsianWidth>(u_getIntPropertyValue(c, UCHAR_EAST_ASIAN_WIDTH));
    // Ambiguous-width characters count one column, so "aあ" gives 1 + 2 = 3.
    width += east == U_EA_WIDE || east == U_EA_FULLWIDTH ? 2 : 1;
  }
  return width;
}

}  // namespace torivane
