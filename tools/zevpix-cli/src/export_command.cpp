// export: an entry written to a file by the rules every export follows
// (ExportEntry): a picture in the format the file's extension names (a JPEG
// entry to a JPEG name as its stored bytes, a FAX name black and white), a
// metafile as a metafile, a picture or through a filter, a video clip as its
// AVI file and an OLE object as an OLE file. Nothing is left behind when the
// export fails.
#include "cli_common.h"
#include "display_text.h"
#include "runners.h"

#include <zev/objects/bitmap_obj.h>
#include <zev/objects/export_entry.h>
#include <zevimg/zevimg.h>

#include <cstdio>

namespace zevcli {

int RunExport(std::span<const std::string> args, Io &io) {
  const Parsed p = Parse(args);
  if (!Expect(*FindCommand("export"), p, {}, io, 3, 3))
    return kUsage;
  const std::string &db = p.operands[0], &target = p.operands[2];
  auto file = OpenForReading(db, io);
  if (!file)
    return kFailed;
  const auto key = ResolveKey(*file, p.operands[1], io);
  if (!key)
    return kFailed;
  const std::unique_ptr<zev::TBitmapObj> entry = GetEntry(*file, *key, db, io);
  if (!entry)
    return kFailed;
  file.reset();
  // A payload that fails its CRC check or does not decode is refused by the
  // export itself: nothing is written then.
  zev::TExportRequest request;
  request.path = target;
  const zev::TExportResult result = zev::ExportEntry(*entry, request);
  if (result.status == zev::TExportStatus::kCannotExpand) {
    Error(io, "the content of \"" + DisplayText(*key) + "\" cannot be exported: " + result.problem +
                  "; nothing was written; see zevpix-cli check " + db);
    return kFailed;
  }
  if (!result.Written()) {
    Error(io, "cannot write " + result.path + ": " + result.problem);
    return kFailed;
  }
  std::string how;
  switch (result.route) {
    case zev::TExportRoute::kStoredJpeg: how = "stored JPEG, " + std::to_string(entry->DataSize) + " bytes"; break;
    case zev::TExportRoute::kFax: how = "black and white, ready to FAX"; break;
    case zev::TExportRoute::kMetafile: how = "metafile"; break;
    case zev::TExportRoute::kMetaFilter: how = "converted metafile"; break;
    case zev::TExportRoute::kVideo: how = "AVI clip"; break;
    case zev::TExportRoute::kOle: how = "OLE object"; break;
    default: {
      // The size of the picture written (the stored header may say otherwise).
      int32_t width = 0, height = 0, bits = 0;
      zev_mem_free(zevimg_info(entry->AccuHandle, &width, &height, &bits));
      how = std::to_string(width) + "x" + std::to_string(height);
      break;
    }
  }
  std::fprintf(io.out, "exported %s to %s (%s)\n", DisplayText(*key).c_str(), result.path.c_str(), how.c_str());
  return kOk;
}

}  // namespace zevcli
