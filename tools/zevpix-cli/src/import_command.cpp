// import: picture files become entries through the compression queue and its
// cooperative thread, exactly as a batch import of the catalog, with a
// progress bar when standard error is a terminal.
#include "cli_common.h"
#include "display_text.h"
#include "runners.h"

#include <taskthreads/taskthreads.h>
#include <zev/objects/accucomp.h>
#include <zev/objects/bitmap_obj.h>
#include <zev/objects/comp_queue.h>
#include <zev/objects/file_helpers.h>
#include <zev/objects/import_rules.h>
#include <zev/objects/pack_pool.h>
#include <zev/support/diagnostics.h>
#include <zev/store/info_obj.h>
#include <zev/store/rez_file.h>
#include <zev/store/rez_session.h>
#include <zev/store/text.h>
#include <zev/support/text_routines.h>
#include <zev/support/ui_seam.h>
#include <zevimg/zevimg.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <mutex>
#include <set>
#include <system_error>
#include <unistd.h>

namespace zevcli {

namespace {

namespace fs = std::filesystem;

// The catalog as the queue sees it during an import: the new entries'
// summaries and list items; nothing is displayed.
class ImportCatalog final : public zev::TCompCatalog {
public:
  zev::TInfoList &InfoList() override { return infos; }
  zev::TBitmapObj *DisplayedEntry() override { return nullptr; }
  // Removes the first item that matches without regard to case; a key that is not listed changes
  // nothing.
  void RemoveListKey(const std::string &key) override {
    auto it = std::find_if(listBox.begin(), listBox.end(),
                           [&key](const std::string &k) { return zev::EqualNoCase(k, key); });
    if (it != listBox.end())
      listBox.erase(it);
  }
  void InvalidateList() override {}
  void DisplayedEntryStored(const std::string &) override {}

  zev::TInfoList infos;
  std::vector<std::string> listBox;
};

// One entry to store: the file, the page of it (0-based) and its key.
struct Source {
  std::string path, key;
  int page = 0;
  bool paged = false;     // one page of a multi-page file, stored on its own
  bool replaces = false;  // the key is in the database: its entry is replaced
};

// --method: a method code, or kAutoMethod (per file, AutoMethodFor).
constexpr int kAutoMethod = -1;

// Looks the name up with A to Z folded to lower case, so "JPEG" and "jpeg" are the same. An
// unknown name returns false and leaves `method` as it was.
bool MethodCode(const std::string &name, int &method) {
  static const std::map<std::string, int> kMethods{{"auto", kAutoMethod},
                                                   {"lzw", zev::kMethodLzw},
                                                   {"jpeg", zev::kMethodJpegFactor},
                                                   {"none", zev::kMethodNone},
                                                   {"custom", zev::kMethodCustom}};
  std::string lower = name;
  for (char &c : lower)
    if (c >= 'A' && c <= 'Z')
      c = static_cast<char>(c - 'A' + 'a');
  const auto it = kMethods.find(lower);
  if (it == kMethods.end())
    return false;
  method = it->second;
  return true;
}

// Takes the exact lower-case words, unlike MethodCode, and leaves `rule` alone when none matches.
bool DuplicateRule(const std::string &name, zev::DuplicateKey &rule) {
  if (name == "rename")
    rule = zev::DuplicateKey::Rename;
  else if (name == "replace")
    rule = zev::DuplicateKey::Replace;
  else if (name == "skip")
    rule = zev::DuplicateKey::Skip;
  else
    return false;
  return true;
}


// Files a directory contributes: the pictures the image library knows, in
// name order; others are skipped and counted.
void CollectDirectory(const fs::path &dir, bool recursive, std::vector<std::string> &files, int &skipped, Io &io) {
  std::vector<std::string> found;
  std::error_code ec;
  auto take = [&](const fs::directory_entry &e) {
    // Has its own error code, so an item that cannot be examined is passed over without ending the
    // walk, which stops as soon as `ec` is set.
    std::error_code sec;
    if (e.is_regular_file(sec))
      found.push_back(e.path().string());
  };
  if (recursive) {
    for (fs::recursive_directory_iterator it(dir, fs::directory_options::skip_permission_denied, ec), end;
         !ec && it != end; it.increment(ec))
      take(*it);
  } else {
    for (fs::directory_iterator it(dir, fs::directory_options::skip_permission_denied, ec), end;
         !ec && it != end; it.increment(ec))
      take(*it);
  }
  if (ec)
    Error(io, "cannot read the directory " + dir.string() + ": " + ec.message());
  // Directory iteration has no defined order. Sorting makes it predictable which of two files with
  // the same key comes first, and so which one is renamed, skipped or replaced.
  std::sort(found.begin(), found.end());
  for (auto &f : found) {
    if (!zev::IsSupportedFile(f)) {
      ++skipped;
      continue;
    }
    files.push_back(std::move(f));
  }
}

// What the run loop hands back to LoopDone through its untyped user pointer. RunImport keeps it,
// and the queue it points to, alive until the loop has returned.
struct LoopState {
  zev::TCompQueue *queue = nullptr;
  size_t total = 0;
  bool bar = false;
  FILE *err = nullptr;
  // Starts at a value no real count reaches, so the first call draws the bar even when nothing is
  // done yet.
  size_t lastDrawn = static_cast<size_t>(-1);
};

void DrawBar(LoopState &s) {
  // Progress is derived from what is still queued; the min keeps the unsigned subtraction from
  // wrapping should the queue ever hold more than `total`.
  const size_t done = s.total - std::min(s.total, s.queue->Count());
  if (done == s.lastDrawn)
    return;
  s.lastDrawn = done;
  constexpr size_t kWidth = 30;
  // With 8 files and 5 still queued, done is 3 and 3 * 30 / 8 fills 11 of the 30 places. A total
  // of zero counts as full and avoids the division.
  const size_t filled = s.total ? done * kWidth / s.total : kWidth;
  std::string bar(filled, '#');
  bar.resize(kWidth, '.');
  std::string key = s.queue->Count() ? s.queue->At(0)->ImageName : std::string();
  key = DisplayText(key);
  // The carriage return redraws the same line. The key is padded and cut to 24 bytes, so a short
  // key wipes out the rest of a longer one drawn before it.
  std::fprintf(s.err, "\r[%s] %zu/%zu %-24.24s", bar.c_str(), done, s.total, key.c_str());
  std::fflush(s.err);
}

// The end condition given to the run loop, which also redraws the bar on the way. An empty queue
// is not enough, since it must be idle too; a dead thread ends the wait as well, because nothing
// would drain the queue any more.
int LoopDone(void *user) {
  auto &s = *static_cast<LoopState *>(user);
  if (s.bar)
    DrawBar(s);
  return (s.queue->Idle() && s.queue->Count() == 0) || !s.queue->ThreadAlive();
}

}  // namespace

// Works in stages: check the options and the database, gather the files, settle a key for each
// one, then queue them all and run the cooperative loop until the queue is done. Afterwards the
// catalog's summaries tell which entries were stored. Wrong options return kUsage before the
// database is looked at; later a file that fails is counted in `failed` and the rest go on.
int RunImport(std::span<const std::string> args, Io &io) {
  const Command &cmd = *FindCommand("import");
  const Parsed p = Parse(args, {"--method", "--factor", "--on-duplicate"});
  if (!Expect(cmd, p, {"--method", "--factor", "--recursive", "--on-duplicate", "--all-pages"}, io, 2,
              static_cast<size_t>(-1)))
    return kUsage;
  int method = kAutoMethod;
  if (const std::string *m = p.Value("--method"); m && !MethodCode(*m, method)) {
    Error(io, "import: unknown method \"" + *m + "\" (auto, lzw, jpeg, none or custom)");
    return kUsage;
  }
  int32_t factor = 3;
  if (const std::string *f = p.Value("--factor")) {
    if (!zev::TextToInt(*f, factor) || factor < 0 || factor > 100) {
      Error(io, "import: the factor must be a whole number from 0 to 100, not \"" + *f + "\"");
      return kUsage;
    }
  }
  zev::DuplicateKey onDuplicate = zev::DuplicateKey::Rename;
  if (const std::string *d = p.Value("--on-duplicate"); d && !DuplicateRule(*d, onDuplicate)) {
    Error(io, "import: --on-duplicate takes rename, replace or skip, not \"" + *d + "\"");
    return kUsage;
  }
  const bool allPages = p.Has("--all-pages");
  const std::string &db = p.operands[0];
  if (!Exists(db, io))
    return kFailed;
  const zev::TRezCheck check = zev::CheckRezFile(db);
  if (!check.sound) {
    Error(io, Explain(db, check.report));
    return kFailed;
  }

  // Every file that can be stored is; each one that cannot is reported, and
  // the exit code says whether any failed (as cp does with several sources).
  int failed = 0;
  std::vector<std::string> files;
  int skipped = 0;
  // The first operand is the database, so the sources start at the second.
  for (auto it = p.operands.begin() + 1; it != p.operands.end(); ++it) {
    std::error_code ec;
    const fs::file_status st = fs::status(*it, ec);
    if (ec || !fs::exists(st)) {
      Error(io, "cannot open " + *it + ": no such file or directory");
      ++failed;
    } else if (fs::is_directory(st)) {
      CollectDirectory(fs::absolute(*it).lexically_normal(), p.Has("--recursive"), files, skipped, io);
    } else if (!fs::is_regular_file(st) || ::access(it->c_str(), R_OK) != 0) {
      Error(io, "cannot read " + *it);
      ++failed;
    } else if (!zev::IsSupportedFile(*it)) {
      Error(io, *it + " is not a picture this program can store");
      ++failed;
    } else {
      // Made absolute and normalised by text alone, so "./a.png" and "a.png" give one path;
      // symbolic links are not resolved.
      files.push_back(fs::absolute(*it).lexically_normal().string());
    }
  }
  std::vector<std::string> existing;
  {
    // The database is open only inside this block. The keys are copied out, so the choice of keys
    // below works on a snapshot and the reader is gone before the queue starts.
    auto file = OpenForReading(db, io);
    if (!file)
      return kFailed;
    for (int i = 0; i < file->Count(); ++i)
      existing.push_back(file->ItemAt(i)->key);
  }
  auto inDatabase = [&existing](std::string_view key) {
    return std::any_of(existing.begin(), existing.end(), [key](const std::string &k) { return zev::EqualNoCase(k, key); });
  };

  std::vector<Source> sources;
  // The iterator returned is good only until `sources` changes, so callers use it at once or
  // search again.
  auto inBatch = [&sources](std::string_view key) {
    return std::find_if(sources.begin(), sources.end(), [key](const Source &s) { return zev::EqualNoCase(s.key, key); });
  };
  // Entries the database takes before it is full: a replaced entry keeps
  // its place.
  int room = zev::kDatabaseEntryLimit - static_cast<int>(existing.size());
  int refused = 0;
  int left = 0;  // left out on purpose (--on-duplicate skip)
  // Settles the final key of one file or page and appends it to `sources`. A key counts as taken
  // when the database or an earlier file of this run has it, ignoring case, and --on-duplicate
  // then decides. A skipped file raises `left`, which is no failure; one that finds no room raises
  // `refused`, which later counts as failed.
  auto add = [&](const std::string &path, int page, bool paged, std::string key) {
    const std::string shown = paged ? path + " page " + std::to_string(page + 1) : path;
    const bool taken = inDatabase(key) || inBatch(key) != sources.end();
    bool replaces = false;
    if (taken) {
      switch (onDuplicate) {
      case zev::DuplicateKey::Skip:
        ++left;
        std::fprintf(io.out, "skipped: %s (the key \"%s\" is taken)\n", shown.c_str(), DisplayText(key).c_str());
        return;
      case zev::DuplicateKey::Replace:
        // The batch is searched before the database: if an earlier file of this run already
        // claimed the key, that file is the one to give way.
        if (auto earlier = inBatch(key); earlier != sources.end()) {
          std::fprintf(io.out, "replaced: %s gives way to %s under \"%s\"\n", earlier->path.c_str(), shown.c_str(),
                       DisplayText(key).c_str());
          // Read before the erase, which invalidates `earlier`. The later file inherits whether
          // the key belongs to a stored entry.
          replaces = earlier->replaces;
          sources.erase(earlier);
          ++room;
        } else {
          // The stored spelling: the index tells keys apart byte by byte.
          key = *std::find_if(existing.begin(), existing.end(),
                              [&key](const std::string &k) { return zev::EqualNoCase(k, key); });
          replaces = true;
          std::fprintf(io.out, "replaces: %s takes the place of the entry \"%s\"\n", shown.c_str(),
                       DisplayText(key).c_str());
        }
        break;
      case zev::DuplicateKey::Rename: {
        // The test covers the database and the batch together, so two files of the same name in
        // one run cannot end up with the same new key.
        const std::string free = zev::FreeKey(key, [&](std::string_view k) { return inDatabase(k) || inBatch(k) != sources.end(); });
        std::fprintf(io.out, "renamed: %s is stored as \"%s\" (the key \"%s\" is taken)\n", shown.c_str(),
                     DisplayText(free).c_str(), DisplayText(key).c_str());
        key = free;
        break;
      }
      }
    }
    // Only an entry that adds to the database uses up room; one that replaces a stored entry goes
    // in even when the database is full.
    if (!replaces) {
      if (room <= 0) {
        ++refused;
        return;
      }
      --room;
    }
    sources.push_back({path, std::move(key), page, paged, replaces});
  };
  for (const auto &f : files) {
    const int pages = zev::ImportPageCount(f);
    if (pages > 1 && allPages) {
      for (int page = 0; page < pages; ++page)
        add(f, page, true, zev::PageKey(f, page + 1));
      continue;
    }
    if (pages > 1)
      std::fprintf(io.out, "%s: stored page 1 of %d (--all-pages stores every page as its own entry)\n", f.c_str(),
                   pages);
    add(f, 0, false, zev::ImportKey(f));
  }
  // An error only when there was nothing to do at all. If every file was skipped by
  // --on-duplicate, the run goes on, reports 0 of 0 and succeeds; if every file was refused, the
  // message about the full database follows below.
  if (sources.empty() && refused == 0 && left == 0) {
    if (failed == 0)
      Error(io, "no pictures to import" +
                    (skipped ? " (" + std::to_string(skipped) + " other files skipped)" : std::string()));
    else
      Error(io, "nothing was imported");
    return kFailed;
  }

  zev::SetDatabasePath(db);
  ImportCatalog catalog;
  int stored = 0;
  // Why an entry was not stored, by key, as the job tells it.
  std::map<std::string, std::string, std::less<>> reasons;
  // A file that cannot be packed or written leaves the queue; the others go on.
  auto *scripted = dynamic_cast<zev::ScriptedUi *>(&zev::Ui());
  // Only a ScriptedUi takes a policy; with another UI installed the cast gives null and its own
  // answers stand.
  if (scripted)
    scripted->SetPolicy([](std::string_view, std::string_view caption, unsigned style) {
      if (caption == "Compression Failed")
        return static_cast<int>(ZEV_IDIGNORE);
      return zev_default_answer(style);
    });
  if (!sources.empty()) {
    // The packing runs on a worker of every core; the reasons are kept under a lock.
    std::mutex reasonsLock;
    zev::TCompQueue queue(
        catalog,
        [&reasons, &reasonsLock](zev::TBitmapObj &object) {
          // Called from several workers at once, so the shared map is touched only under the lock,
          // while the slow packing runs outside it.
          const bool ok = zev::AccuComp(object, true);
          // A reason is noted on success too: the packed entry has yet to be written, and the text
          // is used only if the entry turns out not to be stored.
          std::string reason = ok ? "it could not be written into the database"
                                  : "it could not be packed: " + zev::LastDiagnostic();
          std::lock_guard lock(reasonsLock);
          reasons[object.ImageName] = std::move(reason);
          return ok;
        },
        zev::DefaultPackWorkers());
    for (const auto &s : sources) {
      auto object = std::make_shared<zev::TBitmapObj>(s.path);
      object->ImageName = s.key;
      // A page of its own: the job loads that page when its turn comes.
      if (s.paged)
        object->CurrentPage = static_cast<int16_t>(s.page + 1);
      // The automatic choice is resolved for each file here, so the marker -1 never reaches the
      // unsigned byte.
      object->Method = static_cast<uint8_t>(method == kAutoMethod ? zev::AutoMethodFor(s.path) : method);
      object->JpegFactor = static_cast<int16_t>(factor);
      // The summary and the list item must be made before StartCompress, which takes the object
      // over. The summary goes in under the same key that the result check searches for.
      catalog.infos.Insert(zev::MakeInfo(*object, true));
      catalog.listBox.push_back(s.key);
      queue.StartCompress(std::move(object));
    }
    if (!queue.Setup()) {
      Error(io, "cannot start the compression thread; nothing was imported");
      return kFailed;
    }
    LoopState state;
    state.queue = &queue;
    state.total = sources.size();
    state.err = io.err;
    state.bar = ::isatty(::fileno(io.err)) != 0;
    // Returns once LoopDone reports the end, so the results below are read after the queue has
    // drained or its thread has died.
    taskthreads_run_loop(TASKTHREADS_DEFAULT_TICK_BUDGET_US, 0, &LoopDone, &state, 0);
    if (state.bar) {
      // Forgetting the last count forces a final redraw even if it has not changed; the newline
      // then leaves the bar's line before messages are printed.
      state.lastDrawn = static_cast<size_t>(-1);
      DrawBar(state);
      std::fputc('\n', io.err);
    }
  }
  if (scripted)
    scripted->SetPolicy(nullptr);
  const std::string writeFailure = zev::TRezFile::LatestFailure();
  for (const auto &s : sources) {
    // A missing summary, or one still marked as working, means the entry did not get stored.
    const zev::TInfoObj *info = catalog.infos.FindInfo(s.key);
    if (info && !info->Working()) {
      ++stored;
      continue;
    }
    ++failed;
    // The packing callback notes a reason each time it runs. A key without one never got that far,
    // so the failure is put down to reading the file.
    const auto why = reasons.find(s.key);
    const std::string shown = s.paged ? s.path + " page " + std::to_string(s.page + 1) : s.path;
    const std::string unread = zev::IsClipFile(s.path)
                                   ? "it could not be opened as a clip: no decoder for it, or the file is damaged"
                                   : "it could not be read as a picture";
    Error(io, "not stored: " + shown + " (" + (why != reasons.end() ? why->second : unread) + ")");
  }
  if (stored < static_cast<int>(sources.size()) && !writeFailure.empty())
    Error(io, writeFailure);
  if (refused > 0) {
    Error(io, std::string(zev::kDatabaseFullText) + ": " + std::to_string(stored) + " stored, " +
                  std::to_string(refused) + " not stored");
    failed += refused;
  }
  // Files refused for lack of room count here, unreadable and skipped ones do not: 10 queued with
  // 9 stored and 2 refused prints "imported 9 of 12" and leaves at least 3 in `failed`.
  const size_t total = sources.size() + static_cast<size_t>(refused);
  std::fprintf(io.out, "imported %d of %zu %s into %s", stored, total, total == 1 ? "picture" : "pictures",
               db.c_str());
  if (skipped)
    std::fprintf(io.out, " (%d other %s skipped)", skipped, skipped == 1 ? "file" : "files");
  std::fputc('\n', io.out);
  return failed == 0 ? kOk : kFailed;
}

}  // namespace zevcli
