// What both viewers share: the wait cursor of a command and starting a
// print job on the printer the user (or a test) chooses.
#ifndef ZEV_UI_VIEWER_VIEWER_PARTS_H
#define ZEV_UI_VIEWER_VIEWER_PARTS_H

#include <functional>

class QPainter;
class QPrinter;
class QString;
class QWidget;

namespace zev::ui {

// The wait cursor for the length of one command.
struct WaitCursor {
  WaitCursor();
  ~WaitCursor();
  WaitCursor(const WaitCursor &) = delete;
  WaitCursor &operator=(const WaitCursor &) = delete;
};

// Sets `printer` up for a job titled `title`, lets `choose` (or, when it is
// empty, the platform's print dialog) pick the printer, and begins `painter`
// on it. False when the user cancelled, or when the printer could not be
// started (the user has been told).
bool StartPrint(QPrinter &printer, QPainter &painter, const QString &title,
                const std::function<bool(QPrinter &)> &choose, QWidget *parent);

}  // namespace zev::ui

#endif  // ZEV_UI_VIEWER_VIEWER_PARTS_H
