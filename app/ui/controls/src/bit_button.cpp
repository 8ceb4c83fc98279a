/*
 * Runs picture buttons that swap artwork faces for normal, focused and pressed, and that mark one
 * button per window as the one Return presses. Mouse and Space handlers only change the look on
 * press; the command goes out on release, through sendCommand(). The class form keeps its press
 * and focus in the bits of state_, the other form in pressed_ and tracking_, so every handler
 * branches on classForm_. Buttons of one window cooperate: a focus change in one rewrites the
 * default mark of its siblings, and each filters the window's key events so that Return reaches
 * the marked one.
 */
#include "zev/ui/controls/bit_button.h"

#include <QApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QScreen>

#include <zev/resources/artwork.h>

#include "face_look.h"

namespace zev::ui {

namespace {

// A face id if the artwork has it, else the generic face (id less the
// control id), else 0.
int ResolveFace(int id, int controlId) {
  // With control id 3, face 1003 is tried first and then 1000; a result of 0 means that no face is
  // drawn.
  if (res::HasBitmap(id))
    return id;
  if (res::HasBitmap(id - controlId))
    return id - controlId;
  return 0;
}

// Small screens (under 480 lines or under 16 colours) get the 2000 series.
bool SmallScreen() {
  const QScreen *screen = QGuiApplication::primaryScreen();
  if (!screen)
    return false;
  // Depth counts bits per pixel, so fewer than 4 bits means fewer than 16 colours.
  const int depth = screen->depth();
  return screen->geometry().height() < 480 || depth < 4;
}

// What the face of `faceId` says, for screen readers: the label of the
// button series' face at that offset, empty for a face without one.
QString FaceLabel(int faceId) {
  // Faces 1003, 2003 and 5003 all leave 3, so every series and look shares one label.
  switch (faceId % 1000) {
  case 1: return QStringLiteral("Full");
  case 2: return QStringLiteral("Show");
  case 3: return QStringLiteral("Stop");
  case 4: return QStringLiteral("Video");
  case 5: return QStringLiteral("Play");
  case 6: return QStringLiteral("Record");
  case 9: return QStringLiteral("No");
  case 10: return QStringLiteral("OK");
  case 11: return QStringLiteral("Cancel");
  case 12: return QStringLiteral("Help");
  default: return {};
  }
}

bool IsSpace(const QKeyEvent *event) { return event->key() == Qt::Key_Space; }
bool IsReturn(const QKeyEvent *event) {
  return event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
}

}  // namespace

// Faces are named outright here, and a missing one becomes 0 with no generic fallback.
BitButton::BitButton(int controlId, int normalId, int focusedId, int pressedId, QWidget *parent)
    : QAbstractButton(parent), controlId_(controlId) {
  faces_[0] = res::HasBitmap(normalId) ? normalId : 0;
  faces_[1] = res::HasBitmap(focusedId) ? focusedId : 0;
  faces_[2] = res::HasBitmap(pressedId) ? pressedId : 0;
  init();
}

BitButton::BitButton(int controlId, QWidget *parent)
    : QAbstractButton(parent), controlId_(controlId), classForm_(true) {
  // Control 3 on a large screen asks for 1003 normal, 5003 focused and 3003 pressed; on a small
  // one for 2003, 6003 and 4003.
  const int base = controlId + (SmallScreen() ? 2000 : 1000);
  faces_[0] = ResolveFace(base, controlId);
  faces_[1] = ResolveFace(base + 4000, controlId);
  faces_[2] = ResolveFace(base + 2000, controlId);
  init();
}

BitButton::~BitButton() = default;

// Both constructors call this last, because the name and the size are taken from faces_.
void BitButton::init() {
  setObjectName(QStringLiteral("id%1").arg(controlId_));
  // A picture button has no text of its own; assistive tools read this.
  if (faces_[0])
    setAccessibleName(FaceLabel(faces_[0]));
  // The press handlers take the focus themselves (not on the class form's frame).
  setFocusPolicy(Qt::TabFocus);
  // Qt then skips erasing, so paintEvent has to cover every pixel. Without a pressed face the
  // widget is 2 x 2 and the frame alone fills it.
  setAttribute(Qt::WA_OpaquePaintEvent);
  // The pressed face sets the size for all three looks; the 2 added below leaves one pixel of
  // frame on each side.
  faceSize_ = faces_[2] ? res::BitmapSize(faces_[2]) : QSize(0, 0);
  setFixedSize(faceSize_ + QSize(2, 2));
  if (!isEnabled())
    state_ |= kDisabled;
  watchWindow();
}

// Called at each paint, it reloads the pixmaps only when the pixel ratio differs from the cached
// one, as after a move to another screen.
void BitButton::loadFaces() {
  const qreal ratio = devicePixelRatioF();
  if (ratio == pixmapRatio_)
    return;
  pixmapRatio_ = ratio;
  for (int i = 0; i < 3; ++i)
    pixmaps_[i] = faces_[i] ? res::Bitmap(faces_[i], ratio) : QPixmap();
}

QSize BitButton::sizeHint() const { return faceSize_ + QSize(2, 2); }

// Pressed wins over focused. The result may be 0, which paintEvent fills with the button colour.
int BitButton::shownFace() const {
  if (isPressedLook())
    return faces_[2];
  const bool focused = classForm_ ? (state_ & kFocused) != 0 : hasFocus();
  return focused ? faces_[1] : faces_[0];
}

// In the class form a press held by key or mouse stops showing while the pointer is outside,
// though the capture itself continues.
bool BitButton::isPressedLook() const {
  if (classForm_)
    return (state_ & (kKeyPressed | kCaptured)) && !(state_ & kOutside);
  return pressed_;
}

void BitButton::paintEvent(QPaintEvent *) {
  loadFaces();
  QPainter painter(this);
  const int w = width(), h = height();
  const QColor frame = shownDefault_ ? Qt::black : Qt::white;
  painter.fillRect(0, 0, w, 1, frame);
  painter.fillRect(0, 0, 1, h, frame);
  painter.fillRect(0, h - 1, w, 1, frame);
  painter.fillRect(w - 1, 0, 1, h, frame);
  // The inside is the face's; where there is none, the widget's background.
  if (faceSize_.isEmpty())
    return;
  const int face = shownFace();
  int index = 0;
  // Two looks may share one face id; whichever index wins, the pixmap is the same.
  for (int i = 0; i < 3; ++i)
    if (faces_[i] == face && face != 0)
      index = i;
  const QPixmap &pixmap = pixmaps_[index];
  const QRect inside(1, 1, faceSize_.width(), faceSize_.height());
  if (face == 0 || pixmap.isNull()) {
    painter.fillRect(inside, palette().button());
    return;
  }
  if (!isEnabled()) {
    painter.drawImage(inside.topLeft(), DisabledFace(pixmap.toImage()));
    return;
  }
  painter.drawPixmap(inside.topLeft(), pixmap);
}

// Leaves out the one-pixel frame: in a button 34 wide, x from 1 to 32 counts as inside.
bool BitButton::insideShrunk(const QPoint &pos) const { return rect().adjusted(1, 1, -1, -1).contains(pos); }

bool BitButton::hitButton(const QPoint &pos) const {
  return classForm_ ? insideShrunk(pos) : rect().contains(pos);
}

void BitButton::setState(unsigned state) {
  if (state == state_)
    return;
  state_ = state;
  update();
}

// A slot run by click() may delete this button, so the guard is checked before any member is
// touched. Callers must likewise leave members alone afterwards.
void BitButton::sendCommand() {
  QPointer<BitButton> guard(this);
  click();
  if (guard)
    update();
}

void BitButton::mousePressEvent(QMouseEvent *event) {
  if (event->button() != Qt::LeftButton) {
    QWidget::mousePressEvent(event);
    return;
  }
  const QPoint pos = event->position().toPoint();
  if (classForm_) {
    // A press already held by Space blocks the mouse, and keyPressEvent blocks Space during a
    // capture, so one press never sends two commands.
    if (insideShrunk(pos) && !(state_ & kKeyPressed)) {
      if (!hasFocus())
        setFocus(Qt::MouseFocusReason);
      setState(state_ | kCaptured);
    }
    return;
  }
  if (!pressed_) {
    if (!hasFocus())
      setFocus(Qt::MouseFocusReason);
    pressed_ = true;
    // tracking_ marks a press begun by the mouse, while pressed_ is only the look. If Space
    // already holds the button, tracking_ stays false and the mouse release is ignored.
    tracking_ = true;
  }
  update();
}

// Qt delivers the second press of a quick pair as a double click; handled as a plain press, two
// fast clicks send two commands.
void BitButton::mouseDoubleClickEvent(QMouseEvent *event) { mousePressEvent(event); }

void BitButton::mouseMoveEvent(QMouseEvent *event) {
  const QPoint pos = event->position().toPoint();
  if (classForm_) {
    if (state_ & kCaptured)
      setState(insideShrunk(pos) ? state_ & ~kOutside : state_ | kOutside);
    return;
  }
  if (rect().contains(pos)) {
    if (tracking_ && !pressed_) {
      pressed_ = true;
      update();
    }
  } else if (pressed_ && tracking_) {
    pressed_ = false;
    update();
  }
}

void BitButton::mouseReleaseEvent(QMouseEvent *event) {
  if (event->button() != Qt::LeftButton) {
    QWidget::mouseReleaseEvent(event);
    return;
  }
  if (classForm_) {
    if (!(state_ & kCaptured))
      return;
    if (!(state_ & kOutside)) {
      // The press is cleared before the command goes out, since the button may no longer exist
      // when sendCommand() returns.
      setState(state_ & ~(kKeyPressed | kCaptured | kOutside));
      sendCommand();
    } else {
      setState(state_ & ~(kCaptured | kOutside));
    }
    return;
  }
  if (!tracking_)
    return;
  tracking_ = false;
  if (pressed_) {
    pressed_ = false;
    update();
    sendCommand();
  }
}

void BitButton::keyPressEvent(QKeyEvent *event) {
  if (!IsSpace(event)) {
    // Return and Enter travel on to the window, where the default button
    // takes them.
    QWidget::keyPressEvent(event);
    return;
  }
  if (classForm_) {
    // Auto-repeated presses find the bit already set and change nothing.
    if (!(state_ & (kKeyPressed | kCaptured)))
      setState(state_ | kKeyPressed);
    return;
  }
  if (!pressed_ && !tracking_) {
    pressed_ = true;
    update();
  }
}

void BitButton::keyReleaseEvent(QKeyEvent *event) {
  // While Space is held, auto-repeat also produces releases; acting on them would send the command
  // again and again.
  if (!IsSpace(event) || event->isAutoRepeat()) {
    if (!IsSpace(event))
      QWidget::keyReleaseEvent(event);
    return;
  }
  if (classForm_) {
    if (state_ & kKeyPressed) {
      setState(state_ & ~(kKeyPressed | kCaptured | kOutside));
      sendCommand();
    }
    return;
  }
  if (pressed_ && !tracking_) {
    pressed_ = false;
    update();
    sendCommand();
  }
}

// The bitmap buttons of this button's window, not those of windows it owns
// (a dialog parented to it keeps its own default button).
QList<BitButton *> BitButton::windowButtons() const {
  const QWidget *top = window();
  // findChildren does not return the window itself, so a button without a parent is missing from
  // its own list; setDefault handles that case.
  QList<BitButton *> buttons = top->findChildren<BitButton *>();
  buttons.removeIf([top](const BitButton *b) { return b->window() != top; });
  return buttons;
}

void BitButton::setShownDefault(bool shown) {
  if (shown == shownDefault_)
    return;
  shownDefault_ = shown;
  if (shown)
    state_ |= kDefault;
  else
    state_ &= ~kDefault;
  update();
}

// designated_ is the lasting choice, shownDefault_ the mark shown now. With OK designated and the
// focus on Cancel, Cancel carries the mark and takes Return; once the focus moves to a text field,
// OK has it back.
void BitButton::setDefault(bool isDefault) {
  const QList<BitButton *> buttons = windowButtons();
  if (isDefault)
    for (BitButton *b : buttons)
      if (b != this)
        b->designated_ = false;
  designated_ = isDefault;
  const QWidget *focus = QApplication::focusWidget();
  const BitButton *focused = nullptr;
  for (BitButton *b : buttons)
    if (b == focus)
      focused = b;
  for (BitButton *b : buttons)
    b->setShownDefault(focused ? b == focused : b->designated_);
  if (!buttons.contains(this))
    setShownDefault(designated_);
}

void BitButton::focusInEvent(QFocusEvent *event) {
  if (classForm_)
    setState(state_ | kFocused);
  else
    update();
  for (BitButton *b : windowButtons())
    b->setShownDefault(b == this);
  QWidget::focusInEvent(event);
}

void BitButton::focusOutEvent(QFocusEvent *event) {
  if (classForm_) {
    // Losing the focus cancels a class form press completely, so the later release sends nothing.
    setState(state_ & ~(kFocused | kKeyPressed | kCaptured | kOutside));
  } else {
    // A keyboard press ends with the focus; it would otherwise stay pressed.
    if (pressed_ && !tracking_)
      pressed_ = false;
    update();
  }
  const QList<BitButton *> buttons = windowButtons();
  const QWidget *focus = QApplication::focusWidget();
  bool toButton = false;
  for (BitButton *b : buttons)
    if (b == focus)
      toButton = true;
  // If the focus went to another button of this window, that button's focusInEvent moves the mark;
  // otherwise it returns to the designated one.
  if (!toButton)
    for (BitButton *b : buttons)
      b->setShownDefault(b->designated_);
  QWidget::focusOutEvent(event);
}

void BitButton::changeEvent(QEvent *event) {
  if (event->type() == QEvent::EnabledChange) {
    if (isEnabled())
      state_ &= ~kDisabled;
    else
      state_ |= kDisabled;
    update();
  }
  QAbstractButton::changeEvent(event);
}

// Moves the key filter to the current top-level window. A button that is its own window gets no
// filter.
void BitButton::watchWindow() {
  QWidget *top = window();
  if (top == watchedWindow_)
    return;
  if (watchedWindow_)
    watchedWindow_->removeEventFilter(this);
  watchedWindow_ = top;
  if (top != this)
    top->installEventFilter(this);
}

bool BitButton::event(QEvent *event) {
  // Reparenting an ancestor changes the window without a ParentChange here, so Show checks again.
  if (event->type() == QEvent::ParentChange || event->type() == QEvent::Show)
    watchWindow();
  // A designated button keeps its role in the new window and takes it from any button designated
  // there.
  if (event->type() == QEvent::ParentChange && designated_)
    setDefault(true);
  return QAbstractButton::event(event);
}

// Every button of the window filters the same key press, but only the one with the default mark
// acts. Returning true consumes the key; a disabled or hidden default lets it pass on.
bool BitButton::eventFilter(QObject *watched, QEvent *event) {
  if (watched == watchedWindow_ && event->type() == QEvent::KeyPress) {
    auto *key = static_cast<QKeyEvent *>(event);
    if (IsReturn(key) && shownDefault_ && isEnabled() && isVisible()) {
      sendCommand();
      return true;
    }
  }
  return QAbstractButton::eventFilter(watched, event);
}

BitButton *MakeDialogButton(int standardId, QWidget *parent) {
  switch (standardId) {
  case kIdOk:
  case kIdNo:
  case kIdCancel:
  case kIdHelp:
    // The id is itself the normal face, with the focused face 4000 and the pressed face 2000 above
    // it. Other ids give null, which the caller has to expect.
    return new BitButton(standardId, standardId, standardId + 4000, standardId + 2000, parent);
  default:
    return nullptr;
  }
}

}  // namespace zev::ui
