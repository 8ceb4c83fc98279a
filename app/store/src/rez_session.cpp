#include "zev/store/rez_session.h"

#include <zev/support/diagnostics.h>
#include <zev/support/ui_seam.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zev {

namespace {
std::string g_path;
std::unique_ptr<TRezFile> g_current;
TRezOpenReport g_lastReport;

std::string DirectoryOf(const std::string &path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos)
    return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

void SyncDirectory(const std::string &dir) {
  const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0) {
    ::fsync(fd);
    ::close(fd);
  }
}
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

bool CompactRezFile(const std::string &path, std::string *error) {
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
  if (rep.outcome == TRezOpenReport::Outcome::Empty)
    return true;
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0)
    return fail(std::string("cannot read the file: ") + std::strerror(errno));
  // Other processes stay out until the copy has been renamed over the file
  // (the file's own bracket ends before that); any that waited meanwhile
  // then find the new file.
  std::unique_ptr<TFileLock> keepOut;
  if (auto *safe = dynamic_cast<TSafeStream *>(&file->Stream()); safe && safe->IsOpen())
    keepOut = TFileLock::Acquire(safe->Handle(), false);
  std::string temp = path + ".~rz.XXXXXX";
  const int fd = ::mkstemp(temp.data());
  if (fd < 0)
    return fail(std::string("cannot make a temporary file: ") + std::strerror(errno));
  ::fchmod(fd, st.st_mode & 07777);
  bool ok = false;
  file->SwitchTo(std::make_unique<TSafeStream>(fd, temp), true, &ok);
  ok = ok && file->Flush();
  file.reset();
  if (!ok) {
    ::unlink(temp.c_str());
    return fail("the records could not be copied");
  }
  if (::rename(temp.c_str(), path.c_str()) != 0) {
    const int e = errno;
    ::unlink(temp.c_str());
    return fail(std::string("cannot replace the file: ") + std::strerror(e));
  }
  SyncDirectory(DirectoryOf(path));
  return true;
}

}  // namespace zev
