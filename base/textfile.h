// Text files as the store keeps them: code page 932 on disk, UTF-8 in memory.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/file_io.h"

namespace torivane {

using Lines = std::vector<std::string>;

// Reads a file into lines. A UTF-8 or UTF-16 (LE/BE) byte-order mark selects its
// encoding, otherwise code page 932. A line ends at CR LF, a lone CR or a lone LF;
// a final line end does not start another line. In a UTF-8 file each malformed byte,
// in a UTF-16 file each unpaired surrogate or odd last byte, becomes U+FFFD.
// Throws std::runtime_error (naming the path) when the file is missing, is not a regular
// file, or cannot be read.
Lines LoadLines(const std::filesystem::path& path);

// LoadLines for a file that may be missing: no file there gives no lines, but one that is
// there and cannot be read (a folder, a pipe, no permission) throws as LoadLines does.
Lines LoadLinesIfExists(const std::filesystem::path& path);

// The lines LoadLines gives for a file of these bytes (read through the file layer before).
Lines LinesOfBytes(std::string_view bytes);

// Writes lines in code page 932 without a byte-order mark, CR LF after every line.
// An empty list gives an empty file. Replaces the file in place.
// Throws std::runtime_error (naming the path) when it cannot be written.
void SaveLines(const std::filesystem::path& path, const Lines& lines);

// Like SaveLines, but writes a temporary file in the same folder, flushes it and
// renames it over `path`, so readers see either the old file or the new one, whole.
// On failure the temporary file is removed, the old file stays as it was, and the
// std::runtime_error names `path`.
void SaveLinesAtomic(const std::filesystem::path& path, const Lines& lines);

// Reads a text file one line at a time, with memory bounded by the longest line rather than
// by the file: the lines and line ends are those LoadLines gives. Lines of a file with a
// byte-order mark come as UTF-8; lines of a code page 932 file come unconverted, so ASCII
// fields (numbers, separators) can be read without the cost of converting: neither ",",
// '"', CR nor LF ever occurs inside a two-byte character. Text() converts a piece of a line.
class LineReader {
 public:
  // Throws std::runtime_error naming the file when it cannot be opened, or is no regular
  // file (a folder, or a pipe that would block).
  explicit LineReader(const std::filesystem::path& path);
  // The lines of a file's bytes already in memory (read or written just before), read
  // exactly as those of the file `path` would be; `path` only names it.
  LineReader(const std::filesystem::path& path, std::string bytes);

  LineReader(const LineReader&) = delete;
  LineReader& operator=(const LineReader&) = delete;

  // The next line without its end; false after the last line. The view stays valid until
  // the next call. Throws std::runtime_error naming the file when a read fails.
  bool Next(std::string_view& line);
  // A piece of a line given by Next() as UTF-8 text, as LoadLines would have it.
  std::string Text(std::string_view piece) const;
  // The bytes a reader was given in memory (with their room), for other use; the reader
  // gives no more lines.
  std::string TakeBytes();

 private:
  enum class Encoding { kCp932, kUtf8, kUtf16Le, kUtf16Be };
  // Appends the next block of the file to the buffer; false at the end of the file.
  bool Fill();

  // Reads the encoding's byte-order mark, once the buffer holds the file's start.
  void ReadByteOrderMark();

  std::filesystem::path path_;
  std::optional<FileReader> file_;  // none when the bytes were given in memory
  Encoding encoding_ = Encoding::kCp932;
  std::string buffer_;
  size_t pos_ = 0;
  bool eof_ = false;
  std::string converted_;  // the current line of a UTF-16 file, as UTF-8
};

// Conversions between UTF-8 and code page 932 (the two sides of the files above).
// Reading: each byte that starts no valid code page 932 character becomes U+FFFD, so
// damage stays visible and the characters after it are kept. Writing: a character that
// code page 932 cannot hold (and each byte of malformed UTF-8) becomes "?". Characters
// that code page 932 holds twice (NEC and IBM rows) read back in their usual form, so
// such a byte pair may be written back as the other pair of the same character.
std::string Cp932ToUtf8(std::string_view cp932);
std::string Utf8ToCp932(std::string_view utf8);

// A text as it reads back from a code page 932 file that SaveLines wrote it to: what a
// reader of that file finds, to compare with what it read (a U+FFFD comes back as "?").
std::string AsSavedText(std::string_view utf8);

}  // namespace torivane
