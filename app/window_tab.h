// What every tab of the main window takes from the window: the store the window read, and
// whether a run is under way. A tab shows the outcome of its own runs itself; the window only
// starts the runs, keeps the status bar and hands each outcome to the tab it belongs to.
#pragma once

#include <memory>

#include "store/store_view.h"

namespace torivane {

class WindowTab {
 public:
  virtual ~WindowTab() = default;

  // The window read the store, could not read it, or (before its first read) knows only the
  // folder: the tab shows what it needs of `store` and keeps nothing else of the window's.
  virtual void ShowStore(const std::shared_ptr<const StoreView>& store) = 0;
  // A run started (true) or ended (false), whichever tab started it: the tab's controls that
  // would start another are off meanwhile.
  virtual void SetRunActive(bool active) = 0;
};

}  // namespace torivane
