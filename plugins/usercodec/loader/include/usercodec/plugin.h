// usercodec::Plugin: the program's handle on the custom codec plug-in. It
// loads libusercodec.so from the program's own library directory (never the
// current directory, immediate binding) and resolves MYCOMP, so that a
// missing or broken plug-in is a clear message instead of a failed start.
#pragma once

#include <usercodec/usercodec.h>
#include <zev/host.h>

#include <cstdint>
#include <memory>
#include <string>

namespace usercodec {

class Plugin {
public:
  // The plug-in's library name ("usercodec" is libusercodec.so).
  static constexpr const char *kLibraryName = "usercodec";

  // Loads the plug-in `name` from the library directory. Null on failure,
  // with `error` set to a sentence for the user (which library, why).
  static std::unique_ptr<Plugin> open(std::string &error, const char *name = kLibraryName);

  ~Plugin();
  Plugin(const Plugin &) = delete;
  Plugin &operator=(const Plugin &) = delete;

  // Runs MYCOMP on the payload (see usercodec.h): true when `block` and
  // `size` now describe the transformed payload, which the caller owns; false
  // when both are unchanged and the caller still owns the block.
  bool transform(ZevMem &block, int32_t &size, bool compress) const;

  // Path of the loaded library file.
  const std::string &path() const { return path_; }

private:
  Plugin(ZevLibrary *library, UserCodecProc proc, std::string path)
      : library_(library), proc_(proc), path_(std::move(path)) {}

  ZevLibrary *library_;
  UserCodecProc proc_;
  std::string path_;
};

} // namespace usercodec
