#include "zev/store/rez_file.h"

#include "zev/store/bitmap_record.h"
#include "zev/store/file_io.h"
#include "index_cache.h"
#include "rez_rebuild.h"
#include "rez_journal.h"

#include <sys/stat.h>

#include <zev/support/diagnostics.h>
#include <zev/support/file_routines.h>
#include <zev/support/ui_seam.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <limits>

namespace zev {

namespace {

constexpr char kSignature[4] = {'F', 'B', 'P', 'R'};
constexpr int64_t kMaxPos = std::numeric_limits<int32_t>::max();

std::array<uint8_t, 12> HeaderBytes(int32_t resourceSize, int32_t indexPos) {
  std::array<uint8_t, 12> h{};
  std::memcpy(h.data(), kSignature, 4);
  for (int i = 0; i < 4; ++i) {
    h[4 + i] = static_cast<uint8_t>(static_cast<uint32_t>(resourceSize) >> (8 * i));
    h[8 + i] = static_cast<uint8_t>(static_cast<uint32_t>(indexPos) >> (8 * i));
  }
  return h;
}

// Walks over executable images and other blocks from `base` to the database
// header. Every step moves forward, so the walk ends on any input.
bool FindHeader(TStream &s, int64_t size, int64_t &base) {
  while (base >= 0 && base <= size - 8) {
    uint8_t b[8];
    s.Seek(base);
    s.Read(b, 8);
    int64_t step = 0;
    if (b[0] == 'M' && b[1] == 'Z') {
      const int64_t lastPage = b[2] | (b[3] << 8);
      const int64_t pages = b[4] | (b[5] << 8);
      step = pages * 512 - ((512 - lastPage) % 512);
    } else if (b[0] == 'F' && b[1] == 'B') {
      if (b[2] == 'P' && b[3] == 'R')
        return true;
      const int32_t info = static_cast<int32_t>(static_cast<uint32_t>(b[4]) | (static_cast<uint32_t>(b[5]) << 8) |
                                                (static_cast<uint32_t>(b[6]) << 16) |
                                                (static_cast<uint32_t>(b[7]) << 24));
      step = static_cast<int64_t>(info) + 8;
    } else {
      return false;
    }
    if (step <= 0)
      return false;
    base += step;
  }
  return false;
}

std::string Quoted(const std::string &key) { return "\"" + key + "\""; }

// Checks the stored index against the file: inside the file, a possible
// count, keys in order, every item inside the records area and every record
// starting with a registered type.
bool CheckIndex(TStream &s, int64_t base, int64_t size, int32_t indexPos, TRezIndex &index,
                std::string &problem) {
  if (indexPos < TRezFile::kHeaderSize) {
    problem = "the index position lies inside the header";
    return false;
  }
  const int64_t at = base + indexPos;
  if (at > size - 7) {
    problem = "the index lies past the end of the file";
    return false;
  }
  const size_t n = static_cast<size_t>(std::min<int64_t>(size - at, TRezIndex::MaxStoredSize()));
  std::vector<uint8_t> bytes(n);
  const uint64_t before = s.FailureCount();
  s.Seek(at);
  s.Read(bytes.data(), n);
  if (s.FailureCount() != before) {
    problem = "the index cannot be read";
    return false;
  }
  if (!index.Parse(bytes.data(), bytes.size(), &problem))
    return false;
  const auto &types = StreamTypes();
  for (int i = 0; i < index.Count(); ++i) {
    const TIndexItem &it = index.At(static_cast<size_t>(i));
    if (it.pos < TRezFile::kHeaderSize || it.size < 2 ||
        static_cast<int64_t>(it.pos) + it.size > indexPos) {
      problem = "index item " + std::to_string(i) + " (key " + Quoted(it.key) +
                ") points outside the records";
      return false;
    }
    s.Seek(base + it.pos);
    const uint16_t type = s.ReadU16();
    if (type == 0 || !types.IsRegistered(type)) {
      problem = "the record of key " + Quoted(it.key) + " does not start with a stored type (" +
                std::to_string(type) + ")";
      return false;
    }
  }
  return true;
}

}  // namespace

const char kReadOnlyDatabaseText[] =
    "The database is open read-only: its index is damaged, and the entries shown were read from a copy of "
    "the index rebuilt in memory.\nNothing can be stored, changed or deleted in it. Open it again and choose "
    "Repair to mend it.";

struct TRezJournalImage : journal::Image {};

namespace {

bool g_journalEnabled = true;
std::string g_latestFailure;

std::string ErrorText(int error) { return error ? std::strerror(error) : "unknown error"; }

// Opens `path` and locks it for the bracket. Another process may be working
// in the file: its bracket is waited for. If that process replaced the file
// meanwhile (a compaction renames a new file over it), the lock was taken on
// the old file: the path is opened again. False with the refusal filled in.
bool OpenLocked(const std::string &path, TSafeStream::Mode mode, std::unique_ptr<TSafeStream> &stream,
                std::unique_ptr<TFileLock> &lock, TRezOpenReport::Outcome &outcome, std::string &problem) {
  lock.reset();
  stream = std::make_unique<TSafeStream>(path, mode);
  for (int attempt = 0; stream->IsOpen(); ++attempt) {
    lock = TFileLock::Acquire(stream->Handle(), mode != TSafeStream::Mode::ReadOnly);
    if (!lock) {
      outcome = TRezOpenReport::Outcome::InUse;
      problem = "the database is in use by another program";
      return false;
    }
    struct stat held {}, now {};
    if (::fstat(stream->Handle(), &held) == 0 && ::stat(path.c_str(), &now) == 0 &&
        held.st_dev == now.st_dev && held.st_ino == now.st_ino)
      break;
    if (attempt == 10) {
      outcome = TRezOpenReport::Outcome::InUse;
      problem = "the file keeps being replaced by another program";
      return false;
    }
    lock.reset();
    stream = std::make_unique<TSafeStream>(path, mode);
  }
  if (!stream->IsOpen() && stream->OpenError() != ENOENT) {
    outcome = TRezOpenReport::Outcome::CannotOpen;
    problem = std::string("cannot open the file: ") + std::strerror(stream->OpenError());
    return false;
  }
  return true;
}

// Puts back the journal of an interrupted step, with the file open for
// writing and locked exclusively. 1: rolled back; 0: there was nothing to
// roll back (an incomplete journal is removed); -1: failed (`why`).
int RollBack(TSafeStream &stream, const std::string &journalPath, std::string &why) {
  journal::Image image;
  const journal::State state = journal::Find(journalPath, stream.Handle(), image);
  switch (state) {
  case journal::State::None: return 0;
  case journal::State::Unreadable:
    why = "cannot read " + journalPath + ", left by an interrupted change: " + ErrorText(errno);
    return -1;
  case journal::State::Stale:
    if (!journal::Remove(journalPath)) {
      why = "cannot remove " + journalPath + ", left by an interrupted change: " + ErrorText(errno);
      return -1;
    }
    RecordDiagnostic("TRezFile.Open", "incomplete journal removed", 0);
    return 0;
  case journal::State::Hot: break;
  }
  if (!journal::Restore(stream.Handle(), image) || !journal::Remove(journalPath)) {
    why = "cannot roll back an interrupted change (" + ErrorText(errno) + "); " + journalPath + " was kept";
    stream.ForgetSize();
    return -1;
  }
  stream.ForgetSize();
  RecordDiagnostic("TRezFile.Open", "interrupted change rolled back", static_cast<int32_t>(image.oldLength));
  return 1;
}

}  // namespace

TRezFile::TRezFile(std::unique_ptr<TStream> stream, int64_t base, int32_t indexPos,
                   std::shared_ptr<TRezIndex> index, bool headerOnDisk)
    : stream_(std::move(stream)), base_(base), indexPos_(indexPos), index_(std::move(index)),
      headerOnDisk_(headerOnDisk) {
  cacheable_ = dynamic_cast<TSafeStream *>(stream_.get()) != nullptr;
  MarkCommitted();
}

TRezFile::~TRezFile() { Flush(); }

void TRezFile::SetJournalEnabled(bool enabled) { g_journalEnabled = enabled; }

void TRezFile::ReleaseKeptJournals() { journal::RemoveKeptJournals(); }

void TRezFile::MarkCommitted() {
  committedIndex_ = index_;
  committedIndexPos_ = indexPos_;
  committedHeaderOnDisk_ = headerOnDisk_;
  stepDirty_ = false;
  stepFailed_ = false;
}

const std::string &TRezFile::LatestFailure() { return g_latestFailure; }

void TRezFile::Fail(const std::string &why) {
  failure_ = why;
  g_latestFailure = why;
  RecordDiagnostic("TRezFile", why, 0);
}

bool TRezFile::BeginStep() {
  if (journalPath_.empty() || journaled_)
    return true;
  auto *file = static_cast<TSafeStream *>(stream_.get());
  const int64_t size = file->GetSize();
  auto image = std::make_unique<TRezJournalImage>();
  struct stat st {};
  if (size < 0 || ::fstat(file->Handle(), &st) != 0 ||
      !journal::Capture(file->Handle(), size, base_, indexPos_, *image) ||
      !journal::Write(journalPath_, *image, st.st_mode, realPath_)) {
    Fail("cannot write the journal " + journalPath_ + ": " + ErrorText(errno));
    return false;
  }
  journal_ = std::move(image);
  journaled_ = true;
  return true;
}

bool TRezFile::Commit() {
  if (!journal_)
    return true;
  if (journaled_) {
    if (!journal::Retire(journalPath_)) {
      // Whether the journal still holds the step is not known: the undo
      // writes it again.
      journaled_ = false;
      return false;
    }
    journaled_ = false;
  } else if (FileIo().SyncDirectory(journal::DirectoryOf(journalPath_)) != 0) {
    return false;
  }
  journal_.reset();
  return true;
}

void TRezFile::AbandonStep(const std::string &why) {
  Fail(why + "; the change was undone");
  if (journal_) {
    auto *file = static_cast<TSafeStream *>(stream_.get());
    if (journal::Restore(file->Handle(), *journal_)) {
      // Undone: a journal that is still there would only undo it again.
      journal::Remove(journalPath_);
    } else {
      // The journal stays (or is written again) for the next open.
      const bool kept = journaled_ || journal::Write(journalPath_, *journal_, 0600, realPath_);
      broken_ = true;
      failure_ = g_latestFailure = why + (kept ? "; the change is undone at the next open"
                                               : "; it could not be undone either: the database may hold the change");
    }
    file->ForgetSize();
  }
  journal_.reset();
  journaled_ = false;
  index_ = committedIndex_;
  indexPos_ = committedIndexPos_;
  headerOnDisk_ = committedHeaderOnDisk_;
  modified_ = false;
  stepFailed_ = stepDirty_;
  stepDirty_ = false;
}

std::unique_ptr<TRezFile> TRezFile::Init(std::unique_ptr<TStream> stream, TRezRecovery recovery,
                                         TRezOpenReport *report) {
  TRezOpenReport local;
  TRezOpenReport &rep = report ? *report : local;
  rep = TRezOpenReport{};
  EnsureStoreTypes();
  if (!stream)
    return nullptr;
  int64_t base = std::max<int64_t>(stream->GetPos(), 0);
  const int64_t size = stream->GetSize();
  auto index = std::make_shared<TRezIndex>();
  if (size <= base) {
    // A file never written (or one that could not be opened): empty.
    rep.outcome = TRezOpenReport::Outcome::Empty;
    return std::unique_ptr<TRezFile>(new TRezFile(std::move(stream), base, kHeaderSize, index, false));
  }
  if (!FindHeader(*stream, size, base)) {
    rep.outcome = TRezOpenReport::Outcome::NotADatabase;
    rep.problem = "the file holds no database";
    return nullptr;
  }
  stream->Seek(base + 4);
  const int32_t resourceSize = stream->ReadI32();
  const int32_t indexPos = stream->ReadI32();
  std::string problem;
  if (CheckIndex(*stream, base, size, indexPos, *index, problem)) {
    rep.outcome = TRezOpenReport::Outcome::Opened;
    rep.entries = index->Count();
    std::unique_ptr<TRezFile> file(new TRezFile(std::move(stream), base, indexPos, index, true));
    file->RememberInCache();
    return file;
  }
  // A damaged index, or no database at all: a file counts as a database
  // only when its header fits it and records can be found behind it.
  auto notADatabase = [&rep]() {
    rep.outcome = TRezOpenReport::Outcome::NotADatabase;
    rep.problem = "the file starts like a database, but holds no readable header, index or record";
    return nullptr;
  };
  const bool sizesFit = HeaderSizesFit(base, size, resourceSize, indexPos);
  if (!sizesFit && !SoundRecordAtStart(*stream, base, size))
    return notADatabase();
  TRebuiltIndex rebuilt = RebuildIndex(*stream, base, size, indexPos);
  if (!LooksLikeDatabase(rebuilt, sizesFit))
    return notADatabase();
  rep.problem = problem;
  rep.recovered = static_cast<int>(rebuilt.items.size());
  rep.lost = rebuilt.lost;
  if (recovery == TRezRecovery::ReportOnly) {
    rep.outcome = TRezOpenReport::Outcome::Damaged;
    return nullptr;
  }
  rep.outcome = TRezOpenReport::Outcome::Rebuilt;
  rep.entries = rep.recovered;
  RecordDiagnostic("TRezFile.Init", "index rebuilt: " + problem, rep.recovered);
  *index = TRezIndex::FromItems(std::move(rebuilt.items));
  // The new index goes behind everything the file holds, so writing it
  // destroys nothing that a later look at the file might still need.
  const int64_t end = size - base <= kMaxPos - 1 ? size - base : rebuilt.chainEnd;
  std::unique_ptr<TRezFile> file(
      new TRezFile(std::move(stream), base, static_cast<int32_t>(std::max<int64_t>(end, kHeaderSize)), index, true));
  if (recovery == TRezRecovery::RebuildReadOnly)
    file->SetReadOnly(kReadOnlyDatabaseText);
  else
    file->modified_ = true;
  return file;
}

std::unique_ptr<TRezFile> TRezFile::Open(const std::string &path, TSafeStream::Mode mode,
                                         TRezRecovery recovery, TRezOpenReport *report) {
  auto refuse = [report](TRezOpenReport::Outcome outcome, std::string problem) {
    if (report) {
      *report = TRezOpenReport{};
      report->outcome = outcome;
      report->problem = std::move(problem);
    }
    return nullptr;
  };
  std::unique_ptr<TSafeStream> stream;
  std::unique_ptr<TFileLock> lock;
  bool rolledBack = false;
  TRezOpenReport::Outcome outcome{};
  std::string problem, real, journalPath;
  for (int pass = 0;; ++pass) {
    if (!OpenLocked(path, mode, stream, lock, outcome, problem))
      return refuse(outcome, problem);
    if (real.empty()) {
      // The journal lives beside the file itself, whichever path (or
      // symlink) names it.
      real = stream->IsOpen() ? journal::RealPathOf(stream->Handle(), path) : RealPath(path);
      journalPath = journal::JournalPath(real);
    }
    struct stat js {};
    if (::lstat(journalPath.c_str(), &js) != 0)
      break;
    // A journal that does not read as one holds nothing to roll back:
    // cleared at its commit, or never finished (so the file was never
    // touched). The one this process keeps stays for its next step (known
    // without reading it); another's (left by a process that ended, or kept
    // by one still running, which makes a new one when it needs it) is
    // removed where we may.
    if (journal::IsKeptIdle(journalPath, js))
      break;
    if (journal::IsIdle(journalPath, js)) {
      FileIo().Unlink(journalPath);
      break;
    }
    if (mode == TSafeStream::Mode::Create) {
      // The file was just emptied: what the journal held is gone anyway.
      journal::Remove(journalPath);
      break;
    }
    std::string why;
    if (mode == TSafeStream::Mode::ReadOnly) {
      // Rolling back writes: the file is opened for writing for that, and
      // then read-only again.
      if (pass > 0)
        return refuse(TRezOpenReport::Outcome::CannotOpen, "cannot remove " + journalPath);
      lock.reset();
      stream.reset();
      std::unique_ptr<TSafeStream> writer;
      std::unique_ptr<TFileLock> writerLock;
      if (!OpenLocked(path, TSafeStream::Mode::ReadWrite, writer, writerLock, outcome, problem))
        return refuse(outcome, "an interrupted change must be rolled back, which needs write access: " + problem);
      const int r = writer->IsOpen() ? RollBack(*writer, journalPath, why) : (journal::Remove(journalPath), 0);
      if (r < 0)
        return refuse(TRezOpenReport::Outcome::CannotOpen, why);
      rolledBack = rolledBack || r > 0;
      continue;
    }
    const int r = stream->IsOpen() ? RollBack(*stream, journalPath, why) : (journal::Remove(journalPath), 0);
    if (r < 0)
      return refuse(TRezOpenReport::Outcome::CannotOpen, why);
    rolledBack = rolledBack || r > 0;
    break;
  }
  if (stream->IsOpen())
    journal::SweepCompactTemps(real);
  const bool writable = stream->IsOpen() && mode != TSafeStream::Mode::ReadOnly;
  std::unique_ptr<TRezFile> file;
  if (stream->IsOpen() && mode != TSafeStream::Mode::Create && !rolledBack) {
    if (auto hit = IndexCache::Lookup(stream->Handle())) {
      if (report) {
        *report = TRezOpenReport{};
        report->entries = hit->index->Count();
      }
      EnsureStoreTypes();
      file.reset(new TRezFile(std::move(stream), hit->base, hit->indexPos, hit->index, true));
    }
  }
  if (!file)
    file = Init(std::move(stream), recovery, report);
  if (rolledBack) {
    if (report)
      report->rolledBack = true;
    AppMessageBox("An interrupted change to the database was rolled back: it holds the entries it had before "
                  "that change.",
                  "Database restored", ZEV_MB_OK | ZEV_MB_ICONINFORMATION);
  }
  if (file) {
    file->lock_ = std::move(lock);
    if (writable && g_journalEnabled) {
      file->journalPath_ = journalPath;
      file->realPath_ = real;
    }
  }
  return file;
}

TRezIndex &TRezFile::MutableIndex() {
  if (index_.use_count() > 1)
    index_ = std::make_shared<TRezIndex>(*index_);
  return *index_;
}

void TRezFile::RememberInCache() {
  if (!cacheable_ || modified_)
    return;
  const auto *file = static_cast<TSafeStream *>(stream_.get());
  if (file->IsOpen())
    IndexCache::Remember(file->Handle(), base_, indexPos_, index_);
}

const std::string &TRezFile::KeyAt(int i) const {
  static const std::string none;
  const TIndexItem *item = ItemAt(i);
  return item ? item->key : none;
}

const TIndexItem *TRezFile::ItemAt(int i) const {
  if (i < 0 || i >= index_->Count()) {
    ReportCollectionError("TResourceCollection.Error", -1, i);
    return nullptr;
  }
  return &index_->At(static_cast<size_t>(i));
}

std::unique_ptr<TStreamable> TRezFile::Get(std::string_view key) {
  size_t at = 0;
  if (!index_->Search(key, at))
    return nullptr;
  stream_->Seek(base_ + index_->At(at).pos);
  return GetObject(*stream_);
}

bool TRezFile::WriteProvisionalHeader() {
  // A database gets its header before its first record, so that a crash
  // while the record is written leaves a file that is still recognised as a
  // database (and whose records can be recovered). With a journal the
  // crash is rolled back anyway: the header need not be synced on its own.
  const auto empty = index_->Serialize();
  const auto header = HeaderBytes(static_cast<int32_t>(indexPos_ + empty.size() - 8), indexPos_);
  const uint64_t before = stream_->FailureCount();
  stream_->Seek(base_);
  stream_->Write(header.data(), header.size());
  stream_->Seek(base_ + indexPos_);
  stream_->Write(empty.data(), empty.size());
  if (journalPath_.empty())
    stream_->Flush();
  if (stream_->FailureCount() != before)
    return false;
  headerOnDisk_ = true;
  return true;
}

bool TRezFile::RefuseWrite() const {
  RecordDiagnostic("TRezFile", "write refused: the database is open read-only", 0);
  AppMessageBox(readOnly_, "Database opened read-only", ZEV_MB_OK | ZEV_MB_ICONEXCLAMATION);
  return false;
}

bool TRezFile::Put(const TStreamable &object, std::string_view key) {
  if (ReadOnly())
    return RefuseWrite();
  failure_.clear();
  if (broken_) {
    Fail("an earlier change could not be undone; nothing more is written until the database is opened again");
    return false;
  }
  if (key.size() > TRezIndex::kMaxKey) {
    RecordDiagnostic("TRezFile.Put", "key longer than 255 bytes", static_cast<int32_t>(key.size()));
    return false;
  }
  if (StreamTypes().NumberOf(object) == 0) {
    stream_->Error(stPutError, 0);
    return false;
  }
  size_t at = 0;
  const bool present = index_->Search(key, at);
  if (!present && index_->Count() >= TRezIndex::kMaxItems) {
    ReportCollectionError("TResourceCollection.Error", -2, index_->Count());
    AppMessageBox("The database is full: it cannot hold more than 16380 entries.\n"
                  "The entry was not stored.",
                  "Store refused", ZEV_MB_OK | ZEV_MB_ICONEXCLAMATION);
    return false;
  }
  if (!BeginStep())
    return false;
  const uint64_t before = stream_->FailureCount();
  if (!headerOnDisk_ && !WriteProvisionalHeader()) {
    if (!journalPath_.empty())
      AbandonStep("cannot write the database: " + ErrorText(stream_->LastFailureInfo()));
    return false;
  }
  const int64_t start = base_ + indexPos_;
  stream_->Seek(start);
  const bool written = PutObject(*stream_, &object);
  const int64_t end = stream_->GetPos();
  if (!written || stream_->FailureCount() != before || end <= start || end - base_ > kMaxPos) {
    RecordDiagnostic("TRezFile.Put", "record not stored", 0);
    const std::string why = stream_->FailureCount() != before
                                ? "cannot write the database: " + ErrorText(stream_->LastFailureInfo())
                                : std::string("the record cannot be stored");
    if (!journalPath_.empty()) {
      AbandonStep(why);
      return false;
    }
    // The record may have overwritten the stored index: write it again at
    // the next flush, still pointing at the old records.
    failure_ = why;
    modified_ = true;
    return false;
  }
  TRezIndex &index = MutableIndex();
  const auto recordSize = static_cast<int32_t>(end - start);
  if (present) {
    index.At(at).pos = indexPos_;
    index.At(at).size = recordSize;
  } else {
    index.Insert(at, TIndexItem{indexPos_, recordSize, std::string(key)});
  }
  indexPos_ = static_cast<int32_t>(end - base_);
  modified_ = true;
  stepDirty_ = true;
  return true;
}

bool TRezFile::Delete(std::string_view key) {
  if (ReadOnly())
    return RefuseWrite();
  if (broken_)
    return false;
  size_t at = 0;
  if (!index_->Search(key, at))
    return false;
  MutableIndex().Remove(at);
  modified_ = true;
  stepDirty_ = true;
  return true;
}

bool TRezFile::Flush() {
  if (broken_)
    return false;
  if (stepFailed_) {
    // A Put of this step failed after others had succeeded: the step was
    // undone, so what they stored is not there.
    stepFailed_ = false;
    return false;
  }
  if (!modified_)
    return true;
  failure_.clear();
  const uint64_t before = stream_->FailureCount();
  const auto bytes = index_->Serialize();
  const auto header = HeaderBytes(static_cast<int32_t>(indexPos_ + static_cast<int64_t>(bytes.size()) - 8), indexPos_);
  if (journalPath_.empty()) {
    stream_->Seek(base_ + indexPos_);
    stream_->Write(bytes.data(), bytes.size());
    // The index is durable before the header points at it.
    stream_->Flush();
    stream_->Seek(base_);
    stream_->Write(header.data(), header.size());
    stream_->Flush();
    if (stream_->FailureCount() != before) {
      failure_ = "cannot write the database: " + ErrorText(stream_->LastFailureInfo());
      RecordDiagnostic("TRezFile.Flush", "index not written", 0);
      return false;
    }
  } else {
    if (!BeginStep()) {
      AbandonStep(failure_);
      stepFailed_ = false;
      return false;
    }
    // The journal holds what these writes overwrite, so their order does
    // not matter and one sync makes them all durable.
    stream_->Seek(base_ + indexPos_);
    stream_->Write(bytes.data(), bytes.size());
    stream_->Seek(base_);
    stream_->Write(header.data(), header.size());
    stream_->Flush();
    if (stream_->FailureCount() != before || !Commit()) {
      const int error = stream_->FailureCount() != before ? stream_->LastFailureInfo() : errno;
      RecordDiagnostic("TRezFile.Flush", "index not written", 0);
      AbandonStep("cannot write the database: " + ErrorText(error));
      stepFailed_ = false;
      return false;
    }
  }
  modified_ = false;
  headerOnDisk_ = true;
  MarkCommitted();
  RememberInCache();
  return true;
}

std::unique_ptr<TStream> TRezFile::SwitchTo(std::unique_ptr<TStream> next, bool pack, bool *ok) {
  // An unfinished step of the old file is completed first: its journal
  // belongs to the old file, never to the copy.
  if (!next || broken_ || (journal_ && !Flush())) {
    if (ok)
      *ok = false;
    return nullptr;
  }
  const uint64_t oldBefore = stream_->FailureCount();
  const uint64_t newBefore = next->FailureCount();
  const int64_t newBase = std::max<int64_t>(next->GetPos(), 0);
  std::vector<uint8_t> buffer(64 * 1024);
  auto copy = [&](int64_t from, int64_t count) {
    stream_->Seek(from);
    while (count > 0) {
      const size_t n = static_cast<size_t>(std::min<int64_t>(count, static_cast<int64_t>(buffer.size())));
      stream_->Read(buffer.data(), n);
      next->Write(buffer.data(), n);
      count -= static_cast<int64_t>(n);
    }
  };
  bool good = true;
  if (pack) {
    next->Seek(newBase + kHeaderSize);
    TRezIndex &index = MutableIndex();
    for (size_t i = 0; i < static_cast<size_t>(index.Count()); ++i) {
      TIndexItem &it = index.At(i);
      const int64_t at = next->GetPos() - newBase;
      if (at + it.size > kMaxPos) {
        good = false;
        break;
      }
      copy(base_ + it.pos, it.size);
      it.pos = static_cast<int32_t>(at);
    }
  } else {
    next->Seek(newBase);
    copy(base_, indexPos_);
  }
  const int64_t end = next->GetPos() - newBase;
  good = good && end >= kHeaderSize && end <= kMaxPos && stream_->FailureCount() == oldBefore &&
         next->FailureCount() == newBefore;
  indexPos_ = static_cast<int32_t>(std::clamp<int64_t>(end, kHeaderSize, kMaxPos));
  std::unique_ptr<TStream> old = std::move(stream_);
  stream_ = std::move(next);
  base_ = newBase;
  modified_ = true;
  headerOnDisk_ = true;
  journalPath_.clear();
  cacheable_ = dynamic_cast<TSafeStream *>(stream_.get()) != nullptr;
  if (ok)
    *ok = good;
  return old;
}

}  // namespace zev
