// The import preview: an empty box for nothing, a missing or unsupported
// file; a picture stretched over the whole window; a metafile drawn; a
// clear after a picture; a clip written by the ffmpeg tool as its frame.
#include <QTemporaryDir>
#include <QtTest>

#include "wmf_fixture.h"
#include "zev/mci/test_clip.h"
#include "zev/ui/controls/preview_window.h"

using namespace zev::ui;

class TstPreviewWindow : public QObject {
  Q_OBJECT

  QTemporaryDir dir_;

  // A failing QCOMPARE returns from this helper only, not from the test that called it, so the
  // callers use it as their last step. Black corners and a white middle stand for the framed empty
  // box.
  void expectEmptyBox(PreviewWindow &w) {
    const QImage image = w.grab().toImage();
    QCOMPARE(image.pixel(0, 0), qRgb(0, 0, 0));
    QCOMPARE(image.pixel(w.width() - 1, w.height() - 1), qRgb(0, 0, 0));
    QCOMPARE(image.pixel(w.width() / 2, w.height() / 2), qRgb(255, 255, 255));
    QVERIFY(!w.showsPicture());
    QVERIFY(!w.showsDrawing());
  }

private slots:
  void emptyBoxes_data();
  void emptyBoxes();
  void pictureStretched();
  void metafileDrawn();
  void clipAsItsFirstFrame();
};

void TstPreviewWindow::emptyBoxes_data() {
  QTest::addColumn<QString>("name");
  // An empty name must stay empty: joined to the directory it would name the directory, which is
  // the case of the last row.
  QTest::newRow("nothing") << QString();
  QTest::newRow("missing") << "missing.bmp";
  QTest::newRow("not a picture") << "notes.txt";
  QTest::newRow("a directory") << "sub";
}

void TstPreviewWindow::emptyBoxes() {
  QFETCH(QString, name);
  // This runs again for every row. The text file is simply rewritten, and mkdir returns false once
  // the directory exists, which is ignored.
  QFile text(dir_.filePath("notes.txt"));
  QVERIFY(text.open(QIODevice::WriteOnly));
  text.write("just words\n");
  // Closing writes out the buffered text, so the preview reads a complete file.
  text.close();
  QDir(dir_.path()).mkdir("sub");
  PreviewWindow w;
  w.resize(120, 90);
  QCOMPARE(w.objectName(), QStringLiteral("id882"));
  w.preview(name.isEmpty() ? QString() : dir_.filePath(name));
  expectEmptyBox(w);
}

void TstPreviewWindow::pictureStretched() {
  // The picture is tall and the window wide, so keeping the proportions would give about 22 x 90
  // pixels and leave the corners without green.
  QImage picture(10, 40, QImage::Format_RGB32);
  picture.fill(Qt::green);
  const QString path = dir_.filePath("tall.bmp");
  QVERIFY(picture.save(path, "BMP"));
  PreviewWindow w;
  w.resize(120, 90);
  w.preview(path);
  QVERIFY(w.showsPicture());
  const QImage image = w.grab().toImage();
  // The aspect ratio is not kept: corner to corner.
  for (const QPoint p : {QPoint(0, 0), QPoint(119, 89), QPoint(60, 45), QPoint(119, 0)})
    QCOMPARE(image.pixel(p), qRgb(0, 255, 0));
  // Previewing an empty name after a picture has to drop the picture and bring back the frame, not
  // just leave the old pixels.
  w.preview(QString());
  expectEmptyBox(w);
}

void TstPreviewWindow::metafileDrawn() {
  // The suffix is in capitals, so a lookup that knew only small letters would fail here.
  const QString path = dir_.filePath("drawing.WMF");
  QVERIFY(WriteSolidMetafile(path, Qt::blue));
  PreviewWindow w;
  w.resize(120, 90);
  w.preview(path);
  QVERIFY(w.showsDrawing());
  // The metafile fills all of its 100 x 100 units, so the middle of the window is blue wherever
  // the drawing's edges fall.
  QCOMPARE(w.grab().toImage().pixel(60, 45), qRgb(0, 0, 255));
}

void TstPreviewWindow::clipAsItsFirstFrame() {
  const QString path = dir_.filePath("clip.mp4");
  const std::string why = zev::mci::testing::MakeClip(path.toStdString(), "160x120", 1, 10,
                                                      "-c:v libx264 -pix_fmt yuv420p -c:a aac");
  // An empty string means the clip was made; otherwise it holds the reason. On a build server that
  // is a failure, so the test cannot drop out unnoticed, while elsewhere it is skipped.
  if (!why.empty()) {
    if (zev::mci::testing::InCi())
      QFAIL(why.c_str());
    QSKIP(why.c_str());
  }
  PreviewWindow w;
  w.resize(120, 90);
  w.preview(path);
  // A clip counts as a picture, not as a drawing.
  QVERIFY(w.showsPicture());
  // The test pattern's colours, not the empty white box.
  const QImage image = w.grab().toImage();
  // Twenty samples along row 10 must give at least five colours, more than the black and white of
  // an empty box.
  QSet<QRgb> colours;
  for (int x = 0; x < 120; x += 6)
    colours.insert(image.pixel(x, 10));
  QVERIFY(colours.size() > 4);
}

QTEST_MAIN(TstPreviewWindow)
#include "tst_preview_window.moc"
