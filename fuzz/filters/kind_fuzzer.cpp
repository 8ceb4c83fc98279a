// Arbitrary leading bytes under each extension the kind query looks at.
#include <zev/filters/drawing_kind.h>

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const std::string_view head(reinterpret_cast<const char *>(data), size);
  for (std::string_view ext : {"", "hgl", "PLT", "cgm"}) {
    const std::string code = zev::filters::DetectDrawing(head, ext);
    if (code.size() > 3)
      __builtin_trap();
  }
  return 0;
}
