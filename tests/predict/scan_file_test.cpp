// The market scan run on a generated store and the scan file it keeps.
#include "predict/scan_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>
#include <string>

#include "predict/lead_scan.h"
#include "predict/market_scan.h"
#include "predict/scan_run.h"
#include "store/series.h"
#include "store/store_files.h"
#include "store/store_stamp.h"
#include "tests/support/market_store_fixture.h"

namespace torivane {
namespace {

using ScanRunTest = testdata::MarketStoreTest;

TEST_F(ScanRunTest, ScanIsKeptAndReadBack) {
  int reports = 0, lastDone = 0, lastTotal = 0;
  RunControl control;
  control.progress = [&](const RunProgress& p) {
    ++reports;
    lastDone = p.done, lastTotal = p.total;
  };
  const ScanOutcome outcome = RunMarketScan(dir.path(), lists.stocks, lists.days, control);
  ASSERT_EQ(outcome.status, ScanStatus::kDone);
  const ScanFile& scan = *outcome.scan;
  EXPECT_EQ(scan.newestDay, lists.days[0]);
  EXPECT_EQ(scan.stockCount, 60);
  const std::vector<DaySeries> series = LoadAllSeries(dir.path(), 60);
  int full = 0;
  for (const DaySeries& s : series) full += HasFullHistory(s.price.data()) ? 1 : 0;
  EXPECT_EQ(scan.rotations, ScanRotations(full));
  EXPECT_EQ(static_cast<int>(scan.rows.size()), full);
  EXPECT_EQ(reports, full);
  EXPECT_EQ(lastDone, full);
  EXPECT_EQ(lastTotal, full);
  EXPECT_EQ(ReadScanFile(dir.path()), scan);
  // The scan names the store it comes from; a file from before that reads as generation 0.
  EXPECT_EQ(scan.generation, lists.stamp->generation);
  Lines withoutGeneration = ScanFileLines(scan);
  withoutGeneration[1].erase(withoutGeneration[1].rfind(";;"));
  ScanFile noGeneration = scan;
  noGeneration.generation = 0;
  EXPECT_EQ(ReadScanLines(withoutGeneration), noGeneration);
  EXPECT_GT(scan.tested, full / 2);
  EXPECT_EQ(scan.leadRotations, LeadRotations(scan.tested));
  // Marked first, then by rising q-value, untested stocks last.
  int marked = 0;
  for (size_t i = 0; i < scan.rows.size(); ++i) {
    const ScanFileRow& b = scan.rows[i];
    EXPECT_EQ(b.q.has_value(), static_cast<int>(i) < scan.tested) << i;
    if (b.q) {
      EXPECT_FALSE(b.leaderCode.empty()) << i;
    }
    // A lead's direction for every stock with a mark or a flag, none for the others.
    EXPECT_EQ(b.leadSign != 0, b.marked || b.thin) << i;
    if (!b.q) continue;
    marked += b.marked;
    EXPECT_EQ(b.marked, *b.q <= kLeadFdr);
    if (i > 0) {
      EXPECT_LE(*scan.rows[i - 1].q, *b.q) << i;
    }
  }
  EXPECT_GT(marked, 0);                 // the market's copying followers
  EXPECT_EQ(scan.rows[0].leadSign, 1);  // a copying follower moves with its leader
  // A file written before the direction was kept (no last field) reads with it unknown.
  Lines withoutSign = ScanFileLines(scan);
  ScanFile noSign = scan;
  for (size_t i = 2; i < withoutSign.size(); ++i) {
    withoutSign[i].erase(withoutSign[i].rfind(";;"));
    noSign.rows[i - 2].leadSign = 0;
  }
  EXPECT_EQ(ReadScanLines(withoutSign), noSign);
  Lines badSign = ScanFileLines(scan);
  badSign[2] += "2";
  EXPECT_FALSE(ReadScanLines(badSign));

  Lines broken = ScanFileLines(scan);
  broken[2] = "1301;;x;;y";
  SaveLines(ScanFilePath(dir.path()), broken);
  EXPECT_THROW(ReadScanFile(dir.path()), std::runtime_error);
  // A file of the earlier layout asks for a new scan.
  const Lines earlier{"2026/12/11", "19;;60",
                      "1301;;あおば;;1302;;昭和;;80;;63;;2;;60;;1302;;昭和;;82;;61;;3;;58"};
  SaveLines(ScanFilePath(dir.path()), earlier);
  try {
    ReadScanFile(dir.path());
    ADD_FAILURE() << "an earlier scan file was read";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find("以前の形式"), std::string::npos) << e.what();
  }
  std::filesystem::remove(ScanFilePath(dir.path()));
  EXPECT_FALSE(ReadScanFile(dir.path()));
}

}  // namespace
}  // namespace torivane
