// Helpers shared by the picture operations.
#include "ops_common.h"

#include <algorithm>
#include <new>

namespace zevimg::ops {

// The empty optional and the allocation failure are kept apart as two error codes, and out is
// assigned only after both checks, so a failed call leaves the caller's picture as it was.
int blank(const Dib &like, int32_t width, int32_t height, uint16_t bits, Dib &out) {
  std::optional<Dib> made;
  try {
    made = Dib::make(width, height, bits);
  } catch (const std::bad_alloc &) {
    return kOutOfMemory;
  }
  if (!made)
    return kTooLarge;
  made->xPelsPerMeter = like.xPelsPerMeter;
  made->yPelsPerMeter = like.yPelsPerMeter;
  out = std::move(*made);
  return kOk;
}

int copyOf(const Dib &in, Dib &out) {
  try {
    out = in;
  } catch (const std::bad_alloc &) {
    return kOutOfMemory;
  }
  return kOk;
}

int toTrue(const Dib &in, Dib &out) {
  if (in.bits == 24)
    return copyOf(in, out);
  // Built in a local picture and moved out at the end, so a failure leaves out unchanged, and in
  // and out may be the same object.
  Dib d;
  if (int rc = blank(in, in.width, in.height, 24, d); rc < 0)
    return rc;
  for (int32_t y = 0; y < in.height; ++y) {
    uint8_t *row = d.rowTop(y);
    for (int32_t x = 0; x < in.width; ++x) {
      const Rgb c = in.color(x, y);
      // Rows store blue first, then green, then red.
      row[3 * size_t(x)] = c.b;
      row[3 * size_t(x) + 1] = c.g;
      row[3 * size_t(x) + 2] = c.r;
    }
  }
  out = std::move(d);
  return kOk;
}

const std::array<Rgb, 16> &standard16() {
  static constexpr std::array<Rgb, 16> p{{{0, 0, 0},       {128, 0, 0},   {0, 128, 0},   {128, 128, 0},
                                          {0, 0, 128},     {128, 0, 128}, {0, 128, 128}, {192, 192, 192},
                                          {128, 128, 128}, {255, 0, 0},   {0, 255, 0},   {255, 255, 0},
                                          {0, 0, 255},     {255, 0, 255}, {0, 255, 255}, {255, 255, 255}}};
  return p;
}

namespace {
// Packs a colour as 0xRRGGBB; equal keys mean equal colours, and exact_ is ordered by this number.
uint32_t key(Rgb c) { return (uint32_t(c.r) << 16) | (uint32_t(c.g) << 8) | c.b; }

// Gives 0 to 32767. (255, 128, 8) has the top bits 31, 16 and 1, hence 31744 + 512 + 1 = 32257.
size_t cellOf(Rgb c) { return (size_t(c.r >> 3) << 10) | (size_t(c.g >> 3) << 5) | size_t(c.b >> 3); }
} // namespace

// Entries past 255 are ignored because entry numbers are held in 8 bits.
PaletteMap::PaletteMap(std::span<const Rgb> palette)
    : palette_(palette.begin(), palette.end()), cache_(32768, 0), hasExact_(32768, 0) {
  for (size_t i = 0; i < palette_.size() && i < 256; ++i) {
    exact_.emplace_back(key(palette_[i]), uint8_t(i));
    hasExact_[cellOf(palette_[i])] = 1;
    byGreen_.push_back(uint8_t(i));
  }
  // Stability keeps duplicate colours in palette order, so the lower_bound in nearest lands on the
  // lowest-numbered one.
  std::stable_sort(exact_.begin(), exact_.end(), [](auto &a, auto &b) { return a.first < b.first; });
  std::stable_sort(byGreen_.begin(), byGreen_.end(),
                   [this](uint8_t a, uint8_t b) { return palette_[a].g < palette_[b].g; });
  for (uint8_t i : byGreen_)
    greens_.push_back(palette_[i].g);
}

uint8_t PaletteMap::search(Rgb c) const {
  // The entry of least distance, the lowest-numbered of equals.
  int best = 0;
  // Above the largest possible distance, 9 * 255 * 255 = 585225, so the first entry considered
  // always replaces it.
  int bestDist = 1 << 30;
  auto consider = [&](size_t at) {
    const int i = byGreen_[at];
    const int dr = int(c.r) - palette_[size_t(i)].r, dg = int(c.g) - palette_[size_t(i)].g,
              db = int(c.b) - palette_[size_t(i)].b;
    const int dist = 2 * dr * dr + 4 * dg * dg + db * db * 3;
    // Entries arrive in order of green rather than number, so ties have to be settled here.
    if (dist < bestDist || (dist == bestDist && i < best)) {
      bestDist = dist;
      best = i;
    }
  };
  const size_t n = byGreen_.size();
  size_t up = size_t(std::lower_bound(greens_.begin(), greens_.end(), c.g) - greens_.begin());
  size_t down = up;  // entries below `down` are still to be tried
  while (up < n || down > 0) {
    if (up < n) {
      const int dg = int(greens_[up]) - c.g;
      // Green's share alone is a lower bound for the distance. The test is strict so that an entry
      // that could still tie is looked at.
      if (4 * dg * dg > bestDist)
        up = n;
      else
        consider(up++);
    }
    if (down > 0) {
      const int dg = int(c.g) - greens_[down - 1];
      if (4 * dg * dg > bestDist)
        down = 0;
      else
        consider(--down);
    }
  }
  return uint8_t(best);
}

// The exact match has to come before the cache, whose answer belongs to the cell's centre and not
// to the colour asked for.
uint8_t PaletteMap::nearest(Rgb c) {
  const size_t cell = cellOf(c);
  // Only the few cells that hold a palette colour need the exact search.
  if (hasExact_[cell]) {
    const uint32_t k = key(c);
    auto it = std::lower_bound(exact_.begin(), exact_.end(), k, [](auto &e, uint32_t v) { return e.first < v; });
    if (it != exact_.end() && it->first == k)
      return it->second;
  }
  if (cache_[cell] == 0) {
    // Searching from the centre makes the answer independent of which colour of the cell came
    // first; a channel of 201 becomes 204.
    const Rgb centre{uint8_t((c.r & 0xF8) | 4), uint8_t((c.g & 0xF8) | 4), uint8_t((c.b & 0xF8) | 4)};
    cache_[cell] = int16_t(search(centre) + 1);
  }
  return uint8_t(cache_[cell] - 1);
}

} // namespace zevimg::ops
