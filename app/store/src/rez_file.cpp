#include "zev/store/rez_file.h"

#include "zev/store/bitmap_record.h"
#include "index_cache.h"
#include "rez_rebuild.h"

#include <sys/stat.h>

#include <zev/support/diagnostics.h>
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

TRezFile::TRezFile(std::unique_ptr<TStream> stream, int64_t base, int32_t indexPos,
                   std::shared_ptr<TRezIndex> index, bool headerOnDisk)
    : stream_(std::move(stream)), base_(base), indexPos_(indexPos), index_(std::move(index)),
      headerOnDisk_(headerOnDisk) {
  cacheable_ = dynamic_cast<TSafeStream *>(stream_.get()) != nullptr;
}

TRezFile::~TRezFile() { Flush(); }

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
  auto stream = std::make_unique<TSafeStream>(path, mode);
  // Another process may be working in the file: wait for its bracket to
  // end. If that process replaced the file meanwhile (a compaction renames
  // a new file over it), the lock was taken on the old file: open the path
  // again.
  std::unique_ptr<TFileLock> lock;
  for (int attempt = 0; stream->IsOpen(); ++attempt) {
    lock = TFileLock::Acquire(stream->Handle(), mode != TSafeStream::Mode::ReadOnly);
    if (!lock)
      return refuse(TRezOpenReport::Outcome::InUse, "the database is in use by another program");
    struct stat held {}, now {};
    if (::fstat(stream->Handle(), &held) == 0 && ::stat(path.c_str(), &now) == 0 &&
        held.st_dev == now.st_dev && held.st_ino == now.st_ino)
      break;
    if (attempt == 10)
      return refuse(TRezOpenReport::Outcome::InUse, "the file keeps being replaced by another program");
    lock.reset();
    stream = std::make_unique<TSafeStream>(path, mode);
  }
  if (!stream->IsOpen() && stream->OpenError() != ENOENT)
    return refuse(TRezOpenReport::Outcome::CannotOpen,
                  std::string("cannot open the file: ") + std::strerror(stream->OpenError()));
  std::unique_ptr<TRezFile> file;
  if (stream->IsOpen() && mode != TSafeStream::Mode::Create) {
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
  if (file)
    file->lock_ = std::move(lock);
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
  // database (and whose records can be recovered).
  const auto empty = index_->Serialize();
  const auto header = HeaderBytes(static_cast<int32_t>(indexPos_ + empty.size() - 8), indexPos_);
  const uint64_t before = stream_->FailureCount();
  stream_->Seek(base_);
  stream_->Write(header.data(), header.size());
  stream_->Seek(base_ + indexPos_);
  stream_->Write(empty.data(), empty.size());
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
  if (!headerOnDisk_ && !WriteProvisionalHeader())
    return false;
  const uint64_t before = stream_->FailureCount();
  const int64_t start = base_ + indexPos_;
  stream_->Seek(start);
  const bool written = PutObject(*stream_, &object);
  const int64_t end = stream_->GetPos();
  if (!written || stream_->FailureCount() != before || end <= start || end - base_ > kMaxPos) {
    // The record may have overwritten the stored index: write it again at
    // the next flush, still pointing at the old records.
    modified_ = true;
    RecordDiagnostic("TRezFile.Put", "record not stored", 0);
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
  return true;
}

bool TRezFile::Delete(std::string_view key) {
  if (ReadOnly())
    return RefuseWrite();
  size_t at = 0;
  if (!index_->Search(key, at))
    return false;
  MutableIndex().Remove(at);
  modified_ = true;
  return true;
}

bool TRezFile::Flush() {
  if (!modified_)
    return true;
  const uint64_t before = stream_->FailureCount();
  const auto bytes = index_->Serialize();
  stream_->Seek(base_ + indexPos_);
  stream_->Write(bytes.data(), bytes.size());
  // The index is durable before the header points at it.
  stream_->Flush();
  const auto header = HeaderBytes(static_cast<int32_t>(indexPos_ + static_cast<int64_t>(bytes.size()) - 8), indexPos_);
  stream_->Seek(base_);
  stream_->Write(header.data(), header.size());
  stream_->Flush();
  if (stream_->FailureCount() != before) {
    RecordDiagnostic("TRezFile.Flush", "index not written", 0);
    return false;
  }
  modified_ = false;
  headerOnDisk_ = true;
  RememberInCache();
  return true;
}

std::unique_ptr<TStream> TRezFile::SwitchTo(std::unique_ptr<TStream> next, bool pack, bool *ok) {
  if (!next) {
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
  cacheable_ = dynamic_cast<TSafeStream *>(stream_.get()) != nullptr;
  if (ok)
    *ok = good;
  return old;
}

}  // namespace zev
