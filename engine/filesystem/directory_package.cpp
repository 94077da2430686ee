#include "engine/filesystem/directory_package.h"

#include <cstdlib>
#include <cstring>

#include "engine/platform/files.h"
#include "engine/platform/log.h"
#include "engine/platform/text.h"

namespace {

// "<folder>/<name>" into a 256-byte buffer. A path that does not fit is
// refused rather than cut, since the cut text would name some other file.
bool FormPath(char (&path)[256], const char* folder, const char* name) {
  return FormatText(path, sizeof path, "%s/%s", folder, name) >= 0;
}

}  // namespace

PhysicalFile::PhysicalFile(FILE* file) : m_file(file) {
  int64_t size = PGetFileSize(file);
  m_size = size > 0 ? static_cast<uint32_t>(size) : 0;
}

PhysicalFile::~PhysicalFile() { fclose(m_file); }

bool PhysicalFile::Read(void* buffer, uint32_t n) {
  if (m_failed) return false;
  if (PReadFile(m_file, buffer, n) != n) {
    m_failed = true;
    return false;
  }
  return true;
}

uint32_t PhysicalFile::Tell() {
  if (m_failed) return m_size;
  return static_cast<uint32_t>(PTellFile(m_file));
}

bool PhysicalFile::Skip(uint32_t n) {
  if (m_failed) return false;
  return PSeekFile(m_file, n, SEEK_CUR);
}

bool PhysicalFile::GetOSDescriptor(int* descriptor, long* offset) {
  int64_t start = 0;
  *descriptor = PGetFileDescriptor(m_file, &start);
  *offset = 0;
  return true;
}

DirectoryPackage::DirectoryPackage(const char* folder) {
  CopyText(m_folder, sizeof m_folder, folder);
}

bool DirectoryPackage::Exists(const char* name) {
  char path[256];
  return FormPath(path, m_folder, name) && PFileExists(path) == 1;
}

PackageFile* DirectoryPackage::OpenFile(const char* name) {
  char path[256];
  if (!FormPath(path, m_folder, name)) return nullptr;
  FILE* file = POpenFile(path);
  return file != nullptr ? new PhysicalFile(file) : nullptr;
}

void DirectoryPackage::ListFiles(std::vector<std::string>* names) {
  char name[256];
  PFindHandle* find = PFindFirstFile(m_folder, name, sizeof name);
  if (find == nullptr) return;
  do {
    if (name[0] == '.' || strcmp(name, "pak_version") == 0) continue;
    names->push_back(name);
  } while (PFindNextFile(find, name, sizeof name));
  PFindClose(find);
}

uint32_t DirectoryPackage::GetVersion() { return ReadVer(m_folder); }

uint32_t DirectoryPackage::ReadVer(const char* folder) {
  char path[256];
  FILE* file = FormPath(path, folder, "pak_version") ? POpenFile(path) : nullptr;
  if (file == nullptr) {
    PLOG_ERROR("Version file not found in package '%s'.", folder);
    return 0;
  }
  char text[256];
  size_t length = PReadFile(file, text, sizeof text - 1);
  fclose(file);
  text[length] = '\0';
  char* end = nullptr;
  unsigned long version = strtoul(text, &end, 10);
  if (end == text) {
    PLOG_ERROR("Cannot read version data from '%s'.", path);
    return 0;
  }
  return static_cast<uint32_t>(version);
}
