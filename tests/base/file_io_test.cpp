#include "base/file_io.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <filesystem>
#include <functional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/support/expect_error.h"
#include "tests/support/file_bytes.h"
#include "tests/support/temp_dir.h"

namespace torivane {
namespace {

using testdata::ExpectErrorNaming;
using testdata::FolderNames;

namespace fs = std::filesystem;

TEST(FileIo, WriteAtomicReplacesTheWholeFileAndLeavesNoTemporary) {
  testdata::TempDir dir;
  const fs::path file = dir.path() / "cresult.dat";
  testdata::WriteFileBytes(file, std::string(5000, 'o'));
  WriteFileAtomic(file, "new");
  EXPECT_EQ(testdata::ReadFileBytes(file), "new");
  WriteFileAtomic(file, "");
  EXPECT_EQ(testdata::ReadFileBytes(file), "");
  EXPECT_EQ(FolderNames(dir.path()), std::vector<std::string>{"cresult.dat"});
}

TEST(FileIo, FailedWriteAtomicLeavesTheOldFileAndNoTemporary) {
  testdata::TempDir dir;
  // A non-empty folder in the target's place: the temporary is written, the rename fails.
  const fs::path target = dir.path() / "cresult.dat";
  fs::create_directories(target / "inside");
  ExpectErrorNaming([&] { WriteFileAtomic(target, "new"); }, target);
  EXPECT_TRUE(fs::is_directory(target / "inside"));
  EXPECT_EQ(FolderNames(dir.path()), std::vector<std::string>{"cresult.dat"});
  // No folder to write in.
  const fs::path nowhere = dir.path() / "missing" / "x.dat";
  ExpectErrorNaming([&] { WriteFileAtomic(nowhere, "new"); }, nowhere);
}

TEST(FileIo, ReadFileTellsMissingFromUnreadable) {
  testdata::TempDir dir;
  const fs::path file = dir.path() / "a.dat";
  testdata::WriteFileBytes(file, std::string("a\0b", 3));
  EXPECT_EQ(ReadFile(file), std::string("a\0b", 3));
  EXPECT_EQ(ReadFileIfExists(file), std::string("a\0b", 3));

  const fs::path missing = dir.path() / "none.dat";
  EXPECT_EQ(ReadFileIfExists(missing), std::nullopt);
  EXPECT_EQ(ReadFileIfExists(file / "below"), std::nullopt);  // a file as a folder: nothing there
  ExpectErrorNaming([&] { ReadFile(missing); }, missing);

  // Things that are there but cannot be read as a file: a folder and a pipe (which must
  // not wait for a writer).
  const fs::path folder = dir.path() / "folder.dat";
  fs::create_directory(folder);
  const fs::path fifo = dir.path() / "fifo.dat";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  for (const fs::path& p : {folder, fifo}) {
    ExpectErrorNaming([&] { ReadFile(p); }, p);
    ExpectErrorNaming([&] { ReadFileIfExists(p); }, p);
    ExpectErrorNaming([&] { FileReader::OpenIfExists(p); }, p);
  }
}

TEST(FileIo, FileSizeIfExists) {
  testdata::TempDir dir;
  const fs::path file = dir.path() / "a.zip";
  EXPECT_EQ(FileSizeIfExists(file), std::nullopt);
  testdata::WriteFileBytes(file, "12345");
  EXPECT_EQ(FileSizeIfExists(file), 5u);
  EXPECT_EQ(FileSizeIfExists(dir.path()), std::nullopt);
}

TEST(FileIo, LockIsHeldOnceAtATime) {
  testdata::TempDir dir;
  const fs::path lockFile = dir.path() / "update.lock";
  {
    const FolderLock first(lockFile, "busy");
    try {
      const FolderLock second(lockFile, "busy");
      ADD_FAILURE() << "the lock was taken twice";
    } catch (const std::runtime_error& e) {
      EXPECT_EQ(std::string(e.what()), "busy");
    }
    EXPECT_EQ(FolderLock::TryAcquire(lockFile), std::nullopt);
  }
  EXPECT_NE(FolderLock::TryAcquire(lockFile), std::nullopt);  // released with its holder
  ExpectErrorNaming([&] { FolderLock(dir.path() / "no" / "x.lock", "busy"); },
                    dir.path() / "no" / "x.lock");
}

// Only a lock held elsewhere is "busy"; any other failure of the lock call names its cause.
TEST(FileIo, LockFailuresOtherThanBusyNameTheirCause) {
  testdata::TempDir dir;
  const fs::path lockFile = dir.path() / "update.lock";
  SetLockCallForTest([](int, int) {
    errno = ENOLCK;
    return -1;
  });
  try {
    const FolderLock lock(lockFile, "busy");
    ADD_FAILURE() << "locked although the lock call failed";
  } catch (const std::runtime_error& e) {
    const std::string text = e.what();
    EXPECT_NE(text, "busy");
    EXPECT_NE(text.find(lockFile.string()), std::string::npos) << text;
    EXPECT_NE(text.find(SystemErrorText(ENOLCK)), std::string::npos) << text;
  }
  EXPECT_THROW(FolderLock::TryAcquire(lockFile), std::runtime_error);
  SetLockCallForTest(nullptr);
  EXPECT_NE(FolderLock::TryAcquire(lockFile), std::nullopt);
}

// Three files replaced as one: a.dat and b.dat have old versions, c.dat is new.
struct CommitFolder {
  CommitFolder() {
    testdata::WriteFileBytes(targets_[0], "old a");
    testdata::WriteFileBytes(targets_[1], "old b");
    for (const fs::path& t : targets_)
      testdata::WriteFileBytes(NewPathOf(t), "new " + t.filename().string());
  }

  // "old", "new", or what else the three targets hold.
  std::string State() const {
    const auto bytes = [](const fs::path& p) {
      return fs::exists(p) ? testdata::ReadFileBytes(p) : std::string("-");
    };
    const std::string a = bytes(targets_[0]), b = bytes(targets_[1]), c = bytes(targets_[2]);
    if (a == "old a" && b == "old b" && c == "-") return "old";
    if (a == "new a.dat" && b == "new b.dat" && c == "new c.dat") return "new";
    return a + "|" + b + "|" + c;
  }

  testdata::TempDir dir_;
  fs::path record_ = dir_.path() / "commit.rec";
  std::vector<fs::path> targets_ = {dir_.path() / "a.dat", dir_.path() / "b.dat",
                                    dir_.path() / "c.dat"};
};

class CommitTest : public ::testing::Test, protected CommitFolder {
 protected:
  ~CommitTest() override { SetCommitStepHookForTest(nullptr); }
};

TEST_F(CommitTest, ReplacesEveryFileAndLeavesNothingElse) {
  CommitNewFiles(record_, targets_);
  EXPECT_EQ(State(), "new");
  EXPECT_EQ(FolderNames(dir_.path()), (std::vector<std::string>{"a.dat", "b.dat", "c.dat"}));
  EXPECT_FALSE(RecoverCommit(record_));
  EXPECT_EQ(State(), "new");
}

int g_crashAtStep = -1;

// A crash at every step (the process ends there, as if killed) leaves, after recovery, either
// the old files or the new ones, whole.
TEST_F(CommitTest, CrashAtAnyStepLeavesOldOrNewAfterRecovery) {
  std::set<std::string> seen;
  for (int step = 0;; ++step) {
    SCOPED_TRACE("crash before step " + std::to_string(step));
    CommitFolder fresh;
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      g_crashAtStep = step;
      SetCommitStepHookForTest([](int at) {
        if (at == g_crashAtStep) ::_exit(42);
      });
      try {
        CommitNewFiles(fresh.record_, fresh.targets_);
      } catch (...) {
        ::_exit(1);
      }
      ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    const int code = WEXITSTATUS(status);
    ASSERT_TRUE(code == 42 || code == 0) << code;
    RecoverCommit(fresh.record_);
    EXPECT_FALSE(fs::exists(fresh.record_));
    const std::string state = fresh.State();
    EXPECT_TRUE(state == "old" || state == "new") << state;
    seen.insert(state);
    RecoverCommit(fresh.record_);  // a second recovery changes nothing
    EXPECT_EQ(fresh.State(), state);
    if (code == 0) break;  // ran through: every step has been tried
    ASSERT_LT(step, 50);
  }
  EXPECT_EQ(seen, (std::set<std::string>{"old", "new"}));
}

// Recovery also finishes a roll-back that a crash cut short: a.dat already back, b.dat not.
TEST_F(CommitTest, RecoveryAfterAHalfDoneRollBack) {
  testdata::WriteFileBytes(OldPathOf(targets_[1]), "old b");
  testdata::WriteFileBytes(targets_[0], "old a");
  testdata::WriteFileBytes(targets_[1], "new b.dat");
  testdata::WriteFileBytes(targets_[2], "new c.dat");
  fs::remove(NewPathOf(targets_[0]));
  testdata::WriteFileBytes(record_, "commit\nreplace a.dat\nreplace b.dat\ncreate c.dat\nend\n");
  EXPECT_TRUE(RecoverCommit(record_));
  EXPECT_EQ(State(), "old");
  EXPECT_EQ(FolderNames(dir_.path()), (std::vector<std::string>{"a.dat", "b.dat"}));
}

TEST_F(CommitTest, FailuresLeaveTheOldFiles) {
  // A rename that fails after the record is written rolls back what was renamed before it.
  static fs::path doomed;
  doomed = NewPathOf(targets_[1]);
  SetCommitStepHookForTest([](int) {
    // Once a.dat.new is in place, b.dat.new goes missing.
    if (!fs::exists(NewPathOf(doomed.parent_path() / "a.dat"))) fs::remove(doomed);
  });
  ExpectErrorNaming([&] { CommitNewFiles(record_, targets_); }, targets_[1]);
  SetCommitStepHookForTest(nullptr);
  EXPECT_EQ(State(), "old");
  EXPECT_EQ(FolderNames(dir_.path()), (std::vector<std::string>{"a.dat", "b.dat"}));

  // A folder in a target's place: nothing is replaced.
  for (const fs::path& t : targets_)
    testdata::WriteFileBytes(NewPathOf(t), "new " + t.filename().string());
  fs::remove(targets_[1]);
  fs::create_directories(targets_[1] / "inside");
  ExpectErrorNaming([&] { CommitNewFiles(record_, targets_); }, targets_[1]);
  EXPECT_EQ(testdata::ReadFileBytes(targets_[0]), "old a");
  EXPECT_TRUE(fs::is_directory(targets_[1] / "inside"));
  EXPECT_FALSE(fs::exists(targets_[2]));
  EXPECT_FALSE(fs::exists(record_));
  EXPECT_FALSE(fs::exists(OldPathOf(targets_[0])));
}

TEST_F(CommitTest, DamagedRecordIsAnError) {
  for (const std::string text :
       {"commit\nreplace a.dat\n", "commit\nreplace ../x\nend\n", "junk"}) {
    testdata::WriteFileBytes(record_, text);
    ExpectErrorNaming([&] { RecoverCommit(record_); }, record_);
  }
}

TEST(GetFileSize, TellsSizeOrMissing) {
  testdata::TempDir dir;
  const fs::path file = dir.path() / "T200501.zip";
  EXPECT_EQ(GetFileSize(file), -1);
  testdata::WriteFileBytes(file, "");
  EXPECT_EQ(GetFileSize(file), 0);
  testdata::WriteFileBytes(file, "0123456789");
  EXPECT_EQ(GetFileSize(file), 10);

  fs::create_symlink(file, dir.path() / "link");
  EXPECT_EQ(GetFileSize(dir.path() / "link"), 10);
  fs::create_symlink(dir.path() / "nowhere", dir.path() / "dangling");
  EXPECT_EQ(GetFileSize(dir.path() / "dangling"), -1);
  EXPECT_EQ(GetFileSize(dir.path()), -1);  // a folder is no file
}

TEST(GetFileSize, KeepsTheLow32BitsOfAHugeSize) {
  testdata::TempDir dir;
  const fs::path file = dir.path() / "sparse";
  testdata::WriteFileBytes(file, "");
  std::error_code ec;
  fs::resize_file(file, (uint64_t{1} << 32) + 5, ec);
  if (ec) GTEST_SKIP() << "no sparse files here: " << ec.message();
  EXPECT_EQ(GetFileSize(file), 5);
  fs::resize_file(file, uint64_t{1} << 31);
  EXPECT_EQ(GetFileSize(file), INT32_MIN);
}

TEST(GetFileSize, ThrowsWhenAnExistingFileCannotBeOpened) {
  // A socket exists in the file system but refuses to be opened, even for root.
  testdata::TempDir dir;
  const fs::path path = dir.path() / "held";
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(fd, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  ASSERT_LT(path.string().size(), sizeof addr.sun_path);
  std::strcpy(addr.sun_path, path.c_str());
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  try {
    GetFileSize(path);
    ADD_FAILURE() << "no exception";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find(path.string()), std::string::npos) << e.what();
  }
  ::close(fd);
}

}  // namespace
}  // namespace torivane
