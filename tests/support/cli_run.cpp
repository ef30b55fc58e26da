/*
 * Builds one shell command that runs the program with stdout and stderr sent to two files in the
 * scratch folder, runs it with std::system, and reads both files back whole.
 */
#include "tests/support/cli_run.h"

#include <sys/wait.h>

#include <cstdlib>

#include "tests/support/file_bytes.h"

namespace torivane::testdata {

CliRun RunProgram(const std::filesystem::path& program, const std::string& args,
                  const std::filesystem::path& scratch, const std::string& prefix) {
  const std::filesystem::path out = scratch / "stdout.txt";
  const std::filesystem::path err = scratch / "stderr.txt";
  const std::string command = prefix + "'" + program.string() + "' " + args + " >'" + out.string() +
                              "' 2>'" + err.string() + "'";
  const int status = std::system(command.c_str());
  // WEXITSTATUS holds only for a normal exit, so a program killed by a signal reports -1.
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, ReadFileBytes(out), ReadFileBytes(err)};
}

}  // namespace torivane::testdata
