// The operation exports on handles: applied in place, and a failure leaves
// the picture behind the handle untouched.
#include <zevimg/operations.h>

#include "handles.h"
#include "pictures.h"

#include <gtest/gtest.h>

#include <functional>

namespace zevimg {
namespace {

using test::makePicture;

// The source is 9 x 5 at 8 bits. Unequal sides make the swap by a quarter turn visible (5 x 9),
// and a change to 1, 4 or 24 bits shows in the depth.
TEST(OpsExports, EveryOperationChangesThePictureBehindTheSameHandle) {
  struct Case {
    const char *name;
    std::function<int(int16_t)> run;
    uint16_t bits; // depth afterwards
    int32_t width, height;
  };
  const Case cases[] = {
      {"rotate 90", [](int16_t h) { return zevimg_rotate(h, 90); }, 8, 5, 9},
      {"rotate 180", [](int16_t h) { return zevimg_rotate(h, 180); }, 8, 9, 5},
      {"flip x", zevimg_flip_x, 8, 9, 5},
      {"flip y", zevimg_flip_y, 8, 9, 5},
      {"invert", zevimg_invert, 8, 9, 5},
      {"resize", [](int16_t h) { return zevimg_resize(h, 20, 3); }, 24, 20, 3},
      {"sharpen", [](int16_t h) { return zevimg_sharpen(h, 16); }, 24, 9, 5},
      {"contrast", [](int16_t h) { return zevimg_contrast_brightness(h, 10, -5); }, 8, 9, 5},
      {"bayer mono", zevimg_bayer_mono, 1, 9, 5},
      {"halftone", zevimg_halftone, 1, 9, 5},
      {"diffusion mono", zevimg_diffusion_mono, 1, 9, 5},
      {"bayer 16", zevimg_bayer16, 4, 9, 5},
      {"diffusion colour", zevimg_diffusion_color, 8, 9, 5},
      {"popular", zevimg_popular, 8, 9, 5},
      {"grayscale", zevimg_grayscale, 8, 9, 5},
      {"median cut", zevimg_median_cut, 8, 9, 5},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // Operations replace the picture behind the handle, so each case stores a fresh one and does
    // not start from the previous result.
    const int16_t h = storePicture(makePicture(9, 5, 8, 11));
    ASSERT_GT(h, 0);
    EXPECT_EQ(c.run(h), 0);
    // Looked up after the call through the same handle, which must now lead to the result.
    const Dib *p = findPicture(h);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->bits, c.bits);
    EXPECT_EQ(p->width, c.width);
    EXPECT_EQ(p->height, c.height);
    EXPECT_EQ(releasePicture(h), 0);
  }
}

TEST(OpsExports, FailuresLeaveThePictureUntouched) {
  const Dib original = makePicture(6, 4, 24, 5);
  // A copy is stored, so that original stays available for the comparisons below.
  const int16_t h = storePicture(Dib(original));
  ASSERT_GT(h, 0);
  // Each call has a valid handle and one bad request: an angle that is no quarter turn, an empty
  // or enormous size, or an amount out of range.
  const std::function<int()> failing[] = {
      [h] { return zevimg_rotate(h, 45); },
      [h] { return zevimg_resize(h, 0, 10); },
      [h] { return zevimg_resize(h, 100000, 100000); },
      [h] { return zevimg_sharpen(h, -3); },
      [h] { return zevimg_contrast_brightness(h, 0, 300); },
      [h] { return zevimg_contrast_brightness(h, -129, 0); },
  };
  // All calls share one handle and the picture is compared after each, so the index printed names
  // the first call that damaged it.
  for (size_t i = 0; i < std::size(failing); ++i) {
    EXPECT_LT(failing[i](), 0) << i;
    const Dib *p = findPicture(h);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->width, original.width) << i;
    EXPECT_EQ(p->bits, original.bits) << i;
    EXPECT_EQ(p->pixels, original.pixels) << i;
  }
  EXPECT_EQ(releasePicture(h), 0);
}

TEST(OpsExports, UnknownHandlesAreRefused) {
  // Handles from storePicture are expected to be above 0, so -1 and 0 can never be valid. 32000 is
  // positive but was not handed out here. The other arguments are acceptable, which leaves the
  // handle as the reason for refusal.
  for (int16_t h : {int16_t(-1), int16_t(0), int16_t(32000)}) {
    EXPECT_EQ(zevimg_invert(h), ZEVIMG_E_ARG);
    EXPECT_EQ(zevimg_resize(h, 5, 5), ZEVIMG_E_ARG);
    EXPECT_EQ(zevimg_median_cut(h), ZEVIMG_E_ARG);
  }
}

} // namespace
} // namespace zevimg
