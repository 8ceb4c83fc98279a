// The filter kit's entry points as the metafile object reaches them. The
// auto-detection library is held from the main window's set-up to its end;
// an import or export library is loaded for one conversion. Every library
// comes from the program's own library folder, and a format code is used in
// a library name only when it is one of the kit's known codes.
#include <zev/metafile/filter_bridge.h>
#include <zev/metafile/meta_obj.h>

#include <zev/filters/kit_api.h>
#include <zev/host.h>
#include <zev/support/diagnostics.h>
#include <zev/support/file_routines.h>
#include <zev/support/scratch.h>
#include <zev/support/ui_seam.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <span>

namespace zev {

namespace {

ZevLibrary *gWhoRU = nullptr;

constexpr std::array<std::string_view, 7> kImportCodes = {"WPG", "CGM", "DXF", "MET", "PCT", "EPS", "HGL"};
constexpr std::array<std::string_view, 5> kExportCodes = {"SVG", "PDF", "EPS", "WPV", "MGX"};

bool known(std::string_view code, std::span<const std::string_view> codes) {
  return std::find(codes.begin(), codes.end(), code) != codes.end();
}

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// "HSIICGM.DLL" is the file libhsiicgm.so of the library folder.
std::string fileNameOf(std::string_view prefix, std::string_view code) {
  std::string name;
  for (char c : prefix)
    name.push_back(lower(c));
  for (char c : code)
    name.push_back(lower(c));
  return name;
}

// What the user is told when a filter library cannot be loaded.
void tellMissingLibrary(const std::string &library) {
  AppMessageBox("Contact Tech Support for more info", library + " required to perform this operation",
                ZEV_MB_OK | ZEV_MB_ICONEXCLAMATION);
}

// A conversion that an outside program did not finish in time.
void tellStopped(const std::string &path) {
  AppMessageBox("The converter did not finish in time and was stopped:\n" + path, "Filter Error",
                ZEV_MB_OK | ZEV_MB_ICONEXCLAMATION);
}

// A conversion that ended without a result (a damaged file, a converter
// that failed or crashed).
void tellFailed(const std::string &path) {
  AppMessageBox("The drawing could not be converted:\n" + path, "Filter Error", ZEV_MB_OK | ZEV_MB_ICONEXCLAMATION);
}

// What the user is told of a filter's result other than success.
void tellResult(int16_t result, const std::string &path, const std::string &library) {
  if (result == ZEV_FILTER_TIMEOUT)
    tellStopped(path);
  else if (result == ZEV_FILTER_MISSING)
    tellMissingLibrary(library);
  else
    tellFailed(path);
}

// Loads the filter library `displayName` (of code `code`) and checks that
// the converter it relies on is installed; null, with the user told, when
// either is missing.
ZevLibrary *openFilter(std::string_view prefix, std::string_view code, std::span<const std::string_view> codes,
                       const std::string &displayName) {
  ZevLibrary *library = known(code, codes) ? zev_library_open(fileNameOf(prefix, code).c_str()) : nullptr;
  if (library) {
    auto ready = reinterpret_cast<ZevHSIFilterReady>(zev_library_symbol(library, "HSIFilterReady"));
    char missing[64] = {};
    if (ready && ready(missing, static_cast<int>(sizeof missing)) == 0) {
      RecordDiagnostic("OpenMetaViaDLL (converter missing)", displayName + ": " + missing, 0);
      zev_library_close(library);
      library = nullptr;
    }
  }
  if (!library)
    tellMissingLibrary(displayName);
  return library;
}

// The format code and kind of `path` by the auto-detection library; false
// (with the reason recorded) when the library or its entry is missing.
bool askWhoRU(const std::string &path, std::string &code, int16_t &kind) {
  if (!gWhoRU) {
    RecordDiagnostic("OpenMetaViaDLL (hWhoRU < 32)", path, 0);
    return false;
  }
  auto whoRU = reinterpret_cast<ZevHSIWhoRU>(zev_library_symbol(gWhoRU, "HSIWhoRU"));
  if (!whoRU) {
    RecordDiagnostic("OpenMetaViaDLL (lpfnProc = nil)", path, 0);
    return false;
  }
  char buffer[ZEV_FILTER_CODE_SIZE] = {};
  kind = 0;
  whoRU(path.c_str(), buffer, &kind);
  buffer[ZEV_FILTER_CODE_SIZE - 1] = 0;
  code = buffer;
  return true;
}

// The parameter block every filter is called with.
std::array<uint8_t, ZEV_FILTER_PARAMS_SIZE> parameterBlock() {
  std::array<uint8_t, ZEV_FILTER_PARAMS_SIZE> block{};
  block[153] = 100;
  return block;
}

}  // namespace

bool LoadFilterKit() {
  if (gWhoRU)
    return true;
  gWhoRU = zev_library_open("hsiwhoru");
  if (!gWhoRU) {
    AppMessageBox("Contact Tech Support for more info", "HSIWHORU.DLL required to properly run program",
                  ZEV_MB_OK | ZEV_MB_ICONEXCLAMATION);
    return false;
  }
  return true;
}

void ReleaseFilterKit() {
  zev_library_close(gWhoRU);
  gWhoRU = nullptr;
}

bool FilterKitLoaded() { return gWhoRU != nullptr; }

int16_t MetaFileKind(const std::string &path) {
  std::string code;
  int16_t kind = 0;
  return askWhoRU(path, code, kind) ? kind : int16_t{0};
}

bool TMetaObj::OpenMetaViaDLL(const std::string &path) {
  metaFN_ = path;
  dropMetafile();
  std::string code;
  int16_t kind = 0;
  if (!askWhoRU(metaFN_, code, kind))
    return false;
  if (kind != kKindVectorDrawing) {
    RecordDiagnostic("OpenMetaViaDLL (nInputFileType <> 3)", metaFN_, kind);
    return false;
  }
  const std::string libraryName = "HSII" + code + ".DLL";
  ZevLibrary *library = openFilter("HSII", code, kImportCodes, libraryName);
  if (!library)
    return false;
  auto import = reinterpret_cast<ZevHSIImportFilter>(zev_library_symbol(library, "HSIImportFilter"));
  if (!import) {
    RecordDiagnostic("OpenMetaViaDLL (lpfnProc = nil)", libraryName, 0);
    zev_library_close(library);
    return false;
  }
  auto params = parameterBlock();
  const std::string scratch = TempFileName("VWR", 0);
  if (scratch.empty()) {
    RecordDiagnostic("OpenMetaViaDLL (TempFileName)", metaFN_, 0);
    zev_library_close(library);
    return false;
  }
  const std::string source = metaFN_;
  const int16_t result = import(source.c_str(), scratch.c_str(), params.data());
  zev_library_close(library);
  if (result != ZEV_FILTER_OK) {
    // A conversion that failed leaves no half-written scratch file, and the
    // user is told why nothing was imported.
    RecordDiagnostic("OpenMetaViaDLL (HSIImportFilter)", source, result);
    std::remove(scratch.c_str());
    tellResult(result, source, libraryName);
    return false;
  }
  return OpenScratchMeta(scratch);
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
  const std::string libraryName = ExportFilterLibrary(code);
  ZevLibrary *library = openFilter("HSIO", code, kExportCodes, libraryName);
  if (!library)
    return false;
  auto exportFilter = reinterpret_cast<ZevHSIExportFilter>(zev_library_symbol(library, "HSIExportFilter"));
  if (!exportFilter) {
    RecordDiagnostic("OpenMetaViaDLL (lpfnProc = nil)", libraryName, 0);
    zev_library_close(library);
    return false;
  }
  auto params = parameterBlock();
  const std::string source = meta.MetaFN();
  const int16_t result = exportFilter(source.c_str(), target.c_str(), params.data());
  zev_library_close(library);
  if (result != ZEV_FILTER_OK) {
    // A target the filter did not write is no success.
    RecordDiagnostic("ExportMetaViaFilter (HSIExportFilter)", target, result);
    tellResult(result, target, libraryName);
    return false;
  }
  return true;
}

}  // namespace zev
