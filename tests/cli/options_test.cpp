// torivane-cli's own options: --version, --help, an empty --data-dir, and what it does not know.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <regex>
#include <string>

#include "base/program_dir.h"
#include "tests/support/cli_run.h"
#include "tests/support/file_bytes.h"
#include "tests/support/temp_dir.h"

namespace torivane {
namespace {

TEST(CliOptions, VersionUnknownOptionsEmptyDataDirAndHelp) {
  testdata::TempDir dir;
  const testdata::TempDir scratch;
  const auto run = [&](const std::string& args, std::string& out, std::string& err) {
    const testdata::CliRun r = testdata::RunCli(scratch.path(), args);
    out = r.out;
    err = r.err;
    return r.exitCode;
  };
  std::string out, err;
  EXPECT_EQ(run("--version", out, err), 0);
  EXPECT_TRUE(std::regex_match(out, std::regex("torivane-cli [0-9]+\\.[0-9]+\\.[0-9]+\n"))) << out;

  EXPECT_EQ(run("--data-dir '" + dir.path().string() + "' --bogus info", out, err), 2);
  EXPECT_EQ(out, "");
  EXPECT_EQ(err, "torivane-cli: 不明なオプションです: --bogus (--help を参照)\n");

  // An empty data folder name is refused with the window program's words.
  EXPECT_EQ(run("--data-dir '' info", out, err), 2);
  EXPECT_EQ(err, std::string("torivane-cli: ") + kEmptyDataDirError + "\n");
  EXPECT_EQ(run("--data-dir '" + dir.path().string() + "' bogus", out, err), 2);
  EXPECT_EQ(err, "torivane-cli: 不明なコマンドです: bogus (--help を参照)\n");

  // --help lists every exit code.
  EXPECT_EQ(run("--help", out, err), 0);
  for (const char* code : {"  0 ", "  1 ", "  2 ", "  3 ", "  4 ", "  5 ", "  130 "})
    EXPECT_NE(out.find(std::string("\n") + code), std::string::npos) << code;
}

}  // namespace
}  // namespace torivane
