// Checking that a failure names the file it is about.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>

namespace torivane::testdata {

// `f` throws std::runtime_error, and its text names `path`.
inline void ExpectErrorNaming(const std::function<void()>& f, const std::filesystem::path& path) {
  try {
    f();
    ADD_FAILURE() << "no exception for " << path;
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find(path.string()), std::string::npos) << e.what();
  }
}

}  // namespace torivane::testdata
