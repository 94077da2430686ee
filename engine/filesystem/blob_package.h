// A package slice that is one blob file (the form the updater downloads).
//
// This is the one description of the blob format: the reader here, the
// updater (engine/app/updater.cpp) and the packing tool (tools/pack.cpp) all
// take its constants from below.
//
// Blob file layout, all integers little-endian:
//
//   offset  size  field
//   0       4     version (what GetVersion and GetPackageVersion report)
//   4       4     format version (not examined)
//   8       20    SHA-1 of every byte from offset 28 to the end of the file
//   28      ...   entry table, one RC4 stream keyed with the package key
//   ...     ...   entry data
//
// Entry table (plain text of the enciphered stream):
//
//   count        u32  number of entries, then per entry:
//   size         u32  entry size in bytes
//   offset       u32  start of the entry's bytes, counted from the table end
//   flags        u32  bit 0: the entry's bytes are enciphered
//   name length  u8   1 to 63
//   name         ...  name length bytes, "/"-separated, no terminator
//
// An enciphered entry is an RC4 stream of its own, keyed afresh with the
// package key; its first keystream byte applies to its first byte. The key
// is the one the application hands down (Package::SetKey).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "engine/filesystem/package.h"
#include "engine/support/rc4.h"

constexpr uint32_t kBlobVersionOffset = 0;
constexpr uint32_t kBlobFormatVersionOffset = 4;
constexpr uint32_t kBlobDigestOffset = 8;
constexpr size_t kBlobDigestSize = 20;
// The header's size: the entry table starts here, and the digest covers
// every byte from here to the end.
constexpr uint32_t kBlobHeaderSize = 28;
constexpr uint32_t kBlobEntryEnciphered = 1;  // entry flags bit 0
constexpr size_t kBlobMaxNameLength = 63;

// One entry of a blob, read through the blob's shared file with an absolute
// seek per read. Must not outlive its BlobPackage.
class BlobEntry : public PackageFile {
 public:
  static constexpr uint32_t kEnciphered = kBlobEntryEnciphered;

  // `size` 0 means no end bound. An enciphered entry keys its own keystream
  // with the application's package key.
  BlobEntry(FILE* file, uint32_t start, uint32_t size, uint32_t flags);

  bool Read(void* buffer, uint32_t n) override;
  uint32_t Tell() override { return m_position; }
  // A plain entry only moves its position; an enciphered one reads and
  // discards the bytes so that its keystream stays in step.
  bool Skip(uint32_t n) override;
  // Refused (false) for an enciphered entry.
  bool GetOSDescriptor(int* descriptor, long* offset) override;

 private:
  FILE* m_file;  // shared with the package, not owned
  uint32_t m_start;
  uint32_t m_position = 0;
  uint64_t m_end;  // start + size, or 0 for no bound
  uint32_t m_flags;
  RC4State m_rc4{};
};

class BlobPackage : public PackageSlice {
 public:
  struct Entry {
    char name[64];
    uint32_t offset;  // absolute, in the blob file
    uint32_t size;
    uint32_t flags;
  };

  // Opens the blob and reads its entry table; check IsUsable() afterwards.
  explicit BlobPackage(const char* path);
  ~BlobPackage() override;
  BlobPackage(const BlobPackage&) = delete;
  BlobPackage& operator=(const BlobPackage&) = delete;

  // Whether the file is open and its entry table was read.
  bool IsUsable() const { return m_file != nullptr && m_entries != nullptr; }

  bool Exists(const char* name) override;
  PackageFile* OpenFile(const char* name) override;
  // Appends the entry names in byte order.
  void ListFiles(std::vector<std::string>* names) override;
  uint32_t GetVersion() override { return m_version; }

  // The version in a blob's header without reading its table; 0 (with an
  // error line) when the file is missing or too short.
  static uint32_t ReadVer(const char* path);

  const char* GetPath() const { return m_path; }
  uint32_t GetEntryCount() const { return m_count; }

 private:
  // Reads the header and the entry table; the open file, or null.
  FILE* Open(const char* path);
  const Entry* Find(const char* name) const;

  char m_path[256] = {};
  uint32_t m_version = 0;
  FILE* m_file = nullptr;
  Entry* m_entries = nullptr;
  uint32_t m_count = 0;
};

// Whether the package file `path` (looked up in the user folder, then the
// install folder) is whole: a blob whose bytes after the header hash to the
// digest it carries, or a directory package (which carries none). A missing,
// short or damaged blob is logged and gives false.
bool PackageFileIsWhole(const char* path);
