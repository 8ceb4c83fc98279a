// The catalog window on databases made in the test: opening with and without
// the progress window, the image counter, sorting, the info panel, context
// help, closing with an unsaved entry and compaction on close.
#include <QAbstractButton>
#include <QLabel>
#include <QListView>
#include <QPointer>
#include <QRadioButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <zev/catalog/comp_dlg.h>
#include <zev/catalog/qt_ui.h>
#include <zev/catalog/zev_dlg.h>
#include <zev/help/help.h>
#include <zev/store/file_lock.h>
#include <zev/store/rez_session.h>
#include <zev/support/diagnostics.h>
#include <zev/ui/controls/bitmap_drawing.h>
#include <zev/ui/dialogs/storage_dialog.h>

#include "catalog_fixture.h"
#include "tst_queue_fixture.h"

using namespace zev;
using zev::testing::EntrySpec;

namespace {

// A scripted seam that also shows the catalog's texts in the window (as the
// program's seam does) and records every progress update.
class WindowUi : public ScriptedUi {
public:
  // One progress update in the order it arrived. ProgressHistory() is used for where a run ended;
  // this is for checks on the texts that passed on the way there.
  struct Update {
    int position;
    std::string first, second;
  };
  std::vector<Update> updates;

  // The base class gets the text first, so Status() and StatusHistory() can be read even when no
  // catalog window exists. CatalogTarget() may be null, for example before a window is opened, and
  // then the record is all there is. The setters below follow the same pattern.
  void SetStatusText(std::string_view text) override {
    ScriptedUi::SetStatusText(text);
    if (CatalogTarget())
      CatalogTarget()->SetStatusText(text);
  }
  void SetImageCounter(std::string_view text) override {
    ScriptedUi::SetImageCounter(text);
    if (CatalogTarget())
      CatalogTarget()->SetImageCounter(text);
  }
  void SetPageCounter(std::string_view text) override {
    ScriptedUi::SetPageCounter(text);
    if (CatalogTarget())
      CatalogTarget()->SetPageCounter(text);
  }

  void SetPageScrollRange(int minimum, int maximum, bool redraw) override {
    ScriptedUi::SetPageScrollRange(minimum, maximum, redraw);
    if (CatalogTarget())
      CatalogTarget()->SetPageScrollRange(minimum, maximum, redraw);
  }
  void SetPageScrollPos(int position, bool redraw) override {
    ScriptedUi::SetPageScrollPos(position, redraw);
    if (CatalogTarget())
      CatalogTarget()->SetPageScrollPos(position, redraw);
  }
  // Unlike the setters, the getters prefer the window. The user can move the scroll bar without
  // SetPageScrollPos being called, so the recorded position may lag behind the real one. The
  // record serves only while there is no window.
  int PageScrollPos() const override {
    return CatalogTarget() ? CatalogTarget()->PageScrollPos() : ScriptedUi::PageScrollPos();
  }
  int PageScrollMax() const override {
    return CatalogTarget() ? CatalogTarget()->PageScrollMax() : ScriptedUi::PageScrollMax();
  }

protected:
  void updateProgress(int position, const std::string &first, const std::string &second) override {
    ScriptedUi::updateProgress(position, first, second);
    updates.push_back({position, first, second});
  }
};

// Labels are found by object name, so id 498 looks for "id498". A missing label gives a text with
// its id instead of a null pointer, so the comparison fails and names the control rather than
// crashing the run.
QString LabelText(const TZevDlg &dlg, int id) {
  auto *label = dlg.findChild<QLabel *>(QStringLiteral("id%1").arg(id));
  return label ? label->text() : QStringLiteral("<missing id%1>").arg(id);
}

// Reads the display text from the view's model in row order, so it tells what the user sees.
// InfoList() is the catalog's own list, and the tests compare the two where they must agree.
QStringList ListKeys(const TZevDlg &dlg) {
  QStringList keys;
  QAbstractItemModel *model = dlg.entryList()->model();
  for (int i = 0; i < model->rowCount(); ++i)
    keys << model->index(i, 0).data().toString();
  return keys;
}

// A file that cannot be opened gives an empty array, the same as an empty file.
QByteArray FileBytes(const QString &path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

}  // namespace

// Each test makes its own database in dir_, opens a catalog on it and then checks the window, the
// file and what the scripted seam recorded. Answers to message boxes have to be queued before the
// step that raises them, as a box is answered during that step.
class TestCatalog : public QObject {
  Q_OBJECT

private:
  QTemporaryDir dir_;
  std::unique_ptr<WindowUi> ui_;
  // Contexts asked for by F1, filled by the observer set in initTestCase() and emptied before each
  // test.
  std::vector<int> helpContexts_;

  QString dbPath(const char *name) const { return dir_.filePath(QString::fromLatin1(name)); }
  // The returned pointer owns the window, so deletion on close is switched off; otherwise closing
  // it would delete it a second time. Tests that check the window's own deletion create it with
  // plain new instead.
  std::unique_ptr<TZevDlg> open(const QString &path) {
    auto dlg = std::make_unique<TZevDlg>(path, false);
    dlg->setAttribute(Qt::WA_DeleteOnClose, false);
    return dlg;
  }
  // Runs the deferred deletion of a closed catalog.
  static void flushDeletes() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

private slots:
  void initTestCase() {
    QVERIFY(dir_.isValid());
    // Set before a catalog is opened, so that work files land inside dir_. compactionOnClose()
    // looks in this directory to see that nothing was left behind.
    qputenv("ZEVPIX_SCRATCH_DIR", dir_.filePath(QStringLiteral("scratch")).toLocal8Bit());
    QDir().mkpath(dir_.filePath(QStringLiteral("scratch")));
    ui::InstallBitmapDrawing();
    // Installed once for the whole run. It captures this and appends to helpContexts_, which
    // init() clears, so one test does not see another's requests. Requests of other kinds pass
    // unrecorded.
    help::SetRequestObserver([this](help::Request request, int context) {
      if (request == help::Request::Context)
        helpContexts_.push_back(context);
      return false;
    });
  }
  // Qt Test runs this before each test function and again before each data row, so records,
  // updates and queued answers start empty every time. InstallUi() is given a plain pointer; ui_
  // stays the owner.
  void init() {
    ui_ = std::make_unique<WindowUi>();
    InstallUi(ui_.get());
    helpContexts_.clear();
  }
  // The order matters. Closed catalogs are deleted first, while the seam they may still write to
  // is installed. Then the seam is taken out, and only after that is it destroyed, so that no
  // pointer to a dead object remains installed.
  void cleanup() {
    flushDeletes();
    InstallUi(nullptr);
    ui_.reset();
  }

  // Ten and eleven entries lie on the two sides of the limit for the progress window: ten are
  // listed without it, eleven with it.
  void opening_data() {
    QTest::addColumn<int>("entries");
    QTest::addColumn<bool>("progress");
    QTest::addColumn<QString>("counter");
    QTest::newRow("empty") << 0 << false << "(no images)";
    QTest::newRow("ten") << 10 << false << "1 of 10";
    QTest::newRow("eleven") << 11 << true << "1 of 11";
  }
  void opening() {
    QFETCH(int, entries);
    QFETCH(bool, progress);
    QFETCH(QString, counter);
    const QString path = dbPath("open.bif");
    QVERIFY(zev::testing::MakeDatabase(path.toStdString(), zev::testing::NumberedEntries(entries)));
    auto dlg = open(path);
    QVERIFY(dlg->isOpen());
    QCOMPARE(dlg->objectName(), QStringLiteral("dlg400"));
    QCOMPARE(dlg->windowTitle(), QStringLiteral("Zevpix v2.1 File: ") + path);
    QCOMPARE(dlg->entryList()->model()->rowCount(), entries);
    QCOMPARE(QString::fromStdString(ui_->ImageCounter()), counter);
    QCOMPARE(LabelText(*dlg, 498), counter);
    // Sorted by file name with "File" checked; the first item selected, at the top.
    QVERIFY(dlg->findChild<QRadioButton *>("id879")->isChecked());
    // The radio button ids map to sort modes as id minus 877, so "id879" being checked goes with
    // mode 2.
    QCOMPARE(SortMode(), 2);
    if (entries > 0) {
      QCOMPARE(dlg->SelectedKey(), std::string("K00"));
      // The item under the top left corner is row 0, so the list is not merely selected there but
      // also scrolled to its start.
      QCOMPARE(dlg->entryList()->indexAt(QPoint(2, 2)).row(), 0);
    }
    // QCOMPARE needs the same type on both sides, hence the size_t built from the flag.
    QCOMPARE(ui_->ProgressHistory().size(), size_t{progress ? 1u : 0u});
    if (progress) {
      const auto &p = ui_->ProgressHistory().front();
      QCOMPARE(p.title, std::string("Opening database..."));
      QCOMPARE(p.total, entries);
      QCOMPARE(p.position, entries);
      // Every key passes under "Loading...".
      std::vector<std::string> shown;
      // The same key may be reported several times in a row, so a repeat of the last one is
      // dropped. The empty() test comes first because back() may not be called on an empty vector.
      // For eleven entries this leaves K00 to K10, eleven texts.
      for (const auto &u : ui_->updates)
        if (u.first == "Loading..." && (shown.empty() || shown.back() != u.second))
          shown.push_back(u.second);
      QCOMPARE(shown.size(), size_t(entries));
      QCOMPARE(shown.front(), std::string("K00"));
      QCOMPARE(shown.back(), std::string("K10"));
    }
    QCOMPARE(CurrentRezFile(), nullptr);  // the database is closed once listed
  }

  void listingIgnoresAnAbort() {
    const QString path = dbPath("abort.bif");
    QVERIFY(zev::testing::MakeDatabase(path.toStdString(), zev::testing::NumberedEntries(12)));
    // The cancel comes at position 3 of 12 and is confirmed with Yes, the answer that would stop a
    // run that can be aborted. The listing must still reach 12, since a catalog with part of its
    // entries would mislead the user.
    ui_->CancelProgressAt(3);
    ui_->QueueAnswer(ZEV_IDYES);
    auto dlg = open(path);
    QCOMPARE(ui_->Boxes().size(), size_t{1});  // the abort question was put
    QCOMPARE(dlg->entryList()->model()->rowCount(), 12);
    QCOMPARE(ui_->ProgressHistory().back().position, 12);
  }

  void unopenableDatabase() {
    const QString path = dbPath("notadb.bif");
    {
      // The inner scope closes the file, which writes its bytes out before the catalog tries to
      // read them.
      QFile f(path);
      QVERIFY(f.open(QIODevice::WriteOnly));
      f.write(QByteArray(300, 'x'));
    }
    auto dlg = open(path);
    QVERIFY(!dlg->isOpen());
    // The user is sent to a help page here, not shown a message box; databaseInUse() checks the
    // opposite. The last comparison shows that the refused file was not written to.
    QCOMPARE(ui_->Pages().size(), size_t{1});
    QCOMPARE(ui_->Pages().front().page, 1);
    QCOMPARE(FileBytes(path), QByteArray(300, 'x'));
  }

  // A database another program is working in (it holds the file's lock) is
  // not opened, and the user is told why instead of being shown the page
  // for a file that is no database.
  void databaseInUse() {
    const QString path = dbPath("busy.bif");
    {
      // Opening for writing creates the file, so the child process has something to open read-only
      // and lock.
      QFile f(path);
      QVERIFY(f.open(QIODevice::WriteOnly));
    }
    // The pipe makes the parent wait for the lock. Without it the catalog might open the file
    // before the child had got as far as flock().
    int ready[2];
    QVERIFY(::pipe(ready) == 0);
    // The name is converted before fork(), so the child needs nothing but plain system calls.
    // After a fork in a process that may have several threads, Qt code and memory allocation
    // cannot be relied on.
    const QByteArray name = QFile::encodeName(path);
    const pid_t holder = ::fork();
    if (holder == 0) {
      const int fd = ::open(name.constData(), O_RDONLY);
      // The byte is sent only after flock() has succeeded, so receiving it means the lock is held.
      // The child then pauses, because the lock would go when its descriptor is closed at exit.
      if (fd < 0 || ::flock(fd, LOCK_EX) != 0 || ::write(ready[1], "x", 1) != 1)
        ::_exit(1);
      ::pause();
      ::_exit(0);
    }
    char c = 0;
    const bool holding = ::read(ready[0], &c, 1) == 1;
    ::close(ready[0]);
    ::close(ready[1]);
    // The wait for a lock is cut to 100 ms so the test does not sit through the full time. The
    // setting is static and outlives this test, so it is set to 10000 straight after opening.
    zev::TFileLock::SetWaitMilliseconds(100);
    auto dlg = holding ? open(path) : nullptr;
    zev::TFileLock::SetWaitMilliseconds(10000);
    ::kill(holder, SIGKILL);
    ::waitpid(holder, nullptr, 0);
    // The checks begin only after the child has been killed and reaped. A failing QVERIFY returns
    // at once and would otherwise leave the child waiting. This one comes first because dlg is
    // null when the lock was not obtained.
    QVERIFY(holding);
    QVERIFY(!dlg->isOpen());
    QVERIFY(ui_->Pages().empty());
    QCOMPARE(ui_->Boxes().size(), size_t{1});
    QVERIFY(QString::fromStdString(ui_->Boxes()[0].text).contains("The database is in use by another program."));
  }

  void unreadableRecordIsSkipped() {
    const QString path = dbPath("damaged.bif");
    QVERIFY(zev::testing::MakeDatabase(path.toStdString(), zev::testing::NumberedEntries(3)));
    // The record of K01 claims to be an OLE object, which is never stored on
    // its own: Get gives nothing for it.
    int32_t pos = -1;
    SetDatabasePath(path.toStdString());
    QVERIFY(OpenRezFile());
    // Item positions count from Base(), so Base() is added to get the offset from the start of the
    // file that seek() needs. If K01 is not found, pos stays at -1 and the check below stops the
    // test before anything is overwritten.
    for (int i = 0; i < CurrentRezFile()->Count(); ++i)
      if (CurrentRezFile()->KeyAt(i) == "K01")
        pos = CurrentRezFile()->ItemAt(i)->pos + static_cast<int32_t>(CurrentRezFile()->Base());
    // The session is closed before the file is changed by hand and before the catalog opens it
    // itself.
    QVERIFY(CloseRezFile());
    QVERIFY(pos > 0);
    {
      QFile f(path);
      // ReadWrite keeps the contents; WriteOnly alone would cut the file to nothing. Two bytes are
      // replaced in place, so the other records keep their positions.
      QVERIFY(f.open(QIODevice::ReadWrite));
      QVERIFY(f.seek(pos));
      f.write(QByteArray("\xE7\x03", 2));
    }
    auto dlg = open(path);
    QVERIFY(dlg->isOpen());
    // The entry is missing from the view and from the summaries alike, and the one after it is
    // still read: a bad record ends neither the listing nor the opening.
    QCOMPARE(ListKeys(*dlg), QStringList({"K00", "K02"}));
    QCOMPARE(dlg->InfoList().Count(), 2);
  }

  void sorting() {
    const QString path = dbPath("sort.bif");
    std::vector<EntrySpec> specs(4);
    specs[0].key = "Delta";
    specs[0].file = "/p/a.PCX";
    specs[0].method = kMethodLzw;
    // The stored sizes in this test are chosen for the percentages in the method texts: 920 gives
    // 10%, 1843 gives 20% and 461 gives 5%.
    specs[0].stored = 920;
    specs[1].key = "alpha";
    specs[1].file = "/p/d.bmp";
    specs[2].key = "Charlie";
    specs[2].file = "/p/B.BMP";
    specs[2].method = kMethodJpegFactor;
    specs[2].stored = 1843;
    specs[3].key = "bravo";
    // A path with backslashes must be cut at the last one too. The entry then sorts as c.gif,
    // between B.BMP and d.bmp.
    specs[3].file = "C:\\old\\c.gif";
    specs[3].method = kMethodLzw;
    specs[3].stored = 461;
    QVERIFY(zev::testing::MakeDatabase(path.toStdString(), specs));
    auto dlg = open(path);
    dlg->show();
    // Case is ignored: a.PCX, B.BMP, c.gif, d.bmp. In plain byte order B.BMP would come before
    // a.PCX and Charlie would lead.
    QCOMPARE(ListKeys(*dlg), QStringList({"Delta", "Charlie", "bravo", "alpha"}));

    // The steps depend on their order, as entries that compare equal are placed according to where
    // the step before left them. Methods are ordered as text: Delta with "LZW, 10%" comes before
    // bravo with "LZW, 5%", because '1' is less than '5'.
    const struct {
      int id;
      QStringList order;
    } steps[] = {
        {878, {"alpha", "bravo", "Charlie", "Delta"}},
        // Type: B.BMP and d.bmp compare equal; each re-sort swaps them.
        {880, {"Charlie", "alpha", "bravo", "Delta"}},
        {880, {"alpha", "Charlie", "bravo", "Delta"}},
        // Method: " none" sorts before "JPEG, 20%", "LZW, 5%" and "LZW, 10%".
        {881, {"alpha", "Charlie", "Delta", "bravo"}},
        {879, {"Delta", "Charlie", "bravo", "alpha"}},
    };
    for (const auto &step : steps) {
      // Row 2 is selected afresh in each step, so the key being followed changes. In the first
      // step row 2 is bravo; sorting by key moves it to row 1, and the counter must read "2 of 4".
      dlg->entryList()->setCurrentIndex(dlg->entryList()->model()->index(2, 0));
      const std::string selected = dlg->SelectedKey();
      auto *radio = dlg->findChild<QRadioButton *>(QStringLiteral("id%1").arg(step.id));
      QVERIFY(radio);
      QTest::mouseClick(radio, Qt::LeftButton);
      QCOMPARE(SortMode(), step.id - 877);
      QVERIFY(radio->isChecked());
      QCOMPARE(ListKeys(*dlg), step.order);
      // The selected entry stays selected in its new place, and the counter
      // tells where it is now.
      QCOMPARE(dlg->SelectedKey(), selected);
      const int row = int(step.order.indexOf(QString::fromStdString(selected)));
      QCOMPARE(LabelText(*dlg, 498), QStringLiteral("%1 of 4").arg(row + 1));
    }
  }

  void listFollowsReplacedSummary() {
    const QString path = dbPath("replace.bif");
    QVERIFY(zev::testing::MakeDatabase(path.toStdString(), zev::testing::NumberedEntries(3)));
    auto dlg = open(path);
    dlg->show();
    // With the list sorted by method, a new method text moves the entry, so a view that kept the
    // old order would be noticed.
    QTest::mouseClick(dlg->findChild<QRadioButton *>("id881"), Qt::LeftButton);
    QVERIFY(dlg->SelectKey("K02"));
    // What the compression job does when it has stored an entry: the old
    // summary goes, the new one is inserted by the sort order ("LZW, 1%"
    // sorts after " none").
    TInfoList &list = dlg->InfoList();
    // 100 bytes of 9216 are just over 1 percent, which gives the "LZW, 1%" named above.
    TInfoValues v;
    v.key = "K00";
    v.fileName = "/pictures/F00.bmp";
    v.methodText = "LZW";
    v.uncompressedSize = 9216;
    v.storedSize = 100;
    // The old summary is removed before the new one is inserted, so the list does not hold two
    // entries with the key K00.
    list.Free(list.FindInfo("K00"));
    QVERIFY(list.Insert(std::make_unique<TInfoObj>(v)));
    // Called once both changes are made, so the view is brought in line with the finished list and
    // not with the state in between.
    dlg->InvalidateList();
    // The expected order is read from the list and not written out, because K01 and K02 have equal
    // method texts and the sort leaves their order open. Only K00 has a place that is certain, the
    // last.
    QStringList expected;
    for (int i = 0; i < list.Count(); ++i)
      expected << QString::fromStdString(list.At(i)->Key());
    QCOMPARE(expected.last(), QStringLiteral("K00"));
    QCOMPARE(ListKeys(*dlg), expected);
    QCOMPARE(dlg->SelectedKey(), std::string("K02"));
  }

  void infoPanel_data() {
    QTest::addColumn<int>("bits");
    QTest::addColumn<int>("imageSize");
    QTest::addColumn<int>("stored");
    QTest::addColumn<int>("method");
    QTest::addColumn<QStringList>("texts");  // 451, 457, 452, 453, 454, 455, 456
    // 25000 of 100000 bytes is 25%, and 100000 / 25000 gives the ratio 4:1.
    QTest::newRow("lzw") << 24 << 100000 << 25000 << int(kMethodLzw)
                         << QStringList{"pic.bmp", "Entry", "100,000", "25,000 (4:1)", "LZW, 25%", " 16.7 mil", "320x200 "};
    // A stored size of 0 with no method means the image is kept as it is, so the panel shows the
    // full 64,000 and 1:1. The colour count comes from the depth: 8 bits give 256.
    QTest::newRow("stored plain") << 8 << 64000 << 0 << int(kMethodNone)
                                  << QStringList{"pic.bmp", "Entry", "64,000", "64,000 (1:1)", " none", " 256", "320x200 "};
    // Compression can make an image larger. 40000 of 32000 bytes would be 125%, yet the percentage
    // stops at 100 and the ratio at 1:1, while the stored size is shown as it is.
    QTest::newRow("grown") << 4 << 32000 << 40000 << int(kMethodLzw)
                           << QStringList{"pic.bmp", "Entry", "32,000", "40,000 (1:1)", "LZW, 100%", " 16", "320x200 "};
  }
  void infoPanel() {
    QFETCH(int, bits);
    QFETCH(int, imageSize);
    QFETCH(int, stored);
    QFETCH(int, method);
    QFETCH(QStringList, texts);
    const QString path = dbPath("info.bif");
    std::vector<EntrySpec> specs(2);
    specs[0].key = "Entry";
    specs[0].file = "/home/u/pictures/pic.bmp";
    specs[0].width = 320;
    specs[0].height = 200;
    specs[0].bits = bits;
    specs[0].imageSize = imageSize;
    specs[0].stored = stored;
    specs[0].method = static_cast<uint8_t>(method);
    // The second entry's a.bmp sorts before pic.bmp, which puts "Entry" in row 1. Row 0 is
    // selected on opening, so the values checked below must come from the click.
    specs[1].key = "Other";
    specs[1].file = "/a.bmp";
    QVERIFY(zev::testing::MakeDatabase(path.toStdString(), specs));
    auto dlg = open(path);
    dlg->show();
    // Clicking items while nothing is displayed shows each entry's values.
    QListView *list = dlg->entryList();
    QCOMPARE(ListKeys(*dlg), QStringList({"Other", "Entry"}));
    const QRect second = list->visualRect(list->model()->index(1, 0));
    // An item view takes mouse events on its viewport, and visualRect() gives viewport
    // coordinates, so the point needs no conversion.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, second.center());
    // In the same order as the texts column; the two are compared by index.
    const int ids[7] = {451, 457, 452, 453, 454, 455, 456};
    for (int i = 0; i < 7; ++i)
      QCOMPARE(LabelText(*dlg, ids[i]), texts[i]);
    QCOMPARE(LabelText(*dlg, 498), QStringLiteral("2 of 2"));
    // A null key stands for no entry and must empty all seven labels, so that values of an earlier
    // entry do not linger.
    dlg->ShowInfo(nullptr);
    for (int id : ids)
      QCOMPARE(LabelText(*dlg, id), QString());
  }

  // A context of 0 marks a control without a help topic. The test then expects a message box in
  // place of a help request.
  void contextHelp_data() {
    QTest::addColumn<int>("id");
    QTest::addColumn<int>("context");
    QTest::newRow("save") << 407 << 11;
    QTest::newRow("status") << 478 << 15;
    QTest::newRow("note") << 476 << 20;
    QTest::newRow("page scroll bar") << 479 << 23;
    QTest::newRow("close") << 401 << 0;
    QTest::newRow("list") << 490 << 0;
  }
  void contextHelp() {
    QFETCH(int, id);
    QFETCH(int, context);
    const QString path = dbPath("help.bif");
    QVERIFY(zev::testing::MakeDatabase(path.toStdString(), zev::testing::NumberedEntries(2)));
    auto dlg = open(path);
    dlg->show();
    QVERIFY(QTest::qWaitForWindowExposed(dlg.get()));
    QWidget *control = dlg->control(id);
    QVERIFY(control);
    control->setFocus();
    QTest::keyClick(control, Qt::Key_F1);
    if (context != 0) {
      // Comparing the whole vector also shows that one key press made exactly one request, not one
      // from the control and another from its parent.
      QCOMPARE(helpContexts_, std::vector<int>{context});
      QVERIFY(ui_->Boxes().empty());
    } else {
      QVERIFY(helpContexts_.empty());
      QCOMPARE(ui_->Boxes().size(), size_t{1});
      QCOMPARE(ui_->Boxes()[0].text, std::string("Help not available for this topic"));
      QCOMPARE(ui_->Boxes()[0].caption, std::string("Help Message"));
    }
  }

  void listItemDrawing() {
    const QString path = dbPath("draw.bif");
    std::vector<EntrySpec> specs(3);
    // The specs are filled out of order, but the file names a, b and c decide the rows: Small is
    // row 0, Full row 1 and the long key row 2.
    specs[2].key = "A_VERY_LONG_KEY_NAME_24C";
    specs[2].file = "/c.bmp";
    specs[0].key = "Small";
    specs[0].file = "/a.bmp";
    specs[0].note = "with a note";
    specs[0].thumbWidth = 32;
    specs[0].thumbHeight = 24;
    specs[1].key = "Full";
    specs[1].file = "/b.bmp";
    specs[1].method = kMethodLzw;
    specs[1].stored = 4608;
    QVERIFY(zev::testing::MakeDatabase(path.toStdString(), specs));
    auto dlg = open(path);
    dlg->show();
    QVERIFY(QTest::qWaitForWindowExposed(dlg.get()));
    QListView *list = dlg->entryList();
    // The pixel checks below are built on these two sizes: row n starts at y = 66 * n, and x runs
    // from 0 to 146.
    QCOMPARE(list->visualRect(list->model()->index(0, 0)).size().height(), 66);
    QCOMPARE(list->viewport()->width(), 147);
    // Both pictures are brought to one pixel format, so they can be compared as a whole and pixel
    // by pixel.
    auto grab = [list] { return list->viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32); };
    const QImage selected = grab();
    // The highlight fills the item's background, so the checks for blank areas need a picture
    // without a selection.
    dlg->ClearSelection();
    const QImage unselected = grab();
    QVERIFY(selected != unselected);  // the selected item is drawn highlighted

    // The background is taken from the picture itself, so the test does not depend on the palette.
    // The point lies just right of the CompText area, which ends at x = 139.
    const QRgb white = unselected.pixel(140, 40);
    // QRect's right() and bottom() are the last pixels inside the area, hence <= in both loops.
    // One pixel of another colour is enough to end the search.
    auto isBlank = [&](const QImage &img, QRect area) {
      for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
          if (img.pixel(x, y) != white)
            return false;
      return true;
    };
    // For row 1, top is 66 and the bottom line lies at y = 131. The line's last pixel is x = 144,
    // since the viewport ends at 146.
    for (int row = 0; row < 2; ++row) {
      const int top = row * 66;
      // The bottom line runs from the left edge to two pixels short of the right.
      QCOMPARE(qGray(unselected.pixel(0, top + 65)), 0);
      QCOMPARE(qGray(unselected.pixel(144, top + 65)), 0);
      QVERIFY(unselected.pixel(145, top + 65) == white);
      // The key under the thumbnail.
      QVERIFY(!isBlank(unselected, QRect(4, top + 49, 40, 14)));
    }
    // A 32 x 24 thumbnail is centred in the 64 x 48 box at (2, 2).
    QVERIFY(isBlank(unselected, QRect(2, 2, 16, 48)));
    // (64 - 32) / 2 + 2 = 18 and (48 - 24) / 2 + 2 = 14, so the thumbnail covers x 18 to 49 and y
    // 14 to 37. The strips left of it, above it and right of it must stay blank.
    QVERIFY(!isBlank(unselected, QRect(18, 14, 32, 24)));
    QVERIFY(isBlank(unselected, QRect(18, 2, 32, 12)));
    QVERIFY(isBlank(unselected, QRect(50, 2, 16, 48)));
    // A full-size one fills the box.
    QVERIFY(!isBlank(unselected, QRect(2, 66 + 2, 4, 4)));
    // These are the last four pixels each way: the box ends at x = 65 and at 49 below the top of
    // the row.
    QVERIFY(!isBlank(unselected, QRect(62, 66 + 46, 4, 4)));
    // The note marker only where there is a note; no video or sound markers.
    QVERIFY(!isBlank(unselected, QRect(110, 4, 16, 16)));
    QVERIFY(isBlank(unselected, QRect(110, 66 + 4, 16, 16)));
    QVERIFY(isBlank(unselected, QRect(70, 4, 36, 16)));
    // CompText at (70, 30): " none" and "LZW, 50%".
    QVERIFY(!isBlank(unselected, QRect(70, 30, 70, 14)));
    QVERIFY(!isBlank(unselected, QRect(70, 66 + 30, 70, 14)));
    // A key wider than the item is cut short in the row; its tool tip has it whole.
    QVERIFY(isBlank(unselected, QRect(145, 2 * 66 + 49, 2, 14)));
    QCOMPARE(list->model()->index(2, 0).data(Qt::ToolTipRole).toString(), QStringLiteral("A_VERY_LONG_KEY_NAME_24C"));
  }

  void statusButtonShowsCompressionWindow() {
    const QString path = dbPath("status.bif");
    QVERIFY(zev::testing::MakeDatabase(path.toStdString(), zev::testing::NumberedEntries(1)));
    auto dlg = open(path);
    dlg->show();
    QVERIFY(dlg->compressionWindow() != nullptr);
    QCOMPARE(dlg->compressionWindow()->objectName(), QStringLiteral("dlg700"));
    // The compression window exists as soon as the catalog is open, but hidden. The button shows
    // it and does not create it.
    QVERIFY(!dlg->compressionWindow()->isVisible());
    QTest::mouseClick(qobject_cast<QAbstractButton *>(dlg->control(478)), Qt::LeftButton);
    QVERIFY(dlg->compressionWindow()->isVisible());
  }

  void commandButtonsFollowTheCatalog() {
    // A control that is not found counts as not enabled.
    auto enabled = [](const TZevDlg &dlg, int id) { return dlg.control(id) && dlg.control(id)->isEnabled(); };
    for (int entries : {0, 2}) {
      const QString path = dbPath(entries ? "buttons.bif" : "none.bif");
      QVERIFY(zev::testing::MakeDatabase(path.toStdString(), zev::testing::NumberedEntries(entries)));
      auto dlg = open(path);
      QCOMPARE(enabled(*dlg, 408), entries > 0);  // Delete
      QCOMPARE(enabled(*dlg, 460), entries > 0);  // Search
      QVERIFY(!enabled(*dlg, 404));                // Export: nothing displayed
      QVERIFY(!enabled(*dlg, 459));                // Full: nothing displayed
      for (int id : {401, 403, 407, 409, 458, 461, 462, 463, 478, 490, 475, 476, 479, 480, 482, 484, 485, 450, 497})
        QVERIFY2(enabled(*dlg, id), qPrintable(QString::number(id)));
      // The rest needs to run once only, so the empty catalog is done here.
      if (entries == 0)
        continue;
      const std::string picture = dir_.filePath(QStringLiteral("shown.bmp")).toStdString();
      const int16_t handle = zev::testing::GradientPicture(20, 10, 3);
      QCOMPARE(zevimg_save(handle, picture.c_str(), ZEVIMG_DIB), 0);
      // The picture is shown from the file, so the image handle can be released as soon as it has
      // been saved.
      zevimg_delete(handle);
      QVERIFY(dlg->displayed().ShowSlideObj(picture, true, nullptr, 0, false));
      QVERIFY(enabled(*dlg, 404));
      QVERIFY(enabled(*dlg, 459));
      // After the entry is dropped the buttons are brought up to date explicitly, and the checks
      // below rest on both calls.
      dlg->displayed().Drop();
      dlg->UpdateCommandButtons();
      QVERIFY(!enabled(*dlg, 404));
      QVERIFY(!enabled(*dlg, 459));
    }
  }

  void closeWithUnsavedEntry_data() {
    QTest::addColumn<int>("answer");
    QTest::newRow("no") << int(ZEV_IDNO);
    QTest::newRow("yes") << int(ZEV_IDYES);
  }
  void closeWithUnsavedEntry() {
    QFETCH(int, answer);
    const QString path = dbPath("unsaved.bif");
    QVERIFY(zev::testing::MakeDatabase(path.toStdString(), zev::testing::NumberedEntries(1)));
    const QByteArray before = FileBytes(path);
    const std::string picture = dir_.filePath(QStringLiteral("new.bmp")).toStdString();
    const int16_t handle = zev::testing::GradientPicture(40, 30, 9);
    QCOMPARE(zevimg_save(handle, picture.c_str(), ZEVIMG_DIB), 0);
    zevimg_delete(handle);

    // Created with plain new because closing has to delete it in the "no" case. In the "yes" case
    // it stays open and the test deletes it.
    auto *dlg = new TZevDlg(path, false);
    QPointer<TZevDlg> alive(dlg);
    QSignalSpy closed(dlg, &TZevDlg::closed);
    dlg->show();
    // Stands in for the storage dialog: it fills in the key and method and reports OK, so saving
    // goes through without a window waiting for input.
    dlg->displayed().SetStorageDialogRunner([](ui::StorageTransfer &choice, bool, bool, QWidget *) {
      choice.key = "Fresh";
      choice.method = {0, 0, 1, 0};
      return int(ui::StorageDialog::kResultOk);
    });
    // Reports 2^40 bytes free, so the result does not depend on the disk of the machine. The shift
    // is done on an int64_t, as it would overflow an int.
    dlg->displayed().SetFreeDiskProbe([](const std::string &) { return int64_t{1} << 40; });
    QVERIFY(dlg->displayed().ShowSlideObj(picture, true, nullptr, 0, false));
    QVERIFY(dlg->DisplayedEntry() != nullptr);
    const std::string key = dlg->DisplayedEntry()->ImageName;
    dlg->ShowInfo(&key);
    QCOMPARE(LabelText(*dlg, 457), QStringLiteral("Not saved yet"));
    QCOMPARE(LabelText(*dlg, 456), QStringLiteral("40 x 30 "));
    QCOMPARE(LabelText(*dlg, 455), QStringLiteral(" 16.7 mil"));

    // While an entry is displayed, a click on an item shows that item's values.
    QListView *list = dlg->entryList();
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(list->model()->index(0, 0)).center());
    QCOMPARE(dlg->SelectedKey(), std::string("K00"));
    QCOMPARE(LabelText(*dlg, 457), QStringLiteral("K00"));
    // The counter covers the stored entries alone; the unsaved picture on display does not make it
    // "1 of 2".
    QCOMPARE(LabelText(*dlg, 498), QStringLiteral("1 of 1"));

    // Boxes recorded so far are dropped, so Boxes()[0] is the first question that closing asks.
    ui_->ClearRecords();
    ui_->QueueAnswer(answer);
    QTest::mouseClick(qobject_cast<QAbstractButton *>(dlg->control(401)), Qt::LeftButton);
    QVERIFY(!ui_->Boxes().empty());
    QCOMPARE(ui_->Boxes()[0].text, std::string("Save Image?"));
    QCOMPARE(ui_->Boxes()[0].caption, std::string("New or changed image:"));
    if (answer == ZEV_IDNO) {
      // Closing hides the window and sends the signal at once, but the object lives on until its
      // deferred deletion is run, which is why alive is tested after flushDeletes().
      QCOMPARE(closed.count(), 1);
      QVERIFY(!dlg->isVisible());
      flushDeletes();
      QVERIFY(alive.isNull());
      QCOMPARE(FileBytes(path), before);  // nothing stored, nothing compacted
    } else {
      // Saved into the compression queue: the catalog stays open while the
      // queue holds the entry, and the status window comes up.
      QCOMPARE(closed.count(), 0);
      QVERIFY(dlg->isVisible());
      QVERIFY(dlg->compressionQueue() != nullptr);
      QVERIFY(dlg->compressionQueue()->FindJob("Fresh") != nullptr);
      QVERIFY(dlg->InfoList().FindInfo("Fresh") != nullptr);
      // Deleted by hand before cleanup() removes the seam, as an open catalog has no other owner
      // here.
      delete dlg;
    }
  }

  void pagesLoadWhenTheSliderIsLetGo() {
    const QString path = dbPath("pages.bif");
    QVERIFY(zev::testing::MakeDatabase(path.toStdString(), {}));
    std::vector<std::string> pages;
    // The pages are 40, 50 and 60 pixels wide, so the width of the displayed entry tells which
    // page is really loaded.
    for (int i = 0; i < 3; ++i)
      pages.push_back(zev::testing::WritePicture(dir_.filePath(QStringLiteral("page%1.tif").arg(i)).toStdString(),
                                                 40 + 10 * i, 30, ZEVIMG_TIFF_LZW, i * 20));
    const std::string tiff = dir_.filePath(QStringLiteral("three.tif")).toStdString();
    QVERIFY(zev::testing::JoinTiffPages(pages, tiff));
    auto dlg = open(path);
    dlg->show();
    QVERIFY(dlg->displayed().ShowSlideObj(tiff, true, nullptr, 0, false));
    // The pointer is kept across page changes: another page is loaded into the same object, and
    // the checks below read it again.
    const TBitmapObj *shown = dlg->DisplayedEntry();
    auto *scroll = qobject_cast<QScrollBar *>(dlg->control(479));
    QVERIFY(scroll != nullptr);
    // Pages count from 1, so the maximum equals the number of pages.
    QCOMPARE(scroll->maximum(), 3);
    QCOMPARE(LabelText(*dlg, 497), QStringLiteral("1 of 3"));

    // Dragging the slider over the pages loads none of them; letting it go
    // loads the page it rests on.
    scroll->setSliderDown(true);
    // The slider passes page 2 on its way to 3, yet the entry must still be at page 1 while it is
    // held down.
    scroll->setSliderPosition(2);
    scroll->setSliderPosition(3);
    QCOMPARE(int{shown->CurrentPage}, 1);
    QCOMPARE(shown->Width(), 40);
    scroll->setSliderDown(false);
    QCOMPARE(int{shown->CurrentPage}, 3);
    QCOMPARE(shown->Width(), 60);
    QCOMPARE(LabelText(*dlg, 497), QStringLiteral("3 of 3"));
    // The arrow steps at once.
    scroll->triggerAction(QAbstractSlider::SliderSingleStepSub);
    QCOMPARE(int{shown->CurrentPage}, 2);
    QCOMPARE(LabelText(*dlg, 497), QStringLiteral("2 of 3"));
  }

  void compactionOnClose() {
    const QString path = dbPath("compact.bif");
    QVERIFY(zev::testing::MakeDatabase(path.toStdString(), zev::testing::NumberedEntries(5)));
    // Unchanged: closing leaves the file as it was.
    {
      // Taken before the catalog opens, so a write during opening would be noticed as well as one
      // on closing.
      const QByteArray before = FileBytes(path);
      auto *dlg = new TZevDlg(path, false);
      QTest::keyClick(dlg, Qt::Key_Escape);
      flushDeletes();
      QCOMPARE(FileBytes(path), before);
    }
    // One entry deleted while the catalog is open: the file is rewritten
    // without its record and keeps every other entry.
    auto *dlg = new TZevDlg(path, false);
    // The entry is deleted through a session of the test's own. This works while the window is
    // open because the catalog closes the database once it has listed it.
    QVERIFY(OpenRezFile());
    QVERIFY(CurrentRezFile()->Delete("K02"));
    QVERIFY(CloseRezFile());
    // The catalog did not make this change itself, so it has to be told. An unmarked catalog
    // leaves the file alone on closing, as the first part shows.
    dlg->MarkModified();
    // Measured after the deletion, so that the file getting smaller is the work of the compaction
    // and not of Delete().
    const qint64 sizeBefore = QFileInfo(path).size();
    QPointer<TZevDlg> alive(dlg);
    QTest::mouseClick(qobject_cast<QAbstractButton *>(dlg->control(401)), Qt::LeftButton);
    // Compacted when the catalog closes, before its memory goes.
    QVERIFY(!alive.isNull());
    QVERIFY(QFileInfo(path).size() < sizeBefore);
    // Closing also clears the counter and the status text. That is why the message about the
    // update is looked for in the history further down.
    QCOMPARE(ui_->ImageCounter(), std::string());
    QCOMPARE(ui_->Status(), std::string());
    flushDeletes();
    QVERIFY(alive.isNull());
    QVERIFY(!QFileInfo::exists(dir_.filePath(QStringLiteral("scratch/RezPack.~rz"))));
    QVERIFY(ui_->StatusHistory().end() !=
            std::find(ui_->StatusHistory().begin(), ui_->StatusHistory().end(), "Updating database..."));
    SetDatabasePath(path.toStdString());
    QVERIFY(OpenRezFile());
    QCOMPARE(int(CurrentRezFile()->Count()), 4);
    // Each remaining entry is fetched and not just counted: after the rewrite the records lie
    // elsewhere, and the index must point to where they are now.
    for (int i = 0; i < 4; ++i) {
      TSummaryOnlyScope summary;
      QVERIFY(CurrentRezFile()->Get(CurrentRezFile()->KeyAt(i)) != nullptr);
    }
    QVERIFY(CloseRezFile());
  }
};

// Supplies main() with the application object that widgets need. The .moc file is included below
// because a Q_OBJECT class defined in a .cpp file has its generated code compiled along with it.
QTEST_MAIN(TestCatalog)
#include "tst_catalog.moc"
