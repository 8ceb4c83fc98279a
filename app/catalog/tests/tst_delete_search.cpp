// The catalog's Delete and Search commands on databases made in the test:
// the questions and refusals of Delete, one or several entries deleted, the
// displayed entry kept as "Not saved yet", a waiting compression job taken
// out, the exact list lookup, compaction on close; the search dialogs'
// answers, Next/Next/Prev, the case rule, the note selection and
// "NOT Found:".
#include <QAbstractButton>
#include <QLabel>
#include <QListView>
#include <QPlainTextEdit>
#include <QTest>

#include <zev/catalog/comp_dlg.h>
#include <zev/catalog/zev_dlg.h>
#include <zev/ui/controls/bitmap_drawing.h>

#include <zev/catalog/delete_command.h>
#include <zev/catalog/search_command.h>
#include "catalog_fixture.h"
#include "tst_queue_fixture.h"

using namespace zev;
using namespace zev::testing;

namespace {

// Looks the label up by object name, "id" plus the number, so 457 finds "id457". A missing label
// gives a text such as "<missing id457>", which makes the comparison fail with the number in view
// instead of following a null pointer.
QString LabelText(const TZevDlg &dlg, int id) {
  auto *label = dlg.findChild<QLabel *>(QStringLiteral("id%1").arg(id));
  return label ? label->text() : QStringLiteral("<missing id%1>").arg(id);
}

// Reads column 0 of the list's model row by row, so the result has the order shown on screen.
// Compare it with DatabaseKeys(), which reads the file: the tests use both to show that the list
// and the database changed together.
std::vector<std::string> ListKeys(const TZevDlg &dlg) {
  std::vector<std::string> keys;
  const QAbstractItemModel *model = dlg.entryList()->model();
  for (int i = 0; i < model->rowCount(); ++i)
    keys.push_back(model->index(i, 0).data().toString().toStdString());
  return keys;
}

// Reads the keys from the file, in the order of its own index. It points the global database path
// at `path` and leaves it there. A file that cannot be opened gives an empty result, the same as a
// database without entries.
std::vector<std::string> DatabaseKeys(const std::string &path) {
  SetDatabasePath(path);
  std::vector<std::string> keys;
  if (OpenRezFile())
    for (int i = 0; i < CurrentRezFile()->Count(); ++i)
      keys.push_back(CurrentRezFile()->KeyAt(i));
  CloseRezFile();
  return keys;
}

// One call of the match dialog: what the catalog showed while it was up.
struct MatchSeen {
  // List position of the match before this one, as the command hands it to the dialog; -1 when
  // there is none.
  int16_t previous;
  // `infoKey` is the text of label 457 and `noteSelection` the marked part of the note. They are
  // copied while the dialog is up, because the next match changes the panel and the note.
  std::string selected, infoKey, note, noteSelection;
};

}  // namespace

// The environment is made once for the whole run, while Qt Test calls init() and cleanup() around
// each test function and each data row, so every row starts with a new ScriptedUi and an empty
// `seen_`.
class DeleteSearchTest : public QObject {
  Q_OBJECT

private slots:
  void initTestCase();
  void init();
  void cleanup();

  void deleteWithoutSelection();
  void deleteAnswers_data();
  void deleteAnswers();
  void deleteSeveralAfterOneQuestion();
  void deleteDisplayedKeepsItAsNotSaved();
  void deleteQueuedEntry();
  void deletedDisplayedEntrySavedAgain();

  void searchNextNextPrevAndShow();
  void searchCaseRule_data();
  void searchCaseRule();
  void searchWithoutMatch();
  void searchRefusedOrCancelled();

private:
  std::unique_ptr<TZevDlg> open(const std::string &path);
  std::string database(const std::string &name);
  std::string picture(const std::string &name, int shade);
  void searchScript(TZevDlg &dlg, const std::string &text, bool exact, std::vector<int> answers);

  // Shared by all tests, and so is its directory: databases that must not meet need different file
  // names.
  std::unique_ptr<Environment> env_;
  std::unique_ptr<ScriptedUi> ui_;
  std::vector<MatchSeen> seen_;
  // Counted up in each row of deleteAnswers(), so the rows work on answer1.bif and answer2.bif and
  // the entry deleted in one is not missing in the next.
  int dbNumber_ = 0;
};

void DeleteSearchTest::initTestCase() {
  env_ = std::make_unique<Environment>();
  ui::InstallBitmapDrawing();
}

void DeleteSearchTest::init() {
  ui_ = std::make_unique<ScriptedUi>();
  InstallUi(ui_.get());
  seen_.clear();
}

// Deferred deletions are delivered first, while the scripted user interface is still installed for
// whatever they destroy. An answer left in the queue means that a question the test expected was
// not asked.
void DeleteSearchTest::cleanup() {
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  QCOMPARE(ui_->PendingAnswers(), size_t{0});
  InstallUi(nullptr);
  ui_.reset();
}

// With WA_DeleteOnClose off, Qt's own close handling does not delete the dialog held by the
// returned pointer. The probe reports 2^40 bytes free, so the outcome of a save does not depend on
// the disk of the machine running the test.
std::unique_ptr<TZevDlg> DeleteSearchTest::open(const std::string &path) {
  auto dlg = std::make_unique<TZevDlg>(QString::fromStdString(path), false);
  dlg->setAttribute(Qt::WA_DeleteOnClose, false);
  dlg->displayed().SetFreeDiskProbe([](const std::string &) { return int64_t{1} << 40; });
  return dlg;
}

// A new, empty database file at `name` in the test's directory.
std::string DeleteSearchTest::database(const std::string &name) {
  // The stream is a temporary that closes at the end of its statement, so a file of zero length is
  // on disk before the path is returned. `trunc` also empties a file left under that name.
  const std::string path = env_->Path(name);
  std::ofstream(path, std::ios::binary | std::ios::trunc).flush();
  return path;
}

std::string DeleteSearchTest::picture(const std::string &name, int shade) {
  return WritePicture(env_->Path(name), 24, 16, ZEVIMG_DIB, shade);
}

// ---- Delete ---------------------------------------------------------------------

void DeleteSearchTest::deleteWithoutSelection() {
  // Both the refusal and the real question have the caption "Delete?", so the text is what tells
  // them apart. No answer is queued, and both entries must still be listed with the catalog
  // unmodified.
  const std::string db = env_->Path("nosel.bif");
  QVERIFY(MakeDatabase(db, NumberedEntries(2)));
  auto dlg = open(db);
  dlg->ClearSelection();
  dlg->deleteCommand().Run();
  QCOMPARE(ui_->Boxes().size(), size_t{1});
  QCOMPARE(ui_->Boxes()[0].text, std::string("No image selected!"));
  QCOMPARE(ui_->Boxes()[0].caption, std::string("Delete?"));
  QCOMPARE(ListKeys(*dlg).size(), size_t{2});
  QVERIFY(!dlg->Modified());
}

void DeleteSearchTest::deleteAnswers_data() {
  QTest::addColumn<int>("answer");
  QTest::newRow("ok") << int(ZEV_IDOK);
  QTest::newRow("cancel") << int(ZEV_IDCANCEL);
}

void DeleteSearchTest::deleteAnswers() {
  QFETCH(int, answer);
  // "Cats" is listed before "Cat": a lookup by prefix would take it.
  const std::string db = env_->Path("answer" + std::to_string(++dbNumber_) + ".bif");
  // The list order expected below follows the file names a, b, c, not the keys and not the order
  // of creation. This is what puts "Cats" ahead of "Cat".
  std::vector<EntrySpec> entries(3);
  entries[0].key = "Cat", entries[0].file = "/p/b.bmp";
  entries[1].key = "Cats", entries[1].file = "/p/a.bmp";
  entries[2].key = "Dog", entries[2].file = "/p/c.bmp";
  QVERIFY(MakeDatabase(db, entries));
  auto dlg = open(db);
  // Checks the precondition of the test: if "Cat" came first, a lookup by prefix would find the
  // right entry by luck.
  QCOMPARE(ListKeys(*dlg), (std::vector<std::string>{"Cats", "Cat", "Dog"}));
  QVERIFY(dlg->SelectKey("Cat"));
  ui_->QueueAnswer(answer);
  // Clicks the button itself instead of calling Run(), so the connection from button 408 to the
  // command is tested too.
  QTest::mouseClick(qobject_cast<QAbstractButton *>(dlg->control(408)), Qt::LeftButton);
  QCOMPARE(ui_->Boxes().size(), size_t{1});
  QCOMPARE(ui_->Boxes()[0].text, std::string("Cat"));
  QCOMPARE(ui_->Boxes()[0].caption, std::string("Delete?"));
  // All expectations below hang on this flag: OK leaves two entries and a modified catalog, Cancel
  // leaves three and an unmodified one.
  const bool deleted = answer == ZEV_IDOK;
  QCOMPARE(ListKeys(*dlg), deleted ? (std::vector<std::string>{"Cats", "Dog"})
                                   : (std::vector<std::string>{"Cats", "Cat", "Dog"}));
  QCOMPARE(dlg->InfoList().Count(), deleted ? 2 : 3);
  // "Cat" must be gone exactly when OK was answered, while "Cats" has to stay in both rows.
  QCOMPARE(dlg->InfoList().FindInfo("Cat") == nullptr, deleted);
  QVERIFY(dlg->InfoList().FindInfo("Cats") != nullptr);
  // Reopens the file, which shows that the deletion reached the database and not only the list and
  // the summaries.
  QCOMPARE(DatabaseKeys(db).size(), deleted ? size_t{2} : size_t{3});
  QCOMPARE(dlg->Modified(), deleted);
  // Afterwards nothing is selected and the info panel is empty.
  QVERIFY(dlg->SelectedKeys().empty());
  // Cancel drops the selection as well: the counter reads "0 of 2" after OK and "0 of 3" after
  // Cancel.
  QCOMPARE(LabelText(*dlg, 457), QString());
  QCOMPARE(QString::fromStdString(ui_->ImageCounter()), QStringLiteral("0 of %1").arg(deleted ? 2 : 3));
}

void DeleteSearchTest::deleteSeveralAfterOneQuestion() {
  const std::string db = env_->Path("several.bif");
  QVERIFY(MakeDatabase(db, NumberedEntries(4)));
  auto dlg = open(db);
  QListView *list = dlg->entryList();
  // ClearAndSelect drops whatever was selected before, and the plain Select after it adds to that.
  // Rows 1 and 3 of K00 to K03 are K01 and K03.
  list->selectionModel()->select(list->model()->index(1, 0), QItemSelectionModel::ClearAndSelect);
  list->selectionModel()->select(list->model()->index(3, 0), QItemSelectionModel::Select);
  ui_->QueueAnswer(ZEV_IDOK);
  dlg->deleteCommand().Run();
  // One box covers both entries. Its text starts with the count and then names one key per line,
  // whereas a single entry is asked for by its key alone.
  QCOMPARE(ui_->Boxes().size(), size_t{1});
  QCOMPARE(ui_->Boxes()[0].text, std::string("2 entries:\nK01\nK03"));
  QCOMPARE(ListKeys(*dlg), (std::vector<std::string>{"K00", "K02"}));
  QCOMPARE(DatabaseKeys(db), (std::vector<std::string>{"K00", "K02"}));
  // The last entry gone: Delete and Search have nothing left to work on.
  list->selectionModel()->select(list->model()->index(0, 0), QItemSelectionModel::ClearAndSelect);
  // Rows have moved up after the first deletion, so rows 0 and 1 are now K00 and K02, the last two
  // entries.
  list->selectionModel()->select(list->model()->index(1, 0), QItemSelectionModel::Select);
  ui_->QueueAnswer(ZEV_IDOK);
  dlg->deleteCommand().Run();
  QVERIFY(ListKeys(*dlg).empty());
  QVERIFY(!dlg->control(408)->isEnabled());
  QVERIFY(!dlg->control(460)->isEnabled());
  QCOMPARE(QString::fromStdString(ui_->ImageCounter()), QStringLiteral("(no images)"));
}

void DeleteSearchTest::deleteDisplayedKeepsItAsNotSaved() {
  const std::string db = database("displayed.bif");
  QVERIFY(StoreEntry(db, picture("meadow.bmp", 1), "Meadow", "green"));
  QVERIFY(StoreEntry(db, picture("river.bmp", 2), "River", ""));
  // Measured while both records are in the file; the check after the close compares with this
  // size.
  const auto sizeBefore = std::filesystem::file_size(db);
  auto dlg = open(db);
  // The first argument is a database key when the second is false; with true it is the path of a
  // picture file.
  QVERIFY(dlg->displayed().ShowSlideObj("Meadow", false, nullptr, 0, false));
  QVERIFY(dlg->SelectKey("Meadow"));
  ui_->QueueAnswer(ZEV_IDOK);
  dlg->deleteCommand().Run();
  QCOMPARE(ListKeys(*dlg), (std::vector<std::string>{"River"}));
  QCOMPARE(DatabaseKeys(db), (std::vector<std::string>{"River"}));
  // Still displayed, as a new entry that has not been saved.
  TBitmapObj *shown = dlg->DisplayedEntry();
  QVERIFY(shown != nullptr);
  QCOMPARE(shown->ImageName, std::string("Meadow"));
  // The record is gone from the file, so the object on display has to count as new and unsaved, or
  // its picture could be lost without a question on close.
  QVERIFY(shown->IsNew);
  QVERIFY(shown->NeedsSave());
  QCOMPARE(shown->Method, uint8_t{kMethodNone});
  QCOMPARE(LabelText(*dlg, 457), QStringLiteral("Not saved yet"));
  QCOMPARE(LabelText(*dlg, 451), QStringLiteral("Meadow"));
  QVERIFY(dlg->control(404)->isEnabled());
  QVERIFY(dlg->Modified());
  // Closing compacts the file: the deleted record's space goes.
  ui_->QueueAnswer(ZEV_IDNO);  // "Save Image?"
  QTest::mouseClick(qobject_cast<QAbstractButton *>(dlg->control(401)), Qt::LeftButton);
  // No event loop runs in the body of a test, so deferred deletions are delivered by hand.
  // Whatever the close leaves to them is done before the file is measured.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  dlg.release();  // deleted by the close
  QVERIFY(std::filesystem::file_size(db) < sizeBefore);
  QCOMPARE(DatabaseKeys(db), (std::vector<std::string>{"River"}));
}

void DeleteSearchTest::deleteQueuedEntry() {
  const std::string db = env_->Path("queued.bif");
  QVERIFY(MakeDatabase(db, NumberedEntries(1)));
  auto dlg = open(db);
  // Stands in for the storage dialog: it names the entry and marks the first of the four storage
  // methods, so that Save() can queue a job without user input.
  dlg->displayed().SetStorageDialogRunner([](ui::StorageTransfer &data, bool, bool, QWidget *) {
    data.key = "Waiting";
    data.method = {1, 0, 0, 0};
    return int(ui::StorageDialog::kResultOk);
  });
  const std::string file = picture("waiting.bmp", 5);
  QVERIFY(dlg->displayed().ShowSlideObj(file, true, nullptr, 0, false));
  dlg->displayed().Save();
  TCompQueue *queue = dlg->compressionQueue();
  QVERIFY(queue != nullptr);
  TBitmapObj *job = queue->FindJob("Waiting");
  QVERIFY(job != nullptr);
  // The list already names the queued entry beside K00, which is what makes it possible to select
  // it for deletion.
  QCOMPARE(ListKeys(*dlg).size(), size_t{2});

  // While the job packs it, the entry cannot be deleted here.
  job->InQueue = true;
  // InQueue is set by hand to put the job into the busy state without running the queue. No answer
  // is queued, because the command must refuse before it asks.
  QVERIFY(dlg->SelectKey("Waiting"));
  dlg->deleteCommand().Run();
  QCOMPARE(ui_->Boxes().back().text, std::string("Please delete via compression \"Status\""));
  QCOMPARE(ui_->Boxes().back().caption, std::string("Image is in an active Queue"));
  QVERIFY(queue->FindJob("Waiting") != nullptr);

  // While it waits, the job is taken out with the entry.
  job->InQueue = false;
  // Selected again, so the second run does not depend on what the refusal left selected.
  QVERIFY(dlg->SelectKey("Waiting"));
  ui_->QueueAnswer(ZEV_IDOK);
  dlg->deleteCommand().Run();
  QCOMPARE(ui_->Boxes().back().text, std::string("Waiting"));
  // The job pointer is not used from here on, since the queue has given the job up. The displayed
  // entry is fetched anew through DisplayedEntry().
  QVERIFY(queue->FindJob("Waiting") == nullptr);
  QCOMPARE(ListKeys(*dlg), (std::vector<std::string>{"K00"}));
  QVERIFY(dlg->InfoList().FindInfo("Waiting") == nullptr);
  QCOMPARE(DatabaseKeys(db), (std::vector<std::string>{"K00"}));
  TBitmapObj *shown = dlg->DisplayedEntry();
  QVERIFY(shown != nullptr);
  QVERIFY(shown->IsNew);
  QCOMPARE(LabelText(*dlg, 457), QStringLiteral("Not saved yet"));
}

void DeleteSearchTest::deletedDisplayedEntrySavedAgain() {
  const std::string db = database("again.bif");
  QVERIFY(StoreEntry(db, picture("again.bmp", 6), "Again", ""));
  auto dlg = open(db);
  QVERIFY(dlg->displayed().ShowSlideObj("Again", false, nullptr, 0, false));
  QVERIFY(dlg->SelectKey("Again"));
  ui_->QueueAnswer(ZEV_IDOK);
  dlg->deleteCommand().Run();
  QVERIFY(ListKeys(*dlg).empty());
  // Saving it again stores a new entry under the same key.
  dlg->displayed().SetStorageDialogRunner([](ui::StorageTransfer &data, bool, bool, QWidget *) {
    data.method = {1, 0, 0, 0};
    return int(ui::StorageDialog::kResultOk);
  });
  // The runner leaves the key alone, so the entry is saved under the key the dialog was offered.
  // The list, the queue and the summaries must then all hold "Again", which shows that the delete
  // left nothing behind to block the key.
  dlg->displayed().Save();
  QCOMPARE(ListKeys(*dlg), (std::vector<std::string>{"Again"}));
  QVERIFY(dlg->compressionQueue()->FindJob("Again") != nullptr);
  QVERIFY(dlg->InfoList().FindInfo("Again") != nullptr);
}

// ---- Search ---------------------------------------------------------------------

void DeleteSearchTest::searchScript(TZevDlg &dlg, const std::string &text, bool exact, std::vector<int> answers) {
  // The remaining answers are shared, so they outlive this function and copies of the callback
  // take from the same list. The first callback fills in the search dialog; the second records
  // what is visible and then gives the next answer. `dlg` is captured by reference and must
  // outlive its search command's use of them.
  auto script = std::make_shared<std::vector<int>>(std::move(answers));
  dlg.searchCommand().SetDialogRunners(
      [text, exact](ui::SearchTransfer &data, QWidget *) {
        data.text = text;
        data.caseSensitive = exact ? 1 : 0;
        return int(ui::SearchDialog::kResultOk);
      },
      [this, &dlg, script](int16_t previous, QWidget *) {
        const QPlainTextEdit *note = dlg.noteEdit();
        seen_.push_back({previous, dlg.SelectedKey(), LabelText(dlg, 457).toStdString(),
                         note->toPlainText().toStdString(), note->textCursor().selectedText().toStdString()});
        // An exhausted script cancels, so a match the test did not expect ends the search instead
        // of keeping it going.
        if (script->empty())
          return int(ui::MatchFoundDialog::kResultCancel);
        const int answer = script->front();
        script->erase(script->begin());
        return answer;
      });
}

void DeleteSearchTest::searchNextNextPrevAndShow() {
  const std::string db = database("search.bif");
  QVERIFY(StoreEntry(db, picture("s1.bmp", 1), "Alpha", "The Cat sat"));
  QVERIFY(StoreEntry(db, picture("s2.bmp", 2), "Beta", "nothing here"));
  QVERIFY(StoreEntry(db, picture("s3.bmp", 3), "CAT", ""));
  QVERIFY(StoreEntry(db, picture("s4.bmp", 4), "Delta", "a dog and a cat"));
  auto dlg = open(db);
  using M = ui::MatchFoundDialog;
  // Three entries match: Alpha by its note, CAT by its key, Delta by its note. The answers lead
  // from Alpha to CAT to Delta, back to CAT, and OK ends there, so the dialog comes up four times.
  searchScript(*dlg, "cat", false, {M::kResultNext, M::kResultNext, M::kResultPrev, M::kResultOk});
  QTest::mouseClick(qobject_cast<QAbstractButton *>(dlg->control(460)), Qt::LeftButton);

  QCOMPARE(seen_.size(), size_t{4});
  // The note holding "Cat", first; Prev is disabled there.
  QCOMPARE(seen_[0].selected, std::string("Alpha"));
  QCOMPARE(seen_[0].infoKey, std::string("Alpha"));
  QCOMPARE(seen_[0].previous, int16_t{-1});
  QCOMPARE(seen_[0].note, std::string("The Cat sat"));
  QCOMPARE(seen_[0].noteSelection, std::string("Cat"));
  // The key CAT, with Alpha (position 0) before it.
  QCOMPARE(seen_[1].selected, std::string("CAT"));
  QCOMPARE(seen_[1].previous, int16_t{0});
  // CAT matched by its key and has no note, so nothing is marked in the note field.
  QCOMPARE(seen_[1].noteSelection, std::string());
  QCOMPARE(seen_[2].selected, std::string("Delta"));
  // Position 2 is CAT's row in the list (Alpha 0, Beta 1, CAT 2). Counting matches instead of rows
  // would give 1.
  QCOMPARE(seen_[2].previous, int16_t{2});
  QCOMPARE(seen_[2].noteSelection, std::string("cat"));
  // Prev: back to the second match.
  QCOMPARE(seen_[3].selected, std::string("CAT"));
  QCOMPARE(seen_[3].previous, int16_t{0});

  // OK shows the match.
  QVERIFY(dlg->DisplayedEntry() != nullptr);
  QCOMPARE(dlg->DisplayedEntry()->ImageName, std::string("CAT"));
  QVERIFY(!dlg->searchCommand().Busy());
  QCOMPARE(ui_->Status(), std::string("Ready"));
  const auto &history = ui_->StatusHistory();
  // The passing texts are looked up in the history because "Ready" has replaced them by the time
  // the search returns.
  QVERIFY(std::find(history.begin(), history.end(), "Searching...") != history.end());
  QVERIFY(std::find(history.begin(), history.end(), "Match found") != history.end());
  QVERIFY(std::find(history.begin(), history.end(), "Continuing search...") != history.end());
  QVERIFY(ui_->Boxes().empty());
  QVERIFY(CurrentRezFile() == nullptr);  // the database is closed again
}

void DeleteSearchTest::searchCaseRule_data() {
  QTest::addColumn<QString>("text");
  QTest::addColumn<bool>("exact");
  QTest::addColumn<QStringList>("matches");
  QTest::newRow("cat, any case") << "cat" << false << QStringList{"Alpha", "CAT", "Omega"};
  // The entry CAT is expected even with exact case and the text "Cat": the case rule applies to
  // the notes, not to the keys. The test adds Omega to this row itself.
  QTest::newRow("Cat, exact") << "Cat" << true << QStringList{"Alpha", "CAT"};
  QTest::newRow("file name") << "s4.BMP" << false << QStringList{"Omega"};
}

void DeleteSearchTest::searchCaseRule() {
  QFETCH(QString, text);
  QFETCH(bool, exact);
  QFETCH(QStringList, matches);
  const std::string db = env_->Path("case.bif");
  std::vector<EntrySpec> entries(4);
  // Beta's note "CA T" is the near miss: its blank keeps it from matching in any row.
  entries[0].key = "Alpha", entries[0].file = "/p/s1.bmp", entries[0].note = "The Cat sat";
  entries[1].key = "Beta", entries[1].file = "/p/s2.bmp", entries[1].note = "CA T";
  entries[2].key = "CAT", entries[2].file = "/p/s3.bmp";
  entries[3].key = "Omega", entries[3].file = "/p/s4.bmp", entries[3].note = "catalogue";
  if (exact)
    entries[3].note = "Catalogue";  // exact case: "Cat" matches it too, "cat" would not
  QVERIFY(MakeDatabase(db, entries));
  if (exact)
    matches << "Omega";
  auto dlg = open(db);
  // One Next for each expected match. With three matches the third Next runs off the end and
  // brings up "NOT Found:"; a surplus match would get Cancel from the empty script and show up in
  // `found`.
  searchScript(*dlg, text.toStdString(), exact,
               std::vector<int>(static_cast<size_t>(matches.size()), ui::MatchFoundDialog::kResultNext));
  dlg->searchCommand().Run();
  QStringList found;
  for (const MatchSeen &m : seen_)
    found << QString::fromStdString(m.selected);
  QCOMPARE(found, matches);
  // Next past the last match ends in "NOT Found:".
  QCOMPARE(ui_->Boxes().size(), size_t{1});
  QCOMPARE(ui_->Boxes()[0].caption, std::string("NOT Found:"));
}

void DeleteSearchTest::searchWithoutMatch() {
  const std::string db = database("nomatch.bif");
  QVERIFY(StoreEntry(db, picture("n1.bmp", 1), "Alpha", "first note"));
  QVERIFY(StoreEntry(db, picture("n2.bmp", 2), "Beta", "second"));
  auto dlg = open(db);
  QVERIFY(dlg->displayed().ShowSlideObj("Alpha", false, nullptr, 0, false));
  // The cursor goes to the end first, so the typed text is appended and "first note" becomes
  // "first note edited".
  dlg->noteEdit()->moveCursor(QTextCursor::End);
  QTest::keyClicks(dlg->noteEdit(), " edited");
  searchScript(*dlg, "zebra", false, {});
  dlg->searchCommand().Run();
  // An empty record shows that the match dialog never came up.
  QVERIFY(seen_.empty());
  QCOMPARE(ui_->Boxes().size(), size_t{1});
  QCOMPARE(ui_->Boxes()[0].text, std::string("zebra"));
  QCOMPARE(ui_->Boxes()[0].caption, std::string("NOT Found:"));
  QVERIFY(ui_->Boxes()[0].style & ZEV_MB_ICONEXCLAMATION);
  // The displayed entry's values and its note, as the user left it, come back.
  QCOMPARE(LabelText(*dlg, 457), QStringLiteral("Alpha"));
  QCOMPARE(dlg->noteEdit()->toPlainText(), QStringLiteral("first note edited"));
  QVERIFY(dlg->NoteModified());
}

void DeleteSearchTest::searchRefusedOrCancelled() {
  const std::string db = database("cancel.bif");
  QVERIFY(StoreEntry(db, picture("c1.bmp", 1), "Alpha", "a cat"));
  auto dlg = open(db);
  // Cancel in dialog 800, or OK with no text: nothing is searched.
  for (int result : {int(ui::SearchDialog::kResultCancel), int(ui::SearchDialog::kResultOk)}) {
    dlg->searchCommand().SetDialogRunners(
        [result](ui::SearchTransfer &data, QWidget *) {
          // The text is cleared for both results, so the OK run tests an empty search text and the
          // Cancel run a cancelled dialog.
          data.text.clear();
          return result;
        },
        [this](int16_t, QWidget *) {
          // Any record at all betrays a match dialog, which must not appear in either run.
          seen_.push_back({});
          return int(ui::MatchFoundDialog::kResultOk);
        });
    dlg->searchCommand().Run();
  }
  QVERIFY(seen_.empty());
  QVERIFY(ui_->Boxes().empty());
  // Cancel in dialog 825 abandons the search without "NOT Found:".
  searchScript(*dlg, "cat", false, {ui::MatchFoundDialog::kResultCancel});
  dlg->searchCommand().Run();
  QCOMPARE(seen_.size(), size_t{1});
  QVERIFY(ui_->Boxes().empty());
  QVERIFY(dlg->DisplayedEntry() == nullptr);
  // While the dialog was up the match could be seen in the catalog; with nothing displayed,
  // cancelling has to leave the note field empty again.
  QCOMPARE(dlg->noteEdit()->toPlainText(), QString());
  // The search text is kept for the next search of this catalog.
  QCOMPARE(dlg->searchCommand().Data().text, std::string("cat"));
}

QTEST_MAIN(DeleteSearchTest)
#include "tst_delete_search.moc"
