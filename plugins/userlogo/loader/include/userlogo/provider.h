// userlogo::LogoProvider: the program's handle on the logo plug-in. It loads
// libuserlogo.so from the program's own library directory (never the current
// directory, immediate binding) and resolves MYLOGO and MYMETA; a missing or
// broken plug-in is a message, and the program goes on without its logos.
// userlogo::Block owns one host memory block handed out by the plug-in.
#pragma once

#include <userlogo/userlogo.h>
#include <zev/host.h>

#include <cstdint>
#include <memory>
#include <span>
#include <string>

namespace userlogo {

// Owns a host memory block and frees it when destroyed.
class Block {
public:
  Block() = default;
  explicit Block(ZevMem handle) : handle_(handle) {}
  ~Block() { zev_mem_free(handle_); }
  Block(Block &&other) noexcept : handle_(other.release()) {}
  Block &operator=(Block &&other) noexcept {
    if (this != &other) {
      zev_mem_free(handle_);
      handle_ = other.release();
    }
    return *this;
  }
  Block(const Block &) = delete;
  Block &operator=(const Block &) = delete;

  ZevMem get() const { return handle_; }
  ZevMem release() {
    ZevMem h = handle_;
    handle_ = 0;
    return h;
  }
  explicit operator bool() const { return handle_ != 0; }
  size_t size() const { return zev_mem_size(handle_); }

private:
  ZevMem handle_ = 0;
};

class LogoProvider {
public:
  static constexpr const char *kLibraryName = "userlogo";

  // Loads the plug-in `name` from the library directory. Null on failure,
  // with `error` set to a sentence for the user.
  static std::unique_ptr<LogoProvider> open(std::string &error, const char *name = kLibraryName);

  ~LogoProvider();
  LogoProvider(const LogoProvider &) = delete;
  LogoProvider &operator=(const LogoProvider &) = delete;

  // MYLOGO: bitmap `id` as a packed DIB; empty when the plug-in has none.
  Block bitmap(uint16_t id) const { return Block(bitmap_(id)); }
  // MYMETA: the logo metafile; empty on failure (the plug-in has said why).
  Block metafile() const { return Block(metafile_(USERLOGO_LOGO_METAFILE)); }

private:
  LogoProvider(ZevLibrary *library, UserLogoBitmapProc bitmap, UserLogoMetafileProc metafile)
      : library_(library), bitmap_(bitmap), metafile_(metafile) {}

  ZevLibrary *library_;
  UserLogoBitmapProc bitmap_;
  UserLogoMetafileProc metafile_;
};

} // namespace userlogo
