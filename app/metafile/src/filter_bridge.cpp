// The filter kit's entry points as the metafile object reaches them. No kit
// is installed: the auto-detection library counts as not loaded.
#include <zev/metafile/filter_bridge.h>
#include <zev/metafile/meta_obj.h>

#include <zev/support/diagnostics.h>

namespace zev {

namespace {

// The auto-detection library is not there: what every caller of the kit
// records before giving up.
void recordNoKit(const std::string &path) { RecordDiagnostic("OpenMetaViaDLL (hWhoRU < 32)", path, 0); }

}  // namespace

int16_t MetaFileKind(const std::string &path) {
  recordNoKit(path);
  return 0;
}

bool TMetaObj::OpenMetaViaDLL(const std::string &path) {
  metaFN_ = path;
  dropMetafile();
  recordNoKit(path);
  return false;
}

}  // namespace zev
