#include "base/textfile.h"

#include <iconv.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <utility>

#include "base/file_io.h"

namespace torivane {

namespace {

const char kReplacement[] = "\xEF\xBF\xBD";  // U+FFFD

// One conversion descriptor for one call: iconv keeps shift state per descriptor,
// so descriptors are never shared between calls or threads.
class Converter {
 public:
  Converter(const char* to, const char* from) : cd_(iconv_open(to, from)) {
    if (cd_ == reinterpret_cast<iconv_t>(-1)) {
      throw std::runtime_error(std::string("文字コードを変換できません (") + from + " から " + to +
                               " への変換がこのシステムにありません)");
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
        throw std::runtime_error(std::string("文字コードを変換できません (") + std::strerror(err) +
                                 ")");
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
std::string ConvertMixed(std::string_view in, const char* to, const char* from, TakesNext takesNext,
                         OnBad onBad) {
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

}  // namespace

std::string Cp932ToUtf8(std::string_view cp932) {
  // A byte that starts no valid character becomes U+FFFD on its own; the bytes after
  // it are read afresh, so one bad byte never swallows the good character that follows.
  return ConvertMixed(
      cp932, "UTF-8", "CP932", [](unsigned char c) { return IsCp932Lead(c); },
      [](std::string_view) {
        return Skip{1, kReplacement};
      });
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

std::string AsSavedText(std::string_view utf8) { return Cp932ToUtf8(Utf8ToCp932(utf8)); }

Lines LinesOfBytes(std::string_view raw) {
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

Lines LoadLines(const std::filesystem::path& path) { return LinesOfBytes(ReadFile(path)); }

Lines LoadLinesIfExists(const std::filesystem::path& path) {
  const std::optional<std::string> bytes = ReadFileIfExists(path);
  return bytes ? LinesOfBytes(*bytes) : Lines{};
}

void SaveLines(const std::filesystem::path& path, const Lines& lines) {
  WriteFile(path, Join(lines));
}

void SaveLinesAtomic(const std::filesystem::path& path, const Lines& lines) {
  WriteFileAtomic(path, Join(lines));
}

LineReader::LineReader(const std::filesystem::path& path)
    : path_(path), file_(std::in_place, path) {
  while (buffer_.size() < 3 && Fill()) {
  }
  ReadByteOrderMark();
}

LineReader::LineReader(const std::filesystem::path& path, std::string bytes)
    : path_(path), buffer_(std::move(bytes)), eof_(true) {
  ReadByteOrderMark();
}

void LineReader::ReadByteOrderMark() {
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

bool LineReader::Fill() {
  if (eof_ || !file_) return false;
  if (pos_ > 0) {
    buffer_.erase(0, pos_);
    pos_ = 0;
  }
  constexpr size_t kBlock = size_t{1} << 16;
  const size_t old = buffer_.size();
  buffer_.resize(old + kBlock);
  const size_t n = file_->Read(buffer_.data() + old, kBlock);
  buffer_.resize(old + n);
  if (n < kBlock) eof_ = true;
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
      // The first CR or LF: the next LF, then a CR before it (both searches run at memchr's
      // pace, and the second never looks past the line).
      const char* const data = buffer_.data();
      const size_t size = buffer_.size();
      if (k < size) {
        const void* lf = std::memchr(data + k, '\n', size - k);
        const size_t end = lf ? static_cast<size_t>(static_cast<const char*>(lf) - data) : size;
        const void* cr = std::memchr(data + k, '\r', end - k);
        k = cr ? static_cast<size_t>(static_cast<const char*>(cr) - data) : end;
      }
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

std::string LineReader::TakeBytes() {
  pos_ = 0;
  eof_ = true;
  return std::move(buffer_);
}

std::string LineReader::Text(std::string_view piece) const {
  return encoding_ == Encoding::kCp932 ? Cp932ToUtf8(piece) : CleanUtf8(piece);
}

}  // namespace torivane
