// Unicode helpers for what users type and what terminals show: matching that treats
// full-width and half-width forms alike, and the width of a text in terminal columns.
#pragma once

#include <string>
#include <string_view>

namespace torivane {

// `text` (UTF-8) in the form used for matching: NFKC with case folding, so full-width and
// half-width digits, letters and katakana, and upper and lower case, come out the same
// ("１３０６" and "1306", "ﾎｰﾙﾃﾞｨﾝｸﾞｽ" and "ホールディングス", "ＡＢＣ" and "abc"). Bytes that
// are not UTF-8 become U+FFFD.
std::string FoldForMatch(std::string_view text);

// `text` (UTF-8) without the blanks at its ends: spaces, tabs and ideographic spaces (U+3000),
// as a Japanese input method types them.
std::string TrimBlanks(std::string_view text);

// True when the folded `needle` occurs in the folded `haystack` (an empty needle matches).
bool FoldedContains(std::string_view haystack, std::string_view needle);

// Columns a terminal gives `text` (UTF-8): two for wide and full-width characters (kanji,
// kana, full-width forms), none for combining marks, one for the rest.
int DisplayWidth(std::string_view text);

}  // namespace torivane
