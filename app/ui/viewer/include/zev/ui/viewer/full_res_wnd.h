// TFullResWnd ("FullResWindow"): one picture at full size in a window of its
// own, with menu 101: export, print, copy and information, and the picture
// operations (orientation, attributes, colour conversions, sharpening, the
// JPEG preview). The window owns the image-library picture it is given and
// deletes it when it is destroyed. Changes never reach the database: Export
// keeps them, and closing a changed picture asks first.
//
// The picture is drawn from a display copy made once per change (never per
// paint); a paint draws only the exposed part. View > Zoom and "Fit in
// Window" change only how the picture is shown, never the picture.
#ifndef ZEV_UI_VIEWER_FULL_RES_WND_H
#define ZEV_UI_VIEWER_FULL_RES_WND_H

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QMainWindow>

class QAction;
class QPrinter;
class QScrollArea;

namespace zev::ui {

class ImageCanvas;

class TFullResWnd : public QMainWindow {
  Q_OBJECT
public:
  // Menu command numbers.
  enum Command : int {
    CmExport = 7801, CmPrint = 7802, CmCopy = 7804, CmInfo = 7803, CmExit = 7050,
    CmRotate90 = 7301, CmRotate180 = 7302, CmRotate270 = 7303, CmFlipX = 7304, CmFlipY = 7305,
    CmContrast = 7600, CmInvert = 7604, CmResize = 7603, CmFitToWindow = 7605, CmOriginalSize = 7606,
    CmHalftone = 8100, CmDiffusionMono = 8101, CmBayerMono = 8102, CmBayer16 = 8103,
    CmDiffusionColor = 8104, CmPopular = 8105, CmGrayscale = 8106, CmMedianCut = 8107,
    CmSharpen = 7501, CmJpegPreview = 7807,
  };

  // Takes over picture `handle` (its source file format `imageType`).
  TFullResWnd(QWidget *parent, const QString &title, int16_t handle, int16_t imageType);
  ~TFullResWnd() override;

  // The parameter dialogs and file choices the commands ask for. Tests
  // replace them; by default they run the program's dialogs.
  struct Questions {
    // Dialog 907 / 903 / 902 on the given texts; false on Cancel.
    std::function<bool(std::string &contrast, std::string &brightness)> contrast;
    std::function<bool(std::string &width, std::string &height)> resize;
    std::function<bool(std::string &quality)> jpegQuality;
    // The export Save dialog for pictures; nullopt on Cancel.
    std::function<std::optional<std::string>()> exportPath;
    // Dialog 905 (true for OK) and the choice of the printer (true to print).
    std::function<bool()> printLayout;
    std::function<bool(QPrinter &printer)> printer;
  };
  void setQuestions(Questions questions);

  // Runs menu command `command` as the menu does.
  void runCommand(int command);
  // The menu item of `command` (null for an unknown number).
  QAction *action(int command) const;

  int16_t FullHandle() const { return fullHandle_; }
  int16_t ImageType() const { return imageType_; }
  int CurWidth() const { return curWidth_; }
  int CurHeight() const { return curHeight_; }
  int OrigWidth() const { return origWidth_; }
  int OrigHeight() const { return origHeight_; }
  int BitsPerPixel() const { return bitsPerPixel_; }
  bool Changed() const { return changed_; }
  int Contrast() const { return contrast_; }
  int Brightness() const { return brightness_; }
  // The header and colour table of the picture (empty when it could not be read).
  const std::vector<uint8_t> &Header() const { return fullBi_; }
  // How the picture is shown: 1 is its real size.
  double zoom() const;
  ImageCanvas *canvas() const { return canvas_; }

  // Re-reads the picture's size, depth and header (and greys the menu for
  // the new depth).
  void CalcHeader();

protected:
  void closeEvent(QCloseEvent *event) override;
  void changeEvent(QEvent *event) override;
  void showEvent(QShowEvent *event) override;
  void resizeEvent(QResizeEvent *event) override;

private:
  void fitView();
  void buildMenu();
  void greyMenu();
  void windowFit();
  void scrollReset();
  bool apply(int result, bool reread, bool refit);
  void exportPicture();
  void printPicture();
  void copyPicture();
  void showInfo();
  void contrastBright();
  void resizePicture();
  void fitToWindow();
  void originalSize();
  void jpegPreview();
  void pictureChanged();

  int16_t fullHandle_ = -1;
  int16_t imageType_ = 0;
  std::vector<uint8_t> fullBi_;
  int curWidth_ = 0, curHeight_ = 0, origWidth_ = 0, origHeight_ = 0, bitsPerPixel_ = 0;
  int contrast_ = 0, brightness_ = 0;
  bool changed_ = false;
  bool iconReady_ = false;
  bool setUp_ = false;
  Questions questions_;
  QScrollArea *scroll_ = nullptr;
  ImageCanvas *canvas_ = nullptr;
  QAction *fitView_ = nullptr;
};

}  // namespace zev::ui

#endif  // ZEV_UI_VIEWER_FULL_RES_WND_H
