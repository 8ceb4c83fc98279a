// Objects from the clipboard as a desktop application leaves them there:
// which type is embedded, its bytes and picture, file links, what the OLE
// dialog may offer; and activation's scratch file and the edits that come
// back from it.
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QMimeData>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include <zev/ole/activation.h>
#include <zev/ole/clipboard_object.h>
#include <zev/ole/presentation.h>

using namespace zev::ole;

namespace {

const QByteArray kSvg =
    "<svg xmlns='http://www.w3.org/2000/svg' width='60' height='40'>"
    "<rect width='60' height='40' fill='#00ff00'/></svg>";
// Bytes as an office suite puts them on the clipboard: a zip-like document
// stream under a type of its own (made up here, as no program is run).
const QByteArray kOfficeFragment = QByteArray("PK\x03\x04", 4) + QByteArray("content.xml<office:document/>");
constexpr auto kOfficeType = "application/x-test-office-embed-source;windows_formatname=\"Star Embed Source\"";

std::vector<uint8_t> Bytes(const QByteArray &a) { return {a.begin(), a.end()}; }

QByteArray ReadFile(const QString &path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

}  // namespace

class ClipboardObjectTest : public QObject {
  Q_OBJECT

private slots:
  void initTestCase();
  void cleanup();
  void richestType_data();
  void richestType();
  void embeddedObjects_data();
  void embeddedObjects();
  void links();
  void emptyClipboardHoldsNothing();
  void extensions();
  void activationRoundTrip();
  void programsAndLaunchersAreNeverOpened();

private:
  QTemporaryDir dir_;
  QString png_;  // written by ImageMagick
};

void ClipboardObjectTest::initTestCase() {
  QVERIFY(dir_.isValid());
  png_ = dir_.filePath("red.png");
  QProcess convert;
  convert.start("convert", {"-size", "40x30", "xc:#ff0000", "png24:" + png_});
  QVERIFY2(convert.waitForFinished(30000) && convert.exitCode() == 0, "ImageMagick convert is needed");
  QVERIFY(QFile::exists(png_));
}

void ClipboardObjectTest::cleanup() {
  SetUrlOpener(nullptr);
  QGuiApplication::clipboard()->clear();
}

void ClipboardObjectTest::richestType_data() {
  QTest::addColumn<QStringList>("formats");
  QTest::addColumn<QString>("want");
  QTest::newRow("office before its picture")
      << QStringList{"image/png", kOfficeType, "text/plain"} << QString(kOfficeType);
  QTest::newRow("drawing before picture") << QStringList{"image/png", "image/svg+xml", "text/uri-list"}
                                          << "image/svg+xml";
  QTest::newRow("png before other pictures") << QStringList{"image/bmp", "image/png"} << "image/png";
  QTest::newRow("file list last") << QStringList{"text/uri-list", "text/plain"} << "text/uri-list";
  QTest::newRow("text is no object") << QStringList{"text/plain", "text/html"} << "";
  QTest::newRow("markers are no object")
      << QStringList{"application/x-qt-image", "application/x-kde-cutselection", "x-special/gnome-copied-files",
                     "TARGETS"}
      << "";
}

void ClipboardObjectTest::richestType() {
  QFETCH(QStringList, formats);
  QFETCH(QString, want);
  QMimeData data;
  for (const QString &f : formats)
    data.setData(f, "x");
  QCOMPARE(QString::fromStdString(RichestType(&data)), want);
  QCOMPARE(OfferOf(&data).canEmbed, !want.isEmpty());
}

void ClipboardObjectTest::embeddedObjects_data() {
  QTest::addColumn<QString>("type");
  QTest::addColumn<QByteArray>("bytes");
  QTest::addColumn<bool>("withImage");  // the application also offers a picture
  QTest::addColumn<QSize>("size");
  QTest::addColumn<QColor>("centre");  // colour at the picture's centre (invalid: any)
  QTest::newRow("svg") << "image/svg+xml" << kSvg << false << QSize(60, 40) << QColor(0, 255, 0);
  QTest::newRow("png") << "image/png" << ReadFile(png_) << false << QSize(40, 30) << QColor(255, 0, 0);
  QTest::newRow("office with picture") << kOfficeType << kOfficeFragment << true << QSize(40, 30)
                                       << QColor(255, 0, 0);
  QTest::newRow("office alone") << kOfficeType << kOfficeFragment << false << QSize() << QColor();
}

void ClipboardObjectTest::embeddedObjects() {
  QFETCH(QString, type);
  QFETCH(QByteArray, bytes);
  QFETCH(bool, withImage);
  QFETCH(QSize, size);
  QFETCH(QColor, centre);
  QVERIFY(!bytes.isEmpty());
  auto *data = new QMimeData;
  data->setData(type, bytes);
  data->setText("a text form too");
  if (withImage)
    data->setData("image/png", ReadFile(png_));
  QGuiApplication::clipboard()->setMimeData(data);

  const ClipboardOffer offer = OfferOf(ClipboardData());
  QVERIFY(offer.canEmbed);
  QVERIFY(!offer.canLink);
  const std::optional<EmbeddedObject> o = EmbeddedFrom(ClipboardData());
  QVERIFY(o);
  QCOMPARE(QString::fromStdString(o->mimeType), type);
  QCOMPARE(o->bytes, Bytes(bytes));
  QVERIFY(!o->presentation.isNull());
  if (size.isValid())
    QCOMPARE(o->presentation.size(), size);
  if (centre.isValid())
    QCOMPARE(o->presentation.pixelColor(o->presentation.width() / 2, o->presentation.height() / 2), centre);
  // The picture survives its stored form.
  QCOMPARE(DecodePng(EncodePng(o->presentation)).size(), o->presentation.size());
}

void ClipboardObjectTest::links() {
  auto *data = new QMimeData;
  data->setUrls({QUrl("https://example.org/remote.png"), QUrl::fromLocalFile(dir_.filePath("gone.png")),
                 QUrl::fromLocalFile(png_)});
  QGuiApplication::clipboard()->setMimeData(data);
  const ClipboardOffer offer = OfferOf(ClipboardData());
  QVERIFY(offer.canLink);
  QVERIFY(offer.canEmbed);  // the file list itself
  const std::optional<LinkedObject> link = LinkFrom(ClipboardData());
  QVERIFY(link);
  QCOMPARE(QString::fromStdString(link->path), png_);
  QCOMPARE(link->mimeType, std::string("image/png"));
  QCOMPARE(link->presentation.size(), QSize(40, 30));
  QCOMPARE(link->presentation.pixelColor(20, 15), QColor(255, 0, 0));

  // Only files that are there can be linked.
  auto *remote = new QMimeData;
  remote->setUrls({QUrl("https://example.org/a.png"), QUrl::fromLocalFile(dir_.path())});
  QGuiApplication::clipboard()->setMimeData(remote);
  QVERIFY(!OfferOf(ClipboardData()).canLink);
  QVERIFY(!LinkFrom(ClipboardData()));
}

void ClipboardObjectTest::emptyClipboardHoldsNothing() {
  QGuiApplication::clipboard()->clear();
  const ClipboardOffer offer = OfferOf(ClipboardData());
  QVERIFY(!offer.canEmbed && !offer.canLink);
  QVERIFY(!EmbeddedFrom(ClipboardData()));
  QVERIFY(!LinkFrom(ClipboardData()));
  QVERIFY(!EmbeddedFrom(nullptr));
}

void ClipboardObjectTest::extensions() {
  QCOMPARE(ExtensionFor("image/svg+xml"), std::string("svg"));
  QCOMPARE(ExtensionFor("image/png"), std::string("png"));
  QCOMPARE(ExtensionFor("application/vnd.oasis.opendocument.text"), std::string("odt"));
  QCOMPARE(ExtensionFor(kOfficeType), std::string("bin"));
  QCOMPARE(ExtensionFor(""), std::string("bin"));
}

// The data goes to a private file named for its type and is opened; edits
// to that file (written in place, or saved anew and renamed over it) come
// back, an unchanged file does not.
void ClipboardObjectTest::activationRoundTrip() {
  std::vector<QUrl> opened;
  SetUrlOpener([&opened](const QUrl &url) {
    opened.push_back(url);
    return true;
  });
  std::vector<std::vector<uint8_t>> edits;
  Activation activation([&edits](std::vector<uint8_t> bytes) { edits.push_back(std::move(bytes)); });
  QVERIFY(activation.OpenEmbedded("image/svg+xml", Bytes(kSvg)));
  const QString file = activation.ScratchFile();
  QVERIFY(file.endsWith("/Object.svg"));
  QCOMPARE(QFileInfo(QFileInfo(file).path()).permissions() & (QFile::ReadOther | QFile::WriteOther),
           QFile::Permissions());
  QCOMPARE(ReadFile(file), kSvg);
  QCOMPARE(opened.size(), size_t{1});
  QCOMPARE(opened[0], QUrl::fromLocalFile(file));

  const QByteArray edited = QByteArray(kSvg).replace("#00ff00", "#0000ff");
  {
    QFile out(file);
    QVERIFY(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
    out.write(edited);
  }
  QTRY_COMPARE(edits.size(), size_t{1});
  QCOMPARE(edits[0], Bytes(edited));

  const QByteArray renamed = QByteArray(kSvg).replace("#00ff00", "#ff00ff");
  {
    QFile out(file + ".new");
    QVERIFY(out.open(QIODevice::WriteOnly));
    out.write(renamed);
  }
  QVERIFY(QFile::remove(file));
  QVERIFY(QFile::rename(file + ".new", file));
  QTRY_COMPARE(edits.size(), size_t{2});
  QCOMPARE(edits[1], Bytes(renamed));

  // Touching the file without changing it is no edit.
  QFile(file).setPermissions(QFile(file).permissions());
  QTest::qWait(200);
  QCOMPARE(edits.size(), size_t{2});
}

// An object from a database made elsewhere must not start code: launchers,
// scripts and programs, embedded or linked, are refused before anything is
// handed to the desktop.
void ClipboardObjectTest::programsAndLaunchersAreNeverOpened() {
  int opened = 0;
  SetUrlOpener([&opened](const QUrl &) {
    ++opened;
    return true;
  });
  const std::vector<uint8_t> launcher = {'[', 'D', 'e', 's', 'k', 't', 'o', 'p', ' ', 'E', 'n', 't', 'r', 'y', ']', '\n'};
  const std::vector<uint8_t> script = {'#', '!', '/', 'b', 'i', 'n', '/', 's', 'h', '\n'};
  for (const auto &[type, bytes] : {std::pair{std::string("application/x-desktop"), launcher},
                                    std::pair{std::string("application/x-shellscript"), script},
                                    std::pair{std::string("application/x-executable"), script}}) {
    Activation a([](std::vector<uint8_t>) {});
    QVERIFY2(!a.OpenEmbedded(type, bytes), type.c_str());
  }
  // The bytes count, not only the type named: a script handed over as plain
  // octets is still a script.
  Activation octets([](std::vector<uint8_t>) {});
  QVERIFY(!octets.OpenEmbedded("application/octet-stream", script));
  // Linked files: an executable file and a launcher by name.
  const QString program = dir_.filePath("tool");
  QFile f(program);
  QVERIFY(f.open(QIODevice::WriteOnly));
  f.write("#!/bin/sh\necho hi\n");
  f.close();
  QVERIFY(f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
  QVERIFY(!Activation::OpenLink(program.toStdString()));
  const QString desktop = dir_.filePath("run.desktop");
  QFile d(desktop);
  QVERIFY(d.open(QIODevice::WriteOnly));
  d.write("[Desktop Entry]\nType=Application\nExec=true\n");
  d.close();
  QVERIFY(!Activation::OpenLink(desktop.toStdString()));
  QCOMPARE(opened, 0);
  // A picture still opens.
  QVERIFY(Activation::OpenLink(png_.toStdString()));
  QCOMPARE(opened, 1);
}

QTEST_MAIN(ClipboardObjectTest)
#include "tst_clipboard_object.moc"
