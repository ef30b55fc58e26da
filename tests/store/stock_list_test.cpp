#include "store/stock_list.h"

#include <gtest/gtest.h>

#include <stdexcept>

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

// Damaged lists keep their documented fallbacks: a byte that starts no character becomes
// U+FFFD and the rest of the line is kept; a code field that is no decimal number matches no
// code; a day line that is no date is kept as the text it is; a folder is an error.
TEST(LoadStoreLists, DamagedListsGiveTheirDocumentedFallbacks) {
  testdata::TempDir dir;
  std::filesystem::create_directories(PageDir(dir.path()));
  testdata::WriteFileBytes(TcodePath(dir.path()),
                           "1301;;A\x80"
                           "B\r\n13\xFF"
                           "02;;x\r\n1303;;c\r\n");
  testdata::WriteFileBytes(LdatePath(dir.path()), "2026/12/16\r\n\x01garbage\r\n\r\n");
  const StoreLists lists = LoadStoreLists(dir.path());
  ASSERT_EQ(lists.stocks.size(), 3u);
  EXPECT_EQ(lists.stocks[0], (StockEntry{"1301",
                                         "A\xEF\xBF\xBD"
                                         "B"}));
  EXPECT_EQ(FindStockByCode(lists.stocks, 1302), -1);
  EXPECT_EQ(FindStockByCode(lists.stocks, 1303), 2);
  EXPECT_EQ(lists.days, (Lines{"2026/12/16", "\x01garbage", ""}));

  std::filesystem::remove(LdatePath(dir.path()));
  std::filesystem::create_directory(LdatePath(dir.path()));
  EXPECT_THROW(LoadStoreLists(dir.path()), std::runtime_error);
}

}  // namespace
}  // namespace torivane
