// Failing writes on purpose: a limit on the size of the files this process may write.
// Header only; POSIX.
#pragma once

#include <sys/resource.h>

#include <csignal>

namespace torivane::testdata {

// Limits the size of files this process may write to `bytes` until End() or the end of the
// object's life. A write past the limit then fails with EFBIG instead of ending the process
// with SIGXFSZ.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    if (getrlimit(RLIMIT_FSIZE, &old_) != 0) return;
    oldHandler_ = std::signal(SIGXFSZ, SIG_IGN);
    restore_ = true;
    rlimit limit = old_;
    limit.rlim_cur = bytes;
    set_ = setrlimit(RLIMIT_FSIZE, &limit) == 0;
  }
  ~FileSizeLimit() { End(); }
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

  // Whether the limit was set.
  bool set() const { return set_; }

  // Gives back the limit and the signal's handling as they were before.
  void End() {
    if (!restore_) return;
    restore_ = false;
    setrlimit(RLIMIT_FSIZE, &old_);
    std::signal(SIGXFSZ, oldHandler_);
  }

 private:
  rlimit old_{};
  void (*oldHandler_)(int) = nullptr;
  bool restore_ = false;
  bool set_ = false;
};

}  // namespace torivane::testdata
