// The full-resolution viewer (see full_res_wnd.h).
#include <zev/ui/viewer/full_res_wnd.h>

#include <zev/ui/viewer/image_canvas.h>

#include "viewer_parts.h"

#include <zev/host.h>
#include <zev/printing/entry_print.h>
#include <zev/printing/page_layout.h>
#include <zev/support/diagnostics.h>
#include <zev/support/scratch.h>
#include <zev/support/ui_seam.h>
#include <zev/ui/controls/print_layout.h>
#include <zev/ui/dialogs/bitmap_info_dialog.h>
#include <zev/ui/dialogs/file_dialogs.h>
#include <zev/ui/dialogs/image_value_dialogs.h>
#include <zev/ui/dialogs/print_layout_dialog.h>
#include <zevimg/operations.h>
#include <zevimg/zevimg.h>

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QMenuBar>
#include <QPainter>
#include <QPointer>
#include <QPrintDialog>
#include <QPrinter>
#include <QResizeEvent>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace zev::ui {

namespace {

// Shows one library picture in a scrolling window and runs the menu commands on it. Menu actions
// call runCommand(), which ignores greyed commands and hands the rest to an operation on
// fullHandle_. Most picture changes pass through apply(), which checks the result, rereads size
// and depth with CalcHeader() when asked, and lets pictureChanged() refresh the canvas and set
// changed_. The JPEG preview replaces the handle itself and calls pictureChanged() directly.
// Export clears changed_, which closeEvent() consults before letting the window go. Sizing,
// centring and the first greying wait for the first showEvent().
int ParseInt(const std::string &text) { return int(std::strtol(text.c_str(), nullptr, 10)); }

// Little-endian 32-bit field of a header.
int32_t Field32(const std::vector<uint8_t> &h, size_t at) {
  // A header too short for the field reads as 0, which jpegPreview() handles as a size that was
  // not filled in.
  if (h.size() < at + 4)
    return 0;
  // The bytes are widened to unsigned before shifting, so a high top byte does not shift into a
  // sign bit. The bytes 10 27 00 00 (hex) give 0x2710, or 10000.
  return int32_t(uint32_t(h[at]) | uint32_t(h[at + 1]) << 8 | uint32_t(h[at + 2]) << 16 | uint32_t(h[at + 3]) << 24);
}

// Rounds halves away from zero, as the fit's shrinking steps do.
int RoundAway(double v) { return int(v < 0 ? std::ceil(v - 0.5) : std::floor(v + 0.5)); }

// One menu entry for buildMenu(): the number runCommand() switches on and the text with its &
// mnemonic.
struct MenuItem {
  int command;
  const char *text;
};

}  // namespace

// Builds the window around the picture without sizing it; that waits for showEvent(). The menu
// must exist before the first CalcHeader() has been followed by a greying, and the canvas before
// the menu's handlers can run.
TFullResWnd::TFullResWnd(QWidget *parent, const QString &title, int16_t handle, int16_t imageType)
    : QMainWindow(parent, Qt::Window), fullHandle_(handle), imageType_(imageType) {
  setObjectName(QStringLiteral("FullResWindow"));
  // Closing deletes the window, and the destructor then releases the picture, so a window that
  // will be closed must be created with new.
  setAttribute(Qt::WA_DeleteOnClose);
  setWindowTitle(title);
  scroll_ = new QScrollArea(this);
  scroll_->setFrameShape(QFrame::NoFrame);
  scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  scroll_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  scroll_->setBackgroundRole(QPalette::Dark);
  canvas_ = new ImageCanvas;
  // The scroll area becomes the owner of the canvas, which is why canvas_ is created without a
  // parent and not deleted here.
  scroll_->setWidget(canvas_);
  scroll_->setWidgetResizable(false);
  setCentralWidget(scroll_);
  connect(canvas_, &ImageCanvas::zoomRequested, this, [this](int steps) {
    // Unchecking a checked Fit in Window first runs its toggled handler, which sets the zoom to 1.
    // One step in from a fitted view therefore gives 1.25, and one step out gives 0.8, whatever
    // the fitted zoom was.
    if (fitView_)
      fitView_->setChecked(false);
    canvas_->setZoom(canvas_->zoom() * std::pow(1.25, steps));
  });
  buildMenu();
  CalcHeader();
  if (fullBi_.empty())
    return;  // without size information the window stays empty
  // Remembers the size at opening, from which fitToWindow() and originalSize() work however often
  // the picture is resized later.
  origWidth_ = curWidth_;
  origHeight_ = curHeight_;
  canvas_->setPicture(fullHandle_, curWidth_, curHeight_);
  setFocusProxy(scroll_);
}

// Releases the picture handle; a failed delete is recorded as a diagnostic and does not stop the
// destruction.
TFullResWnd::~TFullResWnd() {
  if (fullHandle_ >= 0 && zevimg_delete(fullHandle_) != 0)
    RecordDiagnostic("TFullResWnd.Done", "IMG_delete_bitmap(FullHandle) <> 0", 0);
  fullHandle_ = -1;
  // The catalog takes the focus back.
  if (QPointer<QWidget> owner = parentWidget())
    QTimer::singleShot(0, owner, [owner] {
      if (owner)
        owner->activateWindow();
    });
}

void TFullResWnd::setQuestions(Questions questions) { questions_ = std::move(questions); }

// Creates the menus and their handlers. Numbered commands all go through add(), while the View
// entries have no number and act on the canvas directly, so they bypass runCommand() and leave
// changed_ alone.
void TFullResWnd::buildMenu() {
  auto add = [this](QMenu *menu, const MenuItem &item) {
    QAction *a = menu->addAction(QString::fromLatin1(item.text));
    // action() finds the item by this name, so the greying, the enabled check in runCommand() and
    // the shortcuts below depend on the form "id" plus number.
    a->setObjectName(QStringLiteral("id%1").arg(item.command));
    a->setData(item.command);
    // The number is copied into the lambda because item refers to a temporary that is gone once
    // the menu is built.
    connect(a, &QAction::triggered, this, [this, c = item.command] { runCommand(c); });
    return a;
  };
  QMenu *file = menuBar()->addMenu(QStringLiteral("&File"));
  for (const MenuItem &i : {MenuItem{CmExport, "&Export"}, MenuItem{CmPrint, "&Print"}, MenuItem{CmCopy, "&Copy"},
                            MenuItem{CmInfo, "&Info"}})
    add(file, i);
  file->addSeparator();
  add(file, {CmExit, "E&xit"});
  action(CmCopy)->setShortcut(QKeySequence::Copy);
  action(CmExport)->setShortcut(QKeySequence::SaveAs);
  action(CmPrint)->setShortcut(QKeySequence::Print);
  action(CmExit)->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_W));
  QMenu *orient = menuBar()->addMenu(QStringLiteral("&Orient"));
  for (const MenuItem &i : {MenuItem{CmRotate90, "Rotate &90"}, MenuItem{CmRotate180, "Rotate &180"},
                            MenuItem{CmRotate270, "Rotate &270"}, MenuItem{CmFlipX, "Flip &X"},
                            MenuItem{CmFlipY, "Flip &Y"}})
    add(orient, i);
  QMenu *attributes = menuBar()->addMenu(QStringLiteral("&Attributes"));
  for (const MenuItem &i : {MenuItem{CmContrast, "&Contrast/Bright"}, MenuItem{CmInvert, "&Invert"},
                            MenuItem{CmResize, "&Resize"}, MenuItem{CmFitToWindow, "&Fit to Window"},
                            MenuItem{CmOriginalSize, "&Original Size"}})
    add(attributes, i);
  QMenu *convert = menuBar()->addMenu(QStringLiteral("&Convert"));
  for (const MenuItem &i :
       {MenuItem{CmHalftone, "&Halftone"}, MenuItem{CmBayerMono, "&Bayer Mono"},
        MenuItem{CmDiffusionMono, "&Diffusion Mono"}, MenuItem{CmBayer16, "B&ayer 16 Color"},
        MenuItem{CmDiffusionColor, "D&iffusion Color"}, MenuItem{CmGrayscale, "&Grayscale"},
        MenuItem{CmPopular, "&Popular"}, MenuItem{CmMedianCut, "&Median cut"}, MenuItem{CmSharpen, "&Sharpen"},
        MenuItem{CmJpegPreview, "JPEG preview"}})
    add(convert, i);

  // How the picture is shown, never what it is.
  QMenu *view = menuBar()->addMenu(QStringLiteral("&View"));
  QAction *in = view->addAction(QStringLiteral("Zoom &In"));
  in->setShortcuts({QKeySequence::ZoomIn, QKeySequence(Qt::CTRL | Qt::Key_Equal)});
  // Goes through the canvas's own signal so that the menu and Ctrl + wheel share one handler and
  // step size.
  connect(in, &QAction::triggered, this, [this] { emit canvas_->zoomRequested(1); });
  QAction *out = view->addAction(QStringLiteral("Zoom &Out"));
  out->setShortcut(QKeySequence::ZoomOut);
  connect(out, &QAction::triggered, this, [this] { emit canvas_->zoomRequested(-1); });
  QAction *actual = view->addAction(QStringLiteral("&Actual Size"));
  actual->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_0));
  connect(actual, &QAction::triggered, this, [this] {
    fitView_->setChecked(false);
    // Needed even after the uncheck above: that resets the zoom only if Fit in Window was checked,
    // since toggled is not sent otherwise.
    canvas_->setZoom(1.0);
  });
  fitView_ = view->addAction(QStringLiteral("Fit in &Window"));
  fitView_->setObjectName(QStringLiteral("fitView"));
  fitView_->setCheckable(true);
  fitView_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_F));
  connect(fitView_, &QAction::toggled, this, [this](bool on) {
    if (on)
      fitView();
    else
      canvas_->setZoom(1.0);
  });
}

// Takes the smaller of the two side ratios so that the whole picture fits with its proportions
// kept. A 1000 x 500 picture in a 500 x 400 area has ratios 0.5 and 0.8 and is shown at 0.5. A
// picture smaller than the area is enlarged.
void TFullResWnd::fitView() {
  // The scroll bars are not needed once the picture fits.
  const QSize room = scroll_->maximumViewportSize();
  // Sizes of 0, as when the header could not be read, would divide by zero.
  if (curWidth_ > 0 && curHeight_ > 0)
    canvas_->setZoom(std::min(double(room.width()) / curWidth_, double(room.height()) / curHeight_));
}

void TFullResWnd::resizeEvent(QResizeEvent *event) {
  QMainWindow::resizeEvent(event);
  // fitView_ is null until buildMenu() has created it, so an earlier resize must not use it.
  if (fitView_ && fitView_->isChecked())
    fitView();
}

// Searches the children recursively, since the actions belong to the menus and not directly to the
// window.
QAction *TFullResWnd::action(int command) const {
  return findChild<QAction *>(QStringLiteral("id%1").arg(command));
}

double TFullResWnd::zoom() const { return canvas_->zoom(); }

// Refreshes the size, depth and header together. On failure fullBi_ is left empty while the
// previous size and depth stay, so callers tell success by the header.
void TFullResWnd::CalcHeader() {
  // Remembers whether a header was held before. The constructor's first call finds none and leaves
  // the greying to showEvent(); later rereads grey the menu at once.
  const bool reread = !fullBi_.empty();
  fullBi_.clear();
  int32_t w = 0, h = 0, bits = 0;
  // Just the three output values are wanted; the returned memory block belongs to the caller and
  // is freed straight away.
  if (const ZevMem info = zevimg_info(fullHandle_, &w, &h, &bits))
    zev_mem_free(info);
  const int size = zevimg_header_size(fullHandle_);
  if (size <= 0) {
    RecordDiagnostic("CalcHeader", "pFullBi = nil", 0);
    return;
  }
  std::vector<uint8_t> header(size_t(size), 0);
  const int result = zevimg_header(fullHandle_, header.data(), header.size());
  if (result < 0) {
    RecordDiagnostic("CalcHeader", "IMG_result < 0", result);
    return;
  }
  curWidth_ = w;
  curHeight_ = h;
  bitsPerPixel_ = bits;
  fullBi_ = std::move(header);
  if (reread)
    greyMenu();
}

// Greys the commands that the depth does not allow, with each lower threshold adding to the ones
// above. At 8 bits Sharpen, Popular and Median cut go; at 4 bits Bayer 16, Diffusion Color and
// JPEG preview go too; at 1 bit the remaining four conversions follow.
void TFullResWnd::greyMenu() {
  // The depth is the little-endian 16-bit value at bytes 14 and 15. A missing or short header
  // counts as 0 and greys the whole list.
  const int bits = fullBi_.size() >= 16 ? int(fullBi_[14] | fullBi_[15] << 8) : 0;
  std::vector<int> off;
  if (bits < 24)
    off.insert(off.end(), {CmSharpen, CmPopular, CmMedianCut});
  if (bits <= 4)
    off.insert(off.end(), {CmBayer16, CmDiffusionColor, CmJpegPreview});
  if (bits <= 1)
    off.insert(off.end(), {CmGrayscale, CmHalftone, CmBayerMono, CmDiffusionMono});
  for (int c : off)
    if (QAction *a = action(c))
      a->setEnabled(false);
}

void TFullResWnd::windowFit() {
  // The window takes the picture's size (at least 200 pixels wide), but no
  // more than the screen holds: a larger picture scrolls.
  const int menu = menuBar()->sizeHint().height();
  // The menu bar takes its height from the window, so it is added to the picture's. With a menu 22
  // pixels high, a 150 x 100 picture asks for 200 x 122.
  QSize want(std::max(200, curWidth_), menu + curHeight_);
  if (const QScreen *s = screen()) {
    const QRect room = s->availableGeometry();
    // resize() sets the size without the frame, so the frame's share is taken off the screen's
    // room first.
    const QSize frame = frameGeometry().size() - geometry().size();
    want = want.boundedTo(room.size() - frame);
  }
  resize(want);
}

void TFullResWnd::scrollReset() {
  scroll_->horizontalScrollBar()->setValue(0);
  scroll_->verticalScrollBar()->setValue(0);
  canvas_->update();
}

void TFullResWnd::showEvent(QShowEvent *event) {
  QMainWindow::showEvent(event);
  // The set-up runs on the first show alone; later shows keep the size and position the user has
  // chosen.
  if (setUp_)
    return;
  setUp_ = true;
  windowFit();
  scrollReset();
  greyMenu();
  if (const QScreen *s = screen()) {
    QRect g = frameGeometry();
    g.moveCenter(s->availableGeometry().center());
    // Centres the window, but a window taller than the free area is kept from starting above its
    // top edge, so its title bar stays reachable.
    move(g.topLeft().x() + (pos().x() - frameGeometry().x()), std::max(s->availableGeometry().top(), g.top()));
  }
}

// Passes the current handle and size to the canvas, so both must be up to date before the call.
// The fit is worked out afterwards from the same size.
void TFullResWnd::pictureChanged() {
  canvas_->setPicture(fullHandle_, curWidth_, curHeight_);
  if (fitView_ && fitView_->isChecked())
    fitView();
  changed_ = true;
}

// Common end of an operation. A failed result returns before the canvas and changed_ are touched;
// reread is for operations that may alter size or depth, and refit also resizes the window and
// scrolls to the top left.
bool TFullResWnd::apply(int result, bool reread, bool refit) {
  // The clamp keeps the sign when the result is narrowed to 16 bits: 40000 would otherwise wrap to
  // -25536 and look like an error.
  if (!CheckImageResult(int16_t(std::clamp(result, -32768, 32767))))
    return false;
  // Must come before pictureChanged(), which hands the reread size to the canvas.
  if (reread)
    CalcHeader();
  pictureChanged();
  if (refit) {
    windowFit();
    scrollReset();
    greyMenu();
  }
  return true;
}

void TFullResWnd::runCommand(int command) {
  if (fullHandle_ < 0)
    return;
  // Commands can also arrive by a direct call, which a greyed menu item would not stop. A number
  // without an item passes here and ends in the default case.
  if (QAction *a = action(command); a && !a->isEnabled())
    return;
  // Wraps the operations that need nothing but the handle. They reread the header because a
  // conversion can change the depth and with it the allowed commands.
  auto op = [this](int (*f)(int16_t)) {
    WaitCursor wait;
    apply(f(fullHandle_), true, false);
  };
  switch (command) {
  case CmExport: exportPicture(); break;
  case CmPrint: printPicture(); break;
  case CmCopy: copyPicture(); break;
  case CmInfo: showInfo(); break;
  case CmExit: close(); break;
  // A rotation changes the picture's shape: its size is read again so that
  // the picture is shown the right way round (not squeezed into the old shape).
  case CmRotate90:
  case CmRotate180:
  case CmRotate270: {
    WaitCursor wait;
    const int degrees = command == CmRotate90 ? 90 : command == CmRotate180 ? 180 : 270;
    apply(zevimg_rotate(fullHandle_, degrees), true, false);
    break;
  }
  case CmFlipX: {
    WaitCursor wait;
    // A flip changes neither size nor depth, so the header need not be read again.
    apply(zevimg_flip_x(fullHandle_), false, false);
    break;
  }
  case CmFlipY: {
    WaitCursor wait;
    apply(zevimg_flip_y(fullHandle_), false, false);
    break;
  }
  case CmInvert: op(zevimg_invert); break;
  case CmContrast: contrastBright(); break;
  case CmResize: resizePicture(); break;
  case CmFitToWindow: fitToWindow(); break;
  case CmOriginalSize: originalSize(); break;
  case CmHalftone: op(zevimg_halftone); break;
  case CmDiffusionMono: op(zevimg_diffusion_mono); break;
  case CmBayerMono: op(zevimg_bayer_mono); break;
  case CmBayer16: op(zevimg_bayer16); break;
  case CmDiffusionColor: op(zevimg_diffusion_color); break;
  case CmPopular: op(zevimg_popular); break;
  case CmGrayscale: op(zevimg_grayscale); break;
  case CmMedianCut: op(zevimg_median_cut); break;
  case CmSharpen: {
    WaitCursor wait;
    // Called outside op() because it takes a second argument.
    apply(zevimg_sharpen(fullHandle_, 16), true, false);
    break;
  }
  case CmJpegPreview: jpegPreview(); break;
  default: break;
  }
}

// The dialog starts from the values last entered, which are kept as members, and edits them as
// text.
void TFullResWnd::contrastBright() {
  std::string c = std::to_string(contrast_), b = std::to_string(brightness_);
  const bool ok = questions_.contrast ? questions_.contrast(c, b) : AskContrast(c, b, this);
  if (!ok)
    return;
  // Text without a leading number parses as 0, and values outside the range are cut: "200" becomes
  // 128.
  contrast_ = std::clamp(ParseInt(c), -128, 128);
  brightness_ = std::clamp(ParseInt(b), -128, 128);
  WaitCursor wait;
  apply(zevimg_contrast_brightness(fullHandle_, contrast_, brightness_), true, false);
}

void TFullResWnd::resizePicture() {
  std::string w = std::to_string(curWidth_), h = std::to_string(curHeight_);
  const bool ok = questions_.resize ? questions_.resize(w, h) : AskSize(w, h, this);
  if (!ok)
    return;
  const int nw = ParseInt(w), nh = ParseInt(h);
  WaitCursor wait;
  const int result = zevimg_resize(fullHandle_, nw, nh);
  // The new size is stored before apply() rereads it, so it still holds if CalcHeader() cannot
  // read the header.
  if (result >= 0) {
    curWidth_ = nw;
    curHeight_ = nh;
  }
  apply(result, true, true);
}

// Resizes the picture itself, unlike fitView(), which changes the zoom. It starts from the size at
// opening, so a picture that fitted then goes back to that size, and repeated calls do not shrink
// it further by themselves.
void TFullResWnd::fitToWindow() {
  const QSize room = scroll_->viewport()->size();
  // At least 1 pixel a side, so an empty viewport still gives the loop a usable limit.
  const int cw = std::max(1, room.width()), ch = std::max(1, room.height());
  int w = origWidth_, h = origHeight_;
  // Shrinks by 5 % a step from the size at opening; a side that no longer
  // shrinks (10 pixels or less) ends the loop instead of turning forever.
  while (w > cw || h > ch) {
    // Both sides shrink together, which roughly keeps the proportions. For 1200 x 900 in a 1100 x
    // 900 area the steps are 1140 x 855 and then 1083 x 812, which fits.
    const int nw = std::max(1, RoundAway(w * 0.95)), nh = std::max(1, RoundAway(h * 0.95));
    if (nw == w && nh == h)
      break;
    w = nw;
    h = nh;
  }
  WaitCursor wait;
  const int result = zevimg_resize(fullHandle_, w, h);
  if (result >= 0) {
    curWidth_ = w;
    curHeight_ = h;
  }
  apply(result, true, true);
}

void TFullResWnd::originalSize() {
  curWidth_ = origWidth_;
  curHeight_ = origHeight_;
  WaitCursor wait;
  apply(zevimg_resize(fullHandle_, origWidth_, origHeight_), true, true);
}

// Saves the picture as a JPEG, loads that file back and puts the result in place of the picture,
// so the losses can be seen. Until the new handle has loaded, each early return leaves the old
// picture in use.
void TFullResWnd::jpegPreview() {
  std::string text = "3";
  const bool ok = questions_.jpegQuality ? questions_.jpegQuality(text) : AskJpegQuality(text, this);
  if (!ok)
    return;
  WaitCursor wait;
  // Taken before CalcHeader() overwrites it; it decides below whether the reloaded picture goes
  // back to a palette.
  const int oldDepth = bitsPerPixel_;
  const std::string temp = TempFileName("JPG", 0);
  if (temp.empty())
    return;
  // The factor is the library's for the next JPEG it writes; the previous
  // one is put back for whatever writes JPEG files next.
  const int previous = zevimg_set_jpeg_factor(ParseInt(text));
  const int written = zevimg_save(fullHandle_, temp.c_str(), 13);
  // Restored before the result is checked, so a failed save does not leave the changed factor
  // behind.
  zevimg_set_jpeg_factor(previous);
  if (!CheckImageResult(int16_t(std::max(written, -32768)))) {
    ::unlink(temp.c_str());
    return;
  }
  const int16_t fresh = zevimg_load(temp.c_str());
  struct stat st {};
  // The file size has to be read before the file is removed.
  const int64_t fileSize = ::stat(temp.c_str(), &st) == 0 ? int64_t(st.st_size) : 0;
  ::unlink(temp.c_str());
  if (!CheckImageResult(fresh))
    return;
  // The picture's size in bytes: the header's field, or its rows when the
  // header leaves the field 0.
  int64_t imageSize = Field32(fullBi_, 20);
  if (imageSize <= 0)
    imageSize = int64_t((int64_t(curWidth_) * bitsPerPixel_ + 31) / 32 * 4) * curHeight_;
  QString caption = windowTitle();
  // Both sizes must be known, which also avoids dividing by 0. A picture of 15200 bytes and a file
  // of 1900 give "8:1".
  if (imageSize > 0 && fileSize > 0)
    caption += QString::asprintf(" -> JPEG Ratio %d:1", int(std::lround(double(imageSize) / double(fileSize))));
  setWindowTitle(caption);
  // The old picture goes only now, with its replacement loaded and its header already used for the
  // ratio.
  zevimg_delete(fullHandle_);
  fullHandle_ = fresh;
  imageType_ = 13;
  CalcHeader();
  // An 8-bit picture that came back from the JPEG with 24 bits is reduced to a palette again. If
  // that fails, a note is shown and the 24-bit picture stays; if it works, the header is read
  // again for the new depth.
  if (bitsPerPixel_ == 24 && oldDepth == 8 && zevimg_median_cut(fullHandle_) < 0)
    AppMessageBox("Could not rectify the palette", "Note:", ZEV_MB_OK | ZEV_MB_ICONINFORMATION);
  else if (bitsPerPixel_ == 24 && oldDepth == 8)
    CalcHeader();
  pictureChanged();
}

void TFullResWnd::exportPicture() {
  const std::optional<std::string> path =
      questions_.exportPath ? questions_.exportPath() : RunExportDialog("", this, 0);
  if (!path)
    return;
  int result = 0;
  {
    // The inner block ends the wait cursor's life before a message box can open.
    WaitCursor wait;
    result = zevimg_save(fullHandle_, path->c_str(), -1);
  }
  // The library writes into a temporary file and renames it only when
  // complete, so a failed export leaves neither a partial file nor a lost
  // earlier file of that name.
  if (!CheckImageResult(int16_t(std::max(result, -32768))))
    return;
  // The changes are now in a file, so closing no longer asks until the next change.
  changed_ = false;
  AppMessageBox(*path, "File was wrriten.", ZEV_MB_OK | ZEV_MB_ICONINFORMATION);
}

void TFullResWnd::copyPicture() {
  QClipboard *clipboard = QGuiApplication::clipboard();
  if (!clipboard) {
    AppMessageBox("Clipboard unavailable", "Error", ZEV_MB_OK);
    return;
  }
  // Uses the canvas's display copy, which is made now if it is stale, so the copied picture
  // includes the latest change even before a paint.
  const QImage &image = canvas_->display();
  if (image.isNull())
    return;
  // Palette pictures go out with their own colour table.
  QImage out = image;
  if (bitsPerPixel_ <= 8) {
    // Dithering is avoided so that flat colours do not turn into dot patterns. If the conversion
    // gives no image, the full-colour one is copied instead.
    QImage indexed = image.convertToFormat(QImage::Format_Indexed8, Qt::ThresholdDither | Qt::AvoidDither);
    if (!indexed.isNull())
      out = indexed;
  }
  clipboard->setImage(out);
}

void TFullResWnd::showInfo() {
  if (fullBi_.empty())
    return;
  // QByteArray copies the bytes, so the dialog does not depend on fullBi_ staying unchanged.
  BitmapInfoDialog dialog(QByteArray(reinterpret_cast<const char *>(fullBi_.data()), qsizetype(fullBi_.size())),
                          imageType_, this);
  dialog.exec();
}

// Asks for the layout first and the printer second; cancelling either ends the command before
// anything is drawn. The painter is declared after the printer so that it is destroyed first.
void TFullResWnd::printPicture() {
  const bool layoutOk = questions_.printLayout ? questions_.printLayout() : [&] {
    PrintLayoutDialog dialog(fullHandle_, this);
    return dialog.exec() == PrintLayoutDialog::kResultOk;
  }();
  if (!layoutOk)
    return;
  QPrinter printer(QPrinter::HighResolution);
  QPainter painter;
  if (!StartPrint(printer, painter, windowTitle(), questions_.printer, this))
    return;
  WaitCursor wait;
  PrintLayoutRecord &layout = PrintLayout();
  // The chosen rectangle, cut to the layout area (the cut is kept for the
  // next print), on the printer's page.
  if (layout.LayoutWidth > 0 && layout.PrintX + layout.PrintWidth > layout.LayoutWidth)
    layout.PrintWidth = int16_t(layout.LayoutWidth - layout.PrintX);
  if (layout.LayoutHeight > 0 && layout.PrintY + layout.PrintHeight > layout.LayoutHeight)
    layout.PrintHeight = int16_t(layout.LayoutHeight - layout.PrintY);
  const QRect target = LayoutDeviceRect(layout, painter.viewport().size());
  if (target.width() > 0 && target.height() > 0) {
    // Rendered by the image library at the printed size, but never with
    // more than four times the picture's own pixels a side.
    const QImage image = RenderPicture(fullHandle_, target.size().boundedTo(QSize(curWidth_, curHeight_) * 4));
    if (!image.isNull()) {
      painter.setRenderHint(QPainter::SmoothPixmapTransform);
      painter.drawImage(target, image);
    }
  }
  painter.end();
}

// Asks when there are unexported changes, and any answer but Yes keeps the window open. Exit in
// the menu calls close() and so comes through here too.
void TFullResWnd::closeEvent(QCloseEvent *event) {
  if (changed_ &&
      AppMessageBox("Do you still want to exit?", "Changes made will not be saved unless you \"Export\" this image",
                    ZEV_MB_YESNO | ZEV_MB_ICONQUESTION) != ZEV_IDYES) {
    event->ignore();
    return;
  }
  event->accept();
}

void TFullResWnd::changeEvent(QEvent *event) {
  QMainWindow::changeEvent(event);
  // A minimised viewer shows a small picture of its image (made on the first
  // minimise and kept, like the picture a minimised window draws).
  if (event->type() == QEvent::WindowStateChange && isMinimized() && !iconReady_ && fullHandle_ >= 0) {
    QImage icon(64, 64, QImage::Format_ARGB32);
    if (zevimg_render_argb(fullHandle_, 64, 64, reinterpret_cast<uint32_t *>(icon.bits()),
                           size_t(icon.bytesPerLine())) >= 0) {
      setWindowIcon(QIcon(QPixmap::fromImage(icon)));
      // Set only after a successful rendering, so a failed one is tried again at the next
      // minimise.
      iconReady_ = true;
    }
  }
}

}  // namespace zev::ui
