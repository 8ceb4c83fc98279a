// The folder a database file lies in, and making a rename in it durable.
#ifndef ZEV_STORE_FILE_DIR_H
#define ZEV_STORE_FILE_DIR_H

#include <string>

namespace zev {

// The folder part of `path` ("." for a bare name, "/" for a file in the root).
std::string DirectoryOf(const std::string &path);
// Makes the folder's entries (a rename into it) durable; failures are ignored.
void SyncDirectory(const std::string &dir);

}  // namespace zev

#endif  // ZEV_STORE_FILE_DIR_H
