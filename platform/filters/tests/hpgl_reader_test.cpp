// The plotter reader on plots as a plotting program writes them (text
// commands, absolute and relative moves, pens, widths, circles, labels):
// what the metafile shows where.
#include <zev/filters/hpgl_reader.h>

#include <gdi/reader.h>
#include <gdi/render.h>

#include <QColor>
#include <gtest/gtest.h>

namespace zev::filters {
namespace {

QImage render(const QByteArray &plot, QSize size) {
  const QByteArray wmf = HpglToMetafile(plot);
  EXPECT_FALSE(wmf.isEmpty());
  gdi::ReadResult read = gdi::readMetafile(wmf);
  EXPECT_TRUE(read.metafile.has_value());
  if (!read.metafile)
    return {};
  return gdi::renderToImage(*read.metafile, size).image;
}

bool near(QRgb c, QRgb want) {
  return std::abs(qRed(c) - qRed(want)) < 60 && std::abs(qGreen(c) - qGreen(want)) < 60 &&
         std::abs(qBlue(c) - qBlue(want)) < 60;
}

// Whether any pixel of the square of `radius` around (x, y) has colour `want`.
bool anyAround(const QImage &img, int x, int y, QRgb want, int radius = 3) {
  for (int dy = -radius; dy <= radius; ++dy)
    for (int dx = -radius; dx <= radius; ++dx)
      if (img.rect().contains(x + dx, y + dy) && near(img.pixel(x + dx, y + dy), want))
        return true;
  return false;
}

TEST(HpglReader, PensMovesAndCircles) {
  // 100 x 50 mm: a red L along the bottom and right edge, a blue circle in
  // the middle reached by a relative move, a dashed black line top left.
  const QByteArray plot =
      "IN;PW0.5;SP2;PA0,0;PD4000,0,4000,2000;SP5;PU;PR-2000,-1000;CI500;\n"
      "SP1;LT2;PA0,2000;PD2000,2000;SP0;PD4000,2000;";
  const QImage img = render(plot, QSize(408, 208));
  ASSERT_FALSE(img.isNull());
  const int w = img.width(), h = img.height();
  EXPECT_TRUE(anyAround(img, w / 2, h - 4, qRgb(255, 0, 0)));      // bottom edge
  EXPECT_TRUE(anyAround(img, w - 4, h / 2, qRgb(255, 0, 0)));      // right edge
  EXPECT_TRUE(anyAround(img, w / 2 + 50, h / 2, qRgb(0, 0, 255)));  // the circle's rim (radius 12.5 mm)
  EXPECT_TRUE(near(img.pixel(w / 2, h / 2), qRgb(255, 255, 255)));  // not filled
  EXPECT_TRUE(anyAround(img, w / 4, 4, qRgb(0, 0, 0), 4));         // pen 1 top left
  EXPECT_FALSE(anyAround(img, 3 * w / 4, 4, qRgb(0, 0, 0), 3));    // pen 0 draws nothing
}

TEST(HpglReader, LabelsAndLargePlotsAndEmptyOnes) {
  const QImage label = render("IN;SP1;PA0,0;PD400,0;PU0,100;SI0.5,0.8;LBZevpix\x03;", QSize(300, 100));
  ASSERT_FALSE(label.isNull());
  int dark = 0;
  for (int y = 0; y < label.height() / 2; ++y)
    for (int x = 0; x < label.width(); ++x)
      dark += qGray(label.pixel(x, y)) < 128;
  EXPECT_GT(dark, 50);  // the label's glyphs above the line

  // An A0-sized diagonal goes beyond 16-bit coordinates and is scaled.
  const QImage large = render("IN;SP3;PA0,0;PD47000,33000;", QSize(470, 330));
  ASSERT_FALSE(large.isNull());
  EXPECT_TRUE(anyAround(large, 235, 165, qRgb(0, 255, 0)));
  EXPECT_TRUE(anyAround(large, 5, 325, qRgb(0, 255, 0), 6));

  for (const char *nothing : {"", "IN;", "IN;PU100,100;PA5,5;", "garbage without commands", "SP0;PD100,100;"})
    EXPECT_TRUE(HpglToMetafile(nothing).isEmpty()) << nothing;
}

}  // namespace
}  // namespace zev::filters
