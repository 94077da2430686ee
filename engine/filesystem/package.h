// Packages of data files.
//
// Every data file of the program (screens, atlases, fonts, shaders, sounds,
// scripts, play material) is read from a named package such as "base.pak".
// A Package is what a loader holds: the base slice of that name plus one
// slice per application variant that exists ("client.pak" with variants
// "hd,pal" also opens "client_hd.pak" and "client_pal.pak"). A lookup asks
// the slices from the last to the first, so the most specific one wins.
//
// Each slice is either a folder on disk (DirectoryPackage) or a single blob
// file (BlobPackage); see directory_package.h and blob_package.h. Package
// names are relative paths resolved by the file layer: the user folder's
// copy (a download) first, then the install data folder.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// An open file of a package, read sequentially. Read failures are sticky:
// once a read fails, every later read of the object fails.
class PackageFile {
 public:
  virtual ~PackageFile() = default;

  // Reads exactly n bytes, or fails.
  virtual bool Read(void* buffer, uint32_t n) = 0;
  // The read position, counted from the file's first byte.
  virtual uint32_t Tell() = 0;
  // Advances the read position by n bytes.
  virtual bool Skip(uint32_t n) = 0;
  // The operating-system descriptor of the underlying file and the offset of
  // this file's first byte in it (for decoders that want the raw descriptor).
  virtual bool GetOSDescriptor(int* descriptor, long* offset) = 0;

  // The next four bytes as a little-endian number; 0 when the read fails
  // (check Failed() to tell an error from a zero).
  uint32_t ReadU32();
  // The next byte; 0 when the read fails.
  uint8_t ReadU8();
  // Reads min(n, size - Tell()) bytes (n when the size is not known) and
  // returns that count, or 0 when the read fails.
  uint32_t ReadUpTo(void* buffer, uint32_t n);
  // Reads the rest of the file (size bytes from the current position) into a
  // malloc'd buffer that the caller releases with free(); a zero byte follows
  // the data when `terminate` is set. `size` (may be null) receives the byte
  // count without the terminator. Null when the size is not known or the
  // allocation or the read fails.
  uint8_t* ReadEntireFile(uint32_t* size, bool terminate);

  // Size in bytes; 0 means not known.
  uint32_t GetSize() const { return m_size; }
  bool Failed() const { return m_failed; }

 protected:
  uint32_t m_size = 0;
  bool m_failed = false;
};

// A source of files: a folder or a blob.
class PackageSlice {
 public:
  virtual ~PackageSlice() = default;

  virtual bool Exists(const char* name) = 0;
  // A new file owned by the caller, or null. The file must not outlive the
  // slice.
  virtual PackageFile* OpenFile(const char* name) = 0;
  // Appends the names of the slice's files.
  virtual void ListFiles(std::vector<std::string>* names) = 0;
  virtual uint32_t GetVersion() = 0;
};

// A package: its base slice and the variant slices that exist, in order.
// Used by one thread at a time.
class Package {
 public:
  Package() = default;
  ~Package();
  Package(const Package&) = delete;
  Package& operator=(const Package&) = delete;

  // Opens `name` and its variants (PelluxApp::GetPackageVariants). A missing
  // base logs "No package named '%s'." with the folders it looked in and
  // returns false, leaving the package empty; a missing variant is skipped.
  bool Open(const char* name);
  void Close();

  bool Exists(const char* name);
  // The file from the last slice that has it, or null; the caller deletes it.
  PackageFile* OpenFile(const char* name);
  // Reads a whole file into a malloc'd buffer (free() it), with a zero byte
  // after the data when `terminate` is set. `size` (may be null) is set to 0
  // first and then to the byte count. A missing file gives null silently.
  uint8_t* ReadFile(const char* name, uint32_t* size, bool terminate);
  // The names of every slice's files, sorted by byte value, without
  // duplicates; the vector is cleared first.
  void ListFiles(std::vector<std::string>* names);
  // The base slice's version, 0 when nothing is open.
  uint32_t GetVersion();

  const std::string& GetName() const { return m_name; }
  bool IsOpen() const { return !m_slices.empty(); }

  // Opens one slice of `name`, first deleting a user-folder copy that is
  // older than the installed one. Null when there is no usable slice.
  static PackageSlice* OpenSlice(const char* name);

 private:
  std::vector<PackageSlice*> m_slices;
  std::string m_name;
};

// The version of a package without opening it: a blob's header, a folder's
// "pak_version" file (user folder first); 0 when there is no such package.
uint32_t GetPackageVersion(const char* name);

// Whether `name` is a folder in the install data folder.
bool IsInstallFolderPackage(const char* name);
