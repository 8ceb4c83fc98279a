// VideoFrames: a widget's side of the clip player. It registers as a media
// surface (its number is the "window handle" of the video commands), keeps
// the latest frame the player delivered from its thread, and asks the widget
// to repaint on the GUI thread; the widget draws it with draw().
#ifndef ZEV_UI_CONTROLS_VIDEO_FRAMES_H
#define ZEV_UI_CONTROLS_VIDEO_FRAMES_H

#include <cstdint>
#include <memory>
#include <mutex>

#include <QImage>
#include <QPointer>
#include <QRect>

#include <zev/mci/video_surface.h>

class QPainter;
class QWidget;

namespace zev::ui {

class VideoFrames final : public mci::VideoSurface {
public:
  // `widget` must outlive this object (make it a member of the widget).
  explicit VideoFrames(QWidget *widget);
  ~VideoFrames() override;
  VideoFrames(const VideoFrames &) = delete;
  VideoFrames &operator=(const VideoFrames &) = delete;

  uint32_t handle() const { return handle_; }
  // Draws the latest frame at its place; false when there is none.
  bool draw(QPainter &painter);
  // Forgets the frame (another entry is shown).
  void clear();
  bool hasFrame();

  mci::VideoRect Area() override;
  void Present(std::shared_ptr<const mci::VideoFrame> frame, mci::VideoRect at) override;

private:
  QWidget *widget_;
  QPointer<QWidget> guard_;
  std::mutex mutex_;
  std::shared_ptr<const mci::VideoFrame> frame_;
  QRect at_;
  uint32_t handle_ = 0;
};

}  // namespace zev::ui

#endif  // ZEV_UI_CONTROLS_VIDEO_FRAMES_H
