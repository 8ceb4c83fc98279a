#include "image_library.h"

#include <zev/host.h>

#include <string>

namespace zevsave {
namespace {

struct Loaded {
  ZevLibrary *library = nullptr; // kept open: the bridge uses it until the process ends
  ImageWriter writer{};
  bool ok = false;
  std::string why;
};

// The library is loaded with local binding and its functions are taken from
// its own handle: names resolved through the global scope would bind to the
// program's copy (libzevimg1.so), whose state (the JPEG factor of the next
// write) the bridge must not change.
Loaded load() {
  Loaded l;
  ZevLibrary *lib = zev_library_open("zevimg2");
  if (!lib) {
    l.why = zev_library_error();
    return l;
  }
  l.writer.setJpegFactor =
      reinterpret_cast<int (*)(int)>(zev_library_symbol(lib, "zevimg_set_jpeg_factor"));
  l.writer.writeRows = reinterpret_cast<decltype(l.writer.writeRows)>(
      zev_library_symbol(lib, "zevimg_write_rows"));
  if (!l.writer.setJpegFactor || !l.writer.writeRows) {
    l.why = "libzevimg2.so lacks zevimg_set_jpeg_factor or zevimg_write_rows";
    zev_library_close(lib);
    return l;
  }
  l.library = lib;
  l.ok = true;
  return l;
}

} // namespace

const ImageWriter *secondImageLibrary(const char **why) {
  static const Loaded loaded = load();
  if (why)
    *why = loaded.why.c_str();
  return loaded.ok ? &loaded.writer : nullptr;
}

} // namespace zevsave
