/*
 * Installs a window-wide copy shortcut that copies the note's selected text when the note has the
 * focus, and otherwise the displayed picture.
 */
#include "zev/catalog/copy_command.h"

#include <QApplication>
#include <QKeySequence>
#include <QPlainTextEdit>
#include <QShortcut>

#include <zev/objects/bitmap_obj.h>

namespace zev {

QShortcut *InstallCopyShortcut(QWidget *catalog, QPlainTextEdit *note, std::function<TBitmapObj *()> displayed) {
  auto *shortcut = new QShortcut(QKeySequence::Copy, catalog);
  shortcut->setObjectName(QStringLiteral("copyShortcut"));
  shortcut->setContext(Qt::WindowShortcut);
  // The callback asks for the entry at each press, so nothing is held between presses, and a null
  // entry copies nothing.
  QObject::connect(shortcut, &QShortcut::activated, catalog, [note, displayed = std::move(displayed)] {
    if (note != nullptr && QApplication::focusWidget() == note && note->textCursor().hasSelection()) {
      note->copy();
      return;
    }
    if (TBitmapObj *entry = displayed ? displayed() : nullptr)
      entry->CopyToClipboard();
  });
  return shortcut;
}

}  // namespace zev
