// Loads arbitrary bytes as an entry record, expands what it holds, and
// stores the entry again: bounded reading, payload decoding and the
// scratch-file routes must cope with any record.
#include "zev/objects/bitmap_obj.h"
#include "zev/store/stream.h"

#include <zev/support/ui_seam.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace {

struct Setup {
  Setup() {
    const std::string dir = "/tmp/zev-entry-fuzz-" + std::to_string(::getpid());
    std::filesystem::create_directories(dir);
    ::setenv("ZEVPIX_SCRATCH_DIR", dir.c_str(), 1);
    zev::InstallUi(&ui);
  }
  zev::ScriptedUi ui;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static Setup setup;
  zev::TMemStream in(data, size);
  auto loaded = zev::TBitmapObj::Load(in);
  auto *entry = dynamic_cast<zev::TBitmapObj *>(loaded.get());
  if (entry == nullptr)
    return 0;
  // Keep pictures small enough that one input stays quick.
  if (entry->DataSize < (4 << 20))
    entry->AccuComp(false);
  zev::TMemStream out;
  entry->Store(out);
  setup.ui.ClearRecords();
  return 0;
}
