// Reader of blob packages; the layout is described in blob_package.h.
#include "engine/filesystem/blob_package.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "engine/filesystem/package.h"
#include "engine/platform/files.h"
#include "engine/platform/log.h"
#include "engine/platform/text.h"
#include "engine/support/sha1.h"

namespace {

// The smallest table record: size, offset, flags, a name length and one name byte.
constexpr uint64_t kSmallestRecord = 4 + 4 + 4 + 1 + 1;
constexpr uint32_t kSkipChunk = 1024;

bool ReadU32(FILE* file, uint32_t* value) {
  uint8_t bytes[4];
  if (PReadFile(file, bytes, 4) != 4) return false;
  *value = static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
           static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24;
  return true;
}

bool EntryNameLess(const BlobPackage::Entry& a, const BlobPackage::Entry& b) {
  return strcmp(a.name, b.name) < 0;
}

}  // namespace

BlobEntry::BlobEntry(FILE* file, uint32_t start, uint32_t size, uint32_t flags)
    : m_file(file),
      m_start(start),
      m_end(size != 0 ? static_cast<uint64_t>(start) + size : 0),
      m_flags(flags) {
  m_size = size;
  if (m_flags & kEnciphered) {
    int32_t length = 0;
    const uint8_t* key = Package::GetKey(&length);
    if (key == nullptr || length <= 0) {
      PLOG_ERROR("No package key to decipher blob entries.");
      m_failed = true;
      return;
    }
    RC4Init(&m_rc4, key, static_cast<uint32_t>(length));
  }
}

bool BlobEntry::Read(void* buffer, uint32_t n) {
  if (m_failed) return false;
  uint64_t from = static_cast<uint64_t>(m_start) + m_position;
  if ((m_end != 0 && from + n > m_end) ||
      !PSeekFile(m_file, static_cast<int64_t>(from), SEEK_SET) ||
      PReadFile(m_file, buffer, n) != n) {
    m_failed = true;
    return false;
  }
  if (m_flags & kEnciphered) {
    auto* bytes = static_cast<uint8_t*>(buffer);
    RC4Process(&m_rc4, bytes, n, bytes);
  }
  m_position += n;
  return true;
}

bool BlobEntry::Skip(uint32_t n) {
  if (!(m_flags & kEnciphered)) {
    m_position += n;
    return true;
  }
  uint8_t discard[kSkipChunk];
  while (n > 0) {
    uint32_t chunk = std::min(n, kSkipChunk);
    if (!Read(discard, chunk)) return false;
    n -= chunk;
  }
  return true;
}

bool BlobEntry::GetOSDescriptor(int* descriptor, long* offset) {
  if (m_flags & kEnciphered) {
    PLOG_ERROR(
        "Tried to get OS file descriptor for encrypted blob file, that's probably not what the "
        "caller wants.");
    return false;
  }
  int64_t start = 0;
  *descriptor = PGetFileDescriptor(m_file, &start);
  *offset = static_cast<long>(start) + static_cast<long>(m_start);
  return true;
}

BlobPackage::BlobPackage(const char* path) {
  m_file = Open(path);
  if (m_file != nullptr) {
    std::sort(m_entries, m_entries + m_count, EntryNameLess);
    return;
  }
  free(m_entries);
  m_entries = nullptr;
  m_count = 0;
  m_path[0] = '\0';
}

BlobPackage::~BlobPackage() {
  if (m_file != nullptr) fclose(m_file);
  free(m_entries);
}

FILE* BlobPackage::Open(const char* path) {
  FILE* file = POpenFile(path);
  if (file == nullptr) {
    PLOG_ERROR("Cannot open package '%s'.", path);
    return nullptr;
  }
  CopyText(m_path, sizeof m_path, path);

  uint32_t formatVersion = 0;
  if (!ReadU32(file, &m_version) || !ReadU32(file, &formatVersion)) {
    PLOG_ERROR("Cannot read format version from package '%s'.", path);
    fclose(file);
    return nullptr;
  }
  // The digest is for the updater; the table follows it.
  PSeekFile(file, kBlobHeaderSize, SEEK_SET);
  uint32_t tableStart = static_cast<uint32_t>(PTellFile(file));
  int64_t fileSize = PGetFileSize(file);

  // The table is deciphered in memory, read in a few large pieces: read
  // field by field, every field cost a seek and a read of the file, and a
  // screen opens a package once per widget.
  BlobEntry table(file, tableStart, 0, BlobEntry::kEnciphered);
  std::vector<uint8_t> bytes(4);
  bool readable = table.Read(bytes.data(), 4);
  const uint32_t count =
      readable ? static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
                     static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24
               : 0;
  // Every record takes at least kSmallestRecord bytes of the file, so no more
  // records than that can be read; allocating only those keeps a damaged count
  // from asking for gigabytes, and such a table then fails as a short one.
  uint64_t room = fileSize > tableStart + 4 ? static_cast<uint64_t>(fileSize) - tableStart - 4 : 0;
  uint64_t capacity = std::min<uint64_t>(count, room / kSmallestRecord);
  m_entries = static_cast<Entry*>(malloc(sizeof(Entry) * std::max<uint64_t>(capacity, 1)));
  if (m_entries == nullptr || !readable) {
    PLOG_ERROR("Cannot read manifest.");
    fclose(file);
    return nullptr;
  }
  // Pieces sized for names of about 24 bytes, more when the records need
  // it, never past the end of the file.
  const uint64_t tableRoom = 4 + room;
  auto ensure = [&](size_t needed) {
    if (!readable || needed <= bytes.size()) return readable;
    if (needed > tableRoom) return false;
    const size_t have = bytes.size();
    const uint64_t wanted = std::max<uint64_t>(needed - have, capacity * 40 + 256);
    const size_t piece = static_cast<size_t>(std::min<uint64_t>(wanted, tableRoom - have));
    bytes.resize(have + piece);
    readable = table.Read(bytes.data() + have, static_cast<uint32_t>(piece));
    return readable;
  };
  size_t at = 4;
  auto u8 = [&](uint8_t* value) {
    if (!ensure(at + 1)) return false;
    *value = bytes[at++];
    return true;
  };
  auto u32 = [&](uint32_t* value) {
    if (!ensure(at + 4)) return false;
    *value = static_cast<uint32_t>(bytes[at]) | static_cast<uint32_t>(bytes[at + 1]) << 8 |
             static_cast<uint32_t>(bytes[at + 2]) << 16 |
             static_cast<uint32_t>(bytes[at + 3]) << 24;
    at += 4;
    return true;
  };

  for (uint32_t i = 0; i < count; ++i) {
    Entry entry;
    uint8_t length = 0;
    bool read = u32(&entry.size) && u32(&entry.offset) && u32(&entry.flags) && u8(&length);
    if (!read || length == 0 || length >= sizeof entry.name || !ensure(at + length) ||
        i >= capacity) {
      PLOG_ERROR("Unexpected end of file or bad name length in entry %u, package '%s'.", i, path);
      fclose(file);
      return nullptr;
    }
    memcpy(entry.name, bytes.data() + at, length);
    at += length;
    entry.name[length] = '\0';
    m_entries[i] = entry;
  }
  m_count = count;

  const uint32_t tableEnd = tableStart + static_cast<uint32_t>(at);
  for (uint32_t i = 0; i < count; ++i) m_entries[i].offset += tableEnd;
  return file;
}

const BlobPackage::Entry* BlobPackage::Find(const char* name) const {
  if (m_entries == nullptr) return nullptr;
  const Entry* begin = m_entries;
  const Entry* end = m_entries + m_count;
  const Entry* found = std::lower_bound(
      begin, end, name,
      [](const Entry& entry, const char* wanted) { return strcmp(entry.name, wanted) < 0; });
  return found != end && strcmp(found->name, name) == 0 ? found : nullptr;
}

bool BlobPackage::Exists(const char* name) { return Find(name) != nullptr; }

PackageFile* BlobPackage::OpenFile(const char* name) {
  if (m_file == nullptr) return nullptr;
  const Entry* entry = Find(name);
  if (entry == nullptr) return nullptr;
  return new BlobEntry(m_file, entry->offset, entry->size, entry->flags);
}

void BlobPackage::ListFiles(std::vector<std::string>* names) {
  if (m_entries == nullptr) return;
  for (uint32_t i = 0; i < m_count; ++i) names->push_back(m_entries[i].name);
}

uint32_t BlobPackage::ReadVer(const char* path) {
  FILE* file = POpenFile(path);
  if (file == nullptr) {
    PLOG_ERROR("Cannot open package '%s'.", path);
    return 0;
  }
  uint32_t version = 0;
  bool read = ReadU32(file, &version);
  fclose(file);
  if (!read) {
    PLOG_ERROR("Cannot read version from package '%s'.", path);
    return 0;
  }
  return version;
}

bool PackageFileIsWhole(const char* path) {
  const int kind = PFileExists(path);
  if (kind == 2) return true;
  FILE* file = kind == 1 ? POpenFile(path) : nullptr;
  if (file == nullptr) {
    PLOG_ERROR("Cannot open package '%s'.", path);
    return false;
  }
  uint8_t header[kBlobHeaderSize];
  bool whole = PReadFile(file, header, sizeof header) == sizeof header;
  SHA1Context hash;
  SHA1Reset(&hash);
  std::vector<uint8_t> buffer(1 << 16);
  while (whole) {
    const size_t n = PReadFile(file, buffer.data(), buffer.size());
    if (n == 0) break;
    SHA1Update(&hash, buffer.data(), n);
  }
  fclose(file);
  if (!whole) {
    PLOG_ERROR("Package '%s' is shorter than its header.", path);
    return false;
  }
  if (memcmp(SHA1Final(&hash), header + kBlobDigestOffset, kBlobDigestSize) != 0) {
    PLOG_ERROR("Package '%s' is damaged: its bytes do not match its digest.", path);
    return false;
  }
  return true;
}
