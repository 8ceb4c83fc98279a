// The save bridge with the real image writer on headers as a stored entry
// may carry them: any header fields, any format code. The bits always cover
// what the header says (the caller's side of the contract); the bridge and
// the writer must never read beyond the header, its colour table or the
// bits, and never leave a file behind after a failure.
#include "save.h"

#include <zevimg/zevimg.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

int quiet(void *, const char *, const char *, unsigned) { return ZEV_IDOK; }
uint16_t noYield() { return 0; }
void noExit() {}

const zevsave::ImageWriter kWriter{zevimg_set_jpeg_factor, zevimg_write_rows};
const zevsave::ThreadCalls kThreads{noYield, noExit};

// A private directory for the output, removed when the process ends.
const std::string &outputDir() {
  static const std::string *dir = [] {
    std::string pattern = (std::filesystem::temp_directory_path() / "zevsave-fuzz-XXXXXX").string();
    if (!::mkdtemp(pattern.data()))
      std::abort();
    auto *d = new std::string(pattern); // never destroyed: used at exit
    std::atexit([] {
      std::error_code ec;
      std::filesystem::remove_all(outputDir(), ec);
    });
    return d;
  }();
  return *dir;
}

uint32_t le32(const uint8_t *p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  zev_set_message_box_hook(quiet, nullptr);
  // Input: format code, quality, 40-byte header, then colour table and bits.
  if (size < 42)
    return 0;
  const int16_t format = int16_t(data[0] % 20);
  const int16_t quality = int16_t(data[1] % 101);
  std::vector<uint8_t> header(data + 2, data + 42);
  // Keep pictures small so that one input stays fast.
  const auto width = static_cast<int32_t>(le32(&header[4]));
  const auto height = static_cast<int32_t>(le32(&header[8]));
  if (width > 512 || height > 512 || height < -512)
    return 0;
  const uint8_t *rest = data + 42;
  size_t restSize = size - 42;
  // The colour table as the header's fields ask for it (at most 256 entries).
  uint16_t bits;
  std::memcpy(&bits, &header[14], 2);
  uint32_t colours = le32(&header[32]);
  if (bits <= 8 && (colours == 0 || colours > (1u << bits)))
    colours = bits <= 8 ? 1u << bits : 0;
  if (bits > 8)
    colours = 0;
  const size_t tableBytes = 4 * size_t(colours);
  header.resize(40 + tableBytes, 0);
  const size_t copy = std::min(tableBytes, restSize);
  std::memcpy(header.data() + 40, rest, copy);
  rest += copy;
  restSize -= copy;
  // Bits covering both the rows the header describes and its image size.
  uint64_t rows = 0;
  if (width > 0 && (bits == 1 || bits == 4 || bits == 8 || bits == 24))
    rows = (uint64_t(width) * bits + 31) / 32 * 4 * uint64_t(height < 0 ? -int64_t(height) : height);
  const uint64_t need = std::max<uint64_t>(rows, le32(&header[20]));
  if (need > (uint64_t(1) << 22))
    return 0;
  std::vector<uint8_t> pixels(size_t(need), 0);
  if (!pixels.empty()) // an empty vector's data() may be null, even for 0 bytes
    std::memcpy(pixels.data(), rest, std::min(restSize, pixels.size()));

  const std::string path = outputDir() + "/out";
  std::filesystem::remove(path);
  const int16_t r = zevsave::saveBitmap(&kWriter, nullptr, kThreads, path.c_str(), format,
                                        header.data(), pixels.data(), nullptr, quality);
  const bool exists = std::filesystem::exists(path);
  if ((r < 0) == exists)
    std::abort(); // a failure left a file, or a success left none
  // Nothing but the output in the directory: no temporary file survives.
  size_t entries = 0;
  for ([[maybe_unused]] const auto &e :
       std::filesystem::directory_iterator(std::filesystem::path(path).parent_path()))
    ++entries;
  if (entries != (exists ? 1u : 0u))
    std::abort();
  return 0;
}
