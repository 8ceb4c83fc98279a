// The filter kit's entry points as the metafile object reaches them. No kit
// is installed: the auto-detection library counts as not loaded, and no
// import or export library can be loaded.
#include <zev/metafile/filter_bridge.h>
#include <zev/metafile/meta_obj.h>

#include <zev/host.h>
#include <zev/support/diagnostics.h>
#include <zev/support/file_routines.h>
#include <zev/support/ui_seam.h>

namespace zev {

namespace {

// The auto-detection library is not there: what every caller of the kit
// records before giving up.
void recordNoKit(const std::string &path) { RecordDiagnostic("OpenMetaViaDLL (hWhoRU < 32)", path, 0); }

// What the user is told when a filter library cannot be loaded.
void tellMissingLibrary(const std::string &library) {
  AppMessageBox("Contact Tech Support for more info", library + " required to perform this operation",
                ZEV_MB_OK | ZEV_MB_ICONEXCLAMATION);
}

char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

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

std::string ExportFilterCode(std::string_view extension) {
  std::string code;
  for (char c : extension.substr(0, 3)) {
    const bool alnum = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
    if (!alnum)
      return {};
    code.push_back(upper(c));
  }
  if (code == "WPG")
    return "WPV";
  if (code == "DRW")
    return "MGX";
  return code;
}

std::string ExportFilterLibrary(std::string_view code) { return "HSIO" + std::string(code) + ".DLL"; }

bool ExportMetaViaFilter(const TMetaObj &meta, const std::string &target, std::string_view code) {
  int error = 0;
  if (!meta.MetaFN().empty() && SameFile(meta.MetaFN(), target, error)) {
    AppMessageBox("Source and Destination are the same", "Export Meta error", ZEV_MB_OK | ZEV_MB_ICONEXCLAMATION);
    return false;
  }
  // No export library of the kit is installed, whatever the format.
  tellMissingLibrary(ExportFilterLibrary(code));
  return false;
}

}  // namespace zev
