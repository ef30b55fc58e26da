// Matching that treats full-width and half-width forms alike, and terminal widths.
#include <gtest/gtest.h>

#include <string>

#include "base/unicode_text.h"

namespace torivane {
namespace {

TEST(UnicodeText, FoldingMakesWidthAndCaseVariantsEqual) {
  const struct {
    const char* typed;
    const char* stored;
  } same[] = {
      {"１３０６", "1306"},
      {"ホールディングス", "ﾎｰﾙﾃﾞｨﾝｸﾞｽ"},  // voiced marks of half-width kana join their letter
      {"ＡＢＣ", "abc"},
      {"ﾄﾖﾀ", "トヨタ"},
      {"（株）", "(株)"},
  };
  for (const auto& c : same) EXPECT_EQ(FoldForMatch(c.typed), FoldForMatch(c.stored)) << c.typed;
  // Different letters stay different: hiragana is not katakana, a voiced kana not its plain one.
  EXPECT_NE(FoldForMatch("とよた"), FoldForMatch("トヨタ"));
  EXPECT_NE(FoldForMatch("ﾃﾞ"), FoldForMatch("テ"));
  EXPECT_TRUE(FoldedContains("ｿﾆｰｸﾞﾙｰﾌﾟ", "ソニー"));
  EXPECT_TRUE(FoldedContains("7203 トヨタ自動車", "７２０"));
  EXPECT_TRUE(FoldedContains("anything", ""));
  EXPECT_FALSE(FoldedContains("トヨタ", "日産"));
  // Every ASCII character folds as it does beside a character only the library folds.
  for (int c = 0; c < 0x80; ++c) {
    const std::string ascii(1, static_cast<char>(c));
    EXPECT_EQ(FoldForMatch(ascii + "\u00C0"), FoldForMatch(ascii) + "\u00E0") << c;
  }
  EXPECT_EQ(FoldForMatch("Toyota 7203;;X"), "toyota 7203;;x");
  // Bytes that are not UTF-8 do not stop the folding.
  EXPECT_EQ(FoldForMatch(std::string("a\xff") + "Ｂ"),
            "a\xEF\xBF\xBD"
            "b");
}

TEST(UnicodeText, TrimBlanksTakesBothWidthsFromBothEnds) {
  EXPECT_EQ(TrimBlanks(" \t\u3000 1652\u3000 "), "1652");
  EXPECT_EQ(TrimBlanks("トヨタ 自動車"), "トヨタ 自動車");
  EXPECT_EQ(TrimBlanks("\u3000\u3000"), "");
  EXPECT_EQ(TrimBlanks(""), "");
}

TEST(UnicodeText, DisplayWidthCountsWideCharactersTwice) {
  const struct {
    const char* text;
    int width;
  } cases[] = {
      {"", 0},          {"7203", 4}, {"トヨタ", 6}, {"ﾄﾖﾀ", 3},
      {"日本電機0", 9}, {"７２", 4}, {"○", 1},      {"e\xCC\x81", 1},  // e and a combining accent
      {"20日 的中", 9},
  };
  for (const auto& c : cases) EXPECT_EQ(DisplayWidth(c.text), c.width) << c.text;
}

}  // namespace
}  // namespace torivane
