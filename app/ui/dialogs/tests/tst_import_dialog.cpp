// The import Open dialog: its type list, the preview of a JPEG written by
// ImageMagick, the size, date and time of a file under two sets of
// international settings, "Include Subdirectories" on a tree with links back
// up, hidden, empty and unreadable entries, stopping a walk, and OK.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>

#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QLocale>
#include <QProcess>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <zev/support/date_format.h>
#include <zev/support/ini_file.h>
#include <zev/ui/controls/preview_window.h>
#include <zev/ui/dialogs/file_dialogs.h>
#include <zev/ui/dialogs/import_dialog.h>

#include "kit/dialog_kit.h"

using zev::ui::ImportDialog;

namespace {

// Builds small folder trees on disk and checks how the import dialog lists, previews and returns
// their files. The helpers here write files, read the list, wait for a walk and select rows; the
// tests combine them, mostly on a dialog made directly and once through RunImportDialog(). A walk
// over subdirectories goes on after the click that starts it, so its list may be compared only
// when walking() has turned false. The type index and the international settings are global, and
// init() and cleanup() reset them around each run.
void WriteFile(const QString &path, qint64 bytes) {
  // Missing parent folders are made too, so a test can name a file deep in a tree straight away.
  QDir().mkpath(QFileInfo(path).path());
  QFile f(path);
  QVERIFY(f.open(QIODevice::WriteOnly));
  // The file is only stretched to its length, as these tests need names and sizes, not contents.
  // With 0 bytes it stays empty, a case the walk treats differently.
  if (bytes > 0) {
    QVERIFY(f.resize(bytes));
  }
}

// Names come back in row order, so comparing them checks the sorting as well.
QStringList Listed(ImportDialog &dialog) {
  auto *list = kit::control<QListWidget>(dialog, "id1120");
  QStringList names;
  for (int i = 0; i < list->count(); ++i)
    names << list->item(i)->text();
  return names;
}

// The macro handles events while it polls, for up to ten seconds, so the dialog stays alive during
// the wait.
void WaitForWalk(ImportDialog &dialog) { QTRY_VERIFY_WITH_TIMEOUT(!dialog.walking(), 10000); }

// Selects exactly the named rows. Each name must occur once in the list, and a miss reports that
// name.
void SelectRows(ImportDialog &dialog, const QStringList &names) {
  auto *list = kit::control<QListWidget>(dialog, "id1120");
  list->clearSelection();
  for (const QString &name : names) {
    const auto found = list->findItems(name, Qt::MatchExactly);
    QVERIFY2(found.size() == 1, qPrintable(name));
    // The Select flag adds to the selection. Without it, each new current row would replace the
    // one before.
    list->setCurrentItem(found.first(), QItemSelectionModel::Select);
  }
}

}  // namespace

// Each test makes its own temporary folder and points the dialog at it, so the lists hold nothing
// but the files written for that test.
class TestImportDialog : public QObject {
  Q_OBJECT
private slots:
  void init() { zev::ui::FileTypeIndex() = 1; }
  void cleanup() { zev::SetIntl(zev::DefaultIntlSettings()); }
  void typeListInOrder();
  void controlsOfTheTemplate();
  void longNamesScrollInsteadOfBeingCut();
  void previewOfJpegWrittenByImageMagick();
  void fileInformation_data();
  void fileInformation();
  void subdirectoryListing();
  void typeChangeAndDirectoryDoubleClickWhileChecked();
  void escapeStopsTheWalkNotTheDialog();
  void okReturnsSortedFullPaths();
  void typedNameWithoutSelectionGivesNothing();
};

void TestImportDialog::typeListInOrder() {
  const QStringList expected = {
      "Windows Bitmaps (*.BMP;*.DIB)", "PCX Files (*.PCX)",          "TIFF Files (*.TIF)",
      "GIF Files (*.GIF)",             "Various FAX Files (*.FAX;*.DCX)", "Targa Files (*.TGA)",
      "JPEG Files (*.JPG)",            "Windows MetaFiles (*.WMF)",  "WordPerfect Files (*.WPG)",
      "CGM Files (*.CGM)",             "Designer Files (*.DRW)",     "DXF Files (*.DXF)",
      "EPS Files (*.EPS;*.AI)",        "HP Plot Files (*.HGL;*.PLT)", "MET Files (*.MET)",
      "MAC Pictures (*.PIC;*.PCT)",    "SDW Files (*.SDW)",          "Video for Windows Files (*.AVI)",
      "OLE Files (*.OLE)",             "PNG Files (*.PNG)",          "WebP Files (*.WEBP)",
      "Video Clips (*.MP4;*.MKV;*.WEBM;*.MOV)", "ALL formats"};
  QTemporaryDir dir;
  ImportDialog dialog;
  dialog.setDirectory(dir.path());
  auto *types = kit::control<QComboBox>(dialog, "id1136");
  QStringList shown;
  for (int i = 0; i < types->count(); ++i)
    shown << types->itemText(i);
  QCOMPARE(shown, expected);
  // Types are numbered from 1, so the count, 23 here, is also the number of "ALL formats" at the
  // end.
  QCOMPARE(zev::ui::ImportTypeCount(), static_cast<int>(expected.size()));
  QCOMPARE(QString::fromStdString(zev::ui::ImportTypeMask(1)), QStringLiteral("*.bmp;*.dib"));
  // The masks mix upper and lower case, which is why the comparison below lowers both sides.
  QCOMPARE(QString::fromStdString(zev::ui::ImportTypeMask(5)), QStringLiteral("*.FAX;*.DCX"));
  // Every type's mask is inside the all-formats mask.
  const QStringList all = QString::fromStdString(zev::ui::ImportTypeMask(zev::ui::ImportTypeCount()))
                              .toLower()
                              .split(QLatin1Char(';'));
  // The loop stops before the last type, which is the all-formats mask itself.
  for (int i = 1; i < zev::ui::ImportTypeCount(); ++i)
    for (const QString &entry : QString::fromStdString(zev::ui::ImportTypeMask(i)).toLower().split(';'))
      QVERIFY2(all.contains(entry), qPrintable(entry));
  // Numbers on either side of the range 1 to count give an empty mask.
  QVERIFY(zev::ui::ImportTypeMask(0).empty());
  QVERIFY(zev::ui::ImportTypeMask(zev::ui::ImportTypeCount() + 1).empty());
}

void TestImportDialog::controlsOfTheTemplate() {
  QTemporaryDir dir;
  ImportDialog dialog;
  dialog.setDirectory(dir.path());
  QCOMPARE(dialog.objectName(), QStringLiteral("dlgMAIN"));
  QCOMPARE(dialog.windowTitle(), QStringLiteral("Zevpix v2.1 Import Utility"));
  for (const char *name : {"id882", "id883", "id884", "id885", "id886", "id887", "id1152", "id1120", "id1121",
                           "id1136", "id1137", "id1", "id2", "id1038"})
    QVERIFY2(kit::control(dialog, name), name);
  QCOMPARE(kit::control<QListWidget>(dialog, "id1120")->selectionMode(), QAbstractItemView::ExtendedSelection);
  QCOMPARE(kit::control<QAbstractButton>(dialog, "id883")->text(), QStringLiteral("&Preview"));
  // The place list: the root comes last.
  auto *places = kit::control<QComboBox>(dialog, "id1137");
  // The path is kept as item data, apart from the text shown.
  QCOMPARE(places->itemData(places->count() - 1).toString(), QStringLiteral("/"));
  // Qt sends activated only for a user's choice, so the test sends it to stand for one.
  emit places->activated(places->count() - 1);
  QCOMPARE(dialog.directory(), QStringLiteral("/"));
  // After the move the root is again the last place, and the current one.
  QCOMPARE(places->currentIndex(), places->count() - 1);
  // Help opens the import page and keeps the dialog up.
  kit::HelpRecorder help;
  dialog.show();
  kit::click(dialog, "id1038");
  QVERIFY(dialog.isVisible());
  QCOMPARE(help.contexts, std::vector<int>{3});
}

void TestImportDialog::longNamesScrollInsteadOfBeingCut() {
  QTemporaryDir dir;
  const QString name = QStringLiteral("a-very-long-name-of-a-scanned-page-%1.bmp").arg(QString(80, 'x'));
  WriteFile(dir.filePath(name), 8);
  const QString folder = QStringLiteral("a-folder-with-a-long-name-%1").arg(QString(80, 'y'));
  QVERIFY(QDir(dir.path()).mkdir(folder));
  ImportDialog dialog;
  dialog.setDirectory(dir.path());
  dialog.show();
  QVERIFY(QTest::qWaitForWindowExposed(&dialog));
  auto *files = kit::control<QListWidget>(dialog, "id1120");
  // The folder made beside the file does not appear among the files.
  QCOMPARE(files->count(), 1);
  // The row is at least as wide as its text, and the scroll bar has somewhere to go, so the whole
  // name can be reached.
  QVERIFY(files->visualItemRect(files->item(0)).width() >= files->fontMetrics().horizontalAdvance(name));
  QVERIFY(files->horizontalScrollBar()->maximum() > 0);
  auto *dirs = kit::control<QListWidget>(dialog, "id1121");
  QListWidgetItem *last = dirs->item(dirs->count() - 1);
  // Only the end is compared, which leaves room for anything the list puts before the name.
  QVERIFY(last->text().endsWith(folder));
  QVERIFY(dirs->visualItemRect(last).width() >= dirs->fontMetrics().horizontalAdvance(folder));
  // A long folder path does not widen the dialog.
  QVERIFY(QDir(dir.path()).mkpath(folder + "/" + folder));
  QVERIFY(dialog.setDirectory(dir.filePath(folder + "/" + folder)));
  QVERIFY(dialog.minimumSizeHint().width() < 1000);
  // The label's tooltip carries the full path, however little of it fits in the dialog.
  QCOMPARE(kit::control<QLabel>(dialog, "id1088")->toolTip(), dir.filePath(folder + "/" + folder));
}

void TestImportDialog::previewOfJpegWrittenByImageMagick() {
  QTemporaryDir dir;
  const QString jpeg = dir.filePath("photo.jpg");
  // The gradient runs from red at the top to blue at the bottom, which lets two corner pixels tell
  // whether the picture is drawn the right way up.
  const int rc = QProcess::execute("convert", {"-size", "64x48", "gradient:red-blue", jpeg});
  QVERIFY2(rc == 0, "ImageMagick's convert could not write the JPEG (scripts/install-deps.sh installs it)");
  QFile written(jpeg);
  QVERIFY(written.open(QIODevice::ReadOnly));
  QCOMPARE(written.read(3), QByteArray("\xFF\xD8\xFF"));  // a JPEG stream
  ImportDialog dialog;
  dialog.setDirectory(dir.path());
  // Type 7 is JPEG. With the starting type 1 the photo would not be listed.
  dialog.setTypeIndex(7);
  dialog.resize(800, 500);
  dialog.show();
  QCOMPARE(Listed(dialog), QStringList{"photo.jpg"});
  SelectRows(dialog, {"photo.jpg"});
  // Selecting a row copies its name into the name box.
  QCOMPARE(kit::control<QLineEdit>(dialog, "id1152")->text(), QStringLiteral("photo.jpg"));
  auto *preview = kit::control<zev::ui::PreviewWindow>(dialog, "id882");
  // Selecting alone draws nothing; the picture appears when id883 is pressed.
  QVERIFY(!preview->showsPicture());
  kit::click(dialog, "id883");
  QVERIFY(preview->showsPicture());
  QCOMPARE(preview->path(), jpeg);
  // Top left is red, bottom right blue.
  const QImage shown = preview->grab().toImage();
  // Wide limits are used instead of exact colours, because JPEG is lossy and the pixels lie a
  // little inside the edge.
  QVERIFY(qRed(shown.pixel(2, 2)) > 200 && qBlue(shown.pixel(2, 2)) < 60);
  QVERIFY(qBlue(shown.pixel(shown.width() - 3, shown.height() - 3)) > 200);
  // A change of the name clears it.
  kit::control<QLineEdit>(dialog, "id1152")->setText("other.jpg");
  QVERIFY(!preview->showsPicture());
}

void TestImportDialog::fileInformation_data() {
  QTest::addColumn<QString>("locale");
  QTest::addColumn<QString>("winIni");
  QTest::addColumn<QString>("date");
  QTest::addColumn<QString>("time");
  // Both rows expect the month first, so 5 March reads 03/05 and 03.05. Only the separators
  // change: the date's comes with the locale, the time's from sTime in the [intl] section.
  QTest::newRow("English (US)") << "en_US" << "" << "03/05/93" << "14:05:09";
  QTest::newRow("German, time separator set") << "de_DE" << "[intl]\nsTime=.\n" << "03.05.93" << "14.05.09";
}

void TestImportDialog::fileInformation() {
  QFETCH(QString, locale);
  QFETCH(QString, winIni);
  QFETCH(QString, date);
  QFETCH(QString, time);
  const QLocale l(locale);
  // The settings must be in place before the dialog formats anything. They hold for the whole
  // program until cleanup() restores the defaults.
  zev::SetIntl(zev::BuildIntlSettings(&l, zev::IniFile::Parse(winIni.toStdString()), zev::IniFile()));
  QTemporaryDir dir;
  const QString path = dir.filePath("scan.tif");
  WriteFile(path, 1234567);
  // 5 March 1993, 14:05:09 local time.
  std::tm when{};
  // Years count from 1900 and months from 0, so 93 and 2 mean March 1993. The -1 further down lets
  // mktime() work out daylight saving itself.
  when.tm_year = 93;
  when.tm_mon = 2;
  when.tm_mday = 5;
  when.tm_hour = 14;
  when.tm_min = 5;
  when.tm_sec = 9;
  when.tm_isdst = -1;
  // The first entry is the access time, the second the modification time. Going through mktime()
  // makes the expected clock time hold in whatever time zone the test runs.
  const timespec times[2] = {{std::mktime(&when), 0}, {std::mktime(&when), 0}};
  // The stamp is set after the file is written, since writing would move the modification time to
  // now.
  QCOMPARE(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0), 0);

  ImportDialog dialog;
  dialog.setDirectory(dir.path());
  dialog.setTypeIndex(3);
  SelectRows(dialog, {"scan.tif"});
  // The size is grouped with commas in both rows, German included.
  QCOMPARE(kit::control<QLabel>(dialog, "id885")->text(), QStringLiteral("1,234,567"));
  QCOMPARE(kit::control<QLabel>(dialog, "id886")->text(), date);
  QCOMPARE(kit::control<QLabel>(dialog, "id887")->text(), time);
  QVERIFY(kit::control<QLabel>(dialog, "id885")->alignment() & Qt::AlignRight);
  // A name that is not found leaves them; an empty box clears them.
  auto *name = kit::control<QLineEdit>(dialog, "id1152");
  name->setText("missing.tif");
  QCOMPARE(kit::control<QLabel>(dialog, "id885")->text(), QStringLiteral("1,234,567"));
  name->clear();
  QCOMPARE(kit::control<QLabel>(dialog, "id885")->text(), QString());
  QCOMPARE(kit::control<QLabel>(dialog, "id886")->text(), QString());
  QCOMPARE(kit::control<QLabel>(dialog, "id887")->text(), QString());
}

void TestImportDialog::subdirectoryListing() {
  QTemporaryDir dir;
  const QString root = dir.path();
  WriteFile(root + "/a.jpg", 10);
  WriteFile(root + "/zero.jpg", 0);  // listed plainly, never by the walk
  WriteFile(root + "/sub/b.jpg", 10);
  // Type 7 lists *.JPG only, so this name must not turn up, whereas c.JPG below must: case does
  // not matter, but the extension does.
  WriteFile(root + "/sub/A.JPEG", 10);  // four-character extension
  WriteFile(root + "/sub/deeper/c.JPG", 10);
  WriteFile(root + "/sub/.hidden.jpg", 10);
  WriteFile(root + "/locked/d.jpg", 10);
  // A walk that followed the link would go round through sub/deeper/loop/deeper/loop without end.
  QVERIFY(QFile::link(root + "/sub", root + "/sub/deeper/loop"));  // back up the tree
  // With no permissions left the folder can be neither listed nor entered. Its file has to be
  // written before this.
  QVERIFY(QFile::setPermissions(root + "/locked", {}));
  ImportDialog dialog;
  QVERIFY(dialog.setDirectory(root));
  dialog.setTypeIndex(7);
  // The plain listing stays in the one folder and includes the empty file.
  QCOMPARE(Listed(dialog), (QStringList{"a.jpg", "zero.jpg"}));
  auto *box = kit::control<QCheckBox>(dialog, "id884");
  dialog.show();
  kit::click(dialog, "id884");
  QVERIFY(box->isChecked());
  WaitForWalk(dialog);
  QStringList walked = Listed(dialog);
  if (::geteuid() == 0)  // the superuser reads the locked folder too
    walked.removeAll("locked/d.jpg");
  // Names are relative to the chosen folder. The empty, hidden and .JPEG files are left out, and
  // nothing comes through the link.
  QCOMPARE(walked, (QStringList{"a.jpg", "sub/b.jpg", "sub/deeper/c.JPG"}));
  // Clicking again lists the current directory only.
  kit::click(dialog, "id884");
  QVERIFY(!box->isChecked());
  QCOMPARE(Listed(dialog), (QStringList{"a.jpg", "zero.jpg"}));
  // The rights are given back so that the temporary folder can be removed at the end.
  QFile::setPermissions(root + "/locked", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

void TestImportDialog::typeChangeAndDirectoryDoubleClickWhileChecked() {
  QTemporaryDir dir;
  const QString root = dir.path();
  WriteFile(root + "/top.bmp", 10);
  WriteFile(root + "/sub/inner.jpg", 10);
  WriteFile(root + "/sub/deep/low.bmp", 10);
  ImportDialog dialog;
  dialog.setDirectory(root);
  dialog.setTypeIndex(7);
  dialog.show();
  kit::click(dialog, "id884");
  WaitForWalk(dialog);
  // The two bitmaps do not match type 7, so one file is left from the whole tree.
  QCOMPARE(Listed(dialog), QStringList{"sub/inner.jpg"});
  // Another type: that type's files of every subdirectory.
  auto *types = kit::control<QComboBox>(dialog, "id1136");
  // Setting the index in code does not send activated, so it is sent by hand below. Index 0 is
  // type 1, the bitmaps.
  types->setCurrentIndex(0);
  emit types->activated(0);
  // The new type starts another walk, and the list is complete only when that has ended.
  WaitForWalk(dialog);
  QVERIFY(kit::control<QCheckBox>(dialog, "id884")->isChecked());
  QCOMPARE(Listed(dialog), (QStringList{"sub/deep/low.bmp", "top.bmp"}));
  // Changing the type also puts its mask into the name box.
  QCOMPARE(kit::control<QLineEdit>(dialog, "id1152")->text(), QStringLiteral("*.bmp;*.dib"));
  // Opening a folder lists it with its subdirectories again.
  auto *dirs = kit::control<QListWidget>(dialog, "id1121");
  QListWidgetItem *sub = nullptr;
  // The folder is looked up by the full path stored with the item, not by its shown text.
  for (int i = 0; i < dirs->count(); ++i)
    if (dirs->item(i)->data(Qt::UserRole).toString() == root + "/sub")
      sub = dirs->item(i);
  QVERIFY(sub);
  emit dirs->itemActivated(sub);
  QCOMPARE(dialog.directory(), root + "/sub");
  WaitForWalk(dialog);
  QVERIFY(kit::control<QCheckBox>(dialog, "id884")->isChecked());
  // Names are now relative to the opened folder: sub/deep/low.bmp has become deep/low.bmp.
  QCOMPARE(Listed(dialog), QStringList{"deep/low.bmp"});
}

void TestImportDialog::escapeStopsTheWalkNotTheDialog() {
  QTemporaryDir dir;
  // Fifty folders of twenty files make 1000, enough for the walk to be still running when Escape
  // is pressed.
  for (int d = 0; d < 50; ++d)
    for (int f = 0; f < 20; ++f)
      WriteFile(dir.path() + QStringLiteral("/d%1/f%2.gif").arg(d).arg(f), 4);
  ImportDialog dialog;
  dialog.setDirectory(dir.path());
  dialog.setTypeIndex(4);
  bool walkingAtEsc = false, openAfterEsc = false;
  const int result = kit::runModal(dialog, [&] {
    kit::click(dialog, "id884");
    // This is read directly after the click, before a wait could let the walk finish.
    walkingAtEsc = dialog.walking();
    // The first Escape ends the walk and leaves the dialog open.
    QTest::keyClick(&dialog, Qt::Key_Escape);
    openAfterEsc = dialog.isVisible();
    QVERIFY(!dialog.walking());
    QTest::keyClick(&dialog, Qt::Key_Escape);  // now it closes
  });
  QVERIFY(walkingAtEsc);
  QVERIFY(openAfterEsc);
  QCOMPARE(result, int(QDialog::Rejected));
  // Closing with Escape hands over no files.
  QVERIFY(dialog.selection().empty());
}

void TestImportDialog::okReturnsSortedFullPaths() {
  QTemporaryDir dir;
  // The files are written out of order, so a sorted result cannot come from the order of writing.
  for (const char *name : {"c.bmp", "a.bmp", "d.bmp", "b.bmp"})
    WriteFile(dir.filePath(name), 8);
  zev::ui::FileTypeIndex() = 1;
  std::vector<std::string> chosen;
  int typeAtOk = 0;
  QTimer::singleShot(0, [&] {
    auto *dialog = qobject_cast<ImportDialog *>(QApplication::activeModalWidget());
    QVERIFY(dialog);
    // Typing a folder and OK opens it.
    kit::control<QLineEdit>(*dialog, "id1152")->setText(dir.path());
    // The first OK finds a folder in the name box and goes there instead of closing. The second,
    // with rows selected, ends the dialog.
    kit::click(*dialog, "id1");
    QVERIFY(dialog->isVisible());
    QCOMPARE(dialog->directory(), dir.path());
    // The rows are selected in reverse, yet the paths must come back in ascending order, and c.bmp
    // stays out.
    SelectRows(*dialog, {"d.bmp", "b.bmp", "a.bmp"});
    typeAtOk = dialog->typeIndex();
    kit::click(*dialog, "id1");
  });
  chosen = zev::ui::RunImportDialog(nullptr);
  // The results are byte strings, so the folder name is put into the file system's encoding before
  // they are compared.
  const std::string base = QFile::encodeName(dir.path()).toStdString();
  QCOMPARE(chosen, (std::vector<std::string>{base + "/a.bmp", base + "/b.bmp", base + "/d.bmp"}));
  QCOMPARE(typeAtOk, 1);
}

void TestImportDialog::typedNameWithoutSelectionGivesNothing() {
  QTemporaryDir dir;
  WriteFile(dir.filePath("a.bmp"), 8);
  ImportDialog dialog;
  dialog.setDirectory(dir.path());
  const int result = kit::runModal(dialog, [&] {
    // The typed name exists in the folder, but the selection is cleared after it. OK still closes
    // the dialog as accepted, and since only selected rows count, nothing is returned.
    kit::control<QLineEdit>(dialog, "id1152")->setText("a.bmp");
    kit::control<QListWidget>(dialog, "id1120")->clearSelection();
    kit::click(dialog, "id1");
  });
  QCOMPARE(result, int(QDialog::Accepted));
  QVERIFY(dialog.selection().empty());
}

QTEST_MAIN(TestImportDialog)
#include "tst_import_dialog.moc"
