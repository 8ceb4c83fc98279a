// Rendering into new images: background, size limits, thumbnails.
#include "test_support.h"

namespace gdi::test {
namespace {

TEST(Render, WhiteBackgroundAndRefusedSizes) {
  MetafileWriter empty;
  const Metafile mf = parse(empty.finish());
  const RenderResult r = renderToImage(mf, QSize(64, 48));
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r.image.size(), QSize(64, 48));
  EXPECT_EQ(countColor(r.image, kWhite), 64 * 48);
  for (QSize bad : {QSize(0, 10), QSize(10, -1), QSize(1 << 14, 1 << 14)}) {
    const RenderResult refused = renderToImage(mf, bad);
    EXPECT_TRUE(refused.image.isNull());
    EXPECT_FALSE(refused.ok());
    EXPECT_FALSE(refused.play.errorText.isEmpty());
  }
}

TEST(Render, DrawingWithItsOwnWindowFillsTheThumbnail) {
  // A metafile that sets its window (as the logo does: origin -40, -40 and
  // extent 687 x 686) is stretched over the whole image.
  MetafileWriter w;
  w.setMapMode(MM_ANISOTROPIC);
  w.setWindowOrg(-40, -40);
  w.setWindowExt(687, 686);
  w.selectObject(w.createPen(PS_NULL, 0, 0));
  w.selectObject(w.createBrush(BS_SOLID, rgb(0, 0, 255)));
  w.rectangle(-40, -40, 647, 646);
  const RenderResult r = render(w, QSize(64, 48));
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(countColor(r.image, kBlue), 64 * 48);
}

}  // namespace
}  // namespace gdi::test
