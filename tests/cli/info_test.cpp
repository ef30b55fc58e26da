#include <gtest/gtest.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "base/textfile.h"
#include "tests/support/cli_run.h"
#include "tests/support/temp_dir.h"

namespace torivane {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono;

using testdata::CliRun;

CliRun RunCli(const std::string& arguments) {
  const testdata::TempDir scratch;
  return testdata::RunCli(scratch.path(), arguments);
}

std::string DateText(sys_days day) {
  const year_month_day ymd{day};
  char text[16];
  std::snprintf(text, sizeof text, "%04d/%02u/%02u", static_cast<int>(ymd.year()),
                static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()));
  return text;
}

// Trading days from `newest` back to `oldest`, newest first: the weekdays, less
// some holidays taken from the middle until `count` remain.
Lines TradingDays(sys_days newest, sys_days oldest, size_t count) {
  Lines lines;
  for (sys_days d = newest; d >= oldest; d -= days{1}) {
    const weekday wd{d};
    if (wd != Saturday && wd != Sunday) lines.push_back(DateText(d));
  }
  for (size_t i = 10; lines.size() > count; i += 7)
    lines.erase(lines.begin() + static_cast<long>(i));
  return lines;
}

TEST(CliInfo, PrintsDateRangeAndStockCount) {
  testdata::TempDir dir;
  fs::create_directory(dir.path() / "page");
  const Lines dates = TradingDays(sys_days{2026y / 12 / 15}, sys_days{2025y / 12 / 16}, 245);
  ASSERT_EQ(dates.size(), 245u);
  ASSERT_EQ(dates.front(), "2026/12/15");
  ASSERT_EQ(dates.back(), "2025/12/16");
  SaveLines(dir.path() / "page" / "ldate.dat", dates);
  SaveLines(dir.path() / "page" / "tcode.dat",
            {"1301;;極洋", "1332;;ニッスイ", "7203;;トヨタ自動車"});

  const CliRun r = RunCli("--data-dir '" + dir.path().string() + "' info");
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(
      r.out,
      "日付：       2025/12/16 - 2026/12/15    ( 245 日分 )\n銘柄数：     3\nデータフォルダ： " +
          dir.path().string() + "\n");
}

TEST(CliInfo, EmptyStoreSaysNoData) {
  testdata::TempDir dir;  // no page/ folder at all
  const CliRun r = RunCli("--data-dir '" + dir.path().string() + "' info");
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.out, "日付：       データなし    ( 0 日分 )\n銘柄数：     0\nデータフォルダ： " +
                       dir.path().string() + "\n");
  EXPECT_FALSE(fs::exists(dir.path() / "page"));  // reading creates nothing
}

#if defined(__linux__)
// A command that neither updates nor asks the keyring starts without the network, archive and
// keyring libraries (they cost most of a start): the loader's own log of the files it loads says
// so.
TEST(CliInfo, StartsWithoutNetworkArchiveOrKeyringLibraries) {
  testdata::TempDir dir;
  fs::create_directory(dir.path() / "page");
  SaveLines(dir.path() / "page" / "ldate.dat", {"2026/12/15"});
  SaveLines(dir.path() / "page" / "tcode.dat", {"1301;;極洋"});
  const testdata::TempDir scratch;
  for (const std::string& args :
       std::vector<std::string>{"--version", "--data-dir '" + dir.path().string() + "' info"}) {
    const CliRun r = testdata::RunCli(scratch.path(), args, "LD_DEBUG=files ");
    EXPECT_EQ(r.exitCode, 0) << args;
    EXPECT_NE(r.err.find("libc.so"), std::string::npos) << args;  // the log is there
    EXPECT_EQ(r.err.find("libcurl"), std::string::npos) << args;
    EXPECT_EQ(r.err.find("libsecret"), std::string::npos) << args;
    EXPECT_EQ(r.err.find("libzip"), std::string::npos) << args;
    EXPECT_EQ(r.err.find("libcrypto"), std::string::npos) << args;
  }
}
#endif

}  // namespace
}  // namespace torivane
