/*
 * Keeps the server's accounts in SQLite, one JSON text per row, and converts accounts to and from
 * that JSON. Open fills the caller's vector so that a row's id is the account's index, and
 * remembers each row's text in m_saved and the ids that do not parse in m_unreadable. Save
 * serializes the accounts again and writes the rows whose text differs from m_saved. A newly typed
 * password stays in memory until Save turns it into a hash, and PasswordMatches handles both
 * states.
 */
#include "tools/local_server/account_database.h"

#include <sodium.h>

#include <algorithm>

namespace {

using json = nlohmann::json;

// Reads one field when present; false when it is there with another type.
template <typename T>
bool Read(const json& value, const char* key, T* out) {
  // A missing key counts as success and leaves *out at its default, so rows written before a field
  // existed still load.
  auto found = value.find(key);
  if (found == value.end()) return true;
  try {
    *out = found->get<T>();
  } catch (const json::exception&) {
    return false;
  }
  return true;
}

bool Execute(sqlite3* db, const char* sql, std::string* error) {
  char* message = nullptr;
  if (sqlite3_exec(db, sql, nullptr, nullptr, &message) == SQLITE_OK) return true;
  // SQLite may leave the message null, for instance when it has no memory for it; the connection's
  // own error text stands in. Freeing a null message does nothing.
  if (error) *error = message ? message : sqlite3_errmsg(db);
  sqlite3_free(message);
  return false;
}

}  // namespace

// The typed password is not among the fields, so Save has to hash it before it calls this. The
// JSON library sorts object keys, so an unchanged account gives the same text each time, which the
// comparison in Save relies on.
json AccountToJson(const WebApiAccount& account) {
  json coffers = json::array();
  for (const WebApiCoffer& coffer : account.coffers) {
    coffers.push_back({{"items", coffer.items}});
  }
  return {{"email", account.email},
          {"passwordHash", account.passwordHash},
          {"displayName", account.displayName},
          {"trackingID", account.trackingID},
          {"fullAccount", account.fullAccount},
          {"gold", account.gold},
          {"inventory", account.inventory},
          {"stats", account.stats},
          {"extraPlayerData", account.extraPlayerData},
          {"coffers", coffers},
          {"session", account.session},
          {"verified", account.verified},
          {"verifyCode", account.verifyCode},
          {"resetCode", account.resetCode},
          {"arenaTicket", account.arenaTicket},
          {"arenaTicketPrice", account.arenaTicketPrice}};
}

bool AccountFromJson(const json& value, WebApiAccount* account) {
  if (!value.is_object()) return false;
  // Everything is read into a local first, so the caller's account stays untouched on any failure.
  WebApiAccount read;
  std::vector<json> coffers;
  const bool fields =
      Read(value, "email", &read.email) && Read(value, "passwordHash", &read.passwordHash) &&
      Read(value, "displayName", &read.displayName) &&
      Read(value, "trackingID", &read.trackingID) &&
      Read(value, "fullAccount", &read.fullAccount) && Read(value, "gold", &read.gold) &&
      Read(value, "inventory", &read.inventory) && Read(value, "stats", &read.stats) &&
      Read(value, "extraPlayerData", &read.extraPlayerData) && Read(value, "coffers", &coffers) &&
      Read(value, "session", &read.session) && Read(value, "verified", &read.verified) &&
      Read(value, "verifyCode", &read.verifyCode) && Read(value, "resetCode", &read.resetCode) &&
      Read(value, "arenaTicket", &read.arenaTicket) &&
      Read(value, "arenaTicketPrice", &read.arenaTicketPrice);
  // These two are raw JSON and Read accepts any type for them, so their shape is checked here;
  // later code looks up and sets keys in them, which throws on a non-object such as a number.
  if (!fields || !read.stats.is_object() || !read.extraPlayerData.is_object()) return false;
  for (const json& entry : coffers) {
    WebApiCoffer coffer;
    // A "shards" of older rows is left: duplicates pay what they are worth.
    if (!entry.is_object() || !Read(entry, "items", &coffer.items)) return false;
    read.coffers.push_back(coffer);
  }
  *account = std::move(read);
  return true;
}

bool PasswordMatches(const WebApiAccount& account, const std::string& password) {
  if (!account.passwordHash.empty()) {
    return crypto_pwhash_str_verify(account.passwordHash.c_str(), password.data(),
                                    password.size()) == 0;
  }
  // An account with neither a hash nor a typed password matches nothing, not even an empty
  // attempt.
  return !account.password.empty() && account.password == password;
}

void SetPassword(WebApiAccount& account, const std::string& password) {
  account.password = password;
  // PasswordMatches prefers the hash, so a leftover one would keep the old password valid and the
  // new one refused.
  account.passwordHash.clear();
}

AccountDatabase::~AccountDatabase() {
  // Open leaves the handle set on its failure paths too; this is where it is released. Unsaved
  // changes are not written here.
  if (m_db) sqlite3_close(m_db);
}

bool AccountDatabase::Open(const std::string& path, std::vector<WebApiAccount>* accounts,
                           std::string* error) {
  // A repeated call returns 1, which is fine; only a negative value is a failure.
  if (sodium_init() < 0) {
    if (error) *error = "libsodium does not start";
    return false;
  }
  if (sqlite3_open_v2(path.c_str(), &m_db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) !=
      SQLITE_OK) {
    if (error) *error = m_db ? sqlite3_errmsg(m_db) : "out of memory";
    return false;
  }
  // The write-ahead log keeps the file whole when the server is killed.
  if (!Execute(m_db, "PRAGMA journal_mode=WAL;", error) ||
      !Execute(m_db,
               "CREATE TABLE IF NOT EXISTS accounts ("
               "id INTEGER PRIMARY KEY, email TEXT NOT NULL, data TEXT NOT NULL);",
               error)) {
    return false;
  }
  sqlite3_stmt* select = nullptr;
  if (sqlite3_prepare_v2(m_db, "SELECT id, data FROM accounts ORDER BY id;", -1, &select,
                         nullptr) != SQLITE_OK) {
    if (error) *error = sqlite3_errmsg(m_db);
    return false;
  }
  std::string skipped;
  while (sqlite3_step(select) == SQLITE_ROW) {
    const int64_t id = sqlite3_column_int64(select, 0);
    const unsigned char* text = sqlite3_column_text(select, 1);
    const std::string data = text ? reinterpret_cast<const char*>(text) : "";
    WebApiAccount account;
    // Rows keep their ids: an unreadable one stays in place, unused, so
    // the ids of the others still name their rows.
    if (id < 0 || id > 10000000) {
      // The id becomes a vector index, so a negative one has no place and a huge one would make
      // the resize below enormous. Such a row is named in the error but gets no slot.
      skipped += " " + std::to_string(id);
      continue;
    }
    // With exceptions off, broken text parses to a discarded value, which is no object, so
    // AccountFromJson refuses it like any other bad row.
    if (!AccountFromJson(json::parse(data, nullptr, false), &account)) {
      skipped += " " + std::to_string(id);
      account = WebApiAccount();
      account.fullAccount = false;
      m_unreadable.insert(static_cast<size_t>(id));
    }
    // Gaps become default accounts: ids 0 and 3 give four entries. The saved text of entries 1 and
    // 2 is empty, so the next Save writes rows for them.
    accounts->resize(std::max(accounts->size(), static_cast<size_t>(id) + 1));
    m_saved.resize(accounts->size());
    (*accounts)[static_cast<size_t>(id)] = account;
    m_saved[static_cast<size_t>(id)] = data;
  }
  sqlite3_finalize(select);
  // The error is filled here although Open succeeds, so callers have to go by the return value.
  if (!skipped.empty() && error) *error = "unreadable account rows:" + skipped;
  return true;
}

bool AccountDatabase::Save(std::vector<WebApiAccount>& accounts, std::string* error) {
  if (!m_db) return false;
  std::vector<std::pair<size_t, std::string>> changed;
  for (size_t i = 0; i < accounts.size(); ++i) {
    // Left as found, for whoever repairs the file.
    if (m_unreadable.count(i) != 0) continue;
    WebApiAccount& account = accounts[i];
    if (!account.password.empty()) {
      char hash[crypto_pwhash_STRBYTES];
      if (crypto_pwhash_str(hash, account.password.data(), account.password.size(),
                            crypto_pwhash_OPSLIMIT_INTERACTIVE,
                            crypto_pwhash_MEMLIMIT_INTERACTIVE) != 0) {
        if (error) *error = "cannot hash a password (out of memory)";
        // Nothing has been written yet. Accounts hashed earlier in this loop keep their hash, and
        // as m_saved is unchanged the next Save still finds them.
        return false;
      }
      account.passwordHash = hash;
      account.password.clear();
    }
    std::string data = AccountToJson(account).dump();
    if (i >= m_saved.size() || m_saved[i] != data) changed.emplace_back(i, std::move(data));
  }
  if (changed.empty()) return true;
  // IMMEDIATE takes the write lock at once, so a locked database fails here and not halfway
  // through the rows.
  if (!Execute(m_db, "BEGIN IMMEDIATE;", error)) return false;
  sqlite3_stmt* write = nullptr;
  bool written = sqlite3_prepare_v2(m_db,
                                    "INSERT OR REPLACE INTO accounts (id, email, data) "
                                    "VALUES (?, ?, ?);",
                                    -1, &write, nullptr) == SQLITE_OK;
  for (size_t k = 0; written && k < changed.size(); ++k) {
    const auto& [index, data] = changed[k];
    sqlite3_bind_int64(write, 1, static_cast<sqlite3_int64>(index));
    sqlite3_bind_text(write, 2, accounts[index].email.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(write, 3, data.c_str(), static_cast<int>(data.size()), SQLITE_TRANSIENT);
    written = sqlite3_step(write) == SQLITE_DONE;
    // The statement has to be reset before the next row can be bound to it.
    sqlite3_reset(write);
  }
  if (sqlite3_finalize(write) != SQLITE_OK) written = false;
  if (!written) {
    // Read before the rollback, which would replace the connection's error text.
    if (error) *error = sqlite3_errmsg(m_db);
    Execute(m_db, "ROLLBACK;", nullptr);
    return false;
  }
  if (!Execute(m_db, "COMMIT;", error)) {
    // A failed commit can leave the transaction open, and then the next BEGIN would fail.
    Execute(m_db, "ROLLBACK;", nullptr);
    return false;
  }
  // Updated only after the commit, so a failed save is compared against the old texts and tried
  // again.
  m_saved.resize(accounts.size());
  for (auto& [index, data] : changed) m_saved[index] = std::move(data);
  return true;
}
