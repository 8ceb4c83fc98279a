// TFileLock: keeps other processes out of a database file while this one
// works in it. Writers hold it exclusively and readers shared, for one
// open/close bracket, so two programs (the catalog and zevpix-cli, say)
// never append records or write an index over each other. Within one
// process the brackets already take turns, so its locks on one file are
// counted instead of taken again and never wait for each other.
#ifndef ZEV_STORE_FILE_LOCK_H
#define ZEV_STORE_FILE_LOCK_H

#include <memory>
#include <utility>

namespace zev {

class TFileLock {
public:
  // Locks the file open on `fd` (exclusively or shared), waiting for
  // another process's lock up to the wait time. Null when the wait ran out.
  // On a file system without locks the file is used unlocked.
  static std::unique_ptr<TFileLock> Acquire(int fd, bool exclusive);
  ~TFileLock();
  TFileLock(const TFileLock &) = delete;
  TFileLock &operator=(const TFileLock &) = delete;

  // How long Acquire waits for another process, in milliseconds (10,000
  // unless set; tests shorten it).
  static void SetWaitMilliseconds(int ms);

  // The file a lock is for: its device and inode numbers.
  using Key = std::pair<unsigned long long, unsigned long long>;

private:
  TFileLock(Key key, long pid) : key_(key), pid_(pid) {}
  Key key_;
  long pid_;  // the process that took it (a forked child's copy lets go of nothing)
};

}  // namespace zev

#endif  // ZEV_STORE_FILE_LOCK_H
