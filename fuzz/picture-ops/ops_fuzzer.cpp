// Fuzz target of the picture operations: the input makes a picture (size
// from 1 x 1, every depth, its palette and pixels) and then a sequence of
// operations with their parameters, each run through the library's own
// entry points as the viewer calls them. Every result must either fail
// cleanly or leave a picture whose header still reads.
#include <zevimg/operations.h>
#include <zevimg/zevimg.h>
#include <zev/host.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace {

struct Input {
  const uint8_t *data;
  size_t size, at = 0;
  uint8_t byte() { return at < size ? data[at++] : 0; }
  uint16_t word() { return uint16_t(byte() | (byte() << 8)); }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  Input in{data, size};
  static const int depths[] = {1, 4, 8, 24, 32};
  const int bits = depths[in.byte() % 5];
  // Small pictures keep each run fast; the shapes still reach every edge.
  const int32_t w = 1 + in.byte() % 96, h = 1 + in.byte() % 96;
  const int colours = bits <= 8 ? 1 + in.byte() % (1 << bits) : 0;
  std::vector<ZevImgColor> palette(size_t(std::max(colours, 1)));
  for (auto &c : palette)
    c = ZevImgColor{in.byte(), in.byte(), in.byte(), 0};
  const size_t stride = (size_t(w) * size_t(bits) + 7) / 8;
  std::vector<uint8_t> pixels(stride * size_t(h));
  for (auto &p : pixels)
    p = in.byte();
  const int16_t handle = zevimg_from_pixels(w, h, bits, pixels.data(), stride, colours ? palette.data() : nullptr, colours);
  if (handle < 0)
    return 0;
  for (int step = 0; step < 8 && in.at < in.size; ++step) {
    switch (in.byte() % 17) {
    case 0: zevimg_rotate(handle, int(in.byte() % 8) * 45); break;
    case 1: zevimg_flip_x(handle); break;
    case 2: zevimg_flip_y(handle); break;
    case 3: zevimg_invert(handle); break;
    case 4: zevimg_resize(handle, int32_t(in.word() % 300) - 2, int32_t(in.word() % 300) - 2); break;
    case 5: zevimg_sharpen(handle, int(in.byte()) - 64); break;
    case 6: zevimg_contrast_brightness(handle, int(int16_t(in.word())) % 300, int(int16_t(in.word())) % 300); break;
    case 7: zevimg_bayer_mono(handle); break;
    case 8: zevimg_halftone(handle); break;
    case 9: zevimg_diffusion_mono(handle); break;
    case 10: zevimg_bayer16(handle); break;
    case 11: zevimg_diffusion_color(handle); break;
    case 12: zevimg_popular(handle); break;
    case 13: zevimg_grayscale(handle); break;
    case 14: zevimg_median_cut(handle); break;
    case 15: {
      // Drawing at another size, as the viewer's display and print do.
      const int32_t dw = 1 + in.byte() % 64, dh = 1 + in.byte() % 64;
      std::vector<uint32_t> argb(size_t(dw) * size_t(dh));
      zevimg_render_argb(handle, dw, dh, argb.data(), size_t(dw) * 4);
      break;
    }
    default: {
      int32_t cw = 0, ch = 0, cb = 0;
      if (ZevMem block = zevimg_info(handle, &cw, &ch, &cb))
        zev_mem_free(block);
      const int need = zevimg_header_size(handle);
      if (need > 0) {
        std::vector<uint8_t> header(static_cast<size_t>(need));
        if (zevimg_header(handle, header.data(), header.size()) < 0)
          __builtin_trap();
      }
      break;
    }
    }
  }
  zevimg_delete(handle);
  return 0;
}
