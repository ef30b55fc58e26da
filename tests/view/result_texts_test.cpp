/*
 * Checks how ReadResultTexts turns the result file in a folder into the window's captions and
 * ranking texts. Each test writes lines from CompleteFile to ResultFilePath with SaveLines,
 * sometimes cut short or with one line replaced, then reads them back. A complete file sets every
 * text. A short file sets the captions it reaches and an error naming the first absent line. A
 * malformed line throws a runtime_error naming the file and the line. A missing file sets nothing,
 * while a folder in the file's place throws.
 */
#include "view/result_texts.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>
#include <string>

#include "base/textfile.h"
#include "predict/prediction_run.h"
#include "tests/support/temp_dir.h"

namespace torivane {
namespace {

using testdata::TempDir;

// A complete result file: picked stock 7203, rows with assorted rate texts.
Lines CompleteFile() {
  Lines lines = {"7203;;トヨタ自動車", "2026/11/30"};
  const char* rates[] = {"65", "12.345", "100", "69.3877563476563", "1.02040815353394",
                         "0",  "50",     "0.25"};
  // Each half adds 20 rows and a group line, so the file has 2 + 2 * 21 = 44 lines: the 20-day
  // group line at index 22 and the 100-day one at index 43.
  for (int half = 0; half < 2; ++half) {
    for (int r = 0; r < 20; ++r) {
      const std::string rate = rates[r % 8];
      // The fields are index;;20-day rate;;100-day rate;;20-day forecast;;100-day
      // forecast;;code;;name. For r = 3 these are rates "69.3877563476563" and "50" (offset three
      // in rates) and forecasts 4 and 1.
      lines.push_back(std::to_string(r) + ";;" + rate + ";;" + rates[(r + 3) % 8] + ";;" +
                      std::to_string(1 + r % 4) + ";;" + std::to_string(4 - r % 4) + ";;" +
                      std::to_string(1300 + half * 100 + r) + ";;銘柄" + std::to_string(half) +
                      "-" + std::to_string(r));
    }
    // A group line holds forecast;;rate;;third field, and the third field appears as the second
    // percentage of the caption, e.g. "50" becomes 50.0%.
    lines.push_back(half == 0 ? "3;;91.8367309570313;;50" : "2;;2.04081630706787;;100");
  }
  return lines;
}

TEST(ResultTextsTest, CompleteFileSetsEveryText) {
  TempDir dir;
  SaveLines(ResultFilePath(dir.path()), CompleteFile());
  const ResultTexts t = ReadResultTexts(dir.path());
  EXPECT_TRUE(t.fileExists);
  EXPECT_FALSE(t.error);
  EXPECT_EQ(t.pickedCaption, "銘柄 7203 トヨタ自動車   ( 2026/11/30 )");
  EXPECT_EQ(t.group20Caption, "最近20日分で予想 3   (的中率:91.8%,  50.0% )");
  EXPECT_EQ(t.group100Caption, "最近100日分で予想  2   (的中率:2.0%,  100.0% )");
  EXPECT_EQ(t.pickedCode, "7203");
  ASSERT_TRUE(t.rankingsSet);
  ASSERT_EQ(t.ranking20.size(), 20u);
  ASSERT_EQ(t.ranking100.size(), 20u);

  // Rate texts 65, 12.345, 100, 69.3877563476563, 1.02040815353394, 0, 50, 0.25.
  const char* shown[] = {"65.0", "12.3", "100.0", "69.4", "1.0", "0.0", "50.0", "0.3"};
  for (int r = 0; r < 20; ++r) {
    SCOPED_TRACE(r);
    const RankingRowTexts& row = t.ranking20[r];
    EXPECT_EQ(row.name, "銘柄0-" + std::to_string(r));
    // For r = 3 this expects "4  (69.4%)": forecast 4, then rate 69.3877563476563 rounded to one
    // decimal.
    EXPECT_EQ(row.window20, std::to_string(1 + r % 4) + "  (" + shown[r % 8] + "%)");
    EXPECT_EQ(row.window100, std::to_string(4 - r % 4) + "  (" + shown[(r + 3) % 8] + "%)");
    EXPECT_EQ(row.code, std::to_string(1300 + r));
    EXPECT_EQ(t.ranking100[r].code, std::to_string(1400 + r));
    EXPECT_EQ(t.ranking100[r].name, "銘柄1-" + std::to_string(r));
  }

  // A second read gives the same texts; lines past 43 change nothing.
  Lines longer = CompleteFile();
  // This goes at index 44, after the 100-day group line, the last one read.
  longer.push_back("9;;extra");
  SaveLines(ResultFilePath(dir.path()), longer);
  const ResultTexts again = ReadResultTexts(dir.path());
  EXPECT_EQ(again.group100Caption, t.group100Caption);
  EXPECT_EQ(again.ranking100.back().window100, t.ranking100.back().window100);
  EXPECT_FALSE(again.error);
}

// A short file sets the texts it reaches in order and reports the first missing line.
TEST(ResultTextsTest, ShortFileSetsWhatItReaches) {
  struct Case {
    int lines;
    bool pickedCaption, group20Caption;
    int missing;
  };
  // The missing value is the zero-based index of the first absent line in read order. Indices 0
  // and 1 come first, then 22, then 43, and rows only after that. So 2 lines report 22, and 30
  // lines report 43, not 30.
  const Case cases[] = {{0, false, false, 0},  {1, false, false, 1}, {2, true, false, 22},
                        {22, true, false, 22}, {23, true, true, 43}, {30, true, true, 43},
                        {43, true, true, 43}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lines);
    TempDir dir;
    Lines lines = CompleteFile();
    lines.resize(c.lines);
    SaveLines(ResultFilePath(dir.path()), lines);
    const ResultTexts t = ReadResultTexts(dir.path());
    EXPECT_TRUE(t.fileExists);
    EXPECT_EQ(t.pickedCaption.has_value(), c.pickedCaption);
    EXPECT_EQ(t.group20Caption.has_value(), c.group20Caption);
    EXPECT_FALSE(t.group100Caption);
    EXPECT_FALSE(t.pickedCode);
    EXPECT_FALSE(t.rankingsSet);
    EXPECT_TRUE(t.ranking20.empty());
    EXPECT_EQ(t.error,
              "リストのインデックスが範囲を超えています (" + std::to_string(c.missing) + ")");
  }
}

// A line that is not what a prediction run writes is damage, said with the file, the line
// and the way out, never shown as a row of "(0.0%)".
TEST(ResultTextsTest, DamagedLineIsAnErrorNamingFileAndLine) {
  struct Case {
    int line;
    std::string text;
  };
  const Case cases[] = {
      {1, "xx"},
      {1, ""},
      {2, "0;;;;65;;1;;2;;1300;;a"},
      {2, "0;;x;;65;;1;;2;;1300;;a"},
      {3, "1;;65;;100.5;;1;;2;;1300;;a"},
      {4, "2;;65;;-1;;1;;2;;1300;;a"},
      {5, "3;;65;;65;;0;;2;;1300;;a"},
      {6, "4;;65;;65;;1;;5;;1300;;a"},
      {7, ";;65;;65;;1;;2;;1300;;a"},
      {8, "\x01garbage"},
      {22, "3;;91.8;;"},
      {43, "x;;1;;2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    TempDir dir;
    Lines lines = CompleteFile();
    // Here c.line is a zero-based index, while the message must name line c.line + 1.
    lines[c.line] = c.text;
    SaveLines(ResultFilePath(dir.path()), lines);
    try {
      ReadResultTexts(dir.path());
      ADD_FAILURE() << "no error";
    } catch (const std::runtime_error& e) {
      const std::string what = e.what();
      EXPECT_NE(what.find(ResultFilePath(dir.path()).string()), std::string::npos) << what;
      EXPECT_NE(what.find(std::to_string(c.line + 1) + " 行目"), std::string::npos) << what;
      // The word "予想計算" names the prediction run as the way to write the file anew.
      EXPECT_NE(what.find("予想計算"), std::string::npos) << what;
    }
  }
}

TEST(ResultTextsTest, MissingFileSetsNothingAndUnreadableFileThrows) {
  TempDir dir;
  const ResultTexts none = ReadResultTexts(dir.path());
  EXPECT_FALSE(none.fileExists);
  EXPECT_FALSE(none.pickedCaption || none.error || none.rankingsSet);

  // A folder in the file's place exists but cannot be read as a file.
  std::filesystem::create_directory(ResultFilePath(dir.path()));
  EXPECT_THROW(ReadResultTexts(dir.path()), std::runtime_error);
}

}  // namespace
}  // namespace torivane
