#include "engine/platform/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>

#include "engine/platform/log.h"

thread_local int g_installFolderOnly = 0;

namespace {

std::string g_installFolder;
std::string g_userFolder;

std::string WithSlash(std::string folder) {
  if (folder.empty() || folder.back() != '/') folder += '/';
  return folder;
}

bool MakeFolders(const std::string& folder) {
  std::string partial;
  size_t start = 0;
  while (start <= folder.size()) {
    size_t slash = folder.find('/', start);
    if (slash == std::string::npos) slash = folder.size();
    partial = folder.substr(0, slash);
    start = slash + 1;
    if (partial.empty()) continue;
    if (mkdir(partial.c_str(), 0700) != 0 && errno != EEXIST) return false;
  }
  struct stat info {};
  return stat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// The folders a lookup visits, user folder first.
int LookupFolders(const std::string* folders[2]) {
  int count = 0;
  if (!g_installFolderOnly) folders[count++] = &g_userFolder;
  folders[count++] = &g_installFolder;
  return count;
}

std::string UserPath(const char* path) { return g_userFolder + path; }

}  // namespace

void PSetInstallFolder(const char* folder) { g_installFolder = WithSlash(folder); }

bool PSetUserFolder(const char* folder) {
  g_userFolder = WithSlash(folder);
  return MakeFolders(g_userFolder);
}

std::string PDefaultUserFolder(const char* applicationFolderName) {
  std::string base;
  const char* xdg = getenv("XDG_DATA_HOME");
  if (xdg != nullptr && xdg[0] == '/') {
    base = xdg;
  } else {
    const char* home = getenv("HOME");
    base = std::string(home != nullptr ? home : "") + "/.local/share";
  }
  return WithSlash(base) + applicationFolderName + "/";
}

std::string PGetExecutableFolder() {
  char path[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  if (n <= 0) return std::string();
  path[n] = '\0';
  char* slash = strrchr(path, '/');
  PCHECK(slash != nullptr && "slash");
  slash[1] = '\0';
  return path;
}

const char* PGetInstallFolder() { return g_installFolder.c_str(); }
const char* PGetUserFolder() { return g_userFolder.c_str(); }

bool PIsSafeRelativePath(const char* path) {
  if (path == nullptr) return false;
  bool safe = path[0] != '/';
  for (const char* p = path; safe && *p;) {
    const char* end = strchr(p, '/');
    size_t length = end ? static_cast<size_t>(end - p) : strlen(p);
    if (length == 2 && p[0] == '.' && p[1] == '.') safe = false;
    p += length;
    if (*p == '/') ++p;
  }
  if (!safe) PLOG_ERROR("Refusing path '%s' outside the data folders.", path);
  return safe;
}

FILE* POpenFile(const char* path) {
  if (!PIsSafeRelativePath(path)) return nullptr;
  const std::string* folders[2];
  int count = LookupFolders(folders);
  for (int i = 0; i < count; ++i) {
    std::string full = *folders[i] + path;
    struct stat info {};
    if (stat(full.c_str(), &info) != 0 || S_ISDIR(info.st_mode)) continue;
    if (FILE* f = fopen(full.c_str(), "rb")) return f;
  }
  return nullptr;
}

int PFileExists(const char* path) {
  if (!PIsSafeRelativePath(path)) return 0;
  const std::string* folders[2];
  int count = LookupFolders(folders);
  for (int i = 0; i < count; ++i) {
    struct stat info {};
    if (stat((*folders[i] + path).c_str(), &info) == 0) return S_ISDIR(info.st_mode) ? 2 : 1;
  }
  return 0;
}

int PPathExists(const char* absolutePath) {
  struct stat info {};
  if (absolutePath == nullptr || stat(absolutePath, &info) != 0) return 0;
  return S_ISDIR(info.st_mode) ? 2 : 1;
}

struct PFindHandle {
  DIR* dir = nullptr;
};

int PFindNextFile(PFindHandle* handle, char* name, size_t size) {
  if (handle == nullptr) return 0;
  dirent* entry = readdir(handle->dir);
  if (entry == nullptr) return 0;
  if (name != nullptr && size != 0) CopyText(name, size, entry->d_name);
  return 1;
}

PFindHandle* PFindFirstFile(const char* folder, char* name, size_t size) {
  if (!PIsSafeRelativePath(folder)) return nullptr;
  const std::string* folders[2];
  int count = LookupFolders(folders);
  for (int i = 0; i < count; ++i) {
    DIR* dir = opendir((*folders[i] + folder).c_str());
    if (dir == nullptr) continue;
    auto* handle = new PFindHandle{dir};
    if (PFindNextFile(handle, name, size)) return handle;
    PFindClose(handle);
    return nullptr;
  }
  return nullptr;
}

void PFindClose(PFindHandle* handle) {
  if (handle == nullptr) return;
  closedir(handle->dir);
  delete handle;
}

FILE* POpenUserFile(const char* path, const char* mode) {
  if (!PIsSafeRelativePath(path)) return nullptr;
  return fopen(UserPath(path).c_str(), mode);
}

FILE* POpenUserFilePrivate(const char* path) {
  if (!PIsSafeRelativePath(path)) return nullptr;
  int descriptor = open(UserPath(path).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (descriptor < 0) return nullptr;
  // open() leaves the mode of an existing file as it was.
  if (fchmod(descriptor, 0600) != 0) {
    close(descriptor);
    return nullptr;
  }
  FILE* stream = fdopen(descriptor, "wb");
  if (stream == nullptr) close(descriptor);
  return stream;
}

bool PCommitFile(FILE* stream) {
  if (stream == nullptr) return false;
  bool ok = fflush(stream) == 0;
  ok = ok && fsync(fileno(stream)) == 0;
  // fclose must run even after a failure, to release the stream.
  return fclose(stream) == 0 && ok;
}

uint32_t PGetUserFileSize(const char* path) {
  if (!PIsSafeRelativePath(path)) return 0;
  struct stat info {};
  if (stat(UserPath(path).c_str(), &info) != 0) return 0;
  return static_cast<uint32_t>(info.st_size);
}

bool PDeleteFile(const char* path) {
  if (!PIsSafeRelativePath(path)) return false;
  return unlink(UserPath(path).c_str()) == 0;
}

bool PReplaceFile(const char* destination, const char* source) {
  if (!PIsSafeRelativePath(destination) || !PIsSafeRelativePath(source)) return false;
  std::string to = UserPath(destination);
  std::string from = UserPath(source);
  // rename() swaps the name over in one step: readers see the old file or the
  // new one, never neither.
  if (rename(from.c_str(), to.c_str()) != 0) {
    const int error = errno;
    PLOG_ERROR("Cannot replace '%s' with '%s': %s.", to.c_str(), from.c_str(), strerror(error));
    errno = error;
    return false;
  }
  // The new name lives in the folder's entry: without this sync a power cut
  // may bring the old file back, or none.
  const int folder = open(g_userFolder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder < 0 || fsync(folder) != 0) {
    PLOG_WARNING("Cannot sync the user folder after writing '%s': %s.", to.c_str(),
                 strerror(errno));
  }
  if (folder >= 0) close(folder);
  return true;
}

bool PRenameUserFile(const char* from, const char* to) {
  if (!PIsSafeRelativePath(from) || !PIsSafeRelativePath(to)) return false;
  return rename(UserPath(from).c_str(), UserPath(to).c_str()) == 0;
}

std::string PLastFileError() { return strerror(errno); }

int PGetUserFilePath(char* buffer, size_t size, const char* name) {
  return FormatText(buffer, size, "%s%s", g_userFolder.c_str(), name);
}

bool PMakeUserFileExecutable(const char* path) {
  if (!PIsSafeRelativePath(path)) return false;
  return chmod(UserPath(path).c_str(), 0700) == 0;
}

double PGetFileModificationTime(const char* path) {
  if (!PIsSafeRelativePath(path)) return 0;
  struct stat info {};
  if (stat(UserPath(path).c_str(), &info) != 0) return 0;
  return static_cast<double>(info.st_mtim.tv_sec) + info.st_mtim.tv_nsec * 1e-9;
}

void PListFolder(const char* pattern, std::vector<std::string>* names) {
  std::string text = pattern;
  size_t slash = text.rfind('/');
  std::string folder = slash == std::string::npos ? "." : text.substr(0, slash + 1);
  std::string glob = slash == std::string::npos ? text : text.substr(slash + 1);
  DIR* dir = opendir(folder.c_str());
  if (dir == nullptr) return;
  while (dirent* entry = readdir(dir)) {
    if (fnmatch(glob.c_str(), entry->d_name, 0) == 0) names->push_back(entry->d_name);
  }
  closedir(dir);
}

size_t PReadFile(FILE* stream, void* buffer, size_t n) { return fread(buffer, 1, n, stream); }

bool PSeekFile(FILE* stream, int64_t offset, int origin) {
  return fseeko(stream, static_cast<off_t>(offset), origin) == 0;
}

int64_t PTellFile(FILE* stream) { return static_cast<int64_t>(ftello(stream)); }

int64_t PGetFileSize(FILE* stream) {
  off_t here = ftello(stream);
  fseeko(stream, 0, SEEK_END);
  off_t size = ftello(stream);
  fseeko(stream, here, SEEK_SET);
  return static_cast<int64_t>(size);
}

int PGetFileDescriptor(FILE* stream, int64_t* startOffset) {
  if (startOffset != nullptr) *startOffset = 0;
  return fileno(stream);
}
