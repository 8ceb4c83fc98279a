// TFileIo: the file-system calls under the database file, its rollback
// journal and compaction (open, read, write, sync, truncate, rename, unlink,
// directory sync). The POSIX calls are the default; a test installs its own
// layer to record every write and sync or to make one of them fail.
//
// Every call answers as the POSIX call does: -1 (or a short count) with
// errno set on failure. EINTR is retried by the default layer.
#ifndef ZEV_STORE_FILE_IO_H
#define ZEV_STORE_FILE_IO_H

#include <cstddef>
#include <string>
#include <sys/types.h>

namespace zev {

class TFileIo {
public:
  virtual ~TFileIo();
  virtual int Open(const std::string &path, int flags, mode_t mode);
  virtual int Close(int fd);
  virtual ssize_t Pread(int fd, void *buffer, size_t count, off_t offset);
  virtual ssize_t Pwrite(int fd, const void *buffer, size_t count, off_t offset);
  virtual int Fsync(int fd);
  // The data of the file and what is needed to read it back (its size), not
  // its times: no metadata commit when the file keeps its size.
  virtual int Fdatasync(int fd);
  virtual int Ftruncate(int fd, off_t length);
  virtual int Rename(const std::string &from, const std::string &to);
  virtual int Unlink(const std::string &path);
  // Makes the names in `dir` durable (fsync of the directory).
  virtual int SyncDirectory(const std::string &dir);
};

// The layer in use (the POSIX default unless a test installed one).
TFileIo &FileIo();
// Installs `io` (null: back to the default). The caller keeps it alive.
void InstallFileIo(TFileIo *io);

}  // namespace zev

#endif  // ZEV_STORE_FILE_IO_H
