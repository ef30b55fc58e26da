// A result read once with its chance figures and record, each checked against the lines read.
#include "predict/stored_result.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "base/textfile.h"
#include "tests/support/temp_dir.h"

namespace torivane {
namespace {

using testdata::TempDir;

ResultFile SampleResult() {
  ResultFile result;
  result.picked = {"1301", "日本製紙"};
  result.newestDay = "2026/12/11";
  for (ResultRanking* ranking : {&result.ranking20, &result.ranking100}) {
    for (int r = 0; r < kRankingRows; ++r)
      ranking->rows.push_back(
          {std::to_string(r), "50", "69.3877563476563", "1", "4", {"1400", "x"}});
    ranking->group = {"3", "91.8367309570313", "0"};
  }
  return result;
}

// The folder with the sample result, its chance figures and its record, all belonging together.
struct Folder {
  TempDir dir;
  ResultFile result = SampleResult();
  ChanceFile chance;
  TrackFile track;
  Folder() {
    SaveResultFile(dir.path(), result);
    const uint64_t hash = ResultLinesHash(ResultFileLines(result));
    chance = {"1301", "2026/12/11", hash, {{60, 50, 55}, {70, 60, 65}, 200}, 3};
    track = {"1301",
             "2026/12/11",
             hash,
             30,
             {{"2026/12/11", 3, 1, 2, {"1302", "y"}}},
             {{"2026/12/11", 1, 4, 2, {"1303", "z"}}}};
    SaveChanceFile(dir.path(), chance);
    SaveTrackFile(dir.path(), track);
  }
};

TEST(StoredResultTest, ReadsTheResultWithTheFilesThatBelongToIt) {
  Folder f;
  const std::optional<StoredResult> stored = ReadStoredResult(f.dir.path());
  ASSERT_TRUE(stored);
  EXPECT_TRUE(stored->Whole());
  // The counts behind the stored rate texts come with the rows.
  const ResultRow& row = stored->result.file.ranking20.rows[0];
  EXPECT_EQ(row.hits20, 49);
  EXPECT_EQ(row.hits100, 68);
  EXPECT_EQ(stored->result.file.ranking100.group.hits20, 90);
  EXPECT_EQ(stored->result.file.ranking100.group.hits100, 0);
  EXPECT_EQ(stored->chance, f.chance);
  EXPECT_EQ(stored->track, f.track);
  EXPECT_FALSE(stored->chanceDamage);
  EXPECT_FALSE(stored->trackDamage);

  std::filesystem::remove(ResultFilePath(f.dir.path()));
  EXPECT_FALSE(ReadStoredResult(f.dir.path()));
}

TEST(StoredResultTest, DamagedFilesAreSaidAndStaleOrMissingOnesLeftOut) {
  struct Case {
    const char* what;
    Lines chanceLines;  // empty: the file removed
    bool damaged;
  };
  const Case cases[] = {
      {"missing", {}, false},
      {"cut short", {"1301", "2026/12/11"}, true},
      {"a count not a number", {"1301", "2026/12/11", "", "200", "x;;1;;1", "1;;1;;1"}, true},
      // Its first lines name another result: it is merely not shown.
      {"stale", {"1301", "2026/12/10", "0123456789abcdef", "200", "1;;1;;1", "1;;1;;1"}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Folder f;
    const std::filesystem::path path = ChanceFilePath(f.dir.path());
    if (c.chanceLines.empty()) {
      std::filesystem::remove(path);
    } else {
      Lines lines = c.chanceLines;
      if (lines.size() > 2 && lines[2].empty())
        lines[2] = ResultHashText(ResultLinesHash(ResultFileLines(f.result)));
      SaveLines(path, lines);
    }
    const StoredResult stored = *ReadStoredResult(f.dir.path());
    EXPECT_FALSE(stored.chance);
    EXPECT_EQ(stored.chanceDamage,
              c.damaged ? std::optional<std::string>("偶然水準ファイル \"" + path.string() +
                                                     "\" が読めません (ファイルが壊れています)")
                        : std::nullopt);
    EXPECT_EQ(stored.track, f.track);  // the record does not depend on the figures
  }

  // A short result file has neither figures nor record, nor damage to say.
  Folder f;
  Lines lines = ResultFileLines(f.result);
  lines.resize(30);
  SaveLines(ResultFilePath(f.dir.path()), lines);
  SaveLines(TrackFilePath(f.dir.path()), {"x"});
  const StoredResult shortResult = *ReadStoredResult(f.dir.path());
  EXPECT_FALSE(shortResult.Whole());
  EXPECT_EQ(shortResult.result.lineCount, 30);
  EXPECT_FALSE(shortResult.chance || shortResult.track || shortResult.chanceDamage ||
               shortResult.trackDamage);

  // A damaged line of the result file is its error, as ReadResultFile gives it.
  lines = ResultFileLines(f.result);
  lines[5] = "x";
  SaveLines(ResultFilePath(f.dir.path()), lines);
  EXPECT_THROW(ReadStoredResult(f.dir.path()), std::runtime_error);
}

}  // namespace
}  // namespace torivane
