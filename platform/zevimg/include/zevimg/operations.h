/* zevimg picture operations: change the picture behind a handle in place.
 *
 * Every function builds the changed picture first and puts it behind the
 * same handle only when it is complete, so a negative result (ZEVIMG_E_ARG
 * for an unknown handle or a value out of range, ZEVIMG_E_NOMEM,
 * ZEVIMG_E_TOOLARGE) always leaves the picture exactly as it was. 0 means
 * done. None of them blocks; each may be called from the cooperative thread.
 * The depth a result has is given per function; callers re-read the header
 * (operation 38) after any of them. */
#ifndef ZEVIMG_OPERATIONS_H
#define ZEVIMG_OPERATIONS_H

#include <zevimg/zevimg.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Operation 21: rotate clockwise by `degrees` (90, 180 or 270; 0 and 360
 * leave the picture as it is; other values ZEVIMG_E_ARG). Depth and palette
 * are kept; 90 and 270 swap width and height. */
ZEVIMG_API int zevimg_rotate(int16_t handle, int degrees);

/* Operation 22: flip X, mirror left to right. Depth and palette kept. */
ZEVIMG_API int zevimg_flip_x(int16_t handle);

/* Operation 23: flip Y, turn upside down. Depth and palette kept. */
ZEVIMG_API int zevimg_flip_y(int16_t handle);

/* Operation 24: invert the colours. Palette pictures invert their colour
 * table (depth and indices kept), true colour its pixels. */
ZEVIMG_API int zevimg_invert(int16_t handle);

/* Operation 25: scale to exactly `width` x `height` (each at least 1, at most
 * 2^28 pixels in all). Area averaging along an axis that shrinks, bilinear
 * along one that grows. The result is 24 bits per pixel: palette pictures
 * are scaled in true colour. */
ZEVIMG_API int zevimg_resize(int16_t handle, int32_t width, int32_t height);

/* Operation 26: sharpen by `amount` 0..255 (the viewer passes 16; 0 changes
 * nothing but the depth). The result is 24 bits per pixel. */
ZEVIMG_API int zevimg_sharpen(int16_t handle, int amount);

/* Operation 27: contrast and brightness, each -128..128 (0 is no change).
 * Palette pictures change their colour table and keep their depth. */
ZEVIMG_API int zevimg_contrast_brightness(int16_t handle, int contrast, int brightness);

/* Operation 28: Bayer mono, an 8 x 8 ordered dither to 1 bit (black, white). */
ZEVIMG_API int zevimg_bayer_mono(int16_t handle);

/* Operation 29: halftone, a clustered-dot screen to 1 bit (black, white). */
ZEVIMG_API int zevimg_halftone(int16_t handle);

/* Operation 30: diffusion mono, Floyd-Steinberg error diffusion to 1 bit. */
ZEVIMG_API int zevimg_diffusion_mono(int16_t handle);

/* Operation 31: Bayer 16 colour, an ordered dither onto the standard 16
 * colours; the result is 4 bits per pixel. */
ZEVIMG_API int zevimg_bayer16(int16_t handle);

/* Operation 32: diffusion colour, a median-cut palette of at most 256
 * colours with Floyd-Steinberg error diffusion; 8 bits per pixel. */
ZEVIMG_API int zevimg_diffusion_color(int16_t handle);

/* Operation 33: popular, the 256 most frequent colours (by 5-bit-a-channel
 * cells), each pixel mapped to its nearest; 8 bits per pixel. */
ZEVIMG_API int zevimg_popular(int16_t handle);

/* Operation 34: grayscale, 8 bits per pixel over the 256-level grey ramp
 * (grey = (77 R + 150 G + 29 B + 128) / 256). */
ZEVIMG_API int zevimg_grayscale(int16_t handle);

/* Operation 35: median cut to at most 256 colours, 8 bits per pixel. A
 * picture of 256 colours or fewer keeps its colours exactly; a grey true-
 * colour picture, such as a decoded grey JPEG, comes back over the 256-level
 * grey ramp with every pixel its own grey (the reduction after a JPEG
 * preview and for a stored grey JPEG). */
ZEVIMG_API int zevimg_median_cut(int16_t handle);

#ifdef __cplusplus
}
#endif

#endif /* ZEVIMG_OPERATIONS_H */
