// VideoWindow: the clip's window of its own ("window ... handle default",
// the Full button on a video entry): a top-level window of the clip's size
// that shows the frames the player delivers. OpenDefaultVideoWindow is what
// the media layer calls for it: one window, reused, made on first use.
#ifndef ZEV_UI_CONTROLS_VIDEO_WINDOW_H
#define ZEV_UI_CONTROLS_VIDEO_WINDOW_H

#include <cstdint>

#include <QWidget>

#include "zev/ui/controls/video_frames.h"

namespace zev::ui {

class VideoWindow : public QWidget {
  Q_OBJECT
public:
  explicit VideoWindow(QWidget *parent = nullptr);
  uint32_t videoWindow() const { return frames_.handle(); }

protected:
  void paintEvent(QPaintEvent *event) override;

private:
  VideoFrames frames_{this};
};

// Shows the clip window at width x height (made on first use, owned by
// `owner`, closed with it) and returns its surface number.
uint32_t OpenDefaultVideoWindow(QWidget *owner, int width, int height);

}  // namespace zev::ui

#endif  // ZEV_UI_CONTROLS_VIDEO_WINDOW_H
