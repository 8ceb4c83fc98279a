// The catalog's "OLE" (874): dialog 908 offers Paste (875) and Paste Link
// (876) as far as the clipboard holds an object to embed or a file to link,
// and Copy to Clipboard (877) of the displayed entry. A paste becomes the
// displayed entry, a new OLE entry saved like any other. Also the opening
// of an OLE entry in the objects' own applications ("&Full", and Yes to the
// question of "&Play").
#ifndef ZEV_CATALOG_OLE_COMMAND_H
#define ZEV_CATALOG_OLE_COMMAND_H

#include <functional>

class QWidget;

namespace zev {

class TBitmapObj;
class TZevDlg;

// Runs dialog 908 with what may be chosen; returns 875, 876, 877 or 2.
using OleOptionRunner = std::function<int(bool canEmbed, bool canLink, bool hasEntry, QWidget *parent)>;

class OleCommand {
public:
  // The catalog must outlive the command.
  explicit OleCommand(TZevDlg &catalog) : catalog_(catalog) {}

  // 874.
  void Run();
  // Replaces dialog 908 (tests); null restores it.
  void SetOptionRunner(OleOptionRunner runner) { runner_ = std::move(runner); }

private:
  void paste(bool link);

  TZevDlg &catalog_;
  OleOptionRunner runner_;
};

// Opens every object of an OLE entry in its application; an edit made
// there comes back into the entry (which then needs saving) and `changed`
// runs. False when the entry holds no object that could be opened.
bool ActivateOleEntry(TBitmapObj &entry, std::function<void()> changed);

}  // namespace zev

#endif  // ZEV_CATALOG_OLE_COMMAND_H
