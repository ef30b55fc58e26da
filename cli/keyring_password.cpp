#include "cli/keyring_password.h"

#include <libsecret/secret.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <type_traits>

#include "base/shared_library.h"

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

// The keyring library, loaded on the first lookup (with the GLib libraries it links), so
// that commands that never read the keyring do not load it at their start.
struct SecretApi {
  SharedLibrary library{"libsecret-1.so.0"};
  bool ok = false;
  decltype(&g_cancellable_new) cancellableNew = nullptr;
  decltype(&g_cancellable_cancel) cancellableCancel = nullptr;
  decltype(&g_object_unref) objectUnref = nullptr;
  decltype(&g_error_free) errorFree = nullptr;
  decltype(&secret_password_lookup_sync) lookup = nullptr;
  decltype(&secret_password_free) passwordFree = nullptr;

  SecretApi() {
    ok = library.Loaded();
    auto get = [&](auto& fn, const char* name) {
      fn = reinterpret_cast<std::remove_reference_t<decltype(fn)>>(library.Symbol(name));
      ok = ok && fn != nullptr;
    };
    get(cancellableNew, "g_cancellable_new");
    get(cancellableCancel, "g_cancellable_cancel");
    get(objectUnref, "g_object_unref");
    get(errorFree, "g_error_free");
    get(lookup, "secret_password_lookup_sync");
    get(passwordFree, "secret_password_free");
  }
};

const SecretApi* Secret() {
  static const SecretApi api;
  return api.ok ? &api : nullptr;
}

}  // namespace

std::optional<std::string> KeyringPassword(const std::string& key) {
  // No keyring library is no keyring.
  const SecretApi* api = Secret();
  if (!api) return std::nullopt;
  GCancellable* cancellable = api->cancellableNew();
  std::mutex mutex;
  std::condition_variable done;
  bool finished = false;
  // The lookup is cancelled when it takes too long (a bus that does not answer).
  std::thread watchdog([&] {
    std::unique_lock lock(mutex);
    if (!done.wait_for(lock, kKeyringWait, [&] { return finished; }))
      api->cancellableCancel(cancellable);
  });
  GError* error = nullptr;
  gchar* password = api->lookup(WindowSchema(), cancellable, &error, "user", key.c_str(), "server",
                                kKeyringService, "type", "plaintext", nullptr);
  {
    std::lock_guard lock(mutex);
    finished = true;
  }
  done.notify_all();
  watchdog.join();
  api->objectUnref(cancellable);
  if (error) api->errorFree(error);
  if (!password) return std::nullopt;
  std::string text = password;
  api->passwordFree(password);
  return text;
}

}  // namespace torivane::cli
