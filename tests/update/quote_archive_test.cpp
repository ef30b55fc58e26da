#include "update/quote_archive.h"

#include <gtest/gtest.h>
#include <zip.h>

#include <fstream>
#include <iterator>
#include <optional>

#include "base/record.h"
#include "base/textfile.h"
#include "market/quote_gen.h"
#include "tests/support/file_bytes.h"
#include "tests/support/temp_dir.h"

namespace torivane {
namespace {

namespace fs = std::filesystem;
using std::chrono::day;
using std::chrono::month;
using std::chrono::year;
using std::chrono::year_month_day;

TEST(DayNamesTest, BuildsServerAndCacheNames) {
  const fs::path base = "/data";
  const DayNames may =
      MakeDayNames(base, "http://q.test/k_data/", year_month_day{year(2020), month(5), day(1)});
  EXPECT_EQ(may.folderText, "2020/20_05/");
  EXPECT_EQ(may.fileStem, "T200501");
  EXPECT_EQ(may.archiveUrl, "http://q.test/k_data/2020/20_05/T200501.zip");
  EXPECT_EQ(may.archiveFile, fs::path("/data/page/T200501.zip"));
  EXPECT_EQ(may.quoteFile, fs::path("/data/page/T200501.csv"));

  const DayNames eve =
      MakeDayNames(base, "file:///srv/k_data/", year_month_day{year(2019), month(12), day(31)});
  EXPECT_EQ(eve.folderText, "2019/19_12/");
  EXPECT_EQ(eve.fileStem, "T191231");
  EXPECT_EQ(eve.archiveUrl, "file:///srv/k_data/2019/19_12/T191231.zip");

  const DayNames y2k = MakeDayNames(base, "/", year_month_day{year(2003), month(1), day(9)});
  EXPECT_EQ(y2k.folderText, "2003/03_01/");
  EXPECT_EQ(y2k.fileStem, "T030109");
}

TEST(QuoteLineTest, TakesOnlyLinesWithSelector11AndPositiveCodeAndPrice) {
  struct Case {
    const char* line;
    bool selected;
    bool usable;
    int32_t code;
    int32_t price;
  };
  const Case cases[] = {
      {"x,1301,11,極洋,a,b,c,250", true, true, 1301, 250},
      {"x,1301,12,極洋,a,b,c,250", false, false, 0, 0},
      {"x,1301 ,11,極洋,a,b,c,250", true, false, 0, 250},
      {"x,1301,11,極洋,a,b,c,250.5", true, false, 1301, 0},
      {"日付,コード,市場,銘柄名,始値,高値,安値,終値,出来高", false, false, 0, 0},
      {"", false, false, 0, 0},
      {"x,1301,11,極洋", true, false, 1301, 0},        // too few fields: no price
      {"x,0,11,名前,a,b,c,250", true, false, 0, 250},  // code not above 0
      {"x,-5,11,名前,a,b,c,250", true, false, -5, 250},
      {"x,1301,11,極洋,a,b,c,-1", true, false, 1301, -1},
      {"x,$51D,11,hex,a,b,c,0x10", true, true, 1309, 16},  // the integer reading takes hex too
      {"x, 1332,+11,日水,1,2,3, 40000,99", true, true, 1332, 40000},
      {"x,0001301,011,極洋,a,b,c,000250", true, true, 1301, 250},  // leading zeros
      {"x,1301,11,極洋,a,b,c,999999999", true, true, 1301, 999999999},
      {"x,1301,11,極洋,a,b,c,2147483647", true, true, 1301, 2147483647},
      {"x,1301,11,極洋,a,b,c,2147483648", true, false, 1301, 0},  // past the integer range
      {"x,1301,1x1,極洋,a,b,c,250", false, false, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    const QuoteLine q = ReadQuoteLine(c.line);
    EXPECT_EQ(q.selected, c.selected);
    EXPECT_EQ(q.usable, c.usable);
    if (c.selected) {
      EXPECT_EQ(q.code, c.code);
      EXPECT_EQ(q.price, c.price);
    }
  }
}

// Lines with separators at every position around the eight-byte blocks a line is searched
// in, bytes that are almost a comma, and fields that are and are not numbers: the reading
// agrees with GetCsvField and StrToIntDef field by field.
TEST(QuoteLineTest, ReadsFieldsAsTheGeneralFieldReaderDoes) {
  const std::string pieces[] = {
      ",",    ",",    ",", "11", "1301", "250",          "-", "-1", "\x2d",
      "\x2c", "\xac", "x", " ",  "0x1F", "\xe6\xa5\xb5", ",,"};
  uint64_t seed = 12345;
  const auto next = [&] {
    seed = seed * 6364136223846793005u + 1442695040888963407u;
    return static_cast<size_t>(seed >> 33);
  };
  for (int n = 0; n < 20000; ++n) {
    std::string line;
    const size_t count = next() % 24;
    for (size_t i = 0; i < count; ++i) line += pieces[next() % std::size(pieces)];
    SCOPED_TRACE(line);
    const QuoteLine q = ReadQuoteLine(line);
    const bool selected = StrToIntDef(GetCsvField(line, 2), 0) == 11;
    ASSERT_EQ(q.selected, selected);
    ASSERT_EQ(q.dateField, GetCsvField(line, 0));
    if (!selected) continue;
    ASSERT_EQ(q.code, StrToIntDef(GetCsvField(line, 1), 0));
    ASSERT_EQ(q.price, StrToIntDef(GetCsvField(line, 7), 0));
  }
}

// The date field of a quote line: the forms that name a day, and texts that name none.
TEST(QuoteLineDateTest, DayFormsAndTextsThatNameNoDay) {
  using std::chrono::year_month_day;
  const year_month_day may31{std::chrono::year(2024), std::chrono::month(5), std::chrono::day(31)};
  const year_month_day jun3{std::chrono::year(2024), std::chrono::month(6), std::chrono::day(3)};
  const struct {
    const char* field;
    std::optional<year_month_day> day;
  } cases[] = {
      {"2024/05/31", may31},        {"2024-05-31", may31},         {"20240531", may31},
      {"2024/6/3", jun3},           {"2024-6-03", jun3},           {"", std::nullopt},
      {"日付", std::nullopt},       {"d", std::nullopt},           {"2024/02/30", std::nullopt},
      {"2024/05-31", std::nullopt}, {"2024/05/311", std::nullopt}, {"x2024/05/31", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(QuoteLineDate(c.field), c.day) << c.field;

  // Lines of another day fail the check, naming both days; lines naming no day pass.
  QuoteDateCheck check(jun3);
  EXPECT_TRUE(check.Check(ReadQuoteLine("2024/06/03,1301,11,a,1,1,1,100")));
  EXPECT_TRUE(check.Check(ReadQuoteLine("d,1301,11,a,1,1,1,100")));
  EXPECT_TRUE(check.Check(ReadQuoteLine("20240603,1301,11,a,1,1,1,100")));
  EXPECT_TRUE(check.Problem().empty());
  EXPECT_FALSE(check.Check(ReadQuoteLine("2024-05-31,1301,11,a,1,1,1,100")));
  EXPECT_NE(check.Problem().find("2024/05/31"), std::string::npos) << check.Problem();
  EXPECT_NE(check.Problem().find("2024/06/03"), std::string::npos) << check.Problem();
}

class ExtractTest : public ::testing::Test {
 protected:
  fs::path Zip(const std::vector<market::ZipEntry>& entries) {
    const fs::path file = dir_.path() / "T200501.zip";
    market::WriteZip(file, entries);
    return file;
  }
  fs::path Quote() const { return dir_.path() / "page" / "T200501.csv"; }
  // Every regular file under the temporary folder, relative to it.
  std::vector<std::string> AllFiles() const {
    std::vector<std::string> files;
    for (const auto& e : fs::recursive_directory_iterator(dir_.path()))
      if (e.is_regular_file()) files.push_back(fs::relative(e.path(), dir_.path()).string());
    std::sort(files.begin(), files.end());
    return files;
  }
  void SetUp() override { fs::create_directories(dir_.path() / "page"); }

  testdata::TempDir dir_{"torivane-extract"};
};

TEST_F(ExtractTest, ExtractsOnlyTheTopLevelQuoteEntry) {
  const std::string text = "a,1301,11,x,1,2,3,4\r\n";
  const fs::path zip =
      Zip({{"readme.txt", "hello"}, {"T200501.csv", text}, {"sub/T200501.csv", "other"}});
  const ExtractResult r = ExtractQuoteFile(zip, "T200501.csv", Quote());
  ASSERT_EQ(r.status, ExtractStatus::kExtracted) << r.detail;
  EXPECT_EQ(testdata::ReadFileBytes(Quote()), text);
  EXPECT_EQ(AllFiles(), (std::vector<std::string>{"T200501.zip", "page/T200501.csv"}));
}

TEST_F(ExtractTest, EntryNameMatchesWithoutRegardToCaseButPrefersTheExactName) {
  // Archives made on a system whose file names ignore case may spell the name differently.
  struct Case {
    std::vector<market::ZipEntry> entries;
    const char* expected;
  };
  const Case cases[] = {
      {{{"t200501.csv", "lower case"}}, "lower case"},
      {{{"readme.txt", "x"}, {"T200501.CSV", "upper case"}}, "upper case"},
      {{{"t200501.CSV", "other case"}, {"T200501.csv", "exact"}}, "exact"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    fs::remove(Quote());
    const ExtractResult r = ExtractQuoteFile(Zip(c.entries), "T200501.csv", Quote());
    ASSERT_EQ(r.status, ExtractStatus::kExtracted) << r.detail;
    EXPECT_EQ(testdata::ReadFileBytes(Quote()), c.expected);
  }
}

TEST_F(ExtractTest, NestedOrDifferentlyNamedEntriesAreNoEntry) {
  for (const auto& entries : std::vector<std::vector<market::ZipEntry>>{
           {{"sub/T200501.csv", "nested quote file, not at the top"}},
           {{"SUB/t200501.csv", "nested, other case"}},
           {{"T200502.csv", "another day"}}}) {
    const ExtractResult r = ExtractQuoteFile(Zip(entries), "T200501.csv", Quote());
    EXPECT_EQ(r.status, ExtractStatus::kNoEntry) << r.detail;
    EXPECT_FALSE(fs::exists(Quote()));
  }
  // An archive without any entry: just the end-of-directory record.
  const fs::path empty = dir_.path() / "empty.zip";
  testdata::WriteFileBytes(empty, std::string("PK\x05\x06", 4) + std::string(18, '\0'));
  EXPECT_EQ(ExtractQuoteFile(empty, "T200501.csv", Quote()).status, ExtractStatus::kNoEntry);
}

TEST_F(ExtractTest, HostileEntryNamesWriteNothing) {
  const fs::path zip = Zip({{"../evil.csv", "x"},
                            {"../../evil2.csv", "x"},
                            {"/tmp/torivane-evil-abs.csv", "x"},
                            {"../T200501.csv", "x"},
                            {"T200501.csv/../../evil3.csv", "x"}});
  const ExtractResult r = ExtractQuoteFile(zip, "T200501.csv", Quote());
  EXPECT_EQ(r.status, ExtractStatus::kNoEntry);
  EXPECT_EQ(AllFiles(), (std::vector<std::string>{"T200501.zip"}));
  EXPECT_FALSE(fs::exists("/tmp/torivane-evil-abs.csv"));
}

TEST_F(ExtractTest, DamagedArchivesAreReportedAndLeaveNoQuoteFile) {
  const std::string text(5000, 'q');
  const std::string good = testdata::ReadFileBytes(Zip({{"T200501.csv", text}}));
  // A stored (uncompressed) copy, where a flipped data byte leaves inflate happy and only the
  // checksum can tell.
  const fs::path storedZip = dir_.path() / "stored.zip";
  market::WriteZip(storedZip, {{"T200501.csv", "0123456789abcdef", true}});
  std::string stored = testdata::ReadFileBytes(storedZip);
  const size_t at = stored.find("0123456789abcdef");
  ASSERT_NE(at, std::string::npos);
  stored[at + 3] = 'X';

  struct Case {
    const char* what;
    std::string bytes;
  };
  const Case cases[] = {
      {"not a zip", "<html><body>Service unavailable</body></html>"},
      {"cut in half", good.substr(0, good.size() / 2)},
      {"cut before the directory end", good.substr(0, good.size() - 10)},
      {"checksum mismatch", stored},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path zip = dir_.path() / "T200501.zip";
    testdata::WriteFileBytes(zip, c.bytes);
    const ExtractResult r = ExtractQuoteFile(zip, "T200501.csv", Quote());
    EXPECT_EQ(r.status, ExtractStatus::kDamaged);
    EXPECT_FALSE(r.detail.empty());
    EXPECT_FALSE(fs::exists(Quote()));
    EXPECT_FALSE(fs::exists(Quote().string() + ".part"));
  }
}

TEST_F(ExtractTest, OfSeveralEntriesOfTheNameTheLastCounts) {
  // libzip writes no two entries of one name: the second name is changed in the bytes.
  int made = 0;
  const auto twice = [&](const char* first, const char* second, const char* rename) {
    std::string bytes = testdata::ReadFileBytes(Zip({{first, "first"}, {second, "last"}}));
    for (size_t at = 0; (at = bytes.find(second, at)) != std::string::npos;)
      bytes.replace(at, 11, rename);
    const fs::path file = dir_.path() / ("twice" + std::to_string(++made) + ".zip");
    testdata::WriteFileBytes(file, bytes);
    return file;
  };
  struct Case {
    fs::path zip;
    const char* expected;
  };
  const Case cases[] = {
      {twice("T200501.csv", "X200501.csv", "T200501.csv"), "last"},
      {twice("t200501.csv", "X200501.csv", "T200501.CSV"), "last"},   // neither name exact
      {twice("T200501.csv", "X200501.csv", "t200501.csv"), "first"},  // the exact name wins
  };
  for (const Case& c : cases) {
    fs::remove(Quote());
    const ExtractResult r = ExtractQuoteFile(c.zip, "T200501.csv", Quote());
    ASSERT_EQ(r.status, ExtractStatus::kExtracted) << r.detail;
    EXPECT_EQ(testdata::ReadFileBytes(Quote()), c.expected);
  }
}

TEST_F(ExtractTest, EntryCompressedOtherThanStoredOrDeflatedIsDamaged) {
  if (!zip_compression_method_supported(ZIP_CM_BZIP2, 1)) GTEST_SKIP() << "libzip without bzip2";
  const fs::path zip = dir_.path() / "T200501.zip";
  int error = 0;
  zip_t* za = zip_open(zip.string().c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  ASSERT_NE(za, nullptr);
  static const char kText[] = "a,1301,11,x,1,2,3,4\r\n";
  zip_source_t* src = zip_source_buffer(za, kText, sizeof kText - 1, 0);
  const zip_int64_t index = zip_file_add(za, "T200501.csv", src, 0);
  ASSERT_GE(index, 0);
  ASSERT_EQ(zip_set_file_compression(za, static_cast<zip_uint64_t>(index), ZIP_CM_BZIP2, 0), 0);
  ASSERT_EQ(zip_close(za), 0);

  const ExtractResult r = ExtractQuoteFile(zip, "T200501.csv", Quote());
  EXPECT_EQ(r.status, ExtractStatus::kDamaged);
  EXPECT_NE(r.detail.find("圧縮方式"), std::string::npos) << r.detail;
  EXPECT_FALSE(fs::exists(Quote()));
}

TEST_F(ExtractTest, ArchiveOrEntryOverTheLimitIsRefused) {
  // A cached archive over the cap is not even opened.
  const fs::path big = dir_.path() / "big.zip";
  testdata::WriteFileBytes(big, testdata::ReadFileBytes(Zip({{"T200501.csv", "a,1301,11"}})));
  fs::resize_file(big, static_cast<std::uintmax_t>(kMaxArchiveBytes) + 1);
  const ExtractResult over = ExtractQuoteFile(big, "T200501.csv", Quote());
  EXPECT_EQ(over.status, ExtractStatus::kDamaged);
  EXPECT_NE(over.detail.find("8 MiB"), std::string::npos) << over.detail;

  const fs::path zip = Zip({{"T200501.csv", std::string(100000, 'z')}});
  const ExtractResult r = ExtractQuoteFile(zip, "T200501.csv", Quote(), 99999);
  EXPECT_EQ(r.status, ExtractStatus::kDamaged);
  EXPECT_FALSE(fs::exists(Quote()));
  EXPECT_EQ(ExtractQuoteFile(zip, "T200501.csv", Quote(), 100000).status,
            ExtractStatus::kExtracted);
}

}  // namespace
}  // namespace torivane
