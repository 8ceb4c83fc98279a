// The export Save dialog: its three lists, the default extension of the
// chosen type, the type index it shares with the import dialog, the
// question before a file is replaced and the refusal of a missing folder.
#include <QApplication>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTreeView>
#include <QtTest>

#include <zev/ui/dialogs/file_dialogs.h>
#include <zev/ui/dialogs/import_dialog.h>

#include "kit/dialog_kit.h"

namespace {

// Drives the export Save dialog while RunExportDialog() blocks in its own event loop. Each test
// that opens it first queues a timer, and the timer's code finds the running dialog here as the
// active modal widget, fills it in and closes it. The chosen type lives in FileTypeIndex(), a
// global number counted from 1 that the import dialog also uses, so those tests set it before they
// start. Results are mostly stored in locals and compared after the dialog has closed.
QFileDialog *SaveDialog() { return qobject_cast<QFileDialog *>(QApplication::activeModalWidget()); }

// Types `name` into the running Save dialog, picks filter `filterRow`
// (-1 keeps it) and presses Save.
void TypeAndSave(const QString &name, int filterRow = -1) {
  // A failed check in here returns from this helper only, not from the test that called it.
  QFileDialog *dialog = SaveDialog();
  QVERIFY(dialog);
  QCOMPARE(dialog->objectName(), QStringLiteral("dlgSaveAs"));
  if (filterRow >= 0) {
    // Selecting a filter in code does not send the signal that a user's choice sends, so it is
    // sent by hand. Rows count from 0 and FileTypeIndex() from 1: row 4 ends up as index 5.
    dialog->selectNameFilter(dialog->nameFilters().at(filterRow));
    emit dialog->filterSelected(dialog->nameFilters().at(filterRow));
  }
  auto *edit = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
  QVERIFY(edit);
  edit->setText(name);
  QMetaObject::invokeMethod(dialog, "accept");  // a slot: the dialog's own accept runs
}

// Answers the next message box with `button`, noting its text.
void AnswerMessageBox(QMessageBox::StandardButton button, QString *text) {
  // This must be armed before the action that opens the box, because the box blocks its caller. If
  // no message box is active after 50 ms nothing is pressed and the text stays as it was. The
  // string must outlive the timer.
  QTimer::singleShot(50, [button, text] {
    auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
    if (!box)
      return;
    *text = box->text();
    box->button(button)->click();
  });
}

}  // namespace

class TestExportDialog : public QObject {
  Q_OBJECT
private slots:
  void lists_data();
  void lists();
  void defaultExtensions_data();
  void defaultExtensions();
  void allFormatsInImportStartsExportAtFirstType();
  void cancelKeepsTheChosenType();
  void replacingAFileIsAsked();
  void missingFolderIsRefused();
  void longNamesAreNotCut();
};

void TestExportDialog::lists_data() {
  QTest::addColumn<int>("kind");
  QTest::addColumn<QStringList>("names");
  // The names are compared letter for letter, uneven punctuation included.
  const QStringList images = {"Bitmap files (*.BMP;*.DIB)", "PCX Files (*.PCX)", "TIFF Files (*.TIF)",
                              "GIF Files (*.GIF)", "FAX Files (*.fax, *dcx)", "TARGA Files (*.TGA)",
                              "JPEG Files (*.JPG)", "MetaFiles (*.WMF)", "WordPerfect Graphics (*.WPG)",
                              "Encapsulated PS (*.EPS)", "PNG Files (*.PNG)"};
  QTest::newRow("images") << 1 << images;
  // Kind 3 offers the image types in the same order, followed by two of its own, so indexes 1 to
  // 11 mean the same type in both lists.
  QTest::newRow("drawings") << 3 << (images + QStringList{"SVG Drawings (*.SVG)", "PDF Documents (*.PDF)"});
  QTest::newRow("video") << 2 << QStringList{"AVI Files (*.AVI)", "Video Clips (*.MP4;*.MKV;*.WEBM;*.MOV)"};
  QTest::newRow("OLE") << 4 << QStringList{"OLE files (*.OLE)"};
}

void TestExportDialog::lists() {
  QFETCH(int, kind);
  QFETCH(QStringList, names);
  QStringList listed;
  for (const zev::ui::ExportType &t : zev::ui::ExportTypes(kind))
    listed << QString::fromLatin1(t.name);
  QCOMPARE(listed, names);
}

void TestExportDialog::defaultExtensions_data() {
  QTest::addColumn<int>("kind");
  QTest::addColumn<int>("startIndex");  // FileTypeIndex before
  QTest::addColumn<int>("filterRow");   // -1: keep the one it starts with
  QTest::addColumn<QString>("typed");
  QTest::addColumn<QString>("written");
  QTest::addColumn<int>("indexAfter");
  // Row 4 is the FAX type. It offers two extensions, and a bare name gets .dcx.
  QTest::newRow("FAX type") << 1 << 1 << 4 << "pic" << "pic.dcx" << 5;
  // Index 7 lies beyond the two video types, so the dialog starts at the first one, adds .avi and
  // leaves the index at 1.
  QTest::newRow("video") << 2 << 7 << -1 << "clip" << "clip.avi" << 1;
  QTest::newRow("OLE") << 4 << 3 << -1 << "thing" << "thing.ole" << 1;
  // Index 7 fits the image list, so it is kept and decides the extension.
  QTest::newRow("JPEG kept from last time") << 1 << 7 << -1 << "photo" << "photo.jpg" << 7;
  // A typed extension stays as written, even though it is not the type's own .TIF.
  QTest::newRow("typed extension kept") << 1 << 3 << -1 << "scan.TIFF" << "scan.TIFF" << 3;
  QTest::newRow("PNG") << 1 << 1 << 10 << "web" << "web.png" << 11;
}

void TestExportDialog::defaultExtensions() {
  QFETCH(int, kind);
  QFETCH(int, startIndex);
  QFETCH(int, filterRow);
  QFETCH(QString, typed);
  QFETCH(QString, written);
  QFETCH(int, indexAfter);
  QTemporaryDir dir;
  zev::ui::FileTypeIndex() = static_cast<int16_t>(startIndex);
  // The timer fires only once the dialog's event loop runs. Capturing locals by reference works
  // because the call below does not return before then.
  QTimer::singleShot(0, [&] { TypeAndSave(dir.filePath(typed), filterRow); });
  const auto path = zev::ui::RunExportDialog("", nullptr, kind);
  QVERIFY(path.has_value());
  QCOMPARE(QString::fromStdString(*path), dir.filePath(written));
  QCOMPARE(int(zev::ui::FileTypeIndex()), indexAfter);
}

void TestExportDialog::allFormatsInImportStartsExportAtFirstType() {
  QTemporaryDir dir;
  zev::ui::FileTypeIndex() = 1;
  QTimer::singleShot(0, [&] {
    auto *import = qobject_cast<zev::ui::ImportDialog *>(QApplication::activeModalWidget());
    QVERIFY(import);
    import->setTypeIndex(zev::ui::ImportTypeCount());  // ALL formats
    kit::click(*import, "id2");
  });
  // Cancel gives no files, yet the type chosen in the dialog is still stored.
  QVERIFY(zev::ui::RunImportDialog(nullptr).empty());
  // The last import type has a higher number than the 11 export types, so the export dialog below
  // cannot use it and begins at type 1.
  QCOMPARE(int(zev::ui::FileTypeIndex()), zev::ui::ImportTypeCount());
  QString startFilter;
  QTimer::singleShot(0, [&] {
    // The filter is read before anything is typed, as it is gone once the dialog closes.
    startFilter = SaveDialog()->selectedNameFilter();
    TypeAndSave(dir.filePath("pic"));
  });
  const auto path = zev::ui::RunExportDialog("", nullptr, 1);
  QVERIFY(startFilter.startsWith("Bitmap files"));
  QCOMPARE(QString::fromStdString(path.value_or("")), dir.filePath("pic.bmp"));
  QCOMPARE(int(zev::ui::FileTypeIndex()), 1);
}

void TestExportDialog::cancelKeepsTheChosenType() {
  zev::ui::FileTypeIndex() = 2;
  QTimer::singleShot(0, [] {
    QFileDialog *dialog = SaveDialog();
    QVERIFY(dialog);
    // Row 3 is the GIF type. Only the selection changes here, with no signal, and rejecting the
    // dialog still stores it as index 4.
    dialog->selectNameFilter(dialog->nameFilters().at(3));
    dialog->reject();
  });
  QVERIFY(!zev::ui::RunExportDialog("name", nullptr, 1).has_value());
  QCOMPARE(int(zev::ui::FileTypeIndex()), 4);
}

void TestExportDialog::replacingAFileIsAsked() {
  QTemporaryDir dir;
  QFile existing(dir.filePath("pic.dcx"));
  QVERIFY(existing.open(QIODevice::WriteOnly));
  existing.write("old");
  existing.close();
  // Type 5 adds .dcx, so the bare name "pic" meets the file written above.
  zev::ui::FileTypeIndex() = 5;
  QString question;
  bool openAfterNo = false;
  QTimer::singleShot(0, [&] {
    // The answer is queued first, because TypeAndSave() returns only after the message box has
    // closed.
    AnswerMessageBox(QMessageBox::No, &question);
    TypeAndSave(dir.filePath("pic"));  // the message box runs inside
    // No must lead back to the Save dialog, so that another name can be typed.
    openAfterNo = SaveDialog() != nullptr;
    AnswerMessageBox(QMessageBox::Yes, &question);
    TypeAndSave(dir.filePath("pic"));
  });
  const auto path = zev::ui::RunExportDialog("", nullptr, 1);
  QVERIFY(question.contains("pic.dcx"));
  QVERIFY(openAfterNo);
  QCOMPARE(QString::fromStdString(path.value_or("")), dir.filePath("pic.dcx"));
}

void TestExportDialog::missingFolderIsRefused() {
  QTemporaryDir dir;
  zev::ui::FileTypeIndex() = 1;
  QString warning;
  bool openAfterWarning = false;
  QTimer::singleShot(0, [&] {
    AnswerMessageBox(QMessageBox::Ok, &warning);
    // The folder part does not exist, so the dialog warns, naming the folder, and does not accept
    // the path.
    TypeAndSave(dir.filePath("missing/pic"));
    openAfterWarning = SaveDialog() != nullptr;
    // The dialog is still running after the warning and has to be closed here, or the call below
    // would not return.
    SaveDialog()->reject();
  });
  QVERIFY(!zev::ui::RunExportDialog("", nullptr, 1).has_value());
  QVERIFY(openAfterWarning);
  QVERIFY(warning.contains(dir.filePath("missing")));
}

void TestExportDialog::longNamesAreNotCut() {
  QTemporaryDir dir;
  const QString name =
      QStringLiteral("holiday-photos-from-the-long-summer-trip-along-the-coast-%1.bmp").arg(QString(90, 'x'));
  QFile file(dir.filePath(name));
  QVERIFY(file.open(QIODevice::WriteOnly));
  file.close();
  zev::ui::FileTypeIndex() = 1;
  int columnWidth = 0, nameWidth = 0;
  QTimer::singleShot(0, [&] {
    QFileDialog *dialog = SaveDialog();
    QVERIFY(dialog);
    dialog->setDirectory(dir.path());
    // This is the object name Qt gives the detail view of its own file dialog. If it is not found
    // both widths stay 0 and the comparison at the end fails.
    if (auto *view = dialog->findChild<QTreeView *>(QStringLiteral("treeView"))) {
      nameWidth = view->fontMetrics().horizontalAdvance(name);
      // The folder is read in the background, so the column may widen only after a while. The wait
      // handles events for up to two seconds.
      const bool widened = QTest::qWaitFor([&] { return view->columnWidth(0) > nameWidth; }, 2000);
      Q_UNUSED(widened)  // compared below, once the dialog is closed
      columnWidth = view->columnWidth(0);
    }
    dialog->reject();
  });
  zev::ui::RunExportDialog("", nullptr, 1);
  QVERIFY2(columnWidth > nameWidth, qPrintable(QStringLiteral("%1 <= %2").arg(columnWidth).arg(nameWidth)));
}

QTEST_MAIN(TestExportDialog)
#include "tst_export_dialog.moc"
