// PreviewWindow ("Prevctrl"): the picture preview of the import dialog. It
// shows the picture file named last stretched over the whole window, a
// vector drawing fitted into it, or a white box with a black border when
// nothing (or nothing it can read) is named.
#ifndef ZEV_UI_CONTROLS_PREVIEW_WINDOW_H
#define ZEV_UI_CONTROLS_PREVIEW_WINDOW_H

#include <cstdint>
#include <memory>

#include <QImage>
#include <QString>
#include <QWidget>

namespace zev {
class TMetaObj;
}

namespace zev::ui {

class PreviewWindow : public QWidget {
  Q_OBJECT
public:
  explicit PreviewWindow(QWidget *parent = nullptr);
  ~PreviewWindow() override;

  // Previews the file at `pathOrEmpty`, or clears the preview (empty).
  void preview(const QString &pathOrEmpty);
  bool showsPicture() const { return image_ >= 0; }
  bool showsDrawing() const { return meta_ != nullptr; }
  const QString &path() const { return path_; }

protected:
  void paintEvent(QPaintEvent *event) override;

private:
  void release();
  int16_t image_ = -1;
  std::unique_ptr<zev::TMetaObj> meta_;
  QString path_;
  QImage rendered_;  // image_ rendered at the window's size
};

}  // namespace zev::ui

#endif  // ZEV_UI_CONTROLS_PREVIEW_WINDOW_H
