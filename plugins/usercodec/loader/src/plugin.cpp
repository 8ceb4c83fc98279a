/*
 * Opens the codec library, looks up its entry and passes payloads to it. An object exists only
 * once both steps have succeeded, so transform calls proc_ without a null check. The library stays
 * open until the destructor closes it, which keeps proc_ valid for the object's whole life.
 */
#include "usercodec/plugin.h"

namespace usercodec {

std::unique_ptr<Plugin> Plugin::open(std::string &error, const char *name) {
  std::string path = std::string(zev_library_dir()) + "/lib" + (name ? name : "") + ".so";
  ZevLibrary *library = zev_library_open(name);
  if (!library) {
    error = "The custom compression plug-in " + path +
            " cannot be loaded, so the Custom storage method is not available (" +
            zev_library_error() + ").";
    return nullptr;
  }
  auto proc = reinterpret_cast<UserCodecProc>(zev_library_symbol(library, "MYCOMP"));
  if (!proc) {
    error = "The custom compression plug-in " + path +
            " has no MYCOMP entry, so the Custom storage method is not available.";
    zev_library_close(library);
    return nullptr;
  }
  error.clear();
  return std::unique_ptr<Plugin>(new Plugin(library, proc, std::move(path)));
}

Plugin::~Plugin() { zev_library_close(library_); }

bool Plugin::transform(ZevMem &block, int32_t &size, bool compress) const {
  // The entry works on copies, so the caller's variables change only after it has returned
  // nonzero.
  ZevMem b = block;
  int32_t s = size;
  if (proc_(&b, &s, compress ? 1 : 0) == 0)
    return false;
  block = b;
  size = s;
  return true;
}

} // namespace usercodec
