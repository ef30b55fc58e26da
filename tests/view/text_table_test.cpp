// Tables aligned by the columns their texts take on a terminal.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "view/text_table.h"

namespace torivane {
namespace {

TEST(TextTable, ColumnsLineUpByTerminalWidth) {
  const std::vector<std::string> lines = AlignedColumns({{"順位", "コード", "銘柄", "予想"},
                                                         {"1", "7203", "トヨタ自動車", "3"},
                                                         {"12", "1301", "ﾆｯｽｲ", "4"},
                                                         {"3", "99", "", "1"}},
                                                        {true});
  const std::vector<std::string> expected = {
      "順位  コード  銘柄          予想",
      "   1  7203    トヨタ自動車  3",
      "  12  1301    ﾆｯｽｲ          4",
      "   3  99                    1",
  };
  EXPECT_EQ(lines, expected);
  // A row shorter than the others ends where its cells end.
  EXPECT_EQ(AlignedColumns({{"ab", "c"}, {"x"}}), (std::vector<std::string>{"ab  c", "x"}));
}

}  // namespace
}  // namespace torivane
