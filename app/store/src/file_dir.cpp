/*
 * Cuts a path at its last slash, and syncs a folder through a short-lived descriptor opened on it.
 */
#include "file_dir.h"

#include <fcntl.h>
#include <unistd.h>

namespace zev {

std::string DirectoryOf(const std::string &path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos)
    return ".";
  // "/a.db" has its slash at 0, where substr would give an empty name.
  return slash == 0 ? "/" : path.substr(0, slash);
}

void SyncDirectory(const std::string &dir) {
  const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0) {
    ::fsync(fd);
    ::close(fd);
  }
}

}  // namespace zev
