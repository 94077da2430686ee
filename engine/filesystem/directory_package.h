// A package slice that is a folder of plain files.
//
// The folder is a relative path resolved by the file layer on every access,
// so each file comes from the user folder's copy of the folder when it is
// there and from the install folder's copy otherwise. The folder's version is
// the leading decimal number of its "pak_version" text file.
#pragma once

#include <cstdint>
#include <cstdio>

#include "engine/filesystem/package.h"

// A file on disk, owned and closed by the object.
class PhysicalFile : public PackageFile {
 public:
  explicit PhysicalFile(FILE* file);
  ~PhysicalFile() override;
  PhysicalFile(const PhysicalFile&) = delete;
  PhysicalFile& operator=(const PhysicalFile&) = delete;

  bool Read(void* buffer, uint32_t n) override;
  // Once the file has failed, its size (so that nothing reads as left).
  uint32_t Tell() override;
  bool Skip(uint32_t n) override;
  bool GetOSDescriptor(int* descriptor, long* offset) override;

 private:
  FILE* m_file;
};

class DirectoryPackage : public PackageSlice {
 public:
  explicit DirectoryPackage(const char* folder);

  // A regular file of that name (a sub-folder does not count).
  bool Exists(const char* name) override;
  PackageFile* OpenFile(const char* name) override;
  // Every name in the folder except hidden ones and "pak_version"; sub-folders
  // by name only.
  void ListFiles(std::vector<std::string>* names) override;
  uint32_t GetVersion() override;

  // The number at the start of "<folder>/pak_version"; 0 (with an error line)
  // when the file is missing or holds no number.
  static uint32_t ReadVer(const char* folder);

  const char* GetFolder() const { return m_folder; }

 private:
  char m_folder[256];
};
