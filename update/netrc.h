// The user name and password for the quote server: from the address itself, from the
// user's ~/.netrc (read once, by our own parser; libcurl is never given the file), or, in
// the program's front ends, from the desktop's keyring.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace torivane {

// The login part of an http:// or https:// address: "http://user:pw@host:80/..." gives user
// "user", password "pw" and host "host". Texts as written (no percent decoding).
struct UrlLogin {
  std::string user;
  std::string password;
  bool hasPassword = false;  // a ":" after the user name
  std::string host;          // without port, lower case
};
UrlLogin UrlLoginOf(std::string_view url);

// A login the quote client sends (user name and password handed to libcurl).
struct ServerLogin {
  std::string user;
  std::string password;
};

// The login of ~/.netrc text for `host`: the first "machine" entry for the host (compared
// ignoring case) whose login is `user` (any login when `user` is empty), else the "default"
// entry on the same terms; nullopt when there is none or it has no password. Tokens are
// separated by blanks and line ends; a token may be quoted ("a b", with \" and \\ inside);
// "account" values are skipped, and so are "macdef" bodies (up to an empty line).
std::optional<ServerLogin> FindNetrcLogin(std::string_view text, std::string_view host,
                                          std::string_view user);

// ~/.netrc files larger than this are refused: a real one is a few lines.
inline constexpr int64_t kMaxNetrcBytes = int64_t{1} << 20;

// The text of the netrc file `file`: nullopt when there is none. Read through the file layer,
// so a pipe or device there fails at once instead of blocking. Throws std::runtime_error (in
// Japanese, naming the file) when it is no regular file, is over kMaxNetrcBytes, cannot be
// read, or holds a password while others than its owner may read or write it (group or
// other permission bits set), or belongs to another user: a password others can read is
// not used, as other tools that read the file refuse it.
std::optional<std::string> ReadNetrcFile(const std::filesystem::path& file);

// $HOME/.netrc; nullopt when HOME is not set.
std::optional<std::filesystem::path> UserNetrcPath();

}  // namespace torivane
