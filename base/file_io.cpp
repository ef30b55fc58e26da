/*
 * Reads and writes whole files through plain descriptors, and every failure throws a text naming
 * the file and the system's reason. TempFileWriter writes a uniquely named temporary beside the
 * target, optionally flushes it, closes it and renames it over the target, then syncs the folder.
 * CommitNewFiles replaces several prepared "<target>.new" files as one step. It keeps each old
 * version as "<target>.old", writes a commit record atomically, then renames; RecoverCommit uses a
 * left-over record to roll back. FolderLock holds an exclusive flock on a lock file while a run
 * lasts. RemoveStaleTemporaries deletes temporaries whose writing process has ended.
 */
#include "base/file_io.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <stdexcept>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#ifdef _WIN32
#include <io.h>
#include <process.h>
#else
#include <signal.h>
#include <sys/file.h>
#include <unistd.h>
#endif

namespace torivane {

namespace fs = std::filesystem;

namespace {

#ifdef _WIN32
// _O_NOINHERIT keeps the descriptor from child processes, as O_CLOEXEC does below.
int OpenRead(const fs::path& path) {
  return ::_wopen(path.c_str(), _O_RDONLY | _O_BINARY | _O_NOINHERIT);
}
int OpenWrite(const fs::path& path, bool exclusive) {
  const int flags =
      _O_WRONLY | _O_BINARY | _O_NOINHERIT | _O_CREAT | (exclusive ? _O_EXCL : _O_TRUNC);
  return ::_wopen(path.c_str(), flags, _S_IREAD | _S_IWRITE);
}
long long ReadSome(int fd, void* data, std::size_t size) {
  // _read takes an unsigned count, so each call is capped at 1 GiB; the callers loop for the rest.
  return ::_read(fd, data, static_cast<unsigned>(std::min<std::size_t>(size, 1u << 30)));
}
long long WriteSome(int fd, const char* data, std::size_t size) {
  return ::_write(fd, data, static_cast<unsigned>(std::min<std::size_t>(size, 1u << 30)));
}
int SyncFd(int fd) { return ::_commit(fd); }
int CloseFd(int fd) { return ::_close(fd); }
// 0 on success; -1 and errno otherwise.
int RegularFileSize(int fd, std::uint64_t& size, bool& regular, unsigned& mode, long& owner) {
  struct _stat64 info {};
  if (::_fstat64(fd, &info) != 0) return -1;
  regular = (info.st_mode & _S_IFMT) == _S_IFREG;
  size = static_cast<std::uint64_t>(info.st_size);
  mode = 0600;  // no permission bits for others on this system
  owner = 0;
  return 0;
}
long CurrentProcessId() { return static_cast<long>(::_getpid()); }
// Another process's temporary counts as left over: one still open for writing cannot be
// removed on this system, so the removal fails harmlessly.
bool ProcessRunning(long) { return false; }
#else
int OpenRead(const fs::path& path) {
  // Non-blocking, so that a pipe at the path does not wait for a writer; it is refused below.
  return ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
}
int OpenWrite(const fs::path& path, bool exclusive) {
  // Never through a symbolic link: a link planted at the name fails the open (ELOOP).
  const int flags = O_WRONLY | O_CLOEXEC | O_NOFOLLOW | O_CREAT | (exclusive ? O_EXCL : O_TRUNC);
  return ::open(path.c_str(), flags, 0666);
}
long long ReadSome(int fd, void* data, std::size_t size) { return ::read(fd, data, size); }
long long WriteSome(int fd, const char* data, std::size_t size) { return ::write(fd, data, size); }
int SyncFd(int fd) { return ::fsync(fd); }
int CloseFd(int fd) { return ::close(fd); }
int RegularFileSize(int fd, std::uint64_t& size, bool& regular, unsigned& mode, long& owner) {
  struct stat info {};
  if (::fstat(fd, &info) != 0) return -1;
  regular = S_ISREG(info.st_mode);
  size = static_cast<std::uint64_t>(info.st_size);
  // The 07777 mask keeps the permission bits plus setuid, setgid and sticky, and drops the file
  // type.
  mode = static_cast<unsigned>(info.st_mode & 07777);
  owner = static_cast<long>(info.st_uid);
  return 0;
}
long CurrentProcessId() { return static_cast<long>(::getpid()); }
bool ProcessRunning(long pid) {
  // Signal 0 checks for the process without signalling it. Any error but ESRCH, such as EPERM for
  // another user's process, counts as running, so that process's temporary is kept.
  return pid > 0 && (::kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH);
}
#endif

// ENOTDIR covers a path in which an earlier component is a file rather than a folder.
bool IsMissingError(int err) { return err == ENOENT || err == ENOTDIR; }

[[noreturn]] void Fail(std::string_view what, const fs::path& path, int err) {
  throw std::runtime_error(FileErrorText(what, path, SystemErrorText(err)));
}

// Creates a new file under a fresh temporary name beside `target` (never an existing file
// or link); returns its descriptor and sets `temp`. Throws naming `target`.
int CreateTempBeside(const fs::path& target, fs::path& temp) {
  int err = 0;
  // The open is exclusive, so EEXIST only means the name was taken: up to 100 fresh names are
  // tried. Any other error stops at once, and the thrown text names the target rather than the
  // temporary.
  for (int attempt = 0; attempt < 100; ++attempt) {
    temp = TempPathBeside(target);
    const int fd = OpenWrite(temp, true);
    if (fd >= 0) return fd;
    err = errno;
    if (err != EEXIST) break;
  }
  Fail("一時ファイルを作成できません", target, err);
}

// Writes all of `data`; false (errno set) on failure.
bool WriteAll(int fd, std::string_view data) {
  while (!data.empty()) {
    const long long n = WriteSome(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    // A write of zero bytes is treated as a full disk so that the loop cannot spin forever.
    if (n == 0) {
      errno = ENOSPC;
      return false;
    }
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

}  // namespace

std::string SystemErrorText(int err) { return std::system_category().message(err); }

// For example, what "X", path "/a/b" and cause "No such file" give "X: /a/b (No such file)"; an
// empty cause leaves out the parenthesis.
std::string FileErrorText(std::string_view what, const fs::path& path, std::string_view cause) {
  std::string text(what);
  text += ": ";
  text += path.string();
  if (!cause.empty()) {
    text += " (";
    text += cause;
    text += ")";
  }
  return text;
}

// Syncing the folder makes renames and new names in it durable. An empty path means the current
// folder, and a folder that will not open is skipped silently.
void SyncFolder(const fs::path& dir) {
#ifndef _WIN32
  const fs::path folder = dir.empty() ? fs::path(".") : dir;
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  (void)::fsync(fd);
  ::close(fd);
#else
  (void)dir;  // renames are durable once they return
#endif
}

void SyncFile(const fs::path& path) {
#ifdef _WIN32
  const int fd = ::_wopen(path.c_str(), _O_RDWR | _O_BINARY | _O_NOINHERIT);
#else
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
#endif
  if (fd < 0) Fail("ファイルを開けません", path, errno);
  const int rc = SyncFd(fd);
  // errno is saved before closing, since the close could overwrite it.
  const int err = errno;
  CloseFd(fd);
  if (rc != 0) Fail("ファイルをディスクに書き込めません", path, err);
}

fs::path TempPathBeside(const fs::path& path) {
  static std::atomic<unsigned> counter{0};
  const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
  // The suffix is ".tmp-<process id>-<low 24 bits of the steady clock>-<counter>".
  // RemoveStaleTemporaries reads the process id back from it, and the atomic counter keeps names
  // from threads of one process apart.
  const std::string suffix = ".tmp-" + std::to_string(CurrentProcessId()) + "-" +
                             std::to_string(static_cast<unsigned long long>(stamp) & 0xFFFFFFu) +
                             "-" + std::to_string(counter.fetch_add(1));
  auto name = path.filename();
  name += suffix;
  return path.parent_path() / name;
}

void WriteFile(const fs::path& path, std::string_view bytes) {
  // The file is truncated and written in place, without a temporary or a flush: a failure can
  // leave it partly written.
  const int fd = OpenWrite(path, false);
  if (fd < 0) Fail("ファイルを作成できません", path, errno);
  const bool written = WriteAll(fd, bytes);
  int err = errno;
  const int closed = CloseFd(fd);  // a late write error can show up here
  // The close's errno replaces the write's only when the write itself succeeded, so the first
  // cause is the one reported.
  if (written && closed != 0) err = errno;
  if (!written || closed != 0) Fail("ファイルを書き込めません", path, err);
}

void WriteFileAtomic(const fs::path& path, std::string_view bytes) {
  WriteFileReplacing(path, bytes, Durability::kFlushed);
}

void WriteFileReplacing(const fs::path& path, std::string_view bytes, Durability durability) {
  // If Write or Commit throws, the writer's destructor removes the temporary and leaves the target
  // as it was.
  TempFileWriter file(path);
  file.Write(bytes);
  file.Commit(durability);
}

// ---- TempFileWriter ----

TempFileWriter::TempFileWriter(const fs::path& target) : target_(target) {
  fd_ = CreateTempBeside(target, temp_);
}

TempFileWriter::~TempFileWriter() {
  if (fd_ >= 0) CloseFd(fd_);
  // committed_ is set only after the rename succeeds, so a temporary that never replaced the
  // target is removed.
  if (!committed_) {
    std::error_code ignored;
    fs::remove(temp_, ignored);
  }
}

void TempFileWriter::Write(std::string_view bytes) {
  if (fd_ < 0)
    throw std::runtime_error(
        FileErrorText("ファイルを書き込めません", temp_, "ファイルは閉じられています"));
  if (!WriteAll(fd_, bytes)) Fail("ファイルを書き込めません", temp_, errno);
  written_ += bytes.size();
}

void TempFileWriter::Commit(Durability durability) {
  if (fd_ < 0)
    throw std::runtime_error(
        FileErrorText("ファイルを書き込めません", temp_, "ファイルは閉じられています"));
  const int fd = fd_;
  // The descriptor is cleared before the sync, so a failing Commit leaves the writer closed: a
  // second Commit throws, and the destructor does not close it again.
  fd_ = -1;
  // kUnflushed skips fsync here and the folder sync below, trading durability for speed.
  const bool flushed = durability == Durability::kUnflushed || SyncFd(fd) == 0;
  int err = errno;
  const int closed = CloseFd(fd);  // a late write error can show up here
  if (flushed && closed != 0) err = errno;
  if (!flushed || closed != 0) Fail("ファイルを書き込めません", temp_, err);
  std::error_code ec;
  fs::rename(temp_, target_, ec);  // replaces an existing file (or link) at once
  if (ec)
    throw std::runtime_error(FileErrorText("ファイルを置き換えられません", target_, ec.message()));
  committed_ = true;
  if (durability == Durability::kFlushed) SyncFolder(target_.parent_path());
}

fs::path NewPathOf(const fs::path& target) {
  // For example, "a.csv" gives "a.csv.new"; OldPathOf gives "a.csv.old" in the same way.
  fs::path p = target;
  p += ".new";
  return p;
}

fs::path OldPathOf(const fs::path& target) {
  fs::path p = target;
  p += ".old";
  return p;
}

namespace {

// When set, it is called with each step number of CommitNewFiles before that step runs.
void (*g_commitStepHook)(int) = nullptr;

// The commit record: "commit", one line per target ("replace <name>" when it had an old
// version, "create <name>" when not), "end". Written whole by WriteFileAtomic.
struct CommitEntry {
  std::string name;
  bool hadOld = false;
};

std::string CommitRecordText(const std::vector<CommitEntry>& entries) {
  std::string text = "commit\n";
  // Two entries, a.bin replacing an old file and b.bin new, give "commit\nreplace a.bin\ncreate
  // b.bin\nend\n".
  for (const CommitEntry& e : entries) text += (e.hadOld ? "replace " : "create ") + e.name + "\n";
  text += "end\n";
  return text;
}

std::vector<CommitEntry> ParseCommitRecord(const fs::path& record, const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t end = text.find('\n', start);
    if (end == std::string::npos) break;  // every line of a whole record ends in LF
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  const auto damaged = [&] {
    return std::runtime_error(
        FileErrorText("ファイルを読み込めません", record, "更新記録が壊れています"));
  };
  // A trailing fragment without LF leaves start short of the text's end, so a record that was cut
  // off counts as damaged.
  if (start != text.size() || lines.size() < 2 || lines.front() != "commit" ||
      lines.back() != "end")
    throw damaged();
  std::vector<CommitEntry> entries;
  for (std::size_t i = 1; i + 1 < lines.size(); ++i) {
    const std::string& line = lines[i];
    CommitEntry e;
    if (line.starts_with("replace ")) {
      e.hadOld = true;
      e.name = line.substr(8);
    } else if (line.starts_with("create ")) {
      e.name = line.substr(7);
    } else {
      throw damaged();
    }
    // Only plain names are accepted, so a rollback never touches anything outside the record's
    // folder.
    if (e.name.empty() || e.name == "." || e.name == ".." ||
        e.name.find_first_of("/\\") != std::string::npos)
      throw damaged();
    entries.push_back(std::move(e));
  }
  return entries;
}

bool Exists(const fs::path& p) {
  std::error_code ec;
  // symlink_status does not follow links, so a dangling link counts as present.
  return fs::exists(fs::symlink_status(p, ec));
}

void RemoveIfThere(const fs::path& p) {
  std::error_code ec;
  fs::remove(p, ec);
  // A failed removal throws only when the entry is still there, so a name that is already gone is
  // not an error.
  if (ec && Exists(p))
    throw std::runtime_error(FileErrorText("ファイルを削除できません", p, ec.message()));
}

// Puts the old versions back (see RecoverCommit).
void RollBack(const fs::path& record, const std::vector<CommitEntry>& entries) {
  // Each replaced target gets its ".old" renamed back, each created target is removed, and every
  // ".new" is removed. The record is removed only after the folder is synced, so a crash part way
  // through leaves the record for another RecoverCommit; running it again finds the finished steps
  // already done.
  const fs::path dir = record.parent_path();
  for (const CommitEntry& e : entries) {
    const fs::path target = dir / e.name;
    if (e.hadOld) {
      if (Exists(OldPathOf(target))) {
        std::error_code ec;
        fs::rename(OldPathOf(target), target, ec);
        if (ec)
          throw std::runtime_error(
              FileErrorText("ファイルを置き換えられません", target, ec.message()));
        // A target never replaced is the same file as its ".old" link, and such a rename
        // leaves both names.
        RemoveIfThere(OldPathOf(target));
      }
      // else: put back already, before a crash.
    } else {
      RemoveIfThere(target);
    }
    RemoveIfThere(NewPathOf(target));
  }
  SyncFolder(dir);
  RemoveIfThere(record);
  SyncFolder(dir);
}

// Keeps the file at `target` as "<target>.old" without moving it.
void KeepOld(const fs::path& target) {
  // A hard link keeps the old content under ".old" while the target's name still points at it; the
  // later rename of ".new" then only takes the target's name away.
  const fs::path old = OldPathOf(target);
  std::error_code ec;
  fs::create_hard_link(target, old, ec);
  if (!ec) return;
  std::error_code statEc;
  if (!fs::is_regular_file(target, statEc)) {
    throw std::runtime_error(FileErrorText("ファイルを置き換えられません", target, ec.message()));
  }
  // A folder that takes no hard links: a flushed copy does as well.
  fs::copy_file(target, old, fs::copy_options::overwrite_existing, ec);
  if (ec)
    throw std::runtime_error(FileErrorText("ファイルを置き換えられません", target, ec.message()));
  SyncFile(old);
}

}  // namespace

void SetCommitStepHookForTest(void (*hook)(int step)) { g_commitStepHook = hook; }

// Each NewPathOf(target) must already exist, since SyncFile throws for a missing one. The hook's
// steps run for n targets as follows: 0 to n-1 before each old version is kept, n before the
// record is written, n+1 to 2n before each rename, 2n+1 before the record is removed, and 2n+2
// before cleanup. For two targets these are steps 0 to 6.
void CommitNewFiles(const fs::path& record, const std::vector<fs::path>& targets) {
  int step = 0;
  const auto next = [&] {
    if (g_commitStepHook) g_commitStepHook(step);
    ++step;
  };
  const fs::path dir = record.parent_path();
  // The new contents reach the disk before the record exists, so no renamed file can turn out
  // empty after a crash.
  for (const fs::path& t : targets) SyncFile(NewPathOf(t));

  std::vector<CommitEntry> entries;
  try {
    for (const fs::path& t : targets) {
      // An earlier ".old" is removed first so that the hard link can be created and the record
      // describes this commit only.
      RemoveIfThere(OldPathOf(t));
      CommitEntry e{t.filename().string(), Exists(t)};
      next();
      if (e.hadOld) KeepOld(t);
      entries.push_back(std::move(e));
    }
    // The ".old" names are made durable before any record refers to them.
    SyncFolder(dir);
    next();
    WriteFileAtomic(record, CommitRecordText(entries));
  } catch (...) {
    // Nothing is replaced yet.
    for (const fs::path& t : targets) {
      std::error_code ignored;
      fs::remove(OldPathOf(t), ignored);
    }
    throw;
  }

  for (const fs::path& t : targets) {
    next();
    std::error_code ec;
    fs::rename(NewPathOf(t), t, ec);
    if (ec) {
      const std::string text = FileErrorText("ファイルを置き換えられません", t, ec.message());
      // RollBack puts back the targets that were already renamed and removes the record; the
      // rename's error is thrown afterwards.
      RollBack(record, entries);
      throw std::runtime_error(text);
    }
  }
  SyncFolder(dir);
  next();
  RemoveIfThere(record);  // from here on the new files are final
  SyncFolder(dir);
  next();
  // The ".old" files are no longer needed once the record is gone; a failed removal only leaves a
  // file that the next commit removes.
  for (const fs::path& t : targets) {
    std::error_code ignored;
    fs::remove(OldPathOf(t), ignored);
  }
}

bool RecoverCommit(const fs::path& record) {
  const std::optional<std::string> text = ReadFileIfExists(record);
  // The return is false when no record exists; a damaged record throws, and nothing is rolled
  // back.
  if (!text) return false;
  RollBack(record, ParseCommitRecord(record, *text));
  return true;
}

void RemoveFilesIf(const fs::path& dir, bool (*stale)(const std::string& name)) {
  std::error_code ec;
  fs::directory_iterator it(dir, ec);
  if (ec) return;
  // Names are collected first and removed after the walk, so removals do not disturb the directory
  // iteration. An iteration error ends the walk early.
  std::vector<fs::path> doomed;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    if (stale(it->path().filename().string())) doomed.push_back(it->path());
  }
  for (const fs::path& p : doomed) {
    std::error_code ignored;
    fs::remove(p, ignored);
  }
}

void RemoveStaleTemporaries(const fs::path& path) {
  const std::string prefix = path.filename().string() + ".tmp-";
  const long self = CurrentProcessId();
  std::error_code ec;
  fs::directory_iterator it(path.parent_path().empty() ? fs::path(".") : path.parent_path(), ec);
  if (ec) return;
  std::vector<fs::path> doomed;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    const std::string name = it->path().filename().string();
    if (!name.starts_with(prefix)) continue;
    // "<name>.tmp-<process>-...": the writer's process id.
    const std::string rest = name.substr(prefix.size());
    const std::size_t dash = rest.find('-');
    long pid = -1;
    try {
      if (dash != std::string::npos && dash > 0) pid = std::stol(rest.substr(0, dash));
    } catch (const std::exception&) {
      pid = -1;
    }
    // Unreadable ids, this process's own temporaries and those of running processes are left
    // alone.
    if (pid < 0 || pid == self || ProcessRunning(pid)) continue;
    doomed.push_back(it->path());
  }
  for (const fs::path& p : doomed) {
    std::error_code ignored;
    fs::remove(p, ignored);
  }
}

// ---- FileWriter ----

FileWriter::FileWriter(const fs::path& path) : path_(path) {
  // The file is truncated and written in place, unlike TempFileWriter.
  fd_ = OpenWrite(path, false);
  if (fd_ < 0) Fail("ファイルを作成できません", path, errno);
}

FileWriter::~FileWriter() {
  if (fd_ >= 0) CloseFd(fd_);
}

void FileWriter::Write(std::string_view bytes) {
  if (fd_ < 0)
    throw std::runtime_error(
        FileErrorText("ファイルを書き込めません", path_, "ファイルは閉じられています"));
  if (!WriteAll(fd_, bytes)) Fail("ファイルを書き込めません", path_, errno);
}

void FileWriter::Close() {
  if (fd_ < 0) return;
  const int fd = fd_;
  // The descriptor is cleared first, so Close can be called again harmlessly and the destructor
  // does not close twice.
  fd_ = -1;
  if (SyncFd(fd) != 0) {
    const int err = errno;
    CloseFd(fd);
    Fail("ファイルを書き込めません", path_, err);
  }
  if (CloseFd(fd) != 0) Fail("ファイルを閉じられません", path_, errno);
}

// ---- FileReader ----

FileReader::FileReader(const fs::path& path) : FileReader(path, nullptr) {}

FileReader::FileReader(const fs::path& path, Missing* missing) : path_(path) {
  fd_ = OpenRead(path);
  if (fd_ < 0) {
    const int err = errno;
    // This throws the caller's Missing object only for a missing file. With onlyNoEntry, ENOTDIR
    // is reported as an ordinary error instead.
    if (missing && (missing->onlyNoEntry ? err == ENOENT : IsMissingError(err))) throw *missing;
    Fail("ファイルを読み込めません", path, err);
  }
  bool regular = false;
  if (RegularFileSize(fd_, size_, regular, mode_, owner_) != 0) {
    const int err = errno;
    CloseFd(fd_);
    fd_ = -1;
    Fail("ファイルを読み込めません", path, err);
  }
  // Folders, pipes and devices are refused here, after the non-blocking open let a pipe open
  // without waiting.
  if (!regular) {
    CloseFd(fd_);
    fd_ = -1;
    throw std::runtime_error(
        FileErrorText("ファイルを読み込めません", path, "通常のファイルではありません"));
  }
}

std::optional<FileReader> FileReader::OpenIfExists(const fs::path& path) {
  Missing missing;
  try {
    return std::optional<FileReader>(FileReader(path, &missing));
  } catch (const Missing&) {
    return std::nullopt;
  }
}

std::optional<FileReader> FileReader::OpenIfNoEntry(const fs::path& path) {
  Missing missing{true};
  try {
    return std::optional<FileReader>(FileReader(path, &missing));
  } catch (const Missing&) {
    return std::nullopt;
  }
}

FileReader::~FileReader() {
  if (fd_ >= 0) CloseFd(fd_);
}

FileReader::FileReader(FileReader&& other) noexcept
    : fd_(other.fd_),
      size_(other.size_),
      mode_(other.mode_),
      owner_(other.owner_),
      path_(std::move(other.path_)) {
  // The source gives up its descriptor so that only one reader closes it.
  other.fd_ = -1;
}

std::size_t FileReader::Read(void* buffer, std::size_t size) {
  auto* out = static_cast<char*>(buffer);
  std::size_t done = 0;
  while (done < size) {
    const long long n = ReadSome(fd_, out + done, size - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      Fail("ファイルを読み込めません", path_, errno);
    }
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  // Fewer bytes than asked for come back only at the end of the file; zero means end of file.
  return done;
}

namespace {

std::string ReadRest(FileReader& reader) {
  std::string bytes;
  bytes.resize(static_cast<std::size_t>(reader.size()));
  std::size_t have = reader.Read(bytes.data(), bytes.size());
  bytes.resize(have);
  // The read is sized from fstat. A file that grew is read on in chunks, and one that shrank is
  // cut to what was read: 10 bytes at open growing to 12 reads 10, then a chunk of 2.
  if (have == reader.size()) {
    // The file may have grown since it was opened.
    char chunk[1 << 16];
    std::size_t n;
    while ((n = reader.Read(chunk, sizeof chunk)) > 0) bytes.append(chunk, n);
  }
  return bytes;
}

}  // namespace

std::string ReadFile(const fs::path& path) {
  FileReader reader(path);
  return ReadRest(reader);
}

std::optional<std::string> ReadFileIfExists(const fs::path& path) {
  std::optional<FileReader> reader = FileReader::OpenIfExists(path);
  if (!reader) return std::nullopt;
  return ReadRest(*reader);
}

std::optional<std::uint64_t> FileSizeIfExists(const fs::path& path) {
  std::error_code ec;
  const auto st = fs::status(path, ec);  // follows links
  // status follows links, so a link to a folder also gives nullopt; any other entry that opens
  // reports its fstat size.
  if (ec || !fs::exists(st) || fs::is_directory(st)) return std::nullopt;
    // Opened without blocking, so that a pipe at the path does not wait for a writer.
#ifdef _WIN32
  const int fd = OpenRead(path);
#else
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
#endif
  if (fd < 0) Fail("ファイルを開けません", path, errno);
  std::uint64_t size = 0;
  bool regular = false;
  unsigned mode = 0;
  long owner = 0;
  const int rc = RegularFileSize(fd, size, regular, mode, owner);
  const int err = errno;
  CloseFd(fd);
  if (rc != 0) Fail("ファイルのサイズを読み取れません", path, err);
  return size;
}

EntryInfo LookAt(const fs::path& path) {
  struct stat info {};
  // lstat reports a symbolic link itself rather than what it points to; a missing path gives a
  // default EntryInfo.
  if (::lstat(path.c_str(), &info) != 0) {
    if (IsMissingError(errno)) return {};
    Fail("ファイルを調べられません", path, errno);
  }
  EntryInfo entry;
  if (S_ISREG(info.st_mode)) {
    entry.kind = EntryKind::kRegular;
    entry.size = static_cast<std::uint64_t>(info.st_size);
  } else if (S_ISLNK(info.st_mode)) {
    entry.kind = EntryKind::kLink;
  } else if (S_ISDIR(info.st_mode)) {
    entry.kind = EntryKind::kFolder;
  } else {
    entry.kind = EntryKind::kOther;
  }
  return entry;
}

std::int32_t GetFileSize(const fs::path& path) {
  const std::optional<std::uint64_t> size = FileSizeIfExists(path);
  if (!size) return -1;
  // The result is -1 when nothing is there; otherwise the low 32 bits of the size are returned as
  // a signed number.
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(*size & 0xFFFFFFFFu));
}

// ---- FolderLock ----

namespace {

// When set, it replaces flock so the busy and failing cases can be produced on demand.
int (*g_lockCall)(int fd, int operation) = nullptr;

// A descriptor holding the lock, or -1 when another holder has it. Only a lock held
// elsewhere means "busy": any other failure (ENOLCK on a network file system, for one) is
// an error naming its cause, not a second run.
int OpenLocked(const fs::path& lockFile) {
#ifndef _WIN32
  // The lock file is created when absent and left in place; O_NOFOLLOW refuses a link planted at
  // its name.
  const int fd = ::open(lockFile.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
  if (fd < 0) Fail("ファイルを作成できません", lockFile, errno);
  int rc;
  do {
    rc = g_lockCall ? g_lockCall(fd, LOCK_EX | LOCK_NB) : ::flock(fd, LOCK_EX | LOCK_NB);
  } while (rc != 0 && errno == EINTR);
  if (rc != 0) {
    const int err = errno;
    ::close(fd);
    // Only EWOULDBLOCK or EAGAIN mean another holder has the lock.
    if (err == EWOULDBLOCK || err == EAGAIN) return -1;
    Fail("ファイルをロックできません", lockFile, err);
  }
  return fd;
#else
  (void)lockFile;
  return 0;  // no lock on this system
#endif
}

}  // namespace

void SetLockCallForTest(int (*call)(int fd, int operation)) { g_lockCall = call; }

FolderLock::FolderLock(const fs::path& lockFile, const std::string& busyText)
    : fd_(OpenLocked(lockFile)) {
  // Only a held lock gives busyText; other failures have already thrown from OpenLocked with their
  // cause.
  if (fd_ < 0) throw std::runtime_error(busyText);
}

std::optional<FolderLock> FolderLock::TryAcquire(const fs::path& lockFile) {
  const int fd = OpenLocked(lockFile);
  // A busy lock gives nullopt, while other failures still throw.
  if (fd < 0) return std::nullopt;
  return std::optional<FolderLock>(FolderLock(fd));
}

FolderLock::~FolderLock() {
#ifndef _WIN32
  if (fd_ >= 0) ::close(fd_);  // releases the lock
#endif
}

// The source gives up the descriptor, so only the new owner's destructor releases the lock.
FolderLock::FolderLock(FolderLock&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }

}  // namespace torivane
