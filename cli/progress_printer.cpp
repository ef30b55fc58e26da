/*
 * Shows a run's progress reports on stderr as one line rewritten in place with carriage returns,
 * padding with spaces over a longer earlier report. Attach wires the reports up only on a terminal
 * without --quiet, and Finish clears or replaces the line and ends it.
 */
#include "cli/progress_printer.h"

#include <unistd.h>

#include <iostream>
#include <ostream>

namespace torivane::cli {

bool ErrIsTerminal(const Context& ctx) {
  // A redirected ctx.err counts as no terminal even when descriptor 2 is one.
  return ctx.err == &std::cerr && isatty(STDERR_FILENO) != 0;
}

ProgressPrinter::ProgressPrinter(const Context& ctx) : ctx_(ctx), terminal_(ErrIsTerminal(ctx)) {}

void ProgressPrinter::Attach(RunControl& control) {
  if (ctx_.quiet || !terminal_) {
    control.progress = nullptr;
    return;
  }
  control.progress = [this](const RunProgress& progress) {
    if (!progress.text.empty()) Print(progress.text);
  };
}

void ProgressPrinter::Print(const std::string& text) {
  // Spaces wipe what is left of a longer report before it.
  *ctx_.err << text;
  if (shownWidth_ > text.size()) *ctx_.err << std::string(shownWidth_ - text.size(), ' ');
  *ctx_.err << '\r';
  ctx_.err->flush();
  shownWidth_ = text.size();
}

void ProgressPrinter::Finish(const std::string& line) {
  if (ctx_.quiet) return;
  if (terminal_ && shownWidth_ > 0) {
    if (line.empty()) {
      *ctx_.err << std::string(shownWidth_, ' ') << '\r';
    } else {
      Print(line);
    }
    shownWidth_ = 0;
    // A cleared line gets no newline, so the next output starts at its column 0.
    if (line.empty()) {
      ctx_.err->flush();
      return;
    }
    *ctx_.err << '\n';
  } else if (!line.empty()) {
    *ctx_.err << line << '\n';
  }
  ctx_.err->flush();
}

}  // namespace torivane::cli
