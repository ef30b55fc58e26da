#include "store/stock_list.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <stdexcept>
#include <string>

#include "store/store_files.h"
#include "tests/support/file_bytes.h"
#include "tests/support/temp_dir.h"

namespace torivane {
namespace {

TEST(StockListFormat, LinesReadAndWriteBack) {
  const Lines lines = {"1301;;極洋", "7203;;トヨタ自動車", ";;no code", "9984", "1;;a;;extra"};
  const StockList stocks = ReadStockList(lines);
  ASSERT_EQ(stocks.size(), 5u);
  EXPECT_EQ(stocks[1], (StockEntry{"7203", "トヨタ自動車"}));
  EXPECT_EQ(stocks[2], (StockEntry{"", "no code"}));
  // Code and name are read from the line; the line itself is kept whole.
  const struct {
    std::string line, code, name;
  } odd[] = {
      {"9984", "9984", ""},
      {"1;;a;;extra", "1", "a"},
      {"", "", ""},
      {"2;;x;;;;y;;", "2", "x"},
  };
  for (const auto& c : odd) {
    const StockEntry entry = ReadStockLine(c.line);
    EXPECT_EQ(StockLineText(entry), c.line);
    EXPECT_EQ(entry.code, c.code) << c.line;
    EXPECT_EQ(entry.name, c.name) << c.line;
  }
  EXPECT_EQ(StockListLines(stocks), lines);
}

TEST(ParseStockCode, DecimalOnly) {
  struct Case {
    const char* text;
    std::optional<int64_t> expected;
  } const cases[] = {
      {"1301", 1301},
      {"07203", 7203},
      {"  8306", 8306},
      {"-5", -5},
      {"+7", 7},
      {"0x515", {}},
      {"$515", {}},
      {"9984x", {}},
      {"", {}},
      {"1301 ", {}},
      {"1.5", {}},
      {"-", {}},
      {"99999999999999999999", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(ParseStockCode(c.text), c.expected) << c.text;
}

TEST(FindStockByCode, ComparesCodesAsNumbers) {
  const StockList list = ReadStockList({
      "1301;;極洋",
      "abc;;not a number",
      "07203;;トヨタ自動車",
      ";;empty code",
      "9984x;;trailing letter",
      "7203;;second 7203",
      "  8306;;leading blanks",
      "99999999999999999999;;beyond 64 bits",
      "-5;;negative",
  });
  struct Case {
    int64_t code;
    int expected;
  } const cases[] = {
      {1301, 0},  {7203, 2},              // 07203 matches, and the first match wins over line 5
      {8306, 6},  {-5, 8},   {9984, -1},  // "9984x" is no number
      {0, -1},                            // neither the empty field nor text reads as 0
      {1302, -1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FindStockByCode(list, c.code), c.expected) << "code " << c.code;
  }
  EXPECT_EQ(FindStockByCode({}, 7203), -1);
}

TEST(LoadStoreLists, StockListLongerThanTheStoreCanIndexIsAnError) {
  testdata::TempDir dir;
  std::filesystem::create_directories(PageDir(dir.path()));
  std::string text;
  for (int i = 0; i < kMaxStocks; ++i) text += std::to_string(10000 + i) + ";;n\r\n";
  testdata::WriteFileBytes(TcodePath(dir.path()), text);
  EXPECT_EQ(LoadStoreLists(dir.path()).stocks.size(), 32768u);

  // One line more: no line past the last 16-bit index can have prices.
  testdata::WriteFileBytes(TcodePath(dir.path()), text + "99999;;n\r\n");
  try {
    LoadStoreLists(dir.path());
    FAIL() << "no error";
  } catch (const std::runtime_error& e) {
    const std::string what = e.what();
    EXPECT_NE(what.find(TcodePath(dir.path()).string()), std::string::npos) << what;
    EXPECT_NE(what.find("32768"), std::string::npos) << what;
  }
}

// A damaged stock list keeps its documented fallbacks: a byte that starts no character
// becomes U+FFFD and the rest of the line is kept; a code field that is no decimal number
// matches no code; a folder in a list's place is an error.
TEST(LoadStoreLists, DamagedStockListGivesItsDocumentedFallbacks) {
  testdata::TempDir dir;
  std::filesystem::create_directories(PageDir(dir.path()));
  testdata::WriteFileBytes(TcodePath(dir.path()),
                           "1301;;A\x80"
                           "B\r\n13\xFF"
                           "02;;x\r\n1303;;c\r\n");
  testdata::WriteFileBytes(LdatePath(dir.path()), "2026/12/16\r\n");
  const StoreLists lists = LoadStoreLists(dir.path());
  ASSERT_EQ(lists.stocks.size(), 3u);
  EXPECT_EQ(lists.stocks[0], (StockEntry{"1301",
                                         "A\xEF\xBF\xBD"
                                         "B"}));
  EXPECT_EQ(FindStockByCode(lists.stocks, 1302), -1);
  EXPECT_EQ(FindStockByCode(lists.stocks, 1303), 2);
  EXPECT_EQ(lists.days, (Lines{"2026/12/16"}));

  std::filesystem::remove(LdatePath(dir.path()));
  std::filesystem::create_directory(LdatePath(dir.path()));
  EXPECT_THROW(LoadStoreLists(dir.path()), std::runtime_error);
}

// The lists are read afresh whenever the stock list's bytes change, back to bytes read before
// included, and an emptied or removed list gives no stocks.
TEST(LoadStoreLists, EachReadGivesTheStockListAsItNowIs) {
  testdata::TempDir dir;
  std::filesystem::create_directories(PageDir(dir.path()));
  testdata::WriteFileBytes(LdatePath(dir.path()), "2026/12/16\r\n");
  const std::string first = "1301;;\x82\xa0\r\n1302;;b\r\n";
  const std::string second = "1301;;\x82\xa0\r\n1303;;b\r\n";
  const StockList firstList = {{"1301", "\xE3\x81\x82"}, {"1302", "b"}};
  for (const auto& [bytes, want] :
       {std::pair{first, firstList},
        std::pair{second, StockList{{"1301", "\xE3\x81\x82"}, {"1303", "b"}}},
        std::pair{first, firstList}, std::pair{first, firstList},
        std::pair{std::string(), StockList{}}}) {
    testdata::WriteFileBytes(TcodePath(dir.path()), bytes);
    EXPECT_EQ(ReadStoreListFiles(dir.path()).stocks, want) << bytes;
  }
  std::filesystem::remove(TcodePath(dir.path()));
  EXPECT_TRUE(ReadStoreListFiles(dir.path()).stocks.empty());
}

// A day list is a store's own file: lines that are no dates in falling order, or more of
// them than a year holds, are damage, said with the file's name and the way out.
TEST(LoadStoreLists, DamagedDayListIsAnErrorNamingTheFile) {
  testdata::TempDir dir;
  std::filesystem::create_directories(PageDir(dir.path()));
  std::string year;
  for (int d = 0; d < kMaxStoreDays; ++d) {
    char line[16];
    std::snprintf(line, sizeof line, "%04d/01/01\r\n", 2500 - d);
    year += line;
  }
  struct Case {
    std::string bytes;
    const char* says;  // a piece of the message; nullptr: read without error
  };
  const Case cases[] = {
      {"2026/12/16\r\n2026/12/15\n2025/01/31\r\n", nullptr},
      {"", nullptr},
      {year, nullptr},
      {year + "1000/01/01\r\n", "365"},
      {"2026/12/16\r\nxx\r\n", "2 行目「xx」"},
      {"2026/12/16\r\n\x01garbage\r\n", "2 行目"},
      {"2026/12/16\r\n\r\n", "2 行目「」"},
      {"\r\n\r\n\r\n", "1 行目"},
      {"2026/02/30\r\n", "1 行目"},
      {"2026/2/03\r\n", "1 行目"},
      {"2026/12/16 \r\n", "1 行目"},
      {"2026/12/15\r\n2026/12/16\r\n", "2 行目 2026/12/16"},
      {"2026/12/16\r\n2026/12/16\r\n", "2 行目 2026/12/16"},
  };
  for (const Case& c : cases) {
    testdata::WriteFileBytes(LdatePath(dir.path()), c.bytes);
    try {
      const StoreLists lists = LoadStoreLists(dir.path());
      EXPECT_EQ(c.says, nullptr) << c.bytes.substr(0, 40) << ": no error";
    } catch (const std::runtime_error& e) {
      const std::string what = e.what();
      ASSERT_NE(c.says, nullptr) << what;
      EXPECT_NE(what.find(c.says), std::string::npos) << what;
      EXPECT_NE(what.find(LdatePath(dir.path()).string()), std::string::npos) << what;
      EXPECT_NE(what.find("データ更新"), std::string::npos) << what;
    }
  }
}

}  // namespace
}  // namespace torivane
