// The catalog window as the user drives it: the selected entry drawn
// highlighted (also after each sort), the info panel following clicks with
// and without a displayed entry, Tab reaching the list, Enter and Delete in
// the list, the slide window growing with the window, and a saved note's
// marker showing at once.
#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QListView>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QtTest>

#include <zev/catalog/dlg_app.h>
#include <zev/catalog/zev_dlg.h>
#include <zev/store/rez_session.h>
#include <zev/support/ui_seam.h>

#include "catalog_fixture.h"
#include "tst_queue_fixture.h"

using namespace zev;
using zev::testing::EntrySpec;

namespace {

// Looks up the label named "id" plus the number. If there is none, the text returned names the id,
// so a failed comparison shows which control is missing.
QString LabelText(const TZevDlg &dlg, int id) {
  auto *label = dlg.findChild<QLabel *>(QStringLiteral("id%1").arg(id));
  return label ? label->text() : QStringLiteral("<missing id%1>").arg(id);
}

// The colour of a list item where neither thumbnail, markers nor text lie.
QColor ItemBackground(QListView *list, int row) {
  // The rectangle is in viewport coordinates, and so is the grabbed picture. The item must
  // therefore be scrolled into view for its colour to be read.
  const QRect item = list->visualRect(list->model()->index(row, 0));
  const QImage shot = list->viewport()->grab().toImage();
  return shot.pixelColor(item.left() + 130, item.top() + 20);
}

// Either highlight colour will do, because which of the two is drawn depends on whether the window
// is active, and these tests do not control that in every case.
bool IsHighlight(const QListView *list, const QColor &colour) {
  const QPalette &p = list->palette();
  return colour == p.color(QPalette::Active, QPalette::Highlight) ||
         colour == p.color(QPalette::Inactive, QPalette::Highlight);
}

// Sends a real click to the viewport, so selection and info panel change the way they do for a
// user and not through a call on the catalog.
void ClickRow(QListView *list, int row) {
  QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(list->model()->index(row, 0)).center());
}

}  // namespace

// Uses the plain ScriptedUi, which keeps the texts to itself, so the image counter is read from
// ui_ here and not from a label.
class TstCatalogKeys : public QObject {
  Q_OBJECT

  QTemporaryDir dir_;
  std::unique_ptr<ScriptedUi> ui_;
  // Numbers the database files, db1.bif, db2.bif and so on, so that each call of open() starts
  // from a file of its own.
  int made_ = 0;

  // A catalog, shown, on a fresh database of `entries`.
  std::unique_ptr<TZevDlg> open(const std::vector<EntrySpec> &entries) {
    const QString path = dir_.filePath(QStringLiteral("db%1.bif").arg(++made_));
    // A null result means the database could not be made, which is why callers test dlg before
    // isOpen().
    if (!zev::testing::MakeDatabase(path.toStdString(), entries))
      return nullptr;
    auto dlg = std::make_unique<TZevDlg>(path, false);
    dlg->setAttribute(Qt::WA_DeleteOnClose, false);
    dlg->show();
    return dlg;
  }

  // A picture file that the catalog can display.
  std::string picture(const char *name) {
    const std::string path = dir_.filePath(QString::fromLatin1(name)).toStdString();
    const int16_t handle = zev::testing::GradientPicture(80, 60, 3);
    // An empty path reports that the picture could not be written.
    if (zevimg_save(handle, path.c_str(), ZEVIMG_DIB) != 0)
      return {};
    zevimg_delete(handle);
    return path;
  }

private slots:
  void initTestCase() {
    zev::SetUpCore();
    QVERIFY(dir_.isValid());
  }
  void init() {
    ui_ = std::make_unique<ScriptedUi>();
    InstallUi(ui_.get());
  }
  void cleanup() {
    InstallUi(nullptr);
    ui_.reset();
    // Clears the session's path, so the next test does not begin on this one's database.
    SetDatabasePath("");
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }

  void selectedEntryIsHighlightedAlsoAfterSorting() {
    // The file names give the opening order K01, K03, K02, K00, so the click on row 1 selects K03.
    // Sorting by key then moves it to row 3, and the counter must read "4 of 4".
    std::vector<EntrySpec> specs = zev::testing::NumberedEntries(4);
    specs[0].file = "/p/d.bmp";
    specs[1].file = "/p/a.bmp";
    specs[2].file = "/p/c.bmp";
    specs[3].file = "/p/b.bmp";
    auto dlg = open(specs);
    QVERIFY(dlg && dlg->isOpen());
    QListView *list = dlg->entryList();
    ClickRow(list, 1);
    const std::string selected = dlg->SelectedKey();
    QVERIFY(IsHighlight(list, ItemBackground(list, 1)));
    QVERIFY(!IsHighlight(list, ItemBackground(list, 0)));
    for (int id : {878, 880, 881, 879}) {
      QTest::mouseClick(dlg->findChild<QRadioButton *>(QStringLiteral("id%1").arg(id)), Qt::LeftButton);
      QCOMPARE(dlg->SelectedKey(), selected);
      const int row = list->currentIndex().row();
      QCOMPARE(list->model()->index(row, 0).data().toString().toStdString(), selected);
      QCOMPARE(QString::fromStdString(ui_->ImageCounter()), QStringLiteral("%1 of 4").arg(row + 1));
      // Compares two flags per row, so it fails both when the selected row lost its highlight and
      // when an old row kept it.
      for (int other = 0; other < 4; ++other)
        QCOMPARE(IsHighlight(list, ItemBackground(list, other)), other == row);
    }
  }

  void infoPanelFollowsClicks_data() {
    QTest::addColumn<bool>("withShownEntry");
    QTest::newRow("nothing shown") << false;
    QTest::newRow("an entry shown") << true;
  }
  void infoPanelFollowsClicks() {
    QFETCH(bool, withShownEntry);
    auto dlg = open(zev::testing::NumberedEntries(3));
    QVERIFY(dlg && dlg->isOpen());
    if (withShownEntry) {
      const std::string shown = picture("shown.bmp");
      QVERIFY(!shown.empty());
      QVERIFY(dlg->displayed().ShowSlideObj(shown, true, nullptr, 0, false));
      QVERIFY(dlg->DisplayedEntry() != nullptr);
    }
    QListView *list = dlg->entryList();
    // Row 0 is selected on opening, so it comes last; each click then changes the selection. Row 1
    // must give K01, F01.bmp and "2 of 3", the row number being padded to two digits.
    for (int row : {1, 2, 0}) {
      ClickRow(list, row);
      QCOMPARE(LabelText(*dlg, 457), QStringLiteral("K%1").arg(row, 2, 10, QLatin1Char('0')));
      QCOMPARE(LabelText(*dlg, 451), QStringLiteral("F%1.bmp").arg(row, 2, 10, QLatin1Char('0')));
      QCOMPARE(QString::fromStdString(ui_->ImageCounter()), QStringLiteral("%1 of 3").arg(row + 1));
    }
    // The displayed entry stays what it was.
    QCOMPARE(dlg->DisplayedEntry() != nullptr, withShownEntry);
  }

  void tabReachesTheList() {
    auto dlg = open(zev::testing::NumberedEntries(2));
    QVERIFY(dlg && dlg->isOpen());
    dlg->activateWindow();
    // A widget gets the keyboard focus only in an active window, so the focus checks would fail
    // before this.
    QVERIFY(QTest::qWaitForWindowActive(dlg.get()));
    dlg->noteEdit()->setFocus();
    QTRY_VERIFY(dlg->noteEdit()->hasFocus());
    bool reached = false;
    // The limit of 40 makes an unreachable list fail the test and not loop for ever. Each Tab goes
    // to the widget that has the focus at that moment, so the walk follows the real tab order.
    for (int i = 0; i < 40 && !reached; ++i) {
      QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
      reached = dlg->entryList()->hasFocus();
    }
    QVERIFY(reached);
    // From the list, Tab goes on to the note.
    QTest::keyClick(dlg->entryList(), Qt::Key_Tab);
    QVERIFY(dlg->noteEdit()->hasFocus());
  }

  void enterShowsTheSelectedEntry_data() {
    QTest::addColumn<int>("key");
    QTest::newRow("Return") << int(Qt::Key_Return);
    QTest::newRow("Enter") << int(Qt::Key_Enter);
  }
  void enterShowsTheSelectedEntry() {
    QFETCH(int, key);
    // A stored entry with a real picture, so it can be shown.
    const QString path = dir_.filePath(QStringLiteral("enter%1.bif").arg(key));
    QVERIFY(zev::testing::MakeDatabase(path.toStdString(), zev::testing::NumberedEntries(1)));
    QVERIFY(zev::testing::StoreEntry(path.toStdString(), picture("enter.bmp"), "Real", ""));
    auto dlg = std::make_unique<TZevDlg>(path, false);
    dlg->show();
    QListView *list = dlg->entryList();
    QVERIFY(dlg->SelectKey("Real"));
    list->setFocus();
    QTest::keyClick(list, Qt::Key(key));
    QVERIFY(dlg->DisplayedEntry() != nullptr);
    QCOMPARE(dlg->DisplayedEntry()->ImageName, std::string("Real"));
    QVERIFY(dlg->isVisible());  // Enter is not taken as a dialog button
  }

  void savedNoteShowsItsMarkerAtOnce() {
    const QString path = dir_.filePath(QStringLiteral("note.bif"));
    QVERIFY(zev::testing::MakeDatabase(path.toStdString(), zev::testing::NumberedEntries(1)));
    QVERIFY(zev::testing::StoreEntry(path.toStdString(), picture("note.bmp"), "Real", ""));
    auto dlg = std::make_unique<TZevDlg>(path, false);
    dlg->show();
    QListView *list = dlg->entryList();
    QVERIFY(dlg->SelectKey("Real"));
    const int row = list->currentIndex().row();
    // Only the top left corner moves, by (110, 4), to where the marker is drawn within the item.
    // The area is then cut to 16 x 16, so changes elsewhere in the row do not count.
    const QRect marker = list->visualRect(list->model()->index(row, 0)).adjusted(110, 4, 0, 0);
    const QRect markerArea(marker.topLeft(), QSize(16, 16));
    const QImage before = list->viewport()->grab(markerArea).toImage();
    QTest::keyClick(list, Qt::Key_Return);
    QVERIFY(dlg->DisplayedEntry() != nullptr);
    // The note can be typed only once the entry is displayed. The marker depends on the save that
    // follows, not on the typing.
    QTest::keyClicks(dlg->noteEdit(), "A note");
    QTest::mouseClick(qobject_cast<QAbstractButton *>(dlg->control(407)), Qt::LeftButton);
    QVERIFY(dlg->InfoList().FindInfo("Real")->HasNote());
    // The list item has been repainted with the note marker.
    QVERIFY(list->viewport()->grab(markerArea).toImage() != before);
  }

  // Starting from two rows, OK leaves one and Cancel leaves both. Without a selection no question
  // may be asked, although the policy would answer it with OK.
  void deleteRunsTheDeleteCommand_data() {
    QTest::addColumn<bool>("selected");
    QTest::addColumn<int>("answer");
    QTest::addColumn<int>("questions");
    QTest::addColumn<int>("rows");
    QTest::newRow("entry selected, OK") << true << int(ZEV_IDOK) << 1 << 1;
    QTest::newRow("entry selected, Cancel") << true << int(ZEV_IDCANCEL) << 1 << 2;
    QTest::newRow("nothing selected") << false << int(ZEV_IDOK) << 0 << 2;
  }
  void deleteRunsTheDeleteCommand() {
    QFETCH(bool, selected);
    QFETCH(int, answer);
    QFETCH(int, questions);
    QFETCH(int, rows);
    auto dlg = open(zev::testing::NumberedEntries(2));
    QVERIFY(dlg && dlg->isOpen());
    QListView *list = dlg->entryList();
    if (selected)
      ClickRow(list, 0);
    else
      dlg->ClearSelection();
    ui_->SetPolicy([answer](std::string_view, std::string_view, unsigned) { return answer; });
    // Boxes shown before the key press are left out of the count. Only those captioned "Delete?"
    // are added up, so another message would not be taken for the question.
    const size_t before = ui_->Boxes().size();
    list->setFocus();
    QTest::keyClick(list, Qt::Key_Delete);
    int asked = 0;
    for (size_t i = before; i < ui_->Boxes().size(); ++i)
      asked += ui_->Boxes()[i].caption == "Delete?";
    QCOMPARE(asked, questions);
    QCOMPARE(list->model()->rowCount(), rows);
  }

  void slideWindowGrowsWithTheCatalog() {
    auto dlg = open(zev::testing::NumberedEntries(1));
    QVERIFY(dlg && dlg->isOpen());
    QWidget *slide = dlg->control(475);
    QVERIFY(slide);
    // Lets the layout settle first, so that before holds the laid-out size and the growth is
    // measured from there.
    QApplication::processEvents();
    const QSize before = slide->size();
    QVERIFY(before.width() >= 262 && before.height() >= 224);
    dlg->resize(dlg->width() + 500, dlg->height() + 400);
    // The window grows by 500 x 400, and at least 300 x 200 of that must reach the slide window;
    // the rest may go to other controls. The layout may follow later, so the width is polled.
    QTRY_VERIFY(slide->width() >= before.width() + 300);
    QVERIFY(slide->height() >= before.height() + 200);
    // Back to its smallest size: the box is the least it gets.
    dlg->resize(dlg->minimumSizeHint());
    // Polled as well, since shrinking takes effect through the layout too. The 262 x 224 checked
    // at the start must hold here again.
    QTRY_VERIFY(slide->width() < before.width() + 300);
    QVERIFY(slide->width() >= 262 && slide->height() >= 224);
  }
};

QTEST_MAIN(TstCatalogKeys)
#include "tst_catalog_keys.moc"
