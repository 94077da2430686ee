#include "engine/filesystem/package.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "engine/app/pellux_app.h"
#include "engine/filesystem/blob_package.h"
#include "engine/filesystem/directory_package.h"
#include "engine/platform/files.h"
#include "engine/platform/log.h"

namespace {

// What PFileExists reports for a path.
constexpr int kRegularFile = 1;
constexpr int kFolder = 2;

uint32_t ReadVersionOf(const char* name, int kind) {
  if (kind == kRegularFile) return BlobPackage::ReadVer(name);
  if (kind == kFolder) return DirectoryPackage::ReadVer(name);
  return 0;
}

// Sets the calling thread's install-folder-only switch for one scope.
class InstallFolderOnly {
 public:
  InstallFolderOnly() : m_previous(g_installFolderOnly) { g_installFolderOnly = 1; }
  ~InstallFolderOnly() { g_installFolderOnly = m_previous; }
  InstallFolderOnly(const InstallFolderOnly&) = delete;
  InstallFolderOnly& operator=(const InstallFolderOnly&) = delete;

 private:
  int m_previous;
};

}  // namespace

uint32_t PackageFile::ReadU32() {
  uint8_t bytes[4];
  if (!Read(bytes, 4)) return 0;
  return static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
         static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24;
}

uint8_t PackageFile::ReadU8() {
  uint8_t byte;
  return Read(&byte, 1) ? byte : 0;
}

uint32_t PackageFile::ReadUpTo(void* buffer, uint32_t n) {
  if (m_size != 0) {
    uint32_t position = Tell();
    uint32_t left = position < m_size ? m_size - position : 0;
    n = std::min(n, left);
  }
  return Read(buffer, n) ? n : 0;
}

uint8_t* PackageFile::ReadEntireFile(uint32_t* size, bool terminate) {
  if (m_size == 0) {
    PLOG_ERROR("Attempt to read whole file, but the size is not known.");
    return nullptr;
  }
  auto* buffer = static_cast<uint8_t*>(malloc(static_cast<size_t>(m_size) + (terminate ? 1 : 0)));
  if (buffer == nullptr) return nullptr;
  if (!Read(buffer, m_size)) {
    free(buffer);
    return nullptr;
  }
  if (terminate) buffer[m_size] = 0;
  if (size != nullptr) *size = m_size;
  return buffer;
}

Package::~Package() { Close(); }

void Package::Close() {
  for (PackageSlice* slice : m_slices) delete slice;
  m_slices.clear();
  m_name.clear();
}

PackageSlice* Package::OpenSlice(const char* name) {
  uint32_t installVersion;
  {
    InstallFolderOnly installOnly;
    installVersion = ReadVersionOf(name, PFileExists(name));
  }
  uint32_t foundVersion = ReadVersionOf(name, PFileExists(name));
  // A download older than what the installed program carries is stale.
  if (installVersion > foundVersion) PDeleteFile(name);

  int kind = PFileExists(name);
  if (kind == kRegularFile) {
    auto* blob = new BlobPackage(name);
    if (blob->IsUsable()) return blob;
    delete blob;
    return nullptr;
  }
  if (kind == kFolder) return new DirectoryPackage(name);
  return nullptr;
}

bool Package::Open(const char* name) {
  Close();
  PackageSlice* base = OpenSlice(name);
  if (base == nullptr) {
    // Name the folders: a missing or misplaced package is the first thing a
    // new install gets wrong, and the name alone does not say where to put it.
    if (g_installFolderOnly) {
      PLOG_ERROR("No package named '%s'. Looked in '%s'.", name, PGetInstallFolder());
    } else {
      PLOG_ERROR("No package named '%s'. Looked in '%s' and '%s'.", name, PGetUserFolder(),
                 PGetInstallFolder());
    }
    return false;
  }
  m_slices.push_back(base);
  m_name = name;

  size_t dot = m_name.rfind('.');
  std::string stem = dot == std::string::npos ? m_name : m_name.substr(0, dot);
  std::string extension = dot == std::string::npos ? std::string() : m_name.substr(dot);

  const char* variants = g_app != nullptr ? g_app->GetPackageVariants() : nullptr;
  if (variants == nullptr) return true;
  for (const char* word = variants;;) {
    const char* comma = strchr(word, ',');
    size_t length = comma != nullptr ? static_cast<size_t>(comma - word) : strlen(word);
    if (length != 0) {
      std::string variant = stem + "_" + std::string(word, length) + extension;
      if (PackageSlice* slice = OpenSlice(variant.c_str())) m_slices.push_back(slice);
    }
    if (comma == nullptr) break;
    word = comma + 1;
  }
  return true;
}

bool Package::Exists(const char* name) {
  for (auto it = m_slices.rbegin(); it != m_slices.rend(); ++it) {
    if ((*it)->Exists(name)) return true;
  }
  return false;
}

PackageFile* Package::OpenFile(const char* name) {
  for (auto it = m_slices.rbegin(); it != m_slices.rend(); ++it) {
    if (PackageFile* file = (*it)->OpenFile(name)) return file;
  }
  return nullptr;
}

uint8_t* Package::ReadFile(const char* name, uint32_t* size, bool terminate) {
  if (size != nullptr) *size = 0;
  PackageFile* file = OpenFile(name);
  if (file == nullptr) return nullptr;
  uint8_t* data = file->ReadEntireFile(size, terminate);
  delete file;
  return data;
}

void Package::ListFiles(std::vector<std::string>* names) {
  names->clear();
  names->reserve(32);
  for (PackageSlice* slice : m_slices) slice->ListFiles(names);
  // std::string compares as unsigned bytes, which is the order we want.
  std::sort(names->begin(), names->end());
  names->erase(std::unique(names->begin(), names->end()), names->end());
}

uint32_t Package::GetVersion() { return m_slices.empty() ? 0 : m_slices.front()->GetVersion(); }

uint32_t GetPackageVersion(const char* name) { return ReadVersionOf(name, PFileExists(name)); }

bool IsInstallFolderPackage(const char* name) {
  InstallFolderOnly installOnly;
  return PFileExists(name) == kFolder;
}
