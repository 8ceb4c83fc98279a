/*
 * Builds benchmark input in memory: syllable text, two BMP pictures and random bytes. Each
 * generator seeds its own engine with a fixed number and shares no state with the others, so
 * repeated runs of one build get equal data whatever the order of calls. Both picture makers first
 * let bmpHeader size and zero the whole buffer, then write pixels from the offset it returns.
 */
#include "corpora.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <string>

namespace lh5bench {
namespace {

// Low byte first, as BMP wants, whatever the byte order of the host. The vector must already reach
// past at + 1, since nothing here grows it.
void put16(std::vector<uint8_t> &v, size_t at, uint32_t x) {
  v[at] = static_cast<uint8_t>(x);
  v[at + 1] = static_cast<uint8_t>(x >> 8);
}
void put32(std::vector<uint8_t> &v, size_t at, uint32_t x) {
  put16(v, at, x & 0xFFFF);
  put16(v, at + 2, x >> 16);
}

// File and info headers of a bottom-up BMP; returns the offset of the bits.
size_t bmpHeader(std::vector<uint8_t> &v, int width, int height, int bits, size_t rowBytes) {
  // Four bytes per palette entry: 1 bit gives 8 bytes and an offset of 62, 24 bits gives no
  // palette and an offset of 54.
  const size_t palette = bits <= 8 ? (size_t{1} << bits) * 4 : 0;
  const size_t offset = 14 + 40 + palette;
  // Header fields not written below rely on this zero fill, among them compression, where 0 means
  // uncompressed.
  v.assign(offset + rowBytes * static_cast<size_t>(height), 0);
  v[0] = 'B';
  v[1] = 'M';
  put32(v, 2, static_cast<uint32_t>(v.size()));
  put32(v, 10, static_cast<uint32_t>(offset));
  put32(v, 14, 40);
  put32(v, 18, static_cast<uint32_t>(width));
  put32(v, 22, static_cast<uint32_t>(height));
  put16(v, 26, 1);
  put16(v, 28, static_cast<uint32_t>(bits));
  put32(v, 34, static_cast<uint32_t>(rowBytes * static_cast<size_t>(height)));
  put32(v, 38, 11811);  // 300 dpi
  put32(v, 42, 11811);
  if (bits == 1) {  // black and white
    // Entry 0 stays black and entry 1 becomes white, so a set bit is a white pixel.
    std::memset(&v[54 + 4], 0xFF, 3);
  }
  return offset;
}

}  // namespace

std::vector<uint8_t> englishText(size_t bytes) {
  // A vocabulary of syllable words drawn with Zipf frequencies, in
  // sentences with capitals, commas and line breaks near 72 columns.
  std::mt19937 rng(1);
  static const char *syl[] = {"th", "e", "an", "in", "er", "re", "on", "at", "en", "nd",
                              "ti", "es", "or", "te", "of", "ed", "is", "it", "al", "ar",
                              "st", "to", "nt", "ng", "se", "ha", "as", "ou", "io", "le",
                              "ve", "co", "me", "de", "hi", "ri", "ro", "ic", "ne", "ea"};
  std::vector<std::string> words;
  for (int i = 0; i < 3000; ++i) {
    std::string w;
    // The first 201 words get one to three pieces and the later ones two to four, so the words
    // drawn most often tend to be short.
    int n = 1 + static_cast<int>(rng() % 3) + (i > 200 ? 1 : 0);
    for (int k = 0; k < n; ++k)
      w += syl[rng() % 40];
    words.push_back(w);
  }
  std::vector<double> weights(words.size());
  for (size_t i = 0; i < weights.size(); ++i)
    weights[i] = 1.0 / static_cast<double>(i + 1);
  std::discrete_distribution<size_t> pick(weights.begin(), weights.end());
  std::string text;
  text.reserve(bytes + 100);
  size_t column = 0;
  bool start = true;
  while (text.size() < bytes) {
    std::string w = words[pick(rng)];
    if (start)
      w[0] = static_cast<char>(w[0] - 'a' + 'A');
    start = false;
    unsigned r = rng() % 100;
    if (r < 8) {
      w += '.';
      start = true;
    } else if (r < 14) {
      w += ',';
    }
    // The 1 is for the space: at column 66 a word of 5 still fits (72), one of 6 goes to a new
    // line. The line break takes the place of the space.
    if (column + w.size() + 1 > 72) {
      text += '\n';
      column = 0;
    } else if (column > 0) {
      text += ' ';
      ++column;
    }
    text += w;
    column += w.size();
  }
  // The loop overshoots by part of a word, so the text is cut to the exact size and may end inside
  // one.
  text.resize(bytes);
  return {text.begin(), text.end()};
}

std::vector<uint8_t> photoBmp(int width, int height) {
  // Smooth shapes and gradients with sensor noise: little exact repetition.
  const size_t row = (static_cast<size_t>(width) * 3 + 3) & ~size_t{3};
  std::vector<uint8_t> v;
  size_t bits = bmpHeader(v, width, height, 24, row);
  std::mt19937 rng(2);
  std::normal_distribution<double> noise(0.0, 2.5);
  for (int y = 0; y < height; ++y) {
    // Rows are stored from the bottom up, so y = 0 is the lowest line of the picture.
    uint8_t *p = &v[bits + row * static_cast<size_t>(y)];
    for (int x = 0; x < width; ++x) {
      double fx = x / static_cast<double>(width), fy = y / static_cast<double>(height);
      double sky = 180 + 60 * fy;
      double hill = std::sin(fx * 9.0 + std::sin(fy * 4.0)) * 40 + 90 * fy;
      double ball = std::exp(-((fx - 0.6) * (fx - 0.6) + (fy - 0.4) * (fy - 0.4)) * 40.0) * 120;
      // In the order blue, green, red, as a 24-bit BMP stores them.
      double base[3] = {sky - hill + ball, 120 + hill * 0.8 + ball * 0.3, 90 + hill * 0.5 - ball * 0.2};
      for (int c = 0; c < 3; ++c) {
        double value = base[c] + noise(rng);
        // Clamping must come before the cast, because converting an out-of-range double is
        // undefined. At the centre of the ball blue reaches about 283 and is held at 255.
        p[x * 3 + c] = static_cast<uint8_t>(std::clamp(value, 0.0, 255.0));
      }
    }
  }
  return v;
}

std::vector<uint8_t> scannedPageBmp(int width, int height) {
  // A white page with lines of dark glyph-like blobs and a little speckle.
  const size_t row = ((static_cast<size_t>(width) + 31) / 32) * 4;
  std::vector<uint8_t> v;
  size_t bits = bmpHeader(v, width, height, 1, row);
  // Starts all white, row padding included; black() only clears bits.
  std::memset(&v[bits], 0xFF, row * static_cast<size_t>(height));
  std::mt19937 rng(3);
  auto black = [&](int x, int y) {
    if (x < 0 || y < 0 || x >= width || y >= height)
      return;
    // Flips y, since callers count from the top, and takes the leftmost pixel from the highest
    // bit: x = 10 clears 0x20 in byte 1.
    v[bits + row * static_cast<size_t>(height - 1 - y) + static_cast<size_t>(x / 8)] &=
        static_cast<uint8_t>(~(0x80u >> (x % 8)));
  };
  const int margin = width / 10, lineHeight = 50, glyph = 22;
  for (int base = margin; base + lineHeight < height - margin; base += lineHeight) {
    int x = margin;
    while (x < width - margin) {
      int w = 8 + static_cast<int>(rng() % 14);
      if (rng() % 6 == 0) {
        x += 18;  // a space
        continue;
      }
      unsigned shape = rng();
      for (int gy = 0; gy < glyph; ++gy)
        for (int gx = 0; gx < w; ++gx) {
          // The low five bits of shape switch on the left, top, bottom, right and diagonal
          // strokes; 7 gives left, top and bottom, much like a C.
          bool stroke = (gx < 3 && (shape & 1)) || (gy < 3 && (shape & 2)) ||
                        (gy > glyph - 4 && (shape & 4)) || (gx > w - 4 && (shape & 8)) ||
                        (std::abs(gx - gy * w / glyph) < 2 && (shape & 16));
          if (stroke)
            black(x + gx, base + gy);
        }
      x += w + 4;
    }
  }
  for (int i = 0; i < width * height / 2000; ++i)
    black(static_cast<int>(rng() % static_cast<unsigned>(width)),
          static_cast<int>(rng() % static_cast<unsigned>(height)));
  return v;
}

std::vector<uint8_t> randomBytes(size_t bytes) {
  std::mt19937_64 rng(4);
  std::vector<uint8_t> v(bytes);
  // Fills whole groups of eight; a remainder of up to seven bytes would stay zero.
  for (size_t i = 0; i + 8 <= bytes; i += 8) {
    uint64_t x = rng();
    std::memcpy(&v[i], &x, 8);
  }
  return v;
}

}  // namespace lh5bench
