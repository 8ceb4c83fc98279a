// The filter kit through the metafile object: imports, exports, the
// messages of missing filters and converters, and converters that hang or
// crash.
#include "fixtures.h"

#include <zev/metafile/display_dpi.h>
#include <zev/metafile/filter_bridge.h>
#include <zev/metafile/meta_obj.h>
#include <zev/support/ui_seam.h>

#include <QDir>
#include <QPainter>
#include <QProcess>
#include <QStandardPaths>
#include <QFile>
#include <QGuiApplication>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sys/stat.h>

namespace zev {
namespace {

using namespace kittest;

// One application object serves the whole test program: gtest calls SetUp before the first test
// and TearDown after the last, so the tests themselves never create or delete it.
class GuiEnvironment : public ::testing::Environment {
public:
  void SetUp() override {
    // QGuiApplication keeps a reference to argc and the argv pointer for its whole life, so all
    // three must outlive this method; as plain locals they would dangle once SetUp returned.
    static int argc = 1;
    static char name[] = "filter_kit_tests";
    static char *argv[] = {name, nullptr};
    app_ = new QGuiApplication(argc, argv);
  }
  void TearDown() override { delete app_; }

private:
  QGuiApplication *app_ = nullptr;
};
// Initialising this variable registers the environment before the tests run. gtest takes ownership
// of the object and deletes it, so it must not be deleted here as well.
[[maybe_unused]] ::testing::Environment *const gEnvironment = ::testing::AddGlobalTestEnvironment(new GuiEnvironment);

// Each test gets its own fixture object, and with it a fresh temporary folder and an empty record
// of message boxes. The screen resolution, the installed UI, the loaded kit and the environment
// variables belong to the process, so TearDown has to undo them.
class FilterKitTest : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    // A fixed 96 dpi keeps sizes derived from the screen the same on every machine.
    SetDisplayResolution(QSize(96, 96));
    InstallUi(&ui_);
    ASSERT_TRUE(LoadFilterKit());
  }
  // gtest also runs this after a failed assertion in SetUp or in the test, so nothing leaks into
  // the next test. The UI has to be uninstalled here because ui_ is destroyed with the fixture and
  // the pointer would dangle.
  void TearDown() override {
    ReleaseFilterKit();
    InstallUi(nullptr);
    SetDisplayResolution(QSize());
    ::unsetenv("ZEVPIX_CONVERTER_PATH");
    ::unsetenv("ZEVPIX_CONVERTER_TIMEOUT_MS");
  }
  QString path(const QString &name) const { return dir_.filePath(name); }
  // Returns the full path in the form the metafile calls take. The file is flushed and closed when
  // f goes out of scope, before the caller can open it. The check is EXPECT because ASSERT cannot
  // be used in a function that returns a value.
  std::string write(const QString &name, const QByteArray &bytes) const {
    QFile f(path(name));
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
    return path(name).toStdString();
  }
  // Converters are looked for in an empty folder (or one of fakes).
  QString converterDir() {
    const QString d = path("converters");
    // mkpath also succeeds when the folder exists, so a test may install several fakes, each
    // through this call.
    QDir().mkpath(d);
    ::setenv("ZEVPIX_CONVERTER_PATH", d.toLocal8Bit().constData(), 1);
    return d;
  }
  // Installs a shell script under the name of a real converter. The file is closed before it is
  // made executable and run, so the script is complete on disk. A failed ASSERT leaves only this
  // helper, not the calling test.
  void fakeConverter(const QString &name, const QByteArray &body) {
    const QString p = converterDir() + "/" + name;
    QFile f(p);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("#!/bin/sh\n" + body + "\n");
    f.close();
    ::chmod(p.toLocal8Bit().constData(), 0755);
  }
  // The imported drawing rendered at the reference's size beside it.
  void expectLike(const TMetaObj &meta, const QImage &reference, double tolerance, const char *what) {
    // A null image has no size to render at, so it ends the comparison here, with a message naming
    // the format, before the drawing is rendered.
    ASSERT_FALSE(reference.isNull()) << what;
    const QImage ours = meta.RenderToImage(reference.size());
    const double mismatch = Mismatch(ours, reference);
    EXPECT_LT(mismatch, tolerance) << what << ": " << reference.width() << "x" << reference.height();
  }
  // Joins each box into one string, so that a test can compare the number, order and wording of
  // all messages in a single check.
  std::vector<std::string> captions() const {
    std::vector<std::string> out;
    for (const auto &box : ui_.Boxes())
      out.push_back(box.caption + " | " + box.text);
    return out;
  }

  QTemporaryDir dir_;
  ScriptedUi ui_;
};

TEST_F(FilterKitTest, PlotterFileImportsWithNothingInstalled) {
  // With the converter folder empty, a successful import shows that plotter files need no outside
  // program.
  converterDir();
  // The frame is 4000 x 2000 plotter units, the same 2:1 shape as the 200 x 100 rendering below,
  // which makes 20 units one pixel.
  const std::string plot = write("plot.hgl", "IN;SP2;PW0.5;PA0,0;PD4000,0,4000,2000,0,2000,0,0;SP5;PU2000,1000;CI800;");
  EXPECT_EQ(MetaFileKind(plot), kKindVectorDrawing);
  // Declared outside the block so that the name of the converted file is still known after the
  // object is gone.
  std::string scratch;
  {
    TMetaObj meta;
    ASSERT_TRUE(meta.OpenMetaViaDLL(plot));
    EXPECT_TRUE(meta.IsScratch());
    EXPECT_TRUE(meta.IsPlaceable());
    EXPECT_GT(meta.Width(), 0);
    EXPECT_TRUE(ui_.Boxes().empty());
    const QImage img = meta.RenderToImage(QSize(200, 100));
    EXPECT_EQ(img.pixelColor(100, 98).red(), 255);  // the red frame's bottom edge
    scratch = meta.MetaFN();
    EXPECT_NE(scratch, plot);
    EXPECT_TRUE(QFile::exists(QString::fromStdString(scratch)));
  }
  // The converted file goes with the object; the plot stays.
  EXPECT_FALSE(QFile::exists(QString::fromStdString(scratch)));
  EXPECT_TRUE(QFile::exists(QString::fromStdString(plot)));
}

TEST_F(FilterKitTest, WordPerfectGraphicMatchesLibwpgsOwnRendering) {
  if (!HaveTool("wpg2svg") || !HaveTool("rsvg-convert"))
    GTEST_SKIP() << "wpg2svg (libwpg-tools) and rsvg-convert (librsvg2-bin) are needed";
  const std::string wpg = write("drawing.wpg", WpgDrawing());
  EXPECT_EQ(MetaFileKind(wpg), kKindVectorDrawing);
  TMetaObj meta;
  ASSERT_TRUE(meta.OpenMetaViaDLL(wpg)) << "libwpg import";
  // The reference: libwpg's own SVG writer, rendered by librsvg.
  QProcess svg;
  // The tool prints the SVG on its standard output, which RunTool cannot redirect, so the process
  // is started here directly.
  svg.setStandardOutputFile(path("ref.svg"));
  svg.start(QStandardPaths::findExecutable("wpg2svg"), {QString::fromStdString(wpg)});
  ASSERT_TRUE(svg.waitForFinished(30000));
  // 240 x 120 keeps the shape of the 2400 x 1200 drawing at 10 drawing units a pixel; its lines,
  // 24 units wide, come out 2.4 pixels thick.
  ASSERT_TRUE(RunTool("rsvg-convert", {"-w", "240", "-h", "120", "-b", "white", "-o", path("ref.png"), path("ref.svg")}));
  expectLike(meta, QImage(path("ref.png")), 0.06, "WPG");
}

TEST_F(FilterKitTest, CgmMatchesLibreOfficesOwnRendering) {
  if (!HaveTool("soffice"))
    GTEST_SKIP() << "LibreOffice (libreoffice-impress-nogui) is needed";
  const std::string cgm = write("drawing.cgm", CgmDrawing());
  EXPECT_EQ(MetaFileKind(cgm), kKindVectorDrawing);
  TMetaObj meta;
  ASSERT_TRUE(meta.OpenMetaViaDLL(cgm)) << "LibreOffice import";
  EXPECT_TRUE(ui_.Boxes().empty());
  // A profile of its own keeps this run apart from a LibreOffice already open for the same user,
  // which would otherwise be handed the job.
  const QString profile = "-env:UserInstallation=file://" + path("profile");
  // The output takes the base name of the input, so drawing.cgm becomes ref/drawing.png. The limit
  // is 120 seconds because a first start has to set up the new profile.
  ASSERT_TRUE(RunTool("soffice", {profile, "--headless", "--convert-to", "png", "--outdir", path("ref"),
                                  QString::fromStdString(cgm)},
                      120));
  expectLike(meta, QImage(path("ref/drawing.png")), 0.06, "CGM");
}

TEST_F(FilterKitTest, EpsWrittenByGhostscriptMatchesItsRendering) {
  if (!HaveTool("gs"))
    GTEST_SKIP() << "Ghostscript is needed";
  const std::string ps = write("drawing.ps", PostScriptProgram());
  ASSERT_TRUE(RunTool("gs", {"-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-sDEVICE=eps2write",
                             "-sOutputFile=" + path("drawing.eps"), QString::fromStdString(ps)}));
  const std::string eps = path("drawing.eps").toStdString();
  EXPECT_EQ(MetaFileKind(eps), kKindVectorDrawing);
  TMetaObj meta;
  ASSERT_TRUE(meta.OpenMetaViaDLL(eps));
  // -dEPSCrop cuts the page to the bounding box of the file, and -r72 makes one pixel of one
  // point.
  ASSERT_TRUE(RunTool("gs", {"-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-dEPSCrop", "-sDEVICE=png16m", "-r72",
                             "-sOutputFile=" + path("ref.png"), path("drawing.eps")}));
  expectLike(meta, QImage(path("ref.png")), 0.06, "EPS");
}

// The share (0..1) of the ink pixels of `a` with ink of `b` within
// `reach` pixels, both cropped to their ink and scaled to `size` (lines in
// one colour: plotter pens need not match the PostScript colours).
double InkCovered(const QImage &a, const QImage &b, QSize size, int reach) {
  auto mask = [&](const QImage &src) {
    const QImage img = src.convertToFormat(QImage::Format_RGB32);
    // Starts as a null rectangle; uniting it with each dark pixel grows it to the smallest box
    // around the ink. Pure red has a grey value of 255 * 11 / 32 = 87, so coloured lines count as
    // ink too.
    QRect ink;
    for (int y = 0; y < img.height(); ++y)
      for (int x = 0; x < img.width(); ++x)
        if (qGray(img.pixel(x, y)) < 160)
          ink |= QRect(x, y, 1, 1);
    QImage out(size, QImage::Format_RGB32);
    out.fill(Qt::white);
    // An image without ink stays white, and copying an empty rectangle, which would mean the whole
    // image, is avoided.
    if (!ink.isEmpty()) {
      QPainter p(&out);
      p.setRenderHint(QPainter::SmoothPixmapTransform);
      p.drawImage(out.rect(), img.copy(ink));
    }
    return out;
  };
  const QImage ma = mask(a), mb = mask(b);
  long inked = 0, covered = 0;
  for (int y = 0; y < size.height(); ++y)
    for (int x = 0; x < size.width(); ++x) {
      // The limit is 200 here but 160 when cropping, because smooth scaling blends thin lines with
      // the white around them and makes them paler.
      if (qGray(ma.pixel(x, y)) >= 200)
        continue;
      ++inked;
      // Looks through a square of 2 * reach + 1 pixels a side, 5 x 5 for a reach of 2, and stops
      // at the first ink. The bounds test comes before the pixel is read, as the square can extend
      // past the edge.
      bool near = false;
      for (int dy = -reach; dy <= reach && !near; ++dy)
        for (int dx = -reach; dx <= reach && !near; ++dx)
          near = QRect(QPoint(0, 0), size).contains(x + dx, y + dy) && qGray(mb.pixel(x + dx, y + dy)) < 200;
      covered += near;
    }
  // A blank first image counts as 0, not 1, so a drawing that came out empty fails the test
  // instead of passing as fully covered.
  return inked == 0 ? 0.0 : static_cast<double>(covered) / static_cast<double>(inked);
}

// A plot written by another program: pstoedit's plotter driver turns a
// PostScript floor plan (walls, a round table, a coloured box) into HPGL,
// and the imported plot draws what Ghostscript draws of the PostScript.
// The lines are hairlines: pstoedit writes a line width in points where the
// plotter's pen width counts millimetres.
TEST_F(FilterKitTest, PlotWrittenByPstoeditMatchesGhostscriptsRendering) {
  if (!HaveTool("pstoedit") || !HaveTool("gs"))
    GTEST_SKIP() << "pstoedit and Ghostscript are needed";
  const std::string ps = write("plan.ps",
                               "%!PS-Adobe-3.0\n%%BoundingBox: 0 0 300 200\n"
                               "0 setlinewidth newpath 20 20 moveto 280 20 lineto 280 180 lineto 20 180 lineto "
                               "closepath stroke\n"
                               "newpath 20 100 moveto 150 100 lineto 150 180 lineto stroke\n"
                               "newpath 210 60 30 0 360 arc closepath stroke\n"
                               "1 0 0 setrgbcolor newpath 40 40 moveto 120 40 lineto 120 80 lineto 40 80 lineto "
                               "closepath stroke\nshowpage\n");
  ASSERT_TRUE(RunTool("pstoedit", {"-q", "-f", "hpgl", QString::fromStdString(ps), path("plan.hgl")}));
  const std::string plot = path("plan.hgl").toStdString();
  EXPECT_EQ(MetaFileKind(plot), kKindVectorDrawing);
  TMetaObj meta;
  ASSERT_TRUE(meta.OpenMetaViaDLL(plot));
  EXPECT_TRUE(ui_.Boxes().empty());
  // Plain PostScript is not cropped to its bounding box, so the page is set by hand: 300 x 200
  // points at 96 dpi are 400 x 266.7 pixels, hence -g400x267.
  ASSERT_TRUE(RunTool("gs", {"-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-sDEVICE=png16m", "-r96", "-g400x267",
                             "-sOutputFile=" + path("ref.png"), QString::fromStdString(ps)}));
  const QImage reference(path("ref.png"));
  ASSERT_FALSE(reference.isNull());
  // The outer walls span 260 x 160 points, about 347 x 213 pixels at 96 dpi, so both images show
  // the plan at nearly the same scale.
  const QImage ours = meta.RenderToImage(QSize(348, 213));
  // One pixel for each point of the walls' span, so a reach of 2 allows lines to be off by about
  // two points.
  const QSize compare(260, 160);
  // Both directions are needed: this one finds lines missing from the plot, the next finds lines
  // the plot adds.
  EXPECT_GT(InkCovered(reference, ours, compare, 2), 0.95) << "what Ghostscript draws, the plot draws";
  EXPECT_GT(InkCovered(ours, reference, compare, 2), 0.95) << "and nothing else";
}

TEST_F(FilterKitTest, SvgAndPdfExportsMatchTheEntry) {
  const std::string plot =
      write("plot.plt", "IN;SP2;PW1;PA0,0;PD4000,0,4000,2000,0,2000,0,0;SP5;PU2000,1000;CI800;SP1;PU400,400;PD3600,1600;");
  TMetaObj meta;
  ASSERT_TRUE(meta.OpenMetaViaDLL(plot));
  if (HaveTool("rsvg-convert")) {
    const std::string svg = path("out.svg").toStdString();
    ASSERT_TRUE(ExportMetaViaFilter(meta, svg, ExportFilterCode("svg")));
    ASSERT_TRUE(RunTool("rsvg-convert", {"-w", "200", "-h", "100", "-b", "white", "-o", path("svg.png"),
                                         QString::fromStdString(svg)}));
    expectLike(meta, QImage(path("svg.png")), 0.04, "SVG");
  }
  const std::string pdf = path("out.pdf").toStdString();
  ASSERT_TRUE(ExportMetaViaFilter(meta, pdf, ExportFilterCode("pdf")));
  // With -singlefile the page number is left out of the name, so the output is pdf.png. There is
  // no HaveTool check for pdftoppm: without it this assertion fails.
  ASSERT_TRUE(RunTool("pdftoppm", {"-png", "-r", "48", "-singlefile", QString::fromStdString(pdf), path("pdf")}));
  expectLike(meta, QImage(path("pdf.png")), 0.04, "PDF");
  if (HaveTool("gs")) {
    const std::string eps = path("out.eps").toStdString();
    ASSERT_TRUE(ExportMetaViaFilter(meta, eps, ExportFilterCode("eps")));
    ASSERT_TRUE(RunTool("gs", {"-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-dEPSCrop", "-sDEVICE=png16m", "-r48",
                               "-sOutputFile=" + path("eps.png"), QString::fromStdString(eps)}));
    // The EPS's box is that of the marks, a few points inside the page.
    expectLike(meta, QImage(path("eps.png")), 0.15, "EPS export");
  }
  EXPECT_TRUE(ui_.Boxes().empty());
}

TEST_F(FilterKitTest, MissingConvertersAndFiltersAreTold) {
  converterDir();  // nothing installed
  const std::string cgm = write("drawing.cgm", CgmDrawing());
  const std::string eps = write("drawing.eps", PostScriptProgram());
  const std::string plot = write("plot.hgl", "IN;SP1;PD100,100;");
  // PostScript, which the picture library reads itself, stays a picture.
  EXPECT_EQ(MetaFileKind(eps), 0);
  EXPECT_EQ(MetaFileKind(cgm), kKindVectorDrawing);
  TMetaObj meta;
  EXPECT_FALSE(meta.OpenMetaViaDLL(cgm));
  EXPECT_FALSE(meta.HasMetafile());
  // The same object opens a plot after the failed import, which shows the failure left it usable
  // and gives the exports below a drawing.
  ASSERT_TRUE(meta.OpenMetaViaDLL(plot));
  EXPECT_FALSE(ExportMetaViaFilter(meta, path("out.eps").toStdString(), "EPS"));
  EXPECT_FALSE(ExportMetaViaFilter(meta, path("out.wpg").toStdString(), ExportFilterCode("wpg")));
  EXPECT_FALSE(ExportMetaViaFilter(meta, path("out.drw").toStdString(), ExportFilterCode("drw")));
  EXPECT_FALSE(ExportMetaViaFilter(meta, path("out.xyz").toStdString(), ExportFilterCode("xyz")));
  // One message for the failed import and one for each of the four exports, in call order; the
  // plot import adds none. The export codes need not match the extension: wpg gives WPV and drw
  // gives MGX, while the unknown xyz is kept in capitals.
  const std::vector<std::string> want = {
      "HSIICGM.DLL required to perform this operation | Contact Tech Support for more info",
      "HSIOEPS.DLL required to perform this operation | Contact Tech Support for more info",
      "HSIOWPV.DLL required to perform this operation | Contact Tech Support for more info",
      "HSIOMGX.DLL required to perform this operation | Contact Tech Support for more info",
      "HSIOXYZ.DLL required to perform this operation | Contact Tech Support for more info",
  };
  EXPECT_EQ(captions(), want);
  for (const char *name : {"out.eps", "out.wpg", "out.drw", "out.xyz"})
    EXPECT_FALSE(QFile::exists(path(name))) << name;
  // Text files, pictures and metafiles are no drawings of the kit.
  EXPECT_EQ(MetaFileKind(write("notes.txt", "IN the beginning")), 0);
  EXPECT_EQ(MetaFileKind(write("a.png", "\x89PNG\r\n\x1A\n")), 0);
}

TEST_F(FilterKitTest, HangingAndCrashingConvertersAreStoppedAndTold) {
  // Sleeps far longer than the 700 ms limit set below, so the import can return early only if the
  // kit gives up on the converter.
  fakeConverter("soffice", "sleep 60");
  // The shell sends the signal to itself, so the process ends by a crash and not with an exit
  // code.
  fakeConverter("gs", "kill -SEGV $$");
  ::setenv("ZEVPIX_CONVERTER_TIMEOUT_MS", "700", 1);
  const std::string cgm = write("drawing.cgm", CgmDrawing());
  const std::string eps = write("drawing.eps", PostScriptProgram());
  TMetaObj meta;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(meta.OpenMetaViaDLL(cgm));
  // Ten seconds leaves slack for a slow machine, yet is well under the 60 the script would take if
  // it were waited for.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
  // After a failed import the object still names the file that was asked for, and does not treat
  // it as a scratch file.
  EXPECT_EQ(meta.MetaFN(), cgm);
  EXPECT_FALSE(meta.IsScratch());
  // Fatal, because the next lines index the first box.
  ASSERT_EQ(ui_.Boxes().size(), 1u);
  EXPECT_EQ(ui_.Boxes()[0].caption, "Filter Error");
  EXPECT_NE(ui_.Boxes()[0].text.find(cgm), std::string::npos);
  // A crash is a failed conversion: nothing opened, the user told; the
  // program goes on.
  EXPECT_FALSE(meta.OpenMetaViaDLL(eps));
  EXPECT_FALSE(meta.HasMetafile());
  ASSERT_EQ(ui_.Boxes().size(), 2u);
  EXPECT_EQ(ui_.Boxes()[1].text, "The drawing could not be converted:\n" + eps);
  EXPECT_TRUE(meta.OpenMetaViaDLL(write("plot.hgl", "IN;SP1;PD100,100;")));
}

}  // namespace
}  // namespace zev
