// The catalog's export command (see export_command.h).
#include <zev/catalog/export_command.h>

#include <zev/catalog/zev_dlg.h>
#include <zev/objects/bitmap_obj.h>
#include <zev/objects/export_entry.h>
#include <zev/support/diagnostics.h>
#include <zev/support/ui_seam.h>
#include <zev/ui/dialogs/file_dialogs.h>

#include "command_helpers.h"

namespace zev {

namespace {

constexpr int kListVideo = 2, kListDrawings = 3, kListOle = 4, kListImages = 0;

}  // namespace

std::optional<ExportChoice> ExportCommand::choose(const std::string &initialName, int listKind) {
  if (chooser_)
    return chooser_(initialName, catalog_.DialogParent(), listKind);
  std::optional<std::string> path = ui::RunExportDialog(initialName, catalog_.DialogParent(), listKind);
  if (!path)
    return std::nullopt;
  return ExportChoice{*path, ui::FileTypeIndex()};
}

void ExportCommand::Run() {
  ThreadPause pause(catalog_.compressionQueue());
  TBitmapObj *slide = catalog_.DisplayedEntry();
  if (slide == nullptr) {
    AppMessageBox("Must IMPORT/Display an image first.", "Error", ZEV_MB_OK | ZEV_MB_ICONEXCLAMATION);
    return;
  }
  // The compression job goes on while the user chooses and the file is written.
  pause.Release();
  const int kind = slide->HasVideo || slide->Kind == TBitmapRecord::kVideo ? kListVideo
                   : slide->IsOle || slide->Kind == TBitmapRecord::kOle    ? kListOle
                   : slide->Kind == TBitmapRecord::kMetafile               ? kListDrawings
                                                                           : kListImages;
  const std::optional<ExportChoice> choice = choose(slide->FileName, kind);
  if (!choice || choice->path.empty())
    return;
  // The dialog may have let the job store (and replace) the displayed entry.
  slide = catalog_.DisplayedEntry();
  if (slide == nullptr)
    return;

  TExportRequest request;
  request.path = choice->path;
  request.fileType = choice->fileType;
  const std::string key = slide->ImageName;
  // The stored JPEG bytes come from the entry's record, read again.
  request.storedCopy = [key] { return GetStoredEntry(key, "TZevDlg.SaveSlide"); };
  WaitCursor cursor;
  const TExportResult result = ExportEntry(*slide, request);
  cursor.Restore();
  if (result.Written()) {
    if (!result.caption.empty())
      AppMessageBox(result.text, result.caption, ZEV_MB_OK | ZEV_MB_ICONINFORMATION);
  } else if (!result.told) {
    RecordDiagnostic("TZevDlg.CMExport", result.problem, 0);
    Ui().ShowSystemError(kPageCannotExport);
  }
}

}  // namespace zev
