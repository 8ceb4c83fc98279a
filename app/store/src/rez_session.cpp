#include "zev/store/rez_session.h"

#include "zev/store/file_io.h"
#include "rez_journal.h"

#include <zev/support/diagnostics.h>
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

}  // namespace

void SetDatabasePath(std::string path) { g_path = std::move(path); }
const std::string &DatabasePath() { return g_path; }
TRezFile *CurrentRezFile() { return g_current.get(); }
const TRezOpenReport &LastOpenReport() { return g_lastReport; }

bool OpenRezFile() { return OpenRezFile(TSafeStream::Mode::ReadWrite); }

bool OpenRezFile(TSafeStream::Mode mode) {
  if (g_current)
    return true;
  g_current = TRezFile::Open(g_path, mode, TRezRecovery::Rebuild, &g_lastReport);
  if (!g_current) {
    RecordDiagnostic("OpenRezFile", "SlideStream = nil: " + g_lastReport.problem, 0);
    return false;
  }
  if (g_lastReport.outcome == TRezOpenReport::Outcome::Rebuilt) {
    AppMessageBox("The index of the database was damaged and has been rebuilt from its records.\n" +
                      std::to_string(g_lastReport.recovered) + " entries were recovered.",
                  "Database repaired", ZEV_MB_OK | ZEV_MB_ICONINFORMATION);
    // Make the rebuilt index durable at once, so the repair is not lost.
    g_current->Flush();
  }
  return true;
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

bool RepairRezFile(const std::string &path, TRezOpenReport *report) {
  TRezOpenReport local;
  TRezOpenReport &rep = report ? *report : local;
  auto file = TRezFile::Open(path, TSafeStream::Mode::ReadWrite, TRezRecovery::Rebuild, &rep);
  if (!file)
    return false;
  if (auto *safe = dynamic_cast<TSafeStream *>(&file->Stream()); safe && !safe->IsOpen()) {
    rep.outcome = TRezOpenReport::Outcome::NotADatabase;
    rep.problem = "cannot open the file for writing";
    return false;
  }
  return file->Flush();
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
  const std::string real = journal::RealPath(path);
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
