// TRezFile: an open database: the 12-byte header, the object records and the
// sorted key index, over one stream. Records are appended at the index
// position; Flush writes the index after them and then the header, and makes
// both durable before it returns.
//
// A database file opened by path keeps a rollback journal beside it
// (NAME-journal) while a write step is under way: from the first write that
// overwrites something (the live index or the header) to the end of the
// Flush that completes it. A crash at any instant then leaves the file as of
// the last completed step; the next open puts the journal back. A step that
// fails (a write or sync error) is undone at once: the file and this object
// are as of the last completed step again.
//
// Opening checks the index against the file. A damaged index is rebuilt in
// memory from the last index that can still be read and the sound records
// written after it (rez_rebuild.h), or only reported, as the caller
// chooses; the rebuilt database never overwrites a byte of the old one but
// its header. A non-empty stream that holds no database is not opened at
// all, so nothing is ever written into it.
#ifndef ZEV_STORE_REZ_FILE_H
#define ZEV_STORE_REZ_FILE_H

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "zev/store/registry.h"
#include "zev/store/file_lock.h"
#include "zev/store/rez_index.h"
#include "zev/store/stream.h"

namespace zev {

enum class TRezRecovery {
  Rebuild,          // a damaged index is rebuilt (written behind the file's end at the next flush)
  RebuildReadOnly,  // a damaged index is rebuilt in memory only and every write is refused
  ReportOnly,       // a damaged index makes the open fail, with the report filled in
};

struct TRezOpenReport {
  enum class Outcome {
    Opened,        // a database with a sound index
    Empty,         // an empty (0-byte or missing) file: an empty database
    Rebuilt,       // the index was damaged and has been rebuilt
    Damaged,       // the index is damaged (ReportOnly): not opened
    NotADatabase,  // a non-empty file without a database: not opened
    CannotOpen,    // the file exists but cannot be opened (permissions, ...): not opened
    InUse,         // another program kept the file locked too long: not opened
    Cancelled,     // the index is damaged and the user chose not to open it
  };
  Outcome outcome = Outcome::Opened;
  int entries = 0;      // entries in the index that was opened
  int recovered = 0;    // Rebuilt / Damaged: entries the record scan finds
  std::string problem;  // what is wrong with the index (Rebuilt, Damaged, NotADatabase)
  bool rolledBack = false;  // an interrupted step was rolled back before the file was read
  // Rebuilt / Damaged: what the rebuilt index cannot keep (the keys of
  // damaged records, byte ranges that hold no readable record).
  std::vector<std::string> lost;
  // RepairRezFile: where the original file was kept when anything was lost
  // ("" when nothing was).
  std::string backup;
};

// Why a database opened read-only refuses to be written (shown to the user).
extern const char kReadOnlyDatabaseText[];

struct TRezJournalImage;

class TRezFile {
public:
  static constexpr int64_t kHeaderSize = 12;

  // Init: reads header and index from the stream's position (the base),
  // walking over executable images and other blocks in front of it. Null
  // when the stream holds no database and is not empty, or (ReportOnly) when
  // the index is damaged; `report` says which.
  static std::unique_ptr<TRezFile> Init(std::unique_ptr<TStream> stream, TRezRecovery recovery,
                                        TRezOpenReport *report = nullptr);
  // Opens the file at `path` (see TSafeStream::Mode) and Init's it. A
  // missing file is an empty database; one that exists but cannot be opened
  // is not opened (CannotOpen) rather than shown as empty. An index
  // that was read before from the same unchanged file is reused without
  // parsing it again. A journal left by an interrupted step is rolled back
  // first, under the file's exclusive lock (also for ReadOnly, which then
  // needs write access; CannotOpen without it), and the user is told in one
  // line; compaction copies left by dead processes are removed.
  static std::unique_ptr<TRezFile> Open(const std::string &path, TSafeStream::Mode mode,
                                        TRezRecovery recovery, TRezOpenReport *report = nullptr);

  // Done: Flush, then the stream is closed.
  ~TRezFile();
  TRezFile(const TRezFile &) = delete;
  TRezFile &operator=(const TRezFile &) = delete;

  int16_t Count() const { return static_cast<int16_t>(index_->Count()); }
  // Key of item i (key order); an item number out of range is an index error
  // (reported) and gives "".
  const std::string &KeyAt(int i) const;
  // Item i, or null when out of range (reported as an index error).
  const TIndexItem *ItemAt(int i) const;
  const TRezIndex &Index() const { return *index_; }

  // The object stored under `key`, or null when the key is not in the index
  // (the file is not touched then) or the record cannot be read.
  std::unique_ptr<TStreamable> Get(std::string_view key);
  // Writes the object at the index position and points `key` at it. False
  // when nothing was stored: a key longer than 255 bytes, an unregistered
  // class, a full index (16380 entries; the user is told), a write error, or
  // a database beyond 2 GiB. The index then still points at the old record.
  bool Put(const TStreamable &object, std::string_view key);
  // Removes the key from the index; the record stays as dead space. False
  // when the key is absent.
  bool Delete(std::string_view key);
  // Writes index and header when modified and makes them durable. False on
  // a write or sync error, and once after a Put of this step failed: the
  // step is undone then (the file and the index are as of the last Flush).
  bool Flush();
  // Moves the database onto `next` (compaction): with `pack` the live
  // records are copied in key order behind a fresh header gap, else the
  // bytes before the index are copied unchanged. Returns the old stream for
  // the caller to dispose of; `ok` tells whether every copy succeeded. The
  // header and index reach the new stream at the next Flush.
  std::unique_ptr<TStream> SwitchTo(std::unique_ptr<TStream> next, bool pack = true, bool *ok = nullptr);

  // The journal on (the default) or off. Only the benchmark turns it off,
  // to measure what it costs; a store without it is not crash-safe.
  static void SetJournalEnabled(bool enabled);
  // Removes the emptied journals this process keeps beside the databases it
  // stored into (they are kept between steps so that a step needs no
  // directory sync); a database still open keeps its own. Done at exit and
  // when the program is done with a database.
  static void ReleaseKeptJournals();
  // Why the latest failed Put or Flush failed ("" when it was not a file error).
  const std::string &LastFailure() const { return failure_; }
  // The same for the latest failure of any database of this process.
  static const std::string &LatestFailure();

  bool Modified() const { return modified_; }
  // A database opened read-only (its damaged index rebuilt in memory):
  // Put and Delete tell the user why and refuse. "" lifts it.
  bool ReadOnly() const { return !readOnly_.empty(); }
  void SetReadOnly(std::string reason) { readOnly_ = std::move(reason); }
  int64_t Base() const { return base_; }
  int32_t IndexPos() const { return indexPos_; }
  TStream &Stream() { return *stream_; }

private:
  TRezFile(std::unique_ptr<TStream> stream, int64_t base, int32_t indexPos,
           std::shared_ptr<TRezIndex> index, bool headerOnDisk);
  TRezIndex &MutableIndex();
  bool WriteProvisionalHeader();
  void RememberInCache();
  bool RefuseWrite() const;
  // The journal of the step that starts with the next overwrite: written and
  // durable before it. True when no journal is kept.
  bool BeginStep();
  // Removes the journal: the step is done. False when that is not durable.
  bool Commit();
  // Undoes the step: the journal's bytes put back, the committed state again.
  void AbandonStep(const std::string &why);
  // The state of the last completed step, kept for AbandonStep.
  void MarkCommitted();
  void Fail(const std::string &why);

  // Declared before the stream so that it is let go only after the stream
  // is closed.
  std::unique_ptr<TFileLock> lock_;
  std::unique_ptr<TStream> stream_;
  bool modified_ = false;
  int64_t base_ = 0;
  int32_t indexPos_ = kHeaderSize;
  std::shared_ptr<TRezIndex> index_;
  bool headerOnDisk_ = false;
  bool cacheable_ = false;
  std::string readOnly_;

  // The journal: its path (empty: none kept, as for streams in memory and
  // compaction copies) and, while a step is under way, what it holds.
  std::string journalPath_;
  std::string realPath_;  // the database file itself (a symlink's target)
  bool journaled_ = false;
  bool broken_ = false;      // a step could not be undone: the journal waits for the next open
  bool stepFailed_ = false;  // a Put of this step failed after others had succeeded
  bool stepDirty_ = false;   // something of this step succeeded
  std::unique_ptr<TRezJournalImage> journal_;
  std::shared_ptr<TRezIndex> committedIndex_;
  int32_t committedIndexPos_ = kHeaderSize;
  bool committedHeaderOnDisk_ = false;
  std::string failure_;
};

}  // namespace zev

#endif  // ZEV_STORE_REZ_FILE_H
