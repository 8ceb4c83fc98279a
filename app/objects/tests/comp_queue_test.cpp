// The compression queue and its job, headless: queue order, the abort
// question, the delete commands, the failure question, the put into the
// database and the catalog's displayed entry.
#include <gtest/gtest.h>

#include <taskthreads/taskthreads.h>
#include <zevimg/zevimg.h>

#include <QByteArray>
#include <QRect>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <thread>

#include <gdi/writer.h>

#include "picture_fixture.h"
#include "zev/objects/accucomp.h"
#include "zev/objects/bitmap_obj.h"
#include "zev/objects/comp_queue.h"
#include "zev/store/info_obj.h"
#include "zev/store/rez_file.h"
#include "zev/store/rez_session.h"
#include "zev/support/scratch.h"
#include "zev/support/text_routines.h"
#include "zev/support/ui_seam.h"

namespace zev {
namespace {

// The catalog as the queue sees it: summaries, the list box of keys and the
// displayed entry (held by the catalog's own reference).
class FakeCatalog final : public TCompCatalog {
public:
  TInfoList &InfoList() override { return infos; }
  TBitmapObj *DisplayedEntry() override { return slide.get(); }
  void RemoveListKey(const std::string &key) override {
    for (auto it = listBox.begin(); it != listBox.end(); ++it)
      if (EqualIgnoringAsciiCase(*it, key)) {
        listBox.erase(it);
        return;
      }
  }
  void InvalidateList() override { ++repaints; }
  void DisplayedEntryStored(const std::string &key) override { storedNotes.push_back(key); }

  // What SaveSlide does before StartCompress: a working summary and a list item.
  void Enqueue(const std::shared_ptr<TBitmapObj> &o) {
    infos.Insert(MakeInfo(*o, true));
    listBox.push_back(o->ImageName);
  }

  void Reset() {
    infos.Clear();
    listBox.clear();
    slide.reset();
    storedNotes.clear();
    repaints = 0;
  }

  TInfoList infos;
  std::vector<std::string> listBox;
  std::shared_ptr<TBitmapObj> slide;
  std::vector<std::string> storedNotes;
  int repaints = 0;
};

// A packer that reports progress and yields `steps` times before the real
// packing, and fails for chosen keys (once, or every time).
struct ScriptedPacker {
  int steps = 3;
  std::set<std::string> failOnce, failAlways;
  std::vector<std::string> calls;

  TCompQueue::Packer Make() {
    return [this](TBitmapObj &o) {
      calls.push_back(o.ImageName);
      for (int i = 0; i < steps; ++i) {
        UpdateProc(static_cast<uint16_t>(i));
        if (YIELDTHREAD() == TASKTHREADS_YIELD_END)
          EXITTHREAD();
      }
      if (failAlways.count(o.ImageName) || failOnce.erase(o.ImageName))
        return false;
      return AccuComp(o, true);
    };
  }
};

std::string FileBytes(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

class CompQueueTest : public ::testing::Test {
protected:
  void SetUp() override {
    InstallUi(&ui);
    db = test::TempPath(std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + ".bif");
    NewDatabase();
    SetDatabasePath(db);
  }
  // A new database is an empty file until its first entry is stored.
  void NewDatabase() {
    std::filesystem::remove(db);
    std::ofstream(db, std::ios::binary).flush();
  }
  void TearDown() override {
    queue.reset();
    if (CurrentRezFile())
      CloseRezFile();
    SetDatabasePath("");
    InstallUi(nullptr);
  }

  // A loaded 24-bit picture entry under `key`.
  std::shared_ptr<TBitmapObj> Picture(const std::string &key, uint8_t method = kMethodLzw) {
    const std::string path = test::WritePictureFile(24, 48, 32, key + ".bmp", ZEVIMG_DIB);
    auto o = std::make_shared<TBitmapObj>(path);
    EXPECT_EQ(o->LoadPage(path, 0, false), 1);
    o->ImageName = key;
    o->Method = method;
    return o;
  }

  void MakeQueue(TCompQueue::Packer packer = {}, unsigned workers = 0) {
    queue = std::make_unique<TCompQueue>(catalog, std::move(packer), workers);
  }

  void Queue(const std::shared_ptr<TBitmapObj> &o) {
    catalog.Enqueue(o);
    ASSERT_TRUE(queue->StartCompress(o));
  }

  std::vector<std::string> QueueKeys() const {
    std::vector<std::string> keys;
    for (size_t i = 0; i < queue->Count(); ++i)
      keys.push_back(queue->At(i)->ImageName);
    return keys;
  }

  // One scheduling pass: the job runs to its next yield.
  void Step(int passes = 1) {
    for (int i = 0; i < passes; ++i)
      taskthreads_on_tick(0);
  }
  // Runs the job until the queue is worked off (bounded; a job waiting for
  // its workers takes many short turns).
  void RunUntilIdle() {
    for (int i = 0; i < 20000 && !(queue->Idle() && queue->Count() == 0); ++i)
      taskthreads_on_tick(0);
    ASSERT_TRUE(queue->Idle());
  }

  std::vector<std::string> StoredKeys() {
    std::vector<std::string> keys;
    auto f = TRezFile::Open(db, TSafeStream::Mode::ReadOnly, TRezRecovery::ReportOnly);
    if (!f)
      return keys;
    for (int i = 0; i < f->Count(); ++i)
      keys.push_back(f->KeyAt(i));
    return keys;
  }

  const std::string &Text(CompressionText which) const {
    return ui.CompressionState().texts[static_cast<size_t>(which)];
  }

  ScriptedUi ui;
  FakeCatalog catalog;
  std::unique_ptr<TCompQueue> queue;
  std::string db;
};

TEST_F(CompQueueTest, UncompressedEntriesJumpToIndexOne) {
  MakeQueue();
  EXPECT_FALSE(queue->StartCompress(nullptr));
  const struct {
    const char *key;
    uint8_t method;
  } order[] = {{"first", kMethodLzw}, {"second", kMethodNone}, {"third", kMethodNone}, {"fourth", kMethodJpegFactor}};
  for (const auto &o : order)
    Queue(Picture(o.key, o.method));
  EXPECT_EQ(QueueKeys(), (std::vector<std::string>{"first", "third", "second", "fourth"}));
  // The list shows the waiting entries; item 0 is in the name text.
  EXPECT_EQ(queue->ListKeys(), (std::vector<std::string>{"third", "second", "fourth"}));
  EXPECT_EQ(ui.CompressionState().queue, queue->ListKeys());
  EXPECT_EQ(Text(CompressionText::Name), "first");
  EXPECT_EQ(Text(CompressionText::Pending), "3 pending");
  EXPECT_NE(queue->FindJob("THIRD"), nullptr);
  EXPECT_EQ(queue->FindJob("fifth"), nullptr);
  EXPECT_FALSE(queue->CanClose());
  EXPECT_TRUE(ui.CompressionState().visible);
}

TEST_F(CompQueueTest, JobStoresEveryEntryAndReplacesItsSummary) {
  MakeQueue();
  ASSERT_TRUE(queue->Setup());
  EXPECT_TRUE(queue->CanClose());
  for (const char *key : {"alpha", "beta"})
    Queue(Picture(key));
  // A batch entry that is not loaded yet, and one whose file is gone.
  const std::string path = test::WritePictureFile(8, 40, 30, "gamma.bmp", ZEVIMG_DIB);
  auto gamma = std::make_shared<TBitmapObj>(path);
  gamma->ImageName = "gamma";
  gamma->Method = kMethodLzw;
  ASSERT_FALSE(gamma->IsLoaded);
  Queue(gamma);
  auto gone = std::make_shared<TBitmapObj>(test::TempPath("missing.bmp"));
  gone->ImageName = "missing";
  gone->Method = kMethodLzw;
  Queue(gone);

  RunUntilIdle();
  EXPECT_EQ(StoredKeys(), (std::vector<std::string>{"alpha", "beta", "gamma"}));
  EXPECT_TRUE(ui.Boxes().empty()) << "a file that cannot be loaded leaves quietly";
  ASSERT_EQ(catalog.infos.Count(), 3);
  int64_t stored = 0;
  for (int i = 0; i < catalog.infos.Count(); ++i) {
    EXPECT_FALSE(catalog.infos.At(i)->Working());
    EXPECT_GT(catalog.infos.At(i)->StoredSize(), 0);
    stored += catalog.infos.At(i)->StoredSize();
  }
  EXPECT_EQ(catalog.listBox, (std::vector<std::string>{"alpha", "beta", "gamma"}));
  EXPECT_EQ(Text(CompressionText::Bytes), std::to_string(stored) + " bytes");
  EXPECT_EQ(Text(CompressionText::Status), "idle...");
  EXPECT_EQ(Text(CompressionText::Pending), "0 pending");
  EXPECT_EQ(catalog.repaints, 3);
  EXPECT_EQ(CurrentRezFile(), nullptr) << "every put is one bracket";
  // The stored entries come back as pictures.
  auto f = TRezFile::Open(db, TSafeStream::Mode::ReadOnly, TRezRecovery::ReportOnly);
  ASSERT_TRUE(f);
  auto back = std::unique_ptr<TBitmapObj>(dynamic_cast<TBitmapObj *>(f->Get("gamma").release()));
  ASSERT_TRUE(back);
  EXPECT_TRUE(back->AccuComp(false));
  EXPECT_EQ(back->Width(), 40);
}

TEST_F(CompQueueTest, AbortAtTheNextProgressReportAndResume) {
  ScriptedPacker packer;
  packer.steps = 4;
  MakeQueue(packer.Make());
  ASSERT_TRUE(queue->Setup());
  auto first = Picture("first"), second = Picture("second");
  Queue(first);
  Queue(second);
  Step(3);  // picked up, past the load yield, inside the packer
  ASSERT_TRUE(queue->Busy());
  ASSERT_TRUE(first->InQueue);
  queue->AbortOrResume();
  EXPECT_TRUE(queue->AbortRequested());
  EXPECT_TRUE(ui.Boxes().empty()) << "the question waits for the next progress report";

  ui.QueueAnswer(ZEV_IDYES);
  Step();
  ASSERT_EQ(ui.Boxes().size(), 1u);
  EXPECT_EQ(ui.Boxes()[0].caption, "Abort compressing current file!");
  EXPECT_EQ(ui.Boxes()[0].text, "Are you sure?");
  EXPECT_FALSE(queue->ThreadAlive());
  EXPECT_EQ(QueueKeys(), (std::vector<std::string>{"second"}));
  EXPECT_TRUE(first->IsNew);
  EXPECT_TRUE(first->IsChanged);
  EXPECT_EQ(first->Method, kMethodNone);
  EXPECT_EQ(first->DataSize, 0);
  EXPECT_EQ(catalog.infos.FindInfo("first"), nullptr);
  EXPECT_EQ(catalog.listBox, (std::vector<std::string>{"second"}));
  EXPECT_EQ(Text(CompressionText::Status), "aborted...");
  EXPECT_EQ(Text(CompressionText::AbortButton), "Push to Resume");
  EXPECT_FALSE(queue->AbortRequested());

  Step(5);
  EXPECT_EQ(QueueKeys(), (std::vector<std::string>{"second"})) << "nothing runs until resumed";
  queue->AbortOrResume();
  EXPECT_EQ(Text(CompressionText::AbortButton), "Abort Current Image");
  RunUntilIdle();
  EXPECT_EQ(StoredKeys(), (std::vector<std::string>{"second"}));
}

TEST_F(CompQueueTest, AbortQuestionAnsweredNoGoesOn) {
  ScriptedPacker packer;
  MakeQueue(packer.Make());
  ASSERT_TRUE(queue->Setup());
  Queue(Picture("kept"));
  Step(3);
  queue->AbortOrResume();
  ui.QueueAnswer(ZEV_IDNO);
  RunUntilIdle();
  ASSERT_EQ(ui.Boxes().size(), 1u);
  EXPECT_FALSE(queue->AbortRequested());
  EXPECT_TRUE(queue->ThreadAlive());
  EXPECT_EQ(StoredKeys(), (std::vector<std::string>{"kept"}));
}

TEST_F(CompQueueTest, DeleteCommandsLeaveTheObjectWorkedOn) {
  ScriptedPacker packer;
  packer.steps = 50;
  MakeQueue(packer.Make());
  ASSERT_TRUE(queue->Setup());
  for (const char *key : {"one", "two", "three", "four"})
    Queue(Picture(key));
  Step(3);
  ASSERT_TRUE(queue->At(0)->InQueue);
  ASSERT_EQ(queue->ListKeys(), (std::vector<std::string>{"two", "three", "four"}));

  // Delete of list item 1 ("three"): No keeps it, Yes removes it.
  ui.QueueAnswers({ZEV_IDNO, ZEV_IDYES});
  EXPECT_FALSE(queue->Delete(1));
  EXPECT_EQ(queue->Count(), 4u);
  EXPECT_TRUE(queue->Delete(1));
  EXPECT_EQ(QueueKeys(), (std::vector<std::string>{"one", "two", "four"}));
  EXPECT_EQ(ui.Boxes().back().caption, "Delete.");

  ui.QueueAnswer(ZEV_IDYES);
  EXPECT_TRUE(queue->DeleteAll());
  EXPECT_EQ(ui.Boxes().back().caption, "Delete ALL!");
  EXPECT_EQ(QueueKeys(), (std::vector<std::string>{"one"}));
  EXPECT_TRUE(queue->ListKeys().empty());
  EXPECT_EQ(catalog.listBox, (std::vector<std::string>{"one"}));
  EXPECT_EQ(catalog.infos.Count(), 1);
  EXPECT_FALSE(queue->DeleteAll()) << "nothing listed: no question";
  RunUntilIdle();
  EXPECT_EQ(StoredKeys(), (std::vector<std::string>{"one"}));
}

TEST_F(CompQueueTest, FailedPackingQuestion) {
  const struct {
    int answer;
    bool failOnce;
    std::vector<std::string> stored, listed;
  } cases[] = {
      {ZEV_IDABORT, false, {}, {}},
      {ZEV_IDIGNORE, false, {"a", "c"}, {"a", "c"}},
      {ZEV_IDRETRY, true, {"a", "b", "c"}, {"a", "b", "c"}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.answer);
    NewDatabase();
    catalog.Reset();
    ui.ClearRecords();
    ScriptedPacker packer;
    packer.steps = 1;
    (c.failOnce ? packer.failOnce : packer.failAlways).insert("b");
    MakeQueue(packer.Make());
    ASSERT_TRUE(queue->Setup());
    // "b" is worked on first; "a" and "c" wait behind it.
    for (const char *key : {"b", "a", "c"})
      Queue(Picture(key));
    ui.QueueAnswer(c.answer);
    RunUntilIdle();
    ASSERT_EQ(ui.Boxes().size(), 1u);
    EXPECT_EQ(ui.Boxes()[0].caption, "Compression Failed");
    EXPECT_EQ(ui.Boxes()[0].text, "Could be a \"big\" problem...");
    EXPECT_EQ(ui.Boxes()[0].style & ZEV_MB_TYPEMASK, unsigned(ZEV_MB_ABORTRETRYIGNORE));
    EXPECT_EQ(StoredKeys(), c.stored);
    auto listed = catalog.listBox;
    std::sort(listed.begin(), listed.end());
    EXPECT_EQ(listed, c.listed);
    EXPECT_EQ(catalog.infos.Count(), static_cast<int>(c.listed.size()));
    EXPECT_EQ(queue->Count(), 0u);
    EXPECT_EQ(std::count(packer.calls.begin(), packer.calls.end(), "b"), c.answer == ZEV_IDRETRY ? 2 : 1);
    queue.reset();
  }
}

TEST_F(CompQueueTest, DisplayedEntryIsNeverReleased) {
  ScriptedPacker packer;
  packer.steps = 1;
  packer.failAlways.insert("shown-failing");
  MakeQueue(packer.Make());
  ASSERT_TRUE(queue->Setup());

  // Stored while displayed: the catalog is told and keeps its object.
  catalog.slide = Picture("shown");
  std::weak_ptr<TBitmapObj> shown = catalog.slide;
  Queue(catalog.slide);
  RunUntilIdle();
  EXPECT_EQ(catalog.storedNotes, (std::vector<std::string>{"shown"}));
  ASSERT_FALSE(shown.expired());
  EXPECT_EQ(catalog.slide.get(), shown.lock().get());
  EXPECT_FALSE(catalog.slide->IsNew);
  EXPECT_GT(catalog.slide->DataSize, 0);
  EXPECT_GE(catalog.slide->AccuHandle, 0) << "the displayed picture is still there";

  // Failing while displayed (Ignore): out of the queue, still the catalog's.
  catalog.slide = Picture("shown-failing");
  shown = catalog.slide;
  Queue(catalog.slide);
  ui.QueueAnswer(ZEV_IDIGNORE);
  RunUntilIdle();
  ASSERT_FALSE(shown.expired());
  EXPECT_TRUE(catalog.slide->IsNew);
  EXPECT_EQ(catalog.slide->Method, kMethodNone);

  // A queue released with the displayed entry still in it.
  ASSERT_TRUE(queue->StopCompThread());
  catalog.slide = Picture("shown-at-close");
  shown = catalog.slide;
  Queue(catalog.slide);
  queue.reset();
  ASSERT_FALSE(shown.expired());
  EXPECT_GE(catalog.slide->AccuHandle, 0);
}

TEST_F(CompQueueTest, ReleasedWhileThePackerIsSuspended) {
  ScriptedPacker packer;
  packer.steps = 100;
  MakeQueue(packer.Make());
  ASSERT_TRUE(queue->Setup());
  auto first = Picture("first");
  std::weak_ptr<TBitmapObj> ref = first;
  Queue(first);
  first.reset();
  Queue(Picture("second"));
  Step(4);
  ASSERT_TRUE(queue->Busy());
  queue.reset();  // ends the thread inside the packer, then releases the queue
  EXPECT_TRUE(ui.Boxes().empty()) << "ending the job is no failure to ask about";
  EXPECT_TRUE(ref.expired());
  EXPECT_TRUE(StoredKeys().empty());
  EXPECT_EQ(GETNUMTHREADS(), 0);
}

TEST_F(CompQueueTest, NothingIsPutIntoAFileThatIsNoDatabase) {
  {
    std::ofstream out(db, std::ios::binary);
    out << "this is a letter, not a picture database\n";
  }
  const std::string before = FileBytes(db);
  MakeQueue();
  ASSERT_TRUE(queue->Setup());
  Queue(Picture("orphan"));
  ui.QueueAnswer(ZEV_IDIGNORE);
  RunUntilIdle();
  ASSERT_EQ(ui.Boxes().size(), 1u);
  EXPECT_EQ(ui.Boxes()[0].caption, "Compression Failed");
  EXPECT_EQ(FileBytes(db), before);
  EXPECT_EQ(catalog.infos.Count(), 0) << "no summary claims the entry was stored";
  EXPECT_EQ(CurrentRezFile(), nullptr);
}

// ---- Packing ahead on worker threads ------------------------------------------

std::string WriteMetafile(const std::string &name) {
  gdi::MetafileWriter w;
  w.setWindowOrg(0, 0);
  w.setWindowExt(200, 100);
  w.selectObject(w.createBrush(0, gdi::rgb(30, 120, 200)));
  w.rectangle(10, 10, 150, 80);
  const QByteArray bytes = w.finish(gdi::PlaceableBounds{QRect(0, 0, 200, 100), 1440});
  const std::string path = test::TempPath(name);
  std::ofstream(path, std::ios::binary).write(bytes.constData(), bytes.size());
  return path;
}

// Numbered scratch files of a worker's slot (number 0x100 and above) left in
// the scratch directory.
std::vector<std::string> WorkerScratchFiles() {
  std::vector<std::string> left;
  std::error_code ec;
  for (const auto &e : std::filesystem::directory_iterator(ScratchDir(), ec)) {
    const std::string name = e.path().filename().string();
    if (name.size() == 12 && name[0] == '~' && name.ends_with(".tmp") &&
        std::stoul(name.substr(4, 4), nullptr, 16) >= 0x100)
      left.push_back(name);
  }
  return left;
}

class PackAheadTest : public CompQueueTest {
protected:
  // A batch entry as the import makes it: not loaded, the job loads it.
  std::shared_ptr<TBitmapObj> BatchEntry(const std::string &path, const std::string &key, uint8_t method) {
    auto o = std::make_shared<TBitmapObj>(path);
    o->ImageName = key;
    o->Method = method;
    o->JpegFactor = 5;
    return o;
  }
};

// The same mixed batch stored by the job alone and with four workers packing
// ahead: every depth through every method, JPEG files, other file formats, a
// metafile and an entry the catalog displays (both packed by the job
// itself), a file that is gone, and a "none" entry jumping the queue.
TEST_F(PackAheadTest, ParallelImportStoresTheSameBytesInTheSameOrder) {
  struct Source {
    std::string path;
    uint8_t method;
  };
  std::vector<Source> sources;
  const uint8_t methods[] = {kMethodLzw, kMethodJpegFactor, kMethodNone, kMethodCustom, 6};
  int n = 0;
  for (int bits : {1, 4, 8, 24})
    for (uint8_t method : methods) {
      const int w = 90 + 17 * n, h = 60 + 5 * n;
      ++n;
      sources.push_back({test::WritePictureFile(bits, w, h, "mix" + std::to_string(n) + ".bmp", ZEVIMG_DIB), method});
    }
  const std::string jpeg = test::WritePictureFile(24, 160, 120, "mixphoto.jpg", ZEVIMG_JPEG);
  for (uint8_t method : {kMethodLzw, kMethodJpegFactor, kMethodNone})
    sources.push_back({jpeg, method});
  sources.push_back({test::WritePictureFile(8, 70, 50, "mixgif.gif", ZEVIMG_GIF), kMethodLzw});
  sources.push_back({test::WritePictureFile(24, 70, 50, "mixtiff.tif", ZEVIMG_TIFF_LZW), kMethodJpegFactor});
  sources.push_back({test::WritePictureFile(8, 70, 50, "mixpcx.pcx", ZEVIMG_PCX), kMethodNone});
  sources.push_back({WriteMetafile("mixdrawing.wmf"), kMethodLzw});
  sources.push_back({test::TempPath("mixgone.bmp"), kMethodLzw});

  std::vector<std::vector<std::string>> boxes;
  auto importAll = [&](unsigned workers) {
    catalog.Reset();
    NewDatabase();
    MakeQueue({}, workers);
    EXPECT_EQ(queue->Workers(), workers);
    ASSERT_TRUE(queue->Setup());
    // The displayed entry is in the queue too.
    catalog.slide = Picture("shown", kMethodLzw);
    Queue(catalog.slide);
    for (size_t i = 0; i < sources.size(); ++i)
      Queue(BatchEntry(sources[i].path, "k" + std::to_string(i), sources[i].method));
    Queue(Picture("loaded", kMethodJpegFactor));
    RunUntilIdle();
    // The custom codec's own note comes once for each entry it packs.
    std::vector<std::string> shown;
    for (const auto &box : ui.Boxes())
      shown.push_back(box.caption + ": " + box.text);
    boxes.push_back(shown);
    ui.ClearRecords();
    queue.reset();
    catalog.slide.reset();
  };
  importAll(0);
  const std::string sequential = FileBytes(db);
  const std::vector<std::string> order = StoredKeys();
  ASSERT_EQ(order.size(), sources.size() + 1) << "every entry but the missing file";
  importAll(4);
  EXPECT_EQ(StoredKeys(), order);
  EXPECT_TRUE(FileBytes(db) == sequential) << "the database files differ";
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[1], boxes[0]);
  EXPECT_TRUE(WorkerScratchFiles().empty());
}

// Delete, Abort and Delete ALL while workers pack the entries behind the
// head: a deleted entry's result is dropped, nothing of it is stored, and
// no worker leaves a scratch file behind.
TEST_F(PackAheadTest, AbortAndDeleteDuringAParallelBatch) {
  // Slow enough that the entries are still being packed when deleted.
  MakeQueue(
      [](TBitmapObj &o) {
        std::this_thread::sleep_for(std::chrono::milliseconds(40));
        return AccuComp(o, true);
      },
      2);
  ASSERT_TRUE(queue->Setup());
  const std::string path = test::WritePictureFile(24, 200, 150, "ahead.bmp", ZEVIMG_DIB);
  for (int i = 0; i < 8; ++i)
    Queue(BatchEntry(path, "e" + std::to_string(i), kMethodLzw));
  Step(3);
  ASSERT_TRUE(queue->At(0)->InQueue);
  EXPECT_EQ(queue->PackingAhead(), 4u) << "two entries a worker";

  // "e2" is being packed by a worker: Yes takes it out at once.
  ui.QueueAnswer(ZEV_IDYES);
  ASSERT_TRUE(queue->Delete(1));
  EXPECT_EQ(queue->FindJob("e2"), nullptr);
  EXPECT_EQ(catalog.infos.FindInfo("e2"), nullptr);

  // The head, waited for by the job: the question comes at its next turn.
  queue->AbortOrResume();
  ui.QueueAnswer(ZEV_IDYES);
  for (int i = 0; i < 50 && queue->ThreadAlive(); ++i)
    Step();
  ASSERT_FALSE(queue->ThreadAlive());
  EXPECT_EQ(ui.Boxes().back().caption, "Abort compressing current file!");
  EXPECT_EQ(Text(CompressionText::AbortButton), "Push to Resume");
  EXPECT_EQ(queue->FindJob("e0"), nullptr);
  queue->AbortOrResume();
  RunUntilIdle();
  EXPECT_EQ(StoredKeys(), (std::vector<std::string>{"e1", "e3", "e4", "e5", "e6", "e7"}));

  // Delete ALL while the workers pack: only the head stays and is stored.
  for (int i = 0; i < 6; ++i)
    Queue(BatchEntry(path, "f" + std::to_string(i), kMethodLzw));
  Step(3);
  ASSERT_GT(queue->PackingAhead(), 1u);
  ui.QueueAnswer(ZEV_IDYES);
  ASSERT_TRUE(queue->DeleteAll());
  EXPECT_EQ(QueueKeys(), (std::vector<std::string>{"f0"}));
  RunUntilIdle();
  EXPECT_EQ(StoredKeys(), (std::vector<std::string>{"e1", "e3", "e4", "e5", "e6", "e7", "f0"}));
  EXPECT_EQ(catalog.infos.Count(), 7);
  queue.reset();  // waits for the workers still packing dropped entries
  EXPECT_TRUE(WorkerScratchFiles().empty());
}

// A worker shows nothing: what it would have shown, and its failure, are
// shown by the job on the main thread with the usual texts.
TEST_F(PackAheadTest, AWorkersMessagesAndFailureAreShownByTheJob) {
  std::atomic<std::thread::id> packedOn{};
  MakeQueue(
      [&packedOn](TBitmapObj &o) {
        packedOn = std::this_thread::get_id();
        if (o.ImageName != "bad")
          return AccuComp(o, true);
        AppMessageBox("The packer says no", "AR Error", ZEV_MB_OK);
        return false;
      },
      2);
  ASSERT_TRUE(queue->Setup());
  const std::string path = test::WritePictureFile(24, 40, 30, "told.bmp", ZEVIMG_DIB);
  Queue(BatchEntry(path, "bad", kMethodLzw));
  Queue(BatchEntry(path, "good", kMethodLzw));
  ui.QueueAnswers({ZEV_IDOK, ZEV_IDIGNORE});
  RunUntilIdle();
  EXPECT_NE(packedOn.load(), std::this_thread::get_id());
  ASSERT_EQ(ui.Boxes().size(), 2u);
  EXPECT_EQ(ui.Boxes()[0].caption, "AR Error");
  EXPECT_EQ(ui.Boxes()[0].text, "The packer says no");
  EXPECT_EQ(ui.Boxes()[1].caption, "Compression Failed");
  EXPECT_EQ(ui.Boxes()[1].text, "Could be a \"big\" problem...");
  EXPECT_EQ(StoredKeys(), (std::vector<std::string>{"good"}));
  EXPECT_EQ(catalog.infos.FindInfo("bad"), nullptr);
}

}  // namespace
}  // namespace zev
