// The catalog's delete command (see delete_command.h).
#include <zev/catalog/delete_command.h>

#include <zev/catalog/zev_dlg.h>
#include <zev/objects/bitmap_obj.h>
#include <zev/objects/comp_queue.h>
#include <zev/store/info_obj.h>
#include <zev/store/rez_session.h>
#include <zev/support/diagnostics.h>
#include <zev/support/ui_seam.h>

#include "command_helpers.h"

namespace zev {

namespace {

constexpr size_t kListedInQuestion = 10;

}  // namespace

std::string DeleteCommand::question(const std::vector<std::string> &keys) const {
  if (keys.size() == 1)
    return keys.front();
  std::string text = std::to_string(keys.size()) + " entries:";
  for (size_t i = 0; i < keys.size() && i < kListedInQuestion; ++i)
    text += "\n" + keys[i];
  if (keys.size() > kListedInQuestion)
    text += "\n... and " + std::to_string(keys.size() - kListedInQuestion) + " more";
  return text;
}

void DeleteCommand::Run() {
  const std::vector<std::string> keys = catalog_.SelectedKeys();
  if (keys.empty()) {
    AppMessageBox("No image selected!", "Delete?", ZEV_MB_OK | ZEV_MB_ICONEXCLAMATION);
    return;
  }
  // The job packing an entry right now cannot be stopped from here; one
  // that only waits is taken out of the queue with its entry.
  if (const TCompQueue *queue = catalog_.compressionQueue()) {
    for (const std::string &key : keys)
      if (const TBitmapObj *job = queue->FindJob(key); job != nullptr && job->InQueue) {
        AppMessageBox("Please delete via compression \"Status\"", "Image is in an active Queue",
                      ZEV_MB_OK | ZEV_MB_ICONINFORMATION);
        return;
      }
  }
  if (AppMessageBox(question(keys), "Delete?", ZEV_MB_OKCANCEL | ZEV_MB_ICONQUESTION) == ZEV_IDOK)
    for (const std::string &key : keys)
      DelSlide(key);
  catalog_.ClearSelection();
  catalog_.ShowInfo(nullptr);
  // The info panel goes on describing the displayed entry.
  if (const TBitmapObj *slide = catalog_.DisplayedEntry()) {
    const std::string shown = slide->ImageName;
    catalog_.ShowInfo(&shown);
  }
  catalog_.UpdateImageCount();
}

bool DeleteCommand::DelSlide(const std::string &key) {
  bool found = false;
  // A displayed entry of this key stays on screen, as a new, changed entry.
  if (TBitmapObj *slide = catalog_.DisplayedEntry(); slide != nullptr && slide->ImageName == key) {
    slide->IsNew = true;
    slide->IsChanged = true;
    slide->DataSize = 0;
    slide->Method = kMethodNone;
    catalog_.ShowInfo(&key);
  }
  WaitCursor cursor;
  TCompQueue *queue = catalog_.compressionQueue();
  if (TBitmapObj *job = queue != nullptr ? queue->FindJob(key) : nullptr; job != nullptr && !job->InQueue) {
    // Still waiting: the job goes, with its list item and summary.
    queue->RemoveJob(job);
    found = true;
  }
  if (!OpenRezFile())
    RecordDiagnostic("TZevDlg.CMDelSlide", "Could not OpenRezFile", 0);
  if (TRezFile *file = CurrentRezFile(); file != nullptr && file->Delete(key)) {
    found = true;
    if (!file->Flush())
      RecordDiagnostic("TZevDlg.CMDelSlide", "Could not Flush", 0);
  }
  if (!CloseRezFile())
    RecordDiagnostic("TZevDlg.CMDelSlide", "Could not CloseRezFile", 0);

  // The list item of exactly this key (never another whose key begins
  // with it), so the list and InfoList stay in step.
  const int row = catalog_.ListRowOf(key);
  if (row >= 0)
    catalog_.RemoveListKey(key);
  else if (!found)
    RecordDiagnostic("DelSlide", "(SetSelString) ImageIndex < 0", row);
  if (TInfoObj *info = catalog_.InfoList().FindInfo(key)) {
    catalog_.InfoList().Free(info);
    found = true;
  } else if (!found) {
    RecordDiagnostic("(DelSlide) Could not find InfoObj", key, row);
  }
  catalog_.UpdateImageCount();
  if (queue != nullptr)
    queue->RefreshTotals();
  catalog_.MarkModified();
  return found;
}

}  // namespace zev
