// A file-I/O layer for tests of the database's durability. Installed under
// the store, it passes every call through to the real files and, for the
// files of one directory:
//  - records every write, truncation and sync, and every create, rename,
//    unlink and directory sync, so that a test can build the directory as a
//    power cut at any point of that trace would leave it: data written since
//    a file's last sync may be lost, torn or reordered, and a name change
//    counts only once its directory was synced;
//  - makes the n-th write or sync fail with a chosen errno, once or from
//    then on.
#ifndef ZEV_STORE_TESTS_TRACE_IO_H
#define ZEV_STORE_TESTS_TRACE_IO_H

#include <zev/store/file_io.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace storetest {

class TTraceIo final : public zev::TFileIo {
public:
  // Watches the files directly inside `dir`; their current contents are the
  // durable starting point of the trace.
  explicit TTraceIo(std::string dir);

  // The n-th (0-based) write, truncation, file sync or directory sync from
  // now on fails with `error`; with `sticky` so does every later one.
  void FailAt(long n, int error, bool sticky);
  // Writes and syncs seen so far (the numbers FailAt counts).
  long Calls() const { return calls_; }
  // Length of the trace so far, to mark where a bracket ended.
  size_t Mark() const { return events_.size(); }

  enum class Cut { DropAll, ApplyAll, Random };
  // Writes into `out` (emptied first) the files of the watched directory as a
  // power cut after the first `events` events would leave them. Random cuts
  // keep, tear and reorder the unsynced writes by `seed`.
  void BuildImage(size_t events, Cut cut, uint32_t seed, const std::string &out) const;

  int Open(const std::string &path, int flags, mode_t mode) override;
  int Close(int fd) override;
  ssize_t Pwrite(int fd, const void *buffer, size_t count, off_t offset) override;
  int Fsync(int fd) override;
  int Fdatasync(int fd) override { return Fsync(fd); }
  int Ftruncate(int fd, off_t length) override;
  int Rename(const std::string &from, const std::string &to) override;
  int Unlink(const std::string &path) override;
  int SyncDirectory(const std::string &dir) override;

private:
  struct Event {
    enum Kind { Write, Truncate, Sync, Create, Rename, Unlink, DirSync } kind;
    int inode = -1;
    int64_t offset = 0;  // Write: where; Truncate: the length
    std::vector<uint8_t> bytes;
    std::string name, to;
  };
  bool Watched(const std::string &path, std::string &name) const;
  bool Inject();

  std::string dir_;
  std::map<std::string, int> names_;         // the directory as the program sees it
  std::map<int, std::vector<uint8_t>> start_;  // inode -> durable contents at the start
  std::map<std::string, int> startNames_;
  std::map<int, int> fds_;  // watched descriptor -> inode
  int nextInode_ = 0;
  std::vector<Event> events_;
  long calls_ = 0;
  long failAt_ = -1;
  int error_ = 0;
  bool sticky_ = false;
};

// Files of a directory by name (tests compare what is left there).
std::vector<std::string> FileNames(const std::string &dir);

}  // namespace storetest

#endif  // ZEV_STORE_TESTS_TRACE_IO_H
