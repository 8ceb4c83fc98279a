#include "zev/store/rez_session.h"

#include "file_dir.h"
#include "zev/store/file_io.h"
#include "rez_journal.h"

#include <zev/support/diagnostics.h>
#include <zev/support/file_routines.h>
#include <zev/support/ui_seam.h>

#include <cerrno>
#include <random>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zev {

namespace {
std::string g_path;
std::unique_ptr<TRezFile> g_current;
TRezOpenReport g_lastReport;
bool g_readOnly = false;  // the user chose to open the damaged current path read-only
}  // namespace

void SetDatabasePath(std::string path) {
  g_path = std::move(path);
  g_readOnly = false;
}
const std::string &DatabasePath() { return g_path; }
TRezFile *CurrentRezFile() { return g_current.get(); }
const TRezOpenReport &LastOpenReport() { return g_lastReport; }
bool DatabaseReadOnly() { return g_readOnly; }

bool OpenRezFile() { return OpenRezFile(TSafeStream::Mode::ReadWrite); }

namespace {

bool OpenedOrRecorded() {
  if (g_current)
    return true;
  RecordDiagnostic("OpenRezFile", "SlideStream = nil: " + g_lastReport.problem, 0);
  return false;
}

// The current path opened read-only: a damaged index is rebuilt in memory,
// and every write is refused with a message.
bool OpenReadOnly() {
  g_current = TRezFile::Open(g_path, TSafeStream::Mode::ReadOnly, TRezRecovery::RebuildReadOnly, &g_lastReport);
  if (g_current && !g_current->ReadOnly())
    g_current->SetReadOnly(kReadOnlyDatabaseText);
  return OpenedOrRecorded();
}

std::string Count(int n, const char *one, const char *many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

// The index of the current path is damaged: the user chooses between the
// safe repair, a read-only look and not opening it at all.
bool OpenDamaged(TSafeStream::Mode mode) {
  const TRezOpenReport damaged = g_lastReport;
  std::string text = "The index of the database\n" + g_path + "\nis damaged (" + damaged.problem + ").\n" +
                     Count(damaged.recovered, "entry", "entries") + " can be read from it";
  if (!damaged.lost.empty())
    text += "; " + Count(static_cast<int>(damaged.lost.size()), "part", "parts") + " cannot be recovered";
  text += ".\n\nYes: repair it. Every entry that can be read is kept in a new file; when anything cannot be "
          "recovered, the original file is kept as a backup beside it.\n"
          "No: open it read-only; the file is not changed and nothing can be stored in it.\n"
          "Cancel: do not open it.";
  const int answer = AppMessageBox(text, "Database damaged", ZEV_MB_YESNOCANCEL | ZEV_MB_ICONEXCLAMATION);
  if (answer == ZEV_IDNO) {
    g_readOnly = true;
    return OpenReadOnly();
  }
  if (answer != ZEV_IDYES) {
    g_lastReport.outcome = TRezOpenReport::Outcome::Cancelled;
    g_lastReport.problem = "the damaged database was not opened";
    return false;
  }
  TRezOpenReport repaired;
  if (!RepairRezFile(g_path, &repaired)) {
    AppMessageBox("The database\n" + g_path + "\ncould not be repaired: " + repaired.problem +
                      ".\nThe file was left as it is.",
                  "Repair failed", ZEV_MB_OK | ZEV_MB_ICONSTOP);
    g_lastReport = repaired;
    g_lastReport.outcome = TRezOpenReport::Outcome::Damaged;
    return OpenedOrRecorded();
  }
  g_current = TRezFile::Open(g_path, mode, TRezRecovery::ReportOnly, &g_lastReport);
  if (!g_current)
    return OpenedOrRecorded();
  std::string done = "The database\n" + g_path + "\nwas repaired: " + std::to_string(repaired.entries) +
                     " entries were recovered.";
  if (!repaired.backup.empty())
    done += "\n" + Count(static_cast<int>(repaired.lost.size()), "part", "parts") +
            " could not be recovered; the original file was kept as\n" + repaired.backup;
  AppMessageBox(done, "Database repaired", ZEV_MB_OK | ZEV_MB_ICONINFORMATION);
  g_lastReport = repaired;
  return true;
}

}  // namespace

bool OpenRezFile(TSafeStream::Mode mode) {
  if (g_current)
    return true;
  if (g_readOnly)
    return OpenReadOnly();
  g_current = TRezFile::Open(g_path, mode, TRezRecovery::ReportOnly, &g_lastReport);
  if (!g_current && g_lastReport.outcome == TRezOpenReport::Outcome::Damaged)
    return OpenDamaged(mode);
  return OpenedOrRecorded();
}

bool CloseRezFile() {
  if (!g_current)
    return false;
  const bool flushed = g_current->Flush();
  g_current.reset();
  return flushed;
}

TRezCheck CheckRezFile(const std::string &path) {
  TRezCheck check;
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    check.report.outcome = TRezOpenReport::Outcome::NotADatabase;
    check.report.problem = std::string("cannot open the file: ") + std::strerror(errno);
    return check;
  }
  auto file = TRezFile::Open(path, TSafeStream::Mode::ReadOnly, TRezRecovery::ReportOnly, &check.report);
  check.sound = file != nullptr;
  return check;
}

namespace {

// Creates the compaction copy of the database beside it (O_EXCL, never
// following a link): its descriptor with the name in `temp`, or -1.
int CreateCompactTemp(const std::string &real, std::string &temp) {
  const std::string pattern = journal::CompactTempTemplate(real);
  static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  std::random_device seed;
  std::mt19937_64 rng((static_cast<uint64_t>(seed()) << 32) ^ seed() ^ static_cast<uint64_t>(::getpid()));
  for (int attempt = 0; attempt < 100; ++attempt) {
    temp = pattern;
    for (size_t i = temp.size() - 6; i < temp.size(); ++i)
      temp[i] = kLetters[rng() % (sizeof kLetters - 1)];
    const int fd = FileIo().Open(temp, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0 || errno != EEXIST)
      return fd;
  }
  errno = EEXIST;
  return -1;
}

}  // namespace

bool CompactRezFile(const std::string &path, std::string *error, TCompactSizes *sizes) {
  auto fail = [error](std::string why) {
    RecordDiagnostic("CompactRezFile", why, 0);
    if (error)
      *error = std::move(why);
    return false;
  };
  if (g_current)
    return fail("the database is open");
  TRezOpenReport rep;
  auto file = TRezFile::Open(path, TSafeStream::Mode::ReadOnly, TRezRecovery::ReportOnly, &rep);
  if (!file)
    return fail(rep.problem.empty() ? "the file holds no database" : rep.problem);
  if (rep.outcome == TRezOpenReport::Outcome::Empty) {
    if (sizes)
      *sizes = TCompactSizes{0, 0};
    return true;
  }
  auto *safe = dynamic_cast<TSafeStream *>(&file->Stream());
  if (!safe || !safe->IsOpen())
    return fail("cannot read the file");
  // A symlinked database path: the copy replaces the file it names.
  const std::string real = RealPath(path);
  struct stat st {};
  if (::fstat(safe->Handle(), &st) != 0)
    return fail(std::string("cannot read the file: ") + std::strerror(errno));
  // Other processes stay out until the copy has been renamed over the file
  // (the file's own bracket ends before that); any that waited meanwhile
  // then find the new file. Both sizes are taken while they are out.
  std::unique_ptr<TFileLock> keepOut = TFileLock::Acquire(safe->Handle(), false);
  const int64_t before = safe->GetSize();
  std::string temp;
  const int fd = CreateCompactTemp(real, temp);
  if (fd < 0)
    return fail(std::string("cannot make a temporary file: ") + std::strerror(errno));
  // Locked while this process lives, so that an open elsewhere does not
  // sweep it away; a second descriptor keeps the lock until the rename.
  journal::LockCompactTemp(fd);
  const int hold = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
  ::fchmod(fd, st.st_mode & 07777);
  bool ok = false;
  file->SwitchTo(std::make_unique<TSafeStream>(fd, temp), true, &ok);
  ok = ok && file->Flush();
  const int64_t after = file->Stream().GetSize();
  file.reset();
  auto drop = [&] {
    FileIo().Unlink(temp);
    if (hold >= 0)
      ::close(hold);
  };
  if (!ok) {
    drop();
    return fail("the records could not be copied");
  }
  if (FileIo().Rename(temp, real) != 0) {
    const int e = errno;
    drop();
    return fail(std::string("cannot replace the file: ") + std::strerror(e));
  }
  if (hold >= 0)
    ::close(hold);
  // The old file and the copy hold the same entries: whichever a power cut
  // before this sync leaves, nothing is lost.
  if (FileIo().SyncDirectory(journal::DirectoryOf(real)) != 0)
    RecordDiagnostic("CompactRezFile", std::string("directory not synced: ") + std::strerror(errno), 0);
  if (sizes)
    *sizes = TCompactSizes{before, after};
  return true;
}

}  // namespace zev
