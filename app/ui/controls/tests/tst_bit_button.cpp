// Bitmap buttons: sizes and faces of both forms, the mouse and keyboard
// rules of each form, the default frame and its moves, the disabled look.
#include <QApplication>
#include <QDialog>
#include <QLineEdit>
#include <QSignalSpy>
#include <QVBoxLayout>
#include <QtTest>

#include <zev/resources/artwork.h>

#include "zev/ui/controls/bit_button.h"

using zev::ui::BitButton;

namespace {

// Sends the event straight to the widget and returns once it is handled, so a check can follow at
// once and a position outside the widget still reaches it. As in Qt's own events, a move names no
// button of its own; the buttons still held travel in the last argument, which is why Release
// passes none.
void Mouse(QWidget *w, QEvent::Type type, QPoint pos, Qt::MouseButtons buttons) {
  const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
  QMouseEvent event(type, QPointF(pos), w->mapToGlobal(QPointF(pos)), button, buttons, Qt::NoModifier);
  QApplication::sendEvent(w, &event);
}
void Press(QWidget *w, QPoint pos) { Mouse(w, QEvent::MouseButtonPress, pos, Qt::LeftButton); }
void Move(QWidget *w, QPoint pos) { Mouse(w, QEvent::MouseMove, pos, Qt::LeftButton); }
void Release(QWidget *w, QPoint pos) { Mouse(w, QEvent::MouseButtonRelease, pos, Qt::NoButton); }

void Key(QWidget *w, QEvent::Type type, int key, bool autoRepeat = false) {
  QKeyEvent event(type, key, Qt::NoModifier, key == Qt::Key_Space ? QStringLiteral(" ") : QString(),
                  autoRepeat);
  QApplication::sendEvent(w, &event);
}

QRgb Pixel(QWidget *w, int x, int y) { return w->grab().toImage().pixel(x, y); }

// A button of either form on faces that exist for both.
BitButton *Make(bool classForm, QWidget *parent) {
  // The first constructor derives its faces from the id, 101 giving 1101, 5101 and 3101. The
  // second is told the id and then the normal, focused and pressed faces.
  return classForm ? new BitButton(101, parent) : new BitButton(1010, 1010, 5010, 3010, parent);
}

}  // namespace

class TstBitButton : public QObject {
  Q_OBJECT

private slots:
  void dialogButtonSizes_data();
  void dialogButtonSizes();
  void classFormFaces_data();
  void classFormFaces();
  void missingFaceLeavesFrame();
  void pressLeaveReturn_data();
  void pressLeaveReturn();
  void spaceRules_data();
  void spaceRules();
  void defaultFrameSwaps();
  void defaultFollowsFocusAndReturn();
  void ownedWindowKeepsItsDefault();
  void disabledLook();
};

void TstBitButton::dialogButtonSizes_data() {
  QTest::addColumn<int>("id");
  QTest::addColumn<QSize>("size");
  QTest::addColumn<QString>("label");  // what a screen reader says
  QTest::newRow("OK") << 1010 << QSize(65, 41) << "OK";
  QTest::newRow("NO") << 1009 << QSize(65, 41) << "No";
  QTest::newRow("Cancel") << 1011 << QSize(65, 41) << "Cancel";
  QTest::newRow("Help") << 1012 << QSize(22, 22) << "Help";
}

void TstBitButton::dialogButtonSizes() {
  QFETCH(int, id);
  QFETCH(QSize, size);
  QFETCH(QString, label);
  QWidget parent;
  BitButton *b = zev::ui::MakeDialogButton(id, &parent);
  QVERIFY(b);
  QCOMPARE(b->size(), size);
  QCOMPARE(b->objectName(), QStringLiteral("id%1").arg(id));
  QCOMPARE(b->normalFace(), id);
  QCOMPARE(b->focusedFace(), id + 4000);
  QCOMPARE(b->pressedFace(), id + 2000);
  QCOMPARE(b->accessibleName(), label);
  // An id without a dialog button gives null, so callers have to check the result.
  QVERIFY(!zev::ui::MakeDialogButton(1013, &parent));
}

void TstBitButton::classFormFaces_data() {
  QTest::addColumn<int>("id");
  QTest::addColumn<int>("normal");
  QTest::addColumn<int>("focused");
  QTest::addColumn<int>("pressed");
  // The offscreen screen is large and true-colour: the 1000 series.
  QTest::newRow("own faces") << 101 << 1101 << 5101 << 3101;
  // Id 7 has no faces of its own and falls back to the shared set, which 1000, 5000 and 3000 stand
  // for here.
  QTest::newRow("generic faces") << 7 << 1000 << 5000 << 3000;
}

void TstBitButton::classFormFaces() {
  QFETCH(int, id);
  QFETCH(int, normal);
  QFETCH(int, focused);
  QFETCH(int, pressed);
  BitButton b(id);
  QVERIFY(b.isClassForm());
  QCOMPARE(b.normalFace(), normal);
  QCOMPARE(b.focusedFace(), focused);
  QCOMPARE(b.pressedFace(), pressed);
  // The control is one pixel larger than its pressed face on each side, which leaves room for the
  // frame. The tests below rely on this: the face starts at (1, 1) and the frame is at (0, 0).
  QCOMPARE(b.size(), zev::res::BitmapSize(pressed) + QSize(2, 2));
  QCOMPARE(b.shownFace(), normal);
  QVERIFY(b.accessibleName().isEmpty());  // faces without a label
  // The catalog's picture buttons are named after their faces.
  QCOMPARE(BitButton(458, 1002, 5002, 3002).accessibleName(), QStringLiteral("Show"));
  QCOMPARE(BitButton(463, 1006, 1006, 1006).accessibleName(), QStringLiteral("Record"));
}

void TstBitButton::missingFaceLeavesFrame() {
  // None of these three faces exists, so the face counts as empty and the size shrinks to the
  // frame alone, 2 x 2. The button is not a default, hence four white pixels.
  BitButton b(1, 11, 12, 13);
  QCOMPARE(b.size(), QSize(2, 2));
  QCOMPARE(b.shownFace(), 0);
  const QImage image = b.grab().toImage();
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 2; ++x)
      QCOMPARE(image.pixel(x, y), qRgb(255, 255, 255));
}

void TstBitButton::pressLeaveReturn_data() {
  QTest::addColumn<bool>("classForm");
  QTest::newRow("object form") << false;
  QTest::newRow("class form") << true;
}

void TstBitButton::pressLeaveReturn() {
  QFETCH(bool, classForm);
  QWidget window;
  BitButton *b = Make(classForm, &window);
  QSignalSpy clicks(b, &QAbstractButton::clicked);
  // The second point lies 20 pixels beyond the right edge, at a height that is still inside, so
  // leaving depends on x alone.
  const QPoint inside(10, 10), outside(b->width() + 20, 10);

  Press(b, inside);
  QVERIFY(b->isPressedLook());
  QCOMPARE(b->shownFace(), b->pressedFace());
  Move(b, outside);
  QVERIFY(!b->isPressedLook());
  Release(b, outside);
  QCOMPARE(clicks.count(), 0);
  QVERIFY(!b->isPressedLook());

  // Going out and back in during one press restores the pressed look, and the release then counts
  // as one click. The aborted press above left the count at 0, so 1 here proves that nothing was
  // carried over.
  Press(b, inside);
  Move(b, outside);
  Move(b, inside);
  QVERIFY(b->isPressedLook());
  Release(b, inside);
  QCOMPARE(clicks.count(), 1);
  QVERIFY(!b->isPressedLook());

  // The class form ignores a press on its frame.
  if (classForm) {
    // The corner belongs to the one-pixel frame, not to the face. The count stays at the 1 reached
    // above.
    Press(b, QPoint(0, 0));
    QVERIFY(!b->isPressedLook());
    Release(b, QPoint(0, 0));
    QCOMPARE(clicks.count(), 1);
  }
}

// Both tests run over the same two forms, so the rows are shared.
void TstBitButton::spaceRules_data() { pressLeaveReturn_data(); }

void TstBitButton::spaceRules() {
  QFETCH(bool, classForm);
  QWidget window;
  BitButton *b = Make(classForm, &window);
  QSignalSpy clicks(b, &QAbstractButton::clicked);

  // Space while the mouse holds the button does nothing.
  Press(b, QPoint(10, 10));
  Key(b, QEvent::KeyPress, Qt::Key_Space);
  Key(b, QEvent::KeyRelease, Qt::Key_Space);
  QCOMPARE(clicks.count(), 0);
  Release(b, QPoint(10, 10));
  QCOMPARE(clicks.count(), 1);

  // A keyboard press: pressed until the key comes up; auto-repeat releases
  // do not count.
  Key(b, QEvent::KeyPress, Qt::Key_Space);
  QVERIFY(b->isPressedLook());
  // The fourth argument marks a repeat made by a held key. If such a release counted, holding
  // Space would click over and over; the count must stay at 1 until the real release brings it to
  // 2.
  Key(b, QEvent::KeyRelease, Qt::Key_Space, true);
  Key(b, QEvent::KeyPress, Qt::Key_Space, true);
  QCOMPARE(clicks.count(), 1);
  Key(b, QEvent::KeyRelease, Qt::Key_Space);
  QCOMPARE(clicks.count(), 2);
  QVERIFY(!b->isPressedLook());

  // A release without a keyboard press sends nothing; so does a mouse press
  // during a keyboard press.
  Key(b, QEvent::KeyRelease, Qt::Key_Space);
  QCOMPARE(clicks.count(), 2);
  Key(b, QEvent::KeyPress, Qt::Key_Space);
  Press(b, QPoint(10, 10));
  Release(b, QPoint(10, 10));
  QCOMPARE(clicks.count(), 2);
  // The mouse press and release in between must not cancel the keyboard press either: letting go
  // of the key still clicks, taking the count from 2 to 3.
  Key(b, QEvent::KeyRelease, Qt::Key_Space);
  QCOMPARE(clicks.count(), 3);
}

void TstBitButton::defaultFrameSwaps() {
  QWidget window;
  auto *layout = new QVBoxLayout(&window);
  BitButton *ok = zev::ui::MakeDialogButton(zev::ui::kIdOk, &window);
  BitButton *cancel = zev::ui::MakeDialogButton(zev::ui::kIdCancel, &window);
  layout->addWidget(ok);
  layout->addWidget(cancel);
  // A corner pixel shows the frame colour: white for an ordinary button, black for the default.
  // grab() renders the widget without the window being shown.
  QCOMPARE(Pixel(ok, 0, 0), qRgb(255, 255, 255));
  ok->setDefault(true);
  QVERIFY(ok->isDefault());
  QCOMPARE(Pixel(ok, 0, 0), qRgb(0, 0, 0));
  QCOMPARE(Pixel(ok, ok->width() - 1, ok->height() - 1), qRgb(0, 0, 0));
  QCOMPARE(Pixel(cancel, 0, 0), qRgb(255, 255, 255));
  // Setting a second default takes the role away from the first, and both must repaint: the old
  // one goes back to white while the new one turns black.
  cancel->setDefault(true);
  QVERIFY(!ok->isDefault());
  QVERIFY(cancel->isDefault());
  QCOMPARE(Pixel(ok, 0, 0), qRgb(255, 255, 255));
  QCOMPARE(Pixel(cancel, 0, 0), qRgb(0, 0, 0));
}

void TstBitButton::defaultFollowsFocusAndReturn() {
  QWidget window;
  auto *layout = new QVBoxLayout(&window);
  auto *edit = new QLineEdit(&window);
  BitButton *ok = zev::ui::MakeDialogButton(zev::ui::kIdOk, &window);
  BitButton *cancel = zev::ui::MakeDialogButton(zev::ui::kIdCancel, &window);
  layout->addWidget(edit);
  layout->addWidget(ok);
  layout->addWidget(cancel);
  ok->setDefault(true);
  window.show();
  window.activateWindow();
  // Keyboard focus works only in an active window, so the focus steps below have to wait for this.
  QVERIFY(QTest::qWaitForWindowActive(&window));
  QSignalSpy okClicks(ok, &QAbstractButton::clicked);
  QSignalSpy cancelClicks(cancel, &QAbstractButton::clicked);

  // The window is a plain QWidget, so QDialog's own handling of Return plays no part; the key
  // typed in the edit has to reach the default button through the buttons' code.
  edit->setFocus();
  QTest::keyClick(edit, Qt::Key_Return);
  QCOMPARE(okClicks.count(), 1);

  // A focused button borrows the default role, so Return now clicks Cancel and OK's count stays at
  // 1. When the focus moves on to a widget that is not such a button, the role returns to OK, the
  // button named by setDefault.
  cancel->setFocus();
  QVERIFY(cancel->isDefault());
  QVERIFY(!ok->isDefault());
  QCOMPARE(cancel->shownFace(), cancel->focusedFace());
  QTest::keyClick(cancel, Qt::Key_Return);
  QCOMPARE(cancelClicks.count(), 1);
  QCOMPARE(okClicks.count(), 1);

  edit->setFocus();
  QVERIFY(ok->isDefault());
  QVERIFY(!cancel->isDefault());
}

// A dialog parented to a window is a window of its own: the focus and the
// default of the owner's buttons leave the dialog's default button alone.
void TstBitButton::ownedWindowKeepsItsDefault() {
  QWidget window;
  auto *layout = new QVBoxLayout(&window);
  BitButton *show = new BitButton(458, 1002, 5002, 3002, &window);
  BitButton *full = new BitButton(459, 1001, 5001, 3001, &window);
  layout->addWidget(show);
  layout->addWidget(full);
  QDialog dialog(&window);
  auto *dialogLayout = new QVBoxLayout(&dialog);
  auto *edit = new QLineEdit(&dialog);
  BitButton *ok = zev::ui::MakeDialogButton(zev::ui::kIdOk, &dialog);
  dialogLayout->addWidget(edit);
  dialogLayout->addWidget(ok);
  // Both windows get a default before either is shown. The dialog is a child of the window, so a
  // search through the window's children would also find OK; setting Show as default must not
  // clear it.
  ok->setDefault(true);
  show->setDefault(true);
  QVERIFY(ok->isDesignatedDefault());
  QVERIFY(ok->isDefault());
  window.show();
  QVERIFY(QTest::qWaitForWindowActive(&window));
  // Moving the focus among the owner's buttons shifts the default there from Show to Full, while
  // OK in the still hidden dialog keeps its own.
  full->setFocus();
  QVERIFY(full->isDefault());
  QVERIFY(ok->isDefault());

  dialog.show();
  dialog.activateWindow();
  QVERIFY(QTest::qWaitForWindowActive(&dialog));
  edit->setFocus();
  QSignalSpy okClicks(ok, &QAbstractButton::clicked);
  QTest::keyClick(edit, Qt::Key_Return);
  QCOMPARE(okClicks.count(), 1);
}

void TstBitButton::disabledLook() {
  QWidget window;
  BitButton *b = zev::ui::MakeDialogButton(zev::ui::kIdOk, &window);
  // Taken before disabling, because the expected disabled pixels are computed from this picture.
  const QImage enabled = b->grab().toImage();
  b->setEnabled(false);
  const QImage disabled = b->grab().toImage();
  QCOMPARE(disabled.size(), enabled.size());
  QSignalSpy clicks(b, &QAbstractButton::clicked);
  // The checker: grey on one half of the cells, grey AND face on the other.
  const QRgb grey = qRgb(192, 192, 192);
  for (int y = 1; y < b->height() - 1; ++y)
    for (int x = 1; x < b->width() - 1; ++x) {
      // Coordinates are taken relative to the face, past the one-pixel frame. Pixel (1, 1) gives 0
      // + 0, even, so plain grey; (2, 1) gives 1, odd, so the face is masked with grey: a white
      // channel 255 becomes 192 and a black one stays 0. The OR keeps the pixel opaque.
      const QRgb expected = ((x - 1) + (y - 1)) % 2 == 0 ? grey : ((grey & enabled.pixel(x, y)) | 0xFF000000u);
      QCOMPARE(disabled.pixel(x, y), expected);
    }
}

QTEST_MAIN(TstBitButton)
#include "tst_bit_button.moc"
