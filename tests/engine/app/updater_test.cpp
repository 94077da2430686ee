// The updater against a loopback server: the index check, pack downloads with
// resume and digest check, and the patcher with its signature.
#include <gtest/gtest.h>
#include <signal.h>
#include <sodium.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "engine/app/pellux_app.h"
#include "engine/platform/clock.h"
#include "engine/platform/files.h"
#include "engine/platform/log.h"
#include "engine/support/http_request.h"
#include "engine/support/rc4.h"
#include "engine/support/sha1.h"
#include "engine/support/sha256.h"
#include "tests/peers/http_peer.h"
#include "tests/support/test_folders.h"
#include "tests/support/waiting.h"

// Runs an application's updater against a local HTTP peer and compares its state, its log, the
// requests it sent and the files it left on disk. A test usually serves a signed index and some
// packs, runs the check, then starts a file or patcher update and pumps HTTP until the state
// settles. The signature of the index guards the pack digests it carries, so helpers that build
// packs, index entries and signatures must agree byte for byte. Tests share the fixture's peer,
// application and user folder, so loops over cases put back what the previous case changed.
extern char** environ;

namespace {

// The running version that index versions are measured against: 100 or lower leaves the binary up
// to date, 101 makes it outdated.
constexpr uint32_t kAppVersion = 100;
// Must agree with the server version 101 that PatcherTest announces and with the platform "linux"
// that UpdaterApp returns, because the updater builds the name from those two.
const char* const kPatcher = "patch-101-linux.exe";

// Sees just the log text written after its construction, so a case cannot pass on a message from
// an earlier one. Where it is created therefore matters: before the check if messages of the check
// are expected, after it if only those of the update count. The log must not shrink meanwhile,
// since a start beyond the end makes substr throw.
class LogTail {
 public:
  LogTail() : m_start(PGetLogText().size()) {}
  std::string Added() const { return PGetLogText().substr(m_start); }
  bool Has(const std::string& text) const { return Added().find(text) != std::string::npos; }
  size_t Count(const std::string& text) const {
    std::string added = Added();
    size_t count = 0;
    // The search goes on one character after the last hit, not after its end, so overlapping
    // matches count separately: "aa" is found twice in "aaa".
    for (size_t at = added.find(text); at != std::string::npos; at = added.find(text, at + 1)) {
      ++count;
    }
    return count;
  }

 private:
  size_t m_start;
};

// Writes the lowest byte first whatever the machine's byte order, so version 5 becomes 05 00 00
// 00. The four bytes must already exist in the string; nothing is appended.
void PutU32(std::string* bytes, size_t offset, uint32_t value) {
  for (int i = 0; i < 4; ++i) (*bytes)[offset + i] = static_cast<char>(value >> (8 * i));
}

// A blob pack as the updater reads it: version, format version, the SHA-1 of
// everything from byte 28 on, then pattern bytes standing for the entry table
// and data (which the updater never looks into).
std::string MakePack(uint32_t version, size_t size, uint32_t seed = 1) {
  std::string pack(size, '\0');
  uint32_t x = seed;
  for (size_t i = 28; i < size; ++i) {
    // The unsigned arithmetic wraps at 32 bits by design. The pattern takes the top byte because
    // the low bits of such a generator repeat quickly; with seed 1 the first x is 0x41C67EA6 and
    // byte 28 becomes 0x41.
    x = x * 1103515245u + 12345u;
    pack[i] = static_cast<char>(x >> 24);
  }
  PutU32(&pack, 0, version);
  PutU32(&pack, 4, 1);
  uint8_t digest[20];
  // The digest has to be taken after the pattern is filled in; it then lands in bytes 8 to 27,
  // right before the range it covers.
  SHA1Digest(reinterpret_cast<const uint8_t*>(pack.data()) + 28, size - 28, digest);
  memcpy(&pack[8], digest, sizeof(digest));
  return pack;
}

// An index entry; the SHA-256 is that of no pack the tests serve unless the
// entry is made from the pack's bytes.
std::string PackXml(const std::string& name, const std::string& fileVersion, size_t size,
                    const std::string& formatVersion = "1",
                    const std::string& sha256 = std::string(64, '0')) {
  return "  <pack name=\"" + name + "\" file_version=\"" + fileVersion + "\" format_version=\"" +
         formatVersion + "\" size=\"" + std::to_string(size) + "\" sha256=\"" + sha256 + "\"/>\n";
}

std::string Sha256Hex(const std::string& bytes) {
  uint8_t digest[32];
  SHA256Digest(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), digest);
  static const char kHex[] = "0123456789abcdef";
  std::string text;
  for (uint8_t byte : digest) {
    // High half first, in lower case: the byte 0xaf gives "af", and 32 bytes give 64 digits.
    text += kHex[byte >> 4];
    text += kHex[byte & 15];
  }
  return text;
}

// The entry of a pack the index vouches for.
std::string PackXml(const std::string& name, const std::string& fileVersion,
                    const std::string& pack) {
  return PackXml(name, fileVersion, pack.size(), "1", Sha256Hex(pack));
}

std::string IndexXml(const std::string& packs, const std::string& binaryVersion = "100") {
  return "<content binary_version=\"" + binaryVersion + "\">\n" + packs + "</content>\n";
}

// A new random key pair for each object, so a second SignerKeys yields well-formed signatures that
// the fixture's key must refuse.
struct SignerKeys {
  uint8_t publicKey[crypto_sign_PUBLICKEYBYTES];
  uint8_t secretKey[crypto_sign_SECRETKEYBYTES];

  SignerKeys() {
    // sodium_init returns 0 the first time and 1 when the library is already set up, so just a
    // negative result is a failure. It has to run before the key pair is made. EXPECT is used
    // because a fatal assertion cannot return from a constructor.
    EXPECT_GE(sodium_init(), 0);
    crypto_sign_keypair(publicKey, secretKey);
  }
  std::string PublicHex() const { return HexEncode(publicKey, sizeof(publicKey)); }
  // Returns the raw detached signature of 64 bytes without the message. It covers the exact bytes
  // passed in, so one added space makes it useless for the original text.
  std::string Sign(const std::string& message) const {
    std::string signature(crypto_sign_BYTES, '\0');
    crypto_sign_detached(reinterpret_cast<uint8_t*>(signature.data()), nullptr,
                         reinterpret_cast<const uint8_t*>(message.data()), message.size(),
                         secretKey);
    return signature;
  }
};

// The smallest application that can drive the updater. Its public fields are the knobs of the
// tests and are read again at each call, so url, noURL and skipped can be changed between a check
// and an update.
class UpdaterApp : public PelluxApp {
 public:
  void Update(float) override {}
  const char* GetName() override { return "updater-test"; }
  const uint8_t* GetPackageKey(int32_t* length) override {
    *length = 0;
    return nullptr;
  }
  // The pointer leads into url and stays good only until that string is changed or destroyed. Null
  // and an empty string are separate cases, and the updater must refuse both.
  const char* GetUpdateURL() override { return noURL ? nullptr : url.c_str(); }
  const char* GetPatcherPlatform() override { return "linux"; }
  uint32_t GetVersion() override { return kAppVersion; }
  // Asked during the index check and again before a download starts, so a name added to skipped in
  // between still keeps its pack from being fetched.
  bool ShouldUpdatePackage(const char* name) override { return skipped.count(name) == 0; }
  // Keeps the order of the calls and is not cleared between cases; a test that loops sees the
  // names from all its rounds.
  void PackageUpdated(const char* name) override { updated.push_back(name); }
  void Shutdown() override {
    // Reached only through Quit: outside the tests that expect the exit, the
    // program must go on, so a launch that should not happen ends the test.
    if (!quitExpected) {
      fprintf(stderr, "The updater quit the program unexpectedly.\n");
      abort();
    }
  }

  std::string url;
  bool noURL = false;
  // Every request of the updater has completed.
  bool Settled() { return !GetUpdater().HasPendingRequest(); }
  // What a signed index would have announced.
  void SetServerBinaryVersion(uint32_t version) { GetUpdater().SetServerBinaryVersion(version); }

  std::set<std::string> skipped;
  std::vector<std::string> updated;
  bool quitExpected = false;
};

// Polls the HTTP requests while it waits, because the transfers of the updater are driven from
// this thread. The result is false if the condition did not come true in time, so callers assert
// it.
bool PumpUntil(const std::function<bool()>& done, double seconds = kEventWaitSeconds) {
  return WaitUntil(done, [] { HTTPRequest::Poll(); }, seconds);
}

class UpdaterTest : public TestFolders {
 protected:
  // The folders come first, since the updater reads and writes in them. The peer has to be running
  // before its URL is asked for. The fixture's public key is set here so that anything signed
  // through m_keys is accepted unless a test sets another key.
  void SetUp() override {
    TestFolders::SetUp();
    HTTPRequest::Initialize();
    ASSERT_TRUE(m_peer.Start());
    m_app.url = m_peer.Url("/updates");
    ASSERT_TRUE(m_app.SetPatcherSignerKey(m_keys.PublicHex().c_str()));
  }

  void TearDown() override {
    // HTTP goes down before the peer, so that no request is still being served when the peer
    // stops. Some tests have already stopped both themselves, so these calls must bear being
    // repeated.
    HTTPRequest::Shutdown();
    m_peer.Stop();
    TestFolders::TearDown();
  }

  // The index with its signature; `signature` null: a good one.
  void ServeIndex(const std::string& xml, const std::string* signature = nullptr) {
    m_peer.ServeReply("/updates/index.xml", 200, xml, "text/xml");
    m_peer.ServeFile("/updates/index.xml.sig", signature ? *signature : m_keys.Sign(xml));
  }

  // The check state is a set of bits, so the wait looks at the running bit alone and accepts any
  // outcome. A check refused at once passes without waiting. The assertion leaves just this helper
  // when it fails; the test goes on with its own expectations.
  void RunCheck() {
    m_app.StartUpdateCheck();
    ASSERT_TRUE(PumpUntil(
        [&] { return (m_app.GetUpdateCheckState() & PelluxApp::UpdateCheck_Running) == 0; }));
  }

  void RunFileUpdate() {
    m_app.StartFileUpdate();
    // Leaving the downloading state is not enough: the helper also waits until no request is
    // pending, so that the next case does not start with a transfer of this one under way.
    ASSERT_TRUE(PumpUntil([&] {
      return m_app.GetUpdateProcessState() != PelluxApp::UpdateProcessState_UpdatingFiles &&
             m_app.Settled();
    }));
  }

  void RunBinaryUpdate() { RunBinaryUpdate(&m_app); }
  // Takes the application as a parameter because the signature tests use a fresh one per case
  // instead of the fixture's. Besides the state it waits for pending requests.
  static void RunBinaryUpdate(UpdaterApp* app) {
    app->StartBinaryUpdate();
    ASSERT_TRUE(PumpUntil([&] {
      return app->GetUpdateProcessState() != PelluxApp::UpdateProcessState_DownloadingBinary &&
             app->Settled();
    }));
  }

  std::vector<std::string> PackNames() const {
    std::vector<std::string> names;
    for (const auto& pack : m_app.GetUpdatePacks()) names.push_back(pack.name);
    return names;
  }

  // The requests for one path, in arrival order.
  std::vector<HttpPeerRequest> RequestsFor(const std::string& path) const {
    std::vector<HttpPeerRequest> found;
    for (const auto& request : m_peer.Received()) {
      if (request.path == path) found.push_back(request);
    }
    return found;
  }

  std::string UserFile(const std::string& name) const { return ReadWholeFile(m_user + name); }
  bool UserFileExists(const std::string& name) const {
    struct stat info;
    // lstat does not follow links, so a link to a device counts as existing, and so does a folder.
    // The disk-full tests need this to see that the link itself is gone.
    return lstat((m_user + name).c_str(), &info) == 0;
  }

  SignerKeys m_keys;
  HttpPeer m_peer;
  UpdaterApp m_app;
};

// ---- The index ----------------------------------------------------------

TEST_F(UpdaterTest, CheckSortsEveryPackOfTheIndex) {
  WriteUserFile("current.pak", MakePack(5, 100));
  WriteInstallFile("newer_local.pak", MakePack(7, 100));
  WriteUserFile("old.pak", MakePack(5, 100));
  m_app.skipped = {"ignored.pak"};
  ServeIndex(IndexXml(PackXml("current.pak", "5", 100) + PackXml("newer_local.pak", "6", 100) +
                      PackXml("old.pak", "6", 300) + PackXml("missing.pak", " 2", 400, "100") +
                      PackXml("future.pak", "9", 500, "101") + PackXml("ignored.pak", "9", 600) +
                      "  <pack name=\"nosize.pak\" file_version=\"9\" format_version=\"1\"/>\n"
                      "  <other name=\"other.pak\" file_version=\"9\"/>\n" +
                      "  <pack file_version=\"9\" format_version=\"1\" size=\"10\"/>\n" +
                      PackXml("text.pak", "nine", 10)));
  LogTail log;
  EXPECT_EQ(m_app.GetUpdateProgress(), 0);  // nothing to download yet
  RunCheck();

  EXPECT_EQ(m_app.GetUpdateCheckState(),
            PelluxApp::UpdateCheck_Finished | PelluxApp::UpdateCheck_PacksOutdated);
  EXPECT_EQ(PackNames(), (std::vector<std::string>{"old.pak", "missing.pak"}));
  // 300 for old.pak and 400 for missing.pak; the sizes of skipped entries are left out.
  EXPECT_EQ(m_app.GetTotalDownloadBytes(), 700u);
  EXPECT_TRUE(
      log.Has("Starting update check from index URL '" + m_peer.Url("/updates/index.xml") + "'."));
  EXPECT_TRUE(log.Has("Package 'current.pak' is up to date (local version 5, remote version 5)."));
  EXPECT_TRUE(
      log.Has("Package 'newer_local.pak' is up to date (local version 7, remote version 6)."));
  EXPECT_TRUE(log.Has("Package 'old.pak' needs update: local version 5, remote version 6."));
  EXPECT_TRUE(log.Has("Package 'missing.pak' needs update: local version 0, remote version 2."));
  EXPECT_TRUE(
      log.Has("Package 'future.pak' will be skipped because its format is not supported "
              "(local supported format version 100, remote format version 101)."));
  EXPECT_TRUE(log.Has("Package 'ignored.pak' will be skipped because the app logic ignored it."));
  // Positions count "pack" elements only.
  for (int position : {6, 7, 8}) {
    EXPECT_TRUE(log.Has("WARNING: Incomplete package definition at index " +
                        std::to_string(position) + " in update index, ignoring."))
        << position;
  }
  EXPECT_FALSE(log.Has("index 9 "));
}

// The number is read from the start of the text: spaces before it are passed over and what follows
// is ignored, so " 99abc" is 99. Just a version above 100 sets the outdated bit.
TEST_F(UpdaterTest, BinaryVersionOfTheIndex) {
  struct Case {
    const char* binaryVersion;
    uint32_t read;
    bool outdated;
  };
  // An older or equal server version leaves a patcher of that version behind
  // as the leftover of an installed update; a newer one is still to fetch.
  for (const Case& c :
       {Case{"100", 100, false}, Case{" 99abc", 99, false}, Case{"101", 101, true}}) {
    SCOPED_TRACE(c.binaryVersion);
    // The name carries the version the server announces, not the running one: with " 99abc" the
    // file that must go is patch-99-linux.exe although the application is version 100.
    std::string patcher = "patch-" + std::to_string(c.read) + "-linux.exe";
    WriteUserFile(patcher, "old patcher");
    WriteUserFile(patcher + ".sig", "old signature");
    ServeIndex(IndexXml("", c.binaryVersion));
    LogTail log;
    RunCheck();
    EXPECT_EQ(m_app.GetServerBinaryVersion(), c.read);
    uint32_t expected = PelluxApp::UpdateCheck_Finished;
    if (c.outdated) expected |= PelluxApp::UpdateCheck_BinaryOutdated;
    EXPECT_EQ(m_app.GetUpdateCheckState(), expected);
    EXPECT_EQ(log.Has("Binary needs update: server version 101, current version 100."), c.outdated);
    EXPECT_EQ(log.Has("Found patcher for current binary version, removing it."), !c.outdated);
    EXPECT_EQ(UserFileExists(patcher), c.outdated);
    EXPECT_EQ(UserFileExists(patcher + ".sig"), c.outdated);
    // A reset clears all bits, so the next case starts from 0 and cannot inherit the outdated bit.
    m_app.ResetUpdateCheckResult();
    EXPECT_EQ(m_app.GetUpdateCheckState(), 0u);
  }
}

// Comparing the whole state, not just the error bit, also shows that nothing was taken from the
// refused index: the root with version 200 must not set the outdated bit. The two documents that
// fail to parse carry good signatures, so it is the parser that refuses them.
TEST_F(UpdaterTest, UnusableIndexIsAnError) {
  struct Case {
    const char* what;
    std::function<void()> serve;
    const char* error;
  };
  Case cases[] = {
      {"not found", [&] { m_peer.ServeReply("/updates/index.xml", 404, "<content/>"); },
       "ERROR: Cannot read update index from server."},
      {"no server",
       [&] {
         // The peer lives just as long as this lambda, so its URL names a port of this machine
         // where nothing answers any more by the time the check runs.
         HttpPeer gone;
         ASSERT_TRUE(gone.Start());
         m_app.url = gone.Url("/updates");
       },
       "ERROR: Cannot read update index from server."},
      {"broken XML", [&] { ServeIndex("<content binary_version=\"1\"><pack"); },
       "ERROR: Cannot parse update index: invalid XML."},
      {"other root", [&] { ServeIndex("<index binary_version=\"200\"/>"); },
       "ERROR: Cannot parse update index: root node is not <content>."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The case without a server points the application elsewhere; this brings it back to the
    // fixture's peer for the next one.
    m_app.url = m_peer.Url("/updates");
    c.serve();
    LogTail log;
    RunCheck();
    EXPECT_EQ(m_app.GetUpdateCheckState(),
              PelluxApp::UpdateCheck_Finished | PelluxApp::UpdateCheck_Error);
    EXPECT_TRUE(log.Has(c.error));
    EXPECT_TRUE(m_app.GetUpdatePacks().empty());
  }
}

// Packs carry code: an index is read only under a good signature of its
// exact bytes. Without one nothing of it is used, the packs of an earlier
// check included, and nothing is fetched or removed.
TEST_F(UpdaterTest, IndexWithoutAGoodSignatureIsNotRead) {
  std::string pack = MakePack(2, 400);
  m_peer.ServeFile("/updates/game.pak", pack);
  std::string xml = IndexXml(PackXml("game.pak", "2", pack));
  SignerKeys otherKeys;
  std::string good = m_keys.Sign(xml);
  std::string flipped = good;
  // Keeps the length at 64 bytes, so the damage can be found only by verifying, unlike the
  // signatures of 63 and 65 bytes below, which are refused by their length.
  flipped[5] ^= 0x20;
  std::string ofOtherBytes = m_keys.Sign(xml + " ");
  std::string byOther = otherKeys.Sign(xml);
  std::string cut = good.substr(0, 63);
  std::string longer = good + "x";
  struct Case {
    const char* what;
    const std::string* signature;  // null: 404
    const char* key;               // null: the fixture's key
    const char* error;
  };
  Case cases[] = {
      {"no signature", nullptr, nullptr,
       "ERROR: Cannot fetch signature 'index.xml.sig' for the update index (HTTP status 404, 0 "
       "bytes)."},
      {"short signature", &cut, nullptr, "(HTTP status 200, 63 bytes)."},
      {"long signature", &longer, nullptr, "(HTTP status 200, 65 bytes)."},
      {"damaged signature", &flipped, nullptr,
       "ERROR: Signature of the update index does not match its signer key."},
      {"signature of other bytes", &ofOtherBytes, nullptr, "does not match its signer key."},
      {"other signer", &byOther, nullptr, "does not match its signer key."},
      {"no signer key", &good, "0123",
       "ERROR: No signer key is set; the update index cannot be verified."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    HTTPRequest::Initialize();  // the last app's destructor shut it down
    UpdaterApp app;
    app.url = m_app.url;
    ASSERT_TRUE(app.SetPatcherSignerKey(m_keys.PublicHex().c_str()));
    WriteUserFile("game.pak", MakePack(1, 300, 9));
    WriteUserFile("patch-100-linux.exe", "leftover");
    ServeIndex(IndexXml(PackXml("game.pak", "2", pack) + PackXml("more.pak", "3", 50)));
    app.StartUpdateCheck();
    ASSERT_TRUE(
        PumpUntil([&] { return app.GetUpdateCheckState() != PelluxApp::UpdateCheck_Running; }));
    ASSERT_EQ(app.GetUpdatePacks().size(), 2u);  // a good check lists both

    // Written again because the good check has just removed it: the index announces version 100,
    // which makes a patcher of that version a leftover. The failed check must not do the same.
    WriteUserFile("patch-100-linux.exe", "leftover");
    if (c.signature != nullptr) {
      ServeIndex(xml, c.signature);
    } else {
      // The index itself still arrives with status 200; just its signature is missing, so the
      // error must come from the second request.
      m_peer.ServeReply("/updates/index.xml", 200, xml, "text/xml");
      m_peer.ServeReply("/updates/index.xml.sig", 404, "");
    }
    // A key that cannot be read does not leave the earlier good one in force. After "0123" the
    // application has no signer key, and even the good signature is refused.
    if (c.key != nullptr) app.SetPatcherSignerKey(c.key);
    // From here the record holds just the requests of the failed check and of the file update
    // after it, which the loop at the end inspects.
    m_peer.ClearReceived();
    LogTail log;
    app.StartUpdateCheck();
    ASSERT_TRUE(
        PumpUntil([&] { return app.GetUpdateCheckState() != PelluxApp::UpdateCheck_Running; }));
    EXPECT_EQ(app.GetUpdateCheckState(),
              PelluxApp::UpdateCheck_Finished | PelluxApp::UpdateCheck_Error);
    EXPECT_TRUE(log.Has(c.error)) << log.Added();
    EXPECT_FALSE(log.Has("Package 'game.pak'"));
    EXPECT_TRUE(app.GetUpdatePacks().empty());
    EXPECT_EQ(app.GetTotalDownloadBytes(), 0u);
    EXPECT_TRUE(UserFileExists("patch-100-linux.exe"));

    // No pumping is needed: with the list emptied the file update finishes inside the call. The
    // installed pack keeps version 1, and game.pak is not asked for even though the peer has it.
    app.StartFileUpdate();
    EXPECT_EQ(app.GetUpdateProcessState(), PelluxApp::UpdateProcessState_Finished);
    EXPECT_EQ(UserFile("game.pak"), MakePack(1, 300, 9));
    for (const auto& request : m_peer.Received()) {
      EXPECT_TRUE(request.path == "/updates/index.xml" || request.path == "/updates/index.xml.sig")
          << request.path;
    }
  }
}

// A base URL with room for "index.xml" but not for its signature's name.
TEST_F(UpdaterTest, IndexWhoseSignatureCannotBeNamedIsNotRead) {
  std::string base = m_peer.Url("/");
  // Pads the base to 243 characters. "/index.xml" adds 10 and makes 253, which still fits;
  // "/index.xml.sig" adds 14 and makes 257, which does not. A change of the URL limit in the
  // updater has to be matched here.
  base += std::string(243 - base.size(), 'u');
  // Drops the scheme, host and port, leaving the path under which the peer must serve both files.
  // They are really there, so it is the length of the name that stops the check and not a missing
  // file.
  std::string path = base.substr(m_peer.Url("").size());
  std::string xml = IndexXml(PackXml("game.pak", "2", 400));
  m_peer.ServeReply(path + "/index.xml", 200, xml, "text/xml");
  m_peer.ServeFile(path + "/index.xml.sig", m_keys.Sign(xml));
  m_app.url = base;
  LogTail log;
  RunCheck();
  EXPECT_TRUE(log.Has("ERROR: Update URL for 'index.xml.sig' is too long.")) << log.Added();
  EXPECT_EQ(m_app.GetUpdateCheckState(),
            PelluxApp::UpdateCheck_Finished | PelluxApp::UpdateCheck_Error);
  EXPECT_TRUE(m_app.GetUpdatePacks().empty());
  EXPECT_FALSE(log.Has("Package 'game.pak'"));
}

TEST_F(UpdaterTest, UpdateURLMustBeHttpsOrLoopback) {
  const char* refused[] = {"http://example.com/updates",    "http://127.0.0.1.example.com",
                           "http://127.0.0.1@example.com/", "http://localhost.example.com",
                           "ftp://127.0.0.1/updates",       "file:///tmp/updates",
                           "http://10.0.0.1:8080/updates",  "http://128.0.0.1/",
                           "http://127.0.0.1:80x/",         "updates.example.com"};
  for (const char* url : refused) {
    SCOPED_TRACE(url);
    m_app.url = url;
    LogTail log;
    // A refusal is decided inside this call, so the state is final without any polling, and the
    // log must show no request.
    m_app.StartUpdateCheck();
    EXPECT_EQ(m_app.GetUpdateCheckState(),
              PelluxApp::UpdateCheck_Finished | PelluxApp::UpdateCheck_Error);
    EXPECT_TRUE(log.Has(std::string("Refusing update URL '") + url + "'"));
    EXPECT_FALSE(log.Has("Starting HTTP request"));
  }

  // The first round returns a null URL and the second an empty one; both must end in the same
  // error.
  for (bool none : {true, false}) {
    m_app.noURL = none;
    m_app.url = "";
    LogTail log;
    m_app.StartUpdateCheck();
    EXPECT_TRUE(log.Has("ERROR: Empty base URL for auto-updating. The check cannot start."));
    EXPECT_EQ(m_app.GetUpdateCheckState(),
              PelluxApp::UpdateCheck_Finished | PelluxApp::UpdateCheck_Error);
  }
  m_app.noURL = false;

  // https anywhere (here a port nobody listens on), plain http to this machine.
  HttpPeer gone;
  // Starting and stopping a peer is a way to get a port number that was free a moment ago.
  // Connections to it are expected to fail, which is enough here because the log line about the
  // start of the check already shows that the URL was accepted.
  ASSERT_TRUE(gone.Start());
  std::string port = std::to_string(gone.Port());
  gone.Stop();
  ServeIndex(IndexXml(""));
  std::string accepted[] = {"https://127.0.0.1:" + port, "HTTPS://[::1]:" + port + "/u",
                            "http://localhost:" + port,  "http://[::1]:" + port,
                            "http://127.7.0.1:" + port,  m_peer.Url("/updates")};
  for (const std::string& url : accepted) {
    SCOPED_TRACE(url);
    m_app.url = url;
    LogTail log;
    RunCheck();
    EXPECT_TRUE(log.Has("Starting update check from index URL '" + url + "/index.xml'."));
  }
  EXPECT_EQ(m_app.GetUpdateCheckState(), PelluxApp::UpdateCheck_Finished);
}

// The index stalls before its first body byte, so the check is surely still running when the other
// calls come. Each of them must log its error and change nothing, and just one request may have
// been started.
TEST_F(UpdaterTest, ARunningCheckIsNeitherRestartedNorReset) {
  m_peer.ServeStall("/updates/index.xml", IndexXml(""), 0);
  LogTail log;
  m_app.StartUpdateCheck();
  EXPECT_EQ(m_app.GetUpdateCheckState(), PelluxApp::UpdateCheck_Running);
  m_app.StartUpdateCheck();
  m_app.ResetUpdateCheckResult();
  m_app.StartFileUpdate();
  EXPECT_TRUE(log.Has("ERROR: Cannot start update check, one is already in progress."));
  EXPECT_TRUE(log.Has("ERROR: Cannot reset the update check result while a check is in progress."));
  EXPECT_TRUE(log.Has("ERROR: Cannot start file update while an update check is in progress."));
  EXPECT_EQ(m_app.GetUpdateCheckState(), PelluxApp::UpdateCheck_Running);
  EXPECT_EQ(m_app.GetUpdateProcessState(), PelluxApp::UpdateProcessState_Idle);
  EXPECT_EQ(log.Count("Starting HTTP request"), 1u);
  m_peer.Stop();  // the stalled answer ends, the check fails
  ASSERT_TRUE(PumpUntil(
      [&] { return (m_app.GetUpdateCheckState() & PelluxApp::UpdateCheck_Running) == 0; }));
  EXPECT_EQ(m_app.GetUpdateCheckState(),
            PelluxApp::UpdateCheck_Finished | PelluxApp::UpdateCheck_Error);
}

// A hostile index names paths outside the user folder, or numbers far beyond
// any range: nothing outside the user folder changes, nothing overflows.
TEST_F(UpdaterTest, HostileIndexChangesNothingOutsideTheUserFolder) {
  std::string outside = m_root + "absolute.pak";
  const char* hostile[] = {"../escape.pak", "sub/inner.pak", "..\\escape.pak", "a b.pak",
                           "game.pak\n",    ".pak",          "game.pak.exe",   "%2e%2e%2fx.pak"};
  std::string packs;
  std::string blob = MakePack(3, 2000);
  for (const char* name : hostile) packs += PackXml(name, "3", blob.size());
  // An absolute path, added after the eight names of the array, so it has index 8.
  packs += PackXml(outside, "3", blob.size());
  packs += PackXml("huge.pak", "99999999999999999999999", 2000, "-99999999999999999999");
  // The size is far beyond the range, but the digest is that of the served pack. This entry is
  // therefore accepted and shows what happens to the number.
  packs +=
      "  <pack name=\"huger.pak\" file_version=\"5\" format_version=\"1\" "
      "size=\"184467440737095516160000\" sha256=\"" +
      Sha256Hex(blob) + "\"/>\n";
  ServeIndex(IndexXml(packs, "999999999999999999999999"));
  // Whatever the paths reach on the server, it holds a valid pack.
  for (const char* path : {"/updates/../escape.pak", "/escape.pak", "/updates/sub/inner.pak",
                           "/updates/huge.pak", "/updates/huger.pak"}) {
    m_peer.ServeFile(path, blob);
  }
  m_peer.ServeFile("/updates" + outside, blob);
  // Gives the install folder some content, so the listing would also show a file removed from
  // there.
  WriteInstallFile("keep.txt", "install");

  auto listing = [](const std::string& folder) {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
      names.insert(entry.path().string());
    }
    return names;
  };
  std::set<std::string> rootBefore = listing(m_root);

  LogTail log;
  RunCheck();
  // Runs up to and including the array size: indices 0 to 7 are the names in the array, 8 is the
  // absolute path.
  for (size_t i = 0; i <= std::size(hostile); ++i) {
    EXPECT_TRUE(log.Has("WARNING: Package at index " + std::to_string(i) +
                        " in update index is not a plain .pak file name, ignoring."))
        << i;
  }
  // The numbers end at the int range: the huge version is newer than none,
  // the negative format version reads as a huge unsigned one.
  EXPECT_EQ(m_app.GetServerBinaryVersion(), 2147483647u);
  EXPECT_TRUE(
      log.Has("Package 'huge.pak' will be skipped because its format is not supported "
              "(local supported format version 100, remote format version 2147483648)."));
  ASSERT_EQ(PackNames(), std::vector<std::string>{"huger.pak"});
  // The announced size ends at 2147483647 while the peer sends 2000 bytes. The update still
  // finishes below, so the size serves for totals and the digest decides whether the pack is
  // taken.
  EXPECT_EQ(m_app.GetUpdatePacks()[0].size, 2147483647u);

  RunFileUpdate();
  EXPECT_EQ(m_app.GetUpdateProcessState(), PelluxApp::UpdateProcessState_Finished);
  EXPECT_EQ(UserFile("huger.pak"), blob);
  for (const auto& request : m_peer.Received()) {
    EXPECT_TRUE(request.path == "/updates/index.xml" || request.path == "/updates/index.xml.sig" ||
                request.path == "/updates/huger.pak")
        << request.path;
  }
  std::set<std::string> rootAfter = listing(m_root);
  std::set<std::string> expected = rootBefore;
  // The new pack is the single permitted difference, which also rules out a temporary file left
  // behind.
  expected.insert(m_user + "huger.pak");
  EXPECT_EQ(rootAfter, expected);
}

// ---- Packs ----------------------------------------------------------------

TEST_F(UpdaterTest, OutdatedPacksAreDownloadedAndReplaced) {
  std::string oldPack = MakePack(1, 5000, 7);
  WriteUserFile("old.pak", oldPack);
  std::string packA = MakePack(2, 70000, 1);
  std::string packB = MakePack(4, 300, 2);
  m_peer.ServeFile("/updates/old.pak", packA);
  m_peer.ServeFile("/updates/new.pak", packB);
  ServeIndex(IndexXml(PackXml("old.pak", "2", packA) + PackXml("new.pak", "4", packB)));
  RunCheck();

  LogTail log;
  RunFileUpdate();
  EXPECT_EQ(m_app.GetUpdateProcessState(), PelluxApp::UpdateProcessState_Finished);
  EXPECT_EQ(UserFile("old.pak"), packA);
  EXPECT_EQ(UserFile("new.pak"), packB);
  EXPECT_FALSE(UserFileExists("old.pak.tmp"));
  EXPECT_FALSE(UserFileExists("new.pak.tmp"));
  EXPECT_EQ(m_app.updated, (std::vector<std::string>{"old.pak", "new.pak"}));
  EXPECT_TRUE(log.Has("Starting file update, 2 items, 70300 bytes to download."));
  EXPECT_TRUE(log.Has("Starting update for file 'old.pak'."));
  EXPECT_TRUE(log.Has("File 'old.pak' updated successfully."));
  EXPECT_TRUE(log.Has("Starting update for file 'new.pak'."));
  EXPECT_TRUE(log.Has("File 'new.pak' updated successfully."));
  EXPECT_EQ(log.Count("Update finished."), 1u);
  EXPECT_EQ(m_app.GetDownloadedBytes(), 70300u);
  EXPECT_EQ(m_app.GetUpdateProgress(), 100);
  EXPECT_EQ(m_app.GetUpdatingFileName(), nullptr);
  EXPECT_EQ(m_app.GetFileUpdateProgress(), 0);
  // No temporary file existed before, so the download must start at byte 0 and ask for no range.
  for (const auto& request : RequestsFor("/updates/old.pak"))
    EXPECT_FALSE(request.HasHeader("Range"));
  m_app.ResetUpdateProcessState();
  EXPECT_EQ(m_app.GetUpdateProcessState(), PelluxApp::UpdateProcessState_Idle);

  // Nothing left to do finishes at once.
  RunCheck();
  EXPECT_EQ(m_app.GetUpdateCheckState(), PelluxApp::UpdateCheck_Finished);
  size_t requests = m_peer.ReceivedCount();
  // With an empty list the call ends in the finished state by itself, sets the byte count back to
  // 0 and sends nothing.
  m_app.StartFileUpdate();
  EXPECT_EQ(m_app.GetUpdateProcessState(), PelluxApp::UpdateProcessState_Finished);
  EXPECT_EQ(m_app.GetDownloadedBytes(), 0u);
  EXPECT_EQ(m_peer.ReceivedCount(), requests);
}

TEST_F(UpdaterTest, PacksTheApplicationDropsLaterAreNotFetched) {
  std::string pack = MakePack(2, 500);
  for (const char* name : {"a.pak", "b.pak", "c.pak"})
    m_peer.ServeFile(std::string("/updates/") + name, pack);
  ServeIndex(IndexXml(PackXml("a.pak", "2", pack) + PackXml("b.pak", "2", pack) +
                      PackXml("c.pak", "2", pack)));
  RunCheck();
  ASSERT_EQ(m_app.GetUpdatePacks().size(), 3u);
  // The check had listed all three packs. The update must pass over the first before it can start
  // and must still finish, exactly once, with an unwanted pack at the end of the list.
  m_app.skipped = {"a.pak", "c.pak"};  // the first and the last
  LogTail log;
  RunFileUpdate();
  EXPECT_EQ(m_app.GetUpdateProcessState(), PelluxApp::UpdateProcessState_Finished);
  EXPECT_EQ(m_app.updated, std::vector<std::string>{"b.pak"});
  EXPECT_EQ(log.Count("Update finished."), 1u);
  EXPECT_FALSE(log.Has("Starting update for file 'a.pak'."));
  EXPECT_FALSE(log.Has("Starting update for file 'c.pak'."));
  EXPECT_TRUE(RequestsFor("/updates/a.pak").empty());
  EXPECT_TRUE(RequestsFor("/updates/c.pak").empty());
  EXPECT_FALSE(UserFileExists("c.pak.tmp"));
}

TEST_F(UpdaterTest, PartialDownloadIsResumed) {
  std::string pack = MakePack(2, 40000);
  struct Case {
    size_t partial;
    bool resumed;
  };
  // Below the header, at its end, inside the body; as large as the pack or
  // larger is no partial download and starts again from byte 0.
  for (const Case& c : {Case{10, true}, Case{28, true}, Case{20000, true}, Case{40000, false},
                        Case{40005, false}}) {
    SCOPED_TRACE(c.partial);
    // The added text matters just for 40005, where the file is the whole pack and five bytes more;
    // the shorter cases are true beginnings of the pack.
    std::string partial = (pack + "extra").substr(0, c.partial);
    WriteUserFile("game.pak.tmp", partial);
    m_peer.ServeFile("/updates/game.pak", pack);
    // The announced version differs from the 2 in the pack's header, for instance 12 when 10 bytes
    // are kept. The update succeeds nonetheless, so the header version is not held against the
    // index.
    ServeIndex(IndexXml(PackXml("game.pak", std::to_string(2 + c.partial), pack)));
    RunCheck();
    m_peer.ClearReceived();
    LogTail log;
    RunFileUpdate();
    EXPECT_EQ(m_app.GetUpdateProcessState(), PelluxApp::UpdateProcessState_Finished);
    EXPECT_EQ(UserFile("game.pak"), pack);
    auto requests = RequestsFor("/updates/game.pak");
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(log.Has("Resuming transfer from position " + std::to_string(c.partial) + "."),
              c.resumed);
    if (c.resumed) {
      EXPECT_EQ(requests[0].Header("Range"), "bytes=" + std::to_string(c.partial) + "-");
    } else {
      EXPECT_FALSE(requests[0].HasHeader("Range"));
    }
    // The kept bytes count as downloaded: with 20000 on disk and 20000 fetched the result is
    // 40000. The patcher is counted differently, by the bytes that were still to come.
    EXPECT_EQ(m_app.GetDownloadedBytes(), pack.size());
    EXPECT_FALSE(UserFileExists("game.pak.tmp"));
    // Without this the next case would find an installed pack instead of a missing one.
    PDeleteFile("game.pak");
  }
}

// Whoever serves the packs can serve a whole pack of their own, with a digest
// of its own that checks out: only the one the signed index names is taken,
// and an index entry without a digest is no offer at all.
TEST_F(UpdaterTest, OnlyThePackTheIndexNamesReplacesTheInstalledOne) {
  const std::string named = MakePack(2, 3000, 1);
  // Same version, same size and a valid SHA-1 of its own, so the SHA-256 in the index is the one
  // thing that tells it from the named pack.
  const std::string other = MakePack(2, 3000, 7);  // whole, but not the one named
  struct Case {
    const char* what;
    std::string index;
    std::string served;
    bool updated;
    const char* logged;
  } cases[] = {
      {"the named pack", PackXml("game.pak", "2", named), named, true, "updated successfully"},
      {"another whole pack", PackXml("game.pak", "2", named), other, false,
       "ERROR: Downloaded pack 'game.pak' is not the one the update index names; refusing it."},
      {"no digest in the index",
       "  <pack name=\"game.pak\" file_version=\"2\" format_version=\"1\" size=\"3000\"/>\n", named,
       false, "WARNING: Package at index 0 in update index has no SHA-256 digest, ignoring."},
      {"a cut digest", PackXml("game.pak", "2", named.size(), "1", Sha256Hex(named).substr(1)),
       named, false, "has no SHA-256 digest, ignoring."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string installed = MakePack(1, 100);
    WriteUserFile("game.pak", installed);
    m_peer.ServeFile("/updates/game.pak", c.served);
    // Created before the check because the messages about a missing digest come from the check,
    // while the other two come from the update.
    LogTail log;
    ServeIndex(IndexXml(c.index));
    RunCheck();
    // An entry without a usable digest leaves the list empty; the installed pack must then be
    // untouched without any update having run.
    if (!m_app.GetUpdatePacks().empty()) RunFileUpdate();
    EXPECT_TRUE(log.Has(c.logged)) << log.Added();
    EXPECT_EQ(UserFile("game.pak"), c.updated ? named : installed);
    EXPECT_FALSE(UserFileExists("game.pak.tmp"));
    m_app.ResetUpdateProcessState();
    m_app.ResetUpdateCheckResult();
  }
}

// A resumed download that fails its digest is fetched once more from byte 0.
TEST_F(UpdaterTest, CorruptedResumedDownloadIsRetriedOnceFromScratch) {
  std::string pack = MakePack(2, 30000);
  std::string corrupted = pack;
  // Position 20000 is chosen to lie inside the 25000 bytes kept in the second case and beyond the
  // 12000 kept in the third, so the bad byte comes once from the disk and once from the server.
  corrupted[20000] ^= 1;
  struct Case {
    const char* what;
    std::string partial;
    std::string served;
    bool honourRange;
    bool fixed;
  };
  Case cases[] = {
      // A server that ignores the range appends a whole second copy.
      {"range ignored", pack.substr(0, 12000), pack, false, true},
      {"partial corrupted", corrupted.substr(0, 25000), pack, true, true},
      {"served pack corrupted", pack.substr(0, 12000), corrupted, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Put back for each case because a successful one has replaced it, and the failing case must
    // find exactly this pack afterwards.
    WriteUserFile("game.pak", MakePack(1, 100));
    WriteUserFile("game.pak.tmp", c.partial);
    m_peer.ServeFile("/updates/game.pak", c.served, c.honourRange);
    ServeIndex(IndexXml(PackXml("game.pak", "2", pack)));
    RunCheck();
    m_peer.ClearReceived();
    LogTail log;
    RunFileUpdate();
    auto requests = RequestsFor("/updates/game.pak");
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].Header("Range"), "bytes=" + std::to_string(c.partial.size()) + "-");
    EXPECT_FALSE(requests[1].HasHeader("Range"));
    EXPECT_EQ(log.Count("Corrupted download for package 'game.pak' was resumed, retrying from "
                        "scratch."),
              1u);
    EXPECT_FALSE(UserFileExists("game.pak.tmp"));
    if (c.fixed) {
      EXPECT_EQ(m_app.GetUpdateProcessState(), PelluxApp::UpdateProcessState_Finished);
      EXPECT_EQ(UserFile("game.pak"), pack);
      EXPECT_EQ(log.Count("ERROR: Hash mismatch for downloaded pack 'game.pak'."), 1u);
      // The retry counts from zero again.
      EXPECT_EQ(m_app.GetDownloadedBytes(), pack.size());
    } else {
      EXPECT_EQ(m_app.GetUpdateProcessState(), PelluxApp::UpdateProcessState_Error);
      EXPECT_EQ(UserFile("game.pak"), MakePack(1, 100));
      EXPECT_EQ(log.Count("ERROR: Hash mismatch for downloaded pack 'game.pak'."), 2u);
    }
    m_app.ResetUpdateProcessState();
  }
}

// Failures of the transfer and of the content must both leave version 1 in place, remove the
// temporary file and report no updated pack. None of the downloads was resumed, so none may be
// retried.
TEST_F(UpdaterTest, FailedDownloadNeverReplacesThePack) {
  std::string good = MakePack(1, 3000);
  std::string pack = MakePack(2, 60000);
  std::string corrupted = pack;
  // The very last byte, so a digest that stopped short of the end would miss it.
  corrupted[59999] ^= 0x80;
  struct Case {
    const char* what;
    std::function<void()> serve;
    const char* error;
  };
  const std::string path = "/updates/game.pak";
  Case cases[] = {
      {"corrupted", [&] { m_peer.ServeFile(path, corrupted); },
       "ERROR: Hash mismatch for downloaded pack 'game.pak'."},
      {"cut off", [&] { m_peer.ServeCutOff(path, pack, 30000); },
       "ERROR: Connection failed for file 'game.pak'."},
      {"truncated but complete", [&] { m_peer.ServeFile(path, pack.substr(0, 59000)); },
       "ERROR: Hash mismatch for downloaded pack 'game.pak'."},
      {"shorter than a header", [&] { m_peer.ServeFile(path, pack.substr(0, 20)); },
       "ERROR: Cannot read hash for downloaded pack 'game.pak'."},
      {"not found", [&] { m_peer.ServeReply(path, 404, "missing"); },
       "ERROR: Connection failed for file 'game.pak'."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteUserFile("game.pak", good);
    c.serve();
    ServeIndex(IndexXml(PackXml("game.pak", "2", pack)));
    RunCheck();
    LogTail log;
    RunFileUpdate();
    EXPECT_EQ(m_app.GetUpdateProcessState(), PelluxApp::UpdateProcessState_Error);
    EXPECT_TRUE(log.Has(c.error));
    EXPECT_FALSE(log.Has("retrying"));
    EXPECT_EQ(UserFile("game.pak"), good);
    // Also a condition for the next case: a leftover would be resumed, and a failed resume would
    // be retried.
    EXPECT_FALSE(UserFileExists("game.pak.tmp"));
    EXPECT_TRUE(m_app.updated.empty());
    m_app.ResetUpdateProcessState();
    EXPECT_EQ(m_app.GetUpdateProcessState(), PelluxApp::UpdateProcessState_Idle);
  }
}

// A full disk refuses a large write at once and a small one only when the
// file is flushed; either way the good pack stays.
TEST_F(UpdaterTest, FailedWriteNeverReplacesThePack) {
  std::string good = MakePack(1, 3000);
  for (size_t size : {size_t{300000}, size_t{1000}}) {
    SCOPED_TRACE(size);
    std::string pack = MakePack(2, size);
    WriteUserFile("game.pak", good);
    // The link makes the updater's own writes go to a device that answers them with "no space
    // left". Creating it fails if the name is taken, so in the second round this also shows that
    // the first one removed it.
    ASSERT_EQ(symlink("/dev/full", (m_user + "game.pak.tmp").c_str()), 0);
    m_peer.ServeFile("/updates/game.pak", pack);
    ServeIndex(IndexXml(PackXml("game.pak", "2", pack)));
    RunCheck();
    LogTail log;
    RunFileUpdate();
    EXPECT_EQ(m_app.GetUpdateProcessState(), PelluxApp::UpdateProcessState_Error);
    EXPECT_TRUE(log.Has("ERROR: Cannot write to file 'game.pak'."));
    // Not the link renamed over it (reading that would never end).
    ASSERT_TRUE(
        std::filesystem::is_regular_file(std::filesystem::symlink_status(m_user + "game.pak")));
    EXPECT_EQ(UserFile("game.pak"), good);
    EXPECT_FALSE(UserFileExists("game.pak.tmp"));
    m_app.ResetUpdateProcessState();
  }
}

// Two places where a folder can block the update: the temporary name, found before any request is
// sent, and the final name, found after the download. The inner folder keeps the outer one from
// being removed as an empty folder would be.
TEST_F(UpdaterTest, FolderInTheWayIsAnError) {
  std::string pack = MakePack(2, 1000);
  m_peer.ServeFile("/updates/game.pak", pack);
  ServeIndex(IndexXml(PackXml("game.pak", "2", pack)));

  std::filesystem::create_directories(m_user + "game.pak.tmp/inside");
  RunCheck();
  LogTail openLog;
  RunFileUpdate();
  EXPECT_EQ(m_app.GetUpdateProcessState(), PelluxApp::UpdateProcessState_Error);
  EXPECT_TRUE(openLog.Has("ERROR: Cannot open file 'game.pak'."));
  EXPECT_TRUE(RequestsFor("/updates/game.pak").empty());
  // The same index and pack are used again below, so the first obstacle has to go for the download
  // to reach the replacing step.
  RemoveTree(m_user + "game.pak.tmp");
  m_app.ResetUpdateProcessState();

  // A folder of the pack's name reads as version 0 and cannot be replaced.
  std::filesystem::create_directories(m_user + "game.pak/inside");
  RunCheck();
  LogTail replaceLog;
  RunFileUpdate();
  EXPECT_EQ(m_app.GetUpdateProcessState(), PelluxApp::UpdateProcessState_Error);
  EXPECT_TRUE(
      replaceLog.Has("ERROR: Cannot replace existing file 'game.pak' with downloaded version."));
  EXPECT_FALSE(UserFileExists("game.pak.tmp"));
  EXPECT_TRUE(std::filesystem::is_directory(m_user + "game.pak/inside"));
}

TEST_F(UpdaterTest, ProgressWhileAPackDownloads) {
  std::string first = MakePack(2, 2000, 1);
  std::string second = MakePack(2, 5000, 2);
  m_peer.ServeFile("/updates/a.pak", first);
  m_peer.ServeStall("/updates/b.pak", second, 3000);
  ServeIndex(IndexXml(PackXml("a.pak", "2", first) + PackXml("b.pak", "2", second)));
  RunCheck();
  m_app.StartFileUpdate();
  // The first pack has just 2000 bytes, so a count of 3000 can be reached only in the second one,
  // at the point where the peer stalls.
  ASSERT_TRUE(PumpUntil([&] { return m_app.GetCurrentFileBytes() == 3000; }));
  EXPECT_EQ(m_app.GetUpdateProgress(), 71);  // 5000 of 7000
  // 3000 of 5000 bytes of the current file. The overall figure above also includes the finished
  // first pack and is rounded down from 71.4.
  EXPECT_EQ(m_app.GetFileUpdateProgress(), 60);
  ASSERT_NE(m_app.GetUpdatingFileName(), nullptr);
  EXPECT_STREQ(m_app.GetUpdatingFileName(), "b.pak");

  LogTail log;
  m_app.ResetUpdateProcessState();
  m_app.StartFileUpdate();
  m_app.StartBinaryUpdate();
  m_app.StartUpdateCheck();
  EXPECT_TRUE(log.Has("ERROR: Cannot reset the update process state while it's running."));
  // One from the file update and one from the binary update; the check has a message of its own.
  EXPECT_EQ(log.Count("ERROR: Cannot start an update while one is running."), 2u);
  EXPECT_TRUE(log.Has("ERROR: Cannot start update check while an update is running."));
  EXPECT_EQ(m_app.GetUpdateProcessState(), PelluxApp::UpdateProcessState_UpdatingFiles);

  m_peer.Stop();  // the stalled transfer fails
  ASSERT_TRUE(PumpUntil([&] {
    return m_app.GetUpdateProcessState() != PelluxApp::UpdateProcessState_UpdatingFiles;
  }));
  EXPECT_EQ(m_app.GetUpdateProcessState(), PelluxApp::UpdateProcessState_Error);
  // The failure of the second pack does not undo the first, which had already been put in place.
  EXPECT_EQ(UserFile("a.pak"), first);
  EXPECT_FALSE(UserFileExists("b.pak"));
}

// The child half of KilledDownloadResumesOnTheNextRun: a file update from the
// server and folders named in its environment, running until it is killed.
TEST(UpdaterChildProcess, DISABLED_DownloadUntilKilled) {
  const char* install = getenv("PELLUX_UPDATER_CHILD_INSTALL");
  const char* user = getenv("PELLUX_UPDATER_CHILD_USER");
  const char* url = getenv("PELLUX_UPDATER_CHILD_URL");
  const char* key = getenv("PELLUX_UPDATER_CHILD_KEY");
  if (install == nullptr || user == nullptr || url == nullptr || key == nullptr) {
    GTEST_SKIP() << "not a child";
  }
  // Both folders must be set before the application looks for packs, since the child has no
  // fixture to do it.
  PSetInstallFolder(install);
  ASSERT_TRUE(PSetUserFolder(user));
  HTTPRequest::Initialize();
  UpdaterApp app;
  app.url = url;
  ASSERT_TRUE(app.SetPatcherSignerKey(key));
  app.StartUpdateCheck();
  ASSERT_TRUE(
      PumpUntil([&] { return app.GetUpdateCheckState() != PelluxApp::UpdateCheck_Running; }));
  app.StartFileUpdate();
  // The result is ignored on purpose: whether the download ended or the time ran out, getting past
  // this line means the kill did not come, and the test fails.
  PumpUntil(
      [&] { return app.GetUpdateProcessState() != PelluxApp::UpdateProcessState_UpdatingFiles; });
  FAIL() << "the download ended before it was killed";
}

// A real process is killed, so no destructor or error path can tidy up or flush anything, and what
// is left on the disk is what the next run has to work with. This process then plays that next
// run.
TEST_F(UpdaterTest, KilledDownloadResumesOnTheNextRun) {
  std::string pack = MakePack(2, 400000);
  m_peer.ServeStall("/updates/game.pak", pack, 150000);
  ServeIndex(IndexXml(PackXml("game.pak", "2", pack)));

  std::vector<std::string> environment;
  for (char** variable = environ; *variable != nullptr; ++variable) {
    // The child must not write the reports of this run.
    if (strncmp(*variable, "GTEST_", 6) == 0 || strncmp(*variable, "TEST_", 5) == 0) continue;
    environment.push_back(*variable);
  }
  environment.push_back("PELLUX_UPDATER_CHILD_INSTALL=" + m_install);
  environment.push_back("PELLUX_UPDATER_CHILD_USER=" + m_user);
  environment.push_back("PELLUX_UPDATER_CHILD_URL=" + m_app.url);
  environment.push_back("PELLUX_UPDATER_CHILD_KEY=" + m_keys.PublicHex());
  std::vector<char*> envp;
  // The pointers lead into the strings of environment, so the vector must be complete by now;
  // another push_back could move the strings and leave the pointers dangling. The list ends with a
  // null pointer, as exec requires.
  for (std::string& variable : environment) envp.push_back(variable.data());
  envp.push_back(nullptr);
  std::string self = "/proc/self/exe";
  std::string filter = "--gtest_filter=UpdaterChildProcess.DISABLED_DownloadUntilKilled";
  std::string disabled = "--gtest_also_run_disabled_tests";
  char* argv[] = {self.data(), filter.data(), disabled.data(), nullptr};
  pid_t child = 0;
  // Starts this same test program again as a new process, with the filter selecting just the
  // child's test.
  ASSERT_EQ(posix_spawn(&child, self.c_str(), nullptr, nullptr, argv, envp.data()), 0);

  // Killed once part of the pack, header and all, is on the disk.
  bool started = PumpUntil([&] { return PGetUserFileSize("game.pak.tmp") > 1000; });
  // Kill and wait come before the assertion on started, so a failed wait leaves neither a running
  // child nor a zombie.
  kill(child, SIGKILL);
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_TRUE(started);
  // Tells a child that was killed from one that ended by itself, which would have run its cleanup.
  ASSERT_TRUE(WIFSIGNALED(status));
  // Measured and not assumed, because the kill can fall anywhere in the transfer; the later
  // expectations on the log and the range use this number.
  uint32_t partial = PGetUserFileSize("game.pak.tmp");
  ASSERT_LT(partial, pack.size());
  EXPECT_EQ(UserFile("game.pak.tmp"), pack.substr(0, partial));

  // Replaces the stalling reply with a normal one that honours ranges, so the second run can
  // finish.
  m_peer.ServeFile("/updates/game.pak", pack);
  m_peer.ClearReceived();
  LogTail log;
  RunCheck();
  RunFileUpdate();
  EXPECT_EQ(m_app.GetUpdateProcessState(), PelluxApp::UpdateProcessState_Finished);
  EXPECT_TRUE(log.Has("Resuming transfer from position " + std::to_string(partial) + "."));
  auto requests = RequestsFor("/updates/game.pak");
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].Header("Range"), "bytes=" + std::to_string(partial) + "-");
  EXPECT_EQ(UserFile("game.pak"), pack);
}

// ---- The patcher ----------------------------------------------------------

class PatcherTest : public UpdaterTest {
 protected:
  void SetUp() override {
    UpdaterTest::SetUp();
    ServeIndex(IndexXml("", "101"));
    RunCheck();
    ASSERT_EQ(m_app.GetServerBinaryVersion(), 101u);
  }

  // A patcher that leaves a mark in the user folder when it runs.
  std::string Script() const { return "#!/bin/sh\necho \"$0\" > '" + m_user + "patcher-ran'\n"; }

  // A null signature serves a 404 explicitly instead of leaving the path alone, because an earlier
  // case may have served one there.
  void ServePatcher(const std::string& patcher, const std::string* signature) {
    m_peer.ServeFile(std::string("/updates/") + kPatcher, patcher);
    if (signature != nullptr) {
      m_peer.ServeFile(std::string("/updates/") + kPatcher + ".sig", *signature);
    } else {
      m_peer.ServeReply(std::string("/updates/") + kPatcher + ".sig", 404, "");
    }
  }
};

TEST_F(PatcherTest, PatcherAndSignatureAreFetchedWithTheirLength) {
  EXPECT_EQ(m_app.GetPatcherFileName(2020031700), "patch-2020031700-linux.exe");
  // Here the pack builder just supplies many varied bytes; the updater treats a patcher as an
  // opaque file.
  std::string patcher = MakePack(1, 700000, 3);
  std::string signature = m_keys.Sign(patcher);
  ServePatcher(patcher, &signature);
  // Over loopback the first chunk may arrive before Start has returned the
  // request; the total must come from the transfer itself.
  for (int round = 0; round < 5; ++round) {
    SCOPED_TRACE(round);
    // Without this the second round would find the whole patcher on disk and ask for a range
    // beyond its end.
    PDeleteFile(kPatcher);
    LogTail log;
    RunBinaryUpdate();
    EXPECT_EQ(m_app.GetUpdateProcessState(), PelluxApp::UpdateProcessState_BinaryReady);
    EXPECT_TRUE(log.Has(std::string("Starting binary update, patcher name '") + kPatcher + "'..."));
    EXPECT_TRUE(log.Has(std::string("Binary patcher '") + kPatcher + "' downloaded successfully."));
    EXPECT_EQ(m_app.GetTotalDownloadBytes(), patcher.size());
    EXPECT_EQ(m_app.GetDownloadedBytes(), patcher.size());
    EXPECT_EQ(m_app.GetUpdateProgress(), 100);
    EXPECT_EQ(UserFile(kPatcher), patcher);
    EXPECT_EQ(UserFile(std::string(kPatcher) + ".sig"), signature);
    m_app.ResetUpdateProcessState();
  }

  // A partial patcher is resumed; the total is then what remains.
  WriteUserFile(kPatcher, patcher.substr(0, 250000));
  m_peer.ClearReceived();
  LogTail log;
  RunBinaryUpdate();
  EXPECT_EQ(m_app.GetUpdateProcessState(), PelluxApp::UpdateProcessState_BinaryReady);
  EXPECT_TRUE(log.Has("Resuming transfer from position 250000."));
  auto requests = RequestsFor(std::string("/updates/") + kPatcher);
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].Header("Range"), "bytes=250000-");
  // 700000 less the 250000 kept gives 450000, for the total and for the bytes downloaded. The
  // server's reply to a range gives the length of the rest, and the patcher's size is not in the
  // index.
  EXPECT_EQ(m_app.GetTotalDownloadBytes(), patcher.size() - 250000);
  EXPECT_EQ(m_app.GetDownloadedBytes(), patcher.size() - 250000);
  EXPECT_EQ(UserFile(kPatcher), patcher);

  // A patcher an earlier run fetched whole, or one longer than the
  // server's, leaves nothing to resume (416): it is fetched again whole.
  for (const std::string& kept : {patcher, patcher + "tail"}) {
    SCOPED_TRACE(kept.size());
    m_app.ResetUpdateProcessState();
    WriteUserFile(kPatcher, kept);
    m_peer.ClearReceived();
    LogTail again;
    RunBinaryUpdate();
    EXPECT_EQ(m_app.GetUpdateProcessState(), PelluxApp::UpdateProcessState_BinaryReady);
    EXPECT_TRUE(again.Has(std::string("Nothing to resume of '") + kPatcher +
                          "'; fetching it again from the start."));
    auto fetched = RequestsFor(std::string("/updates/") + kPatcher);
    ASSERT_EQ(fetched.size(), 2u);
    EXPECT_EQ(fetched[1].Header("Range"), "");
    EXPECT_EQ(UserFile(kPatcher), patcher);
    EXPECT_EQ(UserFile(std::string(kPatcher) + ".sig"), signature);
  }
}

// The first three failures remove what was written, and in none of them is a signature left
// behind. The folder is not the updater's own file and stays.
TEST_F(PatcherTest, FailedPatcherDownloadDeletesThePartialFile) {
  std::string patcher = MakePack(1, 300000, 3);
  struct Case {
    const char* what;
    std::function<void()> prepare;
    std::string error;
    bool fileLeft;
  };
  std::string path = std::string("/updates/") + kPatcher;
  Case cases[] = {
      {"not found", [&] { m_peer.ServeReply(path, 404, "no"); },
       std::string("ERROR: Connection failed for file '") + kPatcher + "', HTTP status 404.",
       false},
      {"cut off", [&] { m_peer.ServeCutOff(path, patcher, 1000); },
       std::string("ERROR: Connection failed for file '") + kPatcher + "', HTTP status 0.", false},
      {"disk full",
       [&] {
         m_peer.ServeFile(path, patcher);
         ASSERT_EQ(symlink("/dev/full", (m_user + kPatcher).c_str()), 0);
       },
       "ERROR: Cannot write to temporary installer file.", false},
      {"folder in the way",
       [&] { std::filesystem::create_directories(m_user + kPatcher + "/inside"); },
       std::string("ERROR: Cannot open file '") + kPatcher + "'.", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.prepare();
    LogTail log;
    RunBinaryUpdate();
    EXPECT_EQ(m_app.GetUpdateProcessState(), PelluxApp::UpdateProcessState_Error);
    EXPECT_TRUE(log.Has(c.error));
    EXPECT_EQ(UserFileExists(kPatcher), c.fileLeft);
    EXPECT_FALSE(UserFileExists(std::string(kPatcher) + ".sig"));
    m_app.ResetUpdateProcessState();
  }
}

TEST_F(PatcherTest, PatcherWithAGoodSignatureIsStartedAndTheProgramQuits) {
  std::string patcher = Script();
  std::string signature = m_keys.Sign(patcher);
  ServePatcher(patcher, &signature);
  RunBinaryUpdate();
  ASSERT_EQ(m_app.GetUpdateProcessState(), PelluxApp::UpdateProcessState_BinaryReady);
  ASSERT_TRUE(m_app.SetPatcherSignerKey(m_keys.PublicHex().c_str()));
  // The quit ends the process: the launch runs in a child (a fork) of this
  // one, and no other thread may run by then.
  HTTPRequest::Shutdown();
  m_peer.Stop();
  // Set before the launch because the child is a copy of this process and takes the flag with it;
  // otherwise Shutdown would abort there.
  m_app.quitExpected = true;
  EXPECT_EXIT(m_app.LaunchPatcher(), ::testing::ExitedWithCode(0), "");
  std::string mark = m_user + "patcher-ran";
  // The patcher is a process of its own and may still be starting when the quitting child has
  // ended, so the mark is waited for. Waiting for content and not for the file covers the moment
  // after the shell has created it and before echo has written to it.
  ASSERT_TRUE(PumpUntil([&] { return ReadWholeFile(mark).size() > 0; }));
  EXPECT_EQ(ReadWholeFile(mark), m_user + kPatcher + "\n");
}

// The download ends as ready in all cases, since the signature is judged just before the launch. A
// failed check there must delete the patcher and its signature, set the error state and return to
// the caller.
TEST_F(PatcherTest, PatcherThatFailsItsCheckIsDeletedAndTheProgramGoesOn) {
  std::string patcher = Script();
  SignerKeys otherKeys;
  std::string good = m_keys.Sign(patcher);
  std::string forOther = m_keys.Sign(patcher + " ");
  std::string wrongSigner = otherKeys.Sign(patcher);
  std::string bitFlipped = good;
  bitFlipped[5] ^= 1;
  std::string shortSignature = good.substr(0, 63);
  struct Case {
    const char* what;
    const std::string* signature;  // null: none on the server
    const char* key;               // null: the build's key
    std::string error;
  };
  std::string key = m_keys.PublicHex();
  // Keeps the full length of 64 digits, so the key can be refused only if its last pair is looked
  // at too.
  std::string oddKey = key.substr(0, 62) + "zz";
  std::string sigName = std::string(kPatcher) + ".sig";
  std::vector<Case> cases = {
      {"signature of other bytes", &forOther, key.c_str(),
       std::string("does not match its signer key")},
      {"other signer", &wrongSigner, key.c_str(), "does not match its signer key"},
      {"damaged signature", &bitFlipped, key.c_str(), "does not match its signer key"},
      {"missing signature", nullptr, key.c_str(), "Missing or malformed signature '" + sigName},
      {"short signature", &shortSignature, key.c_str(),
       "Missing or malformed signature '" + sigName},
      {"malformed key", &good, "0123", "No patcher signer key is set"},
      {"key with a last pair that is not hexadecimal", &good, oddKey.c_str(),
       "No patcher signer key is set"},
  };
  // An application on which no key was set falls back to the key of the build. The message about a
  // missing key can be expected only if the build has none, so the case is added on that
  // condition.
  if (std::string(PELLUX_PATCHER_SIGNER_KEY_OF_BUILD).empty()) {
    cases.push_back({"no key in this build", &good, nullptr, "No patcher signer key is set"});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    HTTPRequest::Initialize();  // the last app's destructor shut it down
    UpdaterApp app;             // a fresh one: the signer key of the build unless set
    app.url = m_app.url;
    // The fresh application has run no check, so the version that makes up the patcher's name is
    // set by hand.
    app.SetServerBinaryVersion(101);
    ServePatcher(patcher, c.signature);
    if (c.key != nullptr) app.SetPatcherSignerKey(c.key);
    LogTail log;
    RunBinaryUpdate(&app);
    ASSERT_EQ(app.GetUpdateProcessState(), PelluxApp::UpdateProcessState_BinaryReady);
    // A signature that is absent or not 64 bytes long is already reported while downloading, but
    // the state still becomes ready and the launch makes the decision. One of the right length is
    // stored and passes this stage even if it is wrong.
    bool fetched = c.signature != nullptr && c.signature->size() == crypto_sign_BYTES;
    EXPECT_EQ(log.Has("ERROR: Cannot fetch signature '" + sigName + "' for the patcher"), !fetched);
    app.LaunchPatcher();  // a launch would end the test (UpdaterApp::Shutdown)
    EXPECT_EQ(app.GetUpdateProcessState(), PelluxApp::UpdateProcessState_Error);
    EXPECT_TRUE(log.Has(c.error)) << log.Added();
    EXPECT_TRUE(log.Has(std::string("ERROR: Patcher '") + kPatcher +
                        "' failed its signature check, deleting it."));
    EXPECT_FALSE(UserFileExists(kPatcher));
    EXPECT_FALSE(UserFileExists(sigName));
    // The script would have created this file, so its absence shows that the patcher was not run
    // before it was deleted.
    EXPECT_FALSE(UserFileExists("patcher-ran"));
  }
}

// This application does not override GetPatcherPlatform, so the file name falls back to the
// engine's own word for the platform and still has the usual form.
TEST(PatcherNameTest, EnginePlatformIsUnknown) {
  class EngineApp : public PelluxApp {
   public:
    void Update(float) override {}
    const char* GetName() override { return "engine"; }
    const uint8_t* GetPackageKey(int32_t* length) override {
      *length = 0;
      return nullptr;
    }
  } app;
  EXPECT_EQ(app.GetPatcherFileName(7), "patch-7-unknown.exe");
}

}  // namespace
