// Fuzz target: the image library's own codecs of formats 1, 12, and loading
// a bitmap file from a descriptor (which reads a plain file's rows straight
// into the picture) against loading the same bytes from memory: both must
// succeed or fail together and give the same picture.
#include "fuzz_common.h"

#include <zev/host.h>
#include <zevimg/zevimg.h>

#include <cstdlib>
#include <cstring>
#include <sys/mman.h>
#include <unistd.h>

namespace {

// The packed DIB of a picture (header, colour table and rows), or empty.
struct Packed {
  int32_t width = 0, height = 0, bits = 0;
  size_t size = 0;
  void *bytes = nullptr;
  ZevMem block = 0;
  explicit Packed(int16_t h) {
    block = zevimg_info(h, &width, &height, &bits);
    if (block) {
      size = zev_mem_size(block);
      bytes = zev_mem_lock(block);
    }
  }
  ~Packed() {
    if (block) {
      zev_mem_unlock(block);
      zev_mem_free(block);
    }
  }
};

void compareWithMemoryLoad(const uint8_t *data, size_t size) {
  const int fd = ::memfd_create("bmp", MFD_CLOEXEC);
  if (fd < 0)
    return;
  size_t done = 0;
  while (done < size) {
    const ssize_t n = ::write(fd, data + done, size - done);
    if (n <= 0) {
      ::close(fd);
      return;
    }
    done += static_cast<size_t>(n);
  }
  const int16_t fromFd = zevimg_load_page_fd(fd, 0);
  ::close(fd);
  const int16_t fromMemory = zevimg_load_memory(data, size);
  if ((fromFd >= 0) != (fromMemory >= 0))
    std::abort();
  if (fromFd >= 0) {
    Packed a(fromFd), b(fromMemory);
    if (a.width != b.width || a.height != b.height || a.bits != b.bits || a.size != b.size ||
        (a.bytes == nullptr) != (b.bytes == nullptr) ||
        (a.bytes && std::memcmp(a.bytes, b.bytes, a.size) != 0))
      std::abort();
  }
  if (fromFd >= 0)
    zevimg_delete(fromFd);
  if (fromMemory >= 0)
    zevimg_delete(fromMemory);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  zevfuzz::setUp();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  zevfuzz::exercise(data, size, {1, 12});
  compareWithMemoryLoad(data, size);
  return 0;
}
