// torivane-cli's own options: --version, and an option it does not know.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <regex>
#include <string>

#include "tests/support/file_bytes.h"
#include "tests/support/temp_dir.h"

namespace torivane {
namespace {

TEST(CliOptions, VersionAndUnknownOption) {
  testdata::TempDir dir;
  const auto run = [&](const std::string& args, std::string& out, std::string& err) {
    const std::string cmd = std::string("'") + TORIVANE_CLI_PATH + "' " + args + " >'" + (dir.path() / "out").string() +
                            "' 2>'" + (dir.path() / "err").string() + "'";
    const int status = std::system(cmd.c_str());
    out = testdata::ReadFileBytes(dir.path() / "out");
    err = testdata::ReadFileBytes(dir.path() / "err");
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  };
  std::string out, err;
  EXPECT_EQ(run("--version", out, err), 0);
  EXPECT_TRUE(std::regex_match(out, std::regex("torivane-cli [0-9]+\\.[0-9]+\\.[0-9]+\n"))) << out;

  EXPECT_EQ(run("--data-dir '" + dir.path().string() + "' --bogus info", out, err), 2);
  EXPECT_EQ(out, "");
  EXPECT_EQ(err, "torivane-cli: 不明なオプションです: --bogus (--help を参照)\n");
}

}  // namespace
}  // namespace torivane
