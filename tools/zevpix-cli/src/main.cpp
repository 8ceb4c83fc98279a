// zevpix-cli: create, list, import, export, delete, search, compact and check
// a picture database without a display.
#include "commands.h"
#include "console_ui.h"

#include <zev/objects/bitmap_obj.h>

#include <malloc.h>

#include <string>
#include <vector>

namespace {

// A batch import passes several blocks of a picture's size through the heap
// for every file (the decoded rows, the file bytes, the payload block).
// By default glibc maps blocks of that size fresh and returns them at free,
// so each picture pays again for faulting in and clearing its pages. Serving
// them from the heap and keeping freed memory for the next picture avoids
// that; the memory stays with the process, which ends after its command.
void KeepLargeBlocksInHeap() {
  mallopt(M_MMAP_THRESHOLD, 32 * 1024 * 1024);
  mallopt(M_TRIM_THRESHOLD, 256 * 1024 * 1024);
}

}  // namespace

int main(int argc, char **argv) {
  KeepLargeBlocksInHeap();
  zevcli::Io io;
  zevcli::ConsoleUi ui(io.err);
  zev::InstallUi(&ui);
  zev::RegisterObjectTypes();
  const std::vector<std::string> args(argv + 1, argv + argc);
  const int rc = zevcli::Dispatch(args, io);
  zev::InstallUi(nullptr);
  return rc;
}
