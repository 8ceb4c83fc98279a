// The catalog's "&Export" (404): the displayed entry written to a file the
// user names in the export Save dialog, by the rules of ExportEntry, with
// the program's message about what was written.
#ifndef ZEV_CATALOG_EXPORT_COMMAND_H
#define ZEV_CATALOG_EXPORT_COMMAND_H

#include <functional>
#include <optional>
#include <string>

class QWidget;

namespace zev {

class TZevDlg;

// What the export Save dialog gives back: the path, and the file type chosen
// in it (5 is the FAX type of the image list).
struct ExportChoice {
  std::string path;
  int fileType = 1;
};

// Runs the export Save dialog with the initial file name and the list kind
// (2 video, 4 OLE, anything else images); nothing when cancelled.
using ExportChooser =
    std::function<std::optional<ExportChoice>(const std::string &initialName, QWidget *owner, int listKind)>;

class ExportCommand {
public:
  // The catalog must outlive the command.
  explicit ExportCommand(TZevDlg &catalog) : catalog_(catalog) {}

  // 404.
  void Run();
  // Replaces the Save dialog (tests); null restores it.
  void SetChooser(ExportChooser chooser) { chooser_ = std::move(chooser); }

private:
  std::optional<ExportChoice> choose(const std::string &initialName, int listKind);

  TZevDlg &catalog_;
  ExportChooser chooser_;
};

}  // namespace zev

#endif  // ZEV_CATALOG_EXPORT_COMMAND_H
