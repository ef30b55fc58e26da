// torivane-cli on a damaged store or result file: the damage is said, naming the file, and the
// command fails (exit 1) instead of printing figures from it.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "base/textfile.h"
#include "market/market_model.h"
#include "predict/result_file.h"
#include "store/store_files.h"
#include "store/store_stamp.h"
#include "tests/support/file_bytes.h"
#include "tests/support/store_gen.h"
#include "tests/support/temp_dir.h"

namespace torivane {
namespace {

namespace fs = std::filesystem;
using testdata::TempDir;

// Outcome of one CLI run: the exit code, or -1 when the process did not end by exiting, plus
// everything written to stdout and stderr.
struct CliRun {
  int exitCode;
  std::string out, err;
};

// Runs the CLI through the shell with --quiet on dataDir, sending stdout and stderr to files in a
// scratch folder and reading them back before that folder goes away.
CliRun RunCli(const fs::path& dataDir, const std::string& args) {
  TempDir scratch;
  const auto out = scratch.path() / "stdout.txt";
  const auto err = scratch.path() / "stderr.txt";
  const std::string command = "'" + std::string(TORIVANE_CLI_PATH) + "' --quiet --data-dir '" +
                              dataDir.string() + "' " + args + " >'" + out.string() + "' 2>'" +
                              err.string() + "'";
  // std::system returns a wait status, so the exit code is unpacked with WIFEXITED/WEXITSTATUS.
  const int status = std::system(command.c_str());
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, testdata::ReadFileBytes(out),
          testdata::ReadFileBytes(err)};
}

// Builds a 25-stock store of 30 trading days ending 2026/11/30; the fixed seed gives the same
// store on every run.
void MakeStore(const fs::path& dir) {
  market::MarketParams params;
  params.stocks = 25;
  params.days = 30;
  params.seed = 3;
  testdata::WriteStore(dir, market::GenerateMarket(params),
                       testdata::TradingDates(30, 2026, 11, 30));
}

TEST(CliDamagedStore, EachDamageFailsNamingItsFile) {
  TempDir dir;
  MakeStore(dir.path());
  // The untouched bytes of both store files are kept to build the damaged copies from.
  const std::string stock = testdata::ReadFileBytes(StockDatPath(dir.path()));
  const std::string days = testdata::ReadFileBytes(LdatePath(dir.path()));
  // This run proves the fresh store works and writes the result file that the garbled case
  // damages.
  ASSERT_EQ(RunCli(dir.path(), "predict --no-chance 1301").exitCode, 0);
  const Lines result = LoadLines(ResultFilePath(dir.path()));
  std::string flipped = stock;
  // The file keeps its size, but the lowest bit of byte 12 is flipped.
  flipped[12] ^= 1;

  struct Case {
    const char* what;
    fs::path file;      // replaced by `bytes`
    std::string bytes;  // then every command below fails naming `file`
    const char* commands[2];
  };
  Lines garbled = result;
  garbled[5] = "4;;x;;65;;1;;2;;1305;;a";
  std::string garbledBytes;
  for (const std::string& line : garbled) garbledBytes += Utf8ToCp932(line) + "\r\n";
  const Case cases[] = {
      {"day list of no dates",
       LdatePath(dir.path()),
       "2026/11/30\r\nxx\r\n",
       {"info", "predict 1301"}},
      {"day list rising", LdatePath(dir.path()), "2026/11/27\r\n2026/11/30\r\n", {"info", "scan"}},
      {"stock.dat cut",
       StockDatPath(dir.path()),
       stock.substr(0, stock.size() / 2),
       {"info", "predict --no-chance 1301"}},
      {"stock.dat changed", StockDatPath(dir.path()), flipped, {"predict 1301", "scan"}},
      {"result line garbled", ResultFilePath(dir.path()), garbledBytes, {"show", "show --csv"}},
  };
  // Each case damages one file, runs both commands, then restores the original bytes so the next
  // case starts from an undamaged store.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string before = testdata::ReadFileBytes(c.file);
    testdata::WriteFileBytes(c.file, c.bytes);
    for (const char* command : c.commands) {
      SCOPED_TRACE(command);
      const CliRun run = RunCli(dir.path(), command);
      EXPECT_EQ(run.exitCode, 1);
      EXPECT_EQ(run.out, "");
      EXPECT_NE(run.err.find(c.file.string()), std::string::npos) << run.err;
      // A damaged result file points to 予想計算 and a damaged store file points to データ更新.
      EXPECT_NE(run.err.find(c.file == ResultFilePath(dir.path()) ? "予想計算" : "データ更新"),
                std::string::npos)
          << run.err;
    }
    testdata::WriteFileBytes(c.file, before);
  }

  // A store from before the stamp was kept is read as it stands.
  fs::remove(StampPath(dir.path()));
  // With the stamp removed, the half-cut stock.dat is not reported and both commands succeed.
  testdata::WriteFileBytes(StockDatPath(dir.path()), stock.substr(0, stock.size() / 2));
  EXPECT_EQ(RunCli(dir.path(), "info").exitCode, 0);
  EXPECT_EQ(RunCli(dir.path(), "predict --no-chance 1301").exitCode, 0);
}

}  // namespace
}  // namespace torivane
