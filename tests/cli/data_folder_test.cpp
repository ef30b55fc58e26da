// Which data folder the programs use without --data-dir: the program's own folder while it
// runs from a folder it may write to, the user's data folder once it is installed.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "base/program_dir.h"
#include "base/textfile.h"
#include "market/market_model.h"
#include "market/quote_gen.h"
#include "store/store_files.h"
#include "tests/support/cli_run.h"
#include "tests/support/file_bytes.h"
#include "tests/support/temp_dir.h"

namespace torivane {
namespace {

namespace fs = std::filesystem;

// Sets an environment variable (or removes it for nullopt) for the life of the object.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const std::optional<std::string>& value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value)
      setenv(name, value->c_str(), 1);
    else
      unsetenv(name);
  }
  ~ScopedEnv() {
    if (old_)
      setenv(name_, old_->c_str(), 1);
    else
      unsetenv(name_);
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

TEST(DataFolder, InstalledMeansUnderUsrOrWithoutWriteBits) {
  testdata::TempDir dir;
  const fs::path writable = dir.path() / "writable";
  const fs::path readOnly = dir.path() / "read-only";
  fs::create_directory(writable);
  fs::create_directory(readOnly);
  fs::permissions(readOnly,
                  fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                  fs::perm_options::remove);
  const struct {
    fs::path dir;
    bool installed;
  } cases[] = {
      {"/usr/bin", true},
      {"/usr/local/bin", true},
      {writable, false},
      {readOnly, true},  // also when run by root, who could write there all the same
      {"/usr/../" / writable.relative_path(), false},  // judged by where the folder really is
      {dir.path() / "missing", true},
  };
  for (const auto& c : cases) EXPECT_EQ(IsInstalledDir(c.dir), c.installed) << c.dir;
  fs::permissions(readOnly, fs::perms::owner_write, fs::perm_options::add);
}

TEST(DataFolder, UserDataFolderFollowsXdgDataHomeElseHome) {
  const struct {
    std::optional<std::string> xdg;
    fs::path expected;
  } cases[] = {
      {"/xdg/data", "/xdg/data/torivane"},
      {std::nullopt, "/home/u/.local/share/torivane"},
      {"", "/home/u/.local/share/torivane"},
      {"relative/data", "/home/u/.local/share/torivane"},  // only an absolute path counts
  };
  ScopedEnv home("HOME", "/home/u");
  for (const auto& c : cases) {
    ScopedEnv xdg("XDG_DATA_HOME", c.xdg);
    EXPECT_EQ(UserDataDir(), c.expected) << c.xdg.value_or("(unset)");
  }
}

// The tool copied into a folder of its own, run without --data-dir.
class CliCopyTest : public ::testing::Test {
 protected:
  // Copies the tool into bin/, read-only or not, and runs it with XDG_DATA_HOME and HOME
  // pointing into the scratch folder. Returns the exit code; stdout lands in out_.
  int Run(bool readOnlyFolder, const std::string& args) {
    if (!fs::exists(bin_ / "torivane-cli")) {
      fs::create_directory(bin_);
      fs::copy_file(TORIVANE_CLI_PATH, bin_ / "torivane-cli");
      if (readOnlyFolder) {
        fs::permissions(bin_,
                        fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                        fs::perm_options::remove);
      }
    }
    const testdata::CliRun run = testdata::RunProgram(
        bin_ / "torivane-cli", args, dir_.path(),
        "XDG_DATA_HOME='" + xdg_.string() + "' HOME='" + (dir_.path() / "home").string() + "' ");
    out_ = run.out;
    return run.exitCode;
  }
  ~CliCopyTest() override {
    if (fs::exists(bin_)) fs::permissions(bin_, fs::perms::owner_all, fs::perm_options::add);
  }

  testdata::TempDir dir_{"torivane-data-folder"};
  fs::path bin_ = dir_.path() / "bin";
  fs::path xdg_ = dir_.path() / "xdg";
  std::string out_;
};

TEST_F(CliCopyTest, InstalledCopyKeepsTheStoreInTheUserDataFolder) {
  market::MarketParams params;
  params.stocks = 12;
  const std::chrono::year_month_day runDate{std::chrono::year(2024), std::chrono::month(6),
                                            std::chrono::day(3)};
  market::WriteMarketYear(dir_.path() / "www" / "k_data", runDate, params);
  const std::string url = "file://" + (dir_.path() / "www" / "k_data").string() + "/";

  ASSERT_EQ(Run(true, "--quiet --quote-url '" + url + "' update --date 2024-06-03"), 0);
  const fs::path data = xdg_ / "torivane";
  EXPECT_TRUE(fs::is_regular_file(StockDatPath(data)));
  EXPECT_EQ(LoadLinesIfExists(TcodePath(data)).size(), 12u);
  EXPECT_FALSE(fs::exists(bin_ / "page"));

  ASSERT_EQ(Run(true, "info"), 0);
  EXPECT_TRUE(out_.ends_with("\n銘柄数：     12\nデータフォルダ： " + data.string() + "\n"))
      << out_;
}

TEST_F(CliCopyTest, CopyInAWritableFolderKeepsUsingItsFolder) {
  ASSERT_EQ(Run(false, "info"), 0);
  EXPECT_TRUE(out_.ends_with("\nデータフォルダ： " + bin_.string() + "\n")) << out_;
  EXPECT_FALSE(fs::exists(xdg_));
}

// Every command but update refuses a data folder that does not exist instead of showing an
// empty store; update makes it.
TEST(DataFolder, MissingFolderIsAnErrorExceptForUpdate) {
  testdata::TempDir dir;
  const fs::path missing = dir.path() / "no" / "such";
  const auto run = [&](const std::string& args) {
    const std::string cmd = "'" + std::string(TORIVANE_CLI_PATH) + "' --data-dir '" +
                            missing.string() + "' " + args + " >/dev/null 2>'" +
                            (dir.path() / "err").string() + "'";
    const int status = std::system(cmd.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  };
  for (const char* args : {"info", "show", "show --csv", "predict 1301", "scan"}) {
    SCOPED_TRACE(args);
    EXPECT_EQ(run(args), 1);
    EXPECT_NE(testdata::ReadFileBytes(dir.path() / "err")
                  .find("データフォルダがありません: " + missing.string()),
              std::string::npos);
    EXPECT_FALSE(fs::exists(missing));
  }
  market::MarketParams params;
  params.stocks = 12;
  const std::chrono::year_month_day runDate{std::chrono::year(2024), std::chrono::month(6),
                                            std::chrono::day(3)};
  market::WriteMarketYear(dir.path() / "www" / "k_data", runDate, params);
  EXPECT_EQ(run("--quiet --quote-url 'file://" + (dir.path() / "www" / "k_data").string() +
                "/' update --date 2024-06-03"),
            0);
  EXPECT_TRUE(fs::is_regular_file(StockDatPath(missing)));
  EXPECT_EQ(run("info"), 0);
}

}  // namespace
}  // namespace torivane
