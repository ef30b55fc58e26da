// The quote server's password as the window keeps it in the desktop's keyring (the Secret
// Service), read without the window's toolkit.
#pragma once

#include <optional>
#include <string>

namespace torivane::cli {

// The password the window saved for the address `key` (the address without its password, as
// the window saved it). nullopt when there is none, or when no keyring answers within a few
// seconds (no session bus, no Secret Service, a locked keyring): a keyring that cannot be
// asked is no password from the keyring, never an error or a wait.
std::optional<std::string> KeyringPassword(const std::string& key);

}  // namespace torivane::cli
