// Shared set-up of the window tests: a fresh data folder, a form on it, and the message
// boxes recorded instead of shown.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QMessageBox>
#include <QSettings>
#include <QString>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/error_display.h"
#include "app/form1.h"
#include "base/textfile.h"
#include "market/market_model.h"
#include "tests/support/store_gen.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wait_until.h"

namespace torivane {

struct RecordedBox {
  QMessageBox::Icon icon;
  QString text;
};

class FormTest : public ::testing::Test {
 protected:
  void SetUp() override {
    WindowSettings()->clear();  // every test starts as a first start
    SetMessageBoxHook([this](QMessageBox::Icon icon, const QString& text) {
      boxes.push_back({icon, text});
    });
    // Questions are recorded like the other boxes and answered with `answerYes`.
    SetQuestionBoxHook([this](const QString& text) {
      boxes.push_back({QMessageBox::Question, text});
      return answerYes;
    });
  }
  void TearDown() override {
    form.reset();
    SetMessageBoxHook({});
    SetQuestionBoxHook({});
  }

  TForm1& MakeForm(StartOptions options = {}) {
    if (!options.dataDir) options.dataDir = dir.path();
    form = std::make_unique<TForm1>(options);
    return *form;
  }

  // A generated store of `stocks` stocks over `days` trading days ending 2026-12-11.
  market::Market WriteGeneratedStore(int stocks, int days, uint64_t seed = 7) {
    market::MarketParams params;
    params.stocks = stocks;
    params.days = days;
    params.seed = seed;
    market::Market market = market::GenerateMarket(params);
    dates = testdata::TradingDates(days, 2026, 12, 11);
    testdata::WriteStore(dir.path(), market, dates);
    return market;
  }

  void WritePageFile(const char* name, const Lines& lines) {
    std::filesystem::create_directories(dir.path() / "page");
    SaveLines(dir.path() / "page" / name, lines);
  }

  std::vector<RecordedBox> BoxesWith(QMessageBox::Icon icon) const {
    std::vector<RecordedBox> found;
    for (const RecordedBox& box : boxes)
      if (box.icon == icon) found.push_back(box);
    return found;
  }

  testdata::TempDir dir{"torivane-gui"};
  std::vector<std::string> dates;
  std::unique_ptr<TForm1> form;
  std::vector<RecordedBox> boxes;
  bool answerYes = false;
};

}  // namespace torivane
