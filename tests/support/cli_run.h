// Runs a command-line program through the shell for the tests of torivane-cli: its output
// and errors are caught in files of a scratch folder and read back whole.
#pragma once

#include <filesystem>
#include <string>

namespace torivane::testdata {

struct CliRun {
  int exitCode = -1;  // -1 when the program did not exit normally
  std::string out, err;
};

// Runs `prefix` (shell assignments or commands, may be empty), then `program` quoted, then
// `args` as shell text. stdout and stderr go to stdout.txt and stderr.txt in `scratch`.
CliRun RunProgram(const std::filesystem::path& program, const std::string& args,
                  const std::filesystem::path& scratch, const std::string& prefix = "");

#ifdef TORIVANE_CLI_PATH
// The same for the torivane-cli under test.
inline CliRun RunCli(const std::filesystem::path& scratch, const std::string& args,
                     const std::string& prefix = "") {
  return RunProgram(TORIVANE_CLI_PATH, args, scratch, prefix);
}
#endif

}  // namespace torivane::testdata
