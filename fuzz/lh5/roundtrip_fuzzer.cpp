// Packs arbitrary bytes and expands them again. The first input byte picks
// the yield settings, the rest is the source. Checks: the bytes come back
// with a matching CRC; a coded member is no larger than its source and a
// stored one holds it unchanged; yields and progress follow the interval.
#include <cstddef>
#include <cstdint>
#include <algorithm>
#include <vector>

#include "lh5pack/pack.h"
#include "lh5unpack/extract.h"

namespace {

uint32_t yields = 0;
uint32_t updates = 0;
bool badUpdate = false;

uint16_t countYield() {
  ++yields;
  return 2;
}

void onUpdate(uint16_t value) {
  ++updates;
  if (value != static_cast<uint16_t>(yields) || yields % 8 != 0)
    badUpdate = true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size == 0)
    return 0;
  const uint8_t flags = data[0];
  std::vector<uint8_t> source(data + 1, data + size);

  lh5pack::Options options;
  options.noYield = (flags & 0x80) != 0;
  options.yieldInterval = 1u + (flags & 0x7F) * 37u;
  options.yield = &countYield;
  options.update = &onUpdate;
  yields = updates = 0;
  badUpdate = false;

  lh5pack::MemberInfo info;
  auto packed = lh5pack::packMemory(source, "fuzz/input.bin", options, &info);
  if (packed.empty())
    __builtin_trap();
  auto r = lh5unpack::expandMemory(packed);
  if (r.result != 1 || !r.extract.crcMatched || r.data != source || !r.messages.empty())
    __builtin_trap();
  if (info.unpackedSize != source.size() || packed.back() != 0)
    __builtin_trap();
  if (info.stored ? (info.packedSize != source.size() ||
                     !std::equal(source.begin(), source.end(), packed.begin() + 2 + packed[0]))
                  : info.packedSize > source.size())
    __builtin_trap();
  const uint32_t expectYields = options.noYield ? 0 : static_cast<uint32_t>(source.size() / options.yieldInterval);
  if (yields != expectYields || updates != yields / 8 || badUpdate)
    __builtin_trap();
  return 0;
}
