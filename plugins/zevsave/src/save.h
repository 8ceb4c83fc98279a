// The save bridge's work: the row feed that walks the caller's bitmap from
// its top row, the yields and progress reports, and the save itself over an
// image writer and thread calls that the export binds to libzevimg2.so and
// the thread library (tests bind their own).
#pragma once

#include <zevsave/zevsave.h>

#include <cstddef>
#include <cstdint>

namespace zevsave {

// The image writer's calls the bridge makes (the image library's "JPEG
// factor of the next write" and "write from rows").
using RowProc = void (*)(void *work, uint8_t *dst, int32_t row, uint32_t count);
struct ImageWriter {
  int (*setJpegFactor)(int factor);
  int (*writeRows)(int fd, const void *header, int format, RowProc rows, void *work);
};

// The thread library's calls.
struct ThreadCalls {
  uint16_t (*yield)();
  void (*exit)();
};

// Result codes of the bridge's own failures (the image library's values).
inline constexpr int kBadData = -3;
inline constexpr int kCannotOpen = -8;
inline constexpr int kBadArgument = -9;

// Texts and captions of the bridge's message boxes (printf formats).
inline constexpr const char *kOpenFailedFormat = "OpenFile nErrorCode = %d ";
inline constexpr const char *kOpenFailedCaption = "fd";
inline constexpr const char *kSaveFailedFormat = "IMGLOW_save_bitmap = %d ";
inline constexpr const char *kSaveFailedCaption = "IMGLOW_save_bitmap";

// XIMGLOW_SAVE_BITMAP over `writer` and `threads` (see zevsave.h). A null
// writer means the image library could not be loaded; `why` then says why.
int16_t saveBitmap(const ImageWriter *writer, const char *why, const ThreadCalls &threads,
                   const char *fileName, int16_t format, const void *header, const void *bits,
                   ZevSaveUpdateProc update, int16_t quality);

} // namespace zevsave
