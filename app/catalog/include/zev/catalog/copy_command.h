// Copy in the catalog window: Ctrl+C (the platform's Copy key) copies the
// displayed entry to the clipboard (TBitmapObj::CopyToClipboard: a picture
// as PNG and BMP, its metafile, and a drawing also as SVG), so that other
// programs can paste it. In the note edit with text selected, the key
// copies that text instead, as in any text field.
#ifndef ZEV_CATALOG_COPY_COMMAND_H
#define ZEV_CATALOG_COPY_COMMAND_H

#include <functional>

class QPlainTextEdit;
class QShortcut;
class QWidget;

namespace zev {

class TBitmapObj;

// Installs the key on `catalog`; `displayed` gives the displayed entry (null
// when none: the key then does nothing). Returns the shortcut (owned by
// `catalog`).
QShortcut *InstallCopyShortcut(QWidget *catalog, QPlainTextEdit *note, std::function<TBitmapObj *()> displayed);

}  // namespace zev

#endif  // ZEV_CATALOG_COPY_COMMAND_H
