/*
 * Splits an address into its login parts, reads a netrc file under size, permission and owner
 * checks, and searches netrc text for a host's login. The search tokenizes the text, groups login
 * and password values under the machine or default entry before them, then picks the first entry
 * that fits. Case is folded for ASCII letters only.
 */
#include "update/netrc.h"

#include <unistd.h>

#include <cstdlib>
#include <stdexcept>
#include <vector>

#include "base/file_io.h"

namespace torivane {

namespace {

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool EqualNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (Lower(a[i]) != Lower(b[i])) return false;
  return true;
}

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f'; }

// Splits netrc text into tokens; a "macdef" body (up to an empty line) is skipped.
std::vector<std::string> Tokens(std::string_view text) {
  std::vector<std::string> tokens;
  size_t i = 0;
  while (i < text.size()) {
    if (IsBlank(text[i])) {
      ++i;
      continue;
    }
    std::string token;
    // A quoted token takes the byte after each backslash as it stands; a quote left open takes the
    // rest of the text, and stepping past the missing closing quote only leaves i beyond the end,
    // which ends the loop.
    if (text[i] == '"') {
      for (++i; i < text.size() && text[i] != '"'; ++i) {
        if (text[i] == '\\' && i + 1 < text.size()) ++i;
        token += text[i];
      }
      ++i;  // the closing quote
    } else {
      while (i < text.size() && !IsBlank(text[i])) token += text[i++];
    }
    // The token after "macdef" is the macro's name; once it is stored the scan jumps past the
    // body, so the body's words never become tokens.
    const bool macdef = tokens.size() >= 1 && tokens.back() == "macdef";
    tokens.push_back(std::move(token));
    if (macdef) {
      // The macro's name ends its line; its body runs to the first empty line.
      const size_t end = text.find("\n\n", i);
      i = end == std::string_view::npos ? text.size() : end + 2;
    }
  }
  return tokens;
}

// Login and password stay unset until a token gives them, so an empty value differs from none; a
// repeated one keeps the last.
struct Entry {
  bool isDefault = false;
  std::string machine;
  std::optional<std::string> login;
  std::optional<std::string> password;
};

}  // namespace

UrlLogin UrlLoginOf(std::string_view url) {
  UrlLogin login;
  const size_t scheme = url.find("://");
  if (scheme == std::string_view::npos) return login;
  const size_t start = scheme + 3;
  const size_t end = std::min(url.find_first_of("/?#", start), url.size());
  std::string_view authority = url.substr(start, end - start);
  // The login ends at the last "@" of the authority (a password may hold "@" itself).
  if (const size_t at = authority.rfind('@'); at != std::string_view::npos) {
    const std::string_view userInfo = authority.substr(0, at);
    const size_t colon = userInfo.find(':');
    login.user = std::string(userInfo.substr(0, colon));
    if (colon != std::string_view::npos) {
      login.hasPassword = true;
      login.password = std::string(userInfo.substr(colon + 1));
    }
    authority.remove_prefix(at + 1);
  }
  std::string_view host = authority;
  if (host.starts_with("[")) {
    host = host.substr(1, host.find(']') - 1);
  } else if (const size_t colon = host.rfind(':'); colon != std::string_view::npos) {
    host = host.substr(0, colon);
  }
  for (const char c : host) login.host += Lower(c);
  return login;
}

std::optional<ServerLogin> FindNetrcLogin(std::string_view text, std::string_view host,
                                          std::string_view user) {
  std::vector<Entry> entries;
  const std::vector<std::string> tokens = Tokens(text);
  for (size_t i = 0; i < tokens.size(); ++i) {
    const std::string& t = tokens[i];
    const bool hasValue = i + 1 < tokens.size();
    if (t == "machine" && hasValue) {
      entries.push_back({false, tokens[++i], std::nullopt, std::nullopt});
    } else if (t == "default") {
      entries.push_back({true, {}, std::nullopt, std::nullopt});
    } else if ((t == "login" || t == "password" || t == "account" || t == "macdef") && hasValue) {
      const std::string& value = tokens[++i];
      // Values before the first machine or default are consumed but dropped; account and macdef
      // values are consumed only so they are not read as keywords.
      if (entries.empty()) continue;
      if (t == "login") entries.back().login = value;
      if (t == "password") entries.back().password = value;
    }
  }
  const auto fits = [&](const Entry& e) {
    return e.password && (user.empty() || (e.login && *e.login == user));
  };
  // Machine entries are tried before any default, whatever their order in the text; an entry for
  // the host that lacks a password or the wanted login does not end the search.
  for (const bool wantDefault : {false, true}) {
    for (const Entry& e : entries) {
      if (e.isDefault != wantDefault) continue;
      if (!wantDefault && !EqualNoCase(e.machine, host)) continue;
      if (!fits(e)) continue;
      // The given user is used only when the entry has no login, which fits allows only for an
      // empty user, so the result then has an empty user name.
      return ServerLogin{e.login.value_or(std::string(user)), *e.password};
    }
  }
  return std::nullopt;
}

std::optional<std::string> ReadNetrcFile(const std::filesystem::path& file) {
  std::optional<FileReader> in = FileReader::OpenIfExists(file);
  if (!in) return std::nullopt;
  if (in->size() > static_cast<uint64_t>(kMaxNetrcBytes)) {
    throw std::runtime_error(FileErrorText(
        "ファイルが大きすぎます (上限 " + std::to_string(kMaxNetrcBytes >> 20) + " MiB)", file,
        {}));
  }
  std::string text;
  std::string chunk(size_t{1} << 16, '\0');
  for (;;) {
    const size_t n = in->Read(chunk.data(), chunk.size());
    if (n == 0) break;
    text.append(chunk.data(), n);
    if (text.size() > static_cast<size_t>(kMaxNetrcBytes)) {
      throw std::runtime_error(FileErrorText("ファイルが大きすぎます", file, {}));
    }
  }
  // The permission and owner checks run only when the word appears anywhere in the text, even
  // inside a machine name; a file without it is returned whatever its mode.
  if (text.find("password") != std::string::npos) {
    if ((in->mode() & 077) != 0) {
      throw std::runtime_error(
          FileErrorText("パスワードを含むファイルを他のユーザーも読み書きできるため使いません "
                        "(chmod 600 で所有者だけにしてください)",
                        file, {}));
    }
    if (in->owner() != static_cast<long>(::getuid())) {
      throw std::runtime_error(FileErrorText(
          "パスワードを含むファイルの所有者が別のユーザーのため使いません", file, {}));
    }
  }
  return text;
}

std::optional<std::filesystem::path> UserNetrcPath() {
  const char* home = std::getenv("HOME");
  if (!home || !*home) return std::nullopt;
  return std::filesystem::path(home) / ".netrc";
}

}  // namespace torivane
