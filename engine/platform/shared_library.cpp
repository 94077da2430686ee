#include "engine/platform/shared_library.h"

#include <dlfcn.h>

void* POpenSharedLibrary(const char* name) { return dlopen(name, RTLD_NOW | RTLD_LOCAL); }

void* PGetSharedLibrarySymbol(void* library, const char* symbol) {
  return library != nullptr ? dlsym(library, symbol) : nullptr;
}

std::string PSharedLibraryError() {
  const char* text = dlerror();
  return text != nullptr ? text : "unknown error";
}
