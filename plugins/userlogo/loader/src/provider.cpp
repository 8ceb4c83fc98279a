/*
 * Opens the logo library and builds a LogoProvider only when both entries were found, so bitmap
 * and metafile can call their pointers without a check. A failure after the library was opened
 * closes it again; otherwise the destructor does.
 */
#include "userlogo/provider.h"

namespace userlogo {

std::unique_ptr<LogoProvider> LogoProvider::open(std::string &error, const char *name) {
  const std::string path = std::string(zev_library_dir()) + "/lib" + (name ? name : "") + ".so";
  ZevLibrary *library = zev_library_open(name);
  if (!library) {
    error = "The logo plug-in " + path + " cannot be loaded, so no logo pictures are shown (" +
            zev_library_error() + ").";
    return nullptr;
  }
  auto bitmap = reinterpret_cast<UserLogoBitmapProc>(zev_library_symbol(library, "MYLOGO"));
  auto metafile = reinterpret_cast<UserLogoMetafileProc>(zev_library_symbol(library, "MYMETA"));
  if (!bitmap || !metafile) {
    // If both entries are missing, the message names MYLOGO alone.
    error = "The logo plug-in " + path + " has no " + (bitmap ? "MYMETA" : "MYLOGO") +
            " entry, so no logo pictures are shown.";
    zev_library_close(library);
    return nullptr;
  }
  error.clear();
  return std::unique_ptr<LogoProvider>(new LogoProvider(library, bitmap, metafile));
}

LogoProvider::~LogoProvider() { zev_library_close(library_); }

} // namespace userlogo
