/*
 * Reads and writes whole files in binary mode, so no line-ending translation changes the bytes,
 * and lists a folder's entries in a sorted order that tests can compare with a fixed list.
 */
#include "tests/support/file_bytes.h"

#include <algorithm>

#include <fstream>
#include <iterator>
#include <stdexcept>

namespace torivane::testdata {

std::string ReadFileBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteFileBytes(const std::filesystem::path& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // A failed open or write shows in the stream state, and flush reports it here instead of letting
  // it pass silently when the stream closes.
  if (!out.flush()) throw std::runtime_error("cannot write " + path.string());
}

std::vector<std::string> FolderNames(const std::filesystem::path& dir) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    names.push_back(entry.path().filename().string());
  }
  // directory_iterator gives no fixed order, so sorting makes the result the same on every run.
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace torivane::testdata
