// The catalog's OLE command with the clipboard as desktop applications fill
// it: an SVG, a PNG ImageMagick wrote and an office suite's native fragment
// pasted as embedded objects and a copied file pasted as a link, each shown
// in the slide window, saved through the compression queue, shown again
// from the database and drawn; what dialog 908 is offered; the empty
// clipboard; printing refused; and "&Full" opening the object, with an edit
// made to its file coming back into the entry.
#include <QAbstractButton>
#include <QClipboard>
#include <QFile>
#include <QGuiApplication>
#include <QMimeData>
#include <QProcess>
#include <QTest>
#include <QUrl>

#include <zev/catalog/ole_command.h>
#include <zev/catalog/zev_dlg.h>
#include <zev/objects/ole_obj.h>
#include <zev/ole/activation.h>
#include <zev/support/scratch.h>
#include <zev/ui/controls/bitmap_drawing.h>
#include <zev/ui/dialogs/ole_option_dialog.h>

#include "tst_queue_fixture.h"

using namespace zev;
using namespace zev::testing;

namespace {

const QByteArray kSvg =
    "<svg xmlns='http://www.w3.org/2000/svg' width='120' height='80'>"
    "<rect width='120' height='80' fill='#00ff00'/></svg>";
// An office suite's native clipboard fragment (made-up type and bytes).
const QByteArray kOfficeFragment = QByteArray("PK\x03\x04", 4) + QByteArray("content.xml<office:drawing/>");
constexpr auto kOfficeType = "application/x-test-office-embed-source";

std::vector<uint8_t> Bytes(const QByteArray &a) { return {a.begin(), a.end()}; }

QByteArray ReadFile(const QString &path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

}  // namespace

class OleCommandTest : public QObject {
  Q_OBJECT

private slots:
  void initTestCase();
  void init();
  void cleanup();
  void pasteStoreAndShowAgain_data();
  void pasteStoreAndShowAgain();
  void dialogFollowsTheClipboard();
  void emptyClipboardMakesNothing();
  void copyGivesTheObjectBack();
  void activationBringsEditsBack();
  void playOpensALinkedFile();

private:
  std::unique_ptr<TZevDlg> open(const std::string &db);
  // Runs 874 answering dialog 908 with `choice`; the offered states land in offered_.
  void run(TZevDlg &dlg, int choice);
  // The colour at the slide window's centre.
  QColor slideCentre(TZevDlg &dlg);

  std::unique_ptr<Environment> env_;
  std::unique_ptr<ScriptedUi> ui_;
  QString png_;
  int dbNumber_ = 0;
  struct Offered {
    bool canEmbed = false, canLink = false, hasEntry = false, asked = false;
  } offered_;
};

void OleCommandTest::initTestCase() {
  env_ = std::make_unique<Environment>();
  ui::InstallBitmapDrawing();
  png_ = QString::fromStdString(env_->Path("red.png"));
  QProcess convert;
  convert.start("convert", {"-size", "90x60", "xc:#ff0000", "png24:" + png_});
  QVERIFY2(convert.waitForFinished(30000) && convert.exitCode() == 0, "ImageMagick convert is needed");
}

void OleCommandTest::init() {
  ui_ = std::make_unique<ScriptedUi>();
  InstallUi(ui_.get());
  offered_ = {};
  ole::SetUrlOpener([](const QUrl &) { return true; });
}

void OleCommandTest::cleanup() {
  QCOMPARE(ui_->PendingAnswers(), size_t{0});
  InstallUi(nullptr);
  ui_.reset();
  ole::SetUrlOpener(nullptr);
  QGuiApplication::clipboard()->clear();
}

std::unique_ptr<TZevDlg> OleCommandTest::open(const std::string &db) {
  std::ofstream(db, std::ios::binary | std::ios::app).flush();
  auto dlg = std::make_unique<TZevDlg>(QString::fromStdString(db), false);
  dlg->setAttribute(Qt::WA_DeleteOnClose, false);
  dlg->displayed().SetStorageDialogRunner([](ui::StorageTransfer &data, bool, bool, QWidget *) {
    data.key = "OBJECT";
    return int{ui::StorageDialog::kResultOk};
  });
  dlg->show();
  return dlg;
}

void OleCommandTest::run(TZevDlg &dlg, int choice) {
  dlg.oleCommand().SetOptionRunner([this, choice](bool canEmbed, bool canLink, bool hasEntry, QWidget *) {
    offered_ = {canEmbed, canLink, hasEntry, true};
    return choice;
  });
  dlg.oleCommand().Run();
}

QColor OleCommandTest::slideCentre(TZevDlg &dlg) {
  QWidget *slide = dlg.control(475);
  if (slide == nullptr)
    return {};
  const QImage shot = slide->grab().toImage();
  return shot.pixelColor(shot.width() / 2, shot.height() / 2);
}

void OleCommandTest::pasteStoreAndShowAgain_data() {
  QTest::addColumn<QString>("type");      // "" for a link to the PNG file
  QTest::addColumn<QByteArray>("bytes");  // the native data
  QTest::addColumn<bool>("withPicture");  // the application offers image/png beside it
  QTest::addColumn<QColor>("colour");     // what the slide shows at its centre
  QTest::newRow("svg") << "image/svg+xml" << kSvg << false << QColor(0, 255, 0);
  QTest::newRow("png") << "image/png" << QByteArray() << false << QColor(255, 0, 0);
  QTest::newRow("office fragment") << kOfficeType << kOfficeFragment << true << QColor(255, 0, 0);
  QTest::newRow("link") << "" << QByteArray() << false << QColor(255, 0, 0);
}

void OleCommandTest::pasteStoreAndShowAgain() {
  QFETCH(QString, type);
  QFETCH(QByteArray, bytes);
  QFETCH(bool, withPicture);
  QFETCH(QColor, colour);
  const bool link = type.isEmpty();
  if (type == "image/png")
    bytes = ReadFile(png_);
  auto *data = new QMimeData;
  if (link) {
    data->setUrls({QUrl::fromLocalFile(png_)});
  } else {
    data->setData(type, bytes);
    if (withPicture)
      data->setData("image/png", ReadFile(png_));
  }
  QGuiApplication::clipboard()->setMimeData(data);

  const std::string db = env_->Path("ole" + std::to_string(++dbNumber_) + ".bif");
  {
    auto dlg = open(db);
    QVERIFY(dlg->control(874)->isEnabled());
    run(*dlg, link ? ui::OleOptionDialog::kResultPasteLink : ui::OleOptionDialog::kResultPaste);
    QVERIFY(offered_.asked);
    QVERIFY(!offered_.hasEntry);
    QCOMPARE(offered_.canLink, link);
    TBitmapObj *entry = dlg->DisplayedEntry();
    QVERIFY(entry && entry->IsOle && entry->OleObj);
    QVERIFY(ui_->Boxes().empty());
    // The paste's scratch file is gone again.
    QVERIFY(!QFile::exists(QString::fromStdString(ScratchDir() + (link ? "PasteLnk.ole" : "Paste.ole"))));
    QCOMPARE(entry->OleObj->Document().objects.size(), size_t{1});
    const TOleData &object = entry->OleObj->Document().objects[0].data;
    if (link) {
      QCOMPARE(object.form, TOleData::Form::Link);
      QCOMPARE(QString::fromStdString(std::string(object.bytes.begin(), object.bytes.end())), png_);
    } else {
      QCOMPARE(object.form, TOleData::Form::Embedded);
      QCOMPARE(QString::fromStdString(object.mimeType), type);
      QCOMPARE(object.bytes, Bytes(bytes));
    }
    QCOMPARE(slideCentre(*dlg), colour);

    // Printing is the object's own application's.
    dlg->printCommand().Print();
    QCOMPARE(ui_->Boxes().size(), size_t{1});
    QCOMPARE(ui_->Boxes()[0].text, std::string("You must use server app to print OLE object"));
    ui_->ClearRecords();

    dlg->displayed().Save();
    QTRY_VERIFY_WITH_TIMEOUT(dlg->compressionQueue()->Idle(), 20000);
    QTRY_VERIFY(dlg->DisplayedEntry() && !dlg->DisplayedEntry()->IsNew);
  }
  ui_->ClearRecords();
  // A link asks the update question once on the way in.
  if (link)
    ui_->QueueAnswer(ZEV_IDNO);
  auto again = open(db);
  QVERIFY(again->displayed().ShowSlideObj("OBJECT", false, nullptr, 0, false));
  TBitmapObj *entry = again->DisplayedEntry();
  QVERIFY(entry && entry->IsOle && entry->OleObj);
  QCOMPARE(entry->OleObj->Document().objects.size(), size_t{1});
  const TOleData &object = entry->OleObj->Document().objects[0].data;
  if (!link) {
    QCOMPARE(QString::fromStdString(object.mimeType), type);
    QCOMPARE(object.bytes, Bytes(bytes));
  }
  QCOMPARE(ui_->Boxes().size(), static_cast<size_t>(link ? 1 : 0));
  if (link)
    QCOMPARE(ui_->Boxes()[0].text, std::string("This file contains linked objects.\rUpdate links now?"));
  QCOMPARE(slideCentre(*again), colour);
}

void OleCommandTest::dialogFollowsTheClipboard() {
  auto dlg = open(env_->Path("offers.bif"));
  struct Case {
    const char *name;
    std::function<QMimeData *()> make;
    bool canEmbed, canLink;
  } cases[] = {
      {"nothing", [] { return new QMimeData; }, false, false},
      {"text only",
       [] {
         auto *d = new QMimeData;
         d->setText("just words");
         return d;
       },
       false, false},
      {"drawing",
       [] {
         auto *d = new QMimeData;
         d->setData("image/svg+xml", kSvg);
         return d;
       },
       true, false},
      {"copied file",
       [this] {
         auto *d = new QMimeData;
         d->setUrls({QUrl::fromLocalFile(png_)});
         return d;
       },
       true, true},
  };
  for (const Case &c : cases) {
    QGuiApplication::clipboard()->setMimeData(c.make());
    run(*dlg, ui::OleOptionDialog::kResultCancel);
    QVERIFY2(offered_.asked, c.name);
    QVERIFY2(offered_.canEmbed == c.canEmbed, c.name);
    QVERIFY2(offered_.canLink == c.canLink, c.name);
    QVERIFY2(dlg->DisplayedEntry() == nullptr, c.name);
  }
  // Dialog 908 itself greys what cannot be done.
  ui::OleOptionDialog dialog(false, true, false);
  QVERIFY(!dialog.findChild<QAbstractButton *>("id875")->isEnabled());
  QVERIFY(dialog.findChild<QAbstractButton *>("id876")->isEnabled());
  QVERIFY(!dialog.findChild<QAbstractButton *>("id877")->isEnabled());
}

// A clipboard emptied after the dialog opened: no entry, no message.
void OleCommandTest::emptyClipboardMakesNothing() {
  QGuiApplication::clipboard()->clear();
  auto dlg = open(env_->Path("empty.bif"));
  for (int choice : {ui::OleOptionDialog::kResultPaste, ui::OleOptionDialog::kResultPasteLink}) {
    run(*dlg, choice);
    QVERIFY(!offered_.canEmbed && !offered_.canLink);
    QCOMPARE(dlg->DisplayedEntry(), nullptr);
    QVERIFY(ui_->Boxes().empty());
  }
}

// Copy to Clipboard (877) of an OLE entry hands its native data back under
// its type with its picture, so that a paste (here or elsewhere) gets the
// same object; a link goes back as the file.
void OleCommandTest::copyGivesTheObjectBack() {
  auto *data = new QMimeData;
  data->setData(kOfficeType, kOfficeFragment);
  data->setData("image/png", ReadFile(png_));
  QGuiApplication::clipboard()->setMimeData(data);
  auto dlg = open(env_->Path("copy.bif"));
  run(*dlg, ui::OleOptionDialog::kResultPaste);
  QVERIFY(dlg->DisplayedEntry() && dlg->DisplayedEntry()->IsOle);
  QGuiApplication::clipboard()->clear();
  run(*dlg, ui::OleOptionDialog::kResultCopy);
  QVERIFY(offered_.hasEntry);
  const QMimeData *copied = QGuiApplication::clipboard()->mimeData();
  QVERIFY(copied);
  QCOMPARE(copied->data(kOfficeType), kOfficeFragment);
  QImage picture;
  QVERIFY(picture.loadFromData(copied->data("image/png")));
  QCOMPARE(picture.size(), QSize(90, 60));
  QVERIFY(ui_->Boxes().empty());

  QGuiApplication::clipboard()->setMimeData([this] {
    auto *d = new QMimeData;
    d->setUrls({QUrl::fromLocalFile(png_)});
    return d;
  }());
  // The pasted entry is not saved: the question comes first (No).
  ui_->QueueAnswer(ZEV_IDNO);
  run(*dlg, ui::OleOptionDialog::kResultPasteLink);
  QCOMPARE(ui_->Boxes().size(), size_t{1});
  QCOMPARE(ui_->Boxes()[0].text, std::string("Save Image?"));
  ui_->ClearRecords();
  QGuiApplication::clipboard()->clear();
  run(*dlg, ui::OleOptionDialog::kResultCopy);
  QCOMPARE(QGuiApplication::clipboard()->mimeData()->urls(), QList<QUrl>{QUrl::fromLocalFile(png_)});
  QVERIFY(ui_->Boxes().empty());
}

// "&Full" writes the object to a scratch file with its type's extension and
// opens it; an edit there updates the entry, its picture and its slide, and
// the entry needs saving again.
void OleCommandTest::activationBringsEditsBack() {
  std::vector<QUrl> opened;
  ole::SetUrlOpener([&opened](const QUrl &url) {
    opened.push_back(url);
    return true;
  });
  auto *data = new QMimeData;
  data->setData("image/svg+xml", kSvg);
  QGuiApplication::clipboard()->setMimeData(data);
  auto dlg = open(env_->Path("activate.bif"));
  run(*dlg, ui::OleOptionDialog::kResultPaste);
  TBitmapObj *entry = dlg->DisplayedEntry();
  QVERIFY(entry && entry->OleObj);
  dlg->displayed().Save();
  QTRY_VERIFY_WITH_TIMEOUT(dlg->compressionQueue()->Idle(), 20000);
  entry = dlg->DisplayedEntry();
  QVERIFY(entry && entry->OleObj && !entry->IsNew);
  QVERIFY(!entry->OleObj->IsModified());

  auto *full = qobject_cast<QAbstractButton *>(dlg->control(459));
  QVERIFY(full && full->isEnabled());
  full->click();
  QCOMPARE(opened.size(), size_t{1});
  const QString file = entry->OleObj->ScratchFile(0);
  QVERIFY(file.endsWith(".svg"));
  QCOMPARE(opened[0], QUrl::fromLocalFile(file));
  QCOMPARE(ReadFile(file), kSvg);
  QCOMPARE(slideCentre(*dlg), QColor(0, 255, 0));

  const QByteArray edited = QByteArray(kSvg).replace("#00ff00", "#0000ff");
  {
    QFile out(file);
    QVERIFY(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
    out.write(edited);
  }
  QTRY_VERIFY(entry->OleObj->IsModified());
  QCOMPARE(entry->OleObj->Document().objects[0].data.bytes, Bytes(edited));
  QVERIFY(entry->IsChanged);
  QTRY_COMPARE(slideCentre(*dlg), QColor(0, 0, 255));
  QVERIFY(ui_->Boxes().empty());

  // Save stores the edit; the entry shown again from the database has it.
  dlg->displayed().Save();
  QTRY_VERIFY_WITH_TIMEOUT(dlg->compressionQueue()->Idle(), 20000);
  QTRY_VERIFY(dlg->DisplayedEntry() && !dlg->DisplayedEntry()->IsNew);
  dlg.reset();
  auto again = open(env_->Path("activate.bif"));
  QVERIFY(again->displayed().ShowSlideObj("OBJECT", false, nullptr, 0, false));
  entry = again->DisplayedEntry();
  QVERIFY(entry && entry->OleObj);
  QCOMPARE(entry->OleObj->Document().objects.size(), size_t{1});
  QCOMPARE(entry->OleObj->Document().objects[0].data.bytes, Bytes(edited));
  QCOMPARE(slideCentre(*again), QColor(0, 0, 255));
  QVERIFY(ui_->Boxes().empty());
}

// "&Play" on an OLE entry without sound asks whether to play the object;
// Yes opens a link's file as it is (no scratch copy).
void OleCommandTest::playOpensALinkedFile() {
  std::vector<QUrl> opened;
  ole::SetUrlOpener([&opened](const QUrl &url) {
    opened.push_back(url);
    return true;
  });
  auto *data = new QMimeData;
  data->setUrls({QUrl::fromLocalFile(png_)});
  QGuiApplication::clipboard()->setMimeData(data);
  auto dlg = open(env_->Path("play.bif"));
  dlg->displayed().SetDeviceProbe([](std::string_view type) { return type == "waveaudio"; });
  dlg->displayed().ProbeMediaDevices();
  run(*dlg, ui::OleOptionDialog::kResultPasteLink);
  QVERIFY(dlg->DisplayedEntry() && dlg->DisplayedEntry()->IsOle);
  for (int answer : {ZEV_IDNO, ZEV_IDYES}) {
    ui_->QueueAnswer(answer);
    dlg->displayed().Play();
  }
  QCOMPARE(ui_->Boxes().size(), size_t{2});
  QCOMPARE(ui_->Boxes()[0].text, std::string("Do you want to \"play\" OLE object"));
  QCOMPARE(opened, std::vector<QUrl>{QUrl::fromLocalFile(png_)});
  QVERIFY(dlg->DisplayedEntry()->OleObj->ScratchFile(0).isEmpty());
  // Nothing was edited: the entry is as pasted.
  dlg->displayed().Drop();
}

QTEST_MAIN(OleCommandTest)
#include "tst_ole_command.moc"
