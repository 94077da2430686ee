// pack: writes blob packages from a folder, and lists or extracts them.
//
//   pack create --key HEX [--version N] [--format-version N] [--encipher]
//               [--plain GLOB]... [--add NAME=PATH]... OUTPUT FOLDER
//   pack list --key HEX PACKAGE
//   pack extract --key HEX PACKAGE FOLDER
//   pack index --version N OUTPUT PACKAGE...
//
// create packs every file under FOLDER (sub-folders give "dir/name" entries;
// hidden files are left out). The version comes from --version or else from
// FOLDER/pak_version, which is not packed itself: the directory form of a
// package reads its version from that file, the blob form from its header.
// --encipher enciphers every entry except those whose name matches a --plain
// pattern; --add packs a file from elsewhere under the given entry name.
// --premultiply stores every 8-bit RGBA or grey-alpha ".png" entry with its
// colours premultiplied by alpha (rounded to nearest), as the atlas loader
// expects of those images; art is authored with straight alpha. Palette
// images, which the loader premultiplies itself, and images without alpha
// are packed as they are.
//
// index writes the updater's index (engine/app/updater.cpp) for blob
// packages: the binary version N, and per package its name, file version,
// format version, size and the SHA-256 of the whole file, which the updater
// demands of every pack it takes. The index is signed afterwards.
//
// The blob layout and its constants are those of the reader,
// engine/filesystem/blob_package.h.
#include <fnmatch.h>
#include <png.h>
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
#include "engine/render/premultiply.h"
#include "engine/support/rc4.h"
#include "engine/support/sha1.h"
#include "engine/support/sha256.h"

namespace {

namespace fs = std::filesystem;

constexpr uint32_t kHeaderSize = kBlobHeaderSize;
constexpr uint32_t kEnciphered = kBlobEntryEnciphered;
constexpr size_t kMaxNameLength = kBlobMaxNameLength;

// The command line after the command word, filled by ParseOptions. `version` means the package's
// version for create but the binary version for index. `haveVersion` tells "--version 0" from no
// --version at all: create then falls back to the pak_version file and index refuses to run. Each
// command checks the number of `positional` arguments itself.
struct Options {
  std::vector<uint8_t> key;
  bool haveVersion = false;
  uint32_t version = 0;
  uint32_t formatVersion = 1;
  bool encipher = false;
  bool premultiply = false;
  std::vector<std::string> plainPatterns;
  std::vector<std::pair<std::string, std::string>> extra;  // entry name, source path
  std::vector<std::string> positional;
};

// One file on its way into a package. GatherEntries sets everything but `offset`, which Create
// assigns once the order and sizes are final. `size` must be the number of bytes that will be
// stored, so for a rewritten PNG it is the size of `data`, not of the file at `path`.
struct SourceEntry {
  std::string name;
  std::string path;
  uint32_t size = 0;
  uint32_t offset = 0;
  uint32_t flags = 0;
  bool inMemory = false;  // packed from `data` rather than from the file
  std::vector<uint8_t> data;
};

// Ends the process with status 1, so callers need no error path and may rely on a checked
// condition afterwards. `format` may hold up to two %s; with fewer, the remaining arguments are
// ignored. Pass a file name or other input as an argument, not as the format, or a percent sign in
// it would be read as a conversion.
[[noreturn]] void Fail(const char* format, const std::string& a = "", const std::string& b = "") {
  fprintf(stderr, "pack: ");
  fprintf(stderr, format, a.c_str(), b.c_str());
  fprintf(stderr, "\n");
  exit(1);
}

// Wrong usage ends with status 2, which lets a build script tell it from a failed run (status 1).
void Usage() {
  fprintf(stderr,
          "usage: pack create --key HEX [--version N] [--format-version N] [--encipher]\n"
          "                   [--premultiply] [--plain GLOB]... [--add NAME=PATH]...\n"
          "                   OUTPUT FOLDER\n"
          "       pack list --key HEX PACKAGE\n"
          "       pack extract --key HEX PACKAGE FOLDER\n"
          "       pack index --version N OUTPUT PACKAGE...\n");
  exit(2);
}

// Takes both letter cases and gives -1 for anything else, which ParseKey tests before it combines
// two digits.
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Two digits make one byte, the high half first: "4f" gives 4 << 4 | 15 = 79. The limit of 512
// digits is 256 bytes, the longest key RC4 can use, and the even length lets the loop read text[i
// + 1] without a check.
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

// strtoull alone is too lenient here: it accepts trailing text, negates a number with a minus sign
// and reports overflow through errno. Hence errno is cleared first and each of these cases is
// tested, so that "12x", "-1", "" and 4294967296 are all refused.
uint32_t ParseNumber(const std::string& text) {
  char* end = nullptr;
  errno = 0;
  unsigned long long value = strtoull(text.c_str(), &end, 10);
  if (text.empty() || *end != '\0' || errno != 0 || value > UINT32_MAX || text[0] == '-') {
    Fail("'%s' is not a number from 0 to 4294967295", text);
  }
  return static_cast<uint32_t>(value);
}

// Starts at argument 2, as argv[1] is the command. Options and positional arguments may be mixed
// in any order; a repeated --key or --version replaces the earlier one, while --plain and --add
// collect.
Options ParseOptions(int argc, char** argv) {
  Options options;
  bool haveKey = false;
  for (int i = 2; i < argc; ++i) {
    std::string arg = argv[i];
    // Moves the loop's own index on to the option's value, so the value is not parsed again as an
    // argument. A value may therefore begin with '-'.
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
    } else if (arg == "--premultiply") {
      options.premultiply = true;
    } else if (arg == "--plain") {
      options.plainPatterns.push_back(value());
    } else if (arg == "--add") {
      std::string pair = value();
      // Splits at the first '=', so a path may contain more of them: "a=b=c" packs the file "b=c"
      // as entry "a". An empty name is refused here, other bad names in GatherEntries.
      size_t equals = pair.find('=');
      if (equals == std::string::npos || equals == 0) Fail("--add wants NAME=PATH, not '%s'", pair);
      options.extra.emplace_back(pair.substr(0, equals), pair.substr(equals + 1));
    } else if (arg.size() > 1 && arg[0] == '-') {
      // An unknown option stops the run rather than passing for a file name. A lone "-" is not an
      // option and counts as positional.
      Usage();
    } else {
      options.positional.push_back(arg);
    }
  }
  // index reads just the plain header and hashes the file as it stands, so it is the one command
  // that works without a key.
  if (!haveKey && std::string(argv[1]) != "index") Fail("--key is required");
  return options;
}

// Lowest byte first, whatever the host's byte order: 0x01020304 is appended as 04 03 02 01. GetU32
// is its inverse.
void PutU32(std::vector<uint8_t>* out, uint32_t value) {
  for (int shift = 0; shift < 32; shift += 8) out->push_back(static_cast<uint8_t>(value >> shift));
}

// The bytes are widened to unsigned before the shift; as a plain int, a top byte of 128 or more
// shifted by 24 would not fit.
uint32_t GetU32(const uint8_t* bytes) {
  return static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
         static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24;
}

// An entry name the reader accepts and that extracts inside its folder.
bool IsSafeEntryName(const std::string& name) {
  // A leading or trailing slash is refused up front: the first would make an absolute path, the
  // second leaves no file name.
  if (name.empty() || name.size() > kMaxNameLength || name.front() == '/' || name.back() == '/') {
    return false;
  }
  size_t start = 0;
  // Walks the parts between slashes. For the last part `slash` is set to the name's length, so
  // `start` ends one past it and the loop stops. "a//b" fails on its empty middle part and
  // "a/../b" on "..", while "a/..b" passes because whole parts are compared.
  while (start <= name.size()) {
    size_t slash = name.find('/', start);
    if (slash == std::string::npos) slash = name.size();
    std::string part = name.substr(start, slash - start);
    if (part.empty() || part == "." || part == "..") return false;
    start = slash + 1;
  }
  return name.find('\0') == std::string::npos;
}

// stat follows symbolic links, so a link to a regular file is accepted and its target measured; a
// directory, a device or a missing file ends the run. The limit comes from the 32-bit size field
// of the entry table.
uint32_t FileSize(const std::string& path) {
  struct stat info {};
  if (stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) Fail("cannot read '%s'", path);
  if (static_cast<uint64_t>(info.st_size) > UINT32_MAX) Fail("'%s' is larger than 4 GB", path);
  return static_cast<uint32_t>(info.st_size);
}

// ---- Premultiplied PNG entries ------------------------------------------------

struct PngInput {
  // A reading position within bytes owned by the caller, which must outlive the decoding.
  // `position` never passes the end, so the subtraction in ReadFromMemory cannot wrap.
  const std::vector<uint8_t>* bytes;
  size_t position;
};

// libpng expects exactly `length` bytes or an error, with no way to report a short read. png_error
// does not return, so the copy below runs only when enough bytes are left.
void ReadFromMemory(png_structp png, png_bytep data, png_size_t length) {
  auto* input = static_cast<PngInput*>(png_get_io_ptr(png));
  if (input->bytes->size() - input->position < length) png_error(png, "the file ends early");
  memcpy(data, input->bytes->data() + input->position, length);
  input->position += length;
}

// Appends to the vector given to png_set_write_fn; EncodePng clears it beforehand.
void WriteToMemory(png_structp png, png_bytep data, png_size_t length) {
  auto* output = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
  output->insert(output->end(), data, data + length);
}

// The bytes are in the vector as soon as they are written, so there is nothing to flush.
void FlushNothing(png_structp) {}

// An error handler of libpng must not return. This one prints the message with the path that was
// given as the error pointer, then jumps to the setjmp of DecodePng or EncodePng, which ends the
// run through Fail.
void PngFailure(png_structp png, png_const_charp message) {
  fprintf(stderr, "pack: %s: %s\n", static_cast<const char*>(png_get_error_ptr(png)), message);
  png_longjmp(png, 1);
}

// Replaces libpng's default handler, which would print warnings to stderr: a flaw libpng can read
// past does not disturb a build.
void PngWarning(png_structp, png_const_charp) {}

std::vector<uint8_t> ReadAll(const std::string& path) {
  FILE* in = fopen(path.c_str(), "rb");
  if (in == nullptr) Fail("cannot read '%s'", path);
  std::vector<uint8_t> bytes;
  uint8_t chunk[65536];
  size_t n;
  while ((n = fread(chunk, 1, sizeof chunk, in)) > 0) bytes.insert(bytes.end(), chunk, chunk + n);
  fclose(in);
  return bytes;
}

// Decodes an 8-bit image of `channels` channels into rows of `pixels`.
void DecodePng(const std::string& path, const std::vector<uint8_t>& bytes, int channels,
               std::vector<uint8_t>* pixels, png_uint_32* width, png_uint_32* height) {
  // The path travels as the error pointer for PngFailure. libpng wants a non-const pointer, but
  // the handler just reads it.
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, const_cast<char*>(path.c_str()),
                                           PngFailure, PngWarning);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (info == nullptr) Fail("out of memory reading '%s'", path);
  PngInput input{&bytes, 0};
  std::vector<png_bytep> rows;
  // Errors from libpng, and the png_error below, come back here. Fail exits the process, so the
  // structures need not be freed on this path. The setjmp must stand before the first call that
  // can fail.
  if (setjmp(png_jmpbuf(png))) Fail("'%s' cannot be decoded", path);
  png_set_read_fn(png, &input, ReadFromMemory);
  png_read_info(png, info);
  *width = png_get_image_width(png, info);
  *height = png_get_image_height(png, info);
  // Asked for before png_read_update_info, so that png_read_image can run all passes of an
  // interlaced picture and fill complete rows.
  png_set_interlace_handling(png);
  png_read_update_info(png, info);
  size_t rowBytes = static_cast<size_t>(*width) * channels;
  // The buffer is laid out from width * channels, while libpng writes rows of its own computed
  // length. If the two differed, each row would run into the next and the last one past the
  // buffer.
  if (png_get_rowbytes(png, info) != rowBytes) png_error(png, "unexpected row size");
  pixels->resize(rowBytes * *height);
  rows.resize(*height);
  // Row pointers are taken after the resize, since growing `pixels` would move its memory and
  // leave them dangling.
  for (png_uint_32 y = 0; y < *height; ++y) rows[y] = pixels->data() + rowBytes * y;
  png_read_image(png, rows.data());
  png_read_end(png, nullptr);
  png_destroy_read_struct(&png, &info, nullptr);
}

// Writes rows of 8-bit samples under the colour type of the source image. Only the header and the
// pixels go into the new file: other chunks of the source, such as gamma or text, are not carried
// over, and an interlaced source comes out without interlacing.
void EncodePng(const std::string& path, std::vector<uint8_t>& pixels, int type, int channels,
               png_uint_32 width, png_uint_32 height, std::vector<uint8_t>* out) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, const_cast<char*>(path.c_str()),
                                            PngFailure, PngWarning);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (info == nullptr) Fail("out of memory writing '%s'", path);
  std::vector<png_bytep> rows(height);
  size_t rowBytes = static_cast<size_t>(width) * channels;
  for (png_uint_32 y = 0; y < height; ++y) rows[y] = pixels.data() + rowBytes * y;
  out->clear();
  if (setjmp(png_jmpbuf(png))) Fail("'%s' cannot be encoded", path);
  png_set_write_fn(png, out, WriteToMemory, FlushNothing);
  png_set_IHDR(png, info, width, height, 8, type, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  png_write_image(png, rows.data());
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
}

// The PNG file's bytes with premultiplied colours, or false when it has no
// 8-bit alpha channel (palette, no alpha, 16 bits) and is packed as it is.
// A file that is no valid PNG stops the run.
bool PremultiplyPng(const std::string& path, std::vector<uint8_t>* out) {
  // The whole file is read once, both to look at its header and to decode it from memory.
  std::vector<uint8_t> bytes = ReadAll(path);
  // The IHDR chunk comes first: bit depth at byte 24, colour type at 25.
  if (bytes.size() < 33 || png_sig_cmp(bytes.data(), 0, 8) != 0)
    Fail("'%s' is not a PNG file", path);
  // The offset follows from the PNG layout: 8 bytes of signature, 4 of length, 4 of chunk type, 4
  // of width and 4 of height come before the depth. The minimum of 33 bytes is the signature and
  // the complete IHDR chunk (8 + 25).
  int depth = bytes[24], type = bytes[25];
  if (depth != 8 || (type != PNG_COLOR_TYPE_RGB_ALPHA && type != PNG_COLOR_TYPE_GRAY_ALPHA))
    return false;
  int channels = type == PNG_COLOR_TYPE_RGB_ALPHA ? 4 : 2;
  std::vector<uint8_t> pixels;
  png_uint_32 width = 0, height = 0;
  DecodePng(path, bytes, channels, &pixels, &width, &height);
  size_t count = static_cast<size_t>(width) * height;
  if (channels == 4) {
    PremultiplyAlphaPortable(pixels.data(), count);
  } else {
    // The shared routine works on four-channel pixels, so each grey value is put in the first
    // channel of a temporary one and read back from there. Grey 200 with alpha 128 becomes 200 *
    // 128 / 255 = 100.4, stored as 100. This keeps the rounding equal to that of RGBA images.
    for (size_t i = 0; i < count; ++i) {
      uint8_t pixel[4] = {pixels[i * 2], 0, 0, pixels[i * 2 + 1]};
      PremultiplyAlphaPortable(pixel, 1);
      pixels[i * 2] = pixel[0];
    }
  }
  EncodePng(path, pixels, type, channels, width, height, out);
  return true;
}

// The comparison is case-sensitive, so "a.PNG" does not count as a ".png" entry. The length test
// keeps the subtraction from wrapping on short names.
bool EndsWith(const std::string& text, const char* suffix) {
  size_t n = strlen(suffix);
  return text.size() >= n && text.compare(text.size() - n, n, suffix) == 0;
}

// Collects the folder's files and the --add files, then checks, measures and flags each in name
// order. Create relies on the result: valid unique names, final sizes and settled flags.
std::vector<SourceEntry> GatherEntries(const Options& options, const std::string& folder) {
  std::vector<SourceEntry> entries;
  std::error_code error;
  fs::recursive_directory_iterator it(folder, error), end;
  if (error) Fail("cannot list '%s': %s", folder, error.message());
  for (; it != end; it.increment(error)) {
    if (error) Fail("cannot list '%s': %s", folder, error.message());
    std::string leaf = it->path().filename().string();
    if (leaf[0] == '.') {
      // Skipping a hidden folder's own entry would not keep the iterator out of it; its contents
      // would still be packed under visible names.
      if (it->is_directory()) it.disable_recursion_pending();
      continue;
    }
    if (it->is_directory()) continue;
    std::string name = fs::relative(it->path(), folder).generic_string();
    // `name` is relative to the folder, so only the file at the top is left out; "dir/pak_version"
    // is an ordinary entry.
    if (name == "pak_version") continue;
    entries.push_back(SourceEntry{name, it->path().string(), 0, 0, 0, false, {}});
  }
  for (const auto& [name, path] : options.extra)
    entries.push_back(SourceEntry{name, path, 0, 0, 0, false, {}});

  // The order of a directory listing depends on the file system, so sorting makes the same input
  // give the same package. It also puts equal names side by side, which is what the duplicate
  // check below needs. An --add entry thus cannot replace a file of the folder: the run stops
  // instead.
  std::sort(entries.begin(), entries.end(),
            [](const SourceEntry& a, const SourceEntry& b) { return a.name < b.name; });
  for (size_t i = 0; i < entries.size(); ++i) {
    if (!IsSafeEntryName(entries[i].name)) {
      Fail("'%s' cannot be an entry name (1 to 63 bytes, no '.' or '..' parts)", entries[i].name);
    }
    if (i > 0 && entries[i].name == entries[i - 1].name)
      Fail("two entries named '%s'", entries[i].name);
    // Also proves that the path is a regular file, before the premultiply step opens it. For a
    // rewritten PNG the size is replaced below.
    entries[i].size = FileSize(entries[i].path);
    if (options.premultiply && EndsWith(entries[i].name, ".png") &&
        PremultiplyPng(entries[i].path, &entries[i].data)) {
      if (entries[i].data.size() > UINT32_MAX) Fail("'%s' is larger than 4 GB", entries[i].path);
      entries[i].inMemory = true;
      entries[i].size = static_cast<uint32_t>(entries[i].data.size());
    }
    // Without --encipher every entry is plain already and the patterns change nothing. With it,
    // one matching pattern is enough. As fnmatch gets no flags, '*' also matches slashes: "*.png"
    // covers "ui/a.png".
    bool plain = !options.encipher;
    for (const std::string& pattern : options.plainPatterns) {
      if (fnmatch(pattern.c_str(), entries[i].name.c_str(), 0) == 0) plain = true;
    }
    entries[i].flags = plain ? 0 : kEnciphered;
  }
  return entries;
}

// --version wins over the file, which is then not even opened.
uint32_t VersionOf(const Options& options, const std::string& folder) {
  if (options.haveVersion) return options.version;
  std::string path = folder + "/pak_version";
  FILE* file = fopen(path.c_str(), "rb");
  if (file == nullptr) Fail("no version: give --version or a file '%s'", path);
  char text[256];
  // One byte of the buffer is kept back for the terminator that strtoul needs. Text after the
  // digits is ignored, so the usual line break does no harm.
  size_t length = fread(text, 1, sizeof text - 1, file);
  fclose(file);
  text[length] = '\0';
  char* end = nullptr;
  unsigned long version = strtoul(text, &end, 10);
  if (end == text) Fail("'%s' does not start with a version number", path);
  return static_cast<uint32_t>(version);
}

// `sha` is null for the header and for the digest itself, which the digest does not cover;
// whatever is written with it must go out in file order.
void Write(FILE* out, const void* data, size_t n, SHA1Context* sha, const std::string& path) {
  if (fwrite(data, 1, n, out) != n) Fail("cannot write '%s'", path);
  if (sha != nullptr) SHA1Update(sha, static_cast<const uint8_t*>(data), n);
}

// The sizes are all known before the first byte is written, so the table can go ahead of the data
// in one pass. The digest is known last and is filled in by seeking back to the header.
int Create(const Options& options) {
  if (options.positional.size() != 2) Usage();
  const std::string& output = options.positional[0];
  const std::string& folder = options.positional[1];
  uint32_t version = VersionOf(options, folder);
  std::vector<SourceEntry> entries = GatherEntries(options, folder);

  std::vector<uint8_t> table;
  PutU32(&table, static_cast<uint32_t>(entries.size()));
  // Offsets count from the end of the table: entries of 10, 20 and 5 bytes get 0, 10 and 30. The
  // sum is kept in 64 bits so that the check after the loop sees the true total; a total that does
  // not fit ends the run before any file is created.
  uint64_t offset = 0;
  for (SourceEntry& entry : entries) {
    entry.offset = static_cast<uint32_t>(offset);
    PutU32(&table, entry.size);
    PutU32(&table, entry.offset);
    PutU32(&table, entry.flags);
    // One byte is enough for the length, as GatherEntries has held the name to kMaxNameLength.
    table.push_back(static_cast<uint8_t>(entry.name.size()));
    table.insert(table.end(), entry.name.begin(), entry.name.end());
    offset += entry.size;
  }
  if (kHeaderSize + table.size() + offset > UINT32_MAX) Fail("the package would exceed 4 GB");
  RC4State rc4;
  // The table is enciphered as one stream, even when every entry is plain. Load must therefore
  // decipher its fields strictly in order.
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
  // Zero-fills the rest of the header, including the place of the digest, so the data that follows
  // starts at its final position.
  header.resize(kHeaderSize, 0);
  Write(out, header.data(), header.size(), nullptr, temporary);

  SHA1Context sha;
  SHA1Init(&sha);
  Write(out, table.data(), table.size(), &sha, temporary);
  // Large writes also leave the page cache holding the blob in large pieces,
  // which the reader copies out faster than many small ones.
  std::vector<uint8_t> buffer(1 << 20);
  for (SourceEntry& entry : entries) {
    if (entry.inMemory) {
      if (entry.flags & kEnciphered) {
        // The keystream starts anew for each entry, which lets a reader decipher one entry without
        // going through those before it.
        RC4Init(&rc4, options.key.data(), static_cast<uint32_t>(options.key.size()));
        RC4Process(&rc4, entry.data.data(), entry.data.size(), entry.data.data());
      }
      Write(out, entry.data.data(), entry.data.size(), &sha, temporary);
      continue;
    }
    FILE* in = fopen(entry.path.c_str(), "rb");
    if (in == nullptr) Fail("cannot read '%s'", entry.path);
    if (entry.flags & kEnciphered) {
      // Initialised once per file, outside the read loop: the state runs on from one chunk to the
      // next, so a file of 2.5 MB, read in three pieces, is enciphered as a single stream.
      RC4Init(&rc4, options.key.data(), static_cast<uint32_t>(options.key.size()));
    }
    uint32_t left = entry.size;
    while (left > 0) {
      size_t chunk = std::min<size_t>(left, buffer.size());
      // The table with this file's size is already written, and a shorter file would shift all
      // later entries away from their offsets.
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
  // Buffered bytes may fail to reach the disk only now, so the result is checked before the rename
  // puts the new package in place.
  if (fclose(out) != 0) Fail("cannot write '%s'", temporary);
  if (rename(temporary.c_str(), output.c_str()) != 0) {
    Fail("cannot rename '%s': %s", temporary, strerror(errno));
  }
  return 0;
}

// `offset` is relative to the end of the table while Load parses, and absolute within the file
// once Load returns.
struct ReadEntry {
  std::string name;
  uint32_t size, offset, flags;
};

// `bytes` holds the package as stored: Load deciphers the table into a small buffer on the side,
// and entry data stays enciphered until Extract copies it out.
struct ReadPackage {
  std::vector<uint8_t> bytes;
  uint32_t version = 0, formatVersion = 0;
  std::vector<ReadEntry> entries;
};

// Reads the whole package and checks it before handing it on: first the digest, then the table,
// then the range of each entry. Afterwards List and Extract can use sizes and offsets without
// further range checks.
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
  // The 4 bytes beyond the header are the entry count, present even in a package without entries.
  if (bytes.size() < kHeaderSize + 4) Fail("'%s' is too short for a package", path);
  if (bytes.size() > UINT32_MAX) Fail("'%s' is larger than 4 GB", path);
  package.version = GetU32(&bytes[kBlobVersionOffset]);
  package.formatVersion = GetU32(&bytes[kBlobFormatVersionOffset]);

  // The digest is taken over the table and data as they are stored, enciphered or not, so it is
  // compared before the key comes into play.
  uint8_t digest[kBlobDigestSize];
  SHA1Context sha;
  SHA1Init(&sha);
  SHA1Update(&sha, bytes.data() + kHeaderSize, bytes.size() - kHeaderSize);
  memcpy(digest, SHA1Final(&sha), sizeof digest);
  if (memcmp(digest, &bytes[kBlobDigestOffset], sizeof digest) != 0)
    Fail("'%s' does not match its digest", path);

  // The table's length is only known once it is read, so decipher it a field
  // at a time from one keystream.
  RC4State rc4;
  RC4Init(&rc4, options.key.data(), static_cast<uint32_t>(options.key.size()));
  size_t position = kHeaderSize;
  // The bounds check comes before the read and `position` never exceeds the size, so the
  // subtraction is sound. A corrupt, far too large `count` therefore ends here instead of running
  // past the file.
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
    // The length is checked before the name is read, since `field` has room for 64 bytes and the
    // length byte could say up to 255.
    if (length == 0 || length > kMaxNameLength) Fail("bad name length in '%s'", path);
    take(length, field);
    entry.name.assign(reinterpret_cast<const char*>(field), length);
    package.entries.push_back(entry);
  }
  for (ReadEntry& entry : package.entries) {
    // Runs after the loop above because the data starts where the table ends. With the table
    // ending at byte 500, an entry at offset 10 starts at 510. The sum is made in 64 bits so that
    // it cannot wrap past the check; the file's own 4 GB limit lets it fit back into 32.
    uint64_t start = position + static_cast<uint64_t>(entry.offset);
    if (start + entry.size > bytes.size()) Fail("entry '%s' lies outside '%s'", entry.name, path);
    entry.offset = static_cast<uint32_t>(start);
  }
  std::sort(package.entries.begin(), package.entries.end(),
            [](const ReadEntry& a, const ReadEntry& b) { return a.name < b.name; });
  return package;
}

// Prints a summary line and then name, stored size and state of each entry, in name order rather
// than in the order of the file. Entry data is not deciphered.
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
    // A separate pass over all names, so that one bad name stops the run before any file is
    // written.
    if (!IsSafeEntryName(entry.name)) Fail("refusing entry name '%s'", entry.name);
  }
  for (const ReadEntry& entry : package.entries) {
    fs::path target = folder / entry.name;
    std::error_code error;
    fs::create_directories(target.parent_path(), error);
    if (error) Fail("cannot create '%s': %s", target.parent_path().string(), error.message());
    // Works on a copy, which can be deciphered in place while the package's bytes stay as loaded.
    std::vector<uint8_t> data(package.bytes.begin() + entry.offset,
                              package.bytes.begin() + entry.offset + entry.size);
    if (entry.flags & kEnciphered) {
      RC4State rc4;
      // A fresh state per entry, matching the restart in Create; carrying one over would garble
      // everything after the first enciphered entry.
      RC4Init(&rc4, options.key.data(), static_cast<uint32_t>(options.key.size()));
      RC4Process(&rc4, data.data(), data.size(), data.data());
    }
    FILE* out = fopen(target.c_str(), "wb");
    // The tests run in order: an unopened file is never written to, and fclose counts too because
    // it flushes what is still buffered. An empty entry writes 0 of 0 bytes and leaves an empty
    // file.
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

// The first positional argument is the output and the packages follow, listed in the order given.
// Name and versions come from the file name and the plain header; the entry table is not opened.
int WriteIndex(const Options& options) {
  if (options.positional.size() < 2 || !options.haveVersion) Usage();
  std::string xml = "<content binary_version=\"" + std::to_string(options.version) + "\">\n";
  for (size_t i = 1; i < options.positional.size(); ++i) {
    const std::string& path = options.positional[i];
    const std::vector<uint8_t> bytes = ReadAll(path);
    if (bytes.size() < kBlobHeaderSize) Fail("'%s' is no blob package", path);
    uint8_t digest[32];
    // Covers the complete file with its header, unlike the SHA-1 inside the package, so a change
    // to the version fields changes this hash too.
    SHA256Digest(bytes.data(), bytes.size(), digest);
    std::string hex;
    for (uint8_t byte : digest) {
      static const char kDigits[] = "0123456789abcdef";
      // High half first, two digits a byte, zeros kept: 10 becomes "0a", and the text is always 64
      // digits long.
      hex += kDigits[byte >> 4];
      hex += kDigits[byte & 15];
    }
    xml += "  <pack name=\"" + std::filesystem::path(path).filename().string() +
           "\" file_version=\"" + std::to_string(GetU32(bytes.data() + kBlobVersionOffset)) +
           "\" format_version=\"" +
           std::to_string(GetU32(bytes.data() + kBlobFormatVersionOffset)) + "\" size=\"" +
           std::to_string(bytes.size()) + "\" sha256=\"" + hex + "\"/>\n";
  }
  xml += "</content>\n";
  FILE* out = fopen(options.positional[0].c_str(), "wb");
  if (out == nullptr || fwrite(xml.data(), 1, xml.size(), out) != xml.size() || fclose(out) != 0) {
    Fail("cannot write '%s'", options.positional[0]);
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // ParseOptions reads argv[1] and counts on this check.
  if (argc < 2) Usage();
  std::string command = argv[1];
  // Options are parsed before the command is compared, so a bad option or a missing key is
  // reported first, even when the command is unknown too.
  Options options = ParseOptions(argc, argv);
  if (command == "create") return Create(options);
  if (command == "list") return List(options);
  if (command == "extract") return Extract(options);
  if (command == "index") return WriteIndex(options);
  Usage();
}
