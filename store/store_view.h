// What the window knows of the store in its data folder, handed as one value to every tab:
// the folder, the lists read from it with the stamp they came with, or why they could not be
// read. A tab keeps the value it was last given; the window gives a new one after each read.
#pragma once

#include <filesystem>
#include <string>

#include "store/stock_list.h"

namespace torivane {

struct StoreView {
  std::filesystem::path baseDir;
  // The stock list, the day list and the stamp; empty until read, and when unreadable.
  StoreLists lists;
  // The lists were read (the last attempt succeeded).
  bool read = false;
  // Why the last attempt could not read them; empty when it could, or before the first.
  std::string problem;

  // The folder is known but no read was attempted yet.
  bool NotReadYet() const { return !read && problem.empty(); }
};

}  // namespace torivane
