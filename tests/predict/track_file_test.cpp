// The record file's format and its tie to the result it belongs to.
#include "predict/track_file.h"

#include <gtest/gtest.h>

#include <string>

#include "predict/chance_file.h"
#include "predict/result_file.h"
#include "tests/support/file_bytes.h"
#include "tests/support/temp_dir.h"

namespace torivane {
namespace {

using testdata::TempDir;

// Two rows for each window. The second row of each has actual class 0, and one name is empty, so a
// trailing empty field must round-trip.
TrackFile Sample() {
  TrackFile t;
  t.code = "1301";
  t.newestDay = "2026/12/11";
  t.resultHash = 0x0123456789abcdefULL;
  t.storeDays = 30;
  t.rows20 = {{"2026/12/11", 3, 1, 2, {"1302", "東洋精工"}}, {"2026/12/10", 4, 2, 0, {"1303", ""}}};
  t.rows100 = {{"2026/12/11", 1, 1, 2, {"1304", "ｼｽﾃﾑ"}},
               {"2026/12/10", 2, 4, 0, {"1305", "北陸"}}};
  return t;
}

TEST(TrackFileTest, LinesRoundTripAndMalformedFilesAreRejected) {
  const TrackFile t = Sample();
  const Lines lines = TrackFileLines(t);
  // Layout: code, newest day, the hash as 16 lowercase hex digits, then "rows per window;;store
  // days" (here 2;;30). The 20-day rows follow, then the 100-day rows, each as
  // day;;forecast;;forecast;;actual class;;code;;name.
  EXPECT_EQ(lines, (Lines{"1301", "2026/12/11", "0123456789abcdef", "2;;30",
                          "2026/12/11;;3;;1;;2;;1302;;東洋精工", "2026/12/10;;4;;2;;0;;1303;;",
                          "2026/12/11;;1;;1;;2;;1304;;ｼｽﾃﾑ", "2026/12/10;;2;;4;;0;;1305;;北陸"}));
  EXPECT_EQ(ReadTrackLines(lines), t);

  struct Case {
    const char* what;
    int line;
    std::string text;
  };
  const Case cases[] = {
      {"hash not hex", 2, "0123456789abcdeX"},
      {"days not a number", 3, "x;;30"},
      {"more days than rows", 3, "3;;30"},
      {"forecast 0", 4, "2026/12/11;;0;;1;;2;;1302;;東洋"},
      {"forecast 5", 6, "2026/12/11;;1;;5;;2;;1304;;x"},
      {"actual class 5", 7, "2026/12/10;;2;;4;;5;;1305;;北陸"},
      {"no stock", 5, "2026/12/10;;4;;2;;0"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    Lines bad = lines;
    bad[k.line] = k.text;
    EXPECT_FALSE(ReadTrackLines(bad));
  }
  // Dropping the last row leaves the count line claiming more rows than there are, so the file is
  // rejected.
  EXPECT_FALSE(ReadTrackLines(Lines(lines.begin(), lines.end() - 1)));
  TrackFile none = t;
  none.rows20.clear();
  none.rows100.clear();
  // Empty windows round-trip too, with a count line of "0;;30".
  EXPECT_EQ(ReadTrackLines(TrackFileLines(none)), none);
}

// Saved in code page 932 with CR LF, read back only with the result it was written for.
TEST(TrackFileTest, ShownOnlyWithItsResult) {
  TempDir dir;
  ResultFile result;
  result.picked = {"1301", "日本製紙"};
  result.newestDay = "2026/12/11";
  for (ResultRanking* ranking : {&result.ranking20, &result.ranking100}) {
    for (int r = 0; r < kRankingRows; ++r)
      ranking->rows.push_back({std::to_string(r), "50", "50", "1", "1", {"1400", "x"}});
    ranking->group = {"3", "50", "50"};
  }
  SaveResultFile(dir.path(), result);
  TrackFile t = Sample();
  // The record is tied to this exact result through the hash of the result's lines.
  t.resultHash = ResultLinesHash(ResultFileLines(result));
  const std::string hashText = TrackFileLines(t)[2];
  SaveTrackFile(dir.path(), t);
  EXPECT_EQ(ReadMatchingTrackFile(dir.path()), t);
  const std::string bytes = testdata::ReadFileBytes(TrackFilePath(dir.path()));
  EXPECT_TRUE(bytes.starts_with("1301\r\n2026/12/11\r\n" + hashText + "\r\n2;;30\r\n"));
  EXPECT_NE(bytes.find(";;\x93\x8C\x97\x6D\x90\xB8\x8D\x48\r\n"), std::string::npos);  // 東洋精工
  EXPECT_TRUE(bytes.ends_with("\x96\x6B\x97\xA4\r\n"));                                // 北陸

  struct Case {
    const char* what;
    void (*change)(ResultFile&);
  };
  // A different stock, a different newest day or any changed row text changes what the record is
  // matched against, so the record is no longer returned.
  const Case cases[] = {
      {"other stock", [](ResultFile& r) { r.picked.code = "1302"; }},
      {"other day", [](ResultFile& r) { r.newestDay = "2026/12/12"; }},
      {"other rows", [](ResultFile& r) { r.ranking100.group.forecast = "4"; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ResultFile changed = result;
    c.change(changed);
    SaveResultFile(dir.path(), changed);
    EXPECT_FALSE(ReadMatchingTrackFile(dir.path()));
  }
  // Without a result file, no record is shown at all.
  std::filesystem::remove(ResultFilePath(dir.path()));
  EXPECT_FALSE(ReadMatchingTrackFile(dir.path()));
}

}  // namespace
}  // namespace torivane
