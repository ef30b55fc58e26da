// The progress of a long run on stderr, the same for every command. On a terminal each
// report overwrites the last like a status bar; elsewhere (a pipe, a file) the steps are left
// out and only the closing line is written. With --quiet nothing is written.
#pragma once

#include <string>

#include "base/run_control.h"
#include "cli/commands.h"

namespace torivane::cli {

class ProgressPrinter {
 public:
  explicit ProgressPrinter(const Context& ctx);

  // Sets control.progress to print the reports (or leaves it empty when they are not shown).
  void Attach(RunControl& control);
  // Ends the progress with `line` (nothing for an empty one): on a terminal it replaces the
  // last report.
  void Finish(const std::string& line);

 private:
  void Print(const std::string& text);

  const Context& ctx_;
  bool terminal_ = false;
  size_t shownWidth_ = 0;  // bytes of the report on the terminal line now
};

// True when ctx.err is the process's stderr and that is a terminal.
bool ErrIsTerminal(const Context& ctx);

}  // namespace torivane::cli
