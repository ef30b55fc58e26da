#include "cli/keyring_password.h"

#include <libsecret/secret.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace torivane::cli {

namespace {

// The window stores the password through its keyring library, whose Secret Service items
// carry these attributes: "user" is the key (the address), "server" the service name of the
// program, "type" how the secret is written ("plaintext" for a text password).
constexpr char kKeyringService[] = "torivane";
constexpr char kSchemaName[] = "org.qt.keychain";
// A keyring that has not answered by then is taken as none.
constexpr auto kKeyringWait = std::chrono::seconds(5);

const SecretSchema* WindowSchema() {
  static const SecretSchema schema = [] {
    SecretSchema s{};
    s.name = kSchemaName;
    s.flags = SECRET_SCHEMA_DONT_MATCH_NAME;
    s.attributes[0] = {"user", SECRET_SCHEMA_ATTRIBUTE_STRING};
    s.attributes[1] = {"server", SECRET_SCHEMA_ATTRIBUTE_STRING};
    s.attributes[2] = {"type", SECRET_SCHEMA_ATTRIBUTE_STRING};
    s.attributes[3] = {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING};
    return s;
  }();
  return &schema;
}

}  // namespace

std::optional<std::string> KeyringPassword(const std::string& key) {
  GCancellable* cancellable = g_cancellable_new();
  std::mutex mutex;
  std::condition_variable done;
  bool finished = false;
  // The lookup is cancelled when it takes too long (a bus that does not answer).
  std::thread watchdog([&] {
    std::unique_lock lock(mutex);
    if (!done.wait_for(lock, kKeyringWait, [&] { return finished; }))
      g_cancellable_cancel(cancellable);
  });
  GError* error = nullptr;
  gchar* password =
      secret_password_lookup_sync(WindowSchema(), cancellable, &error, "user", key.c_str(),
                                  "server", kKeyringService, "type", "plaintext", nullptr);
  {
    std::lock_guard lock(mutex);
    finished = true;
  }
  done.notify_all();
  watchdog.join();
  g_object_unref(cancellable);
  if (error) g_error_free(error);
  if (!password) return std::nullopt;
  std::string text = password;
  secret_password_free(password);
  return text;
}

}  // namespace torivane::cli
