// The exit codes of torivane-cli, in one place; --help lists them.
#pragma once

namespace torivane::cli {

enum ExitCode : int {
  kExitDone = 0,          // the command did its work
  kExitFailed = 1,        // an error: a file that cannot be read or written, no store, ...
  kExitUsage = 2,         // wrong options or arguments
  kExitDaysFailed = 3,    // update: some days could not be fetched or read; store unchanged
  kExitNothingRead = 4,   // update: not one day could be read from the address; store unchanged
  kExitUnreachable = 5,   // update: the server could not be reached; stopped, store unchanged
  kExitLoginRefused = 6,  // update: the server refused the login, or no password was found
  kExitCancelled = 130,   // stopped by Ctrl+C or a termination request; nothing changed
};

}  // namespace torivane::cli
