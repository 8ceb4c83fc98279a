// AR_COMPRESS: packs a file into a new one-member packed file.
#include <string>

#include "lh5pack/lh5pack.h"
#include "lh5pack/pack.h"
#include "taskthreads/taskthreads.h"
#include "zev/host.h"

namespace {

class BoxReporter final : public lh5pack::Reporter {
public:
  void message(std::string_view text) override {
    // The C call needs a terminated string, which a string_view does not promise, hence the copy.
    zev_message_box(std::string(text).c_str(), lh5pack::kCaption, ZEV_MB_OK);
  }
};

}  // namespace

namespace {

int16_t Compress(const char *PackedName, const char *SourceName, const char *MemberName, Lh5UpdateProc UpdateProc,
                 int16_t YieldInterval, uint16_t NoYield) {
  lh5pack::Options options;
  options.noYield = NoYield != 0;
  // The test comes before the cast: -5 converted directly would become 4294967291 positions
  // between yields, while here it gives 1.
  options.yieldInterval = YieldInterval >= 1 ? static_cast<uint32_t>(YieldInterval) : 1u;
  options.yield = &YIELDTHREAD;
  options.update = UpdateProc;
  // Needed beside the result because packFile returns LH5PACK_WRITE_FAILED for an ended call too,
  // the same value as for a real write error.
  bool ended = false;
  BoxReporter report;
  int16_t result = lh5pack::packFile(PackedName, SourceName, options, report, ended, MemberName);
  if (ended)
    EXITTHREAD();  // the files and memory of the call are released by now
  return result;
}

}  // namespace

extern "C" LH5PACK_API int16_t AR_COMPRESS(const char *PackedName, const char *SourceName,
                                           const char *Reserved, Lh5UpdateProc UpdateProc,
                                           int16_t YieldInterval, uint16_t NoYield) {
  (void)Reserved;
  return Compress(PackedName, SourceName, nullptr, UpdateProc, YieldInterval, NoYield);
}

extern "C" LH5PACK_API int16_t AR_COMPRESS_AS(const char *PackedName, const char *SourceName,
                                              const char *MemberName, Lh5UpdateProc UpdateProc,
                                              int16_t YieldInterval, uint16_t NoYield) {
  // An empty name is turned into null because packFile falls back to the source's name only on
  // null; "" would go on to packMember as the member's name.
  return Compress(PackedName, SourceName, MemberName && *MemberName ? MemberName : nullptr, UpdateProc,
                  YieldInterval, NoYield);
}
