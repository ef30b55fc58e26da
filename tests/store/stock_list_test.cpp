#include "store/stock_list.h"

#include <gtest/gtest.h>

namespace torivane {
namespace {

TEST(FindStockByCode, ComparesCodesAsNumbers) {
  const Lines list = {
      "1301;;極洋",
      "abc;;not a number",
      "07203;;トヨタ自動車",
      ";;empty code",
      "9984x;;trailing letter",
      "7203;;second 7203",
      "  8306;;leading blanks",
      "99999999999999999999;;beyond 64 bits",
      "-5;;negative",
  };
  struct Case {
    int64_t code;
    int expected;
  } const cases[] = {
      {1301, 0},
      {7203, 2},   // 07203 matches, and the first match wins over line 5
      {8306, 6},
      {-5, 8},
      {9984, -1},  // "9984x" is no number
      {0, -1},     // neither the empty field nor text reads as 0
      {1302, -1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FindStockByCode(list, c.code), c.expected) << "code " << c.code;
  }
}

TEST(FindStockByCode, NonNumberFieldDoesNotStopTheSearch) {
  EXPECT_EQ(FindStockByCode({"x;;a", "", "1332;;b"}, 1332), 2);
}

TEST(FindStockByCode, EmptyListGivesMinusOne) {
  EXPECT_EQ(FindStockByCode({}, 7203), -1);
}

}  // namespace
}  // namespace torivane
