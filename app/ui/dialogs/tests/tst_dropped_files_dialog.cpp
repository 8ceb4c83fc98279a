// The dropped-files dialog: the list in drop order, taking files off it,
// the sorted list handed on by OK, the empty-list message, Cancel and Help.
#include <QListWidget>
#include <QSignalSpy>
#include <QtTest>

#include <zev/ui/dialogs/dropped_files_dialog.h>

#include "kit/dialog_kit.h"

using zev::ui::DroppedFilesDialog;

// Opens the dialog on a list of paths, works its controls from inside the modal run and checks
// what the batchImportRequested signal carries. The list keeps the drop order while it is open,
// and sorting and the removal of duplicates show only in the list handed on. Tests that look at
// message boxes install a ScriptedUi before the dialog is built and take it out at the end, as it
// is a local object reached through a global setting.
class TestDroppedFilesDialog : public QObject {
  Q_OBJECT
private slots:
  void okHandsOnSortedList_data();
  void okHandsOnSortedList();
  void takingEveryFileOff();
  void cancelHandsOnNothing();
  void helpKeepsTheDialogOpen();
};

void TestDroppedFilesDialog::okHandsOnSortedList_data() {
  QTest::addColumn<QStringList>("dropped");
  QTest::addColumn<QList<int>>("takeOff");  // rows selected and deleted
  QTest::addColumn<QStringList>("handed");
  // The path is well over 120 characters, so a cut anywhere on its way through the dialog would
  // show.
  const QString longPath = "/home/u/" + QString(120, 'p') + "/picture.bmp";
  QTest::newRow("three files")
      << QStringList{"/p/c.bmp", "/p/a.tif", "/p/b.gif"} << QList<int>{}
      << QStringList{"/p/a.tif", "/p/b.gif", "/p/c.bmp"};
  // Row 1 counts in drop order, so it is a.tif that goes, not the second name of the sorted list.
  QTest::newRow("one taken off")
      << QStringList{"/p/c.bmp", "/p/a.tif", "/p/b.gif"} << QList<int>{1}
      << QStringList{"/p/b.gif", "/p/c.bmp"};
  // Both copies of /p/b are listed while the dialog is open, and only one is handed on.
  QTest::newRow("duplicates once") << QStringList{"/p/b", "/p/a", "/p/b"} << QList<int>{}
                                   << QStringList{"/p/a", "/p/b"};
  QTest::newRow("long path kept whole") << QStringList{longPath} << QList<int>{}
                                        << QStringList{longPath};
}

void TestDroppedFilesDialog::okHandsOnSortedList() {
  QFETCH(QStringList, dropped);
  QFETCH(QList<int>, takeOff);
  QFETCH(QStringList, handed);
  zev::ScriptedUi ui;
  zev::InstallUi(&ui);
  kit::ResumeRecorder thread;
  DroppedFilesDialog dialog(dropped);
  QCOMPARE(dialog.objectName(), QStringLiteral("dlg850"));
  QCOMPARE(dialog.windowTitle(), QStringLiteral("Import Dropped Files"));
  QCOMPARE(dialog.listedFiles(), dropped);  // drop order
  auto *list = kit::control<QListWidget>(dialog, "id491");
  QCOMPARE(list->selectionMode(), QAbstractItemView::ExtendedSelection);
  // The spy has to be connected before the modal run, since the signal is sent during it.
  QSignalSpy spy(&dialog, &DroppedFilesDialog::batchImportRequested);
  const int got = kit::runModal(dialog, [&] {
    if (!takeOff.isEmpty()) {
      // Starting from an empty selection makes sure that Delete removes just the rows named in the
      // data.
      list->clearSelection();
      for (int row : takeOff)
        list->item(row)->setSelected(true);
      list->setFocus();
      QTest::keyClick(list, Qt::Key_Delete);
    }
    kit::click(dialog, "id1010");
  });
  QCOMPARE(got, 1);
  QCOMPARE(spy.count(), 1);
  QCOMPARE(spy.at(0).at(0).toStringList(), handed);
  // With files left, OK brings up no message.
  QVERIFY(ui.Boxes().empty());
  QCOMPARE(thread.resumed, 0);
  zev::InstallUi(nullptr);
}

void TestDroppedFilesDialog::takingEveryFileOff() {
  zev::ScriptedUi ui;
  zev::InstallUi(&ui);
  DroppedFilesDialog dialog({"/p/a.bmp", "/p/b.bmp"});
  QSignalSpy spy(&dialog, &DroppedFilesDialog::batchImportRequested);
  const int got = kit::runModal(dialog, [&] {
    auto *list = kit::control<QListWidget>(dialog, "id491");
    list->selectAll();
    list->setFocus();
    QTest::keyClick(list, Qt::Key_Delete);
    QCOMPARE(list->count(), 0);
    kit::click(dialog, "id1010");
  });
  QCOMPARE(got, 1);
  QCOMPARE(ui.Boxes().size(), std::size_t{1});
  QCOMPARE(ui.Boxes()[0].text, std::string("You have reprieved ALL the files!"));
  QCOMPARE(ui.Boxes()[0].caption, std::string("ERROR"));
  QCOMPARE(ui.Boxes()[0].style, unsigned{ZEV_MB_OK | ZEV_MB_ICONSTOP});
  // Besides the message, OK still sends the signal once, with an empty list, and the dialog closes
  // with 1.
  QCOMPARE(spy.count(), 1);
  QVERIFY(spy.at(0).at(0).toStringList().isEmpty());
  zev::InstallUi(nullptr);
}

void TestDroppedFilesDialog::cancelHandsOnNothing() {
  DroppedFilesDialog dialog({"/p/a.bmp"});
  QSignalSpy spy(&dialog, &DroppedFilesDialog::batchImportRequested);
  // Cancel closes with 2 and sends no signal.
  const int got = kit::runModal(dialog, [&] { kit::click(dialog, "id1011"); });
  QCOMPARE(got, 2);
  QCOMPARE(spy.count(), 0);
}

void TestDroppedFilesDialog::helpKeepsTheDialogOpen() {
  DroppedFilesDialog dialog({"/p/a.bmp"});
  // Help is pressed first and must leave the dialog open, then id1011 closes it with 2. The one
  // help context asked for is 22.
  const kit::HelpPress press = kit::pressHelpThen(dialog, "id1011");
  QVERIFY(press.openAfterHelp);
  QCOMPARE(press.contexts, std::vector<int>{22});
  QCOMPARE(press.result, 2);
}

QTEST_MAIN(TestDroppedFilesDialog)
#include "tst_dropped_files_dialog.moc"
