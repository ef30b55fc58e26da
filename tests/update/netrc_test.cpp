// The login for the quote server: the address's login part, ~/.netrc entries, and reading
// the netrc file without blocking or trusting a file others can read.
#include "update/netrc.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include "tests/support/file_bytes.h"
#include "tests/support/temp_dir.h"

namespace torivane {
namespace {

namespace fs = std::filesystem;

// Each address yields its login part and a lowercased host, with the port and IPv6 brackets
// dropped. The password runs from the first colon to the last @, so p@ss:w survives. An empty
// password after a colon still counts as given.
TEST(NetrcTest, LoginPartOfAddresses) {
  const struct {
    const char* url;
    const char* user;
    const char* password;
    bool hasPassword;
    const char* host;
  } cases[] = {
      {"http://Host.Example/k_data/", "", "", false, "host.example"},
      {"http://alice@host:8080/k_data/", "alice", "", false, "host"},
      {"https://alice:p@ss:w@host/k_data/", "alice", "p@ss:w", true, "host"},
      {"http://alice:@[::1]:80/", "alice", "", true, "::1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    const UrlLogin login = UrlLoginOf(c.url);
    EXPECT_EQ(login.user, c.user);
    EXPECT_EQ(login.password, c.password);
    EXPECT_EQ(login.hasPassword, c.hasPassword);
    EXPECT_EQ(login.host, c.host);
  }
}

// Host names match without regard to case, and an empty user takes the first matching entry. A
// macdef body runs to the blank line, which hides the trap entry. The default entry answers for
// hosts with no entry of their own.
TEST(NetrcTest, EntriesAreFoundByHostAndUser) {
  const std::string text =
      "# comment-free format\n"
      "machine other.example login alice password other\n"
      "macdef init\n"
      "cd /pub\n"
      "machine quotes.example login trap password trap\n"
      "\n"
      "machine QUOTES.example\n"
      "  login bob\n"
      "  account acct\n"
      "  password \"b b\\\"\"\n"
      "machine quotes.example login alice password a1\n"
      "machine nopass.example login carol\n"
      "default login anon password guest\n";
  const struct {
    const char* host;
    const char* user;
    std::optional<ServerLogin> found;
  } cases[] = {
      {"quotes.example", "", ServerLogin{"bob", "b b\""}},
      {"quotes.example", "alice", ServerLogin{"alice", "a1"}},
      {"quotes.example", "trap", std::nullopt},  // inside a macro body: no entry
      {"unknown.example", "", ServerLogin{"anon", "guest"}},
      {"unknown.example", "anon", ServerLogin{"anon", "guest"}},
      {"unknown.example", "dave", std::nullopt},
      {"nopass.example", "carol", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.host) + " " + c.user);
    const std::optional<ServerLogin> found = FindNetrcLogin(text, c.host, c.user);
    // Presence must agree before the fields are compared, so an expected nullopt is never
    // dereferenced.
    ASSERT_EQ(found.has_value(), c.found.has_value());
    if (found) {
      EXPECT_EQ(found->user, c.found->user);
      EXPECT_EQ(found->password, c.found->password);
    }
  }
  // Empty text, and a machine keyword with no host name, give no entry instead of an error.
  EXPECT_EQ(FindNetrcLogin("", "host", ""), std::nullopt);
  EXPECT_EQ(FindNetrcLogin("machine", "host", ""), std::nullopt);
}

// A missing file gives nullopt. A file others can read, one over kMaxNetrcBytes, a pipe or a
// directory throws.
TEST(NetrcTest, FileIsReadOnlyWhenItIsARegularPrivateFileOfBoundedSize) {
  testdata::TempDir dir;
  const fs::path file = dir.path() / ".netrc";
  EXPECT_EQ(ReadNetrcFile(file), std::nullopt);

  const std::string text = "machine h login u password p\n";
  testdata::WriteFileBytes(file, text);
  ::chmod(file.c_str(), 0600);
  EXPECT_EQ(ReadNetrcFile(file), text);
  // While the file holds a password, any group or other permission bit makes the read fail.
  for (const mode_t mode : {0640, 0604, 0660}) {
    ::chmod(file.c_str(), mode);
    EXPECT_THROW(ReadNetrcFile(file), std::runtime_error) << std::oct << mode;
  }
  // Without a password, who may read it does not matter.
  testdata::WriteFileBytes(file, "machine h login u\n");
  ::chmod(file.c_str(), 0644);
  EXPECT_EQ(ReadNetrcFile(file), "machine h login u\n");

  // One byte past the limit is enough to refuse the file.
  testdata::WriteFileBytes(file, std::string(static_cast<size_t>(kMaxNetrcBytes) + 1, ' '));
  ::chmod(file.c_str(), 0600);
  EXPECT_THROW(ReadNetrcFile(file), std::runtime_error);

  // A named pipe with no writer fails at once instead of waiting for one.
  fs::remove(file);
  ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);
  try {
    ReadNetrcFile(file);
    ADD_FAILURE() << "a pipe was read";
  } catch (const std::runtime_error& e) {
    // The message must name the file, so the failure can be traced to its path.
    EXPECT_NE(std::string(e.what()).find(file.string()), std::string::npos) << e.what();
  }

  fs::remove(file);
  // A directory at the same path is refused as well.
  fs::create_directory(file);
  EXPECT_THROW(ReadNetrcFile(file), std::runtime_error);
}

}  // namespace
}  // namespace torivane
