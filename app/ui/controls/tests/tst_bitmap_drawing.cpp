// Drawing entries on Qt beyond the slide window: a metafile entry on white,
// printing with and without the text lines and note pieces, the clipboard
// copy, and the resource pictures handed to the image library.
#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QPainter>
#include <QTemporaryDir>
#include <QtTest>

#include <zev/metafile/meta_obj.h>
#include <zev/store/bitmap_record.h>
#include <zev/support/scratch.h>
#include <zev/support/ui_seam.h>

#include "entry_fixture.h"
#include "wmf_fixture.h"
#include "zev/ui/controls/bitmap_drawing.h"
#include "zev/ui/controls/slide_window.h"

using namespace zev::ui;

namespace {

// Checks rows from top up to but not including bottom, clipped to the page. An empty range counts
// as blank, so a check that expects blank rows also passes when the range lies past the page's
// end.
bool RowsBlank(const QImage &page, int top, int bottom) {
  for (int y = std::max(0, top); y < std::min(bottom, page.height()); ++y)
    for (int x = 0; x < page.width(); ++x)
      if (page.pixel(x, y) != qRgb(255, 255, 255))
        return false;
  return true;
}

// Makes `entry` a ready metafile entry of a blue metafile written to `path`.
bool OpenBlueMetafile(zev::TBitmapObj &entry, const QString &path) {
  // The metafile has to be written before it can be opened. Ready is set last, so an entry whose
  // file failed is not marked usable.
  if (!WriteSolidMetafile(path, Qt::blue))
    return false;
  entry.MetaObj = std::make_unique<zev::TMetaObj>();
  if (!entry.MetaObj->OpenMeta(path.toStdString()))
    return false;
  entry.IsMeta = true;
  entry.Kind = zev::TBitmapRecord::kMetafile;
  entry.Ready = true;
  return true;
}

}  // namespace

class TstBitmapDrawing : public QObject {
  Q_OBJECT

  zev::ScriptedUi ui_;

private slots:
  void initTestCase() {
    zev::InstallUi(&ui_);
    InstallBitmapDrawing();
  }
  // The installed pointer refers to a member of this test object, so it is withdrawn before the
  // object goes away.
  void cleanupTestCase() { zev::InstallUi(nullptr); }

  void metafileEntryOnWhite();
  void printPicture();
  void printTextLines_data();
  void printTextLines();
  void noteLinesAtMost255();
  void olderTextsPrintAsWindows1252();
  void copyToClipboard();
  void clipboardCopyReplacesAPlantedLink();
  void resourcePictures_data();
  void resourcePictures();
};

void TstBitmapDrawing::metafileEntryOnWhite() {
  QTemporaryDir dir;
  zev::TBitmapObj entry;
  QVERIFY(OpenBlueMetafile(entry, dir.filePath("blue.wmf")));
  entry.ImageName = "drawing";
  SlideWindow slide;
  slide.resize(262, 224);
  // The source hands out a pointer to the local entry, which is declared before the window and so
  // outlives it.
  slide.setEntrySource([&] { return &entry; });
  const QImage image = slide.grab().toImage();
  // The centre of the 262 x 224 window, which the drawing covers.
  QCOMPARE(image.pixel(131, 112), qRgb(0, 0, 255));
  QVERIFY(!entry.DisplayStale);
  QCOMPARE(ui_.Status(), std::string("drawing"));
}

void TstBitmapDrawing::printPicture() {
  auto entry = SolidEntry(QSize(100, 50), Qt::red);
  QImage page(600, 800, QImage::Format_RGB32);
  page.fill(Qt::white);
  {
    // The inner scope ends the painter before the page's pixels are read. PrintBitmap takes the
    // painter's address as an integer handle, so the painter must stay alive during the call.
    QPainter painter(&page);
    entry->PrintBitmap(reinterpret_cast<uintptr_t>(&painter), 20, 30, 200, 100, false);
  }
  QCOMPARE(page.pixel(20, 30), qRgb(255, 0, 0));
  // A 200 x 100 picture at (20, 30) covers x 20 to 219 and y 30 to 129, so this is its last pixel
  // and (220, 130) is the first one outside.
  QCOMPARE(page.pixel(219, 129), qRgb(255, 0, 0));
  QCOMPARE(page.pixel(220, 130), qRgb(255, 255, 255));
  QCOMPARE(page.pixel(19, 29), qRgb(255, 255, 255));
  QVERIFY(RowsBlank(page, 130, 800));
}

void TstBitmapDrawing::printTextLines_data() {
  QTest::addColumn<int>("noteLength");  // in lines' worth of characters
  // Three lines are printed even without a note; the note's own lines come on top, so 3 + 1 and 3
  // + 3 below.
  QTest::addColumn<int>("lines");
  QTest::newRow("no note") << 0 << 3;
  QTest::newRow("short note") << 1 << 4;
  QTest::newRow("two and a bit lines") << 3 << 6;
}

void TstBitmapDrawing::printTextLines() {
  QFETCH(int, noteLength);
  QFETCH(int, lines);
  auto entry = SolidEntry(QSize(100, 50), Qt::red);
  QImage page(600, 1000, QImage::Format_RGB32);
  page.fill(Qt::white);
  int th = 0;
  {
    QPainter painter(&page);
    const QFontMetrics fm(painter.font(), &page);
    th = fm.height();
    // Four widest characters are kept free as margin. With a widest character of 10, a 600-pixel
    // page holds 56 per line; the long note then has 117 characters and is cut into 56, 56 and 5,
    // three lines, while the short one has 28 and fits on one.
    const int perLine = (page.width() - 4 * fm.maxWidth()) / fm.maxWidth();
    // Line breaks are dropped from the pieces, not followed.
    std::string note;
    for (int i = 0; note.size() < size_t(noteLength == 3 ? 2 * perLine + 5 : noteLength * (perLine / 2)); ++i)
      note += (i % 10 == 9) ? '\n' : char('A' + i % 26);
    entry->Note = note;
    entry->PrintBitmap(reinterpret_cast<uintptr_t>(&painter), 20, 30, 200, 100, true);
  }
  // The picture ends at 30 + 100 = 130, and one empty text line separates it from the first
  // printed one.
  const int first = 130 + th;
  QVERIFY(RowsBlank(page, 130, first));
  for (int i = 0; i < lines; ++i)
    QVERIFY2(!RowsBlank(page, first + i * th, first + (i + 1) * th), qPrintable(QString::number(i)));
  QVERIFY(RowsBlank(page, first + lines * th, 1000));
}

// On a page wide enough for more than 255 characters a line still holds
// 255: a note of 300 characters takes two lines.
void TstBitmapDrawing::noteLinesAtMost255() {
  auto entry = SolidEntry(QSize(20, 10), Qt::red);
  entry->Note = std::string(300, 'W');
  QFont font;
  font.setPixelSize(8);
  const QFontMetrics fm(font);
  // The page is 404 widest characters wide, of which 400 remain after the margin, so the limit of
  // 255 decides the break and not the paper: 300 splits into 255 and 45.
  const int cw = fm.maxWidth(), th = fm.height(), w = fm.horizontalAdvance(QLatin1Char('W'));
  QImage page(4 * cw + 400 * cw, 30 + 10 + 8 * th, QImage::Format_RGB32);
  page.fill(Qt::white);
  {
    QPainter painter(&page);
    painter.setFont(font);
    entry->PrintBitmap(reinterpret_cast<uintptr_t>(&painter), 0, 0, 20, 10, true);
  }
  // Picture height, one empty line and the three fixed text lines come before the note.
  const int notes = 10 + th + 3 * th;
  QVERIFY(!RowsBlank(page, notes, notes + th));
  QVERIFY(!RowsBlank(page, notes + th, notes + 2 * th));
  QVERIFY(RowsBlank(page, notes + 2 * th, page.height()));
  // The first line ends after 255 characters, short of the page's edge.
  bool inkPastLine = false;
  for (int y = notes; y < notes + th; ++y)
    for (int x = 4 * cw + 256 * w; x < page.width(); ++x)
      inkPastLine |= page.pixel(x, y) != qRgb(255, 255, 255);
  QVERIFY(!inkPastLine);
}

// Key, file name and note of an older database, in Windows-1252, print as
// the same texts in UTF-8 do.
void TstBitmapDrawing::olderTextsPrintAsWindows1252() {
  auto page = [](const char *key, const char *note) {
    auto entry = SolidEntry(QSize(20, 10), Qt::red, key);
    entry->Note = note;
    QImage image(500, 200, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    entry->PrintBitmap(reinterpret_cast<uintptr_t>(&painter), 0, 0, 20, 10, true);
    return image;
  };
  // The same texts in both encodings: é is C3 A9 in UTF-8 and E9 in Windows-1252, the euro sign E2
  // 82 AC and 80. The literals are split before an "e" because it is a hex digit and would
  // otherwise be read as part of the escape.
  const QImage utf8 = page("caf\xC3\xA9", "cr\xC3\xA8me br\xC3\xBBl\xC3\xA9" "e \xE2\x82\xAC");
  QCOMPARE(page("caf\xE9", "cr\xE8me br\xFBl\xE9" "e \x80"), utf8);
  // Shows that the comparison above can fail: different text must give a different page, which two
  // pages without text would not.
  QVERIFY(page("cafe", "creme brulee E") != utf8);
}

void TstBitmapDrawing::copyToClipboard() {
  auto entry = SolidEntry(QSize(40, 20), Qt::red);
  QGuiApplication::clipboard()->clear();
  entry->CopyToClipboard();
  const QMimeData *data = QGuiApplication::clipboard()->mimeData();
  QVERIFY(data);
  const QByteArray wmf = data->data("image/x-wmf");
  QVERIFY(wmf.size() > 18);
  const QImage image = qvariant_cast<QImage>(data->imageData());
  QCOMPARE(image.size(), QSize(40, 20));
  QCOMPARE(image.pixel(5, 5), qRgb(255, 0, 0));
  // No message box may have been raised while copying.
  QVERIFY(ui_.Boxes().empty());
}

// The metafile written for the clipboard goes to a stable scratch name; a
// link planted there is replaced, and the file it points at stays as it was.
void TstBitmapDrawing::clipboardCopyReplacesAPlantedLink() {
  QTemporaryDir dir;
  const QString victim = dir.filePath("victim.txt");
  {
    QFile f(victim);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("keep");
  }
  const QString scratch = QString::fromStdString(zev::TempFileName("MET", 1));
  QVERIFY(!scratch.isEmpty());
  zev::TBitmapObj meta;
  QVERIFY(OpenBlueMetafile(meta, dir.filePath("blue.wmf")));
  auto picture = SolidEntry(QSize(40, 20), Qt::red);
  // Runs for a metafile entry and for an ordinary picture, since both put a metafile on the
  // clipboard.
  for (zev::TBitmapObj *entry : {&meta, picture.get()}) {
    // The round before leaves a file under this name, and QFile::link does not replace an existing
    // one.
    QFile::remove(scratch);
    QVERIFY(QFile::link(victim, scratch));
    QGuiApplication::clipboard()->clear();
    entry->CopyToClipboard();
    const QMimeData *data = QGuiApplication::clipboard()->mimeData();
    QVERIFY(data);
    QVERIFY(data->data("image/x-wmf").size() > 18);
    // Four bytes are the "keep" written above; writing through the link would have changed the
    // size.
    QCOMPARE(QFileInfo(victim).size(), qint64(4));
  }
  QVERIFY(ui_.Boxes().empty());
}

void TstBitmapDrawing::resourcePictures_data() {
  QTest::addColumn<int>("id");
  QTest::addColumn<QSize>("size");
  QTest::newRow("video") << zev::kResourceVideoThumb << QSize(64, 48);
  QTest::newRow("OLE object") << zev::kResourceOleThumb << QSize(64, 48);
  QTest::newRow("no thumbnail") << zev::kResourceNoThumb << QSize(64, 48);
  QTest::newRow("unknown") << 12345 << QSize();
}

void TstBitmapDrawing::resourcePictures() {
  QFETCH(int, id);
  QFETCH(QSize, size);
  const int16_t handle = ProgramBitmapDrawing().ResourcePicture(id);
  if (size.isEmpty()) {
    // An unknown id gives -1 and no image, so there is nothing to measure or delete.
    QCOMPARE(handle, int16_t{-1});
    return;
  }
  QVERIFY(handle >= 0);
  int32_t w = 0, h = 0;
  // The block returned by zevimg_info is released at once, as the size comes back through the
  // pointers. The image itself belongs to the test, which deletes it by handle below.
  zev_mem_free(zevimg_info(handle, &w, &h, nullptr));
  QCOMPARE(QSize(w, h), size);
  zevimg_delete(handle);
}

QTEST_MAIN(TstBitmapDrawing)
#include "tst_bitmap_drawing.moc"
