// Where the menu keeps a remembered password: the desktop's keyring through
// the Secret Service, one secret per e-mail address. The preferences keep
// only the address. Without a keyring no password is remembered.
#pragma once

#include <memory>
#include <string>

class CredentialStore {
 public:
  virtual ~CredentialStore() = default;
  // Whether a keyring answers; remembering is offered only then.
  virtual bool IsAvailable() = 0;
  virtual bool Store(const std::string& email, const std::string& password) = 0;
  // False when nothing is stored for the address (or no keyring answers).
  virtual bool Read(const std::string& email, std::string* password) = 0;
  virtual bool Remove(const std::string& email) = 0;
};

// The Secret Service of the session bus (gnome-keyring and its kin), under
// the schema "org.corveline.Password" with the attribute "email".
std::unique_ptr<CredentialStore> MakeSecretServiceStore();
