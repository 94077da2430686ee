// Files and folders.
//
// The program reads from two folders and writes only to one. Every path
// handed to these functions is relative: readers look in the user folder
// first, then in the install data folder; writers use the user folder only.
// A relative path that starts with '/' or holds a ".." component is refused
// with an error line, so data and servers cannot reach outside the two folders.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

// Folder set-up, done once at start-up (tests may call them too). Both paths
// end with '/'.
void PSetInstallFolder(const char* folder);
// Creates the folder (and its parents) with mode 0700 when missing.
bool PSetUserFolder(const char* folder);
// The default user folder: $XDG_DATA_HOME (else ~/.local/share) and the name.
std::string PDefaultUserFolder(const char* applicationFolderName);
// The executable's own folder, ending with '/'.
std::string PGetExecutableFolder();

const char* PGetInstallFolder();
const char* PGetUserFolder();

// While set on a thread, lookups on that thread skip the user folder.
extern thread_local int g_installFolderOnly;

// True when `path` is a safe relative path; logs an error otherwise.
bool PIsSafeRelativePath(const char* path);

// Lookup in both folders.
FILE* POpenFile(const char* path);
// 0 missing, 1 file, 2 folder; the first folder where the path exists decides.
int PFileExists(const char* path);
// The same for an absolute path, which may lie outside the data folders
// (what sits beside the install folder).
int PPathExists(const char* absolutePath);

struct PFindHandle;
PFindHandle* PFindFirstFile(const char* folder, char* name, size_t size);
int PFindNextFile(PFindHandle* handle, char* name, size_t size);
void PFindClose(PFindHandle* handle);

// User folder only.
FILE* POpenUserFile(const char* path, const char* mode);
// Opens for binary writing, truncating ("wb"), a file that only the owner may
// read and write (0600, whatever the umask or the mode of an existing file):
// for files that hold account secrets.
FILE* POpenUserFilePrivate(const char* path);
// Flushes a written stream to the disk and closes it. False when any byte may
// not have reached the disk (a full disk often shows only here); the stream is
// closed either way.
bool PCommitFile(FILE* stream);
uint32_t PGetUserFileSize(const char* path);
bool PDeleteFile(const char* path);
// Replaces `destination` by `source` with one atomic rename, then syncs the
// user folder so that the rename itself survives a power cut.
bool PReplaceFile(const char* destination, const char* source);
// Moves a user file to another name, replacing what had that name.
bool PRenameUserFile(const char* from, const char* to);
// The system's text for the failure of the file call that just failed on
// this thread ("No space left on device").
std::string PLastFileError();
int PGetUserFilePath(char* buffer, size_t size, const char* name);
// Lets the owner run the file as a program (mode 0700): a downloaded patcher
// arrives without the execute permission.
bool PMakeUserFileExecutable(const char* path);
double PGetFileModificationTime(const char* path);

// Appends the names of the entries matching an absolute wildcard pattern.
void PListFolder(const char* pattern, std::vector<std::string>* names);

// Stream helpers.
size_t PReadFile(FILE* stream, void* buffer, size_t n);
bool PSeekFile(FILE* stream, int64_t offset, int origin);
int64_t PTellFile(FILE* stream);
int64_t PGetFileSize(FILE* stream);
int PGetFileDescriptor(FILE* stream, int64_t* startOffset);
