// The catalog's "&Full" command (see full_view.h).
#include "full_view.h"

#include <zev/objects/avi_obj.h>

#include <zev/catalog/ole_command.h>
#include <zev/host.h>
#include <zev/objects/bitmap_obj.h>
#include <zev/support/diagnostics.h>
#include <zev/metafile/meta_obj.h>
#include <zev/ui/viewer/full_res_wnd.h>
#include <zev/ui/viewer/meta_view_wnd.h>
#include <zevimg/zevimg.h>

#include <QApplication>
#include <QPointer>
#include <QString>

namespace zev {

namespace {

// A new picture made from a copy of the entry's picture, or a negative
// value (recorded).
int16_t CopyOfPicture(const TBitmapObj &entry) {
  int32_t w = 0, h = 0, bits = 0;
  const ZevMem packed = zevimg_info(entry.AccuHandle, &w, &h, &bits);
  if (packed == 0) {
    RecordDiagnostic("CMFullResWindow", "pAccuDIB = nil", 0);
    return -1;
  }
  const void *bytes = zev_mem_lock(packed);
  const size_t size = zev_mem_size(packed);
  const int16_t handle = bytes ? zevimg_from_packed(bytes, size) : int16_t(-1);
  zev_mem_unlock(packed);
  zev_mem_free(packed);
  if (handle < 0)
    RecordDiagnostic("CMFullResWindow", "FullHandle < 0", handle);
  return handle;
}

}  // namespace

QWidget *OpenFullView(TBitmapObj *entry, QWidget *catalog) {
  if (!entry)
    return nullptr;
  if (entry->IsMeta) {
    if (!entry->MetaObj || entry->MetaObj->MetaFN().empty())
      return nullptr;
    auto *window = new ui::TMetaViewWnd(catalog, QStringLiteral("MetaView Window"), entry->MetaObj->MetaFN());
    window->show();
    return window;
  }
  if (entry->IsOle) {
    // The objects open in their own applications; their edits come back
    // into the entry and its slide.
    QPointer<QWidget> owner(catalog);
    if (!ActivateOleEntry(*entry, [owner] {
          if (owner)
            if (QWidget *slide = owner->findChild<QWidget *>(QStringLiteral("id475")))
              slide->update();
        }))
      RecordDiagnostic("CMFullResWindow", "OLE object could not be opened", 0);
    return nullptr;
  }
  if (entry->HasVideo) {
    // The clip plays from its start in a window of its own.
    if (entry->AVIObj)
      entry->AVIObj->PlayDefault();
    return nullptr;
  }
  if (entry->AccuHandle < 0)
    return nullptr;
  QApplication::setOverrideCursor(Qt::WaitCursor);
  const int16_t handle = CopyOfPicture(*entry);
  QApplication::restoreOverrideCursor();
  if (handle < 0)
    return nullptr;
  auto *window = new ui::TFullResWnd(catalog, QStringLiteral("Full resolution of ") + QString::fromStdString(entry->ImageName),
                                     handle, entry->ImageType);
  window->show();
  return window;
}

}  // namespace zev
