#include "save.h"

#include "output_file.h"

#include <zev/host.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <limits>
#include <string>

namespace zevsave {
namespace {

// Everything one save needs while the image writer asks for rows: the row
// total, the cursor that walks back from the end of the bits, the progress
// procedure, and what happened to the thread on the way.
struct SaveState {
  const ThreadCalls *threads = nullptr;
  ZevSaveUpdateProc update = nullptr;
  int32_t rowTotal = 0;
  const uint8_t *begin = nullptr; // first byte of the bits
  const uint8_t *cursor = nullptr; // one past the next bytes to deliver
  const uint8_t *end = nullptr;    // one past the last byte of the bits
  bool topDown = false;            // bits stored top row first: walk forwards
  bool ending = false;             // the thread is being ended: stop feeding
  bool overrun = false;            // the writer asked for more bytes than there are
  std::exception_ptr exit;         // an exit raised inside the yield or `update`
};

// Only one save at a time on each OS thread: the state of a save suspended
// at a cooperative thread's yield must not be touched by another. Saves on
// other OS threads have states of their own and never yield.
thread_local bool gBusy = false;

uint32_t le32(const uint8_t *p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

void messageBox(const char *format, int value, const char *caption) {
  char text[64];
  std::snprintf(text, sizeof text, format, value);
  zev_message_box(text, caption, ZEV_MB_OK);
}

int16_t clampResult(int r) {
  if (r < std::numeric_limits<int16_t>::min())
    return std::numeric_limits<int16_t>::min();
  if (r > std::numeric_limits<int16_t>::max())
    return std::numeric_limits<int16_t>::max();
  return static_cast<int16_t>(r);
}

void feedRow(void *work, uint8_t *dst, int32_t row, uint32_t count) {
  auto &s = *static_cast<SaveState *>(work);
  if (!s.ending && row % 4 == 0) {
    // The thread library ends a thread by unwinding its stack; that unwind
    // must not run through the image writer, which turns every exception
    // into an error result. It is caught here, the save is wound up, and the
    // bridge lets it go on once everything is released.
    try {
      if (s.threads->yield() == 1)
        s.ending = true;
      else if (row % 8 == 0 && s.update)
        s.update(static_cast<uint16_t>(s.rowTotal - row));
    } catch (...) {
      s.exit = std::current_exception();
      s.ending = true;
    }
  }
  if (!dst || count == 0)
    return;
  if (s.ending || s.overrun) {
    std::memset(dst, 0, count);
    return;
  }
  if (s.topDown) {
    if (count > static_cast<size_t>(s.end - s.cursor)) {
      s.overrun = true;
      std::memset(dst, 0, count);
      return;
    }
    std::memcpy(dst, s.cursor, count);
    s.cursor += count;
  } else {
    if (count > static_cast<size_t>(s.cursor - s.begin)) {
      s.overrun = true;
      std::memset(dst, 0, count);
      return;
    }
    s.cursor -= count;
    std::memcpy(dst, s.cursor, count);
  }
}

// Bytes of the rows the header describes, or 0 when its size fields are not
// usable (the image writer then refuses the header itself).
uint64_t rowBytes(const uint8_t *header) {
  const auto width = static_cast<int32_t>(le32(header + 4));
  const auto height = static_cast<int32_t>(le32(header + 8));
  uint16_t bitCount;
  std::memcpy(&bitCount, header + 14, 2);
  if (width <= 0 || height == 0 || height == std::numeric_limits<int32_t>::min() ||
      !(bitCount == 1 || bitCount == 4 || bitCount == 8 || bitCount == 24))
    return 0;
  const uint64_t stride = (static_cast<uint64_t>(width) * bitCount + 31) / 32 * 4;
  return stride * static_cast<uint64_t>(height < 0 ? -int64_t(height) : height);
}

struct BusyGuard {
  BusyGuard() { gBusy = true; }
  ~BusyGuard() { gBusy = false; }
};

} // namespace

int16_t saveBitmap(const ImageWriter *writer, const char *why, const ThreadCalls &threads,
                   const char *fileName, int16_t format, const void *header, const void *bits,
                   ZevSaveUpdateProc update, int16_t quality) {
  if (!fileName || !header || !bits) {
    zev_trail_write("XIMGLOW_SAVE_BITMAP", "null file name, header or bits");
    return kBadArgument;
  }
  if (gBusy) {
    zev_trail_write("XIMGLOW_SAVE_BITMAP", "refused: another save is still in progress");
    return kBadArgument;
  }
  if (!writer) {
    std::string text = std::string("The image library libzevimg2.so cannot be loaded (") +
                       (why ? why : "unknown reason") + ").";
    zev_message_box(text.c_str(), kSaveFailedCaption, ZEV_MB_OK);
    return kCannotOpen;
  }
  BusyGuard busy;

  const auto *h = static_cast<const uint8_t *>(header);
  SaveState state;
  state.threads = &threads;
  state.update = update;
  const auto height = static_cast<int32_t>(le32(h + 8));
  state.rowTotal = height < 0 ? -height : height;
  state.topDown = height < 0;
  const uint64_t extent = rowBytes(h);
  const uint32_t sizeImage = le32(h + 20);
  // The colour table follows the 40-byte header (the writer finds it past the
  // header's own size field), and the rows must fit in the image size: either
  // mismatch would make the writer read outside what the caller handed over.
  if (le32(h) != 40 || (sizeImage != 0 && sizeImage < extent)) {
    messageBox(kSaveFailedFormat, kBadData, kSaveFailedCaption);
    return kBadData;
  }
  state.begin = static_cast<const uint8_t *>(bits);
  state.end = state.begin + extent;
  state.cursor = state.topDown ? state.begin : state.end;

  OutputFile out;
  if (int err = out.create(fileName); err != 0) {
    messageBox(kOpenFailedFormat, err, kOpenFailedCaption);
    return kCannotOpen;
  }

  if (format == 13)
    writer->setJpegFactor(quality);
  int result = writer->writeRows(out.fd(), header, format, &feedRow, &state);

  if (state.exit || state.ending) {
    // Release the temporary file and the bridge before the thread goes.
    out.discard();
    gBusy = false;
    if (state.exit)
      std::rethrow_exception(state.exit);
    threads.exit();
    // Only reached when the thread library is already unwinding this thread.
    return kBadData;
  }
  if (result >= 0 && state.overrun)
    result = kBadData;
  if (result < 0) {
    messageBox(kSaveFailedFormat, result, kSaveFailedCaption);
    return clampResult(result);
  }
  if (int err = out.commit(); err != 0) {
    const int code = (err == ENOSPC || err == EDQUOT) ? -10 : kCannotOpen;
    messageBox(kSaveFailedFormat, code, kSaveFailedCaption);
    return static_cast<int16_t>(code);
  }
  return clampResult(result);
}

} // namespace zevsave
