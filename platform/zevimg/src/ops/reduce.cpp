// Colour reductions: grey, three kinds of black and white, the 16-colour
// ordered dither, and 256-colour palettes by popularity, median cut and
// median cut with error diffusion.
#include "ops.h"

#include "ops_common.h"

#include <algorithm>
#include <array>
#include <new>
#include <unordered_map>

namespace zevimg::ops {
namespace {

// Holds each of 0 to 63 once, so every step in brightness turns on further pixels spread over the
// 8 x 8 tile.
constexpr uint8_t kBayer8[8][8] = {{0, 32, 8, 40, 2, 34, 10, 42},  {48, 16, 56, 24, 50, 18, 58, 26},
                                   {12, 44, 4, 36, 14, 46, 6, 38},  {60, 28, 52, 20, 62, 30, 54, 22},
                                   {3, 35, 11, 43, 1, 33, 9, 41},   {51, 19, 59, 27, 49, 17, 57, 25},
                                   {15, 47, 7, 39, 13, 45, 5, 37},  {63, 31, 55, 23, 61, 29, 53, 21}};

// Clustered-dot screen: dots grow from the cell's centre.
constexpr uint8_t kCluster4[4][4] = {{12, 5, 6, 13}, {4, 0, 1, 7}, {11, 3, 2, 8}, {15, 10, 9, 14}};

// Entry 0 is black and the new picture is zero-filled, so callers only need to set the white
// pixels to 1.
int makeMono(const Dib &in, Dib &d) {
  if (int rc = blank(in, in.width, in.height, 1, d); rc < 0)
    return rc;
  d.palette = {Rgb{0, 0, 0}, Rgb{255, 255, 255}};
  return kOk;
}

// Luminance of every pixel, top row first.
int lumaPlane(const Dib &in, std::vector<uint8_t> &out) {
  try {
    out.resize(size_t(in.width) * size_t(in.height));
  } catch (const std::bad_alloc &) {
    return kOutOfMemory;
  }
  for (int32_t y = 0; y < in.height; ++y)
    for (int32_t x = 0; x < in.width; ++x)
      out[size_t(y) * size_t(in.width) + size_t(x)] = luma(in.color(x, y));
  return kOk;
}

// The predicate receives the luminance and the position counted from the top left, and answers
// whether the pixel is white. The result is moved to out only when complete.
template <typename Threshold>
int ordered(const Dib &in, Dib &out, Threshold white) {
  Dib d;
  if (int rc = makeMono(in, d); rc < 0)
    return rc;
  for (int32_t y = 0; y < in.height; ++y)
    for (int32_t x = 0; x < in.width; ++x)
      if (white(luma(in.color(x, y)), x, y))
        d.setIndex(x, y, 1);
  out = std::move(d);
  return kOk;
}

// The picture's colours when there are 256 or fewer, in order of first
// appearance; false when there are more.
bool fewColors(const Dib &in, std::vector<Rgb> &colors) {
  // For palette pictures the colours come in entry order, not in order of appearance, and the
  // answer is always true, since an 8-bit index cannot name more than 256 entries.
  colors.clear();
  if (in.bits != 24) {
    // Palette pictures: the entries actually used.
    std::array<bool, 256> used{};
    for (int32_t y = 0; y < in.height; ++y)
      for (int32_t x = 0; x < in.width; ++x)
        used[in.index(x, y)] = true;
    std::unordered_map<uint32_t, bool> seen;
    for (size_t i = 0; i < 256; ++i) {
      if (!used[i])
        continue;
      // An index past the end of the palette counts as black.
      const Rgb c = i < in.palette.size() ? in.palette[i] : Rgb{};
      // Entries that repeat a colour are listed once.
      if (seen.emplace((uint32_t(c.r) << 16) | (uint32_t(c.g) << 8) | c.b, true).second)
        colors.push_back(c);
    }
    return true;
  }
  std::unordered_map<uint32_t, bool> seen;
  seen.reserve(512);
  for (int32_t y = 0; y < in.height; ++y) {
    const uint8_t *row = in.rowTop(y);
    for (int32_t x = 0; x < in.width; ++x) {
      const uint8_t *p = row + 3 * size_t(x);
      if (seen.emplace((uint32_t(p[2]) << 16) | (uint32_t(p[1]) << 8) | p[0], true).second) {
        // Reached only for a colour not seen before, so exactly 256 colours still pass and the
        // 257th ends the scan. The list then holds the first 256, which callers must discard.
        if (colors.size() == 256)
          return false;
        colors.push_back(Rgb{p[2], p[1], p[0]});
      }
    }
  }
  return true;
}

// Stops at the first pixel whose channels differ; a picture without pixels counts as grey.
bool allGrey(const Dib &in) {
  if (in.bits == 24) {
    for (int32_t y = 0; y < in.height; ++y) {
      const uint8_t *p = in.rowTop(y);
      for (int32_t x = 0; x < in.width; ++x, p += 3)
        if (p[0] != p[1] || p[1] != p[2])
          return false;
    }
    return true;
  }
  for (int32_t y = 0; y < in.height; ++y)
    for (int32_t x = 0; x < in.width; ++x) {
      const Rgb c = in.color(x, y);
      if (c.r != c.g || c.g != c.b)
        return false;
    }
  return true;
}

// An 8-bit picture of `in` over `palette`, each pixel its nearest entry.
int mapOnto(const Dib &in, std::span<const Rgb> palette, Dib &out) {
  Dib d;
  if (int rc = blank(in, in.width, in.height, 8, d); rc < 0)
    return rc;
  d.palette.assign(palette.begin(), palette.end());
  // The map lives for the whole picture, so a colour cell searched once is answered from the cache
  // in all later rows.
  PaletteMap map(palette);
  for (int32_t y = 0; y < in.height; ++y) {
    uint8_t *row = d.rowTop(y);
    if (in.bits == 24) {
      const uint8_t *p = in.rowTop(y);
      for (int32_t x = 0; x < in.width; ++x, p += 3)
        row[x] = map.nearest(Rgb{p[2], p[1], p[0]});
    } else {
      for (int32_t x = 0; x < in.width; ++x)
        row[x] = map.nearest(in.color(x, y));
    }
  }
  out = std::move(d);
  return kOk;
}

// Entry i is grey i, which lets grayscale store a luminance directly as the pixel's index.
std::vector<Rgb> greyRamp() {
  std::vector<Rgb> p(256);
  for (size_t i = 0; i < 256; ++i)
    p[i] = Rgb{uint8_t(i), uint8_t(i), uint8_t(i)};
  return p;
}

// Colour cells of 5 bits a channel with their pixel counts and sums.
struct Cell {
  uint32_t count = 0;
  // 64 bits because sums of up to 255 a pixel would pass 32 bits at about 16.8 million pixels in
  // one cell.
  uint64_t r = 0, g = 0, b = 0;
  Rgb mean() const {
    // Adding half the count rounds to nearest: a sum of 10 over 4 pixels gives (10 + 2) / 4 = 3.
    // An empty cell gives black instead of dividing by zero.
    return count ? Rgb{uint8_t((r + count / 2) / count), uint8_t((g + count / 2) / count), uint8_t((b + count / 2) / count)}
                 : Rgb{};
  }
};

int histogram(const Dib &in, std::vector<Cell> &cells) {
  try {
    cells.assign(32768, Cell{});
  } catch (const std::bad_alloc &) {
    return kOutOfMemory;
  }
  auto add = [&cells](Rgb c) {
    // Red sits in the top five bits, then green, then blue; the channel lambda in medianCutPalette
    // unpacks the same layout.
    Cell &cell = cells[(size_t(c.r >> 3) << 10) | (size_t(c.g >> 3) << 5) | size_t(c.b >> 3)];
    ++cell.count;
    cell.r += c.r;
    cell.g += c.g;
    cell.b += c.b;
  };
  for (int32_t y = 0; y < in.height; ++y) {
    if (in.bits == 24) {
      const uint8_t *p = in.rowTop(y);
      for (int32_t x = 0; x < in.width; ++x, p += 3)
        add(Rgb{p[2], p[1], p[0]});
    } else {
      for (int32_t x = 0; x < in.width; ++x)
        add(in.color(x, y));
    }
  }
  return kOk;
}

// Median cut over the occupied cells: the box with the largest squared
// error about its mean (and more than one cell) is split at the pixel median
// of its longest side, until there are 256 boxes; each box gives its
// pixels' mean colour.
int medianCutPalette(const Dib &in, std::vector<Rgb> &palette) {
  // Every box is a range of the occupied list. Splitting reorders entries only inside the box's
  // own range, so the ranges of the other boxes stay valid.
  std::vector<Cell> cells;
  if (int rc = histogram(in, cells); rc < 0)
    return rc;
  struct Entry {
    uint16_t cell;
    uint32_t count;
  };
  std::vector<Entry> occupied;
  for (size_t i = 0; i < cells.size(); ++i)
    if (cells[i].count)
      occupied.push_back({uint16_t(i), cells[i].count});
  struct Box {
    size_t begin, end; // range in `occupied`
    uint64_t pixels;
    double error;
  };
  // Axis 0, 1, 2 is red, green, blue, found by shifts of 10, 5 and 0.
  auto channel = [](uint16_t cell, int axis) { return (cell >> (10 - 5 * axis)) & 31; };
  // The error is the sum of count times squared cell mean, less the squared channel sums over the
  // pixel count. Two single pixels with red 10 and 20 and nothing else give 500 - 900 / 2 = 50.
  // Spread inside a cell is not counted, as a cell cannot be split.
  auto makeBox = [&](size_t begin, size_t end) {
    Box box{begin, end, 0, 0};
    double sum[3] = {0, 0, 0}, sq = 0;
    for (size_t i = begin; i < end; ++i) {
      const Cell &c = cells[occupied[i].cell];
      box.pixels += c.count;
      sum[0] += double(c.r);
      sum[1] += double(c.g);
      sum[2] += double(c.b);
      const Rgb m = c.mean();
      sq += double(c.count) * (double(m.r) * m.r + double(m.g) * m.g + double(m.b) * m.b);
    }
    if (box.pixels)
      box.error = sq - (sum[0] * sum[0] + sum[1] * sum[1] + sum[2] * sum[2]) / double(box.pixels);
    return box;
  };
  std::vector<Box> boxes{makeBox(0, occupied.size())};
  while (boxes.size() < 256) {
    // The list's size stands for "none found yet"; single-cell boxes never replace it.
    size_t pick = boxes.size();
    for (size_t i = 0; i < boxes.size(); ++i)
      if (boxes[i].end - boxes[i].begin > 1 && (pick == boxes.size() || boxes[i].error > boxes[pick].error))
        pick = i;
    if (pick == boxes.size())
      break; // every box is a single cell
    // A copy, because the slot is overwritten below while the old range is still needed.
    const Box box = boxes[pick];
    int axis = 0, longest = -1;
    for (int a = 0; a < 3; ++a) {
      int lo = 31, hi = 0;
      for (size_t i = box.begin; i < box.end; ++i) {
        lo = std::min(lo, channel(occupied[i].cell, a));
        hi = std::max(hi, channel(occupied[i].cell, a));
      }
      // Strictly greater, so equal sides go to red before green before blue; starting from -1
      // makes sure an axis is chosen.
      if (hi - lo > longest) {
        longest = hi - lo;
        axis = a;
      }
    }
    std::sort(occupied.begin() + long(box.begin), occupied.begin() + long(box.end),
              [&](const Entry &x, const Entry &y) { return channel(x.cell, axis) < channel(y.cell, axis); });
    uint64_t half = 0;
    size_t split = box.begin;
    // Takes cells while they stay within half the pixels, and always leaves one for the right
    // side. Counts 5, 3, 2 allow 5: the first cell fits, the second would make 8, so the split
    // falls after the first.
    while (split < box.end - 1 && half + occupied[split].count <= box.pixels / 2)
      half += occupied[split++].count;
    // When the first cell alone exceeds half, as with counts 9 and 1, the left side would be empty
    // and the same box would be picked again for ever.
    if (split == box.begin)
      ++split;
    // The left part takes the old slot and the right part is appended, so each round adds exactly
    // one box.
    boxes[pick] = makeBox(box.begin, split);
    boxes.push_back(makeBox(split, box.end));
  }
  palette.clear();
  for (const Box &box : boxes) {
    Cell sum;
    for (size_t i = box.begin; i < box.end; ++i) {
      const Cell &c = cells[occupied[i].cell];
      sum.count += c.count;
      sum.r += c.r;
      sum.g += c.g;
      sum.b += c.b;
    }
    // A picture without pixels has one empty box, which adds no colour.
    if (sum.count)
      palette.push_back(sum.mean());
  }
  return kOk;
}

// The palette median cut gives: the exact colours when there are few, the
// grey ramp for grey pictures, the cut otherwise.
int reductionPalette(const Dib &in, std::vector<Rgb> &palette, bool &exact) {
  // On return, exact tells that every colour of the picture is in the palette, so diffusionColor
  // can skip the diffusion. Palette pictures always end at fewColors; the cut is reached only by
  // true-colour pictures with more than 256 colours.
  exact = true;
  // Tested before fewColors, so a true-colour grey picture gets the whole ramp even when it uses
  // only a few greys.
  if (in.bits == 24 && allGrey(in)) {
    palette = greyRamp();
    return kOk;
  }
  if (fewColors(in, palette))
    return kOk;
  exact = false;
  return medianCutPalette(in, palette);
}

} // namespace

int grayscale(const Dib &in, Dib &out) {
  Dib d;
  if (int rc = blank(in, in.width, in.height, 8, d); rc < 0)
    return rc;
  d.palette = greyRamp();
  for (int32_t y = 0; y < in.height; ++y) {
    uint8_t *row = d.rowTop(y);
    for (int32_t x = 0; x < in.width; ++x)
      row[x] = luma(in.color(x, y));
  }
  out = std::move(d);
  return kOk;
}

int bayerMono(const Dib &in, Dib &out) {
  // The thresholds run from 2 to 254 in steps of 4, so luminance 0 is black and 255 white at every
  // position. Table entry 32 gives 32 * 4 + 2 = 130.
  return ordered(in, out, [](uint8_t l, int32_t x, int32_t y) { return l >= kBayer8[y & 7][x & 7] * 4 + 2; });
}

int halftone(const Dib &in, Dib &out) {
  // Thresholds run from 247 for table entry 0 down to 7 for entry 15. The low entries in the
  // middle of the cell therefore turn black first as the picture darkens, and the black dot grows
  // outwards from there.
  return ordered(in, out, [](uint8_t l, int32_t x, int32_t y) { return l >= 255 - (kCluster4[y & 3][x & 3] * 16 + 8); });
}

// Floyd-Steinberg error diffusion to black and white.
int diffusionMono(const Dib &in, Dib &out) {
  std::vector<uint8_t> lum;
  if (int rc = lumaPlane(in, lum); rc < 0)
    return rc;
  Dib d;
  if (int rc = makeMono(in, d); rc < 0)
    return rc;
  const size_t w = size_t(in.width);
  // Errors are kept in sixteenths, with pixel x at slot x + 1. The spare slot at each end takes
  // what falls off the left and right edges, so the loop needs no edge tests.
  std::vector<int> cur(w + 2, 0), next(w + 2, 0);
  for (int32_t y = 0; y < in.height; ++y) {
    // After the swap this buffer still holds the errors of the row just finished.
    std::fill(next.begin(), next.end(), 0);
    for (size_t x = 0; x < w; ++x) {
      // With two pixels of luminance 100, the first becomes black and passes 100 * 7 = 700 to the
      // right; the second is then 100 + 700 / 16 = 143 and becomes white, with an error of -112.
      const int v = lum[size_t(y) * w + x] + cur[x + 1] / 16;
      const int q = v >= 128 ? 255 : 0;
      if (q)
        d.setIndex(int32_t(x), y, 1);
      const int e = v - q;
      cur[x + 2] += e * 7;
      next[x] += e * 3;
      next[x + 1] += e * 5;
      next[x + 2] += e;
    }
    std::swap(cur, next);
  }
  out = std::move(d);
  return kOk;
}

// Ordered dither onto the standard 16 colours: each channel is offset by the
// 4 x 4 Bayer threshold before the nearest colour is taken.
int bayer16(const Dib &in, Dib &out) {
  Dib d;
  if (int rc = blank(in, in.width, in.height, 4, d); rc < 0)
    return rc;
  const auto &pal = standard16();
  d.palette.assign(pal.begin(), pal.end());
  PaletteMap map(pal);
  for (int32_t y = 0; y < in.height; ++y)
    for (int32_t x = 0; x < in.width; ++x) {
      const Rgb c = in.color(x, y);
      // Threshold offset -60 .. 60, fading towards black and white so that
      // pure colours stay pure.
      const int off = (2 * (kBayer8[(y & 3) * 2][(x & 3) * 2] / 4) - 15) * 4;
      auto ch = [off](uint8_t v) {
        // At most 127, so dividing by 127 scales the offset between nothing and its full size.
        const int room = std::min<int>(v, 255 - v);
        return uint8_t(std::clamp(int(v) + off * room / 127, 0, 255));
      };
      d.setIndex(x, y, map.nearest(Rgb{ch(c.r), ch(c.g), ch(c.b)}));
    }
  out = std::move(d);
  return kOk;
}

// Median-cut palette with Floyd-Steinberg error diffusion in RGB.
int diffusionColor(const Dib &in, Dib &out) {
  std::vector<Rgb> palette;
  bool exact = false;
  if (int rc = reductionPalette(in, palette, exact); rc < 0)
    return rc;
  // Every pixel already has its own entry, so there is no error to spread.
  if (exact)
    return mapOnto(in, palette, out);
  Dib d;
  if (int rc = blank(in, in.width, in.height, 8, d); rc < 0)
    return rc;
  d.palette = palette;
  PaletteMap map(palette);
  const size_t w = size_t(in.width);
  // The layout of diffusionMono with three values a pixel, still with one spare pixel at each end.
  std::vector<int> cur(3 * (w + 2), 0), next(3 * (w + 2), 0);
  for (int32_t y = 0; y < in.height; ++y) {
    std::fill(next.begin(), next.end(), 0);
    uint8_t *row = d.rowTop(y);
    for (size_t x = 0; x < w; ++x) {
      const Rgb c = in.color(int32_t(x), y);
      int v[3] = {c.r + cur[3 * (x + 1)] / 16, c.g + cur[3 * (x + 1) + 1] / 16, c.b + cur[3 * (x + 1) + 2] / 16};
      // Clamped before the error is taken, so an error that no palette colour can absorb does not
      // build up from pixel to pixel, and the casts to 8 bits below cannot wrap.
      for (int &k : v)
        k = std::clamp(k, 0, 255);
      const uint8_t idx = map.nearest(Rgb{uint8_t(v[0]), uint8_t(v[1]), uint8_t(v[2])});
      row[x] = idx;
      const Rgb q = palette[idx];
      // Measured from the clamped value to the entry really chosen, so the diffusion also makes up
      // for the coarseness of the cached cell lookup.
      const int e[3] = {v[0] - q.r, v[1] - q.g, v[2] - q.b};
      for (int k = 0; k < 3; ++k) {
        cur[3 * (x + 2) + size_t(k)] += e[k] * 7;
        next[3 * x + size_t(k)] += e[k] * 3;
        next[3 * (x + 1) + size_t(k)] += e[k] * 5;
        next[3 * (x + 2) + size_t(k)] += e[k];
      }
    }
    std::swap(cur, next);
  }
  out = std::move(d);
  return kOk;
}

// Popularity: the 256 most frequent 5-5-5 colour cells, each by its mean.
int popular(const Dib &in, Dib &out) {
  std::vector<Rgb> palette;
  // With 256 colours or fewer the picture keeps them exactly and no counting is needed.
  if (fewColors(in, palette))
    return mapOnto(in, palette, out);
  std::vector<Cell> cells;
  if (int rc = histogram(in, cells); rc < 0)
    return rc;
  std::vector<uint16_t> order;
  for (size_t i = 0; i < cells.size(); ++i)
    if (cells[i].count)
      order.push_back(uint16_t(i));
  const size_t n = std::min<size_t>(256, order.size());
  // Only the first n places need to be in order; which of several equally frequent cells makes the
  // cut is left open.
  std::partial_sort(order.begin(), order.begin() + long(n), order.end(),
                    [&](uint16_t a, uint16_t b) { return cells[a].count > cells[b].count; });
  // Drops the colours fewColors had gathered before it gave up.
  palette.clear();
  for (size_t i = 0; i < n; ++i)
    palette.push_back(cells[order[i]].mean());
  return mapOnto(in, palette, out);
}

// The exact flag is not needed here: nearest returns the matching entry for colours in the
// palette, so both cases go through mapOnto.
int medianCut(const Dib &in, Dib &out) {
  std::vector<Rgb> palette;
  bool exact = false;
  if (int rc = reductionPalette(in, palette, exact); rc < 0)
    return rc;
  return mapOnto(in, palette, out);
}

} // namespace zevimg::ops
