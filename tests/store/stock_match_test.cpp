// Finding stocks by what a user types: the rule the window's chooser and the tool share.
#include "store/stock_match.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace torivane {
namespace {

TEST(StockMatch, CodesNamesAndPartsInEitherWidth) {
  const StockList stocks = {{"1306", "ＴＯＰＩＸ連動型"},       {"3099", "三越伊勢丹ﾎｰﾙﾃﾞｨﾝｸﾞｽ"},
                            {"7203", "トヨタ自動車"},           {"9984", "ｿﾌﾄﾊﾞﾝｸｸﾞﾙｰﾌﾟ"},
                            {"9983", "ファーストリテイリング"}, {"99840", "ソフトバンク"}};
  const struct {
    const char* typed;
    std::vector<int> found;
  } cases[] = {
      {"7203", {2}},
      {"07203", {2}},            // a code is a number
      {"１６５２ ", {}},         // no such code, nor a part of one
      {" ７２０３\u3000", {2}},  // blanks of both widths around it
      {"トヨタ自動車", {2}},
      {"ﾄﾖﾀ", {2}},  // a part, in half-width kana
      {"topix", {0}},
      {"９９８４ ソフトバンクグループ", {3}},  // "code name"
      {"9984", {3}},                           // a whole code before the codes holding it
      {"ソフトバンク", {5}},                   // a whole name before the names holding it
      {"ソフトバ", {3, 5}},                    // parts of two names: both
      {"998", {3, 4, 5}},
      {"とよた", {}},  // hiragana is another script, not another width
      {" \u3000", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(MatchStocks(stocks, c.typed), c.found) << c.typed;
  EXPECT_EQ(StockSearchText(stocks[2]), "7203 トヨタ自動車");

  // A text in ASCII names a stock whole by a name without kana or kanji that folds to it,
  // besides the stock of its code; a name holding kana or kanji is only a part then.
  const StockList odd = {{"1301", "極洋"},
                         {"1302", "１３０１"},
                         {"1303", "Ⅸ"},
                         {"", "ABC"},
                         {"1304", "abcホールディングス"},
                         {"1305", "1301㈱"},
                         {"1306", "ix"}};
  const struct {
    const char* typed;
    std::vector<int> found;
  } oddCases[] = {
      {"1301", {0, 1}},
      {"abc", {3}},
      {"ix", {2, 6}},
      {"abcホ", {4}},
      {"1301㈱", {5}},
      {"1305 1301(株)", {5}},
      {"130", {0, 1, 2, 4, 5, 6}},
  };
  for (const auto& c : oddCases) EXPECT_EQ(MatchStocks(odd, c.typed), c.found) << c.typed;
  EXPECT_EQ(StockSearchText({"", "名前だけ"}), "名前だけ");
}

}  // namespace
}  // namespace torivane
