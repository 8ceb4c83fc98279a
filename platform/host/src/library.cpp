// Run-time library loading, confined to the program's own library directory.
#include "zev/host.h"

#include <climits>
#include <cstring>
#include <dlfcn.h>
#include <string>
#include <unistd.h>

// Loads shared libraries by bare name from one directory derived from the executable's location.
// zev_library_open() checks the name, builds the path and wraps the dlopen() handle in a heap
// object that zev_library_close() must release. Failures leave their text in a per-thread string.
struct ZevLibrary {
  void *handle;
};

namespace {

thread_local std::string gError;

bool validName(const char *name) {
  if (!name)
    return false;
  size_t n = std::strlen(name);
  if (n == 0 || n > 64)
    return false;
  // Slashes and dots are refused, so a name cannot lead out of the library directory.
  for (size_t i = 0; i < n; ++i) {
    char c = name[i];
    bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
              c == '_' || c == '-';
    if (!ok)
      return false;
  }
  return true;
}

std::string computeLibraryDir() {
  char exe[PATH_MAX];
  // readlink() adds no terminator; one byte is kept free for it.
  ssize_t n = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
  if (n <= 0)
    return {};
  exe[n] = 0;
  std::string path(exe);
  auto slash = path.rfind('/');
  std::string binDir = slash == std::string::npos ? std::string(".") : path.substr(0, slash);
  std::string dir = binDir + "/../lib/zevpix";
  char real[PATH_MAX];
  // Turns "/opt/x/bin/../lib/zevpix" into "/opt/x/lib/zevpix". This fails if the directory does
  // not exist, and the unresolved path is used.
  if (::realpath(dir.c_str(), real))
    return real;
  return dir;
}

} // namespace

extern "C" {

const char *zev_library_dir(void) {
  static const std::string dir = computeLibraryDir();
  return dir.c_str();
}

ZevLibrary *zev_library_open(const char *name) {
  if (!validName(name)) {
    gError = "refused library name";
    return nullptr;
  }
  std::string path = std::string(zev_library_dir()) + "/lib" + name + ".so";
  void *handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    const char *why = ::dlerror();
    gError = why ? why : "cannot load library";
    return nullptr;
  }
  return new ZevLibrary{handle};
}

void *zev_library_symbol(ZevLibrary *lib, const char *symbol) {
  if (!lib || !symbol)
    return nullptr;
  ::dlerror();
  // The error state was cleared just before, so a message read below belongs to this lookup.
  void *address = ::dlsym(lib->handle, symbol);
  if (!address) {
    const char *why = ::dlerror();
    gError = why ? why : "symbol not found";
  }
  return address;
}

void zev_library_close(ZevLibrary *lib) {
  if (!lib)
    return;
  ::dlclose(lib->handle);
  delete lib;
}

const char *zev_library_error(void) { return gError.c_str(); }

} // extern "C"
