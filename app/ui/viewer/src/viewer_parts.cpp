// The viewers' shared pieces (see viewer_parts.h).
#include "viewer_parts.h"

#include <zev/host.h>
#include <zev/support/ui_seam.h>

#include <QApplication>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>

namespace zev::ui {

// Gives the viewers a wait cursor bound to a scope and a common way to open a print job. Qt stacks
// override cursors, so scopes may nest as long as each ends in turn.
WaitCursor::WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
WaitCursor::~WaitCursor() { QApplication::restoreOverrideCursor(); }

bool StartPrint(QPrinter &printer, QPainter &painter, const QString &title,
                const std::function<bool(QPrinter &)> &choose, QWidget *parent) {
  // The name has to be set before begin() starts the job.
  printer.setDocName(title);
  const bool chosen = choose ? choose(printer) : [&] {
    QPrintDialog dialog(&printer, parent);
    return dialog.exec() == QDialog::Accepted;
  }();
  if (!chosen)
    return false;
  if (!painter.begin(&printer)) {
    AppMessageBox("The printer could not be started.", "Print", ZEV_MB_OK | ZEV_MB_ICONEXCLAMATION);
    return false;
  }
  return true;
}

}  // namespace zev::ui
