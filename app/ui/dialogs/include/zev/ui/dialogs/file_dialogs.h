// The program's file dialogs: the import Open dialog (pick picture files of
// every kind, with preview and "Include Subdirectories") and the export Save
// dialog (a file name to write, with the default extension of its type), and
// the type index they share.
#ifndef ZEV_UI_DIALOGS_FILE_DIALOGS_H
#define ZEV_UI_DIALOGS_FILE_DIALOGS_H

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

class QWidget;

namespace zev::ui {

// FileTypeIndex: the 1-based type index chosen last, shared by both dialogs.
int16_t &FileTypeIndex();
// The import Open dialog ("Zevpix v2.1 Import Utility"): the chosen files as
// full paths, sorted byte-wise without duplicates; empty when cancelled.
std::vector<std::string> RunImportDialog(QWidget *owner);
// The export Save dialog: `listKind` 2 video, 3 drawings (the image types,
// SVG and PDF), 4 OLE, anything else images.
// The chosen path with the default extension added, or nullopt on Cancel.
std::optional<std::string> RunExportDialog(const std::string &initialName, QWidget *owner, int listKind);
//
// Both dialogs start with FileTypeIndex and write their type index back into
// it when they close, by OK or not. The export dialog starts the image list
// at 1 when the index is beyond it (the all-formats entry of the import
// list, for one) and the video and OLE lists always at 1. It adds the
// default extension before it checks the name, so that replacing an existing
// file is asked about the file really written, and refuses a folder that
// does not exist. Both open in the folder the last file dialog showed.
// Mask of the import type list entry `index` (1-based), e.g. "*.bmp;*.dib";
// the all-formats entry's mask for the last index. Used to expand dropped folders.
std::string ImportTypeMask(int index);
int ImportTypeCount();

// The name shown for import type `index` (1-based), "" outside the list.
std::string ImportTypeName(int index);

// The export lists: kind 2 video, 4 OLE, anything else images.
struct ExportType {
  const char *name;       // "TIFF Files (*.TIF)"
  const char *mask;       // "*.tif"
  const char *extension;  // default extension, "tif"
};
std::vector<ExportType> ExportTypes(int listKind);

}  // namespace zev::ui

#endif  // ZEV_UI_DIALOGS_FILE_DIALOGS_H
