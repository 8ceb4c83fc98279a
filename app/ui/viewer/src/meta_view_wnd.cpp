// The metafile viewer (see meta_view_wnd.h).
#include <zev/ui/viewer/meta_view_wnd.h>

#include "viewer_parts.h"

#include <zev/host.h>
#include <zev/metafile/meta_obj.h>
#include <zev/support/diagnostics.h>
#include <zev/support/ui_seam.h>
#include <zev/ui/dialogs/file_dialogs.h>
#include <zev/ui/dialogs/image_value_dialogs.h>
#include <zevimg/zevimg.h>

#include <QAction>
#include <QApplication>
#include <QFileInfo>
#include <QMenuBar>
#include <QPaintEvent>
#include <QPainter>
#include <QPointer>
#include <QPrintDialog>
#include <QPrinter>
#include <QScreen>
#include <QTimer>

#include <algorithm>
#include <cstdlib>

namespace zev::ui {

namespace {

// The drawing on white, fitted into the whole area at every paint.
class MetaCanvas : public QWidget {
public:
  // The canvas borrows the picture; the window that creates it owns the object.
  MetaCanvas(const TMetaObj *picture, QWidget *parent) : QWidget(parent), picture_(picture) {
    setAttribute(Qt::WA_OpaquePaintEvent);
  }

protected:
  void paintEvent(QPaintEvent *) override {
    if (!picture_)
      return;
    QPainter p(this);
    p.fillRect(rect(), Qt::white);
    picture_->DrawFitted(p, rect());
  }

private:
  const TMetaObj *picture_;
};

// The extension of a path's file name as the program compares it: at most
// the first three characters after the last point; empty without a point.
QString Extension(const std::string &path) {
  // Taking the file name first keeps a point in a directory name from counting. "a.b/pic.html"
  // gives "htm", and "a.b/pic" gives an empty string.
  const QString name = QFileInfo(QString::fromStdString(path)).fileName();
  const int dot = name.lastIndexOf(QLatin1Char('.'));
  return dot < 0 ? QString() : name.mid(dot + 1, 3);
}

}  // namespace

TMetaViewWnd::TMetaViewWnd(QWidget *parent, const QString &title, const std::string &path)
    : QMainWindow(parent, Qt::Window), picture_(std::make_unique<TMetaObj>()), fileName_(path) {
  setObjectName(QStringLiteral("MetaViewWindow"));
  // Closing deletes the window, so it has to be created with new.
  setAttribute(Qt::WA_DeleteOnClose);
  setWindowTitle(title);
  // The entry's extracted drawing is a metafile; any other vector file goes
  // through the filter kit.
  if (!picture_->OpenMeta(path))
    picture_->OpenMetaViaDLL(path);
  // The size is copied because resizeWindow changes these two numbers while the picture itself
  // keeps its own.
  pictureWidth_ = picture_->Width();
  pictureHeight_ = picture_->Height();
  canvas_ = new MetaCanvas(picture_.get(), this);
  canvas_->setObjectName(QStringLiteral("metaCanvas"));
  setCentralWidget(canvas_);
  // Every menu entry is made here, so each gets the object name "id" plus its command number,
  // which action() searches for, and leads to runCommand.
  auto add = [this](QMenu *menu, int command, const char *text) {
    QAction *a = menu->addAction(QString::fromLatin1(text));
    a->setObjectName(QStringLiteral("id%1").arg(command));
    connect(a, &QAction::triggered, this, [this, command] { runCommand(command); });
    return a;
  };
  QMenu *file = menuBar()->addMenu(QStringLiteral("&File"));
  add(file, CmExport, "&Export")->setShortcut(QKeySequence::SaveAs);
  add(file, CmPrint, "&Print")->setShortcut(QKeySequence::Print);
  add(file, CmInfo, "&Info");
  file->addSeparator();
  add(file, CmExit, "E&xit")->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_W));
  QMenu *attributes = menuBar()->addMenu(QStringLiteral("&Attributes"));
  add(attributes, CmResize, "&Resize");
}

TMetaViewWnd::~TMetaViewWnd() {
  picture_.reset();
  // The activation waits for the event loop, when this window is gone. The owner is also the
  // timer's context, so if it is destroyed first the call is dropped.
  if (QPointer<QWidget> owner = parentWidget())
    QTimer::singleShot(0, owner, [owner] {
      if (owner)
        owner->activateWindow();
    });
}

// Each question left empty falls back to the real dialog, so a caller can replace some and keep
// the others.
void TMetaViewWnd::setQuestions(Questions questions) { questions_ = std::move(questions); }

// Gives null for a command that has no menu entry.
QAction *TMetaViewWnd::action(int command) const {
  return findChild<QAction *>(QStringLiteral("id%1").arg(command));
}

void TMetaViewWnd::showEvent(QShowEvent *event) {
  QMainWindow::showEvent(event);
  // A window can be shown more than once; the flag keeps a later show from undoing a size the user
  // has chosen.
  if (!setUp_) {
    setUp_ = true;
    windowFit();
  }
}

void TMetaViewWnd::windowFit() {
  // Sized to the picture (at least 200 pixels wide), but never beyond what
  // the screen shows.
  QSize want(std::max(200, pictureWidth_), menuBar()->sizeHint().height() + std::max(0, pictureHeight_));
  if (const QScreen *s = screen()) {
    // The screen's available area has to hold the title bar and borders too, while resize() counts
    // without them, so their size is taken off first.
    const QSize frame = frameGeometry().size() - geometry().size();
    want = want.boundedTo(s->availableGeometry().size() - frame);
  }
  resize(want);
  canvas_->update();
}

void TMetaViewWnd::runCommand(int command) {
  switch (command) {
  case CmExport: exportPicture(); break;
  case CmPrint: printPicture(); break;
  case CmInfo: AppMessageBox(InfoText().toStdString(), InfoCaption().toStdString(), ZEV_MB_OK | ZEV_MB_ICONINFORMATION); break;
  case CmExit: close(); break;
  case CmResize: resizeWindow(); break;
  default: break;
  }
}

QString TMetaViewWnd::InfoText() const {
  const gdi::MetaHeader &h = picture_->MetaHeader();
  return QStringLiteral("Version: %1\nHdrSize: %2 (in words)\nObjects: %3\nParams: %4")
      .arg(h.version)
      .arg(qlonglong(h.size))
      .arg(h.numberOfObjects)
      .arg(h.numberOfMembers);
}

QString TMetaViewWnd::InfoCaption() const { return QString::fromStdString(fileName_) + QStringLiteral(" information"); }

// The extension chosen by the user decides the format: "wmf" in any case saves the drawing as a
// metafile, and anything else saves a rendered raster picture. Both take the canvas's current
// size, so resizing the window changes what is exported.
void TMetaViewWnd::exportPicture() {
  const std::optional<std::string> path =
      questions_.exportPath ? questions_.exportPath() : RunExportDialog("", this, 0);
  if (!path)
    return;
  {
    // The inner block ends before the closing message, so the normal cursor is back when the box
    // appears.
    WaitCursor wait;
    const QSize client = canvas_->size();
    if (Extension(*path).compare(QLatin1String("wmf"), Qt::CaseInsensitive) == 0) {
      picture_->SetExtent(client);
      if (!picture_->SaveAs(*path))
        return;
    } else {
      // A raster picture of exactly the window's drawing area.
      QImage image = picture_->RenderToImage(client).convertToFormat(QImage::Format_RGB32);
      const int16_t handle = image.isNull()
                                 ? int16_t(-1)
                                 : zevimg_from_pixels(image.width(), image.height(), 32, image.constBits(),
                                                      size_t(image.bytesPerLine()), nullptr, 0);
      if (!CheckImageResult(handle))
        return;
      // The result is held at -32768 or above before it is narrowed to 16 bits; without that,
      // -65536 would turn into 0 and read as success.
      const int written = zevimg_save(handle, path->c_str(), -1);
      // The handle is given back before the result is checked, so a failed save does not keep the
      // picture alive.
      zevimg_delete(handle);
      // The library leaves no partial file (it renames a complete one into place).
      if (!CheckImageResult(int16_t(std::max(written, -32768))))
        return;
    }
  }
  AppMessageBox(*path, "File was written.", ZEV_MB_OK | ZEV_MB_ICONINFORMATION);
}

void TMetaViewWnd::printPicture() {
  // The printer is declared before the painter and so outlives it on every way out of the method.
  QPrinter printer(QPrinter::HighResolution);
  QPainter painter;
  if (!StartPrint(printer, painter, windowTitle(), questions_.printer, this))
    return;
  WaitCursor wait;
  // The whole page, the drawing played onto the printer as vectors.
  const QRect page = painter.viewport();
  const QSize scaled = picture_->ScaleForDevice(printer, page.size());
  // Each side is held to the page on its own: a scaled size of 6000 by 4000 on a page of 5000 by
  // 7000 becomes 5000 by 4000.
  picture_->DrawFitted(painter, QRect(page.topLeft(), scaled.boundedTo(page.size())));
  painter.end();
}

// Changes the size the window is fitted to and leaves the metafile as it is; the canvas stretches
// the drawing into the new area. The two strings carry the current size into the question and the
// answer back out.
void TMetaViewWnd::resizeWindow() {
  std::string w = std::to_string(pictureWidth_), h = std::to_string(pictureHeight_);
  const bool ok = questions_.resize ? questions_.resize(w, h) : AskSize(w, h, this);
  if (!ok)
    return;
  // Text that does not start with a number reads as 0 and becomes 1, as do negative values.
  pictureWidth_ = std::max(1, int(std::strtol(w.c_str(), nullptr, 10)));
  pictureHeight_ = std::max(1, int(std::strtol(h.c_str(), nullptr, 10)));
  windowFit();
}

void TMetaViewWnd::changeEvent(QEvent *event) {
  QMainWindow::changeEvent(event);
  // Minimised, the window shows its drawing fitted into the small picture.
  if (event->type() == QEvent::WindowStateChange && isMinimized() && !iconReady_) {
    const QImage icon = picture_->RenderToImage(QSize(64, 64));
    if (!icon.isNull()) {
      setWindowIcon(QIcon(QPixmap::fromImage(icon)));
      // Set after a successful render, so a failure is tried again the next time the window is
      // minimised.
      iconReady_ = true;
    }
  }
}

}  // namespace zev::ui
