// The print layout dialog: set-up with and without an image, the presets and
// the three-state notes box, what OK, Cancel and the catalog button leave in
// PrintNotes and the layout record.
#include <QCheckBox>
#include <QtTest>

#include <zevimg/zevimg.h>

#include <zev/ui/controls/print_layout.h>
#include <zev/ui/dialogs/print_layout_dialog.h>

#include "kit/dialog_kit.h"

using zev::ui::PrintLayout;
using zev::ui::PrintLayoutDialog;
using zev::ui::PrintNotes;

// Drives the dialog modally and checks two results that outlive it: the PrintNotes value and the
// PrintLayout record. Both are shared state reached through functions, so tests that care about
// PrintNotes give it a known value before the dialog is made. The callbacks press the presets and
// the notes box while the dialog is open, and the values are compared again once it has closed.
// One test also reads pixels from the layout window to see where a picture is drawn.
class TestPrintLayoutDialog : public QObject {
  Q_OBJECT
private slots:
  void setUp_data();
  void setUp();
  void presetThenOk_data();
  void presetThenOk();
  void otherEndings_data();
  void otherEndings();
  void notesBoxCycles();
  void showDrawsIntoTheCentredRectangle();
  void helpKeepsTheDialogOpen();
};

void TestPrintLayoutDialog::setUp_data() {
  QTest::addColumn<int>("image");
  // A negative number means no image. The 3 in the next row only has to be zero or more, as this
  // test loads no picture and never asks for it to be drawn.
  QTest::newRow("no image") << -1;
  QTest::newRow("image") << 3;
}

void TestPrintLayoutDialog::setUp() {
  QFETCH(int, image);
  kit::ResumeRecorder thread;
  PrintLayoutDialog dialog(static_cast<int16_t>(image));
  QCOMPARE(dialog.objectName(), QStringLiteral("dlg905"));
  QCOMPARE(dialog.windowTitle(), QStringLiteral("Print Layout"));
  // These four controls depend on an image, while those in the next loop stay usable without one.
  for (const char *name : {"id864", "id856", "id857", "id858"})
    QCOMPARE(kit::control(dialog, name)->isEnabled(), image >= 0);
  for (const char *name : {"id861", "id860", "id862", "id1010", "id1011", "id1012"})
    QVERIFY(kit::control(dialog, name)->isEnabled());
  kit::runModal(dialog, [&] {
    QCOMPARE(kit::control<QCheckBox>(dialog, "id860")->checkState(), Qt::Checked);
    // The layout starts as the upper half of the page.
    const auto &r = PrintLayout();
    // With a height of 0 the comparison with half of it would hold for an empty record too.
    QVERIFY(r.LayoutHeight > 0);
    // Whole-number division: a layout height of 401 would give a print height of 200.
    QCOMPARE(r.PrintHeight, static_cast<int16_t>(r.LayoutHeight / 2));
    QCOMPARE(thread.resumed, 1);
    kit::click(dialog, "id1011");
  });
}

void TestPrintLayoutDialog::presetThenOk_data() {
  QTest::addColumn<QByteArray>("preset");
  QTest::addColumn<int>("state");  // Qt::CheckState after the preset
  QTest::addColumn<int>("notes");  // PrintNotes after OK
  // The grey state and the cleared box both leave 0 in PrintNotes. Only the checked state gives 1.
  QTest::newRow("Full Page") << QByteArray("id856") << int(Qt::PartiallyChecked) << 0;
  QTest::newRow("Half Page") << QByteArray("id857") << int(Qt::Checked) << 1;
  QTest::newRow("Centered") << QByteArray("id858") << int(Qt::Unchecked) << 0;
}

void TestPrintLayoutDialog::presetThenOk() {
  QFETCH(QByteArray, preset);
  QFETCH(int, state);
  QFETCH(int, notes);
  // Neither 0 nor 1, so whatever is found afterwards must have been written by OK.
  PrintNotes() = 7;
  PrintLayoutDialog dialog(1);
  const int got = kit::runModal(dialog, [&] {
    kit::click(dialog, preset.constData());
    QCOMPARE(int(kit::control<QCheckBox>(dialog, "id860")->checkState()), state);
    kit::click(dialog, "id1010");
  });
  QCOMPARE(got, 1);
  QCOMPARE(int(PrintNotes()), notes);
}

void TestPrintLayoutDialog::otherEndings_data() {
  QTest::addColumn<QByteArray>("button");
  QTest::addColumn<int>("result");
  QTest::newRow("Cancel") << QByteArray("id1011") << 2;
  QTest::newRow("Print Thumnail Catalog") << QByteArray("id861") << 861;
  QTest::newRow("Escape") << QByteArray("Escape") << 2;
}

void TestPrintLayoutDialog::otherEndings() {
  QFETCH(QByteArray, button);
  QFETCH(int, result);
  // A value that no state of the notes box produces, so that any write by these endings would
  // show.
  PrintNotes() = 5;
  PrintLayoutDialog dialog(1);
  int16_t fullHeight = 0;
  const int got = kit::runModal(dialog, [&] {
    kit::click(dialog, "id856");  // full page
    // Remembered while the dialog is open, to compare with the record after it has closed.
    fullHeight = PrintLayout().PrintHeight;
    // "Escape" is not a control name but marks the row that sends the key to the dialog itself.
    if (button == "Escape")
      QTest::keyClick(&dialog, Qt::Key_Escape);
    else
      kit::click(dialog, button.constData());
  });
  QCOMPARE(got, result);
  QCOMPARE(int(PrintNotes()), 5);  // only OK sets it
  // The chosen rectangle stays whatever the result.
  QCOMPARE(PrintLayout().PrintHeight, fullHeight);
  // Shows that the full page preset really took effect. Otherwise the check before it would also
  // pass with the starting half page.
  QCOMPARE(PrintLayout().PrintHeight, PrintLayout().LayoutHeight);
}

void TestPrintLayoutDialog::notesBoxCycles() {
  PrintLayoutDialog dialog(-1);
  kit::runModal(dialog, [&] {
    auto *box = kit::control<QCheckBox>(dialog, "id860");
    QCOMPARE(box->checkState(), Qt::Checked);
    // The order of states after the starting Checked. Three clicks bring the box back to where it
    // began, so the fourth click below makes it grey again.
    const Qt::CheckState order[] = {Qt::PartiallyChecked, Qt::Unchecked, Qt::Checked};
    for (Qt::CheckState next : order) {
      kit::click(dialog, "id860");
      QCOMPARE(box->checkState(), next);
    }
    kit::click(dialog, "id860");  // grey: the user decides, OK prints no notes
    kit::click(dialog, "id1010");
  });
  QCOMPARE(int(PrintNotes()), 0);
}

void TestPrintLayoutDialog::showDrawsIntoTheCentredRectangle() {
  // A red 4 x 4 picture.
  std::vector<uint8_t> pixels(4 * 4 * 3);
  // Each pixel takes three bytes, and only the third is set. The canvas is expected to show this
  // as red, so the byte order is blue, green, red.
  for (std::size_t i = 0; i < pixels.size(); i += 3)
    pixels[i + 2] = 0xFF;
  // The 12 is the length of one row: 4 pixels of 3 bytes, with no padding.
  const int16_t image = zevimg_from_pixels(4, 4, 24, pixels.data(), 12, nullptr, 0);
  QVERIFY(image >= 0);
  PrintLayoutDialog dialog(image);
  kit::runModal(dialog, [&] {
    // The preset has to come before the show button, because the picture is drawn into the
    // rectangle chosen at that moment.
    kit::click(dialog, "id858");  // centred
    kit::click(dialog, "id864");  // show
    const auto &r = PrintLayout();
    const QImage canvas = dialog.layoutWindow()->canvas();
    const qreal ratio = canvas.devicePixelRatio();
    // The record is in logical units but pixelColor() counts device pixels, hence the ratio. With
    // PrintX 100, PrintWidth 200 and a ratio of 2, the x sampled is (100 + 100) * 2 = 400.
    const QPoint inside = QPoint(r.PrintX + r.PrintWidth / 2, r.PrintY + r.PrintHeight / 2) * ratio;
    // Halfway between the canvas corner and the rectangle's corner, so it lies in the margin that
    // centring leaves.
    const QPoint outside = QPoint(r.PrintX / 2, r.PrintY / 2) * ratio;
    QCOMPARE(canvas.pixelColor(inside), QColor(Qt::red));
    QCOMPARE(canvas.pixelColor(outside), QColor(Qt::black));
    kit::click(dialog, "id1011");
  });
  // The test made the image, so it deletes it, and only after the modal run that draws it has
  // ended.
  zevimg_delete(image);
}

void TestPrintLayoutDialog::helpKeepsTheDialogOpen() {
  PrintLayoutDialog dialog(-1);
  const kit::HelpPress press = kit::pressHelpThen(dialog, "id1011");
  QVERIFY(press.openAfterHelp);
  QCOMPARE(press.contexts, std::vector<int>{10});
  QCOMPARE(press.result, 2);
}

QTEST_MAIN(TestPrintLayoutDialog)
#include "tst_print_layout_dialog.moc"
