// The "&Full" command of the catalog: the displayed entry opened in the
// viewer for its kind.
#ifndef ZEV_CATALOG_FULL_VIEW_H
#define ZEV_CATALOG_FULL_VIEW_H

class QWidget;

namespace zev {

class TBitmapObj;

// Opens the full view of `entry` (nothing for null): a picture in a
// full-resolution window of its own (a copy of the picture: the entry keeps
// its own), titled "Full resolution of " and the key; a drawing in the
// "MetaView Window" on the entry's metafile file; an OLE object opened in its
// own application (no window of ours). Returns the window opened,
// or null (failures are recorded).
QWidget *OpenFullView(TBitmapObj *entry, QWidget *catalog);

}  // namespace zev

#endif  // ZEV_CATALOG_FULL_VIEW_H
