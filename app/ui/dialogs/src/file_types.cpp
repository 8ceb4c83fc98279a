// The type lists of the import and export dialogs and the type index and
// directory they share.
#include <zev/ui/dialogs/file_dialogs.h>

#include <array>

#include <QDir>

#include "file_dialog_state.h"

namespace zev::ui {

namespace {

// Holds the ordered type tables behind the file dialogs, together with the type index and folder
// that outlive a single dialog. A type is known by its 1-based position in a table, so inserting
// or moving an entry changes what a stored index means. The import lookups turn such an index into
// a mask or a name, while ExportTypes() picks a whole table by list kind. The index and the folder
// are handed out by reference, and callers write the new value straight into them.
struct ImportType {
  const char *name;
  const char *mask;
};

// The list of the import dialog, in order; the all-formats entry is last and
// its mask holds every other mask.
constexpr std::array<ImportType, 23> kImportTypes = {{
    {"Windows Bitmaps (*.BMP;*.DIB)", "*.bmp;*.dib"},
    {"PCX Files (*.PCX)", "*.PCX"},
    {"TIFF Files (*.TIF)", "*.TIF"},
    {"GIF Files (*.GIF)", "*.GIF"},
    {"Various FAX Files (*.FAX;*.DCX)", "*.FAX;*.DCX"},
    {"Targa Files (*.TGA)", "*.TGA"},
    {"JPEG Files (*.JPG)", "*.JPG"},
    {"Windows MetaFiles (*.WMF)", "*.WMF"},
    {"WordPerfect Files (*.WPG)", "*.WPG"},
    {"CGM Files (*.CGM)", "*.CGM"},
    {"Designer Files (*.DRW)", "*.DRW"},
    {"DXF Files (*.DXF)", "*.DXF"},
    {"EPS Files (*.EPS;*.AI)", "*.EPS;*.AI"},
    {"HP Plot Files (*.HGL;*.PLT)", "*.HGL;*.PLT"},
    {"MET Files (*.MET)", "*.MET"},
    {"MAC Pictures (*.PIC;*.PCT)", "*.PIC;*.PCT"},
    {"SDW Files (*.SDW)", "*.SDW"},
    {"Video for Windows Files (*.AVI)", "*.AVI"},
    {"OLE Files (*.OLE)", "*.OLE"},
    {"PNG Files (*.PNG)", "*.PNG"},
    {"WebP Files (*.WEBP)", "*.WEBP"},
    {"Video Clips (*.MP4;*.MKV;*.WEBM;*.MOV)", "*.MP4;*.MKV;*.WEBM;*.MOV"},
    {"ALL formats",
     "*.bmp;*.dib;*.pcx;*.gif;*.tif;*.fax;*.dcx;*.tga;*.jpg;*.wmf;*.wpg;*.cgm;*.drw;*.dxf;*.eps;*.ai;*.hgl;"
     "*.plt;*.met;*.pic;*.pct;*.sdw;*.avi;*.ole;*.png;*.webp;*.mp4;*.mkv;*.webm;*.mov"},
}};

// The third member is the extension the export dialog adds to a name typed without one, and it has
// no dot.
const std::vector<ExportType> kImageTypes = {
    {"Bitmap files (*.BMP;*.DIB)", "*.bmp;*.dib", "bmp"},
    {"PCX Files (*.PCX)", "*.pcx", "pcx"},
    {"TIFF Files (*.TIF)", "*.tif", "tif"},
    {"GIF Files (*.GIF)", "*.gif", "gif"},
    {"FAX Files (*.fax, *dcx)", "*.fax;*.dcx", "dcx"},
    {"TARGA Files (*.TGA)", "*.tga", "tga"},
    {"JPEG Files (*.JPG)", "*.JPG", "jpg"},
    {"MetaFiles (*.WMF)", "*.wmf", "wmf"},
    {"WordPerfect Graphics (*.WPG)", "*.wpg", "wpg"},
    {"Encapsulated PS (*.EPS)", "*.eps", "eps"},
    {"PNG Files (*.PNG)", "*.png", "png"},
};
// A drawing can also be written as SVG or PDF (through the filter kit).
const std::vector<ExportType> kDrawingTypes = [] {
  // Copies the image list, which is already built because variables of one source file are
  // initialized in order of definition; keep this one below it. The copied entries keep positions
  // 1 to 11, so SVG is 12 and PDF is 13.
  std::vector<ExportType> types = kImageTypes;
  types.push_back({"SVG Drawings (*.SVG)", "*.svg", "svg"});
  types.push_back({"PDF Documents (*.PDF)", "*.pdf", "pdf"});
  return types;
}();
// The second entry shows four kinds of file, but a name without an extension gets mp4.
const std::vector<ExportType> kVideoTypes = {
    {"AVI Files (*.AVI)", "*.avi", "avi"},
    {"Video Clips (*.MP4;*.MKV;*.WEBM;*.MOV)", "*.mp4;*.mkv;*.webm;*.mov", "mp4"}};
const std::vector<ExportType> kOleTypes = {{"OLE files (*.OLE)", "*.ole", "ole"}};

}  // namespace

// One index serves import and export although their lists differ: 3 is TIFF in both, but PNG is 20
// for import and 11 for images. A caller must check it against its own list before use.
int16_t &FileTypeIndex() {
  static int16_t index = 1;
  return index;
}

QString &LastFileDirectory() {
  // Read at the first call, not at program start, so an earlier change of working directory
  // counts.
  static QString directory = QDir::currentPath();
  return directory;
}

int ImportTypeCount() { return static_cast<int>(kImportTypes.size()); }

std::string ImportTypeMask(int index) {
  // Index 1 is array element 0; 0 or 24 gives an empty string instead of reading outside the
  // array.
  if (index < 1 || index > ImportTypeCount())
    return {};
  return kImportTypes[static_cast<size_t>(index - 1)].mask;
}

std::string ImportTypeName(int index) {
  if (index < 1 || index > ImportTypeCount())
    return {};
  return kImportTypes[static_cast<size_t>(index - 1)].name;
}

std::vector<ExportType> ExportTypes(int listKind) {
  if (listKind == 2)
    return kVideoTypes;
  if (listKind == 4)
    return kOleTypes;
  if (listKind == 3)
    return kDrawingTypes;
  // Any kind other than 2, 3 and 4 gets the image list.
  return kImageTypes;
}

}  // namespace zev::ui
