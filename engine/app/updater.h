// The updater: fetches the update index, downloads outdated packs into the
// user folder and the patcher of a newer binary (formats in updater.cpp).
// The application owns one and forwards its update operations to it; the
// menus call them on the main thread and read the counters and the process
// state while transfers run.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "engine/support/sha1.h"

class HTTPRequest;
class PelluxApp;

class Updater {
 public:
  explicit Updater(PelluxApp* app) : m_app(app) {}
  Updater(const Updater&) = delete;
  Updater& operator=(const Updater&) = delete;

  enum UpdateCheckBits : uint32_t {
    UpdateCheck_Running = 1,  // replaces every other bit while the check runs
    UpdateCheck_Finished = 2,
    UpdateCheck_BinaryOutdated = 4,
    UpdateCheck_PacksOutdated = 8,
    UpdateCheck_Error = 16,
  };
  enum UpdateProcessState : int32_t {
    UpdateProcessState_Idle = 0,
    UpdateProcessState_DownloadingBinary = 1,
    UpdateProcessState_BinaryReady = 2,
    UpdateProcessState_UpdatingFiles = 3,
    UpdateProcessState_Finished = 4,
    UpdateProcessState_Error = 5,
  };
  struct UpdatePack {
    std::string name;
    uint32_t size;
    // The digest the signed index names for the whole pack file.
    std::array<uint8_t, 32> sha256;
  };

  void StartUpdateCheck();
  void ResetUpdateCheckResult();
  void StartFileUpdate();
  void StartBinaryUpdate();
  // Checks the fetched patcher's signature, starts it and quits. A patcher
  // that fails the check is deleted, the process state becomes the error and
  // the program goes on.
  void LaunchPatcher();
  int32_t GetUpdateProgress();
  int32_t GetFileUpdateProgress();
  const char* GetUpdatingFileName();
  void ResetUpdateProcessState();
  std::string GetPatcherFileName(uint32_t version);
  // The Ed25519 public key (64 hexadecimal digits) that the update index and
  // patchers must be signed with, in place of the build's
  // PELLUX_PATCHER_SIGNER_KEY. Text that is not such a key leaves no key at
  // all: then no index and no patcher passes.
  bool SetPatcherSignerKey(const char* hex);

  uint32_t GetUpdateCheckState() const { return m_updateCheckState; }
  int32_t GetUpdateProcessState() const { return m_updateProcessState.load(); }
  uint32_t GetServerBinaryVersion() const { return m_serverBinaryVersion; }
  uint32_t GetDownloadedBytes() const { return m_downloadedBytes.load(); }
  uint32_t GetCurrentFileBytes() const { return m_currentFileBytes.load(); }
  uint32_t GetTotalDownloadBytes() const { return m_totalDownloadBytes.load(); }
  const std::vector<UpdatePack>& GetUpdatePacks() const { return m_updatePacks; }
  // The binary version as a checked index would announce it, for a binary
  // update without a check of its own (the tests of the patcher use it).
  void SetServerBinaryVersion(uint32_t version) { m_serverBinaryVersion = version; }
  // Whether a pack, patcher or signature request has yet to complete.
  bool HasPendingRequest() const { return m_updateRequestPending; }

  // The steps and the state, open to a derived updater that drives the steps
  // one at a time (the updater fuzzers do).
 protected:
  // Completions run on the main thread, data callbacks on the transfer thread.
  // The static ones are the request callbacks; their `user` is the Updater.
  PelluxApp* m_app;  // the owner: its update URL, version, pack choice and Quit

  static void IndexRequestCB(void* user, int32_t status, const char* body, int32_t length);
  static void IndexSignatureCB(void* user, int32_t status, const char* data, int32_t length);
  void UpdateIndexReqFinished(int32_t status, const char* body, int32_t length);
  void UpdateNextFile();
  bool HashPartialDownload(const char* path, uint32_t size);
  static bool PackDataCB(void* user, const char* chunk, int32_t length);
  bool DownloadDataAvailable(const char* chunk, int32_t length);
  static void PackFinishedCB(void* user, int32_t status, const char* data, int32_t length);
  void DownloadFinished(int32_t status, const char* data, int32_t length);
  bool CheckDownloadedHash(const char* packName);
  void AdvanceFileUpdate();
  static bool DownloadBinaryDataAvailableCB(void* user, const char* chunk, int32_t length);
  static void DownloadBinaryFinishedCB(void* user, int32_t status, const char* data,
                                       int32_t length);
  static void PatcherSignatureFinished(void* user, int32_t status, const char* data,
                                       int32_t length);
  bool VerifyPatcherSignature();
  // The signer key of the index and the patcher; false when there is none.
  bool GetSignerKey(uint8_t key[32]) const;

  uint32_t m_updateCheckState = 0;
  std::atomic<int32_t> m_updateProcessState{UpdateProcessState_Idle};
  std::atomic<uint32_t> m_downloadedBytes{0};
  std::atomic<uint32_t> m_currentFileBytes{0};
  uint32_t m_serverBinaryVersion = 0;
  std::string m_patcherName;
  std::vector<UpdatePack> m_updatePacks;
  std::atomic<uint32_t> m_totalDownloadBytes{0};
  int32_t m_updatePackIndex = 0;
  FILE* m_downloadFile = nullptr;
  uint32_t m_downloadFilePos = 0;
  bool m_resumed = false;
  HTTPRequest* m_binaryRequest = nullptr;
  // The patcher transfer continues a file of an earlier run.
  bool m_binaryResumed = false;
  SHA1Context m_downloadHash{};
  std::string m_indexText;  // the fetched index while its signature is fetched
  // A pack, patcher or signature request whose completion has not run yet
  // (the state may already read the error that ends it); main thread only.
  bool m_updateRequestPending = false;
  bool m_patcherSignerKeySet = false;  // by SetPatcherSignerKey
  bool m_patcherSignerKeyValid = false;
  uint8_t m_patcherSignerKey[32] = {};
};
