// BitButton: a push button drawn as one of three pictures (normal, focused,
// pressed) inside a one-pixel frame, black when it is its dialog's default
// button and white otherwise. It sends clicked() exactly where a standard
// push button would send its command.
//
// Two forms, with their own press rules:
//  - the object form names its three faces explicitly (the OK/NO/Cancel/Help
//    buttons of the dialogs and the catalog's media buttons);
//  - the class form picks its faces from the control id and the screen
//    (id + 1000 on a screen of at least 480 lines and 16 colours, id + 2000
//    otherwise; pressed +2000, focused +4000), falling back to the generic
//    faces 1000/3000/5000 (2000/4000/6000) when the id has none.
// The button sizes itself to its pressed face plus 2 pixels each way; a face
// that does not exist leaves the frame only.
#ifndef ZEV_UI_CONTROLS_BIT_BUTTON_H
#define ZEV_UI_CONTROLS_BIT_BUTTON_H

#include <QAbstractButton>
#include <QPixmap>

namespace zev::ui {

class BitButton : public QAbstractButton {
  Q_OBJECT
public:
  // The object form: faces `normalId`, `focusedId`, `pressedId`.
  BitButton(int controlId, int normalId, int focusedId, int pressedId, QWidget *parent = nullptr);
  // The class form: faces chosen from `controlId` and the screen.
  explicit BitButton(int controlId, QWidget *parent = nullptr);
  ~BitButton() override;

  int controlId() const { return controlId_; }
  bool isClassForm() const { return classForm_; }
  int normalFace() const { return faces_[0]; }
  int focusedFace() const { return faces_[1]; }
  int pressedFace() const { return faces_[2]; }
  // The face shown now (one of the three ids above, or 0 when it is missing).
  int shownFace() const;
  // True while the pressed face is shown.
  bool isPressedLook() const;

  // Makes this the dialog's default button (the other bitmap buttons of the
  // same window give it up). While a bitmap button of the window has the
  // focus, that one shows the default frame; the designated default gets it
  // back when the focus leaves the bitmap buttons. Return or Enter in the
  // window that no other widget takes clicks the button with the frame.
  void setDefault(bool isDefault);
  // Whether the button shows the default frame now.
  bool isDefault() const { return shownDefault_; }
  // Whether it is the designated default of its window.
  bool isDesignatedDefault() const { return designated_; }

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return sizeHint(); }

protected:
  void paintEvent(QPaintEvent *event) override;
  void mousePressEvent(QMouseEvent *event) override;
  void mouseDoubleClickEvent(QMouseEvent *event) override;
  void mouseMoveEvent(QMouseEvent *event) override;
  void mouseReleaseEvent(QMouseEvent *event) override;
  void keyPressEvent(QKeyEvent *event) override;
  void keyReleaseEvent(QKeyEvent *event) override;
  void focusInEvent(QFocusEvent *event) override;
  void focusOutEvent(QFocusEvent *event) override;
  void changeEvent(QEvent *event) override;
  bool event(QEvent *event) override;
  bool eventFilter(QObject *watched, QEvent *event) override;
  bool hitButton(const QPoint &pos) const override;

private:
  // Class-form state bits.
  enum : unsigned {
    kDisabled = 1,
    kFocused = 2,
    kKeyPressed = 4,
    kCaptured = 8,
    kOutside = 16,
    kDefault = 32,
  };
  void init();
  void loadFaces();
  void setState(unsigned state);
  void setShownDefault(bool shown);
  void sendCommand();
  void watchWindow();
  QList<BitButton *> windowButtons() const;
  bool insideShrunk(const QPoint &pos) const;

  int controlId_ = 0;
  bool classForm_ = false;
  int faces_[3] = {0, 0, 0};  // normal, focused, pressed
  QPixmap pixmaps_[3];
  qreal pixmapRatio_ = 0;
  QSize faceSize_;
  // Class form.
  unsigned state_ = 0;
  // Object form.
  bool tracking_ = false;
  bool pressed_ = false;
  // Both.
  bool shownDefault_ = false;
  bool designated_ = false;
  QWidget *watchedWindow_ = nullptr;
};

// The dialogs' standard buttons in the object form with their faces:
// OK 1010, NO 1009, Cancel 1011 (65 x 41) and Help 1012 (22 x 22). Null for
// any other id.
BitButton *MakeDialogButton(int standardId, QWidget *parent);

// The standard button ids.
inline constexpr int kIdOk = 1010;
inline constexpr int kIdNo = 1009;
inline constexpr int kIdCancel = 1011;
inline constexpr int kIdHelp = 1012;

}  // namespace zev::ui

#endif  // ZEV_UI_CONTROLS_BIT_BUTTON_H
