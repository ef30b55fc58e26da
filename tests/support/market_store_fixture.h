// A test fixture over a store of a simulated market: 60 stocks (seed 5) over 250 trading
// days up to 2026/12/11, written in a scratch folder, with the store's lists as read back.
// Header only, so that the test support library needs no GoogleTest.
#pragma once

#include <gtest/gtest.h>

#include "market/market_model.h"
#include "store/stock_list.h"
#include "tests/support/store_gen.h"
#include "tests/support/temp_dir.h"

namespace torivane::testdata {

class MarketStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    market::MarketParams params;
    params.stocks = 60;
    params.seed = 5;
    WriteStore(dir.path(), market::GenerateMarket(params), TradingDates(250, 2026, 12, 11));
    lists = LoadStoreLists(dir.path());
  }

  TempDir dir;
  StoreLists lists;
};

}  // namespace torivane::testdata
