// Shared by the displayed-entry and status-window tests: a private scratch
// directory, pictures and databases made by code, a stand-in catalog window
// that implements what the displayed entry and the queue need of it, and a
// scripted seam that also draws the compression calls into a status window.
#ifndef ZEV_CATALOG_TESTS_TST_QUEUE_FIXTURE_H
#define ZEV_CATALOG_TESTS_TST_QUEUE_FIXTURE_H

#include <QDir>
#include <QTemporaryDir>
#include <QWidget>

#include <zevimg/zevimg.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "zev/catalog/comp_dlg.h"
#include "zev/catalog/displayed_entry.h"
#include "zev/objects/accucomp.h"
#include "zev/objects/bitmap_obj.h"
#include "zev/objects/comp_queue.h"
#include "zev/store/info_obj.h"
#include "zev/store/registry.h"
#include "zev/store/rez_file.h"
#include "zev/store/rez_session.h"
#include "zev/support/text_routines.h"
#include "zev/support/ui_seam.h"

namespace zev::testing {

// A scratch directory of its own and the entry types registered, for the
// whole test program.
class Environment {
public:
  Environment() {
    ::setenv("ZEVPIX_SCRATCH_DIR", QDir(dir_.path()).filePath("scratch").toUtf8().constData(), 1);
    QDir(dir_.path()).mkpath("scratch");
    StreamTypes().ClearForTests();
    RegisterObjectTypes();
  }
  std::string Path(const std::string &name) const {
    return QDir(dir_.path()).filePath(QString::fromStdString(name)).toStdString();
  }

private:
  QTemporaryDir dir_;
};

// A 24-bit picture file of `width` x `height` whose colours depend on `shade`.
inline std::string WritePicture(const std::string &path, int width, int height, int format = ZEVIMG_DIB,
                                int shade = 0) {
  std::vector<uint8_t> pixels(static_cast<size_t>(width) * 3 * static_cast<size_t>(height));
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      uint8_t *p = &pixels[(static_cast<size_t>(y) * width + x) * 3];
      p[0] = static_cast<uint8_t>(x * 3 + shade);
      p[1] = static_cast<uint8_t>(y * 5 + shade);
      p[2] = static_cast<uint8_t>(shade * 7);
    }
  const int16_t handle =
      zevimg_from_pixels(width, height, 24, pixels.data(), static_cast<size_t>(width) * 3, nullptr, 0);
  if (handle < 0)
    return {};
  const int saved = zevimg_save(handle, path.c_str(), format);
  zevimg_delete(handle);
  return saved < 0 ? std::string() : path;
}

inline std::vector<uint8_t> ReadBytes(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// Joins single-page little-endian TIFF files into one multi-page file: each
// later file's offsets are moved by where it lands, and the directories are
// chained in order.
inline bool JoinTiffPages(const std::vector<std::string> &pages, const std::string &target) {
  auto u16 = [](const std::vector<uint8_t> &b, size_t at) { return static_cast<uint32_t>(b[at] | b[at + 1] << 8); };
  auto u32 = [](const std::vector<uint8_t> &b, size_t at) {
    return static_cast<uint32_t>(b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<uint32_t>(b[at + 3]) << 24);
  };
  auto put16 = [](std::vector<uint8_t> &b, size_t at, uint32_t v) {
    b[at] = static_cast<uint8_t>(v);
    b[at + 1] = static_cast<uint8_t>(v >> 8);
  };
  auto put32 = [](std::vector<uint8_t> &b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i)
      b[at + i] = static_cast<uint8_t>(v >> (8 * i));
  };
  static constexpr int kTypeSize[] = {0, 1, 1, 2, 4, 8, 1, 1, 2, 4, 8, 4, 8};
  std::vector<uint8_t> out;
  size_t lastNext = 0;
  for (const std::string &page : pages) {
    std::vector<uint8_t> b = ReadBytes(page);
    if (b.size() < 8 || b[0] != 'I' || b[1] != 'I')
      return false;
    if (out.size() % 2)
      out.push_back(0);
    const auto shift = static_cast<uint32_t>(out.size());
    const uint32_t ifd = u32(b, 4);
    const uint32_t n = u16(b, ifd);
    for (uint32_t e = 0; e < n; ++e) {
      const size_t at = ifd + 2 + 12 * e;
      const uint32_t tag = u16(b, at), type = u16(b, at + 2), count = u32(b, at + 4);
      const uint32_t size = (type < 13 ? kTypeSize[type] : 1) * count;
      const bool offsets = tag == 273 || tag == 324;
      const uint32_t valueAt = size > 4 ? u32(b, at + 8) : static_cast<uint32_t>(at + 8);
      if (offsets && shift != 0)
        for (uint32_t i = 0; i < count; ++i) {
          if (type == 3)
            put16(b, valueAt + 2 * i, u16(b, valueAt + 2 * i) + shift);
          else
            put32(b, valueAt + 4 * i, u32(b, valueAt + 4 * i) + shift);
        }
      if (size > 4)
        put32(b, at + 8, u32(b, at + 8) + shift);
    }
    const size_t next = ifd + 2 + 12 * n;
    put32(b, next, 0);
    if (out.empty()) {
      out = b;
    } else {
      put32(out, lastNext, ifd + shift);
      out.insert(out.end(), b.begin(), b.end());
    }
    lastNext = next + shift;
  }
  std::ofstream(target, std::ios::binary).write(reinterpret_cast<const char *>(out.data()),
                                                static_cast<std::streamsize>(out.size()));
  return true;
}

// Stores the picture file under `key` (LZW) with `note` into `db`.
inline bool StoreEntry(const std::string &db, const std::string &picture, const std::string &key,
                       const std::string &note) {
  TBitmapObj object(picture);
  if (object.LoadPage(picture, 0, false) != 1)
    return false;
  object.ImageName = key;
  object.Method = kMethodLzw;
  object.Note = note;
  if (!AccuComp(object, true))
    return false;
  SetDatabasePath(db);
  if (!OpenRezFile())
    return false;
  const bool ok = CurrentRezFile()->Put(object, key) && CurrentRezFile()->Flush();
  return CloseRezFile() && ok;
}

// The stored entry of `key` in the current database, with its payload.
inline std::unique_ptr<TBitmapObj> ReadEntry(const std::string &key) {
  if (!OpenRezFile())
    return nullptr;
  std::unique_ptr<TBitmapObj> object;
  {
    TSummaryOnlyScope full(false);
    auto got = CurrentRezFile()->Get(key);
    if (auto *entry = dynamic_cast<TBitmapObj *>(got.get())) {
      got.release();
      object.reset(entry);
    }
  }
  CloseRezFile();
  return object;
}

// The catalog window as the displayed entry and the queue see it.
class FakeCatalog : public QWidget, public TCompCatalog, public DisplayedEntryHost {
public:
  explicit FakeCatalog(TCompQueue::Packer packer = {}, bool withQueue = true) {
    entry = std::make_unique<zev::DisplayedEntry>(*this);
    if (withQueue)
      comp = new TCompDlg(*this, this, std::move(packer));
  }
  ~FakeCatalog() override {
    delete comp;  // ends the thread while this object is still whole
    comp = nullptr;
    entry.reset();
  }

  // The listed summaries and list keys of stored entries of the database.
  void ListDatabase() {
    if (!OpenRezFile())
      return;
    TRezFile *file = CurrentRezFile();
    for (int i = 0; i < file->Count(); ++i) {
      TSummaryOnlyScope summary(true);
      auto got = file->Get(file->KeyAt(i));
      if (auto *o = dynamic_cast<TBitmapObj *>(got.get()))
        infos.Insert(MakeInfo(*o, false));
    }
    CloseRezFile();
    RebuildList(false);
  }

  // ---- TCompCatalog ----
  TInfoList &InfoList() override { return infos; }
  TBitmapObj *DisplayedEntry() override { return entry ? entry->SlideObj() : nullptr; }
  void RemoveListKey(const std::string &key) override {
    for (auto it = keys.begin(); it != keys.end(); ++it)
      if (EqualIgnoringAsciiCase(*it, key)) {
        keys.erase(it);
        return;
      }
  }
  void InvalidateList() override { ++repaintsOfList; }
  void DisplayedEntryStored(const std::string &key) override {
    stored.push_back(key);
    ShowInfo(&key);
  }

  // ---- DisplayedEntryHost ----
  TCompQueue *compressionQueue() const override { return comp ? &comp->Queue() : nullptr; }
  std::string NoteText() const override { return note; }
  void SetNoteText(const std::string &text) override { note = text; }
  bool NoteModified() const override { return noteModified; }
  void SetNoteModified(bool modified) override { noteModified = modified; }
  void RepaintSlide() override { ++slideRepaints; }
  void ShowInfo(const std::string *key) override { infoShown.push_back(key ? *key : std::string("<cleared>")); }
  std::string SelectedKey() const override { return selected; }
  bool SelectKey(std::string_view key) override {
    selected = std::string(key);
    return true;
  }
  void RebuildList(bool resort) override { keys = infos.Rebuild(resort); }
  void UpdateImageCount() override { ++imageCounts; }
  void MarkModified() override { modified = true; }
  QWidget *DialogParent() override { return this; }

  // Types the note as the user would.
  void Type(const std::string &text) {
    note = text;
    noteModified = true;
  }

  std::unique_ptr<zev::DisplayedEntry> entry;
  TCompDlg *comp = nullptr;
  TInfoList infos;
  std::vector<std::string> keys, stored, infoShown;
  std::string note, selected;
  bool noteModified = false, modified = false;
  int slideRepaints = 0, repaintsOfList = 0, imageCounts = 0;
};

// A scripted seam whose compression calls also reach a status window, as
// the program's Qt seam forwards them.
class ForwardingUi : public ScriptedUi {
public:
  CompressionUiTarget *target = nullptr;
  void SetCompressionText(CompressionText which, std::string_view text) override {
    ScriptedUi::SetCompressionText(which, text);
    if (target)
      target->SetCompressionText(which, text);
  }
  void SetCompressionPie(int32_t maximum, int32_t value) override {
    ScriptedUi::SetCompressionPie(maximum, value);
    if (target)
      target->SetCompressionPie(maximum, value);
  }
  void SetCompressionBar(int32_t maximum, int32_t value) override {
    ScriptedUi::SetCompressionBar(maximum, value);
    if (target)
      target->SetCompressionBar(maximum, value);
  }
  void SetCompressionQueue(const std::vector<std::string> &keys) override {
    ScriptedUi::SetCompressionQueue(keys);
    if (target)
      target->SetCompressionQueue(keys);
  }
  void ShowCompressionWindow(bool visible) override {
    ScriptedUi::ShowCompressionWindow(visible);
    if (target)
      target->ShowCompressionWindow(visible);
  }
};

}  // namespace zev::testing

#endif  // ZEV_CATALOG_TESTS_TST_QUEUE_FIXTURE_H
