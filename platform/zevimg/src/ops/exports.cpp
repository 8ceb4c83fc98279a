// The operation exports: run a pure operation on the picture behind a
// handle and put the result there only when it succeeded.
#include <zevimg/operations.h>

#include "handles.h"
#include "ops.h"

#include <new>

namespace {

// An operation that moves or changes pixels without memory of its own (so it
// cannot fail half-way) works on the picture where it is.
int applyWhereItIs(int16_t handle, void (*op)(zevimg::Dib &)) {
  zevimg::Dib *picture = zevimg::findPicture(handle);
  if (!picture)
    return ZEVIMG_E_ARG;
  op(*picture);
  return 0;
}

template <typename Op>
int applyInPlace(int16_t handle, Op op) {
  const zevimg::Dib *picture = zevimg::findPicture(handle);
  if (!picture)
    return ZEVIMG_E_ARG;
  try {
    zevimg::Dib result;
    const int rc = op(*picture, result);
    if (rc < 0)
      return rc;
    return zevimg::replacePicture(handle, std::move(result)) ? 0 : ZEVIMG_E_ARG;
  } catch (const std::bad_alloc &) {
    return ZEVIMG_E_NOMEM;
  }
}

} // namespace

namespace ops = zevimg::ops;
using zevimg::Dib;

extern "C" {

int zevimg_rotate(int16_t handle, int degrees) {
  return applyInPlace(handle, [degrees](const Dib &in, Dib &out) { return ops::rotate(in, degrees, out); });
}
int zevimg_flip_x(int16_t handle) { return applyWhereItIs(handle, ops::flipXInPlace); }
int zevimg_flip_y(int16_t handle) { return applyWhereItIs(handle, ops::flipYInPlace); }
int zevimg_invert(int16_t handle) { return applyWhereItIs(handle, ops::invertInPlace); }
int zevimg_resize(int16_t handle, int32_t width, int32_t height) {
  return applyInPlace(handle, [=](const Dib &in, Dib &out) { return ops::resize(in, width, height, out); });
}
int zevimg_sharpen(int16_t handle, int amount) {
  return applyInPlace(handle, [amount](const Dib &in, Dib &out) { return ops::sharpen(in, amount, out); });
}
int zevimg_contrast_brightness(int16_t handle, int contrast, int brightness) {
  return applyInPlace(handle, [=](const Dib &in, Dib &out) {
    return ops::contrastBrightness(in, contrast, brightness, out);
  });
}
int zevimg_bayer_mono(int16_t handle) { return applyInPlace(handle, ops::bayerMono); }
int zevimg_halftone(int16_t handle) { return applyInPlace(handle, ops::halftone); }
int zevimg_diffusion_mono(int16_t handle) { return applyInPlace(handle, ops::diffusionMono); }
int zevimg_bayer16(int16_t handle) { return applyInPlace(handle, ops::bayer16); }
int zevimg_diffusion_color(int16_t handle) { return applyInPlace(handle, ops::diffusionColor); }
int zevimg_popular(int16_t handle) { return applyInPlace(handle, ops::popular); }
int zevimg_grayscale(int16_t handle) { return applyInPlace(handle, ops::grayscale); }
int zevimg_median_cut(int16_t handle) { return applyInPlace(handle, ops::medianCut); }

} // extern "C"
