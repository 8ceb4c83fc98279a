// The full-resolution viewer: menu greying by depth, each picture operation
// checked against an independent expectation, the parameter dialogs, the
// JPEG preview's caption, Export, Copy, the close question, and that the
// viewer gives back every picture it was handed.
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QImage>
#include <QLabel>
#include <QPrinter>
#include <QProcess>
#include <QStandardPaths>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QtTest>

#include <zev/printing/page_layout.h>
#include <zev/support/scratch.h>
#include <zev/ui/controls/print_layout.h>
#include <zev/support/ui_seam.h>
#include <zev/ui/dialogs/image_value_dialogs.h>
#include <zev/ui/viewer/full_res_wnd.h>
#include <zev/ui/viewer/image_canvas.h>
#include <zevimg/zevimg.h>

#include <sys/stat.h>

#include <cmath>
#include <memory>

using zev::ui::TFullResWnd;

namespace {

// A picture whose every pixel differs: red = 40 x, green = 30 y, blue = 200.
int16_t truePicture(int w, int h) {
  // Rows are packed without padding, three bytes a pixel in the order blue, green, red. Pixel (3,
  // 2) is red 120, green 60, blue 200. The bytes wrap at 256, so column 7 has red 280 - 256 = 24.
  std::vector<uint8_t> rows(size_t(w) * 3 * size_t(h));
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      uint8_t *p = rows.data() + (size_t(y) * size_t(w) + size_t(x)) * 3;
      p[0] = 200;
      p[1] = uint8_t(30 * y);
      p[2] = uint8_t(40 * x);
    }
  return zevimg_from_pixels(w, h, 24, rows.data(), size_t(w) * 3, nullptr, 0);
}

// A palette picture of `bits` bits: pixel (x, y) takes entry (x + y) mod colours.
int16_t palettePicture(int bits, int w, int h) {
  // A depth of 1, 4 or 8 bits gives 2, 16 or 256 entries. The first colour value falls as the
  // second rises: with two entries they are 255 and 0, then 128 and 127.
  const int colours = 1 << bits;
  std::vector<ZevImgColor> palette;
  palette.resize(size_t(colours));
  for (int i = 0; i < colours; ++i)
    palette[size_t(i)] = ZevImgColor{uint8_t(255 - i * 255 / colours), uint8_t(i * 255 / colours), 90, 0};
  // Indices are first laid out one byte per pixel, whatever the depth; this is already the final
  // form for 8 bits.
  const size_t stride = size_t(w);
  std::vector<uint8_t> rows(stride * size_t(h));
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      rows[size_t(y) * stride + size_t(x)] = uint8_t((x + y) % colours);
  // 1- and 4-bit pictures are handed over as packed rows.
  if (bits < 8) {
    // Rounds up to whole bytes: 12 pixels take 2 bytes at 1 bit and 6 bytes at 4 bits.
    const size_t packedStride = (size_t(w) * size_t(bits) + 7) / 8;
    std::vector<uint8_t> packed(packedStride * size_t(h), 0);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        const int v = rows[size_t(y) * stride + size_t(x)];
        const int bit = x * bits;
        // The leftmost pixel goes into the highest bits. At 4 bits, x = 0 shifts by 4 and x = 1 by
        // 0, both in byte 0; at 1 bit, x = 3 shifts by 4. The buffer starts as zeros, so or-ing is
        // enough.
        packed[size_t(y) * packedStride + size_t(bit / 8)] |= uint8_t(v << (8 - bits - bit % 8));
      }
    return zevimg_from_pixels(w, h, bits, packed.data(), packedStride, palette.data(), colours);
  }
  return zevimg_from_pixels(w, h, bits, rows.data(), stride, palette.data(), colours);
}

// The picture of the viewer as drawn (top row first).
QImage shown(TFullResWnd &w) { return w.canvas()->display().convertToFormat(QImage::Format_RGB32); }

// Drops the alpha byte, so that comparisons look at the colour alone.
QRgb at(const QImage &i, int x, int y) { return i.pixel(x, y) & 0xFFFFFF; }

// Answers every message box with `answer` and keeps what was shown.
struct Boxes {
  // The answer is captured by value because the policy goes on being called after the constructor
  // has returned.
  explicit Boxes(int answer) {
    ui.SetPolicy([answer](std::string_view, std::string_view, unsigned) { return answer; });
    zev::InstallUi(&ui);
  }
  // Uninstalls the scripted answers before the member holding them is destroyed. A Boxes object
  // must therefore outlive the viewers that may ask something.
  ~Boxes() { zev::InstallUi(nullptr); }
  zev::ScriptedUi ui;
};

}  // namespace

// QtTest runs the private slots as tests, with initTestCase first; greying_data is not a test but
// supplies the rows for greying. Each test builds its own viewers from generated pictures, answers
// their questions through the Questions hooks in place of dialogs, and compares the outcome with
// values worked out here.
class TestFullResWnd : public QObject {
  Q_OBJECT
private slots:
  void initTestCase();
  void greying_data();
  void greying();
  void geometryOperations();
  void valueOperations();
  void resizeAndFit();
  void dialogs();
  void jpegPreviewCaption();
  void exportAndCopy();
  void closeQuestion();
  void printsAtTheLayoutsPlace();
  void viewZoomLeavesThePictureAlone();
  void picturesAreGivenBack();

private:
  QTemporaryDir scratch_;
};

void TestFullResWnd::initTestCase() {
  QVERIFY(scratch_.isValid());
  // Set before the first viewer is created, so scratch files land in the temporary directory,
  // which is removed along with this object.
  qputenv("ZEVPIX_SCRATCH_DIR", scratch_.filePath(QStringLiteral("scratch")).toUtf8());
}

void TestFullResWnd::greying_data() {
  // The column names and types must match the QFETCH lines in greying().
  QTest::addColumn<int>("bits");
  QTest::addColumn<QList<int>>("greyed");
  // The lists build on one another, since a lower depth loses everything the next higher one does:
  // 3 commands are greyed at 8 bits, 6 at 4 bits and 10 at 1 bit.
  const QList<int> below24 = {TFullResWnd::CmSharpen, TFullResWnd::CmPopular, TFullResWnd::CmMedianCut};
  const QList<int> upTo4 = below24 + QList<int>{TFullResWnd::CmBayer16, TFullResWnd::CmDiffusionColor,
                                                TFullResWnd::CmJpegPreview};
  const QList<int> mono = upTo4 + QList<int>{TFullResWnd::CmGrayscale, TFullResWnd::CmHalftone,
                                             TFullResWnd::CmBayerMono, TFullResWnd::CmDiffusionMono};
  QTest::newRow("24 bits") << 24 << QList<int>{};
  QTest::newRow("8 bits") << 8 << below24;
  QTest::newRow("4 bits") << 4 << upTo4;
  QTest::newRow("1 bit") << 1 << mono;
}

void TestFullResWnd::greying() {
  QFETCH(int, bits);
  QFETCH(QList<int>, greyed);
  // The 24-bit row needs a picture without a palette; the others differ in depth alone.
  const int16_t h = bits == 24 ? truePicture(12, 8) : palettePicture(bits, 12, 8);
  QVERIFY(h > 0);
  TFullResWnd w(nullptr, QStringLiteral("Full resolution of X"), h, 1);
  w.show();
  QCOMPARE(w.BitsPerPixel(), bits);
  // The last four, Rotate90, Invert, Export and Resize, are in none of the greyed lists, so they
  // are expected to be enabled at every depth.
  const int all[] = {TFullResWnd::CmHalftone,       TFullResWnd::CmDiffusionMono, TFullResWnd::CmBayerMono,
                     TFullResWnd::CmBayer16,        TFullResWnd::CmDiffusionColor, TFullResWnd::CmPopular,
                     TFullResWnd::CmGrayscale,      TFullResWnd::CmMedianCut,     TFullResWnd::CmSharpen,
                     TFullResWnd::CmJpegPreview,    TFullResWnd::CmRotate90,      TFullResWnd::CmInvert,
                     TFullResWnd::CmExport,         TFullResWnd::CmResize};
  for (int c : all) {
    QAction *a = w.action(c);
    QVERIFY2(a, qPrintable(QString::number(c)));
    QCOMPARE(a->isEnabled(), !greyed.contains(c));
  }
  // A greyed command does nothing even when it is asked for directly.
  if (!greyed.isEmpty()) {
    // In every row that gets here the first entry is CmSharpen. The 24-bit row is left out because
    // its list is empty and has no first entry.
    w.runCommand(greyed.first());
    QVERIFY(!w.Changed());
  }
}

void TestFullResWnd::geometryOperations() {
  struct Case {
    int command;
    int width, height;  // of the result
    // The source pixel that lands at (x, y) of the result.
    std::function<QPoint(int x, int y)> from;
  };
  // Unequal sides make a quarter turn that fails to swap width and height show up in the size
  // check. They are also small enough that no colour value wraps, so every pixel is unique and a
  // misplaced one is noticed.
  const int W = 5, H = 3;
  // Each function runs backwards, from result to source. For Rotate90 the result is 3 by 5: its
  // corner (0, 0) comes from (0, 2), the bottom left of the source, and (2, 0) comes from (0, 0).
  // For Rotate270, (0, 0) comes from (4, 0), the top right.
  const std::vector<Case> cases = {
      {TFullResWnd::CmRotate180, W, H, [&](int x, int y) { return QPoint(W - 1 - x, H - 1 - y); }},
      {TFullResWnd::CmFlipX, W, H, [&](int x, int y) { return QPoint(W - 1 - x, y); }},
      {TFullResWnd::CmFlipY, W, H, [&](int x, int y) { return QPoint(x, H - 1 - y); }},
      // A quarter turn clockwise: the left column becomes the top row.
      {TFullResWnd::CmRotate90, H, W, [&](int x, int y) { return QPoint(y, H - 1 - x); }},
      {TFullResWnd::CmRotate270, H, W, [&](int x, int y) { return QPoint(W - 1 - y, x); }},
  };
  for (const Case &c : cases) {
    const int16_t h = truePicture(W, H);
    TFullResWnd w(nullptr, QStringLiteral("t"), h, 1);
    // Taken by value before the command runs, so it keeps the old pixels when the canvas renders
    // its copy again.
    const QImage before = shown(w);
    w.runCommand(c.command);
    QVERIFY(w.Changed());
    QCOMPARE(QSize(w.CurWidth(), w.CurHeight()), QSize(c.width, c.height));
    const QImage after = shown(w);
    QCOMPARE(after.size(), QSize(c.width, c.height));
    for (int y = 0; y < c.height; ++y)
      for (int x = 0; x < c.width; ++x) {
        const QPoint s = c.from(x, y);
        QCOMPARE(at(after, x, y), at(before, s.x(), s.y()));
      }
  }
}

void TestFullResWnd::valueOperations() {
  {
    TFullResWnd w(nullptr, QStringLiteral("t"), truePicture(6, 4), 1);
    const QImage before = shown(w);
    // Pixel (1, 1) goes from red 40, green 30, blue 200 to red 215, green 225, blue 55. The mask
    // in the comparison removes the alpha bits that the complement flips as well.
    w.runCommand(TFullResWnd::CmInvert);
    const QImage after = shown(w);
    for (int y = 0; y < 4; ++y)
      for (int x = 0; x < 6; ++x)
        QCOMPARE(at(after, x, y), (~at(before, x, y)) & 0xFFFFFF);
  }
  {
    TFullResWnd w(nullptr, QStringLiteral("t"), truePicture(6, 4), 1);
    const QImage before = shown(w);
    w.runCommand(TFullResWnd::CmGrayscale);
    QCOMPARE(w.BitsPerPixel(), 8);
    // Greyed for the new depth.
    QVERIFY(!w.action(TFullResWnd::CmSharpen)->isEnabled());
    const QImage after = shown(w);
    for (int y = 0; y < 4; ++y)
      for (int x = 0; x < 6; ++x) {
        const QRgb c = before.pixel(x, y), g = after.pixel(x, y);
        // Pixel (1, 1) gives 11.96 + 17.61 + 22.8 = 52.37, so with the tolerance of 1 a grey of 52
        // or 53 passes, whichever way the library rounds.
        const double luma = 0.299 * qRed(c) + 0.587 * qGreen(c) + 0.114 * qBlue(c);
        QCOMPARE(qRed(g), qGreen(g));
        QVERIFY2(std::abs(qRed(g) - luma) <= 1.0, qPrintable(QStringLiteral("%1 vs %2").arg(qRed(g)).arg(luma)));
      }
  }
  {
    // Contrast/Bright remembers its values for the next use.
    TFullResWnd w(nullptr, QStringLiteral("t"), truePicture(6, 4), 1);
    // Records what the viewer offers before the hook overwrites the strings with its answer.
    std::vector<std::pair<std::string, std::string>> offered;
    TFullResWnd::Questions q;
    q.contrast = [&](std::string &c, std::string &b) {
      offered.emplace_back(c, b);
      c = "40";
      b = "-20";
      return true;
    };
    w.setQuestions(q);
    w.runCommand(TFullResWnd::CmContrast);
    w.runCommand(TFullResWnd::CmContrast);
    QCOMPARE(offered.size(), size_t(2));
    // The first use offers the starting values and the second offers the answer to the first,
    // which shows that the viewer stored them in between.
    QCOMPARE(offered[0], (std::pair<std::string, std::string>{"0", "0"}));
    QCOMPARE(offered[1], (std::pair<std::string, std::string>{"40", "-20"}));
    QCOMPARE(w.Contrast(), 40);
    QCOMPARE(w.Brightness(), -20);
  }
}

void TestFullResWnd::resizeAndFit() {
  TFullResWnd w(nullptr, QStringLiteral("t"), truePicture(40, 30), 1);
  w.show();
  const QImage before = shown(w);
  // Averages red and green. Blue is 200 in every pixel of the test picture and would say nothing
  // about the filter.
  auto mean = [](const QImage &i) {
    double r = 0, g = 0;
    for (int y = 0; y < i.height(); ++y)
      for (int x = 0; x < i.width(); ++x) {
        r += qRed(i.pixel(x, y));
        g += qGreen(i.pixel(x, y));
      }
    return QPointF(r / (i.width() * i.height()), g / (i.width() * i.height()));
  };
  TFullResWnd::Questions q;
  q.resize = [](std::string &width, std::string &height) {
    // The question must arrive filled in with the current size. Otherwise the hook answers as if
    // cancelled, the picture stays 40 by 30 and the size check below fails.
    if (width != "40" || height != "30")
      return false;
    width = "20";
    height = "15";
    return true;
  };
  w.setQuestions(q);
  w.runCommand(TFullResWnd::CmResize);
  QCOMPARE(QSize(w.CurWidth(), w.CurHeight()), QSize(20, 15));
  const QImage half = shown(w);
  QCOMPARE(half.size(), QSize(20, 15));
  // A filtered reduction keeps the mean colour.
  const QPointF m0 = mean(before), m1 = mean(half);
  // The allowance of 2 levels leaves room for rounding and for how the filter weighs the edges.
  QVERIFY(std::abs(m0.x() - m1.x()) < 2.0 && std::abs(m0.y() - m1.y()) < 2.0);
  // Fit to Window on a picture that fits goes back to the size at opening.
  w.runCommand(TFullResWnd::CmFitToWindow);
  QCOMPARE(QSize(w.CurWidth(), w.CurHeight()), QSize(40, 30));
  w.runCommand(TFullResWnd::CmOriginalSize);
  // The picture is back at 40 by 30 before this command, so the check is that the size stays
  // there.
  QCOMPARE(QSize(w.CurWidth(), w.CurHeight()), QSize(40, 30));
}

void TestFullResWnd::dialogs() {
  {
    // The scroll bars run from 1 to twice the starting value: 300 gives 600 and 7 gives 14. The
    // controls are found by their object names, "id" followed by a number.
    zev::ui::ValuePair v{"300", "7"};
    zev::ui::ResizeDialog d(v);
    auto *x = d.findChild<QScrollBar *>(QStringLiteral("id730"));
    auto *y = d.findChild<QScrollBar *>(QStringLiteral("id732"));
    QVERIFY(x && y);
    QCOMPARE(x->minimum(), 1);
    QCOMPARE(x->maximum(), 600);
    QCOMPARE(x->value(), 300);
    QCOMPARE(y->minimum(), 1);
    QCOMPARE(y->maximum(), 14);
    QCOMPARE(y->orientation(), Qt::Vertical);
    y->setValue(9);
    // The label pads the number with spaces to four characters; the JPEG dialog below pads to
    // three.
    QCOMPARE(d.findChild<QLabel *>(QStringLiteral("id733"))->text(), QStringLiteral("   9"));
    QCOMPARE(d.windowTitle(), QStringLiteral("Resize Image"));
  }
  {
    // A starting value of 500 lies outside the range and is held at the maximum of 128, while -5
    // is taken as it is.
    zev::ui::ValuePair v{"500", "-5"};
    zev::ui::ContrastDialog d(v);
    auto *c = d.findChild<QScrollBar *>(QStringLiteral("id730"));
    QCOMPARE(c->minimum(), -128);
    QCOMPARE(c->maximum(), 128);
    QCOMPARE(c->value(), 128);
    QCOMPARE(d.findChild<QScrollBar *>(QStringLiteral("id732"))->value(), -5);
  }
  {
    std::string quality = "3";
    zev::ui::JpegQualityDialog d(quality);
    auto *bar = d.findChild<QScrollBar *>(QStringLiteral("id728"));
    QCOMPARE(bar->minimum(), 0);
    QCOMPARE(bar->maximum(), 99);
    QCOMPARE(bar->value(), 3);
    bar->setValue(42);
    QCOMPARE(d.findChild<QLabel *>(QStringLiteral("id729"))->text(), QStringLiteral(" 42"));
    QCOMPARE(d.windowTitle(), QStringLiteral("JPEG Quality"));
  }
}

void TestFullResWnd::jpegPreviewCaption() {
  for (int bits : {24, 8}) {
    const int16_t h = bits == 24 ? truePicture(64, 48) : palettePicture(8, 64, 48);
    TFullResWnd w(nullptr, QStringLiteral("Full resolution of P"), h, 1);
    // Puts four header bytes together, lowest first: 00 24 00 00 would give 0x2400 = 9216, which
    // is 64 x 48 x 3.
    const int32_t imageSize = [&] {
      const auto &hd = w.Header();
      return int32_t(hd[20] | hd[21] << 8 | hd[22] << 16 | hd[23] << 24);
    }();
    // The same picture written by the library at the same factor gives the expected ratio.
    const QString probe = scratch_.filePath(QStringLiteral("probe%1.jpg").arg(bits));
    // The call returns the factor it replaces. It is put back after the probe is saved, so the
    // preview has to set its own factor from the answer "10".
    const int previous = zevimg_set_jpeg_factor(10);
    QCOMPARE(zevimg_save(w.FullHandle(), probe.toUtf8().constData(), 13), 0);
    zevimg_set_jpeg_factor(previous);
    const qint64 fileSize = QFileInfo(probe).size();
    QVERIFY(imageSize > 0 && fileSize > 0);
    TFullResWnd::Questions q;
    q.jpegQuality = [](std::string &text) {
      text = "10";
      return true;
    };
    w.setQuestions(q);
    // Run twice to show that each preview adds its own ratio to the title. Just the first ratio is
    // checked by value, because the second starts from a picture that has already been through
    // compression.
    w.runCommand(TFullResWnd::CmJpegPreview);
    w.runCommand(TFullResWnd::CmJpegPreview);
    // Rounded to a whole number: 9216 bytes against a file of 1000 would read 9:1.
    const QString one = QStringLiteral(" -> JPEG Ratio %1:1").arg(std::lround(double(imageSize) / double(fileSize)));
    QVERIFY2(w.windowTitle().startsWith(QStringLiteral("Full resolution of P") + one), qPrintable(w.windowTitle()));
    QCOMPARE(w.windowTitle().count(QStringLiteral(" -> JPEG Ratio ")), 2);
    QCOMPARE(w.ImageType(), int16_t(13));
    // An 8-bit picture is reduced back to a palette; a true-colour one stays.
    QCOMPARE(w.BitsPerPixel(), bits == 8 ? 8 : 24);
    // Setting the factor returns the one in force, so this also proves that the preview restored
    // the library's setting.
    QCOMPARE(zevimg_set_jpeg_factor(previous), previous);
  }
}

void TestFullResWnd::exportAndCopy() {
  // Declared before the viewer, so it is destroyed after it and stays installed for as long as the
  // viewer can ask.
  Boxes boxes(ZEV_IDOK);
  TFullResWnd w(nullptr, QStringLiteral("t"), truePicture(9, 7), 1);
  // The picture has to be changed first; otherwise the check that Export clears the mark would
  // prove nothing.
  w.runCommand(TFullResWnd::CmFlipX);
  QVERIFY(w.Changed());
  const QString path = scratch_.filePath(QStringLiteral("out.bmp"));
  TFullResWnd::Questions q;
  q.exportPath = [&] { return std::optional<std::string>(path.toStdString()); };
  w.setQuestions(q);
  w.runCommand(TFullResWnd::CmExport);
  QVERIFY(!w.Changed());
  // Qt reads the file back, so the check does not depend on the library that wrote it.
  QImage written(path);
  QCOMPARE(written.size(), QSize(9, 7));
  QCOMPARE(written.pixel(0, 0) & 0xFFFFFF, at(shown(w), 0, 0));
  QCOMPARE(boxes.ui.Boxes().back().caption, std::string("File was wrriten."));
  QCOMPARE(boxes.ui.Boxes().back().text, path.toStdString());
  // Exported files follow the umask like any other file the program writes.
  struct stat st {};
  QCOMPARE(::stat(path.toUtf8().constData(), &st), 0);
  // The mask can be read only by setting it, so it is set to 0 and put back at once. With a mask
  // of 022 the file must have mode 0644.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  QCOMPARE(st.st_mode & 0777, 0666 & ~mask);

  w.runCommand(TFullResWnd::CmCopy);
  const QImage copied = QGuiApplication::clipboard()->image();
  QCOMPARE(copied.size(), QSize(9, 7));
  QCOMPARE(copied.pixel(3, 2) & 0xFFFFFF, at(shown(w), 3, 2));
}

void TestFullResWnd::closeQuestion() {
  {
    // The answer is No, so a question asked by mistake would keep the window open and make close()
    // return false.
    Boxes boxes(ZEV_IDNO);
    auto *w = new TFullResWnd(nullptr, QStringLiteral("t"), truePicture(4, 4), 1);
    w->show();
    QVERIFY(w->close());  // unchanged: closes at once, asking nothing
    QVERIFY(boxes.ui.Boxes().empty());
  }
  {
    Boxes boxes(ZEV_IDNO);
    TFullResWnd w(nullptr, QStringLiteral("t"), truePicture(4, 4), 1);
    // This viewer lives on the stack, so Qt must not delete it when it closes.
    w.setAttribute(Qt::WA_DeleteOnClose, false);
    w.show();
    w.runCommand(TFullResWnd::CmInvert);
    // No keeps the window open after exactly one question; once the policy answers Yes, the same
    // window closes.
    QVERIFY(!w.close());
    QCOMPARE(boxes.ui.Boxes().size(), size_t(1));
    QCOMPARE(boxes.ui.Boxes()[0].text, std::string("Do you still want to exit?"));
    QCOMPARE(boxes.ui.Boxes()[0].caption,
             std::string("Changes made will not be saved unless you \"Export\" this image"));
    boxes.ui.SetPolicy([](std::string_view, std::string_view, unsigned) { return ZEV_IDYES; });
    QVERIFY(w.close());
  }
}

void TestFullResWnd::printsAtTheLayoutsPlace() {
  const QString pdftoppm = QStandardPaths::findExecutable(QStringLiteral("pdftoppm"));
  QVERIFY2(!pdftoppm.isEmpty(), "pdftoppm (poppler-utils) is needed");
  // A red picture on the lower right quarter of the layout area.
  std::vector<uint8_t> red(size_t(40) * 30 * 3);
  // Offset 2 of each three-byte pixel is red. A row is 40 x 3 = 120 bytes, the stride passed
  // below.
  for (size_t i = 0; i < red.size(); i += 3)
    red[i + 2] = 255;
  TFullResWnd w(nullptr, QStringLiteral("t"), zevimg_from_pixels(40, 30, 24, red.data(), 120, nullptr, 0), 1);
  const QString pdf = scratch_.filePath(QStringLiteral("viewer.pdf"));
  TFullResWnd::Questions q;
  q.printLayout = [] {
    // The area is 200 by 200 and the picture starts at (100, 100) with a size of 150 by 150. It
    // would reach 250, so printing cuts it to 100 by 100, the lower right quarter. The layout is
    // shared by the whole program, which is why the cut size can be read back after the command.
    zev::ui::PrintLayout() = zev::TPrintLayout{200, 200, 100, 100, 150, 150};  // runs past the area
    return true;
  };
  q.printer = [&](QPrinter &printer) {
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(pdf);
    // Page positions then count from the paper's edge, so fractions of the rendered page match
    // fractions of the layout area.
    printer.setFullPage(true);
    return true;
  };
  w.setQuestions(q);
  w.runCommand(TFullResWnd::CmPrint);
  // The cut is kept in the layout.
  QCOMPARE(int(zev::ui::PrintLayout().PrintWidth), 100);
  QCOMPARE(int(zev::ui::PrintLayout().PrintHeight), 100);
  const QString png = scratch_.filePath(QStringLiteral("viewer"));
  // Renders the page at 30 dots per inch. With -singlefile the output name gets no page number, so
  // the result is exactly "viewer.png".
  QCOMPARE(QProcess::execute(pdftoppm, {QStringLiteral("-r"), QStringLiteral("30"), QStringLiteral("-png"),
                                        QStringLiteral("-singlefile"), pdf, png}),
           0);
  const QImage page(png + QStringLiteral(".png"));
  QVERIFY(!page.isNull());
  // Red fills the lower right quarter, white the rest.
  const int pw = page.width(), ph = page.height();
  // Each channel may differ by 4, which absorbs small colour shifts from the PDF and its
  // rendering.
  auto near = [&](int x, int y, QRgb want) {
    const QRgb got = page.pixel(x, y);
    return std::abs(qRed(got) - qRed(want)) <= 4 && std::abs(qGreen(got) - qGreen(want)) <= 4 &&
           std::abs(qBlue(got) - qBlue(want)) <= 4;
  };
  QVERIFY(near(pw * 3 / 4, ph * 3 / 4, qRgb(255, 0, 0)));
  // Lies at about 0.55 of each side, just inside the quarter's inner corner: on a page 250 wide,
  // 187 - 50 = 137 against a middle of 125. A picture placed too far in or drawn too small would
  // leave it white.
  QVERIFY(near(pw * 3 / 4 - pw / 5, ph * 3 / 4 - ph / 5, qRgb(255, 0, 0)));
  QVERIFY(near(pw / 4, ph / 4, qRgb(255, 255, 255)));
  QVERIFY(near(pw / 4, ph * 3 / 4, qRgb(255, 255, 255)));
  QVERIFY(near(pw * 3 / 4, ph / 4, qRgb(255, 255, 255)));
}

void TestFullResWnd::viewZoomLeavesThePictureAlone() {
  TFullResWnd w(nullptr, QStringLiteral("t"), truePicture(400, 300), 1);
  w.show();
  QVERIFY(QTest::qWaitForWindowExposed(&w));
  w.resize(300, 200);
  // Counted once the window is up and resized, so that builds made while opening are left out of
  // the comparison.
  const int builds = w.canvas()->displayBuilds();
  QAction *fit = w.findChild<QAction *>(QStringLiteral("fitView"));
  QVERIFY(fit);
  fit->setChecked(true);
  // A picture 400 wide has to fit a window 300 wide, so the zoom can be at most 0.75.
  QVERIFY(w.zoom() < 1.0);
  QVERIFY(w.canvas()->width() <= 300);
  QCOMPARE(QSize(w.CurWidth(), w.CurHeight()), QSize(400, 300));
  QVERIFY(!w.Changed());
  // Repaints and zooming reuse the display copy.
  w.canvas()->repaint();
  // Sends what the canvas emits for one wheel step with Control held, without building a wheel
  // event.
  emit w.canvas()->zoomRequested(1);
  w.canvas()->repaint();
  QCOMPARE(w.canvas()->displayBuilds(), builds);
}

void TestFullResWnd::picturesAreGivenBack() {
  // Compared with the count at the start, not with zero, so pictures held elsewhere do not matter.
  const int before = zevimg_picture_count();
  for (int i = 0; i < 100; ++i) {
    auto *w = new TFullResWnd(nullptr, QStringLiteral("t"), truePicture(8, 8), 1);
    w->show();
    // Every tenth viewer, ten in all, also turns its picture, so the one replaced by the operation
    // has to be given back as well.
    if (i % 10 == 0)
      w->runCommand(TFullResWnd::CmRotate90);
    // The viewer is deleted directly and not through close(), so the changed ones raise no
    // question.
    w->setAttribute(Qt::WA_DeleteOnClose, false);
    delete w;
  }
  QCOMPARE(zevimg_picture_count(), before);
}

// Supplies main() with a QApplication, which widgets need. The moc file is included because the
// class with Q_OBJECT is declared in this source file and not in a header.
QTEST_MAIN(TestFullResWnd)
#include "tst_full_res_wnd.moc"
