// Playing without a QGuiApplication (a command-line program has at most a
// QCoreApplication): text needs fonts and is skipped, everything else draws.
#include <gdi/reader.h>
#include <gdi/render.h>
#include <gdi/writer.h>

#include <QCoreApplication>

#include <gtest/gtest.h>

namespace gdi {
namespace {

TEST(Headless, TextIsSkippedOtherDrawingIsNot) {
  static int argc = 1;
  static char name[] = "gdi_headless_tests";
  static char *argv[] = {name, nullptr};
  QCoreApplication app(argc, argv);

  MetafileWriter w;
  w.setBkColor(rgb(0, 255, 0));
  const QRect box(0, 0, 8, 8);
  w.extTextOut(0, 0, ETO_OPAQUE, &box, QStringLiteral("text"));
  w.textOut(0, 10, QStringLiteral("more"));
  w.selectObject(w.createPen(PS_NULL, 0, 0));
  w.selectObject(w.createBrush(BS_SOLID, rgb(255, 0, 0)));
  w.rectangle(8, 8, 16, 16);
  const ReadResult read = readMetafile(w.finish());
  ASSERT_TRUE(read.ok());
  const RenderResult r = renderToImage(*read.metafile, QSize(16, 16));
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r.play.recordsSkipped, 2u);
  EXPECT_EQ(r.image.pixel(4, 4) & 0xFFFFFF, 0x00FF00u);  // the opaque box needs no font
  EXPECT_EQ(r.image.pixel(12, 12) & 0xFFFFFF, 0xFF0000u);
}

}  // namespace
}  // namespace gdi
