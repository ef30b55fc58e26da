#include "base/file_io.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/support/file_bytes.h"
#include "tests/support/temp_dir.h"

namespace torivane {
namespace {

namespace fs = std::filesystem;

std::vector<std::string> FolderNames(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

void ExpectErrorNaming(const std::function<void()>& f, const fs::path& path) {
  try {
    f();
    ADD_FAILURE() << "no exception for " << path;
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find(path.string()), std::string::npos) << e.what();
  }
}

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

TEST(FileIo, CommitNewFilesRenamesEveryNewFileIntoPlace) {
  testdata::TempDir dir;
  const std::vector<fs::path> targets = {dir.path() / "a.dat", dir.path() / "b.dat"};
  testdata::WriteFileBytes(targets[0], "old a");
  for (const fs::path& t : targets) testdata::WriteFileBytes(NewPathOf(t), "new " + t.filename().string());
  CommitNewFiles(targets);
  EXPECT_EQ(testdata::ReadFileBytes(targets[0]), "new a.dat");
  EXPECT_EQ(testdata::ReadFileBytes(targets[1]), "new b.dat");
  EXPECT_EQ(FolderNames(dir.path()), (std::vector<std::string>{"a.dat", "b.dat"}));
}

}  // namespace
}  // namespace torivane
