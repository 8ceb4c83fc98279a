// The catalog's OLE command (see ole_command.h).
#include <zev/catalog/ole_command.h>

#include <QFile>

#include <zev/catalog/displayed_entry.h>
#include <zev/catalog/zev_dlg.h>
#include <zev/objects/bitmap_obj.h>
#include <zev/objects/ole_obj.h>
#include <zev/ole/clipboard_object.h>
#include <zev/support/diagnostics.h>
#include <zev/support/scratch.h>
#include <zev/ui/dialogs/ole_option_dialog.h>

#include "command_helpers.h"

namespace zev {

// Lets the user copy the displayed entry to the clipboard or paste a clipboard object as a new
// entry, and opens an entry's objects for editing. Run holds the compression job, looks at what
// the clipboard offers and acts on the dialog's result; paste does its work through a scratch
// file. ActivateOleEntry stands apart and keeps the entry's figures in step with later edits.
void OleCommand::Run() {
  ThreadPause pause(catalog_.compressionQueue());
  const ole::ClipboardOffer offer = ole::OfferOf(ole::ClipboardData());
  const bool hasEntry = catalog_.DisplayedEntry() != nullptr;
  int choice = ui::OleOptionDialog::kResultCancel;
  if (runner_) {
    choice = runner_(offer.canEmbed, offer.canLink, hasEntry, catalog_.DialogParent());
  } else {
    ui::OleOptionDialog dialog(offer.canEmbed, offer.canLink, hasEntry, catalog_.DialogParent());
    choice = dialog.exec();
  }
  switch (choice) {
  case ui::OleOptionDialog::kResultCopy:
    if (TBitmapObj *slide = catalog_.DisplayedEntry())
      slide->CopyToClipboard();
    break;
  case ui::OleOptionDialog::kResultPaste:
    paste(false);
    break;
  case ui::OleOptionDialog::kResultPasteLink:
    paste(true);
    break;
  default:
    break;
  }
}

void OleCommand::paste(bool link) {
  const std::string path = ScratchDir() + (link ? "PasteLnk.ole" : "Paste.ole");
  {
    // The block closes the empty file before ShowSlideObj is given its path.
    QFile file(QString::fromStdString(path));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
      RecordDiagnostic("CMImportOle (could not create)", path, 0);
      return;
    }
  }
  // The entry's OLE part takes the clipboard's object; a clipboard that
  // holds none (any more) makes no entry and says nothing.
  catalog_.displayed().ShowSlideObj(path, true, nullptr, 0, true);
  if (TBitmapObj *slide = catalog_.DisplayedEntry())
    catalog_.ShowInfo(&slide->ImageName);
  QFile::remove(QString::fromStdString(path));
}

bool ActivateOleEntry(TBitmapObj &entry, std::function<void()> changed) {
  if (!entry.OleObj)
    return false;
  // Set before activation so that no edit is missed. The callback refers to the entry itself,
  // which must therefore exist for as long as its object can report changes.
  entry.OleObj->SetChangeCallback([&entry, changed = std::move(changed)] {
    // The entry's figures follow the edited object.
    entry.OleObj->QueryExtent();
    entry.OleDataSize = entry.OleObj->QuerySize();
    entry.IsChanged = true;
    if (changed)
      changed();
  });
  return entry.OleObj->ActivateAll();
}

}  // namespace zev
