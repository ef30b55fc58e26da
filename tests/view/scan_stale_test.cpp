#include <gtest/gtest.h>

#include "view/scan_texts.h"

namespace torivane {
namespace {

// A saved scan says when the store it was computed from has been replaced since; without a
// generation on either side nothing is said.
TEST(ScanStaleText, SaysOnlyWhenBothGenerationsAreKnownAndDiffer) {
  struct Case {
    uint64_t scan, store;
    bool stale;
  };
  for (const Case& c :
       {Case{5, 5, false}, Case{5, 6, true}, Case{0, 6, false}, Case{5, 0, false}}) {
    ScanFile scan;
    scan.generation = c.scan;
    EXPECT_EQ(ScanStaleText(scan, c.store).empty(), !c.stale) << c.scan << " " << c.store;
  }
  ScanFile scan;
  scan.generation = 1;
  EXPECT_NE(ScanStaleText(scan, 2).find("スキャン実行"), std::string::npos);
}

}  // namespace
}  // namespace torivane
