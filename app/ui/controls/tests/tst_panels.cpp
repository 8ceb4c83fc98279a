// Panels and the dialog look: the bands of the sunken and raised panels on
// a 3-D screen, and the pattern and grey the dialog look gives.
#include <QCheckBox>
#include <QDialog>
#include <QLabel>
#include <QtTest>

#include <zev/resources/artwork.h>

#include "zev/ui/controls/dialog_look.h"
#include "zev/ui/controls/gauges.h"
#include "zev/ui/controls/panels.h"

using namespace zev::ui;

namespace {
// qRgb sets alpha to 255, so these compare equal to pixels read from an opaque image.
const QRgb kGrey = qRgb(128, 128, 128), kLight = qRgb(192, 192, 192), kWhite = qRgb(255, 255, 255);
}

class TstPanels : public QObject {
  Q_OBJECT

private slots:
  // The expected bands hold for a 3-D screen only. A failure here stops Qt Test from running the
  // other tests, which would otherwise report misleading colours.
  void initTestCase() { QVERIFY(Colour3D()); }
  void bands_data();
  void bands();
  void dialogLook();
};

void TstPanels::bands_data() {
  QTest::addColumn<bool>("sunken");
  QTest::addColumn<QPoint>("point");
  QTest::addColumn<QRgb>("colour");
  // 40 x 30 panels.
  QTest::newRow("sunken top band") << true << QPoint(20, 1) << kGrey;
  QTest::newRow("sunken left band") << true << QPoint(1, 15) << kGrey;
  // Row 1 is grey and row 2 already light, which pins the lower edge of the top band.
  QTest::newRow("sunken below band") << true << QPoint(20, 2) << kLight;
  // Row 29 and column 39 are the last ones of a 40 x 30 panel, so the white edges are looked for
  // at the very border.
  QTest::newRow("sunken bottom") << true << QPoint(20, 29) << kWhite;
  QTest::newRow("sunken right") << true << QPoint(39, 15) << kWhite;
  QTest::newRow("sunken inside") << true << QPoint(20, 15) << kLight;
  QTest::newRow("raised top") << false << QPoint(20, 0) << kWhite;
  QTest::newRow("raised left") << false << QPoint(0, 15) << kWhite;
  QTest::newRow("raised bottom") << false << QPoint(20, 29) << kGrey;
  QTest::newRow("raised right outer") << false << QPoint(39, 15) << kGrey;
  // Columns 39 and 38 are grey and column 37 is light, so the right band is exactly two pixels
  // wide.
  QTest::newRow("raised right inner") << false << QPoint(38, 15) << kGrey;
  QTest::newRow("raised inside") << false << QPoint(20, 15) << kLight;
  QTest::newRow("raised inside edge") << false << QPoint(37, 15) << kLight;
}

void TstPanels::bands() {
  QFETCH(bool, sunken);
  QFETCH(QPoint, point);
  QFETCH(QRgb, colour);
  Panel panel(sunken ? Panel::Kind::Sunken : Panel::Kind::Raised);
  // The size must stay 40 x 30, because the points in the table are counted from it.
  panel.resize(40, 30);
  QCOMPARE(panel.grab().toImage().pixel(point), colour);
}

void TstPanels::dialogLook() {
  // A dark desktop theme: light texts on dark windows.
  QPalette dark;
  // setColor without a colour group sets the active, inactive and disabled colours alike, so no
  // group keeps a readable default by chance.
  dark.setColor(QPalette::Window, QColor(40, 40, 40));
  dark.setColor(QPalette::WindowText, QColor(230, 230, 230));
  dark.setColor(QPalette::Text, QColor(230, 230, 230));
  dark.setColor(QPalette::ButtonText, QColor(230, 230, 230));
  QWidget dialog;
  dialog.setPalette(dark);
  // The children belong to the dialog, which deletes them. They are made before the look is
  // applied, as it has to reach them.
  auto *label = new QLabel("Text", &dialog);
  auto *check = new QCheckBox("Check", &dialog);
  auto *pie = new PieCtrl(&dialog);
  ApplyDialogLook(&dialog);
  QVERIFY(dialog.autoFillBackground());
  // QImage treats images of different formats as unequal, so both textures are brought to one
  // format before their pixels are compared.
  QCOMPARE(dialog.palette().brush(QPalette::Window).textureImage().convertToFormat(QImage::Format_RGB32),
           zev::res::MyBrush().textureImage().convertToFormat(QImage::Format_RGB32));
  for (QWidget *w : {static_cast<QWidget *>(label), static_cast<QWidget *>(check)}) {
    // A label does not fill its background by default; without this flag the dialog's pattern
    // would show behind the text instead of the grey.
    QVERIFY(w->autoFillBackground());
    QCOMPARE(w->palette().color(QPalette::Window), QColor(kLight));
    // The texts stay readable on the grey.
    for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
      QCOMPARE(w->palette().color(QPalette::Active, role), QColor(Qt::black));
  }
  QCOMPARE(dialog.palette().color(QPalette::WindowText), QColor(Qt::black));
  // A dialog the window owns keeps its own look.
  QDialog owned(&dialog);
  auto *ownedLabel = new QLabel("Owned", &owned);
  ApplyDialogLook(&owned);
  // The outer dialog is done last on purpose: if it treated the owned dialog like a label, the
  // pattern brush checked next would have become plain grey.
  ApplyDialogLook(&dialog);
  QCOMPARE(owned.palette().brush(QPalette::Window).style(), Qt::TexturePattern);
  QCOMPARE(ownedLabel->palette().color(QPalette::Window), QColor(kLight));
  // The program's own controls keep what they inherit.
  QCOMPARE(pie->palette().brush(QPalette::Window).style(), Qt::TexturePattern);
  // The pie inherits the patterned brush but does not fill itself with it, unlike the label and
  // the check box.
  QVERIFY(!pie->autoFillBackground());
}

QTEST_MAIN(TstPanels)
#include "tst_panels.moc"
