// import: picture files become entries through the compression queue and its
// cooperative thread, exactly as a batch import of the catalog, with a
// progress bar when standard error is a terminal.
#include "cli_common.h"
#include "display_text.h"
#include "runners.h"

#include <taskthreads/taskthreads.h>
#include <zev/objects/bitmap_obj.h>
#include <zev/objects/comp_queue.h>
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
#include <system_error>
#include <unistd.h>

namespace zevcli {

namespace {

namespace fs = std::filesystem;

constexpr size_t kKeyBytes = 24;

// The catalog as the queue sees it during an import: the new entries'
// summaries and list items; nothing is displayed.
class ImportCatalog final : public zev::TCompCatalog {
public:
  zev::TInfoList &InfoList() override { return infos; }
  zev::TBitmapObj *DisplayedEntry() override { return nullptr; }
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

struct Source {
  std::string path, key;
};

bool MethodCode(const std::string &name, uint8_t &method) {
  static const std::map<std::string, uint8_t> kMethods{
      {"lzw", zev::kMethodLzw}, {"jpeg", zev::kMethodJpegFactor}, {"none", zev::kMethodNone}, {"custom", zev::kMethodCustom}};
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

// Files a directory contributes: the pictures the image library knows, in
// name order; others are skipped and counted.
void CollectDirectory(const fs::path &dir, bool recursive, std::vector<std::string> &files, int &skipped, Io &io) {
  std::vector<std::string> found;
  std::error_code ec;
  auto take = [&](const fs::directory_entry &e) {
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
  std::sort(found.begin(), found.end());
  for (auto &f : found) {
    if (zevimg_identify(f.c_str()) >= ZEVIMG_NOT_A_PICTURE) {
      ++skipped;
      continue;
    }
    files.push_back(std::move(f));
  }
}

struct LoopState {
  zev::TCompQueue *queue = nullptr;
  size_t total = 0;
  bool bar = false;
  FILE *err = nullptr;
  size_t lastDrawn = static_cast<size_t>(-1);
};

void DrawBar(LoopState &s) {
  const size_t done = s.total - std::min(s.total, s.queue->Count());
  if (done == s.lastDrawn)
    return;
  s.lastDrawn = done;
  constexpr size_t kWidth = 30;
  const size_t filled = s.total ? done * kWidth / s.total : kWidth;
  std::string bar(filled, '#');
  bar.resize(kWidth, '.');
  std::string key = s.queue->Count() ? s.queue->At(0)->ImageName : std::string();
  key = DisplayText(key);
  std::fprintf(s.err, "\r[%s] %zu/%zu %-24.24s", bar.c_str(), done, s.total, key.c_str());
  std::fflush(s.err);
}

int LoopDone(void *user) {
  auto &s = *static_cast<LoopState *>(user);
  if (s.bar)
    DrawBar(s);
  return (s.queue->Idle() && s.queue->Count() == 0) || !s.queue->ThreadAlive();
}

}  // namespace

int RunImport(std::span<const std::string> args, Io &io) {
  const Command &cmd = *FindCommand("import");
  const Parsed p = Parse(args, {"--method", "--factor"});
  if (!Expect(cmd, p, {"--method", "--factor", "--recursive"}, io, 2, static_cast<size_t>(-1)))
    return kUsage;
  uint8_t method = zev::kMethodLzw;
  if (const std::string *m = p.Value("--method"); m && !MethodCode(*m, method)) {
    Error(io, "import: unknown method \"" + *m + "\" (lzw, jpeg, none or custom)");
    return kUsage;
  }
  int32_t factor = 3;
  if (const std::string *f = p.Value("--factor")) {
    if (!zev::TextToInt(*f, factor) || factor < 0 || factor > 100) {
      Error(io, "import: the factor must be a whole number from 0 to 100, not \"" + *f + "\"");
      return kUsage;
    }
  }
  const std::string &db = p.operands[0];
  if (!Exists(db, io))
    return kFailed;
  const zev::TRezCheck check = zev::CheckRezFile(db);
  if (!check.sound) {
    Error(io, Explain(db, check.report));
    return kFailed;
  }

  // Everything is checked before the first entry is stored.
  std::vector<std::string> files;
  int skipped = 0;
  bool bad = false;
  for (auto it = p.operands.begin() + 1; it != p.operands.end(); ++it) {
    std::error_code ec;
    const fs::file_status st = fs::status(*it, ec);
    if (ec || !fs::exists(st)) {
      Error(io, "cannot open " + *it + ": no such file or directory");
      bad = true;
    } else if (fs::is_directory(st)) {
      CollectDirectory(fs::absolute(*it).lexically_normal(), p.Has("--recursive"), files, skipped, io);
    } else if (!fs::is_regular_file(st) || ::access(it->c_str(), R_OK) != 0) {
      Error(io, "cannot read " + *it);
      bad = true;
    } else if (zevimg_identify(it->c_str()) >= ZEVIMG_NOT_A_PICTURE) {
      Error(io, *it + " is not a picture this program can store");
      bad = true;
    } else {
      files.push_back(fs::absolute(*it).lexically_normal().string());
    }
  }
  std::vector<std::string> existing;
  {
    auto file = OpenForReading(db, io);
    if (!file)
      return kFailed;
    for (int i = 0; i < file->Count(); ++i)
      existing.push_back(file->ItemAt(i)->key);
  }
  std::vector<Source> sources;
  for (const auto &f : files) {
    // The key is the file's name, cut to the stored key field.
    const std::string key(zev::CutUtf8(zev::FileNamePart(f), kKeyBytes));
    auto same = [&key](const std::string &k) { return zev::EqualNoCase(k, key); };
    if (std::any_of(existing.begin(), existing.end(), same)) {
      Error(io, "the key \"" + DisplayText(key) + "\" of " + f + " is in the database already");
      bad = true;
    } else if (std::any_of(sources.begin(), sources.end(), [&](const Source &s) { return same(s.key); })) {
      Error(io, "the key \"" + DisplayText(key) + "\" of " + f + " is given by another file of this import");
      bad = true;
    } else {
      sources.push_back({f, key});
    }
  }
  if (bad) {
    Error(io, "nothing was imported");
    return kFailed;
  }
  if (sources.empty()) {
    Error(io, "no pictures to import" + (skipped ? " (" + std::to_string(skipped) + " other files skipped)" : std::string()));
    return kFailed;
  }

  zev::SetDatabasePath(db);
  ImportCatalog catalog;
  int stored = 0;
  {
    zev::TCompQueue queue(catalog);
    for (const auto &s : sources) {
      auto object = std::make_shared<zev::TBitmapObj>(s.path);
      object->ImageName = s.key;
      object->Method = method;
      object->JpegFactor = static_cast<int16_t>(factor);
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
    taskthreads_run_loop(TASKTHREADS_DEFAULT_TICK_BUDGET_US, 0, &LoopDone, &state, 0);
    if (state.bar) {
      state.lastDrawn = static_cast<size_t>(-1);
      DrawBar(state);
      std::fputc('\n', io.err);
    }
  }
  const std::string writeFailure = zev::TRezFile::LatestFailure();
  for (const auto &s : sources) {
    const zev::TInfoObj *info = catalog.infos.FindInfo(s.key);
    if (info && !info->Working())
      ++stored;
    else
      Error(io, "not stored: " + s.path +
                    (writeFailure.empty() ? " (it could not be read or packed)" : " (it could not be read, packed or stored)"));
  }
  if (static_cast<size_t>(stored) != sources.size() && !writeFailure.empty())
    Error(io, writeFailure);
  std::fprintf(io.out, "imported %d of %zu %s into %s", stored, sources.size(),
               sources.size() == 1 ? "picture" : "pictures", db.c_str());
  if (skipped)
    std::fprintf(io.out, " (%d other %s skipped)", skipped, skipped == 1 ? "file" : "files");
  std::fputc('\n', io.out);
  return static_cast<size_t>(stored) == sources.size() ? kOk : kFailed;
}

}  // namespace zevcli
