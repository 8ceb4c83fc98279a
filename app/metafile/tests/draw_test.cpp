// Drawing fitted into a box and rendering into an image, checked on pixels:
// a plain picture fills the box, a placeable one keeps or shrinks its size
// and is centred, the bounding box serves as the window of a file without
// its own, and failures give no picture.
#include <zev/metafile/meta_obj.h>

#include <zev/support/diagnostics.h>

#include "test_util.h"

#include <QPainter>

namespace zev {
namespace {

using metatest::bounds;
using metatest::halvesMetafile;
using metatest::lastTrailEntry;

// The alpha byte is FF throughout because pixel() reports RGB32 pixels as opaque.
constexpr QRgb kRed = 0xFFFF0000, kBlue = 0xFF0000FF, kWhite = 0xFFFFFFFF, kGreen = 0xFF00FF00;

struct Probe {
  QPoint at;
  QRgb colour;
};

void expectPixels(const QImage &image, std::initializer_list<Probe> probes) {
  for (const Probe &p : probes)
    EXPECT_EQ(image.pixel(p.at), p.colour) << "at " << p.at.x() << "," << p.at.y();
}

class DrawTest : public metatest::MetaFixture {
protected:
  // Expects rather than asserts success, so the object comes back even after a failed open.
  // Reusing one file name is fine, as an opened object draws from memory.
  std::unique_ptr<TMetaObj> open(const QByteArray &bytes) {
    auto object = std::make_unique<TMetaObj>();
    EXPECT_TRUE(object->OpenMeta(write("picture.wmf", bytes))) << LastDiagnostic();
    return object;
  }
};

// At 64 x 48 the red and blue halves meet at x = 32, hence probes at 30 and 34. In the last case
// the box runs from -100 to 100, which puts drawing unit 0 at x = 32: white to its left, red up to
// 48, then blue.
TEST_F(DrawTest, ThumbnailShowsTheWholePicture) {
  struct Case {
    const char *name;
    QByteArray bytes;
    std::initializer_list<Probe> probes;
  };
  const Case cases[] = {
      {"plain with its own window", halvesMetafile(),
       {{{2, 2}, kRed}, {{30, 24}, kRed}, {{34, 24}, kBlue}, {{62, 46}, kBlue}}},
      {"placeable with its own window", halvesMetafile(bounds(0, 0, 1000, 500, 1440)),
       {{{2, 2}, kRed}, {{30, 24}, kRed}, {{34, 24}, kBlue}, {{62, 46}, kBlue}}},
      // No window of its own: the bounding box is the window.
      {"placeable without a window", halvesMetafile(bounds(0, 0, 100, 100, 96), false),
       {{{2, 2}, kRed}, {{30, 24}, kRed}, {{34, 24}, kBlue}, {{62, 46}, kBlue}}},
      {"placeable box to the left", halvesMetafile(bounds(-100, 0, 100, 100, 96), false),
       {{{10, 24}, kWhite}, {{30, 24}, kWhite}, {{40, 24}, kRed}, {{58, 24}, kBlue}}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    auto object = open(c.bytes);
    // Starts false, so a true afterwards must have come from the call.
    bool played = false;
    const QImage thumb = object->RenderThumbnail(&played);
    ASSERT_EQ(thumb.size(), QSize(64, 48));
    EXPECT_TRUE(played);
    expectPixels(thumb, c.probes);
  }
}

TEST_F(DrawTest, RenderUsesTheSizeAskedFor) {
  auto object = open(halvesMetafile());
  const QImage image = object->RenderToImage(QSize(300, 20));
  ASSERT_EQ(image.size(), QSize(300, 20));
  EXPECT_EQ(image.format(), QImage::Format_RGB32);
  // The halves meet at x = 150, and (299, 19) is the last pixel, so the picture is shown to reach
  // the far corner.
  expectPixels(image, {{{140, 10}, kRed}, {{160, 10}, kBlue}, {{299, 19}, kBlue}});
}

// The box covers x 50 to 249 and y 50 to 149 with its middle at x = 150. Probes keep a pixel or
// two away from the edges, where rounding could decide the colour.
TEST_F(DrawTest, PlainPictureFillsTheWholeBox) {
  auto object = open(halvesMetafile());
  QImage image(300, 200, QImage::Format_RGB32);
  // Green occurs neither in the picture nor in RenderToImage's white background, so a green pixel
  // was not drawn on.
  image.fill(kGreen);
  {
    QPainter painter(&image);
    EXPECT_TRUE(object->DrawFitted(painter, QRect(50, 50, 200, 100)));
  }
  expectPixels(image, {{{51, 51}, kRed},
                       {{148, 100}, kRed},
                       {{152, 100}, kBlue},
                       {{248, 148}, kBlue},
                       // Nothing outside the box.
                       {{49, 100}, kGreen},
                       {{251, 100}, kGreen},
                       {{100, 49}, kGreen},
                       {{100, 151}, kGreen}});
}

// Checks FitPlaceable's numbers on real pixels. For the kept size, a box of 262 x 224 less 2
// leaves 260 x 222, so 96 x 48 starts at ((260 - 96) / 2, (222 - 48) / 2) = (82, 87).
TEST_F(DrawTest, PlaceablePictureIsShrunkAndCentred) {
  struct Case {
    const char *name;
    QByteArray bytes;
    QRect box;
    QRect expected;  // where the picture lands
  };
  const Case cases[] = {
      // 1000 x 500 into 202 x 202: 194 x 97 at (3, 51).
      {"shrunk", halvesMetafile(bounds(0, 0, 1000, 500, 1440)), QRect(0, 0, 202, 202), QRect(3, 51, 194, 97)},
      // 96 x 48 fits the slide box and keeps its size, centred in the box less 2.
      {"kept", halvesMetafile(bounds(0, 0, 96, 48, 1440)), QRect(0, 0, 262, 224), QRect(82, 87, 96, 48)},
      // The box's position carries the picture along; no window of its own.
      {"moved, bounding box as window", halvesMetafile(bounds(0, 0, 100, 100, 96), false),
       QRect(20, 10, 262, 224), QRect(20 + 80, 10 + 61, 100, 100)},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    auto object = open(c.bytes);
    // right() is the last column inside the box, so 19 columns and rows remain beyond it for the
    // probes outside the picture.
    QImage image(c.box.right() + 20, c.box.bottom() + 20, QImage::Format_RGB32);
    image.fill(kGreen);
    {
      QPainter painter(&image);
      EXPECT_TRUE(object->DrawFitted(painter, c.box));
    }
    const QRect r = c.expected;
    // Halfway down the picture, a few pixels left and right of its middle must differ in colour;
    // that catches a wrong offset as well as a wrong width.
    const int midY = r.top() + r.height() / 2;
    expectPixels(image, {{{r.left() + 2, midY}, kRed},
                         {{r.left() + r.width() / 2 - 3, midY}, kRed},
                         {{r.left() + r.width() / 2 + 3, midY}, kBlue},
                         {{r.right() - 2, r.bottom() - 2}, kBlue},
                         {{r.left() - 3, midY}, kGreen},
                         {{r.right() + 3, midY}, kGreen},
                         {{r.left() + 10, r.top() - 3}, kGreen},
                         {{r.left() + 10, r.bottom() + 3}, kGreen}});
  }
}

// Shrinking stalls at 10 x 10. A side of 13 leaves a limit of 11, which 10 is below; a side of 12
// leaves 10, which it is not, so that and the smaller boxes take the exit for a picture that does
// not fit. Drawing must succeed either way.
TEST_F(DrawTest, TinyBoxesStillEndAndDraw) {
  auto object = open(halvesMetafile(bounds(0, 0, 1000, 500, 1440)));
  for (int side : {0, 1, 2, 5, 12, 13}) {
    QImage image(20, 20, QImage::Format_RGB32);
    image.fill(kGreen);
    QPainter painter(&image);
    EXPECT_TRUE(object->DrawFitted(painter, QRect(2, 2, side, side))) << side;
  }
}

TEST_F(DrawTest, NothingToDrawWithoutAMetafile) {
  TMetaObj object;
  QImage image(10, 10, QImage::Format_RGB32);
  QPainter painter(&image);
  EXPECT_FALSE(object.DrawFitted(painter, QRect(0, 0, 10, 10)));
  EXPECT_EQ(lastTrailEntry(), "Error: MetaHandle <= 0");
  EXPECT_EQ(LastDiagnostic(), "MetaHandle <= 0");
  // Starts true, to show that the flag is cleared even when there is nothing to play.
  bool played = true;
  EXPECT_TRUE(object.RenderThumbnail(&played).isNull());
  EXPECT_FALSE(played);
  EXPECT_EQ(lastTrailEntry(), "Error: MetaHandle <= 0");
}

TEST_F(DrawTest, RefusedSizesAndFailedPlays) {
  auto object = open(halvesMetafile());
  EXPECT_TRUE(object->RenderToImage(QSize(0, 48)).isNull());
  EXPECT_TRUE(object->RenderToImage(QSize(-5, 48)).isNull());
  // Both sides are valid ints, but together they make 10,000,000,000 pixels, so it is the pixel
  // limit that refuses them.
  EXPECT_TRUE(object->RenderToImage(QSize(100000, 100000)).isNull());

  // A play stopped by its work bound: the white image comes back, marked.
  gdi::PlayLimits limits;
  limits.maxWork = 2;
  object->SetPlayLimits(limits);
  bool played = true;
  const QImage image = object->RenderThumbnail(&played);
  ASSERT_FALSE(image.isNull());
  EXPECT_FALSE(played);
  QImage target(30, 30, QImage::Format_RGB32);
  QPainter painter(&target);
  // The same bound stops DrawFitted, which has no image to hand back and reports the failure by
  // its result alone.
  EXPECT_FALSE(object->DrawFitted(painter, QRect(0, 0, 30, 30)));
}

TEST_F(DrawTest, ScaleForDeviceConvertsPlaceableUnits) {
  auto placeable = open(halvesMetafile(bounds(0, 0, 1440, 720, 1440)));
  // 1440 x 720 units are 1 x 0.5 inch; at 300 x 600 dpi both sides come to 300, which shows that
  // each axis uses its own resolution.
  EXPECT_EQ(placeable->ScaleForDevice(QSize(300, 600), QSize(1440, 720)), QSize(300, 300));
  QImage printerLike(10, 10, QImage::Format_RGB32);
  // 11811 dots per metre x 0.0254 is 299.9994, which Qt rounds to 300; 2880 units are 2 inches and
  // so give 600.
  printerLike.setDotsPerMeterX(11811);  // 300 dpi
  printerLike.setDotsPerMeterY(11811);
  EXPECT_EQ(placeable->ScaleForDevice(printerLike, QSize(2880, 1440)), QSize(600, 300));

  auto plain = open(halvesMetafile());
  // Without units per inch in the file there is nothing to convert by, so the rectangle comes back
  // unchanged.
  EXPECT_EQ(plain->ScaleForDevice(QSize(300, 300), QSize(1440, 720)), QSize(1440, 720));
}

}  // namespace
}  // namespace zev
