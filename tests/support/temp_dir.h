// A scratch folder that is removed with everything in it when the object goes away.
#pragma once

#include <filesystem>
#include <string>

namespace torivane::testdata {

class TempDir {
 public:
  explicit TempDir(const std::string& prefix = "torivane");
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

}  // namespace torivane::testdata
