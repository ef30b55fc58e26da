// Text files as the store keeps them: code page 932 on disk, UTF-8 in memory.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace torivane {

using Lines = std::vector<std::string>;

// Reads a file into lines. A UTF-8 or UTF-16 (LE/BE) byte-order mark selects its
// encoding, otherwise code page 932. A line ends at CR LF, a lone CR or a lone LF;
// a final line end does not start another line.
// Throws std::runtime_error (naming the path) when the file cannot be read.
Lines LoadLines(const std::filesystem::path& path);

// Writes lines in code page 932 without a byte-order mark, CR LF after every line.
// An empty list gives an empty file. Replaces the file in place.
// Throws std::runtime_error (naming the path) when it cannot be written.
void SaveLines(const std::filesystem::path& path, const Lines& lines);

// Like SaveLines, but writes a temporary file in the same folder, flushes it and
// renames it over `path`, so readers see either the old file or the new one, whole.
void SaveLinesAtomic(const std::filesystem::path& path, const Lines& lines);

// Conversions between UTF-8 and code page 932 (the two sides of the files above).
std::string Cp932ToUtf8(std::string_view cp932);
std::string Utf8ToCp932(std::string_view utf8);

}  // namespace torivane
