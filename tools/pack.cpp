// pack: writes blob packages from a folder, and lists or extracts them.
//
//   pack create --key HEX [--version N] [--format-version N] [--encipher]
//               [--plain GLOB]... [--add NAME=PATH]... OUTPUT FOLDER
//   pack list --key HEX PACKAGE
//   pack extract --key HEX PACKAGE FOLDER
//
// create packs every file under FOLDER (sub-folders give "dir/name" entries;
// hidden files are left out). The version comes from --version or else from
// FOLDER/pak_version, which is not packed itself: the directory form of a
// package reads its version from that file, the blob form from its header.
// --encipher enciphers every entry except those whose name matches a --plain
// pattern; --add packs a file from elsewhere under the given entry name.
//
// The blob layout and its constants are those of the reader,
// engine/filesystem/blob_package.h.
#include <fnmatch.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/filesystem/blob_package.h"
#include "engine/support/rc4.h"
#include "engine/support/sha1.h"

namespace {

namespace fs = std::filesystem;

constexpr uint32_t kHeaderSize = kBlobHeaderSize;
constexpr uint32_t kEnciphered = kBlobEntryEnciphered;
constexpr size_t kMaxNameLength = kBlobMaxNameLength;

struct Options {
  std::vector<uint8_t> key;
  bool haveVersion = false;
  uint32_t version = 0;
  uint32_t formatVersion = 1;
  bool encipher = false;
  std::vector<std::string> plainPatterns;
  std::vector<std::pair<std::string, std::string>> extra;  // entry name, source path
  std::vector<std::string> positional;
};

struct SourceEntry {
  std::string name;
  std::string path;
  uint32_t size = 0;
  uint32_t offset = 0;
  uint32_t flags = 0;
};

[[noreturn]] void Fail(const char* format, const std::string& a = "", const std::string& b = "") {
  fprintf(stderr, "pack: ");
  fprintf(stderr, format, a.c_str(), b.c_str());
  fprintf(stderr, "\n");
  exit(1);
}

void Usage() {
  fprintf(stderr,
          "usage: pack create --key HEX [--version N] [--format-version N] [--encipher]\n"
          "                   [--plain GLOB]... [--add NAME=PATH]... OUTPUT FOLDER\n"
          "       pack list --key HEX PACKAGE\n"
          "       pack extract --key HEX PACKAGE FOLDER\n");
  exit(2);
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::vector<uint8_t> ParseKey(const std::string& text) {
  if (text.empty() || text.size() % 2 != 0 || text.size() > 512) {
    Fail("the key must be 2 to 512 hexadecimal digits, an even number");
  }
  std::vector<uint8_t> key;
  for (size_t i = 0; i < text.size(); i += 2) {
    int high = HexValue(text[i]);
    int low = HexValue(text[i + 1]);
    if (high < 0 || low < 0) Fail("the key '%s' is not hexadecimal", text);
    key.push_back(static_cast<uint8_t>(high << 4 | low));
  }
  return key;
}

uint32_t ParseNumber(const std::string& text) {
  char* end = nullptr;
  errno = 0;
  unsigned long long value = strtoull(text.c_str(), &end, 10);
  if (text.empty() || *end != '\0' || errno != 0 || value > UINT32_MAX || text[0] == '-') {
    Fail("'%s' is not a number from 0 to 4294967295", text);
  }
  return static_cast<uint32_t>(value);
}

Options ParseOptions(int argc, char** argv) {
  Options options;
  bool haveKey = false;
  for (int i = 2; i < argc; ++i) {
    std::string arg = argv[i];
    auto value = [&]() -> std::string {
      if (i + 1 >= argc) Usage();
      return argv[++i];
    };
    if (arg == "--key") {
      options.key = ParseKey(value());
      haveKey = true;
    } else if (arg == "--version") {
      options.version = ParseNumber(value());
      options.haveVersion = true;
    } else if (arg == "--format-version") {
      options.formatVersion = ParseNumber(value());
    } else if (arg == "--encipher") {
      options.encipher = true;
    } else if (arg == "--plain") {
      options.plainPatterns.push_back(value());
    } else if (arg == "--add") {
      std::string pair = value();
      size_t equals = pair.find('=');
      if (equals == std::string::npos || equals == 0) Fail("--add wants NAME=PATH, not '%s'", pair);
      options.extra.emplace_back(pair.substr(0, equals), pair.substr(equals + 1));
    } else if (arg.size() > 1 && arg[0] == '-') {
      Usage();
    } else {
      options.positional.push_back(arg);
    }
  }
  if (!haveKey) Fail("--key is required");
  return options;
}

void PutU32(std::vector<uint8_t>* out, uint32_t value) {
  for (int shift = 0; shift < 32; shift += 8) out->push_back(static_cast<uint8_t>(value >> shift));
}

uint32_t GetU32(const uint8_t* bytes) {
  return static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
         static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24;
}

// An entry name the reader accepts and that extracts inside its folder.
bool IsSafeEntryName(const std::string& name) {
  if (name.empty() || name.size() > kMaxNameLength || name.front() == '/' || name.back() == '/') {
    return false;
  }
  size_t start = 0;
  while (start <= name.size()) {
    size_t slash = name.find('/', start);
    if (slash == std::string::npos) slash = name.size();
    std::string part = name.substr(start, slash - start);
    if (part.empty() || part == "." || part == "..") return false;
    start = slash + 1;
  }
  return name.find('\0') == std::string::npos;
}

uint32_t FileSize(const std::string& path) {
  struct stat info {};
  if (stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) Fail("cannot read '%s'", path);
  if (static_cast<uint64_t>(info.st_size) > UINT32_MAX) Fail("'%s' is larger than 4 GB", path);
  return static_cast<uint32_t>(info.st_size);
}

std::vector<SourceEntry> GatherEntries(const Options& options, const std::string& folder) {
  std::vector<SourceEntry> entries;
  std::error_code error;
  fs::recursive_directory_iterator it(folder, error), end;
  if (error) Fail("cannot list '%s': %s", folder, error.message());
  for (; it != end; it.increment(error)) {
    if (error) Fail("cannot list '%s': %s", folder, error.message());
    std::string leaf = it->path().filename().string();
    if (leaf[0] == '.') {
      if (it->is_directory()) it.disable_recursion_pending();
      continue;
    }
    if (it->is_directory()) continue;
    std::string name = fs::relative(it->path(), folder).generic_string();
    if (name == "pak_version") continue;
    entries.push_back({name, it->path().string()});
  }
  for (const auto& [name, path] : options.extra) entries.push_back({name, path});

  std::sort(entries.begin(), entries.end(),
            [](const SourceEntry& a, const SourceEntry& b) { return a.name < b.name; });
  for (size_t i = 0; i < entries.size(); ++i) {
    if (!IsSafeEntryName(entries[i].name)) {
      Fail("'%s' cannot be an entry name (1 to 63 bytes, no '.' or '..' parts)", entries[i].name);
    }
    if (i > 0 && entries[i].name == entries[i - 1].name)
      Fail("two entries named '%s'", entries[i].name);
    entries[i].size = FileSize(entries[i].path);
    bool plain = !options.encipher;
    for (const std::string& pattern : options.plainPatterns) {
      if (fnmatch(pattern.c_str(), entries[i].name.c_str(), 0) == 0) plain = true;
    }
    entries[i].flags = plain ? 0 : kEnciphered;
  }
  return entries;
}

uint32_t VersionOf(const Options& options, const std::string& folder) {
  if (options.haveVersion) return options.version;
  std::string path = folder + "/pak_version";
  FILE* file = fopen(path.c_str(), "rb");
  if (file == nullptr) Fail("no version: give --version or a file '%s'", path);
  char text[256];
  size_t length = fread(text, 1, sizeof text - 1, file);
  fclose(file);
  text[length] = '\0';
  char* end = nullptr;
  unsigned long version = strtoul(text, &end, 10);
  if (end == text) Fail("'%s' does not start with a version number", path);
  return static_cast<uint32_t>(version);
}

void Write(FILE* out, const void* data, size_t n, SHA1Context* sha, const std::string& path) {
  if (fwrite(data, 1, n, out) != n) Fail("cannot write '%s'", path);
  if (sha != nullptr) SHA1Update(sha, static_cast<const uint8_t*>(data), n);
}

int Create(const Options& options) {
  if (options.positional.size() != 2) Usage();
  const std::string& output = options.positional[0];
  const std::string& folder = options.positional[1];
  uint32_t version = VersionOf(options, folder);
  std::vector<SourceEntry> entries = GatherEntries(options, folder);

  std::vector<uint8_t> table;
  PutU32(&table, static_cast<uint32_t>(entries.size()));
  uint64_t offset = 0;
  for (SourceEntry& entry : entries) {
    entry.offset = static_cast<uint32_t>(offset);
    PutU32(&table, entry.size);
    PutU32(&table, entry.offset);
    PutU32(&table, entry.flags);
    table.push_back(static_cast<uint8_t>(entry.name.size()));
    table.insert(table.end(), entry.name.begin(), entry.name.end());
    offset += entry.size;
  }
  if (kHeaderSize + table.size() + offset > UINT32_MAX) Fail("the package would exceed 4 GB");
  RC4State rc4;
  RC4Init(&rc4, options.key.data(), static_cast<uint32_t>(options.key.size()));
  RC4Process(&rc4, table.data(), table.size(), table.data());

  // Written beside the output and renamed over it, so a failed run never
  // leaves a half-written package behind.
  std::string temporary = output + ".tmp";
  FILE* out = fopen(temporary.c_str(), "wb");
  if (out == nullptr) Fail("cannot create '%s': %s", temporary, strerror(errno));
  std::vector<uint8_t> header;
  PutU32(&header, version);
  PutU32(&header, options.formatVersion);
  header.resize(kHeaderSize, 0);
  Write(out, header.data(), header.size(), nullptr, temporary);

  SHA1Context sha;
  SHA1Init(&sha);
  Write(out, table.data(), table.size(), &sha, temporary);
  // Large writes also leave the page cache holding the blob in large pieces,
  // which the reader copies out faster than many small ones.
  std::vector<uint8_t> buffer(1 << 20);
  for (const SourceEntry& entry : entries) {
    FILE* in = fopen(entry.path.c_str(), "rb");
    if (in == nullptr) Fail("cannot read '%s'", entry.path);
    if (entry.flags & kEnciphered) {
      RC4Init(&rc4, options.key.data(), static_cast<uint32_t>(options.key.size()));
    }
    uint32_t left = entry.size;
    while (left > 0) {
      size_t chunk = std::min<size_t>(left, buffer.size());
      if (fread(buffer.data(), 1, chunk, in) != chunk)
        Fail("'%s' changed while packing", entry.path);
      if (entry.flags & kEnciphered) RC4Process(&rc4, buffer.data(), chunk, buffer.data());
      Write(out, buffer.data(), chunk, &sha, temporary);
      left -= static_cast<uint32_t>(chunk);
    }
    fclose(in);
  }
  const uint8_t* digest = SHA1Final(&sha);
  if (fseek(out, kBlobDigestOffset, SEEK_SET) != 0) Fail("cannot write '%s'", temporary);
  Write(out, digest, kBlobDigestSize, nullptr, temporary);
  if (fclose(out) != 0) Fail("cannot write '%s'", temporary);
  if (rename(temporary.c_str(), output.c_str()) != 0) {
    Fail("cannot rename '%s': %s", temporary, strerror(errno));
  }
  return 0;
}

struct ReadEntry {
  std::string name;
  uint32_t size, offset, flags;
};

struct ReadPackage {
  std::vector<uint8_t> bytes;
  uint32_t version = 0, formatVersion = 0;
  std::vector<ReadEntry> entries;
};

ReadPackage Load(const Options& options, const std::string& path) {
  ReadPackage package;
  FILE* in = fopen(path.c_str(), "rb");
  if (in == nullptr) Fail("cannot open '%s': %s", path, strerror(errno));
  uint8_t chunk[1 << 16];
  size_t n;
  while ((n = fread(chunk, 1, sizeof chunk, in)) > 0)
    package.bytes.insert(package.bytes.end(), chunk, chunk + n);
  fclose(in);
  std::vector<uint8_t>& bytes = package.bytes;
  if (bytes.size() < kHeaderSize + 4) Fail("'%s' is too short for a package", path);
  if (bytes.size() > UINT32_MAX) Fail("'%s' is larger than 4 GB", path);
  package.version = GetU32(&bytes[kBlobVersionOffset]);
  package.formatVersion = GetU32(&bytes[kBlobFormatVersionOffset]);

  uint8_t digest[kBlobDigestSize];
  SHA1Context sha;
  SHA1Init(&sha);
  SHA1Update(&sha, bytes.data() + kHeaderSize, bytes.size() - kHeaderSize);
  memcpy(digest, SHA1Final(&sha), sizeof digest);
  if (memcmp(digest, &bytes[kBlobDigestOffset], sizeof digest) != 0) Fail("'%s' does not match its digest", path);

  // The table's length is only known once it is read, so decipher it a field
  // at a time from one keystream.
  RC4State rc4;
  RC4Init(&rc4, options.key.data(), static_cast<uint32_t>(options.key.size()));
  size_t position = kHeaderSize;
  auto take = [&](size_t n, uint8_t* out) {
    if (bytes.size() - position < n) Fail("the entry table of '%s' is cut short", path);
    RC4Process(&rc4, &bytes[position], n, out);
    position += n;
  };
  uint8_t field[64];
  take(4, field);
  uint32_t count = GetU32(field);
  for (uint32_t i = 0; i < count; ++i) {
    ReadEntry entry;
    take(4, field);
    entry.size = GetU32(field);
    take(4, field);
    entry.offset = GetU32(field);
    take(4, field);
    entry.flags = GetU32(field);
    take(1, field);
    uint8_t length = field[0];
    if (length == 0 || length > kMaxNameLength) Fail("bad name length in '%s'", path);
    take(length, field);
    entry.name.assign(reinterpret_cast<const char*>(field), length);
    package.entries.push_back(entry);
  }
  for (ReadEntry& entry : package.entries) {
    uint64_t start = position + static_cast<uint64_t>(entry.offset);
    if (start + entry.size > bytes.size()) Fail("entry '%s' lies outside '%s'", entry.name, path);
    entry.offset = static_cast<uint32_t>(start);
  }
  std::sort(package.entries.begin(), package.entries.end(),
            [](const ReadEntry& a, const ReadEntry& b) { return a.name < b.name; });
  return package;
}

int List(const Options& options) {
  if (options.positional.size() != 1) Usage();
  ReadPackage package = Load(options, options.positional[0]);
  printf("version %u format %u entries %zu\n", package.version, package.formatVersion,
         package.entries.size());
  for (const ReadEntry& entry : package.entries) {
    printf("%s %u %s\n", entry.name.c_str(), entry.size,
           (entry.flags & kEnciphered) ? "enciphered" : "plain");
  }
  return 0;
}

int Extract(const Options& options) {
  if (options.positional.size() != 2) Usage();
  ReadPackage package = Load(options, options.positional[0]);
  fs::path folder = options.positional[1];
  // Names come from the file: refuse any that would land outside the folder.
  for (const ReadEntry& entry : package.entries) {
    if (!IsSafeEntryName(entry.name)) Fail("refusing entry name '%s'", entry.name);
  }
  for (const ReadEntry& entry : package.entries) {
    fs::path target = folder / entry.name;
    std::error_code error;
    fs::create_directories(target.parent_path(), error);
    if (error) Fail("cannot create '%s': %s", target.parent_path().string(), error.message());
    std::vector<uint8_t> data(package.bytes.begin() + entry.offset,
                              package.bytes.begin() + entry.offset + entry.size);
    if (entry.flags & kEnciphered) {
      RC4State rc4;
      RC4Init(&rc4, options.key.data(), static_cast<uint32_t>(options.key.size()));
      RC4Process(&rc4, data.data(), data.size(), data.data());
    }
    FILE* out = fopen(target.c_str(), "wb");
    if (out == nullptr || fwrite(data.data(), 1, data.size(), out) != data.size() ||
        fclose(out) != 0) {
      Fail("cannot write '%s'", target.string());
    }
  }
  // The version goes back where create takes it from.
  FILE* out = fopen((folder / "pak_version").c_str(), "wb");
  if (out == nullptr) Fail("cannot write '%s'", (folder / "pak_version").string());
  fprintf(out, "%u\n", package.version);
  fclose(out);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) Usage();
  std::string command = argv[1];
  Options options = ParseOptions(argc, argv);
  if (command == "create") return Create(options);
  if (command == "list") return List(options);
  if (command == "extract") return Extract(options);
  Usage();
}
