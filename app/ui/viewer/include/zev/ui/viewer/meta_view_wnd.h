// TMetaViewWnd ("MetaView Window"): a metafile entry's drawing by itself in
// a window sized to the picture (menu 102): Export as a metafile or as a
// raster picture of the window's size, Print on the whole page as vectors,
// Info on the metafile's header, Resize of the window. The drawing is never
// changed, so closing asks nothing.
#ifndef ZEV_UI_VIEWER_META_VIEW_WND_H
#define ZEV_UI_VIEWER_META_VIEW_WND_H

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <QMainWindow>

class QPrinter;

namespace zev {
class TMetaObj;
}

namespace zev::ui {

class TMetaViewWnd : public QMainWindow {
  Q_OBJECT
public:
  enum Command : int { CmExport = 7801, CmPrint = 7802, CmInfo = 7803, CmExit = 7050, CmResize = 7603 };

  // Opens its own metafile object on the metafile file at `path`.
  TMetaViewWnd(QWidget *parent, const QString &title, const std::string &path);
  ~TMetaViewWnd() override;

  // What the commands ask for; tests replace them.
  struct Questions {
    std::function<std::optional<std::string>()> exportPath;
    std::function<bool(std::string &width, std::string &height)> resize;
    std::function<bool(QPrinter &printer)> printer;
  };
  void setQuestions(Questions questions);

  void runCommand(int command);
  QAction *action(int command) const;

  // The metafile object (null when it could not be made).
  const TMetaObj *Picture() const { return picture_.get(); }
  int PictureWidth() const { return pictureWidth_; }
  int PictureHeight() const { return pictureHeight_; }
  // The drawing area.
  QWidget *canvas() const { return canvas_; }
  // The text and caption Info shows.
  QString InfoText() const;
  QString InfoCaption() const;

protected:
  void showEvent(QShowEvent *event) override;
  void changeEvent(QEvent *event) override;

private:
  void windowFit();
  void exportPicture();
  void printPicture();
  void resizeWindow();

  std::unique_ptr<TMetaObj> picture_;
  std::string fileName_;
  int pictureWidth_ = 0, pictureHeight_ = 0;
  bool setUp_ = false;
  bool iconReady_ = false;
  Questions questions_;
  QWidget *canvas_ = nullptr;
};

}  // namespace zev::ui

#endif  // ZEV_UI_VIEWER_META_VIEW_WND_H
