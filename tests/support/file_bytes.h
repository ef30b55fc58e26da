// Whole files as bytes, for tests and benchmarks that compare files exactly.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace torivane::testdata {

// The file's bytes; empty when it cannot be read.
std::string ReadFileBytes(const std::filesystem::path& path);

// Writes `bytes` as the whole file; throws std::runtime_error on failure.
void WriteFileBytes(const std::filesystem::path& path, std::string_view bytes);

// The names of the entries of a folder, sorted.
std::vector<std::string> FolderNames(const std::filesystem::path& dir);

}  // namespace torivane::testdata
