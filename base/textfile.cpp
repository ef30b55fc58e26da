#include "base/textfile.h"

#include <iconv.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <stdexcept>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#ifdef _WIN32
#include <io.h>
#include <process.h>
#else
#include <unistd.h>
#endif

namespace torivane {

namespace {

const char kReplacement[] = "\xEF\xBF\xBD";  // U+FFFD

// One conversion descriptor for one call: iconv keeps shift state per descriptor,
// so descriptors are never shared between calls or threads.
class Converter {
 public:
  Converter(const char* to, const char* from) : cd_(iconv_open(to, from)) {
    if (cd_ == reinterpret_cast<iconv_t>(-1)) {
      throw std::runtime_error(std::string("The text conversion from ") + from + " to " + to +
                               " is not available on this system");
    }
  }
  ~Converter() { iconv_close(cd_); }
  Converter(const Converter&) = delete;
  Converter& operator=(const Converter&) = delete;

  // Converts all of `in` and appends it to `out`. At a place that cannot be converted,
  // `onBad` gets the rest of the input and returns how many bytes to skip and what
  // to put out instead.
  template <typename OnBad>
  void Append(std::string& out, std::string_view in, OnBad onBad) {
    char buffer[4096];
    char* inPtr = const_cast<char*>(in.data());
    size_t inLeft = in.size();
    while (inLeft > 0) {
      char* outPtr = buffer;
      size_t outLeft = sizeof buffer;
      const size_t rc = iconv(cd_, &inPtr, &inLeft, &outPtr, &outLeft);
      const int err = errno;
      out.append(buffer, static_cast<size_t>(outPtr - buffer));
      if (rc != static_cast<size_t>(-1)) break;
      if (err == E2BIG) continue;
      if (err != EILSEQ && err != EINVAL) {
        throw std::runtime_error(std::string("Text conversion failed: ") + std::strerror(err));
      }
      const auto [skip, text] = onBad(std::string_view(inPtr, inLeft));
      out += text;
      inPtr += skip;
      inLeft -= skip;
      iconv(cd_, nullptr, nullptr, nullptr, nullptr);  // back to the initial state
    }
  }

 private:
  iconv_t cd_;
};

struct Skip {
  size_t bytes;
  std::string_view text;
};

// Length of the well-formed UTF-8 sequence at the start of `s`, or 0 when the
// bytes there do not form one (stray continuation byte, overlong form, surrogate,
// beyond U+10FFFF, or cut short).
size_t Utf8SequenceLength(std::string_view s) {
  if (s.empty()) return 0;
  const auto b = [&](size_t i) { return static_cast<unsigned char>(s[i]); };
  const unsigned char c = b(0);
  if (c < 0x80) return 1;
  size_t len;
  unsigned char lo = 0x80, hi = 0xBF;  // allowed range of the second byte
  if (c >= 0xC2 && c <= 0xDF) {
    len = 2;
  } else if (c >= 0xE0 && c <= 0xEF) {
    len = 3;
    if (c == 0xE0) lo = 0xA0;
    if (c == 0xED) hi = 0x9F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    len = 4;
    if (c == 0xF0) lo = 0x90;
    if (c == 0xF4) hi = 0x8F;
  } else {
    return 0;
  }
  if (s.size() < len || b(1) < lo || b(1) > hi) return 0;
  for (size_t i = 2; i < len; ++i)
    if ((b(i) & 0xC0) != 0x80) return 0;
  return len;
}

// UTF-8 text checked byte by byte: every byte that does not belong to a
// well-formed sequence becomes U+FFFD.
std::string CleanUtf8(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  while (!s.empty()) {
    const size_t len = Utf8SequenceLength(s);
    if (len == 0) {
      out += kReplacement;
      s.remove_prefix(1);
    } else {
      out.append(s.substr(0, len));
      s.remove_prefix(len);
    }
  }
  return out;
}

// UTF-16 text (without its byte-order mark) to UTF-8; each unpaired surrogate and a
// lone odd byte at the end becomes U+FFFD.
std::string Utf16ToUtf8(std::string_view bytes, bool bigEndian) {
  Converter conv("UTF-8", bigEndian ? "UTF-16BE" : "UTF-16LE");
  std::string out;
  out.reserve(bytes.size() * 3 / 2);
  conv.Append(out, bytes, [](std::string_view rest) {
    return Skip{rest.size() < 2 ? rest.size() : 2, kReplacement};
  });
  return out;
}

// Code page 932 lead bytes: each takes the next byte as the second half of its character.
bool IsCp932Lead(unsigned char c) { return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC); }

// Converts text whose ASCII bytes stand for themselves on both sides: ASCII runs are
// copied, and only the runs in between go through iconv, which is much slower per
// byte. `takesNext` tells whether a byte may start a character that takes the byte after
// it (a code page 932 second byte may be ASCII): such a byte never ends a run. A run may
// so take a few ASCII bytes more than it needs, which iconv converts as they are; after a
// bad byte iconv starts afresh at the next one, whose second byte is then in the run too.
template <typename TakesNext, typename OnBad>
std::string ConvertMixed(std::string_view in, const char* to, const char* from,
                         TakesNext takesNext, OnBad onBad) {
  std::string out;
  out.reserve(in.size() + in.size() / 2);
  std::optional<Converter> conv;
  size_t i = 0;
  const size_t n = in.size();
  const auto byte = [&](size_t k) { return static_cast<unsigned char>(in[k]); };
  while (i < n) {
    size_t j = i;
    while (j < n && byte(j) < 0x80) ++j;
    out.append(in.substr(i, j - i));
    i = j;
    while (j < n && (byte(j) >= 0x80 || (j > i && takesNext(byte(j - 1))))) ++j;
    if (j == i) continue;
    if (!conv) conv.emplace(to, from);
    conv->Append(out, in.substr(i, j - i), onBad);
    i = j;
  }
  return out;
}

Lines SplitLines(std::string_view text) {
  Lines lines;
  size_t start = 0;
  const size_t n = text.size();
  for (size_t i = 0; i < n; ++i) {
    const char c = text[i];
    if (c != '\r' && c != '\n') continue;
    lines.emplace_back(text.substr(start, i - start));
    if (c == '\r' && i + 1 < n && text[i + 1] == '\n') ++i;
    start = i + 1;
  }
  if (start < n) lines.emplace_back(text.substr(start));
  return lines;
}

std::string ErrnoText(int err) { return std::strerror(err); }

// The file's bytes: the lines joined and ended by CR LF, converted in one piece
// (CR and LF are the same bytes in both encodings).
std::string Join(const Lines& lines) {
  size_t size = 0;
  for (const auto& line : lines) size += line.size() + 2;
  std::string body;
  body.reserve(size);
  for (const auto& line : lines) {
    body += line;
    body += "\r\n";
  }
  return Utf8ToCp932(body);
}

// A descriptor of a file opened for writing, closed on every path. The few calls
// that differ between the platforms live here.
class OutFile {
 public:
  // Creates or empties the file (`exclusive`: only creates, failing when it exists).
  // On failure the descriptor is invalid and `error` tells why.
  OutFile(const std::filesystem::path& path, bool exclusive) {
#ifdef _WIN32
    const int flags = _O_WRONLY | _O_BINARY | _O_CREAT | (exclusive ? _O_EXCL : _O_TRUNC);
    fd_ = ::_wopen(path.c_str(), flags, _S_IREAD | _S_IWRITE);
#else
    const int flags = O_WRONLY | O_CLOEXEC | O_CREAT | (exclusive ? O_EXCL : O_TRUNC);
    fd_ = ::open(path.c_str(), flags, 0666);
#endif
    error = fd_ < 0 ? errno : 0;
  }
  ~OutFile() {
    if (fd_ >= 0) CloseNow();
  }
  OutFile(const OutFile&) = delete;
  OutFile& operator=(const OutFile&) = delete;

  bool ok() const { return fd_ >= 0; }

  // Each returns false and sets `error` on failure.
  bool Write(std::string_view data) {
    while (!data.empty()) {
#ifdef _WIN32
      const unsigned chunk = static_cast<unsigned>(std::min<size_t>(data.size(), 1u << 30));
      const int n = ::_write(fd_, data.data(), chunk);
#else
      const ssize_t n = ::write(fd_, data.data(), data.size());
#endif
      if (n < 0) {
        if (errno == EINTR) continue;
        error = errno;
        return false;
      }
      data.remove_prefix(static_cast<size_t>(n));
    }
    return true;
  }
  bool Sync() {
#ifdef _WIN32
    const int rc = ::_commit(fd_);
#else
    const int rc = ::fsync(fd_);
#endif
    if (rc != 0) error = errno;
    return rc == 0;
  }
  // Closes now; a late write error can show up here.
  bool Close() {
    const int rc = CloseNow();
    if (rc != 0) error = errno;
    return rc == 0;
  }

  int error = 0;

 private:
  int CloseNow() {
#ifdef _WIN32
    const int rc = ::_close(fd_);
#else
    const int rc = ::close(fd_);
#endif
    fd_ = -1;
    return rc;
  }

  int fd_ = -1;
};

std::runtime_error FileError(const char* what, const std::filesystem::path& path, int err) {
  return std::runtime_error(std::string(what) + " \"" + path.string() + "\": " + ErrnoText(err));
}

// Makes a finished rename durable; the new file is in place either way.
void SyncFolderOf(const std::filesystem::path& path) {
#ifndef _WIN32
  auto dir = path.parent_path();
  if (dir.empty()) dir = ".";
  const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0) {
    ::fsync(fd);
    ::close(fd);
  }
#else
  (void)path;
#endif
}

std::filesystem::path TempPathBeside(const std::filesystem::path& path) {
  static std::atomic<unsigned> counter{0};
  const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
#ifdef _WIN32
  const long pid = static_cast<long>(::_getpid());
#else
  const long pid = static_cast<long>(::getpid());
#endif
  const std::string suffix = ".tmp-" + std::to_string(pid) + "-" +
                             std::to_string(static_cast<unsigned long long>(stamp) & 0xFFFFFFu) +
                             "-" + std::to_string(counter.fetch_add(1));
  auto name = path.filename();
  name += suffix;
  return path.parent_path() / name;
}

}  // namespace

std::string Cp932ToUtf8(std::string_view cp932) {
  // A byte that starts no valid character becomes U+FFFD on its own; the bytes after
  // it are read afresh, so one bad byte never swallows the good character that follows.
  return ConvertMixed(
      cp932, "UTF-8", "CP932", [](unsigned char c) { return IsCp932Lead(c); },
      [](std::string_view) { return Skip{1, kReplacement}; });
}

std::string Utf8ToCp932(std::string_view utf8) {
  // A character that code page 932 cannot hold becomes "?", as the system's own
  // conversion does; so does each byte that is not well-formed UTF-8.
  return ConvertMixed(
      utf8, "CP932", "UTF-8", [](unsigned char) { return false; },
      [](std::string_view rest) {
        const size_t len = Utf8SequenceLength(rest);
        return Skip{len == 0 ? 1 : len, "?"};
      });
}

Lines LoadLines(const std::filesystem::path& path) {
  std::error_code ec;
  if (std::filesystem::is_directory(path, ec)) {
    throw std::runtime_error("Cannot read file \"" + path.string() + "\": it is a folder");
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("Cannot open file \"" + path.string() + "\"");
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) throw std::runtime_error("Cannot read file \"" + path.string() + "\"");
  std::string_view raw = bytes;
  std::string text;
  if (raw.starts_with("\xEF\xBB\xBF")) {
    text = CleanUtf8(raw.substr(3));
  } else if (raw.starts_with("\xFF\xFE")) {
    text = Utf16ToUtf8(raw.substr(2), false);
  } else if (raw.starts_with("\xFE\xFF")) {
    text = Utf16ToUtf8(raw.substr(2), true);
  } else {
    text = Cp932ToUtf8(raw);
  }
  return SplitLines(text);
}

Lines LoadLinesIfExists(const std::filesystem::path& path) {
  std::error_code ec;
  return std::filesystem::exists(path, ec) ? LoadLines(path) : Lines{};
}

void SaveLines(const std::filesystem::path& path, const Lines& lines) {
  const std::string body = Join(lines);
  OutFile out(path, false);
  if (!out.ok()) throw FileError("Cannot create file", path, out.error);
  if (!out.Write(body) || !out.Close()) throw FileError("Cannot write file", path, out.error);
}

void SaveLinesAtomic(const std::filesystem::path& path, const Lines& lines) {
  const std::string body = Join(lines);
  std::filesystem::path temp;
  std::optional<OutFile> out;
  for (int attempt = 0; attempt < 100; ++attempt) {
    temp = TempPathBeside(path);
    out.emplace(temp, true);
    if (out->ok() || out->error != EEXIST) break;
  }
  if (!out->ok()) throw FileError("Cannot create a temporary file beside", path, out->error);
  try {
    if (!out->Write(body) || !out->Sync() || !out->Close()) {
      throw FileError("Cannot write file", path, out->error);
    }
    std::error_code ec;
    std::filesystem::rename(temp, path, ec);  // replaces an existing file at once
    if (ec) {
      throw std::runtime_error("Cannot replace file \"" + path.string() + "\": " + ec.message());
    }
  } catch (...) {
    out.reset();
    std::error_code ignored;
    std::filesystem::remove(temp, ignored);
    throw;
  }
  SyncFolderOf(path);
}

LineReader::LineReader(const std::filesystem::path& path) : path_(path) {
  std::error_code ec;
  const auto st = std::filesystem::status(path, ec);
  if (std::filesystem::is_directory(st)) {
    throw std::runtime_error("Cannot read file \"" + path.string() + "\": it is a folder");
  }
  if (std::filesystem::exists(st) && !std::filesystem::is_regular_file(st)) {
    throw std::runtime_error("Cannot read file \"" + path.string() + "\": not a regular file");
  }
  file_ = std::fopen(path.string().c_str(), "rb");
  if (!file_) throw FileError("Cannot open file", path, errno);
  while (buffer_.size() < 3 && Fill()) {
  }
  const std::string_view start = buffer_;
  if (start.starts_with("\xEF\xBB\xBF")) {
    encoding_ = Encoding::kUtf8;
    pos_ = 3;
  } else if (start.starts_with("\xFF\xFE")) {
    encoding_ = Encoding::kUtf16Le;
    pos_ = 2;
  } else if (start.starts_with("\xFE\xFF")) {
    encoding_ = Encoding::kUtf16Be;
    pos_ = 2;
  }
}

LineReader::~LineReader() {
  if (file_) std::fclose(file_);
}

bool LineReader::Fill() {
  if (eof_) return false;
  if (pos_ > 0) {
    buffer_.erase(0, pos_);
    pos_ = 0;
  }
  constexpr size_t kBlock = size_t{1} << 16;
  const size_t old = buffer_.size();
  buffer_.resize(old + kBlock);
  const size_t n = std::fread(buffer_.data() + old, 1, kBlock, file_);
  buffer_.resize(old + n);
  if (n < kBlock) {
    if (std::ferror(file_)) throw FileError("Cannot read file", path_, errno);
    eof_ = true;
  }
  return n > 0;
}

bool LineReader::Next(std::string_view& line) {
  const bool wide = encoding_ == Encoding::kUtf16Le || encoding_ == Encoding::kUtf16Be;
  const size_t unit = wide ? 2 : 1;
  // Code unit k after pos_ as a number; in an 8-bit file the byte.
  const auto at = [&](size_t k) -> unsigned {
    const auto b = [&](size_t i) { return static_cast<unsigned char>(buffer_[i]); };
    if (!wide) return b(k);
    return encoding_ == Encoding::kUtf16Le ? b(k) | b(k + 1) << 8 : b(k) << 8 | b(k + 1);
  };
  size_t scanned = pos_;
  for (;;) {
    size_t k = scanned;
    if (!wide) {
      const char* const data = buffer_.data();
      const size_t size = buffer_.size();
      while (k < size && data[k] != '\r' && data[k] != '\n') ++k;
    } else {
      while (k + unit <= buffer_.size() && at(k) != '\r' && at(k) != '\n') k += unit;
    }
    const bool found = k + unit <= buffer_.size();
    // A CR at the end of what has been read may be the first half of CR LF.
    const bool needMore = found ? at(k) == '\r' && k + 2 * unit > buffer_.size() && !eof_ : !eof_;
    if (needMore) {
      const size_t offset = k - pos_;
      Fill();  // may move the unread text to the start of the buffer
      scanned = pos_ + offset;
      continue;
    }
    if (!found && pos_ == buffer_.size()) return false;
    const std::string_view piece = std::string_view(buffer_).substr(pos_, k - pos_);
    size_t next = found ? k + unit : buffer_.size();
    if (found && at(k) == '\r' && k + 2 * unit <= buffer_.size() && at(k + unit) == '\n') {
      next += unit;
    }
    if (wide) {
      converted_ = Utf16ToUtf8(found ? piece : std::string_view(buffer_).substr(pos_),
                               encoding_ == Encoding::kUtf16Be);
      line = converted_;
    } else {
      line = piece;
    }
    pos_ = next;
    return true;
  }
}

std::string LineReader::Text(std::string_view piece) const {
  return encoding_ == Encoding::kCp932 ? Cp932ToUtf8(piece) : CleanUtf8(piece);
}

}  // namespace torivane
