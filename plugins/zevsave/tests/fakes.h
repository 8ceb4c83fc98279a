// A stand-in image writer and thread library for the bridge's own tests:
// the writer asks for rows the way the image library does (top row first,
// one row a call) and writes what it got, so the tests see exactly what the
// bridge delivered; the thread calls count yields and can end the thread.
#pragma once

#include "save.h"

#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

namespace fakes {

struct ThreadExit {}; // what the fake EXITTHREAD throws: it does not come back

struct Writer {
  std::vector<std::string> calls;   // "factor N" and "write F" in call order
  std::vector<int32_t> rowsAsked;
  std::vector<std::vector<uint8_t>> rowsGot;
  int rowsPerCall = 1;
  int extraRows = 0;                // ask for rows beyond the header's height
  int result = 0;
  bool writeFile = true;
};
inline Writer *gWriter = nullptr;

inline int setJpegFactor(int factor) {
  gWriter->calls.push_back("factor " + std::to_string(factor));
  return 3;
}

inline int writeRows(int fd, const void *header, int format, zevsave::RowProc rows, void *work) {
  Writer &w = *gWriter;
  w.calls.push_back("write " + std::to_string(format));
  const auto *h = static_cast<const uint8_t *>(header);
  int32_t width, height;
  uint16_t bits;
  std::memcpy(&width, h + 4, 4);
  std::memcpy(&height, h + 8, 4);
  std::memcpy(&bits, h + 14, 2);
  if (height < 0)
    height = -height;
  const uint32_t stride = (uint32_t(width) * bits + 31) / 32 * 4;
  std::vector<uint8_t> file;
  for (int32_t y = 0; y < height + w.extraRows; y += w.rowsPerCall) {
    std::vector<uint8_t> got(stride * w.rowsPerCall, 0xEE);
    rows(work, got.data(), y, uint32_t(got.size()));
    w.rowsAsked.push_back(y);
    w.rowsGot.push_back(got);
    file.insert(file.end(), got.begin(), got.end());
  }
  if (w.writeFile && ::write(fd, file.data(), file.size()) != ssize_t(file.size()))
    return -10;
  return w.result;
}

inline const zevsave::ImageWriter kWriter{setJpegFactor, writeRows};

struct Threads {
  int yields = 0;
  int endAtYield = 0; // 1-based yield that reports the thread's end; 0 never
  int exits = 0;
};
inline Threads *gThreads = nullptr;

inline uint16_t yield() {
  ++gThreads->yields;
  return gThreads->yields == gThreads->endAtYield ? 1 : 2;
}
inline void exitThread() {
  ++gThreads->exits;
  throw ThreadExit{};
}

inline const zevsave::ThreadCalls kThreads{yield, exitThread};

} // namespace fakes
