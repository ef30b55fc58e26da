// Files on disk: whole-file reads, atomic replacement, several files replaced together,
// folder flushes and a folder lock. The calls that differ between the platforms live here
// and nowhere else.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace torivane {

// The system's text for an error number (errno on POSIX systems).
std::string SystemErrorText(int err);

// The text of a failed file operation as users read it: "<what>: <path> (<cause>)",
// e.g. "ファイルを読み込めません: page/stock.dat (Is a directory)"; no parentheses for an
// empty cause.
std::string FileErrorText(std::string_view what, const std::filesystem::path& path,
                          std::string_view cause);

// Flushes a folder's entries (files renamed, created or removed in it) to disk.
// Best effort: a folder that cannot be flushed is no reason to fail, the entries are in place.
void SyncFolder(const std::filesystem::path& dir);

// Flushes a file's content to disk.
// Throws std::runtime_error naming the path when it cannot be opened or flushed.
void SyncFile(const std::filesystem::path& path);

// A temporary name beside `path`: "<name>.tmp-<process>-<stamp>-<counter>".
std::filesystem::path TempPathBeside(const std::filesystem::path& path);

// Creates the file at `path` or empties it, and writes `bytes` into it (not flushed to disk).
// Throws std::runtime_error naming the path when it cannot be created or written.
void WriteFile(const std::filesystem::path& path, std::string_view bytes);

// Whether a finished file is flushed to disk before it replaces the old one.
//   kFlushed: flushed, and the folder too, so after a power cut the file is the new one
//     or the old one, whole (store files, results).
//   kUnflushed: renamed at once; after a power cut the file may be missing, empty or cut
//     short, so only for files whose reader checks them (the download cache), where a
//     flush per file would cost more than the file.
enum class Durability { kFlushed, kUnflushed };

// Writes `bytes` to a new temporary file beside `path`, flushes it, renames it over `path`
// and flushes the folder: readers see either the old file or the new one, whole.
// REQUIRES: the folder of `path` exists.
// On failure the temporary file is removed, the old file stays as it was, and the
// std::runtime_error names `path`.
void WriteFileAtomic(const std::filesystem::path& path, std::string_view bytes);

// WriteFileAtomic with the durability chosen by the caller.
void WriteFileReplacing(const std::filesystem::path& path, std::string_view bytes,
                        Durability durability);

// A new version of a file, written under a temporary name beside it (see TempPathBeside;
// created new, so neither an existing file nor a planted link is written through) and
// renamed over it by Commit. Destroyed without Commit, the temporary file is removed and
// the target stays as it was. Every failure throws std::runtime_error naming the file.
class TempFileWriter {
 public:
  explicit TempFileWriter(const std::filesystem::path& target);
  ~TempFileWriter();
  TempFileWriter(const TempFileWriter&) = delete;
  TempFileWriter& operator=(const TempFileWriter&) = delete;

  // Writes all of `bytes`. REQUIRES: Commit has not been called.
  void Write(std::string_view bytes);
  // Closes the file and renames it over the target (a link there is replaced, not followed).
  void Commit(Durability durability);
  std::uint64_t written() const { return written_; }
  const std::filesystem::path& tempPath() const { return temp_; }

 private:
  std::filesystem::path target_;
  std::filesystem::path temp_;
  int fd_ = -1;
  std::uint64_t written_ = 0;
  bool committed_ = false;
};

// "<target>.new": where a new version of a file is written before CommitNewFiles.
std::filesystem::path NewPathOf(const std::filesystem::path& target);

// "<target>.old": the previous version of a file while CommitNewFiles replaces it.
std::filesystem::path OldPathOf(const std::filesystem::path& target);

// Replaces several files as one: afterwards, also after a crash at any point followed by
// RecoverCommit, either every target has its new content or every target its old one
// (a target that did not exist is missing again).
// Each old target is first kept as "<target>.old" (a hard link, or a copy where the folder
// takes no links); then the commit record is written and flushed, listing the targets and
// which of them had an old version; then every "<target>.new" is renamed over its target;
// removing the record makes the new files final, and the ".old" files are removed last.
// A failure before the record leaves the targets untouched; a failure after it rolls back.
// REQUIRES: every "<target>.new" exists and is complete; every target lies in the folder of
// `record`; the caller keeps other writers off that folder (see FolderLock).
// Throws std::runtime_error naming the target that could not be replaced.
void CommitNewFiles(const std::filesystem::path& record,
                    const std::vector<std::filesystem::path>& targets);

// Finishes a CommitNewFiles that did not finish, by rolling it back: when `record` exists,
// every target that had an old version gets it back from "<target>.old" (unless that rename
// was already done), every target that had none is removed, the ".new" files are removed,
// and then the record. Returns whether there was a record. Safe to repeat after a crash.
// REQUIRES: the caller keeps other writers off the folder.
// Throws std::runtime_error naming the file when the record cannot be read or a file cannot
// be put back.
bool RecoverCommit(const std::filesystem::path& record);

// For tests: called with 0, 1, 2, ... before each step of CommitNewFiles that changes the
// folder (nullptr: none). A test can end the process there to leave the state of a crash.
void SetCommitStepHookForTest(void (*hook)(int step));

// Removes the files in `dir` whose names `stale` accepts; files that cannot be removed are
// left. A missing folder has none.
void RemoveFilesIf(const std::filesystem::path& dir, bool (*stale)(const std::string& name));

// Removes the temporary files (see TempPathBeside) of `path` left by processes that are no
// longer running; those of running processes may still be in use and are kept.
void RemoveStaleTemporaries(const std::filesystem::path& path);

// A file opened for writing, created or emptied on opening.
// Every failure throws std::runtime_error naming the path.
class FileWriter {
 public:
  explicit FileWriter(const std::filesystem::path& path);
  // Closes without flushing when Close was not called.
  ~FileWriter();
  FileWriter(const FileWriter&) = delete;
  FileWriter& operator=(const FileWriter&) = delete;

  // Writes all of `bytes`, continuing after short writes.
  // REQUIRES: Close has not been called.
  void Write(std::string_view bytes);
  // Flushes the content to disk and closes; does nothing the second time.
  void Close();

 private:
  int fd_ = -1;
  std::filesystem::path path_;
};

// A file opened for reading. Only regular files are opened (a pipe or device at the path
// never blocks the caller), and every failure throws std::runtime_error naming the path.
class FileReader {
 public:
  // REQUIRES: something is at `path`; use OpenIfExists when it may be missing.
  explicit FileReader(const std::filesystem::path& path);
  // No file at `path` gives nullopt; anything else that cannot be opened throws.
  static std::optional<FileReader> OpenIfExists(const std::filesystem::path& path);
  // As OpenIfExists, but only "no such file" (ENOENT) gives nullopt: a path through a file
  // that is no folder throws like any other failure.
  static std::optional<FileReader> OpenIfNoEntry(const std::filesystem::path& path);
  ~FileReader();
  FileReader(FileReader&& other) noexcept;
  FileReader& operator=(FileReader&&) = delete;
  FileReader(const FileReader&) = delete;

  // Reads up to `size` bytes, fewer only at the end of the file; 0 at the end.
  std::size_t Read(void* buffer, std::size_t size);
  // The size the file had when it was opened.
  std::uint64_t size() const { return size_; }
  // The permission bits (0644, ...) and the owner's user id the file had when it was opened.
  unsigned mode() const { return mode_; }
  long owner() const { return owner_; }

 private:
  struct Missing {
    bool onlyNoEntry = false;
  };
  FileReader(const std::filesystem::path& path, Missing* missing);

  int fd_ = -1;
  std::uint64_t size_ = 0;
  unsigned mode_ = 0;
  long owner_ = -1;
  std::filesystem::path path_;
};

// The whole content of a regular file.
// Throws std::runtime_error naming the path and the system's cause when there is no file,
// it is not a regular file, or it cannot be opened or read.
std::string ReadFile(const std::filesystem::path& path);

// ReadFile for a file that may be missing: no file at `path` gives nullopt.
std::optional<std::string> ReadFileIfExists(const std::filesystem::path& path);

// What is at a path, the path itself (a link is not followed).
enum class EntryKind { kMissing, kRegular, kLink, kFolder, kOther };
struct EntryInfo {
  EntryKind kind = EntryKind::kMissing;
  std::uint64_t size = 0;  // of a regular file
};
// Throws std::runtime_error naming the path when it cannot be looked at (other than missing).
EntryInfo LookAt(const std::filesystem::path& path);

// The size of the file at `path` (links followed), or nullopt when nothing is there.
// A folder counts as nothing. Throws std::runtime_error naming the path when something is
// there whose size cannot be read.
std::optional<std::uint64_t> FileSizeIfExists(const std::filesystem::path& path);

// The size of a file as the data update compares it: bytes, low 32 bits, signed; -1 when no
// file exists there. Throws as FileSizeIfExists does.
std::int32_t GetFileSize(const std::filesystem::path& path);

// An exclusive lock on a lock file (created when missing), held while the object lives.
// Locks are advisory: they keep out only others that take the same lock.
// For tests: the call that takes a lock, in place of flock() (nullptr: flock() again).
void SetLockCallForTest(int (*call)(int fd, int operation));

class FolderLock {
 public:
  // Throws std::runtime_error naming the lock file and the system's cause when it cannot be
  // created or locked (ENOLCK, ...), and the text `busyText` only when another holder has
  // the lock.
  FolderLock(const std::filesystem::path& lockFile, const std::string& busyText);
  // The lock, or nullopt when another holder has it. Throws as the constructor does.
  static std::optional<FolderLock> TryAcquire(const std::filesystem::path& lockFile);
  ~FolderLock();
  FolderLock(FolderLock&& other) noexcept;
  FolderLock& operator=(FolderLock&&) = delete;
  FolderLock(const FolderLock&) = delete;

 private:
  explicit FolderLock(int fd) : fd_(fd) {}

  int fd_ = -1;
};

}  // namespace torivane
