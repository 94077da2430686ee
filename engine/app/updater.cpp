// The updater: the update index, pack downloads that resume and verify
// themselves, and the patcher of a newer binary.
//
// Index, "<update URL>/index.xml":
//   <content binary_version="N">
//     <pack name="game.pak" file_version="N" format_version="N" size="N" sha256="HEX"/>
//   </content>
// "sha256" is the SHA-256 of the whole pack file in 64 hexadecimal digits
// (tools/pack.cpp writes the index); a pack without one is not taken. The
// digest a pack carries in its header is its own and proves only that it is
// whole: this one, under the index's signature, proves where it came from.
// Names go through the device filter; other children are ignored. Beside it,
// "index.xml.sig" holds the 64-byte Ed25519 detached signature of the index's
// bytes under the signer key of the patcher (below): packs carry Lua code,
// so an index whose signature does not check out is not read at all.
//
// Packs are blob packages (engine/filesystem/blob_package.h, where their
// layout is described). Of the header the updater reads only what the package
// code does not: the SHA-1 digest of every byte after the header. A pack downloads into
// "<name>.tmp" in the user folder; a later run resumes a partial one with a range request and
// hashes its bytes again first.
//
// Patcher: "patch-<version>-<platform>.exe" beside the index, and beside it
// "<patcher>.sig": the 64-byte Ed25519 detached signature of the patcher's
// bytes, made with the secret half of the application's signer key. Both are
// stored in the user folder; only a patcher whose signature checks out is
// started.
#include "engine/app/updater.h"

#include <sodium.h>
#include <strings.h>

#include <climits>
#include <cstring>
#include <string_view>
#include <vector>

#include "engine/app/pellux_app.h"
#include "engine/filesystem/blob_package.h"
#include "engine/filesystem/package.h"
#include "engine/platform/files.h"
#include "engine/platform/log.h"
#include "engine/platform/text.h"
#include "engine/platform/window.h"
#include "engine/support/http_request.h"
#include "engine/support/rc4.h"
#include "engine/support/sha256.h"
#include "engine/support/xml.h"

// The build's signer key (CMake cache PELLUX_PATCHER_SIGNER_KEY).
#ifndef PELLUX_PATCHER_SIGNER_KEY
#define PELLUX_PATCHER_SIGNER_KEY ""
#endif

namespace {

constexpr uint32_t kHashedFrom = kBlobHeaderSize;  // the digest covers the pack from here on
constexpr size_t kTextSize = 256;                  // URLs and file names
// No patcher is larger; an endless download stops here.
constexpr int64_t kMaxPatcherBytes = int64_t{512} << 20;

// 64 hexadecimal digits, either case.
bool ReadDigest(const char* text, std::array<uint8_t, 32>* digest) {
  if (text == nullptr || strlen(text) != 64) return false;
  auto digit = [](char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  for (size_t i = 0; i < 32; ++i) {
    const int high = digit(text[2 * i]);
    const int low = digit(text[2 * i + 1]);
    if (high < 0 || low < 0) return false;
    (*digest)[i] = static_cast<uint8_t>(high << 4 | low);
  }
  return true;
}

// Index numbers read like atoi and are compared unsigned from there on, as
// atoi's result would be.
uint32_t ReadIndexNumber(const char* text) {
  return static_cast<uint32_t>(ParseIntegerPrefix(text));
}

// The index comes from a server and its names become paths and URLs: only a
// plain ".pak" file name of the user folder itself is taken.
bool IsPlainPackName(const char* name) {
  size_t length = strlen(name);
  if (length <= 4 || strcmp(name + length - 4, ".pak") != 0) return false;
  for (const char* c = name; *c != '\0'; ++c) {
    bool plain = (*c >= 'a' && *c <= 'z') || (*c >= 'A' && *c <= 'Z') || IsDigit(*c) || *c == '_' ||
                 *c == '-' || *c == '.';
    if (!plain) return false;
  }
  return true;
}

bool IsLoopbackHost(std::string_view host) {
  if (host == "localhost" || host == "[::1]") return true;
  // 127.0.0.0/8 in dotted decimal.
  int parts = 0;
  int first = -1;
  size_t start = 0;
  while (start <= host.size()) {
    size_t dot = host.find('.', start);
    std::string_view part = host.substr(start, dot == std::string_view::npos ? dot : dot - start);
    if (part.empty() || part.size() > 3) return false;
    int value = 0;
    for (char c : part) {
      if (!IsDigit(c)) return false;
      value = value * 10 + (c - '0');
    }
    if (value > 255) return false;
    if (parts++ == 0) first = value;
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  return parts == 4 && first == 127;
}

// Packs are checked against their own digest, but the index and the patcher
// are trusted as they come: they travel over https, or over plain http only
// from this machine (a local test server).
bool IsAllowedUpdateURL(const char* url) {
  if (strncasecmp(url, "https://", 8) == 0) return true;
  if (strncasecmp(url, "http://", 7) != 0) return false;
  std::string_view authority(url + 7, strcspn(url + 7, "/?#"));
  if (authority.find('@') != std::string_view::npos) return false;
  std::string_view host = authority;
  std::string_view port;
  if (!host.empty() && host[0] == '[') {
    size_t close = host.find(']');
    if (close == std::string_view::npos) return false;
    port = host.substr(close + 1);
    host = host.substr(0, close + 1);
  } else if (size_t colon = host.find(':'); colon != std::string_view::npos) {
    port = host.substr(colon);
    host = host.substr(0, colon);
  }
  if (!port.empty()) {
    if (port[0] != ':') return false;
    for (char c : port.substr(1)) {
      if (!IsDigit(c)) return false;
    }
  }
  return IsLoopbackHost(host);
}

// "<base>/<name>" for a base URL that may be used; false, logged, otherwise.
bool FormatServerPath(char* buffer, size_t size, const char* base, const char* name) {
  if (base == nullptr || base[0] == '\0') {
    PLOG_ERROR("Empty base URL for auto-updating.");
    return false;
  }
  if (!IsAllowedUpdateURL(base)) {
    PLOG_ERROR(
        "Refusing update URL '%s': updates come over https (plain http only from a "
        "loopback address).",
        base);
    return false;
  }
  if (FormatText(buffer, size, "%s/%s", base, name) < 0) {
    PLOG_ERROR("Update URL for '%s' is too long.", name);
    return false;
  }
  return true;
}

bool DecodeSignerKey(const char* hex, uint8_t key[crypto_sign_PUBLICKEYBYTES]) {
  if (hex == nullptr || strlen(hex) != 2 * crypto_sign_PUBLICKEYBYTES) return false;
  std::vector<uint8_t> bytes = HexDecode(hex);
  if (bytes.size() != crypto_sign_PUBLICKEYBYTES) return false;
  memcpy(key, bytes.data(), bytes.size());
  return true;
}

bool ReadUserFile(const char* name, std::vector<uint8_t>* bytes) {
  FILE* file = POpenUserFile(name, "rb");
  if (file == nullptr) return false;
  int64_t size = PGetFileSize(file);
  bool ok = size > 0 && size <= INT32_MAX;
  if (ok) {
    bytes->resize(static_cast<size_t>(size));
    ok = PReadFile(file, bytes->data(), bytes->size()) == bytes->size();
  }
  fclose(file);
  return ok;
}

int32_t Percent(uint32_t part, uint32_t whole) {
  if (whole == 0) return 0;
  float percent = static_cast<float>(part) * 100.0f / static_cast<float>(whole);
  return percent >= 100.0f ? 100 : static_cast<int32_t>(percent);
}

}  // namespace

std::string Updater::GetPatcherFileName(uint32_t version) {
  const char* platform = m_app->GetPatcherPlatform();
  char name[kTextSize];
  FormatText(name, sizeof(name), "patch-%u-%s.exe", version, platform != nullptr ? platform : "");
  return name;
}

bool Updater::SetPatcherSignerKey(const char* hex) {
  m_patcherSignerKeySet = true;
  m_patcherSignerKeyValid = DecodeSignerKey(hex, m_patcherSignerKey);
  if (!m_patcherSignerKeyValid) {
    PLOG_ERROR(
        "The signer key is not 64 hexadecimal digits; no update index or patcher will be "
        "accepted.");
  }
  return m_patcherSignerKeyValid;
}

void Updater::StartUpdateCheck() {
  if (m_updateCheckState & UpdateCheck_Running) {
    PLOG_ERROR("Cannot start update check, one is already in progress.");
    return;
  }
  int32_t process = m_updateProcessState.load();
  if (process == UpdateProcessState_UpdatingFiles ||
      process == UpdateProcessState_DownloadingBinary) {
    // The new index would replace the pack list under the running update.
    PLOG_ERROR("Cannot start update check while an update is running.");
    return;
  }
  const char* base = m_app->GetUpdateURL();
  if (base == nullptr || base[0] == '\0') {
    PLOG_ERROR("Empty base URL for auto-updating. The check cannot start.");
    m_updateCheckState = UpdateCheck_Finished | UpdateCheck_Error;
    return;
  }
  char url[kTextSize];
  if (!FormatServerPath(url, sizeof(url), base, "index.xml")) {
    m_updateCheckState = UpdateCheck_Finished | UpdateCheck_Error;
    return;
  }
  PLog("Starting update check from index URL '%s'.", url);
  m_updateCheckState = UpdateCheck_Running;
  HTTPRequest::Start(url, this, &Updater::IndexRequestCB, nullptr, true);
}

// The index is read only once its signature has arrived and checks out.
void Updater::IndexRequestCB(void* user, int32_t status, const char* body, int32_t length) {
  auto* updater = static_cast<Updater*>(user);
  if (status != 200 || length < 0 || body == nullptr) {
    updater->UpdateIndexReqFinished(status, body, length);
    return;
  }
  char url[kTextSize];
  if (!FormatServerPath(url, sizeof(url), updater->m_app->GetUpdateURL(), "index.xml.sig")) {
    // Logged; an index that cannot be verified is not read.
    updater->IndexSignatureCB(updater, 0, nullptr, -1);
    return;
  }
  updater->m_indexText.assign(body, static_cast<size_t>(length));
  HTTPRequest::Start(url, updater, &Updater::IndexSignatureCB);
}

void Updater::IndexSignatureCB(void* user, int32_t status, const char* data, int32_t length) {
  auto* updater = static_cast<Updater*>(user);
  std::string index = std::move(updater->m_indexText);
  updater->m_indexText.clear();
  uint8_t key[crypto_sign_PUBLICKEYBYTES];
  bool verified = false;
  if (status != 200 || data == nullptr || length != static_cast<int32_t>(crypto_sign_BYTES)) {
    PLOG_ERROR(
        "Cannot fetch signature 'index.xml.sig' for the update index (HTTP status %d, %d "
        "bytes).",
        status, length);
  } else if (!updater->GetSignerKey(key)) {
    PLOG_ERROR("No signer key is set; the update index cannot be verified.");
  } else if (sodium_init() < 0) {
    PLOG_ERROR("Cannot initialise libsodium; the update index cannot be verified.");
  } else if (crypto_sign_verify_detached(reinterpret_cast<const uint8_t*>(data),
                                         reinterpret_cast<const uint8_t*>(index.data()),
                                         index.size(), key) != 0) {
    PLOG_ERROR("Signature of the update index does not match its signer key.");
  } else {
    verified = true;
  }
  if (!verified) {
    updater->m_updatePacks.clear();
    updater->m_totalDownloadBytes = 0;
    updater->m_updateCheckState = UpdateCheck_Finished | UpdateCheck_Error;
    return;
  }
  updater->UpdateIndexReqFinished(200, index.c_str(), static_cast<int32_t>(index.size()));
}

void Updater::UpdateIndexReqFinished(int32_t status, const char* body, int32_t length) {
  m_updatePacks.clear();
  m_updatePacks.reserve(32);
  m_totalDownloadBytes = 0;
  m_updateCheckState = UpdateCheck_Finished;
  if (status != 200 || length == -1) {
    PLOG_ERROR("Cannot read update index from server.");
    m_updateCheckState |= UpdateCheck_Error;
    return;
  }
  XML index;
  if (body == nullptr || !index.Parse(body)) {
    PLOG_ERROR("Cannot parse update index: invalid XML.");
    m_updateCheckState |= UpdateCheck_Error;
    return;
  }
  XMLNode* root = index.GetRoot();
  if (root == nullptr || !XMLNodeNameIs(root, "content")) {
    PLOG_ERROR("Cannot parse update index: root node is not <content>.");
    m_updateCheckState |= UpdateCheck_Error;
    return;
  }

  uint32_t appVersion = m_app->GetVersion();
  for (XMLAttr a : XMLAttributes(root)) {
    if (!a.Is("binary_version")) continue;
    m_serverBinaryVersion = ReadIndexNumber(a.value);
    if (m_serverBinaryVersion > appVersion) {
      PLog("Binary needs update: server version %u, current version %u.", m_serverBinaryVersion,
           appVersion);
      m_updateCheckState |= UpdateCheck_BinaryOutdated;
      continue;
    }
    // The leftover of an update that has been installed since.
    std::string patcher = GetPatcherFileName(m_serverBinaryVersion);
    if (PFileExists(patcher.c_str()) == 1) {
      PLog("Found patcher for current binary version, removing it.");
      PDeleteFile(patcher.c_str());
      PDeleteFile((patcher + ".sig").c_str());
    }
  }

  uint32_t position = 0;
  for (XMLNode* node = root->first_node(); node != nullptr; node = node->next_sibling()) {
    if (!XMLNodeNameIs(node, "pack")) continue;
    uint32_t p = position++;
    const char* name = XMLFindAttribute(node, "name");
    uint32_t fileVersion = ReadIndexNumber(XMLFindAttribute(node, "file_version"));
    uint32_t formatVersion = ReadIndexNumber(XMLFindAttribute(node, "format_version"));
    uint32_t size = ReadIndexNumber(XMLFindAttribute(node, "size"));
    std::array<uint8_t, 32> sha256{};
    if (name == nullptr || fileVersion == 0 || formatVersion == 0 || size == 0) {
      PLOG_WARNING("Incomplete package definition at index %u in update index, ignoring.", p);
      continue;
    }
    if (!ReadDigest(XMLFindAttribute(node, "sha256"), &sha256)) {
      PLOG_WARNING("Package at index %u in update index has no SHA-256 digest, ignoring.", p);
      continue;
    }
    if (!IsPlainPackName(name)) {
      // Not echoed: the text is the server's and may be anything.
      PLOG_WARNING("Package at index %u in update index is not a plain .pak file name, ignoring.",
                   p);
      continue;
    }
    uint32_t localVersion = GetPackageVersion(name);
    if (localVersion >= fileVersion) {
      PLog("Package '%s' is up to date (local version %u, remote version %u).", name, localVersion,
           fileVersion);
    } else if (formatVersion > appVersion) {
      PLog(
          "Package '%s' will be skipped because its format is not supported (local supported "
          "format version %u, remote format version %u).",
          name, appVersion, formatVersion);
    } else if (m_app->ShouldUpdatePackage(name)) {
      PLog("Package '%s' needs update: local version %u, remote version %u.", name, localVersion,
           fileVersion);
      m_totalDownloadBytes += size;
      m_updateCheckState |= UpdateCheck_PacksOutdated;
      m_updatePacks.push_back(UpdatePack{name, size, sha256});
    } else {
      PLog("Package '%s' will be skipped because the app logic ignored it.", name);
    }
  }
}

void Updater::ResetUpdateCheckResult() {
  if (m_updateCheckState & UpdateCheck_Running) {
    PLOG_ERROR("Cannot reset the update check result while a check is in progress.");
    return;
  }
  m_updateCheckState = 0;
}

void Updater::ResetUpdateProcessState() {
  int32_t state = m_updateProcessState.load();
  if (state == UpdateProcessState_DownloadingBinary || state == UpdateProcessState_UpdatingFiles) {
    PLOG_ERROR("Cannot reset the update process state while it's running.");
    return;
  }
  m_updateProcessState = UpdateProcessState_Idle;
}

int32_t Updater::GetUpdateProgress() {
  return Percent(m_downloadedBytes.load(), m_totalDownloadBytes.load());
}

int32_t Updater::GetFileUpdateProgress() {
  if (m_totalDownloadBytes.load() == 0) return 0;
  if (GetUpdatingFileName() == nullptr) return 0;
  return Percent(m_currentFileBytes.load(), m_updatePacks[m_updatePackIndex].size);
}

const char* Updater::GetUpdatingFileName() {
  if (m_updatePackIndex < 0 || static_cast<size_t>(m_updatePackIndex) >= m_updatePacks.size()) {
    return nullptr;
  }
  return m_updatePacks[m_updatePackIndex].name.c_str();
}

void Updater::StartFileUpdate() {
  int32_t state = m_updateProcessState.load();
  if (state == UpdateProcessState_DownloadingBinary || state == UpdateProcessState_UpdatingFiles ||
      m_updateRequestPending) {
    // Two transfers would write one file. A failed write shows as the error
    // state while its transfer still has to end.
    PLOG_ERROR("Cannot start an update while one is running.");
    return;
  }
  if (m_updateCheckState & UpdateCheck_Running) {
    // The check's answer replaces the pack list.
    PLOG_ERROR("Cannot start file update while an update check is in progress.");
    return;
  }
  if (m_updatePacks.empty()) {
    m_downloadedBytes = 0;
    m_currentFileBytes = 0;
    m_updateProcessState = UpdateProcessState_Finished;
    return;
  }
  PLog("Starting file update, %u items, %u bytes to download.",
       static_cast<uint32_t>(m_updatePacks.size()), m_totalDownloadBytes.load());
  m_updateProcessState = UpdateProcessState_UpdatingFiles;
  m_downloadedBytes = 0;
  m_updatePackIndex = 0;
  UpdateNextFile();
}

void Updater::AdvanceFileUpdate() {
  if (static_cast<size_t>(m_updatePackIndex) + 1 >= m_updatePacks.size()) {
    PLog("Update finished.");
    m_updatePacks.clear();
    m_updateProcessState = UpdateProcessState_Finished;
    return;
  }
  ++m_updatePackIndex;
  UpdateNextFile();
}

void Updater::UpdateNextFile() {
  // Packs that the application no longer wants are passed over.
  while (!m_app->ShouldUpdatePackage(m_updatePacks[m_updatePackIndex].name.c_str())) {
    if (static_cast<size_t>(m_updatePackIndex) + 1 >= m_updatePacks.size()) {
      PLog("Update finished.");
      m_updatePacks.clear();
      m_updateProcessState = UpdateProcessState_Finished;
      return;
    }
    ++m_updatePackIndex;
  }
  const UpdatePack& pack = m_updatePacks[m_updatePackIndex];
  const char* name = pack.name.c_str();
  PLog("Starting update for file '%s'.", name);

  char tempName[kTextSize];
  char url[kTextSize];
  // A cut name could be the pack itself, which "w+b" would empty.
  if (FormatText(tempName, sizeof(tempName), "%s.tmp", name) < 0 ||
      !FormatServerPath(url, sizeof(url), m_app->GetUpdateURL(), name)) {
    PLOG_ERROR("Cannot open file '%s'.", name);
    m_updateProcessState = UpdateProcessState_Error;
    return;
  }
  SHA1Reset(&m_downloadHash);

  m_resumed = false;
  m_downloadFilePos = 0;
  m_currentFileBytes = 0;
  uint32_t partial = PGetUserFileSize(tempName);
  if (partial > 0 && partial < pack.size && HashPartialDownload(tempName, partial)) {
    m_downloadedBytes += partial;
    m_downloadFilePos = partial;
    m_currentFileBytes = partial;
    m_resumed = true;
    PLog("Resuming transfer from position %u.", partial);
  }

  m_downloadFile = POpenUserFile(tempName, m_resumed ? "a+b" : "w+b");
  if (m_downloadFile == nullptr) {
    PLOG_ERROR("Cannot open file '%s'.", name);
    m_updateProcessState = UpdateProcessState_Error;
    return;
  }
  m_updateRequestPending = true;
  // The index names the pack's size: a server that sends more fails the pack.
  // (A server that ignores the range sends the whole pack, which the digest
  // then refuses.)
  HTTPRequest::Start(url, this, &Updater::PackFinishedCB, &Updater::PackDataCB, false,
                     m_downloadFilePos, {}, nullptr, 0, pack.size);
}

bool Updater::HashPartialDownload(const char* path, uint32_t size) {
  FILE* file = POpenUserFile(path, "rb");
  if (file == nullptr) return false;
  uint64_t hashed = 0;
  bool ok = size <= kHashedFrom || PSeekFile(file, kHashedFrom, SEEK_SET);
  if (ok && size > kHashedFrom) {
    uint8_t buffer[1024];
    size_t n;
    while ((n = PReadFile(file, buffer, sizeof(buffer))) > 0) {
      SHA1Update(&m_downloadHash, buffer, n);
      hashed += n;
    }
    ok = ferror(file) == 0 && hashed == size - kHashedFrom;
  }
  fclose(file);
  if (!ok) SHA1Reset(&m_downloadHash);
  return ok;
}

bool Updater::PackDataCB(void* user, const char* chunk, int32_t length) {
  return static_cast<Updater*>(user)->DownloadDataAvailable(chunk, length);
}

bool Updater::DownloadDataAvailable(const char* chunk, int32_t length) {
  if (m_downloadFile == nullptr) return false;
  size_t n = static_cast<size_t>(length);
  if (fwrite(chunk, 1, n, m_downloadFile) != n) {
    PLOG_ERROR("Cannot write to file '%s'.", m_updatePacks[m_updatePackIndex].name.c_str());
    fclose(m_downloadFile);
    m_downloadFile = nullptr;
    m_updateProcessState = UpdateProcessState_Error;
    return false;
  }
  // The header of a pack lies outside its digest.
  uint32_t position = m_downloadFilePos;
  if (static_cast<uint64_t>(position) + n > kHashedFrom) {
    size_t skip = position >= kHashedFrom ? 0 : kHashedFrom - position;
    SHA1Update(&m_downloadHash, reinterpret_cast<const uint8_t*>(chunk) + skip, n - skip);
  }
  m_downloadFilePos = position + static_cast<uint32_t>(n);
  m_downloadedBytes += static_cast<uint32_t>(n);
  m_currentFileBytes += static_cast<uint32_t>(n);
  return true;
}

void Updater::PackFinishedCB(void* user, int32_t status, const char* data, int32_t length) {
  static_cast<Updater*>(user)->m_updateRequestPending = false;
  static_cast<Updater*>(user)->DownloadFinished(status, data, length);
}

void Updater::DownloadFinished(int32_t status, const char* data, int32_t length) {
  PCHECK(GetUpdatingFileName() != nullptr);
  // Copies: finishing may empty the list.
  std::string name = m_updatePacks[m_updatePackIndex].name;
  char tempName[kTextSize];
  FormatText(tempName, sizeof(tempName), "%s.tmp", name.c_str());

  if (m_downloadFile == nullptr) {
    // A write failed on the transfer thread, which reported it.
    PDeleteFile(tempName);
    PCHECK(m_updateProcessState == UpdateProcessState_Error);
    return;
  }
  if ((status != 200 && status != 206) || length == -1) {
    PLOG_ERROR("Connection failed for file '%s'.", name.c_str());
    m_updateProcessState = UpdateProcessState_Error;
    fclose(m_downloadFile);
    m_downloadFile = nullptr;
    PDeleteFile(tempName);
    return;
  }

  // A full disk may show only now: a pack that did not reach the disk whole
  // must not replace the good one.
  bool written = fflush(m_downloadFile) == 0;
  bool matching = written && CheckDownloadedHash(name.c_str());
  written = PCommitFile(m_downloadFile) && written;
  m_downloadFile = nullptr;
  if (!written) {
    PLOG_ERROR("Cannot write to file '%s'.", name.c_str());
    PDeleteFile(tempName);
    m_updateProcessState = UpdateProcessState_Error;
    return;
  }

  if (matching) {
    if (!PReplaceFile(name.c_str(), tempName)) {
      PLOG_ERROR("Cannot replace existing file '%s' with downloaded version.", name.c_str());
      PDeleteFile(tempName);
      m_updateProcessState = UpdateProcessState_Error;
      return;
    }
    PLog("File '%s' updated successfully.", name.c_str());
    m_app->PackageUpdated(name.c_str());
    AdvanceFileUpdate();
    return;
  }

  bool deleted = PDeleteFile(tempName);
  if (m_resumed && deleted) {
    PLog("Corrupted download for package '%s' was resumed, retrying from scratch.", name.c_str());
    // Everything this attempt counted, the resumed part included: a server
    // that ignored the range sent more than the pack, a short answer less.
    m_downloadedBytes -= m_downloadFilePos;
    UpdateNextFile();
    return;
  }
  m_updateProcessState = UpdateProcessState_Error;
}

bool Updater::CheckDownloadedHash(const char* packName) {
  const uint8_t* digest = SHA1Final(&m_downloadHash);
  uint8_t stored[kBlobDigestSize];
  if (!PSeekFile(m_downloadFile, kBlobDigestOffset, SEEK_SET) ||
      PReadFile(m_downloadFile, stored, sizeof(stored)) != sizeof(stored)) {
    PLOG_ERROR("Cannot read hash for downloaded pack '%s'.", packName);
    return false;
  }
  if (memcmp(stored, digest, kBlobDigestSize) != 0) {
    PLOG_ERROR("Hash mismatch for downloaded pack '%s'.", packName);
    return false;
  }
  // Whoever serves packs could serve a whole one of their own: the signed
  // index's digest of the file decides.
  SHA256Context whole;
  SHA256Init(&whole);
  std::vector<uint8_t> buffer(1 << 16);
  if (!PSeekFile(m_downloadFile, 0, SEEK_SET)) return false;
  for (size_t n; (n = PReadFile(m_downloadFile, buffer.data(), buffer.size())) > 0;) {
    SHA256Update(&whole, buffer.data(), n);
  }
  uint8_t fileDigest[32];
  SHA256Final(&whole, fileDigest);
  if (memcmp(fileDigest, m_updatePacks[m_updatePackIndex].sha256.data(), 32) != 0) {
    PLOG_ERROR("Downloaded pack '%s' is not the one the update index names; refusing it.",
               packName);
    return false;
  }
  return true;
}

void Updater::StartBinaryUpdate() {
  int32_t state = m_updateProcessState.load();
  if (state == UpdateProcessState_DownloadingBinary || state == UpdateProcessState_UpdatingFiles ||
      m_updateRequestPending) {
    PLOG_ERROR("Cannot start an update while one is running.");
    return;
  }
  m_patcherName = GetPatcherFileName(m_serverBinaryVersion);
  const char* name = m_patcherName.c_str();
  PLog("Starting binary update, patcher name '%s'...", name);
  char url[kTextSize];
  if (!FormatServerPath(url, sizeof(url), m_app->GetUpdateURL(), name)) {
    m_updateProcessState = UpdateProcessState_Error;
    return;
  }

  uint32_t resumeFrom = PGetUserFileSize(name);
  if (resumeFrom > 0) {
    PLog("Resuming transfer from position %u.", resumeFrom);
    m_downloadFile = POpenUserFile(name, "a+b");
  } else {
    m_downloadFile = POpenUserFile(name, "w+b");
  }
  if (m_downloadFile == nullptr) {
    PLOG_ERROR("Cannot open file '%s'.", name);
    m_updateProcessState = UpdateProcessState_Error;
    return;
  }
  // Fetched anew once the patcher is complete.
  PDeleteFile((m_patcherName + ".sig").c_str());

  m_binaryResumed = resumeFrom > 0;
  m_updateProcessState = UpdateProcessState_DownloadingBinary;
  m_totalDownloadBytes = 0;
  m_downloadedBytes = 0;
  m_updatePackIndex = 0;
  m_updateRequestPending = true;
  m_binaryRequest = HTTPRequest::Start(
      url, this, &Updater::DownloadBinaryFinishedCB, &Updater::DownloadBinaryDataAvailableCB, false,
      resumeFrom, {}, nullptr, 0, kMaxPatcherBytes - static_cast<int64_t>(resumeFrom));
}

bool Updater::DownloadBinaryDataAvailableCB(void* user, const char* chunk, int32_t length) {
  auto* updater = static_cast<Updater*>(user);
  if (updater->m_downloadFile == nullptr) return false;
  // The first chunks may arrive before Start has returned the request to
  // m_binaryRequest: the transfer thread knows its own request.
  if (HTTPRequest* request = HTTPRequest::Current()) {
    int32_t contentLength = request->GetContentLength();
    if (contentLength > 0) updater->m_totalDownloadBytes = static_cast<uint32_t>(contentLength);
  }
  size_t n = static_cast<size_t>(length);
  if (fwrite(chunk, 1, n, updater->m_downloadFile) != n) {
    PLOG_ERROR("Cannot write to temporary installer file.");
    fclose(updater->m_downloadFile);
    updater->m_downloadFile = nullptr;
    updater->m_updateProcessState = UpdateProcessState_Error;
    return false;
  }
  updater->m_downloadedBytes += static_cast<uint32_t>(n);
  return true;
}

void Updater::DownloadBinaryFinishedCB(void* user, int32_t status, const char* data,
                                       int32_t length) {
  auto* updater = static_cast<Updater*>(user);
  updater->m_binaryRequest = nullptr;  // deleted once this returns
  updater->m_updateRequestPending = false;
  const char* name = updater->m_patcherName.c_str();
  if (updater->m_downloadFile == nullptr) {
    PDeleteFile(name);
    PCHECK(updater->m_updateProcessState == UpdateProcessState_Error);
    return;
  }
  bool written = PCommitFile(updater->m_downloadFile);
  updater->m_downloadFile = nullptr;
  if (!written) {
    PLOG_ERROR("Cannot write to temporary installer file.");
    updater->m_updateProcessState = UpdateProcessState_Error;
    PDeleteFile(name);
    return;
  }
  if (status == 416 && updater->m_binaryResumed) {
    // Nothing left past the end of the kept file: an earlier run fetched it
    // whole (or it is longer than the server's). Its bytes are not trusted
    // to be the server's patcher, so it is fetched again from the start.
    PLog("Nothing to resume of '%s'; fetching it again from the start.", name);
    PDeleteFile(name);
    updater->m_updateProcessState = UpdateProcessState_Idle;
    updater->StartBinaryUpdate();
    return;
  }
  if ((status != 200 && status != 206) || length == -1) {
    PLOG_ERROR("Connection failed for file '%s', HTTP status %d.", name, status);
    updater->m_updateProcessState = UpdateProcessState_Error;
    PDeleteFile(name);
    return;
  }
  PLog("Binary patcher '%s' downloaded successfully.", name);
  // Its signature next; the patcher is ready once that has arrived or failed.
  std::string signatureName = updater->m_patcherName + ".sig";
  char url[kTextSize];
  if (!FormatServerPath(url, sizeof(url), updater->m_app->GetUpdateURL(), signatureName.c_str())) {
    updater->m_updateProcessState = UpdateProcessState_BinaryReady;
    return;
  }
  updater->m_updateRequestPending = true;
  HTTPRequest::Start(url, updater, &Updater::PatcherSignatureFinished);
}

void Updater::PatcherSignatureFinished(void* user, int32_t status, const char* data,
                                       int32_t length) {
  auto* updater = static_cast<Updater*>(user);
  updater->m_updateRequestPending = false;
  std::string signatureName = updater->m_patcherName + ".sig";
  if (status == 200 && data != nullptr && length == static_cast<int32_t>(crypto_sign_BYTES)) {
    FILE* file = POpenUserFile(signatureName.c_str(), "wb");
    bool written = file != nullptr && fwrite(data, 1, crypto_sign_BYTES, file) == crypto_sign_BYTES;
    written = PCommitFile(file) && written;
    if (!written) {
      PLOG_ERROR("Cannot write file '%s'.", signatureName.c_str());
      PDeleteFile(signatureName.c_str());
    }
  } else {
    // Without it the patcher fails its check when it is to be started.
    PLOG_ERROR("Cannot fetch signature '%s' for the patcher (HTTP status %d, %d bytes).",
               signatureName.c_str(), status, length);
  }
  updater->m_updateProcessState = UpdateProcessState_BinaryReady;
}

bool Updater::GetSignerKey(uint8_t key[crypto_sign_PUBLICKEYBYTES]) const {
  if (!m_patcherSignerKeySet) return DecodeSignerKey(PELLUX_PATCHER_SIGNER_KEY, key);
  if (m_patcherSignerKeyValid) memcpy(key, m_patcherSignerKey, crypto_sign_PUBLICKEYBYTES);
  return m_patcherSignerKeyValid;
}

bool Updater::VerifyPatcherSignature() {
  const char* name = m_patcherName.c_str();
  uint8_t key[crypto_sign_PUBLICKEYBYTES];
  if (!GetSignerKey(key)) {
    PLOG_ERROR("No patcher signer key is set; patcher '%s' cannot be verified.", name);
    return false;
  }
  std::vector<uint8_t> signature;
  std::string signatureName = m_patcherName + ".sig";
  if (!ReadUserFile(signatureName.c_str(), &signature) || signature.size() != crypto_sign_BYTES) {
    PLOG_ERROR("Missing or malformed signature '%s' for patcher '%s'.", signatureName.c_str(),
               name);
    return false;
  }
  std::vector<uint8_t> patcher;
  if (!ReadUserFile(name, &patcher)) {
    PLOG_ERROR("Cannot read patcher '%s'.", name);
    return false;
  }
  if (sodium_init() < 0) {
    PLOG_ERROR("Cannot initialise libsodium; patcher '%s' cannot be verified.", name);
    return false;
  }
  if (crypto_sign_verify_detached(signature.data(), patcher.data(), patcher.size(), key) != 0) {
    PLOG_ERROR("Signature of patcher '%s' does not match its signer key.", name);
    return false;
  }
  return true;
}

void Updater::LaunchPatcher() {
  const char* name = m_patcherName.c_str();
  char path[kTextSize];
  bool verified = !m_patcherName.empty() && PGetUserFilePath(path, sizeof(path), name) >= 0 &&
                  VerifyPatcherSignature();
  if (!verified) {
    PLOG_ERROR("Patcher '%s' failed its signature check, deleting it.", name);
    if (!m_patcherName.empty()) {
      PDeleteFile(name);
      PDeleteFile((m_patcherName + ".sig").c_str());
    }
    m_updateProcessState = UpdateProcessState_Error;
    return;
  }
  if (!PMakeUserFileExecutable(name) || !PLaunchFile(path)) {
    PLOG_ERROR("Cannot start patcher '%s'.", path);
    m_updateProcessState = UpdateProcessState_Error;
    return;
  }
  PLog("Started patcher '%s', quitting.", path);
  m_app->Quit();
}
