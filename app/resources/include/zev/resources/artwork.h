// The program's artwork: every bitmap the program refers to by number (button
// faces, list markers, stand-in thumbnails, the minimised picture, the
// backdrop, the dialog pattern), the icon and the help cursor. Each is an SVG
// source compiled in as a Qt resource (:/zevpix/images/<id>.svg) and drawn
// at the screen's device pixel ratio, so it stays crisp on dense screens.
#ifndef ZEV_RESOURCES_ARTWORK_H
#define ZEV_RESOURCES_ARTWORK_H

#include <QBrush>
#include <QCursor>
#include <QIcon>
#include <QImage>
#include <QList>
#include <QPixmap>
#include <QPoint>
#include <QSize>

namespace zev::res {

// Names for the bitmap ids. Button faces come in series: a face's id is the
// series plus its offset (the control's id for the "BitButton" class form).
// The 1000 series is the normal face, 3000 pressed, 5000 focused; 2000, 4000
// and 6000 are the same three for low-resolution screens (63 x 30, offsets 0
// and 101 only). Offsets: 0 generic face (no label), 1 Full, 2 Show (80 x 65),
// 3 Stop, 4 Video, 5 Play, 6 Record, 9 NO, 10 OK, 11 Cancel, 12 Help
// (20 x 20), 101 the class face of control 101; the others are 63 x 39.
enum BitmapId : int {
  kDisabledPattern = 100,  // 8 x 8, the pattern of a disabled button face
  kBackdropTile = 200,     // 8 x 8, the frame's backdrop
  kMarkerVideo = 494,      // 16 x 16 list markers
  kMarkerSound = 495,
  kMarkerNote = 496,
  kThumbnailVideo = 739,   // 64 x 48 stand-in thumbnails
  kThumbnailOle = 741,
  kThumbnailNone = 742,
  kMinimised = 889,        // 32 x 32, the minimised catalog
  kFaceNormal = 1000,
  kFaceLowNormal = 2000,
  kFacePressed = 3000,
  kFaceLowPressed = 4000,
  kFaceFocused = 5000,
  kFaceLowFocused = 6000,
};

// The logical size of bitmap `id` in pixels (the size the program lays it
// out at), or an empty size when the program has no such bitmap.
QSize BitmapSize(int id);
// True when bitmap `id` exists.
bool HasBitmap(int id);
// Bitmap `id` rendered at its logical size for a screen of device pixel
// ratio `dpr` (the pixmap carries that ratio). Null when there is none.
QPixmap Bitmap(int id, qreal dpr = 1.0);
// The same as an image of exactly `size` device pixels (for thumbnails that
// go into the image library: 739 video, 741 OLE object, 742 no thumbnail).
QImage BitmapImage(int id, QSize size);
// The program icon ("Zevpix") and the context-help cursor ("HELPCURSOR").
QIcon AppIcon();
QCursor HelpCursor();
// The 8 x 8 dialog pattern "MY_BRUSH" (light grey with every second pixel of
// every second row white) and the frame's backdrop pattern (bitmap 200).
QBrush MyBrush();
QBrush BackdropBrush();

// Every bitmap id the program has, in ascending order.
QList<int> BitmapIds();
// The "MY_BRUSH" pattern itself: 8 x 8 pixels, RGB(192, 192, 192), with the
// pixels whose column and row are both odd white.
QImage MyBrushImage();
// The backdrop brush with its tile drawn for a screen of ratio `dpr`
// (BackdropBrush() uses the primary screen's ratio).
QBrush BackdropBrush(qreal dpr);
// The help cursor for a screen of ratio `dpr` (HelpCursor() uses the primary
// screen's ratio); its hot spot, in logical pixels, is the arrow's tip.
QCursor HelpCursor(qreal dpr);
QPoint HelpCursorHotSpot();
// The program icon rendered as an image of `pixels` x `pixels`.
QImage AppIconImage(int pixels);

}  // namespace zev::res

#endif  // ZEV_RESOURCES_ARTWORK_H
