// QtBitmapDrawing: how entries draw, print and copy themselves on Qt. The
// entry's DisplayDC (ShowBitmap) and the device context of PrintBitmap are
// QPainter pointers; DisplayWindow is the QWidget drawn into. One display
// bitmap (the picture at its display size) is shared by all entries and
// remade only when it is missing, stale, or was made for another picture.
#ifndef ZEV_UI_CONTROLS_BITMAP_DRAWING_H
#define ZEV_UI_CONTROLS_BITMAP_DRAWING_H

#include <cstdint>

#include <QImage>

#include <zev/objects/bitmap_obj.h>

namespace zev::ui {

class QtBitmapDrawing : public zev::TBitmapDrawing {
public:
  void ShowBitmap(zev::TBitmapObj &object) override;
  void PrintBitmap(zev::TBitmapObj &object, uintptr_t deviceContext, int x, int y, int width,
                   int height, bool withText) override;
  void CopyToClipboard(zev::TBitmapObj &object) override;
  int16_t ResourcePicture(int id) override;
  void ForgetDisplayBitmap() override;
  void DeleteDisplayBitmap() override;

  // The display bitmap as it stands (null when there is none), and how many
  // times it has been made.
  const QImage &DisplayBitmap() const { return display_; }
  int DisplayBitmapBuilds() const { return builds_; }

private:
  QImage display_;
  const zev::TBitmapObj *displayOwner_ = nullptr;
  int16_t displayHandle_ = -1;
  int builds_ = 0;
};

// The program's drawing (one instance, installed with SetBitmapDrawing).
QtBitmapDrawing &ProgramBitmapDrawing();
// Installs ProgramBitmapDrawing(); called once at start.
void InstallBitmapDrawing();

}  // namespace zev::ui

#endif  // ZEV_UI_CONTROLS_BITMAP_DRAWING_H
