// Internal services of the image library shared by the exports, the codecs
// and the tests: identification, decoding and encoding by format code, file
// input and output, the pixel limit and the diagnostic trail.
#pragma once

#include "codec.h"
#include "dib.h"
#include "formats/jpeg.h"

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace zevimg {

// Library-own format codes beyond the program's table.
inline constexpr int kFormatPng = 20;
inline constexpr int kFormatWebp = 21;
inline constexpr int kNotAPicture = 16;

// The largest picture any reader makes (kMaxPixels unless lowered: the fuzz
// targets lower it so that they explore instead of allocating).
uint64_t pixelLimit();
void setPixelLimit(uint64_t pixels);
// True when width x height is positive and within the pixel limit.
bool sizeAllowed(int64_t width, int64_t height);

// Writes one line to the diagnostic trail (location "zevimg <where>").
void trail(const char *where, const std::string &message);
// Switches the trail off (fuzz targets: no file writes per input).
void setTrailEnabled(bool enabled);

// Format code of a file's bytes, decided by the registered codecs' sniffers.
// With `libraryCodes` false, the library-own codes (16 and up) are reported
// as kNotAPicture, so the program sees only its own table.
int identifyBytes(std::span<const uint8_t> bytes, bool libraryCodes);
// The same for the first bytes of a file whose whole length is `fileSize`:
// a sniffer that checks a header against the file's length (TARGA's
// uncompressed pixels) measures the file, not the prefix read of it.
int identifyPrefix(std::span<const uint8_t> prefix, uint64_t fileSize, bool libraryCodes);
// The length a sniffer takes for `bytes`: the whole file's length while
// identifyPrefix looks at exactly these bytes, else bytes.size().
uint64_t sniffedLength(std::span<const uint8_t> bytes);

// Decodes page `page` of a file's bytes, whatever its format.
int decodeBytes(std::span<const uint8_t> bytes, int page, Dib &out);
// Decodes at a reduced size where the format allows it cheaply (JPEG),
// keeping at least minWidth x minHeight; other formats decode in full.
int decodeBytesScaled(std::span<const uint8_t> bytes, int32_t minWidth, int32_t minHeight,
                      Dib &out);
// A new handle of page `page` of a file's bytes (taken over). A JPEG file
// becomes a deferred picture (handles.h): checked and decoded at the
// smallest reduced size of at least what `sizeFor` gives for its size, its
// full pixels decoded when first needed. Other files decode in full.
int16_t loadDeferred(std::vector<uint8_t> &&bytes, int page, PreviewSizeProc sizeFor, void *work);
// Page 0 of the open file `fd` when it is a plain bitmap file whose rows
// can be read straight into the picture: kOk with `out` set, the same
// picture decodeBytes makes of the whole file. Any other result means the
// file is to be read and decoded as a whole (which then gives its result).
int decodePlainBitmapFd(int fd, Dib &out);
// Pages of a file's bytes (1 for single-page formats), or a negative code.
int pageCountBytes(std::span<const uint8_t> bytes);

// Encodes a whole file in `format` from rows. Checks the source first.
int encodeRows(const RowSource &src, int format, const WriteOptions &options,
               std::vector<uint8_t> &out);
// The format code that a path's extension names for a picture of `bits`
// bits (TIFF: Group IV for 1 bit, LZW otherwise), or kBadFormat.
int formatForPath(const std::string &path, int bits);

// Whole-file input, bounded (files above 2 GiB are refused). With `limit`
// only the first `limit` bytes are read.
int readFileBytes(const std::string &path, std::vector<uint8_t> &out, size_t limit = SIZE_MAX);
int readFdBytes(int fd, std::vector<uint8_t> &out);
// Writes the bytes to a temporary file next to `path`, syncs it and renames
// it over `path`; on any failure the temporary is removed and nothing at
// `path` changes. ENOSPC and EDQUOT give kDiskFull.
int writeFileAtomic(const std::string &path, std::span<const uint8_t> bytes);
// Writes all bytes to an open descriptor at its offset (kDiskFull as above).
int writeFdBytes(int fd, std::span<const uint8_t> bytes);
// Writes the pieces one after another, as one file (cut back as a whole).
int writeFdPieces(int fd, std::span<const std::span<const uint8_t>> pieces);

// True when every palette entry is a shade of grey.
bool paletteIsGrey(std::span<const Rgb> palette);
// The 256-entry grey ramp palette.
std::vector<Rgb> greyPalette();

} // namespace zevimg
