// The displayed entry: showing from the database, from a file and from the
// queue with their questions and texts, pages of a multi-page TIFF, saving
// through the storage dialog into the queue (with the Qt tick running the
// job), saving a stored entry's note, the close question and the media
// buttons without devices.
#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QTimer>
#include <QTest>

#include <taskthreads/taskthreads.h>
#include <zev/mci/mci.h>
#include <zev/mci/riff_wave.h>
#include <zev/mci/test_sound.h>

#include <chrono>
#include <thread>

#include "tst_queue_fixture.h"
#include "zev/catalog/qt_tick_host.h"
#include "zev/support/diagnostics.h"
#include "zev/ui/dialogs/sound_manager_dialog.h"

using namespace zev;
using namespace zev::testing;

namespace {

// A storage dialog that answers from a script: each call takes the next
// step, which may change the dialog data and gives the result.
struct StorageScript {
  // A default step answers OK, keeps the key and the factor, and picks the first method.
  struct Step {
    int result = ui::StorageDialog::kResultOk;
    std::string key;  // "" keeps the shown key
    int method = 0;   // 0..3 for 601..604, -1 keeps the choice
    std::string factor;
  };
  // Used up from the front, one step for each dialog. Once it is empty, further dialogs are
  // cancelled.
  std::vector<Step> steps;
  // Gets one element for each dialog, added before the answer is applied. Its size is therefore
  // the number of dialogs shown, and an empty vector proves that none came up.
  std::vector<std::string> shownKeys;
  std::vector<bool> jpegAllowed;

  // The returned callback keeps a pointer to this object and reads `steps` only when a dialog is
  // due. Tests can therefore fill in the steps after the catalog has been made, but the script
  // must stay at its address for as long as the callback is in use.
  StorageDialogRunner Make() {
    return [this](ui::StorageTransfer &data, bool jpeg, bool, QWidget *) {
      shownKeys.push_back(data.key);
      jpegAllowed.push_back(jpeg);
      if (steps.empty())
        return int{ui::StorageDialog::kResultCancel};
      // Copied, because erasing the first element would invalidate a reference to it.
      const Step step = steps.front();
      steps.erase(steps.begin());
      // Only OK changes the dialog data. After No or Cancel the caller gets them back as they
      // were.
      if (step.result == ui::StorageDialog::kResultOk) {
        if (!step.key.empty())
          data.key = step.key;
        if (step.method >= 0) {
          // The four fields act as one choice, so all are cleared before one is set: method 2
          // gives {0, 0, 1, 0}.
          data.method = {0, 0, 0, 0};
          data.method[static_cast<size_t>(step.method)] = 1;
        }
        if (!step.factor.empty())
          data.factor = step.factor;
      }
      return step.result;
    };
  }
};

bool Contains(const std::vector<std::string> &list, const std::string &text) {
  return std::find(list.begin(), list.end(), text) != list.end();
}

}  // namespace

// Lets the vectors travel through QTest::addColumn() and QFETCH, which pass values by meta type.
// The macro has to stand outside any namespace and before the first use of the type.
Q_DECLARE_METATYPE(std::vector<StorageScript::Step>)
Q_DECLARE_METATYPE(std::vector<std::string>)

class DisplayedEntryTest : public QObject {
  Q_OBJECT

private slots:
  void initTestCase();
  void init();
  void cleanup();
  void showsEntryFromDatabase();
  void showSelectedAndRefusals();
  void stepsPagesOfMultiPageTiff();
  void savesFileEntryThroughTheQueue();
  void storageDialogAnswers_data();
  void storageDialogAnswers();
  void savesNoteOfStoredEntry();
  void savesThroughTheStorageDialog();
  void saveQuestionWhenReplacing();
  void closeQuestion_data();
  void closeQuestion();
  void noDiskSpaceStopsSave();
  void mediaButtonsWithoutDevices();
  void recordAndPlayTheDisplayedEntrysSound();

private:
  std::string Picture(const std::string &name, int width = 40, int height = 30, int shade = 0);
  void MakeCatalog(bool withQueue = true);

  std::unique_ptr<Environment> env_;
  // One object for the whole run, unlike the catalog, so init() has to clear its records and its
  // policy before each test.
  ScriptedUi ui_;
  // Made by each test through MakeCatalog(), usually after the test has put its entries into the
  // database, and destroyed in cleanup().
  std::unique_ptr<FakeCatalog> catalog_;
  StorageScript storage_;
  std::string db_;
  int dbNumber_ = 0;
};

void DisplayedEntryTest::initTestCase() { env_ = std::make_unique<Environment>(); }

// Gives each test or data row an empty database of its own under a numbered name, and makes it the
// current one. The resource probes return constants, so that the load of the machine cannot change
// a result.
void DisplayedEntryTest::init() {
  ui_.ClearRecords();
  ui_.SetPolicy(nullptr);
  InstallUi(&ui_);
  db_ = env_->Path("entries" + std::to_string(++dbNumber_) + ".bif");
  std::ofstream(db_, std::ios::binary).flush();
  SetDatabasePath(db_);
  // Assigning replaces the contents but keeps the object in place, so the pointer held by the
  // callback from Make() stays valid.
  storage_ = StorageScript{};
  ResetResourceMonitor();
  SetResourceProbe({[] { return 80u; }, [] { return 80u; }, [] { return int64_t{1} << 32; },
                    [] { return int64_t{1} << 36; }, [] { return 200; }, [] { return 10; }});
}

// The catalog goes first, while the user interface and the database path it was using are still
// set. Only then are the globals put back.
void DisplayedEntryTest::cleanup() {
  catalog_.reset();
  QCOMPARE(ui_.PendingAnswers(), size_t{0});
  InstallUi(nullptr);
  SetDatabasePath("");
  SetResourceProbe({});
}

// Connects the catalog's storage dialog to `storage_`. A test that wants another runner, or the
// real dialog, replaces it afterwards.
void DisplayedEntryTest::MakeCatalog(bool withQueue) {
  catalog_ = std::make_unique<FakeCatalog>(TCompQueue::Packer{}, withQueue);
  catalog_->entry->SetStorageDialogRunner(storage_.Make());
}

std::string DisplayedEntryTest::Picture(const std::string &name, int width, int height, int shade) {
  return WritePicture(env_->Path(name), width, height, ZEVIMG_DIB, shade);
}

void DisplayedEntryTest::showsEntryFromDatabase() {
  // The two pictures differ in size, 40x30 and 52x20, so the width alone proves which one was
  // loaded.
  QVERIFY(StoreEntry(db_, Picture("alpha.bmp", 40, 30), "ALPHA", "first note"));
  QVERIFY(StoreEntry(db_, Picture("beta.bmp", 52, 20, 9), "BETA", ""));
  MakeCatalog();
  catalog_->ListDatabase();
  DisplayedEntry &entry = *catalog_->entry;

  QVERIFY(entry.ShowSlideObj("ALPHA", false, nullptr, 0, true));
  TBitmapObj *alpha = entry.SlideObj();
  QVERIFY(alpha);
  QCOMPARE(alpha->ImageName, std::string("ALPHA"));
  QVERIFY(alpha->AccuHandle >= 0);
  QCOMPARE(alpha->Width(), 40);
  QCOMPARE(alpha->Height(), 30);
  QCOMPARE(catalog_->note, std::string("first note"));
  QVERIFY(!catalog_->noteModified);
  QCOMPARE(ui_.PageCounter(), std::string("1 of 1"));
  QCOMPARE(ui_.PageScrollMin(), 1);
  QCOMPARE(ui_.PageScrollMax(), 1);
  QCOMPARE(ui_.Status(), std::string("Ready"));
  // Both texts have been replaced by "Ready" by now, so the history is searched, and comparing the
  // positions checks that loading came before extracting.
  const auto &history = ui_.StatusHistory();
  const auto loading = std::find(history.begin(), history.end(), "Loading...");
  const auto extracting = std::find(history.begin(), history.end(), "Extracting...");
  QVERIFY(loading != history.end() && extracting != history.end() && loading < extracting);
  QCOMPARE(catalog_->infoShown, std::vector<std::string>{"ALPHA"});
  QCOMPARE(catalog_->slideRepaints, 1);
  QVERIFY(!ui_.WaitCursor());
  QVERIFY(ui_.Boxes().empty());

  // The same key again: "Extract anyway?"; No keeps everything as it was.
  ui_.QueueAnswer(ZEV_IDNO);
  // Declining still returns true, because the wanted entry is on display. The pointer checked
  // below must be the same object, not a reloaded one.
  QVERIFY(entry.ShowSlideObj("ALPHA", false, nullptr, 0, true));
  QCOMPARE(ui_.Boxes().size(), size_t{1});
  QCOMPARE(ui_.Boxes()[0].text, std::string("Extract anyway?"));
  QCOMPARE(ui_.Boxes()[0].caption, std::string("Image is already displayed."));
  QCOMPARE(entry.SlideObj(), alpha);

  // Another entry: the unchanged one goes without a question.
  QVERIFY(entry.ShowSlideObj("BETA", false, nullptr, 0, true));
  QCOMPARE(ui_.Boxes().size(), size_t{1});
  QCOMPARE(entry.SlideObj()->ImageName, std::string("BETA"));
  QCOMPARE(entry.SlideObj()->Width(), 52);
  QCOMPARE(catalog_->note, std::string());
  // "<cleared>" between the two keys shows that the panel was emptied before BETA's values were
  // filled in.
  QCOMPARE(catalog_->infoShown, (std::vector<std::string>{"ALPHA", "<cleared>", "BETA"}));

  // A key the database does not hold: nothing displayed, recorded only.
  QVERIFY(!entry.ShowSlideObj("GAMMA", false, nullptr, 0, true));
  QVERIFY(entry.SlideObj() == nullptr);
  QCOMPARE(LastDiagnostic(), std::string("SlideObj = nil"));
  // Still only the one box from "Extract anyway?": an unknown key is recorded as a diagnostic and
  // does not bother the user.
  QCOMPARE(ui_.Boxes().size(), size_t{1});
  QVERIFY(!ui_.WaitCursor());
}

void DisplayedEntryTest::showSelectedAndRefusals() {
  QVERIFY(StoreEntry(db_, Picture("one.bmp"), "ONE", "n"));
  MakeCatalog();
  DisplayedEntry &entry = *catalog_->entry;

  entry.ShowSelected();
  QCOMPARE(ui_.Boxes().size(), size_t{1});
  QCOMPARE(ui_.Boxes()[0].text, std::string("No image selected"));
  QCOMPARE(ui_.Boxes()[0].caption, std::string("Note:"));
  // Compared as a whole and not as a flag, so an additional button or icon would fail here.
  QCOMPARE(ui_.Boxes()[0].style, unsigned{ZEV_MB_ICONEXCLAMATION});

  catalog_->selected = "ONE";
  entry.ShowSelected();
  QVERIFY(entry.SlideObj() && entry.SlideObj()->ImageName == "ONE");

  // A key whose job is still queued is not shown.
  const std::string path = Picture("queued.bmp");
  // Put into the queue directly, without the storage dialog, so the key is known to the queue but
  // not to the database.
  auto waiting = std::make_shared<TBitmapObj>(path);
  waiting->ImageName = "WAITING";
  QVERIFY(entry.EnqueueNew(waiting));
  // Written in lower case on purpose: the queued job is called "WAITING", so the check for queued
  // keys has to ignore case.
  catalog_->selected = "waiting";
  entry.ShowSelected();
  QCOMPARE(entry.SlideObj()->ImageName, std::string("ONE"));

  // A missing file shows the format page, an .avi without a video device
  // the video page; nothing is displayed afterwards in either case.
  QVERIFY(!entry.ShowSlideObj(env_->Path("gone.bmp"), true, nullptr, 0, false));
  QVERIFY(entry.SlideObj() == nullptr);
  QCOMPARE(ui_.Pages().size(), size_t{1});
  QCOMPARE(ui_.Pages()[0].page, int{kPageFormatNotAllowed});
  QCOMPARE(ui_.Status(), std::string());  // no "Loading..." left behind
  // A file that is no picture and a key the database does not hold display
  // nothing either, and leave no "Loading..." behind.
  const std::string text = env_->Path("notes.txt");
  std::ofstream(text) << "not a picture";
  QVERIFY(!entry.ShowSlideObj(text, true, nullptr, 0, false));
  QVERIFY(entry.SlideObj() == nullptr);
  QCOMPARE(ui_.Status(), std::string());
  QVERIFY(!entry.ShowSlideObj("NOSUCHKEY", false, nullptr, 0, false));
  QCOMPARE(ui_.Status(), std::string());
  // Counted here because earlier refusals have already shown pages; only the one added by the .avi
  // matters.
  const size_t pages = ui_.Pages().size();
  // No such file is created, and the name ends in capitals. The video page must therefore follow
  // from the extension alone, whatever its case.
  QVERIFY(!entry.ShowSlideObj(env_->Path("clip.AVI"), true, nullptr, 0, false));
  QCOMPARE(ui_.Pages().size(), pages + 1);
  QCOMPARE(ui_.Pages().back().page, int{kPageVideoOnly});
  QVERIFY(ui_.Pages().back().isNote);
  QVERIFY(!ui_.WaitCursor());
}

// The pages are 40, 50 and 60 pixels wide, so the width identifies the page that is loaded at any
// time.
void DisplayedEntryTest::stepsPagesOfMultiPageTiff() {
  std::vector<std::string> pages;
  for (int i = 0; i < 3; ++i)
    pages.push_back(WritePicture(env_->Path("page" + std::to_string(i) + ".tif"), 40 + 10 * i, 30, ZEVIMG_TIFF_LZW,
                                 i * 20));
  const std::string tiff = env_->Path("three.tif");
  QVERIFY(JoinTiffPages(pages, tiff));
  // Makes sure the joined file really has three pages before anything is concluded from it.
  QCOMPARE(zevimg_page_count(tiff.c_str()), 3);
  MakeCatalog();
  DisplayedEntry &entry = *catalog_->entry;

  QVERIFY(entry.ShowSlideObj(tiff, true, nullptr, 0, false));
  TBitmapObj *shown = entry.SlideObj();
  QCOMPARE(shown->PageCount, int16_t{3});
  QCOMPARE(ui_.PageCounter(), std::string("1 of 3"));
  QCOMPARE(ui_.PageScrollMin(), 1);
  QCOMPARE(ui_.PageScrollMax(), 3);
  QCOMPARE(shown->Width(), 40);

  // The user types a note, then moves the scroll bar: the page is loaded
  // from the source file and the note being typed stays.
  catalog_->Type("typing on page one");
  const int repaints = catalog_->slideRepaints;
  struct Case {
    int position, width;
    const char *counter;
  };
  // Goes forward to 2 and 3 and then back to 1, so a return to an earlier page is covered as well.
  for (const Case &c : {Case{2, 50, "2 of 3"}, Case{3, 60, "3 of 3"}, Case{1, 40, "1 of 3"}}) {
    ui_.SetPageScrollPos(c.position, true);
    entry.PageChanged();
    // Changing the page reloads the picture inside the same object; pointers to the displayed
    // entry stay valid.
    QCOMPARE(entry.SlideObj(), shown);
    QCOMPARE(int{shown->CurrentPage}, c.position);
    QCOMPARE(shown->Width(), c.width);
    QCOMPARE(ui_.PageCounter(), std::string(c.counter));
    QCOMPARE(catalog_->note, std::string("typing on page one"));
    QVERIFY(catalog_->noteModified);
  }
  // Exactly one repaint for each of the three page changes.
  QCOMPARE(catalog_->slideRepaints, repaints + 3);
  // The same position again loads nothing.
  const int16_t handle = shown->AccuHandle;
  entry.PageChanged();
  // An unchanged handle means that the bitmap was not loaded a second time.
  QCOMPARE(shown->AccuHandle, handle);
  QCOMPARE(catalog_->slideRepaints, repaints + 3);

  // Save stores the current page as a new entry of its own.
  ui_.SetPageScrollPos(2, true);
  entry.PageChanged();
  storage_.steps = {{ui::StorageDialog::kResultOk, "", 0, ""}};
  entry.Save();
  // The key offered for a page is the file name without its extension plus the page number: page 2
  // of three.tif becomes "three.2". A single picture such as sunset.bmp is offered with its whole
  // file name.
  QCOMPARE(storage_.shownKeys, std::vector<std::string>{"three.2"});
  TBitmapObj *job = catalog_->compressionQueue()->FindJob("three.2");
  QVERIFY(job != nullptr);
  // The job is an object of its own, so the user can go on paging through the displayed file
  // without changing what is being stored. Its width of 50 shows that it holds page 2.
  QVERIFY(job != shown);
  QCOMPARE(job->Width(), 50);
  QCOMPARE(job->Note, std::string("typing on page one"));
  QCOMPARE(entry.SlideObj(), shown);
  // A multi-page picture gets no save question on close.
  QVERIFY(entry.QuerySaveOnClose());
  QCOMPARE(ui_.Boxes().size(), size_t{0});
}

void DisplayedEntryTest::savesFileEntryThroughTheQueue() {
  // Drives the queue from Qt's event loop, so the job runs only while the test lets events
  // through.
  QtTickHost tick;
  QVERIFY(tick.Install());
  MakeCatalog();
  QVERIFY(catalog_->comp->Setup());
  DisplayedEntry &entry = *catalog_->entry;
  const std::string path = Picture("sunset.bmp", 64, 48, 3);
  QVERIFY(entry.ShowSlideObj(path, true, nullptr, 0, true));
  QCOMPARE(entry.SlideObj()->ImageName, std::string("sunset.bmp"));
  QVERIFY(entry.SlideObj()->IsNew);

  catalog_->Type("my note");
  storage_.steps = {{ui::StorageDialog::kResultOk, "SUNSET", 0, "7"}};
  entry.Save();
  QCOMPARE(storage_.shownKeys, std::vector<std::string>{"sunset.bmp"});
  QCOMPARE(storage_.jpegAllowed, std::vector<bool>{true});
  QVERIFY(ui_.Boxes().empty());
  TBitmapObj *shown = entry.SlideObj();
  QCOMPARE(shown->ImageName, std::string("SUNSET"));
  // Choice 0 of the dialog arrives as kMethodLzw. The factor "7" is taken over too, even though
  // this method was not chosen together with JPEG.
  QCOMPARE(int{shown->Method}, int{kMethodLzw});
  QCOMPARE(int{shown->JpegFactor}, 7);
  // The flags are cleared as soon as the entry is in the queue, before the job has run. Until then
  // the summary says that it is still being worked on.
  QVERIFY(!shown->IsNew && !shown->IsChanged);
  QVERIFY(!catalog_->noteModified);
  QCOMPARE(catalog_->selected, std::string("SUNSET"));
  const TInfoObj *summary = catalog_->infos.FindInfo("SUNSET");
  QVERIFY(summary && summary->Working());
  QVERIFY(Contains(catalog_->keys, "SUNSET"));
  // The storage data stay for the next save.
  QCOMPARE(entry.Storage().key, std::string("SUNSET"));
  QCOMPARE(entry.Storage().factor, std::string("7"));

  // The Qt tick runs the job; the stored notice then refreshes the panel.
  QTRY_VERIFY_WITH_TIMEOUT(catalog_->comp->Queue().Idle(), 20000);
  // The notice may arrive after the queue has become idle, so it is waited for separately.
  QTRY_COMPARE(catalog_->stored, std::vector<std::string>{"SUNSET"});
  QCOMPARE(catalog_->infoShown.back(), std::string("SUNSET"));
  summary = catalog_->infos.FindInfo("SUNSET");
  QVERIFY(summary && !summary->Working());
  QCOMPARE(entry.SlideObj(), shown);  // the catalog's entry survives the queue
  // Read back from the database, to show that the note and the picture were really stored.
  auto stored = ReadEntry("SUNSET");
  QVERIFY(stored);
  QCOMPARE(stored->Note, std::string("my note"));
  QCOMPARE(stored->Width(), 64);
  QVERIFY(tick.Ticks() > 0);

  // Saving again without a change only beeps.
  entry.Save();
  // Still one dialog in total, so the second Save() did not ask again.
  QCOMPARE(storage_.shownKeys.size(), size_t{1});
  // The catalog with its queue is destroyed before the tick that drives it is removed.
  catalog_.reset();
  QVERIFY(tick.Uninstall());
}

void DisplayedEntryTest::storageDialogAnswers_data() {
  QTest::addColumn<std::vector<StorageScript::Step>>("steps");
  QTest::addColumn<bool>("saved");
  QTest::addColumn<QString>("key");
  QTest::addColumn<int>("method");
  QTest::addColumn<int>("factor");
  QTest::addColumn<std::vector<std::string>>("boxes");
  using S = StorageScript::Step;
  // The `method` column is the job's resulting Method: choices 0 to 3 in the steps are expected as
  // 2 to 5. A factor of 3 in a row with an empty text is the value the dialog starts with.
  const int ok = ui::StorageDialog::kResultOk, no = ui::StorageDialog::kResultNo,
            cancel = ui::StorageDialog::kResultCancel;
  const std::string failed = "Save/Compression failed or was aborted!";
  QTest::newRow("JPEG, factor kept") << std::vector<S>{{ok, "K1", 1, "12"}} << true << "K1" << 3 << 12
                                     << std::vector<std::string>{};
  QTest::newRow("none") << std::vector<S>{{ok, "K2", 2, ""}} << true << "K2" << 4 << 3 << std::vector<std::string>{};
  QTest::newRow("custom") << std::vector<S>{{ok, "K3", 3, ""}} << true << "K3" << 5 << 3
                          << std::vector<std::string>{};
  // Text that is no number falls back to the starting factor 3. The next two rows are limited to
  // the range instead: 250 becomes 100 and -5 becomes 0.
  QTest::newRow("factor not a number") << std::vector<S>{{ok, "K4", 1, "x"}} << true << "K4" << 3 << 3
                                       << std::vector<std::string>{};
  QTest::newRow("factor above 100") << std::vector<S>{{ok, "K5", 1, "250"}} << true << "K5" << 3 << 100
                                    << std::vector<std::string>{};
  QTest::newRow("factor below 0") << std::vector<S>{{ok, "K6", 1, "-5"}} << true << "K6" << 3 << 0
                                  << std::vector<std::string>{};
  QTest::newRow("existing key, then a free one")
      << std::vector<S>{{ok, "stored", 0, ""}, {ok, "FRESH", 0, ""}} << true << "FRESH" << 2 << 3
      << std::vector<std::string>{"Already exists! - Change name"};
  // The first key has 26 letters, two more than allowed. As with an existing key, the message is
  // followed by the dialog again, and the second step supplies a usable key.
  QTest::newRow("key too long, then a short one")
      << std::vector<S>{{ok, "ABCDEFGHIJKLMNOPQRSTUVWXYZ", 0, ""}, {ok, "SHORT", 0, ""}} << true << "SHORT" << 2 << 3
      << std::vector<std::string>{"A key has 1 to 24 characters - Change name"};
  // Key, method and factor are placeholders in the rows where nothing is saved; the test does not
  // read them.
  QTest::newRow("NO stores nothing") << std::vector<S>{{no, "", -1, ""}} << false << "" << 0 << 0
                                     << std::vector<std::string>{};
  QTest::newRow("Cancel fails") << std::vector<S>{{cancel, "", -1, ""}} << false << "" << 0 << 0
                                << std::vector<std::string>{failed};
}

void DisplayedEntryTest::storageDialogAnswers() {
  QFETCH(std::vector<StorageScript::Step>, steps);
  QFETCH(bool, saved);
  QFETCH(QString, key);
  QFETCH(int, method);
  QFETCH(int, factor);
  QFETCH(std::vector<std::string>, boxes);
  // Present in every row, but needed by the one that tries "stored": the check for an existing key
  // must ignore case to refuse it.
  QVERIFY(StoreEntry(db_, Picture("stored.bmp"), "STORED", ""));
  MakeCatalog();
  catalog_->ListDatabase();
  DisplayedEntry &entry = *catalog_->entry;
  QVERIFY(entry.ShowSlideObj(Picture("new.bmp"), true, nullptr, 0, false));
  storage_.steps = steps;
  // Already counts the summary of STORED, so only the difference made by Save() is checked.
  const int infosBefore = catalog_->infos.Count();
  entry.Save();

  std::vector<std::string> texts;
  for (const auto &b : ui_.Boxes())
    texts.push_back(b.text);
  QCOMPARE(texts, boxes);
  TCompQueue *queue = catalog_->compressionQueue();
  QCOMPARE(queue->Count(), size_t{saved ? 1u : 0u});
  QCOMPARE(catalog_->infos.Count(), infosBefore + (saved ? 1 : 0));
  if (saved) {
    TBitmapObj *job = queue->FindJob(key.toStdString());
    QVERIFY(job != nullptr);
    QCOMPARE(int{job->Method}, method);
    QCOMPARE(int{job->JpegFactor}, factor);
    // The dialog data keep the corrected factor, not the text typed: "250" comes back as "100" and
    // "x" as "3".
    QCOMPARE(entry.Storage().factor, std::to_string(factor));
  } else {
    // NO: nothing to store, the entry counts as handled; Cancel: it stays new.
    const bool no = steps.front().result == ui::StorageDialog::kResultNo;
    // After NO the entry no longer counts as changed, so it would not be asked about again. After
    // Cancel it does.
    QCOMPARE(entry.SlideObj()->IsChanged, !no);
  }
}

void DisplayedEntryTest::savesNoteOfStoredEntry() {
  QVERIFY(StoreEntry(db_, Picture("kept.bmp", 30, 20), "KEPT", "old note"));
  MakeCatalog();
  catalog_->ListDatabase();
  DisplayedEntry &entry = *catalog_->entry;
  QVERIFY(entry.ShowSlideObj("KEPT", false, nullptr, 0, true));
  catalog_->Type("new note");
  // The entry already has its record, so only the note is written, straight to the database and
  // without a job in the queue.
  entry.Save();
  QVERIFY(storage_.shownKeys.empty());  // no storage dialog for a stored entry
  QVERIFY(ui_.Boxes().empty());
  QVERIFY(catalog_->modified);
  QCOMPARE(catalog_->compressionQueue()->Count(), size_t{0});
  auto stored = ReadEntry("KEPT");
  QVERIFY(stored);
  QCOMPARE(stored->Note, std::string("new note"));
  // The picture must survive the rewriting of its note.
  QCOMPARE(stored->Width(), 30);
  QVERIFY(catalog_->infos.FindInfo("KEPT")->HasNote());
  QVERIFY(!catalog_->noteModified);
}

void DisplayedEntryTest::savesThroughTheStorageDialog() {
  MakeCatalog();
  DisplayedEntry &entry = *catalog_->entry;
  // Without a runner Save() opens the real dialog, which covers the way the dialog is filled and
  // read.
  entry.SetStorageDialogRunner(nullptr);  // dialog 600 itself
  QVERIFY(entry.ShowSlideObj(Picture("real.bmp"), true, nullptr, 0, true));
  QString shownKey;
  bool answered = false;
  // Save() does not return while the modal dialog is open, so the answer has to come from a timer
  // inside the dialog's event loop. The function tries again every 10 ms until dlg600 is the
  // active modal window. It captures itself by reference and is therefore a named std::function
  // that outlives the call of Save().
  std::function<void()> answer = [&] {
    QWidget *dialog = QApplication::activeModalWidget();
    if (!dialog || dialog->objectName() != QLatin1String("dlg600")) {
      QTimer::singleShot(10, answer);
      return;
    }
    auto *key = dialog->findChild<QLineEdit *>("id605");
    auto *ok = dialog->findChild<QAbstractButton *>("id1010");
    QVERIFY(key && ok);
    shownKey = key->text();
    key->setText("REAL");
    QTest::mouseClick(ok, Qt::LeftButton);
    answered = true;
  };
  QTimer::singleShot(0, answer);
  entry.Save();
  // Without this check the test could not tell a dialog that was answered from one that never
  // opened.
  QVERIFY(answered);
  QCOMPARE(shownKey, QStringLiteral("real.bmp"));
  QVERIFY(catalog_->compressionQueue()->FindJob("REAL") != nullptr);
  QCOMPARE(entry.Storage().key, std::string("REAL"));
}

void DisplayedEntryTest::saveQuestionWhenReplacing() {
  MakeCatalog();
  DisplayedEntry &entry = *catalog_->entry;
  QVERIFY(entry.ShowSlideObj(Picture("first.bmp"), true, nullptr, 0, true));
  // No: the new entry is dropped, the next one shown.
  ui_.QueueAnswer(ZEV_IDNO);
  QVERIFY(entry.ShowSlideObj(Picture("second.bmp", 20, 10), true, nullptr, 0, true));
  QCOMPARE(ui_.Boxes().size(), size_t{1});
  QCOMPARE(ui_.Boxes()[0].text, std::string("Save Image?"));
  QCOMPARE(ui_.Boxes()[0].caption, std::string("New or changed image:"));
  QCOMPARE(entry.SlideObj()->ImageName, std::string("second.bmp"));
  // Nothing may have been queued for the entry that was dropped.
  QCOMPARE(catalog_->compressionQueue()->Count(), size_t{0});

  // Yes: saved into the queue first; the queued object stays with the queue.
  ui_.QueueAnswer(ZEV_IDYES);
  storage_.steps = {{ui::StorageDialog::kResultOk, "", 0, ""}};
  // A weak reference, so that the test itself does not keep the object alive. If it has not
  // expired after third.bmp is shown, the queue is what holds it.
  std::weak_ptr<TBitmapObj> second = entry.SlideRef();
  QVERIFY(entry.ShowSlideObj(Picture("third.bmp"), true, nullptr, 0, true));
  QCOMPARE(entry.SlideObj()->ImageName, std::string("third.bmp"));
  QVERIFY(!second.expired());
  QCOMPARE(catalog_->compressionQueue()->FindJob("second.bmp"), second.lock().get());

  // Showing the queued object again: it becomes the displayed one.
  ui_.QueueAnswer(ZEV_IDNO);
  // The queued object is passed in and must be displayed itself, not as a copy loaded from
  // somewhere. The No answers the question about third.bmp, which was never saved.
  QVERIFY(entry.ShowSlideObj("second.bmp", false, second.lock(), 0, true));
  QCOMPARE(entry.SlideObj(), second.lock().get());
  QCOMPARE(ui_.PageCounter(), std::string("1 of 1"));
}

void DisplayedEntryTest::closeQuestion_data() {
  QTest::addColumn<int>("answer");
  // Result of the storage dialog, or 0 where the answer never leads to one.
  QTest::addColumn<int>("dialog");
  QTest::addColumn<bool>("mayClose");
  QTest::addColumn<size_t>("queued");
  QTest::addColumn<size_t>("boxes");
  QTest::newRow("No closes without storing") << int{ZEV_IDNO} << 0 << true << size_t{0} << size_t{1};
  QTest::newRow("Yes stores") << int{ZEV_IDYES} << int{ui::StorageDialog::kResultOk} << true << size_t{1} << size_t{1};
  // Two boxes: the question, then the message that saving failed. The entry was not stored, so the
  // catalog must stay open.
  QTest::newRow("Yes, then Cancel keeps the catalog open")
      << int{ZEV_IDYES} << int{ui::StorageDialog::kResultCancel} << false << size_t{0} << size_t{2};
}

void DisplayedEntryTest::closeQuestion() {
  QFETCH(int, answer);
  QFETCH(int, dialog);
  QFETCH(bool, mayClose);
  QFETCH(size_t, queued);
  QFETCH(size_t, boxes);
  MakeCatalog();
  DisplayedEntry &entry = *catalog_->entry;
  QVERIFY(entry.QuerySaveOnClose());  // nothing displayed: no question
  QVERIFY(entry.ShowSlideObj(Picture("unsaved.bmp"), true, nullptr, 0, true));
  ui_.QueueAnswer(answer);
  // For 0 the script stays empty. A storage dialog that came up all the same would be cancelled.
  if (dialog)
    storage_.steps = {{dialog, "", 0, ""}};
  QCOMPARE(entry.QuerySaveOnClose(), mayClose);
  QCOMPARE(ui_.Boxes().size(), boxes);
  QCOMPARE(ui_.Boxes()[0].text, std::string("Save Image?"));
  if (boxes > 1)
    QCOMPARE(ui_.Boxes()[1].text, std::string("Save/Compression failed or was aborted!"));
  QCOMPARE(catalog_->compressionQueue()->Count(), queued);
}

void DisplayedEntryTest::noDiskSpaceStopsSave() {
  MakeCatalog();
  DisplayedEntry &entry = *catalog_->entry;
  std::string measured;
  // Reports 100 bytes free and remembers which directory it was asked about, so the test can check
  // that space is measured where the database lies.
  entry.SetFreeDiskProbe([&measured](const std::string &dir) {
    measured = dir;
    return int64_t{100};
  });
  QVERIFY(entry.ShowSlideObj(Picture("big.bmp", 64, 64), true, nullptr, 0, true));
  entry.Save();
  // Save() stops before the storage dialog, so the user is not asked for a key that could not be
  // used.
  QVERIFY(storage_.shownKeys.empty());
  QCOMPARE(ui_.Pages().size(), size_t{1});
  QCOMPARE(ui_.Pages()[0].page, int{kPageDiskSpace});
  QCOMPARE(QString::fromStdString(measured), QFileInfo(QString::fromStdString(db_)).absolutePath());
  QCOMPARE(catalog_->compressionQueue()->Count(), size_t{0});
  QCOMPARE(catalog_->infos.Count(), 0);
}

void DisplayedEntryTest::mediaButtonsWithoutDevices() {
  // No sound server anywhere: the real probe finds no device, and neither
  // the probe nor the buttons wait long for the missing server.
  qputenv("PULSE_SERVER", "unix:/nonexistent/zevpix-no-server");
  MakeCatalog();
  DisplayedEntry &entry = *catalog_->entry;
  // Started before the probing, so the limit below covers the probe and all button presses
  // together.
  QElapsedTimer timer;
  timer.start();
  entry.ProbeMediaDevices();
  QVERIFY(entry.VideoPossible());  // the clip player needs no sound server
  QVERIFY(!entry.SoundPossible());
  // Play and Video stay silent with nothing displayed, whereas Record reports the missing device
  // even then.
  entry.Play();  // nothing displayed: nothing
  entry.Video();
  QVERIFY(ui_.Boxes().empty() && ui_.Pages().empty());
  entry.Record();
  QCOMPARE(ui_.Boxes().back().text, std::string("Must have an MCI device capable of recording"));

  QVERIFY(entry.ShowSlideObj(Picture("plain.bmp"), true, nullptr, 0, true));
  entry.Play();
  QCOMPARE(ui_.Boxes().back().text, std::string("Must have an MCI device capable of Audio Playback"));
  QCOMPARE(ui_.Boxes().back().caption, std::string("Note:"));
  entry.Video();
  QCOMPARE(ui_.Pages().back().page, int{kPageVideoOnly});
  QVERIFY2(timer.elapsed() < 2000, "the media buttons waited for a missing sound server");

  // With a sound device, a picture without sound asks for a recording.
  std::vector<std::string> probed;
  // Replaces the real probe with one that knows only "waveaudio" and notes each type it is asked
  // for.
  entry.SetDeviceProbe([&probed](std::string_view type) {
    probed.emplace_back(type);
    return type == "waveaudio";
  });
  entry.ProbeMediaDevices();
  // Eleven types are asked for, in a fixed order with "digitalvideo" in third place. As that one
  // is refused, sound becomes possible and video does not.
  QCOMPARE(probed.size(), size_t{11});
  QCOMPARE(probed[2], std::string("digitalvideo"));
  QVERIFY(entry.SoundPossible() && !entry.VideoPossible());
  entry.Play();
  QCOMPARE(ui_.Boxes().back().text, std::string("You must \"Record\" first"));
  QCOMPARE(ui_.Boxes().back().caption, std::string("No sound attached!"));
}

// With a sound server, Record runs the Sound Manager on the displayed entry
// and Play plays what it recorded into the sink.
// Records what the sink plays for `ms` and gives its dominant frequency.
double RecordedFrequency(int ms, const std::string &path) {
  namespace mci = zev::mci;
  std::string reply;
  // Opens a new recording under the alias Check and starts it. `record` is sent without "wait", so
  // it goes on in the background until the stop below.
  if (mci::SendString("open new type waveaudio alias Check wait", reply) != 0 ||
      mci::SendString("record Check", reply) != 0)
    return 0;
  std::this_thread::sleep_for(std::chrono::milliseconds(ms));
  mci::SendString("stop Check wait", reply);
  // The result is kept and judged only after the device has been closed, so a failed save does not
  // leave the alias open.
  const uint32_t saved = mci::SendString("save Check \"" + path + "\" wait", reply);
  mci::SendString("close Check wait", reply);
  QFile file(QString::fromStdString(path));
  // Each failure gives 0, which is far outside the 5 Hz allowed around 440, so the callers need no
  // separate error check.
  if (saved != 0 || !file.open(QIODevice::ReadOnly))
    return 0;
  const QByteArray bytes = file.readAll();
  const auto wave = mci::ParseWave({reinterpret_cast<const uint8_t *>(bytes.data()), size_t(bytes.size())});
  return wave ? mci::testing::DominantFrequency(*wave) : 0;
}

// With a sound server, Record runs the Sound Manager on the displayed entry
// and Play plays what it recorded into the sink; a recording saved with the
// entry, with each storage method, plays again once the entry is reopened.
void DisplayedEntryTest::recordAndPlayTheDisplayedEntrysSound() {
  namespace mci = zev::mci;
  using namespace std::chrono_literals;
  mci::testing::PrivatePulseServer server;
  // A machine without the server skips the test, but in CI its absence counts as a failure, so
  // that the sound tests cannot drop out unnoticed.
  if (!server.Running()) {
    if (mci::testing::InCi())
      QFAIL(qPrintable("no PulseAudio server could be started for the sound tests: " +
                       QString::fromStdString(server.Error())));
    QSKIP(qPrintable("no PulseAudio server could be started: " + QString::fromStdString(server.Error())));
  }
  // One entry is stored for each method, because the sound has to survive being saved beside each
  // kind of packed picture.
  const uint8_t methods[] = {kMethodHuffman, kMethodJpeg, kMethodLzw, kMethodNone};
  for (uint8_t method : methods) {
    TBitmapObj object(Picture("sound.bmp"));
    QVERIFY(object.LoadPage(Picture("sound.bmp"), 0, false) == 1);
    object.Method = method;
    // The method's number is part of the key, so the second loop below can find the entry again.
    object.ImageName = "SOUND" + std::to_string(method);
    SetDatabasePath(db_);
    // Packs the picture in this thread instead of through the queue. The record is then written
    // and the file closed, before the catalog is made and lists it.
    QVERIFY(AccuComp(object, true));
    QVERIFY(OpenRezFile());
    QVERIFY(CurrentRezFile()->Put(object, object.ImageName) && CurrentRezFile()->Flush());
    QVERIFY(CloseRezFile());
  }
  MakeCatalog();
  catalog_->ListDatabase();
  DisplayedEntry &entry = *catalog_->entry;
  entry.ProbeMediaDevices();
  QVERIFY(entry.SoundPossible());
  QVERIFY(entry.VideoPossible());
  QVERIFY(entry.ShowSlideObj(Picture("plain.bmp"), true, nullptr, 0, true));
  entry.Play();
  QCOMPARE(ui_.Boxes().back().text, std::string("You must \"Record\" first"));

  TBitmapObj *shown = nullptr;
  // Takes the place of the user at the Sound Manager. The 440 Hz tone lasts 2 seconds, and the
  // waits before and during the recording add up to 0.6 seconds, so it sounds during the whole
  // recording. The click on id870 begins the recording and the one on id872 ends it half a second
  // later.
  entry.SetSoundManagerRunner([&shown](TBitmapObj &object, QWidget *parent) {
    shown = &object;
    mci::PlaySound(mci::testing::ToneWave(440, 2.0), false);
    std::this_thread::sleep_for(100ms);
    zev::ui::SoundManagerDialog dialog(object, parent);
    dialog.show();
    dialog.findChild<QAbstractButton *>("id870")->click();
    std::this_thread::sleep_for(500ms);
    dialog.findChild<QAbstractButton *>("id872")->click();
    mci::StopSound();
    return 1;
  });
  entry.Record();
  // The Sound Manager must have worked on the displayed entry itself, or the recording would be
  // lost with a copy.
  QCOMPARE(shown, entry.SlideObj());
  QVERIFY(entry.SlideObj()->HasSound && entry.SlideObj()->WavObj);
  // What Play sends to the sink is recorded from its monitor once more.
  const std::string check = env_->Path("check.wav");
  entry.Play();
  // Play() returns while the sound is still running, so the sink can be recorded right after it.
  // The loudest frequency has to lie between 435 and 445 Hz.
  QVERIFY(qAbs(RecordedFrequency(500, check) - 440.0) <= 5.0);
  mci::StopSound();

  for (uint8_t method : methods) {
    const std::string key = "SOUND" + std::to_string(method);
    QVERIFY(entry.ShowSlideObj(key, false, nullptr, 0, false));
    entry.Record();
    QVERIFY(entry.SlideObj()->HasSound);
    // Boxes from earlier steps are still recorded, so only an increase would show a message from
    // Save().
    const size_t boxes = ui_.Boxes().size();
    entry.Save();
    QCOMPARE(ui_.Boxes().size(), boxes);  // saved without a message
    // The key is already on display, so showing it again brings the question. Yes loads the entry
    // from the database, and only then do the checks below prove that the sound was stored and not
    // just kept in memory.
    ui_.QueueAnswer(ZEV_IDYES);  // "Extract anyway?"
    QVERIFY(entry.ShowSlideObj(key, false, nullptr, 0, false));
    QVERIFY2(entry.SlideObj()->HasSound && entry.SlideObj()->WavObj, key.c_str());
    // Saving the sound must not change the method with which the picture is stored.
    QCOMPARE(int{entry.SlideObj()->Method}, int{method});
    entry.Play();
    QVERIFY2(qAbs(RecordedFrequency(500, check) - 440.0) <= 5.0, key.c_str());
    // Stops the tone, so that it cannot run into the recording made for the next method.
    mci::StopSound();
  }
}

QTEST_MAIN(DisplayedEntryTest)
#include "tst_displayed_entry.moc"
