/*
 * Keeps passwords in the desktop keyring through libsecret, one entry per email address. Storing,
 * reading and removing first ask a shared availability check, which probes the session bus and the
 * secret service once and remembers the answer for the life of the object. Errors are logged and
 * come back to the caller as false. The calls are synchronous, so a caller blocks until the
 * keyring answers.
 */
#include "client/menu/credential_store.h"

#include <libsecret/secret.h>
#include <stdlib.h>

#include <mutex>

#include "engine/platform/log.h"

namespace {

// Store, lookup and removal must pass the same schema, as its name and the email attribute are
// what an entry is found by.
const SecretSchema* PasswordSchema() {
  static const SecretSchema schema = {
      "org.corveline.Password",
      SECRET_SCHEMA_NONE,
      {{"email", SECRET_SCHEMA_ATTRIBUTE_STRING}, {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
      0,
      nullptr,
      nullptr,
      nullptr,
      nullptr,
      nullptr,
      nullptr,
      nullptr};
  return &schema;
}

// Logs the failure without the secret; clears the error.
bool Failed(GError*& error, const char* what) {
  if (!error) return false;
  PLog("[AUTOLOGIN] Keyring %s failed: %s", what, error->message);
  g_error_free(error);
  error = nullptr;
  return true;
}

class SecretServiceStore : public CredentialStore {
 public:
  bool IsAvailable() override {
    std::lock_guard<std::mutex> lock(m_lock);
    if (m_checked) return m_available;
    // Set before the probe, so a failure is final too: a keyring that starts later is not noticed
    // by this object.
    m_checked = true;
    // Without a session bus libsecret would try to start one through X11.
    const char* bus = getenv("DBUS_SESSION_BUS_ADDRESS");
    if (!bus || !*bus) {
      PLog("[AUTOLOGIN] No session bus, passwords are not remembered.");
      return m_available = false;
    }
    GError* error = nullptr;
    SecretService* service = secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, &error);
    if (Failed(error, "connection") || !service) return m_available = false;
    g_object_unref(service);
    return m_available = true;
  }

  bool Store(const std::string& email, const std::string& password) override {
    if (!IsAvailable()) return false;
    GError* error = nullptr;
    const std::string label = "Corveline password for " + email;
    gboolean ok = secret_password_store_sync(PasswordSchema(), SECRET_COLLECTION_DEFAULT,
                                             label.c_str(), password.c_str(), nullptr, &error,
                                             "email", email.c_str(), nullptr);
    // Failed comes first so that a set error is logged and freed.
    return !Failed(error, "store") && ok;
  }

  bool Read(const std::string& email, std::string* password) override {
    password->clear();
    if (!IsAvailable()) return false;
    GError* error = nullptr;
    gchar* secret = secret_password_lookup_sync(PasswordSchema(), nullptr, &error, "email",
                                                email.c_str(), nullptr);
    // A null secret without an error means that no entry matches the email.
    if (Failed(error, "lookup") || !secret) return false;
    password->assign(secret);
    secret_password_free(secret);
    return true;
  }

  bool Remove(const std::string& email) override {
    if (!IsAvailable()) return false;
    GError* error = nullptr;
    secret_password_clear_sync(PasswordSchema(), nullptr, &error, "email", email.c_str(), nullptr);
    // The call's own result is ignored, so removing an email with no entry counts as success.
    return !Failed(error, "removal");
  }

 private:
  // Guards the two flags below, not the keyring calls made after the check.
  std::mutex m_lock;
  bool m_checked = false;
  bool m_available = false;
};

}  // namespace

std::unique_ptr<CredentialStore> MakeSecretServiceStore() {
  return std::make_unique<SecretServiceStore>();
}
