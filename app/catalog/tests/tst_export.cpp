// The catalog's Export command on the displayed entry of every kind: a JPEG
// entry written byte for byte as the JPEG ImageMagick made, a colour picture
// made black and white for FAX, a metafile, a video clip and an OLE object,
// with the program's messages; and the refusals.
#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QFileDialog>
#include <QTimer>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>

#include <zev/catalog/zev_dlg.h>
#include <zev/metafile/filter_bridge.h>
#include <zev/objects/ole_obj.h>
#include <zev/ui/controls/bitmap_drawing.h>

#include <gdi/writer.h>

#include "zev/mci/test_clip.h"

#include <zev/catalog/export_command.h>
#include "tst_queue_fixture.h"

using namespace zev;
using namespace zev::testing;

namespace {

// Binary mode keeps the bytes as given and trunc replaces an earlier file of the same name.
// Nothing is returned, so a failed write shows only in the steps that use the file afterwards.
void WriteBytes(const std::string &path, const std::vector<uint8_t> &bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Loads the picture and returns its colour depth, such as 24 for a colour source and 1 for a FAX
// result. A file that does not load gives -1, which matches no depth, so a missing export fails
// the comparison.
int Bits(const std::string &path) {
  const int16_t h = zevimg_load(path.c_str());
  if (h < 0)
    return -1;
  int32_t bits = 0;
  // zevimg_info fills the requested values and also returns memory the caller must free; only the
  // depth is wanted, so the result goes straight to zev_mem_free.
  zev_mem_free(zevimg_info(h, nullptr, nullptr, &bits));
  zevimg_delete(h);
  return bits;
}

}  // namespace

// Most tests put an entry on display, install a chooser with choose(), run the command, then check
// the recorded message boxes and the file written. The environment is shared by all tests, so each
// uses its own database name; the scripted UI is new for each test.
class ExportCommandTest : public QObject {
  Q_OBJECT

private slots:
  void initTestCase();
  void init();
  void cleanup();

  void nothingDisplayed();
  void jpegEntryAsItsStoredBytes();
  void colourPictureForFax();
  void metafileEntry();
  void plotThroughTheFilterKit();
  void videoEntry();
  void oleEntry();
  void throughTheSaveDialog();

private:
  std::unique_ptr<TZevDlg> open(const std::string &db);
  // Answers the Save dialog with `path` and `fileType`, remembering what it was asked.
  void choose(TZevDlg &dlg, const std::string &path, int fileType);
  bool showFile(TZevDlg &dlg, const std::string &path);

  std::unique_ptr<Environment> env_;
  std::unique_ptr<ScriptedUi> ui_;
  std::string askedName_;
  // -1 means the chooser was not called; the kinds the tests expect are 0 for a picture, 2 for
  // video, 3 for a drawing and 4 for OLE.
  int askedKind_ = -1;
  int dbNumber_ = 0;
};

void ExportCommandTest::initTestCase() {
  env_ = std::make_unique<Environment>();
  ui::InstallBitmapDrawing();
}

void ExportCommandTest::init() {
  // A new recorder starts with no boxes, which the tests comparing Boxes().size() with 1 rely on.
  ui_ = std::make_unique<ScriptedUi>();
  InstallUi(ui_.get());
  askedName_.clear();
  askedKind_ = -1;
}

void ExportCommandTest::cleanup() {
  // An answer still queued means a question the test prepared for was never asked.
  QCOMPARE(ui_->PendingAnswers(), size_t{0});
  // InstallUi holds a plain pointer while ui_ owns the object, so it is uninstalled before it is
  // destroyed.
  InstallUi(nullptr);
  ui_.reset();
}

std::unique_ptr<TZevDlg> ExportCommandTest::open(const std::string &db) {
  // Append mode creates a missing file but leaves an existing one unchanged, so a database filled
  // beforehand, as in the JPEG test, keeps its records.
  std::ofstream(db, std::ios::binary | std::ios::app).flush();
  auto dlg = std::make_unique<TZevDlg>(QString::fromStdString(db), false);
  // The returned unique_ptr owns the dialog; if closing it also deleted it, it would be destroyed
  // twice.
  dlg->setAttribute(Qt::WA_DeleteOnClose, false);
  // The probe accepts only "digitalvideo", so the result does not depend on the devices of the
  // machine. It must be set before the probing on the next line.
  dlg->displayed().SetDeviceProbe([](std::string_view type) { return type == "digitalvideo"; });
  dlg->displayed().ProbeMediaDevices();
  return dlg;
}

void ExportCommandTest::choose(TZevDlg &dlg, const std::string &path, int fileType) {
  // path and fileType are captured by value because the chooser runs later, inside Run(). It stays
  // installed until the next SetChooser call, so a test exporting twice calls choose() again.
  dlg.exportCommand().SetChooser([this, path, fileType](const std::string &initialName, QWidget *, int kind) {
    askedName_ = initialName;
    askedKind_ = kind;
    return std::optional<ExportChoice>(ExportChoice{path, fileType});
  });
}

bool ExportCommandTest::showFile(TZevDlg &dlg, const std::string &path) {
  // The true goes with a file path; the JPEG test passes false to show a database record by its
  // key.
  return dlg.displayed().ShowSlideObj(path, true, nullptr, 0, false);
}

void ExportCommandTest::nothingDisplayed() {
  auto dlg = open(env_->Path("empty.bif"));
  choose(*dlg, env_->Path("never.bmp"), 1);
  dlg->exportCommand().Run();
  QCOMPARE(ui_->Boxes().size(), size_t{1});
  QCOMPARE(ui_->Boxes()[0].text, std::string("Must IMPORT/Display an image first."));
  QCOMPARE(ui_->Boxes()[0].caption, std::string("Error"));
  QCOMPARE(askedKind_, -1);  // no dialog
  QVERIFY(!std::filesystem::exists(env_->Path("never.bmp")));
  // Cancelling the Save dialog writes nothing and says nothing.
  QVERIFY(showFile(*dlg, WritePicture(env_->Path("cancel.bmp"), 20, 20)));
  // An empty optional is the chooser's way of saying the user cancelled.
  dlg->exportCommand().SetChooser([](const std::string &, QWidget *, int) { return std::optional<ExportChoice>(); });
  // Drops the error box of the first half, which would otherwise make the emptiness check below
  // fail.
  ui_->ClearRecords();
  dlg->exportCommand().Run();
  QVERIFY(ui_->Boxes().empty());
}

void ExportCommandTest::jpegEntryAsItsStoredBytes() {
  const QString convert = QStandardPaths::findExecutable(QStringLiteral("convert"));
  QVERIFY2(!convert.isEmpty(), "ImageMagick's convert is needed (scripts/install-deps.sh)");
  const std::string source = env_->Path("sunrise.jpg");
  QCOMPARE(QProcess::execute(convert, {QStringLiteral("-size"), QStringLiteral("80x60"),
                                       QStringLiteral("gradient:orange-navy"), QStringLiteral("-quality"),
                                       QStringLiteral("87"), QString::fromStdString(source)}),
           0);
  // Stored by JPEG: the entry's payload is the file itself.
  const std::string db = env_->Path("jpeg.bif");
  {
    // The block ends the entry's life, and the database is closed, before the dialog opens the
    // same file.
    TBitmapObj entry(source);
    QCOMPARE(entry.LoadPage(source, 0, false), 1);
    entry.ImageName = "Sunrise";
    entry.Method = kMethodJpegFactor;
    QVERIFY(AccuComp(entry, true));
    // OpenRezFile takes no path and opens the one set here, and CurrentRezFile then refers to that
    // open file, so these calls must keep their order.
    SetDatabasePath(db);
    QVERIFY(OpenRezFile(TSafeStream::Mode::Create));
    QVERIFY(CurrentRezFile()->Put(entry, "Sunrise"));
    QVERIFY(CloseRezFile());
  }
  auto dlg = open(db);
  QVERIFY(dlg->displayed().ShowSlideObj("Sunrise", false, nullptr, 0, false));
  const std::string target = env_->Path("copy.JPG");
  choose(*dlg, target, 7);
  // Clicks the dialog's own button instead of calling Run(), so the link from button to command is
  // tested too.
  QTest::mouseClick(qobject_cast<QAbstractButton *>(dlg->control(404)), Qt::LeftButton);
  // The entry now comes from the database, yet the name offered is still the path it was first
  // loaded from.
  QCOMPARE(askedName_, source);
  QCOMPARE(askedKind_, 0);
  // Decoding and compressing again would be very unlikely to give identical bytes, so equality
  // shows the stored JPEG was copied.
  QCOMPARE(ReadBytes(target), ReadBytes(source));
  QCOMPARE(ui_->Boxes().size(), size_t{1});
  QCOMPARE(ui_->Boxes()[0].caption, std::string("File was written."));
  QCOMPARE(ui_->Boxes()[0].text, target);
  QVERIFY(ui_->Boxes()[0].style & ZEV_MB_ICONINFORMATION);
}

void ExportCommandTest::colourPictureForFax() {
  auto dlg = open(env_->Path("fax.bif"));
  const std::string picture = WritePicture(env_->Path("colour.bmp"), 60, 40, ZEVIMG_DIB, 9);
  QVERIFY(showFile(*dlg, picture));
  // Makes sure the source really is in colour; otherwise the depth of 1 checked below would prove
  // no conversion.
  QCOMPARE(Bits(picture), 24);
  const std::string target = env_->Path("colour.dcx");
  choose(*dlg, target, 5);
  dlg->exportCommand().Run();
  QCOMPARE(ui_->Boxes().size(), size_t{1});
  QCOMPARE(ui_->Boxes()[0].caption, std::string("File was written."));
  QCOMPARE(ui_->Boxes()[0].text, target + "\r\n(and is ready to FAX)");
  QCOMPARE(Bits(target), 1);
  QCOMPARE(zevimg_identify(target.c_str()), int(ZEVIMG_DCX));
}

void ExportCommandTest::metafileEntry() {
  gdi::MetafileWriter w;
  w.setWindowOrg(0, 0);
  w.setWindowExt(100, 50);
  w.selectObject(w.createBrush(0, gdi::rgb(0, 120, 0)));
  w.rectangle(5, 5, 95, 45);
  const QByteArray bytes = w.finish(gdi::PlaceableBounds{QRect(0, 0, 100, 50), 1440});
  const std::string wmf = env_->Path("field.wmf");
  WriteBytes(wmf, std::vector<uint8_t>(bytes.begin(), bytes.end()));
  auto dlg = open(env_->Path("meta.bif"));
  QVERIFY(showFile(*dlg, wmf));
  QVERIFY(dlg->DisplayedEntry()->IsMeta);

  const std::string asWmf = env_->Path("again.wmf");
  choose(*dlg, asWmf, 8);
  dlg->exportCommand().Run();
  QCOMPARE(ReadBytes(asWmf), ReadBytes(wmf));
  // Boxes are not cleared between the exports of this test, so each check looks at the last one.
  QCOMPARE(ui_->Boxes().back().caption, std::string("MetaFile was saved as:"));
  QCOMPARE(ui_->Boxes().back().text, asWmf);

  const std::string asPng = env_->Path("field.png");
  choose(*dlg, asPng, 1);
  dlg->exportCommand().Run();
  QCOMPARE(ui_->Boxes().back().caption, std::string("File was written."));
  const int16_t back = zevimg_load(asPng.c_str());
  QVERIFY(back >= 0);
  int32_t width = 0, height = 0;
  zev_mem_free(zevimg_info(back, &width, &height, nullptr));
  zevimg_delete(back);
  // The PNG gets one pixel per unit of the 100 x 50 window set above.
  QCOMPARE(width, 100);
  QCOMPARE(height, 50);

  // The filter kit has no WordPerfect writer.
  choose(*dlg, env_->Path("field.wpg"), 9);
  dlg->exportCommand().Run();
  QCOMPARE(ui_->Boxes().back().text, std::string("Contact Tech Support for more info"));
  QCOMPARE(ui_->Boxes().back().caption, std::string("HSIOWPV.DLL required to perform this operation"));
  QVERIFY(!std::filesystem::exists(env_->Path("field.wpg")));
  QCOMPARE(askedKind_, 3);  // the drawing list, with SVG and PDF
}

void ExportCommandTest::plotThroughTheFilterKit() {
  // As the main window does when it is set up.
  QVERIFY(LoadFilterKit());
  const std::string plot = env_->Path("field.plt");
  // The plot draws a closed 4000 x 2000 rectangle from the origin. The temporary stream closes at
  // the end of the statement, so the file is complete before it is shown.
  std::ofstream(plot) << "IN;SP3;PW1;PA0,0;PD4000,0,4000,2000,0,2000,0,0;";
  auto dlg = open(env_->Path("plot.bif"));
  QVERIFY(showFile(*dlg, plot));
  QVERIFY(dlg->DisplayedEntry()->IsMeta);
  const std::string asSvg = env_->Path("field.svg");
  choose(*dlg, asSvg, 12);
  dlg->exportCommand().Run();
  // Released ahead of the last comparison, because a failing QCOMPARE returns from the test at
  // once.
  ReleaseFilterKit();
  std::ifstream in(asSvg);
  // Starts as five zero bytes, so a missing or shorter file gives a plain mismatch.
  std::string head(5, '\0');
  in.read(head.data(), 5);
  QCOMPARE(head, std::string("<?xml"));
}

void ExportCommandTest::videoEntry() {
  std::string why;
  const std::vector<uint8_t> clip = zev::mci::testing::SmallClipBytes(why);
  if (clip.empty()) {
    // Without a clip the test fails in CI but is only skipped elsewhere, with the same reason
    // given.
    if (zev::mci::testing::InCi())
      QFAIL(why.c_str());
    QSKIP(why.c_str());
  }
  const std::string avi = env_->Path("wave.avi");
  WriteBytes(avi, clip);
  auto dlg = open(env_->Path("video.bif"));
  QVERIFY(showFile(*dlg, avi));
  const std::string target = env_->Path("wave-copy.avi");
  choose(*dlg, target, 1);
  dlg->exportCommand().Run();
  QCOMPARE(askedKind_, 2);
  QCOMPARE(ReadBytes(target), clip);
  QCOMPARE(ui_->Boxes().back().caption, std::string("AVI file was written."));
  QCOMPARE(ui_->Boxes().back().text, target);
}

void ExportCommandTest::oleEntry() {
  const std::string document = env_->Path("letter.ole");
  {
    auto object = TOleObj::Create(std::string(TOleObj::kImportTitle), "");
    object->AddEmbedded("text/plain", {'D', 'e', 'a', 'r'}, 40, 20);
    QVERIFY(object->WriteCopy(document));
  }
  auto dlg = open(env_->Path("ole.bif"));
  QVERIFY(showFile(*dlg, document));
  QVERIFY(dlg->DisplayedEntry()->IsOle);
  choose(*dlg, env_->Path("letter-copy"), 1);
  dlg->exportCommand().Run();
  QCOMPARE(askedKind_, 4);
  // The name was chosen without an extension, and the export adds ".ole".
  const std::string written = env_->Path("letter-copy.ole");
  QCOMPARE(ui_->Boxes().back().caption, std::string("OLE file was written."));
  QCOMPARE(ui_->Boxes().back().text, written);
  TOleDocumentFile doc;
  QCOMPARE(TOleDocumentFile::Read(ReadBytes(written), doc), TOleDocumentFile::ReadResult::Ok);
  QCOMPARE(doc.objects.size(), size_t{1});
  QCOMPARE(doc.objects[0].data.bytes, (std::vector<uint8_t>{'D', 'e', 'a', 'r'}));
}

// The Save dialog itself: the FAX type chosen in it and a name typed
// without extension give a DCX file ready to FAX.
void ExportCommandTest::throughTheSaveDialog() {
  auto dlg = open(env_->Path("dialog.bif"));
  dlg->show();
  QVERIFY(showFile(*dlg, WritePicture(env_->Path("dialog.bmp"), 30, 20, ZEVIMG_DIB, 4)));
  const std::string typed = env_->Path("via-dialog");
  bool answered = false;
  // Run() blocks while the modal dialog is open, so the answer is scheduled beforehand and runs in
  // the dialog's event loop.
  QTimer::singleShot(0, [&] {
    QTRY_VERIFY(qobject_cast<QFileDialog *>(QApplication::activeModalWidget()) != nullptr);
    auto *save = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
    // The user picks "FAX Files (*.fax, *dcx)" in the type list (a click
    // there signals both the row and its text).
    auto *types = save->findChild<QComboBox *>(QStringLiteral("fileTypeCombo"));
    QVERIFY(types != nullptr && types->count() > 5);
    // Row 4 counts from zero and is file type 5, the one the FAX test passes directly.
    // setCurrentIndex does not emit the activated signals, which Qt keeps for user actions, so
    // they are emitted by hand.
    types->setCurrentIndex(4);
    emit types->activated(4);
    emit types->textActivated(types->itemText(4));
    save->selectFile(QString::fromStdString(typed));
    answered = true;
    // Queued, so the dialog closes only after this function has returned.
    QMetaObject::invokeMethod(save, "accept", Qt::QueuedConnection);
  });
  dlg->exportCommand().Run();
  // A failed check inside the timer function returns only from that function; this flag shows it
  // ran to its end.
  QVERIFY(answered);
  const std::string written = typed + ".dcx";
  QCOMPARE(ui_->Boxes().size(), size_t{1});
  QCOMPARE(QString::fromStdString(ui_->Boxes()[0].text), QString::fromStdString(written + "\r\n(and is ready to FAX)"));
  QCOMPARE(Bits(written), 1);
}

QTEST_MAIN(ExportCommandTest)
#include "tst_export.moc"
