// The accounts of the local server, kept in one SQLite file.
//
// Table "accounts": "id" (the account's place in the server's list, from 0),
// "email" ("" for an anonymous account), "data" (the whole account as JSON
// text: see AccountToJson). Every save is one transaction, so a server killed
// mid-write leaves each account as it was before or after, never half of it.
// Passwords are stored as libsodium password hashes ("passwordHash"), never
// as typed.
#pragma once

#include <sqlite3.h>

#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

#include "tools/local_server/web_api_peer.h"

nlohmann::json AccountToJson(const WebApiAccount& account);
// False when the value is not an account (a field of the wrong type); the
// account is then left unfilled.
bool AccountFromJson(const nlohmann::json& value, WebApiAccount* account);
// The account's password hash when it has one, else its password as typed.
bool PasswordMatches(const WebApiAccount& account, const std::string& password);
// A new password as typed; the hash of the old one goes.
void SetPassword(WebApiAccount& account, const std::string& password);

class AccountDatabase {
 public:
  AccountDatabase() = default;
  ~AccountDatabase();
  AccountDatabase(const AccountDatabase&) = delete;
  AccountDatabase& operator=(const AccountDatabase&) = delete;

  // Opens or creates the file and reads every account in it. A row that does
  // not read as an account is skipped and named in `error` (the server goes
  // on with the others); false when the file cannot be opened or written.
  bool Open(const std::string& path, std::vector<WebApiAccount>* accounts, std::string* error);
  // Writes the accounts that changed since the last save (all in one
  // transaction). Hashes passwords that are still as typed and clears them
  // in `accounts`. False (and `error`) when the write failed; the next save
  // tries again.
  bool Save(std::vector<WebApiAccount>& accounts, std::string* error);

 private:
  sqlite3* m_db = nullptr;
  std::vector<std::string> m_saved;  // the data text of each row as last written
  std::set<size_t> m_unreadable;     // rows that did not read as accounts
};
