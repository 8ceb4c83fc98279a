#include "box_reduce.h"

#include <algorithm>

namespace zevimg {

std::vector<Rgb> fullPalette(const Dib &d) {
  std::vector<Rgb> palette = d.palette;
  if (d.bits <= 8)
    palette.resize(size_t(1) << d.bits);
  return palette;
}

const uint8_t *bgrRow(const Dib &d, int32_t y, const std::vector<Rgb> &palette, std::vector<uint8_t> &buffer) {
  if (d.bits == 24)
    return d.rowTop(y);
  buffer.resize(static_cast<size_t>(d.width) * 3);
  for (int32_t x = 0; x < d.width; ++x) {
    const Rgb c = palette[d.index(x, y)];
    buffer[3 * size_t(x)] = c.b;
    buffer[3 * size_t(x) + 1] = c.g;
    buffer[3 * size_t(x) + 2] = c.r;
  }
  return buffer.data();
}

QImage asImage(const Dib &d) {
  QImage image(d.width, d.height, QImage::Format_RGB32);
  if (image.isNull())
    return image;
  const std::vector<Rgb> palette = fullPalette(d);
  std::vector<uint8_t> buffer;
  for (int32_t y = 0; y < d.height; ++y) {
    const uint8_t *p = bgrRow(d, y, palette, buffer);
    auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
    for (int32_t x = 0; x < d.width; ++x)
      line[x] = qRgb(p[3 * x + 2], p[3 * x + 1], p[3 * x]);
  }
  return image;
}

namespace {

// Adds the bytes of one row to the column sums (one per byte of the row).
// A plain loop over whole rows, which the compiler turns into vector adds.
template <class Sum> void addRow(const uint8_t *__restrict row, Sum *__restrict sums, size_t n) {
  for (size_t i = 0; i < n; ++i)
    sums[i] = static_cast<Sum>(sums[i] + row[i]);
}

// The band's boxes from its column sums: the columns of each box added
// (64 bits: a box of the largest pictures within the size limit can hold
// more than 2^32) and rounded to the average.
template <class Sum>
void writeBoxes(const Sum *sums, const Dib &d, int32_t f, uint64_t rows, QRgb *line, int32_t outW) {
  for (int32_t ox = 0; ox < outW; ++ox) {
    const int32_t x0 = ox * f, x1 = std::min(d.width, x0 + f);
    uint64_t b = 0, g = 0, r = 0;
    for (int32_t x = x0; x < x1; ++x) {
      b += sums[3 * size_t(x)];
      g += sums[3 * size_t(x) + 1];
      r += sums[3 * size_t(x) + 2];
    }
    const uint64_t n = rows * static_cast<uint64_t>(x1 - x0), half = n / 2;
    line[ox] = qRgb(int((r + half) / n), int((g + half) / n), int((b + half) / n));
  }
}

// One band of f rows at a time: the band's rows are added up into one sum
// per column and channel, then the columns of each box are added.
template <class Sum> QImage reduceByBands(const Dib &d, int32_t f) {
  const int32_t outW = (d.width + f - 1) / f, outH = (d.height + f - 1) / f;
  QImage image(outW, outH, QImage::Format_RGB32);
  if (image.isNull())
    return image;
  const std::vector<Rgb> palette = fullPalette(d);
  std::vector<uint8_t> buffer;
  const size_t rowBytes = static_cast<size_t>(d.width) * 3;
  std::vector<Sum> sums(rowBytes);
  for (int32_t oy = 0; oy < outH; ++oy) {
    std::fill(sums.begin(), sums.end(), Sum{0});
    const int32_t y0 = oy * f, y1 = std::min(d.height, y0 + f);
    for (int32_t y = y0; y < y1; ++y)
      addRow(bgrRow(d, y, palette, buffer), sums.data(), rowBytes);
    writeBoxes(sums.data(), d, f, static_cast<uint64_t>(y1 - y0),
               reinterpret_cast<QRgb *>(image.scanLine(oy)), outW);
  }
  return image;
}

} // namespace

QImage boxReduced(const Dib &d, int32_t f) {
  f = std::max<int32_t>(f, 1);
  // A column sum of f rows holds at most f x 255: 16 bits serve up to 257
  // rows, which covers every thumbnail of a picture of ordinary size.
  if (f <= 257)
    return reduceByBands<uint16_t>(d, f);
  return reduceByBands<uint32_t>(d, f);
}

} // namespace zevimg
