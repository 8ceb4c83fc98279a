#include "zev_dlg_purge.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <fcntl.h>
#include <unistd.h>

#include <zev/catalog/ui_targets.h>
#include <zev/store/file_lock.h>
#include <zev/store/rez_session.h>
#include <zev/support/diagnostics.h>
#include <zev/support/file_routines.h>
#include <zev/support/scratch.h>
#include <zev/support/text_routines.h>

namespace zev {

namespace {

void SyncDirectoryOf(const std::string &path) {
  const std::string dir = DirectoryPart(path);
  const int fd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0) {
    ::fsync(fd);
    ::close(fd);
  }
}

// Copies every live record into `rz`; true when the copy is complete and
// durable. `keepOut` then keeps other programs from writing into the
// database until the copy has replaced it.
bool CompactInto(const std::string &rz, std::unique_ptr<TFileLock> &keepOut) {
  if (!OpenRezFile()) {
    RecordDiagnostic("TZevDlg.Purge", "Could not OpenRezFile", 0);
    return false;
  }
  TRezFile *file = CurrentRezFile();
  if (auto *safe = dynamic_cast<TSafeStream *>(&file->Stream()); safe && safe->IsOpen())
    keepOut = TFileLock::Acquire(safe->Handle(), false);
  const int64_t size = file->Stream().GetSize();
  const int64_t free = FreeDiskSpace(ScratchDir());
  if (free >= 0 && free < size) {
    Ui().ShowSystemError(kPageDiskSpace);
    if (!CloseRezFile())
      RecordDiagnostic("TZevDlg.Purge", "Could not CloseRezFile", 0);
    return false;
  }
  Ui().SetWaitCursor(true);
  Ui().SetStatusText("Updating database...");
  bool ok = file->Flush();
  // Made afresh: a copy left by an earlier run, or a link planted under the
  // name, is replaced instead of written through.
  auto target = std::make_unique<TSafeStream>(CreateScratchFile(rz), rz);
  bool copied = false;
  std::unique_ptr<TStream> old;
  if (ok && target->IsOpen())
    old = file->SwitchTo(std::move(target), true, &copied);
  Ui().SetWaitCursor(false);
  Ui().SetStatusText("");
  // Writes the index and header into the copy and closes it (or, when the
  // switch did not happen, closes the database unchanged).
  const bool closed = CloseRezFile();
  old.reset();
  if (!ok || !copied || !closed) {
    RecordDiagnostic("TZevDlg.Purge", "Could not compact the database", 0);
    DeleteFile(rz);
    return false;
  }
  return true;
}

}  // namespace

PurgeResult PurgeDatabase(const std::string &path) {
  PurgeResult result;
  const std::string rz = ScratchPath("RezPack.~rz");
  if (rz.empty()) {
    RecordDiagnostic("TZevDlg.Purge", "no scratch directory", 0);
    return result;
  }
  const std::string bk = ChangeExtension(rz, "~bk");
  std::unique_ptr<TFileLock> keepOut;
  if (!CompactInto(rz, keepOut))
    return result;

  // A symlinked database path: the copy replaces the file it names.
  const std::string target = RealPath(path);
  if (std::rename(rz.c_str(), target.c_str()) == 0) {
    SyncDirectoryOf(target);
    result.compacted = true;
    return result;
  }
  const int error = errno;
  if (error == EXDEV) {
    // Another file system: a durable copy beside the database, renamed over it.
    Ui().SetWaitCursor(true);
    const int16_t copy = CopyFile(rz, target, nullptr, 4096);
    Ui().SetWaitCursor(false);
    if (copy == 0) {
      DeleteFile(rz);
      result.compacted = true;
      return result;
    }
    RecordDiagnostic("PurgeRez", "CopyFile Failed", 17);
  } else {
    RecordDiagnostic("PurgeRez", "CheckIOResult = ", error);
  }
  DeleteFile(bk);
  result.keptCopy = std::rename(rz.c_str(), bk.c_str()) == 0 ? bk : rz;
  return result;
}

}  // namespace zev
