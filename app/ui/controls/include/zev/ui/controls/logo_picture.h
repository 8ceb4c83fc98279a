// LogoPicture ("bmpctrl"): the logo window of the About and System Error
// dialogs. It shows a bitmap of the logo plug-in (MYLOGO) or its metafile
// logo (MYMETA), fitted into the window; black while no picture is set. The
// picture is shared: every logo window shows the picture set last.
#ifndef ZEV_UI_CONTROLS_LOGO_PICTURE_H
#define ZEV_UI_CONTROLS_LOGO_PICTURE_H

#include <memory>

#include <QByteArray>
#include <QImage>
#include <QRect>
#include <QWidget>

namespace zev::ui {

// Where the logo pictures come from. The default source is the logo
// plug-in (libuserlogo.so); tests may install their own.
class LogoSource {
public:
  virtual ~LogoSource();
  // Bitmap `id`, null when there is none.
  virtual QImage Bitmap(int id) = 0;
  // The metafile logo's bytes, empty when there is none.
  virtual QByteArray Metafile() = 0;
};
// Installs `source` (not owned; null goes back to the plug-in).
void SetLogoSource(LogoSource *source);

// Fits a box (x, y, w, h) into the client rectangle of right `r` and bottom
// `b`: both sides shrink by steps of 0.95 while w >= r + 50 or h >= b + 50,
// then the box is centred where it is smaller than the client less 2.
QRect FitLogoBox(QRect box, int r, int b);

class LogoPicture : public QWidget {
  Q_OBJECT
public:
  explicit LogoPicture(QWidget *parent = nullptr);
  ~LogoPicture() override;

  // Sets the shared picture: bitmap `pictureId` of the plug-in, or its
  // metafile logo when `metafileLogo`. A picture id of 0 or less shows black.
  // Every logo window repaints.
  void setPicture(int pictureId, bool metafileLogo);
  static int pictureId();
  static bool showsMetafile();

protected:
  void paintEvent(QPaintEvent *event) override;
};

}  // namespace zev::ui

#endif  // ZEV_UI_CONTROLS_LOGO_PICTURE_H
