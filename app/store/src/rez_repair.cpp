// RepairRezFile: the damaged index of a database rebuilt into a new file,
// which replaces the old one only once it has been read back and found to
// hold every entry the rebuild found. When the rebuild could not keep
// everything, the original stays beside it as NAME.bak.
#include "zev/store/rez_session.h"

#include "zev/store/bitmap_record.h"
#include "zev/store/file_lock.h"
#include "file_dir.h"

#include <zev/support/diagnostics.h>
#include <zev/support/file_routines.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace zev {

namespace {

// True when the file at `path` holds a sound database of exactly the
// entries of `expected`, each pointing at a sound record whose bytes are
// those of the same record in `original` (where `expected` points), so that
// a write the disk took wrongly never replaces the damaged file.
bool ReadsBackAs(const std::string &path, const TRezIndex &expected, TStream &original, int64_t originalBase,
                 std::string &why) {
  TRezOpenReport rep;
  auto file = TRezFile::Init(std::make_unique<TSafeStream>(path, TSafeStream::Mode::ReadOnly),
                             TRezRecovery::ReportOnly, &rep);
  if (!file || rep.outcome != TRezOpenReport::Outcome::Opened) {
    why = "the new file does not open as a sound database" + (rep.problem.empty() ? "" : " (" + rep.problem + ")");
    return false;
  }
  if (file->Count() != expected.Count()) {
    why = "the new file holds " + std::to_string(file->Count()) + " entries instead of " +
          std::to_string(expected.Count());
    return false;
  }
  TStream &s = file->Stream();
  // The header's size of the whole resource (which readers that walk from
  // block to block rely on) matches the file.
  s.Seek(file->Base() + 4);
  const int64_t resourceSize = s.ReadI32();
  if (resourceSize != s.GetSize() - file->Base() - 8) {
    why = "the header of the new file does not read back";
    return false;
  }
  std::vector<uint8_t> copy, source;
  for (int i = 0; i < file->Count(); ++i) {
    const TIndexItem &it = file->Index().At(static_cast<size_t>(i));
    const TIndexItem &was = expected.At(static_cast<size_t>(i));
    if (it.key != was.key || it.size != was.size) {
      why = "the new file holds other entries than were recovered";
      return false;
    }
    const uint64_t before = s.FailureCount();
    s.Seek(file->Base() + it.pos);
    const bool entry = s.ReadU16() == kTypeBitmap;
    const TBitmapRecord r = TBitmapRecord::Read(s, /*summaryOnly=*/true);
    bool same = entry && !r.damaged && s.FailureCount() == before && s.GetPos() == file->Base() + it.pos + it.size;
    if (same) {
      copy.resize(static_cast<size_t>(it.size));
      source.resize(copy.size());
      const uint64_t sourceBefore = original.FailureCount();
      s.Seek(file->Base() + it.pos);
      s.Read(copy.data(), copy.size());
      original.Seek(originalBase + was.pos);
      original.Read(source.data(), source.size());
      same = s.FailureCount() == before && original.FailureCount() == sourceBefore && copy == source;
    }
    if (!same) {
      why = "the record of \"" + it.key + "\" does not read back from the new file";
      return false;
    }
  }
  return true;
}

// Copies the file `from` to the new file `to` and makes it durable.
bool CopyFile(const std::string &from, const std::string &to, mode_t mode, std::string &why) {
  const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) {
    why = std::strerror(errno);
    return false;
  }
  const int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode & 07777);
  if (out < 0) {
    why = std::strerror(errno);
    ::close(in);
    return false;
  }
  std::vector<char> buffer(1 << 16);
  bool ok = true;
  for (;;) {
    const ssize_t n = ::read(in, buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0) {
      ok = n == 0;
      break;
    }
    for (ssize_t done = 0; ok && done < n;) {
      const ssize_t w = ::write(out, buffer.data() + done, static_cast<size_t>(n - done));
      if (w < 0 && errno == EINTR)
        continue;
      ok = w > 0;
      done += w > 0 ? w : 0;
    }
    if (!ok)
      break;
  }
  ok = ok && ::fsync(out) == 0;
  if (!ok)
    why = std::strerror(errno);
  ::close(in);
  if (::close(out) != 0 && ok) {
    why = std::strerror(errno);
    ok = false;
  }
  if (!ok)
    ::unlink(to.c_str());
  return ok;
}

// Keeps the original file under NAME.bak (NAME.bak.2, ... when taken):
// a second name for the same file, or a copy where the file system has no
// hard links. "" (with `why`) when no backup could be made.
std::string KeepBackup(const std::string &target, mode_t mode, std::string &why) {
  for (int n = 1; n < 100; ++n) {
    const std::string name = target + ".bak" + (n == 1 ? "" : "." + std::to_string(n));
    struct stat st {};
    if (::lstat(name.c_str(), &st) == 0)
      continue;
    if (::link(target.c_str(), name.c_str()) == 0)
      return name;
    if (errno == EEXIST)
      continue;
    if (errno == ENAMETOOLONG) {
      why = "the name " + name + " is too long";
      return {};
    }
    if (CopyFile(target, name, mode, why))
      return name;
    return {};
  }
  why = "every backup name up to " + target + ".bak.99 is taken";
  return {};
}

// Copies the first `count` bytes of `from` to `to`, leaving `to` just past them.
bool CopyPrefix(TStream &from, TStream &to, int64_t count) {
  const uint64_t fromBefore = from.FailureCount(), toBefore = to.FailureCount();
  std::vector<uint8_t> buffer(1 << 16);
  from.Seek(0);
  to.Seek(0);
  for (int64_t done = 0; done < count;) {
    const auto n = static_cast<size_t>(std::min<int64_t>(count - done, static_cast<int64_t>(buffer.size())));
    from.Read(buffer.data(), n);
    to.Write(buffer.data(), n);
    done += static_cast<int64_t>(n);
  }
  return from.FailureCount() == fromBefore && to.FailureCount() == toBefore && to.GetPos() == count;
}

}  // namespace

bool RepairRezFile(const std::string &path, TRezOpenReport *report) {
  TRezOpenReport local;
  TRezOpenReport &rep = report ? *report : local;
  rep = TRezOpenReport{};
  auto fail = [&rep](std::string why) {
    RecordDiagnostic("RepairRezFile", why, 0);
    rep.problem = std::move(why);
    return false;
  };
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    rep.outcome = TRezOpenReport::Outcome::CannotOpen;
    return fail(std::string("cannot open the file: ") + std::strerror(errno));
  }
  if (!S_ISREG(st.st_mode)) {
    rep.outcome = TRezOpenReport::Outcome::CannotOpen;
    return fail("the file is not a regular file");
  }
  const std::string target = RealPath(path);
  // Opened for writing so that other programs are kept out until the new
  // file has replaced this one; nothing is written into it.
  auto file = TRezFile::Open(target, TSafeStream::Mode::ReadWrite, TRezRecovery::RebuildReadOnly, &rep);
  if (!file)
    return false;
  if (rep.outcome != TRezOpenReport::Outcome::Rebuilt)
    return true;  // sound or empty: nothing to repair
  const TRezOpenReport found = rep;
  auto *original = dynamic_cast<TSafeStream *>(&file->Stream());
  if (!original || !original->IsOpen())
    return fail("cannot open the file for writing");
  std::unique_ptr<TFileLock> keepOut = TFileLock::Acquire(original->Handle(), true);
  const TRezIndex expected = file->Index();

  std::string temp = DirectoryOf(target) + "/.zevrepair-XXXXXX";
  const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0)
    return fail(std::string("cannot make the new file: ") + std::strerror(errno));
  ::fchmod(fd, st.st_mode & 07777);
  auto discard = [&temp, &fail](std::string why) {
    ::unlink(temp.c_str());
    return fail(std::move(why));
  };
  // Whatever the database lies behind (an executable image, other blocks)
  // is kept in front of it, byte for byte.
  auto next = std::make_unique<TSafeStream>(fd, temp);
  if (!CopyPrefix(file->Stream(), *next, file->Base()))
    return discard("the bytes in front of the database could not be copied");
  bool copied = false;
  file->SetReadOnly("");
  std::unique_ptr<TStream> old = file->SwitchTo(std::move(next), true, &copied);
  const int64_t base = file->Base();
  const bool flushed = copied && file->Flush();
  file.reset();
  if (!flushed)
    return discard("the recovered records could not be written to a new file");
  std::string why;
  if (!old || !ReadsBackAs(temp, expected, *old, base, why))
    return discard(why.empty() ? "the damaged file could not be read again" : why);
  std::string backup;
  if (!found.lost.empty()) {
    backup = KeepBackup(target, st.st_mode, why);
    if (backup.empty())
      return discard("cannot keep the original as a backup: " + why);
  }
  if (::rename(temp.c_str(), target.c_str()) != 0) {
    const int e = errno;
    if (!backup.empty())
      ::unlink(backup.c_str());
    return discard(std::string("cannot replace the file: ") + std::strerror(e));
  }
  SyncDirectory(DirectoryOf(target));
  rep = found;
  rep.outcome = TRezOpenReport::Outcome::Rebuilt;
  rep.entries = expected.Count();
  rep.backup = backup;
  return true;
}

}  // namespace zev
