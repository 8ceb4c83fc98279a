// Writes the seed corpus of entry_fuzzer: small picture entries packed with
// each method and depth, and an entry without a picture.
#include "zev/objects/accucomp.h"
#include "zev/objects/bitmap_obj.h"
#include "zev/store/stream.h"

#include <zevimg/zevimg.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

// Takes each picture from raw pixels through a BMP file into an entry, packs it and stores the
// record. Any failure ends with 1, wrong usage with 2. The seed directory must already exist, as
// nothing here creates it.
int main(int argc, char **argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <seed directory>\n", argv[0]);
    return 2;
  }
  const std::filesystem::path out = argv[1];
  // The process number keeps simultaneous runs out of each other's scratch files.
  const std::filesystem::path scratch =
      std::filesystem::temp_directory_path() / ("zev-entry-seeds-" + std::to_string(::getpid()));
  std::filesystem::create_directories(scratch);
  ::setenv("ZEVPIX_SCRATCH_DIR", scratch.c_str(), 1);
  int written = 0;
  for (int bits : {1, 8, 24}) {
    for (uint8_t method : {2, 3, 4}) {
      // Pictures are 16 x 12. At 1 bit only the first 24 of the 192 bytes are used, two per row.
      std::vector<uint8_t> pixels(bits == 24 ? 16 * 3 * 12 : 16 * 12);
      for (size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = static_cast<uint8_t>(bits == 1 ? (i % 3 == 0 ? 0xAA : 0x55) : i * 5);
      std::vector<ZevImgColor> palette;
      for (int c = 0; c < (bits <= 8 ? 1 << bits : 0); ++c)
        palette.push_back({static_cast<uint8_t>(c), static_cast<uint8_t>(c), static_cast<uint8_t>(c), 0});
      // The grey ramp above would give two almost identical blacks for 1 bit, so real black and
      // white replace it.
      if (bits == 1)
        palette = {{0, 0, 0, 0}, {255, 255, 255, 0}};
      const size_t stride = bits == 24 ? 48 : bits == 8 ? 16 : 2;
      const int16_t h = zevimg_from_pixels(16, 12, bits, pixels.data(), stride,
                                           palette.empty() ? nullptr : palette.data(),
                                           static_cast<int>(palette.size()));
      const std::string file = (scratch / "seed.bmp").string();
      if (h < 0 || zevimg_save(h, file.c_str(), ZEVIMG_DIB) < 0)
        return 1;
      zevimg_delete(h);
      zev::TBitmapObj entry(file);
      if (entry.LoadPage(file, 0, false) != 1)
        return 1;
      // The method has to be chosen before the entry is packed.
      entry.Method = method;
      entry.Note = "seed";
      if (!entry.AccuComp(true))
        return 1;
      zev::TMemStream s;
      entry.Store(s);
      std::ofstream(out / ("entry-" + std::to_string(bits) + "-" + std::to_string(method)), std::ios::binary)
          .write(reinterpret_cast<const char *>(s.Bytes().data()), static_cast<std::streamsize>(s.Bytes().size()));
      ++written;
    }
  }
  // An entry that never loaded a picture; the count printed below adds it to the nine packed ones.
  zev::TBitmapObj empty;
  zev::TMemStream s;
  empty.Store(s);
  std::ofstream(out / "entry-empty", std::ios::binary)
      .write(reinterpret_cast<const char *>(s.Bytes().data()), static_cast<std::streamsize>(s.Bytes().size()));
  std::filesystem::remove_all(scratch);
  std::printf("%d seeds written\n", written + 1);
  return 0;
}
