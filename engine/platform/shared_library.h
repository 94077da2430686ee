// Shared libraries opened while the program runs, for code that should not
// cost start-up time when it is not needed yet.
#pragma once

#include <string>

// Opens the library by its file or soname ("libopenal.so.1"), its symbols
// kept to itself; null when it cannot be opened (see PSharedLibraryError).
void* POpenSharedLibrary(const char* name);
// The address of `symbol` in an opened library, or null.
void* PGetSharedLibrarySymbol(void* library, const char* symbol);
// The loader's description of the last failure on this thread.
std::string PSharedLibraryError();
