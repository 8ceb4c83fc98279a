/*
 * Draws synthetic pictures in memory, writes them to a directory as bitmaps, a JPEG and a
 * multi-page TIFF, then loads several of them back from disk into a newly created picture
 * database. MakeSamples drives it all: the picture files have to be written first, because
 * MakeDatabase reads them by path. Pixel content depends only on size, bit depth and seed, so
 * repeated runs draw the same images. Failures travel back as false, and the two outer functions
 * word the error text.
 */
#include "sample_data.h"

#include <QDir>
#include <QFile>

#include <algorithm>
#include <cstdlib>
#include <iterator>

#include <cstdint>
#include <string>
#include <vector>

#include <zev/objects/accucomp.h>
#include <zev/objects/bitmap_obj.h>
#include <zev/store/rez_file.h>
#include <zev/store/rez_session.h>
#include <zevimg/zevimg.h>

namespace zevshots {
namespace {

// A true-colour picture: a sky-to-field landscape with a sun, varied by `seed`.
std::vector<uint8_t> Landscape(int width, int height, int seed) {
  // Rows are packed B, G, R with no padding, so callers must pass a stride of exactly width * 3.
  std::vector<uint8_t> bgr(static_cast<size_t>(width) * 3 * static_cast<size_t>(height));
  const int horizon = height * 3 / 5;
  // The seed puts the sun between 2/8 and 6/8 of the width. For 160x120 with seed 1, the centre is
  // (60, 30) and the radius 13.
  const int sunX = width * (2 + seed % 5) / 8, sunY = height / 4, sunR = std::max(3, height / 9);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      uint8_t *p = &bgr[(static_cast<size_t>(y) * width + x) * 3];
      int r, g, b;
      if ((x - sunX) * (x - sunX) + (y - sunY) * (y - sunY) <= sunR * sunR) {
        r = 255, g = 220, b = 60;
      } else if (y < horizon) {
        r = 60 + 120 * y / horizon, g = 110 + 80 * y / horizon, b = 230 - seed * 9;
      } else {
        const int d = y - horizon;
        // The + 1 keeps the divisor above zero and the green above 90: at height 120 the last row
        // has d = 47, giving 150 - 57 = 93.
        r = 40 + (seed * 23) % 60 + ((x / 7 + d / 5) % 2) * 12, g = 150 - 60 * d / (height - horizon + 1), b = 40;
      }
      p[0] = static_cast<uint8_t>(std::clamp(b, 0, 255));
      p[1] = static_cast<uint8_t>(std::clamp(g, 0, 255));
      p[2] = static_cast<uint8_t>(std::clamp(r, 0, 255));
    }
  return bgr;
}

bool SaveTrueColour(const QString &path, int width, int height, int seed, int format) {
  const std::vector<uint8_t> bgr = Landscape(width, height, seed);
  const int16_t handle = zevimg_from_pixels(width, height, 24, bgr.data(), static_cast<size_t>(width) * 3, nullptr, 0);
  // A negative handle means no image was created, so there is nothing to delete on this path.
  if (handle < 0)
    return false;
  const bool ok = zevimg_save(handle, QFile::encodeName(path).constData(), format) == 0;
  // The handle is released whether or not the save worked, so the result is kept in ok first.
  zevimg_delete(handle);
  return ok;
}

// A 256-colour picture (rings through a warm palette) or a black-and-white
// one (a checked pattern with a diagonal band).
bool SavePalette(const QString &path, int width, int height, int bits) {
  // bits must be 8 or 1, since the drawing loop below packs any depth other than 8 as one bit per
  // pixel.
  const int colours = 1 << bits;
  std::vector<ZevImgColor> palette(static_cast<size_t>(colours));
  for (int i = 0; i < colours; ++i) {
    const auto v = static_cast<uint8_t>(i * 255 / (colours - 1));
    palette[static_cast<size_t>(i)] = bits == 1 ? ZevImgColor{v, v, v, 0}
                                                : ZevImgColor{static_cast<uint8_t>(255 - v), static_cast<uint8_t>(v / 2), v, 0};
  }
  // One-bit rows round up to whole bytes: 128 pixels take 16 bytes, 129 would take 17.
  const size_t stride = bits == 8 ? static_cast<size_t>(width) : static_cast<size_t>((width + 7) / 8);
  std::vector<uint8_t> pixels(stride * static_cast<size_t>(height), 0);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      if (bits == 8) {
        const int dx = x - width / 2, dy = y - height / 2;
        // Narrowing to a byte wraps the value and so repeats the palette. In the corner of a
        // 128x96 picture, 6400 / 24 = 266 becomes index 10.
        pixels[static_cast<size_t>(y) * stride + static_cast<size_t>(x)] =
            static_cast<uint8_t>((dx * dx + dy * dy) / 24);
      } else if (((x / 8 + y / 8) % 2) != 0 || std::abs(x - y) < 4) {
        // The leftmost pixel is the highest bit: x = 10 sets 0x20 in byte 1 of the row.
        pixels[static_cast<size_t>(y) * stride + static_cast<size_t>(x / 8)] |= static_cast<uint8_t>(0x80 >> (x % 8));
      }
    }
  const int16_t handle = zevimg_from_pixels(width, height, bits, pixels.data(), stride, palette.data(), colours);
  if (handle < 0)
    return false;
  const bool ok = zevimg_save(handle, QFile::encodeName(path).constData(), ZEVIMG_DIB) == 0;
  zevimg_delete(handle);
  return ok;
}

// An uncompressed little-endian RGB TIFF with one directory per page.
bool SaveMultiPageTiff(const QString &path, const std::vector<std::pair<int, int>> &sizes) {
  // The last four bytes are a placeholder for the offset of the first directory, patched once that
  // offset is known.
  std::vector<uint8_t> out{'I', 'I', 42, 0, 0, 0, 0, 0};
  auto put16 = [&out](uint32_t v) {
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
  };
  auto put32 = [&out](uint32_t v) {
    for (int i = 0; i < 4; ++i)
      out.push_back(static_cast<uint8_t>(v >> (8 * i)));
  };
  auto patch32 = [&out](size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i)
      out[at + static_cast<size_t>(i)] = static_cast<uint8_t>(v >> (8 * i));
  };
  // Position of the link still waiting for a directory offset: first the header's, later the one
  // closing the previous page's directory.
  size_t nextLink = 4;
  int seed = 0;
  for (const auto &[width, height] : sizes) {
    const std::vector<uint8_t> bgr = Landscape(width, height, seed += 3);
    const auto pixelsAt = static_cast<uint32_t>(out.size());
    for (size_t i = 0; i < bgr.size(); i += 3) {  // TIFF keeps R, G, B
      out.push_back(bgr[i + 2]);
      out.push_back(bgr[i + 1]);
      out.push_back(bgr[i]);
    }
    const auto bitsAt = static_cast<uint32_t>(out.size());
    put16(8), put16(8), put16(8);
    // TIFF wants directories to start on an even offset, and a page with an odd pixel count would
    // leave an odd one.
    if (out.size() % 2)
      out.push_back(0);
    patch32(nextLink, static_cast<uint32_t>(out.size()));
    const struct {
      uint16_t tag, type;
      // TIFF requires the entries in ascending tag order. Each page is a single strip, so 278
      // repeats the height and 279 is the full pixel size.
      uint32_t count, value;
    } entries[] = {
        {256, 4, 1, static_cast<uint32_t>(width)},  {257, 4, 1, static_cast<uint32_t>(height)},
        {258, 3, 3, bitsAt},                        {259, 3, 1, 1},
        {262, 3, 1, 2},                             {273, 4, 1, pixelsAt},
        {277, 3, 1, 3},                             {278, 4, 1, static_cast<uint32_t>(height)},
        {279, 4, 1, static_cast<uint32_t>(bgr.size())}, {284, 3, 1, 1},
    };
    put16(static_cast<uint32_t>(std::size(entries)));
    for (const auto &e : entries) {
      put16(e.tag), put16(e.type), put32(e.count);
      // A lone 16-bit value sits in the first half of the four-byte field. The three values of tag
      // 258 need six bytes, so that entry holds the offset bitsAt instead.
      if (e.type == 3 && e.count == 1)
        put16(e.value), put16(0);
      else
        put32(e.value);
    }
    nextLink = out.size();
    // Zero ends the chain; the next page overwrites it, so only the last page keeps it.
    put32(0);
  }
  QFile file(path);
  return file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
         file.write(reinterpret_cast<const char *>(out.data()), static_cast<qint64>(out.size())) ==
             static_cast<qint64>(out.size());
}

struct Stored {
  QString path, key;
  uint8_t method;
  const char *note;
};

bool MakeDatabase(const QString &database, const std::vector<Stored> &entries, QString &error) {
  // OpenRezFile takes no path, so the database path has to be set before it is called.
  zev::SetDatabasePath(QFile::encodeName(database).toStdString());
  if (!zev::OpenRezFile(zev::TSafeStream::Mode::Create)) {
    error = QStringLiteral("cannot create %1").arg(database);
    return false;
  }
  bool ok = true;
  for (const Stored &s : entries) {
    const std::string path = QFile::encodeName(s.path).toStdString();
    zev::TBitmapObj object(path);
    // Only page 0 is requested, also for the multi-page TIFF.
    if (object.LoadPage(path, 0, false) != 1) {
      error = QStringLiteral("cannot load %1").arg(s.path);
      ok = false;
      // Leaves the loop rather than returning, so the database opened above is still flushed and
      // closed.
      break;
    }
    object.ImageName = s.key.toStdString();
    object.Method = s.method;
    object.Note = s.note;
    if (!zev::AccuComp(object, true) || !zev::CurrentRezFile()->Put(object, object.ImageName)) {
      error = QStringLiteral("cannot store %1").arg(s.path);
      ok = false;
      break;
    }
  }
  // The call stands left of && so that it runs even after an entry has failed; the close below
  // follows the same pattern.
  ok = zev::CurrentRezFile()->Flush() && ok;
  return zev::CloseRezFile() && ok;
}

}  // namespace

bool MakeSamples(const QString &directory, SampleSet &out, QString &error) {
  const QDir dir(directory);
  auto at = [&dir](const char *name) { return dir.filePath(QString::fromLatin1(name)); };
  out = SampleSet{};
  out.palette = at("sunrise-256.bmp");
  out.multiPage = at("scan-3-pages.tif");
  out.photo = at("harbour.jpg");
  const QString trueColour = at("meadow.bmp"), mono = at("fax-cover.bmp");
  // The chain stops at the first picture that fails, and the large ones are then skipped too.
  bool ok = SaveTrueColour(trueColour, 160, 120, 1, ZEVIMG_DIB) && SavePalette(out.palette, 128, 96, 8) &&
            SavePalette(mono, 128, 96, 1) && SaveMultiPageTiff(out.multiPage, {{120, 90}, {90, 120}, {140, 80}}) &&
            SaveTrueColour(out.photo, 200, 150, 4, ZEVIMG_JPEG);
  // These go into out.large only, not into out.pictures or the database. Seeds 7 to 9 move the sun
  // to x = 800, 1000 and 1200.
  for (int i = 0; ok && i < 3; ++i) {
    const QString big = dir.filePath(QStringLiteral("panorama-%1.bmp").arg(i + 1));
    ok = SaveTrueColour(big, 1600, 1200, 7 + i, ZEVIMG_DIB);
    out.large << big;
  }
  if (!ok) {
    error = QStringLiteral("cannot write the sample pictures into %1").arg(directory);
    return false;
  }
  out.pictures = {trueColour, out.palette, mono, out.multiPage, out.photo};
  out.database = at("samples.BIF");
  return MakeDatabase(out.database,
                      {{trueColour, "Meadow", zev::kMethodLzw, "Spring meadow behind the house."},
                       {out.palette, "Sunrise", zev::kMethodNone, ""},
                       {mono, "Fax cover", zev::kMethodLzw, "Cover sheet for the office fax."},
                       {out.multiPage, "Scan", zev::kMethodLzw, ""},
                       {out.photo, "Harbour", zev::kMethodLzw, "Harbour at dusk."}},
                      error);
}

}  // namespace zevshots
