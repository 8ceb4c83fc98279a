// SlideWindow ("sldctrl"): the catalog's picture of the displayed entry. It
// paints the entry through TBitmapObj::ShowBitmap into its area, 262 x 224
// at least and the whole window when it is larger (the painter is handed
// over as the entry's DisplayDC), or a black box when there is no entry. A stale palette (markPaletteStale, a right click)
// makes the next paint remake the entry's display bitmap. A video entry's
// clip plays into it: the window is a media surface (videoWindow()) and
// paints the latest frame over the entry's black box.
#ifndef ZEV_UI_CONTROLS_SLIDE_WINDOW_H
#define ZEV_UI_CONTROLS_SLIDE_WINDOW_H

#include <functional>

#include <QWidget>

#include "zev/ui/controls/video_frames.h"

namespace zev {
class TBitmapObj;
}

namespace zev::ui {

// Whether the screen shows at least 3 colours (decided once, at first use).
bool ColourDisplay();

class SlideWindow : public QWidget {
  Q_OBJECT
public:
  static constexpr int kAreaWidth = 262, kAreaHeight = 224;

  explicit SlideWindow(QWidget *parent = nullptr);

  // The catalog's displayed entry (may return null). Called at every paint.
  void setEntrySource(std::function<zev::TBitmapObj *()> current);
  // The palette changed: the next paint remakes the display bitmap.
  void markPaletteStale();
  bool paletteStale() const;

  QSize sizeHint() const override { return {kAreaWidth, kAreaHeight}; }

  // The surface number the video commands name this window by.
  uint32_t videoWindow() const { return video_.handle(); }
  // Forgets the clip's last frame (the entry is no longer shown).
  void clearVideo();

signals:
  // A double click while there is an entry: activate its OLE object.
  void activateRequested();

protected:
  void paintEvent(QPaintEvent *event) override;
  void mousePressEvent(QMouseEvent *event) override;
  void mouseDoubleClickEvent(QMouseEvent *event) override;

private:
  std::function<zev::TBitmapObj *()> current_;
  VideoFrames video_{this};
};

}  // namespace zev::ui

#endif  // ZEV_UI_CONTROLS_SLIDE_WINDOW_H
