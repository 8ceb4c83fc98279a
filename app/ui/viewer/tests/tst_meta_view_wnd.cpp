// The metafile viewer: the drawing fitted on white, Info, Export as a
// metafile and as a raster picture of the drawing area, Resize, and
// printing into a PDF as vector paths.
#include <QAction>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QPrinter>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <gdi/reader.h>
#include <gdi/writer.h>
#include <zev/support/ui_seam.h>
#include <zev/ui/viewer/meta_view_wnd.h>

using zev::ui::TMetaViewWnd;

namespace {

// A placeable drawing 300 x 200 pixels at 96 units per inch: a red
// rectangle on the left half and a blue ellipse on the right half.
QByteArray drawing() {
  gdi::MetafileWriter w;
  w.setMapMode(gdi::MM_ANISOTROPIC);
  w.setWindowOrg(0, 0);
  w.setWindowExt(300, 200);
  w.selectObject(w.createPen(gdi::PS_SOLID, 1, gdi::rgb(0, 0, 0)));
  const int red = w.createBrush(gdi::BS_SOLID, gdi::rgb(255, 0, 0));
  w.selectObject(red);
  w.rectangle(10, 10, 140, 190);
  const int blue = w.createBrush(gdi::BS_SOLID, gdi::rgb(0, 0, 255));
  w.selectObject(blue);
  w.ellipse(160, 10, 290, 190);
  return w.finish(gdi::PlaceableBounds{QRect(0, 0, 300, 200), 96});
}

struct Boxes {
  Boxes() { zev::InstallUi(&ui); }
  ~Boxes() { zev::InstallUi(nullptr); }
  zev::ScriptedUi ui;
};

}  // namespace

class TestMetaViewWnd : public QObject {
  Q_OBJECT
private slots:
  void initTestCase();
  void drawsTheDrawingFitted();
  void drawsTheCheckedInDrawings();
  void info();
  void exportAsMetafileAndRaster();
  void resizeFitsTheWindow();
  void printsVectorPaths();

private:
  std::string path_;
  QTemporaryDir dir_;
};

void TestMetaViewWnd::initTestCase() {
  QVERIFY(dir_.isValid());
  QFile f(dir_.filePath(QStringLiteral("drawing.wmf")));
  QVERIFY(f.open(QIODevice::WriteOnly));
  f.write(drawing());
  f.close();
  path_ = f.fileName().toStdString();
}

void TestMetaViewWnd::drawsTheDrawingFitted() {
  TMetaViewWnd w(nullptr, QStringLiteral("MetaView Window"), path_);
  w.show();
  QVERIFY(QTest::qWaitForWindowExposed(&w));
  QCOMPARE(QSize(w.PictureWidth(), w.PictureHeight()), QSize(300, 200));
  QCOMPARE(w.canvas()->size(), QSize(300, 200));
  const QImage shot = w.canvas()->grab().toImage();
  const QSize s = shot.size();
  QCOMPARE(QColor(shot.pixel(s.width() / 4, s.height() / 2)), QColor(Qt::red));
  QCOMPARE(QColor(shot.pixel(s.width() * 3 / 4, s.height() / 2)), QColor(Qt::blue));
  QCOMPARE(QColor(shot.pixel(2, 2)), QColor(Qt::white));
}

// The drawings kept with the fuzz targets (plain and placeable, shapes,
// bitmaps, run-length bitmaps, text, clipping): each opens, fits its window
// and paints something besides white.
void TestMetaViewWnd::drawsTheCheckedInDrawings() {
  const QDir seeds(QStringLiteral(ZEV_SOURCE_DIR "/fuzz/gdi/seeds"));
  const QStringList files = seeds.entryList({QStringLiteral("*.wmf")}, QDir::Files);
  QVERIFY(files.size() >= 6);
  for (const QString &name : files) {
    TMetaViewWnd w(nullptr, QStringLiteral("MetaView Window"), seeds.filePath(name).toStdString());
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QVERIFY2(w.PictureWidth() > 0 && w.PictureHeight() > 0, qPrintable(name));
    const QImage shot = w.canvas()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    int inked = 0;
    for (int y = 0; y < shot.height(); y += 2)
      for (int x = 0; x < shot.width(); x += 2)
        inked += (shot.pixel(x, y) & 0xFFFFFF) != 0xFFFFFF;
    QVERIFY2(inked > 0, qPrintable(name));
  }
}

void TestMetaViewWnd::info() {
  Boxes boxes;
  TMetaViewWnd w(nullptr, QStringLiteral("MetaView Window"), path_);
  w.runCommand(TMetaViewWnd::CmInfo);
  QCOMPARE(boxes.ui.Boxes().size(), size_t(1));
  const auto &box = boxes.ui.Boxes()[0];
  QCOMPARE(box.caption, path_ + " information");
  const QStringList lines = QString::fromStdString(box.text).split(QLatin1Char('\n'));
  QCOMPARE(lines.size(), 4);
  QCOMPARE(lines[0], QStringLiteral("Version: 768"));
  QVERIFY(lines[1].startsWith(QStringLiteral("HdrSize: ")) && lines[1].endsWith(QStringLiteral(" (in words)")));
  QCOMPARE(lines[2], QStringLiteral("Objects: 3"));
  QVERIFY(lines[3].startsWith(QStringLiteral("Params: ")));
}

void TestMetaViewWnd::exportAsMetafileAndRaster() {
  Boxes boxes;
  TMetaViewWnd w(nullptr, QStringLiteral("MetaView Window"), path_);
  w.show();
  QVERIFY(QTest::qWaitForWindowExposed(&w));
  std::string target;
  TMetaViewWnd::Questions q;
  q.exportPath = [&] { return std::optional<std::string>(target); };
  w.setQuestions(q);
  // Upper or lower case, "wmf" writes a metafile.
  target = dir_.filePath(QStringLiteral("copy.WMF")).toStdString();
  w.runCommand(TMetaViewWnd::CmExport);
  QFile copy(QString::fromStdString(target));
  QVERIFY(copy.open(QIODevice::ReadOnly));
  const gdi::ReadResult read = gdi::readMetafile(copy.readAll());
  QVERIFY(read.ok());
  QCOMPARE(boxes.ui.Boxes().back().caption, std::string("File was written."));
  // Any other extension writes the drawing area as a raster picture.
  target = dir_.filePath(QStringLiteral("copy.png")).toStdString();
  w.runCommand(TMetaViewWnd::CmExport);
  const QImage raster(QString::fromStdString(target));
  QCOMPARE(raster.size(), w.canvas()->size());
  QCOMPARE(QColor(raster.pixel(raster.width() / 4, raster.height() / 2)), QColor(Qt::red));
  QCOMPARE(boxes.ui.Boxes().back().text, target);
}

void TestMetaViewWnd::resizeFitsTheWindow() {
  TMetaViewWnd w(nullptr, QStringLiteral("MetaView Window"), path_);
  w.show();
  QVERIFY(QTest::qWaitForWindowExposed(&w));
  TMetaViewWnd::Questions q;
  q.resize = [](std::string &width, std::string &height) {
    if (width != "300" || height != "200")
      return false;
    width = "250";
    height = "100";
    return true;
  };
  w.setQuestions(q);
  w.runCommand(TMetaViewWnd::CmResize);
  QCOMPARE(QSize(w.PictureWidth(), w.PictureHeight()), QSize(250, 100));
  QTRY_COMPARE(w.canvas()->size(), QSize(250, 100));
  // A placeable drawing larger than the area is shrunk keeping its shape:
  // the middle of the left half is still red, the corners white.
  const QImage shot = w.canvas()->grab().toImage();
  QCOMPARE(QColor(shot.pixel(2, 2)), QColor(Qt::white));
  QVERIFY(QColor(shot.pixel(shot.width() / 2 - 40, shot.height() / 2)) == QColor(Qt::red));
}

void TestMetaViewWnd::printsVectorPaths() {
  const QString pdftocairo = QStandardPaths::findExecutable(QStringLiteral("pdftocairo"));
  QVERIFY2(!pdftocairo.isEmpty(), "pdftocairo (poppler-utils) is needed");
  const QString pdf = dir_.filePath(QStringLiteral("drawing.pdf"));
  TMetaViewWnd w(nullptr, QStringLiteral("MetaView Window"), path_);
  TMetaViewWnd::Questions q;
  q.printer = [&](QPrinter &printer) {
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(pdf);
    return true;
  };
  w.setQuestions(q);
  w.runCommand(TMetaViewWnd::CmPrint);
  QVERIFY(QFile::exists(pdf));
  // As SVG, the page holds the rectangle and the ellipse as paths and no
  // picture at all.
  const QString svg = dir_.filePath(QStringLiteral("drawing.svg"));
  QProcess p;
  p.start(pdftocairo, {QStringLiteral("-svg"), pdf, svg});
  QVERIFY(p.waitForFinished(30000));
  QCOMPARE(p.exitCode(), 0);
  QFile f(svg);
  QVERIFY(f.open(QIODevice::ReadOnly));
  const QByteArray text = f.readAll();
  QVERIFY2(text.count("<path") >= 2, text.left(400).constData());
  QVERIFY(!text.contains("<image"));
  QVERIFY(text.contains("rgb(100%,0%,0%)"));
  QVERIFY(text.contains("rgb(0%,0%,100%)"));
}

QTEST_MAIN(TestMetaViewWnd)
#include "tst_meta_view_wnd.moc"
