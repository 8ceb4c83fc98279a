// The System Error dialog: the nine lines of a page, the resource line, the
// note or error picture, the font, and "Oh well...".
#include <QLabel>
#include <QPushButton>
#include <QtTest>

#include <zev/support/diagnostics.h>
#include <zev/ui/controls/logo_picture.h>
#include <zev/ui/dialogs/system_error_dialog.h>

#include "kit/dialog_kit.h"

using zev::ui::SystemErrorDialog;

// Checks the dialog by building it from the lines SystemPageLines() gives and finding its controls
// by numbered object names. page() runs once per row of page_data(), compares the texts with their
// source, then measures the layout while the dialog is modal and leaves through its button.
// emptyLinesKeepTheirPlace() shows a page whose nine lines are blank and checks the spacing alone.
class TestSystemErrorDialog : public QObject {
  Q_OBJECT
private slots:
  void page_data();
  void page();
  void emptyLinesKeepTheirPlace();
};

// The rows pair the note flag with the picture expected for it: 105 for a note, 104 for an error.
// The number 12345 covers a page labelled unknown.
void TestSystemErrorDialog::page_data() {
  QTest::addColumn<int>("page");
  QTest::addColumn<bool>("isNote");
  QTest::addColumn<int>("picture");
  QTest::newRow("format not allowed") << 2 << false << 104;
  QTest::newRow("resources low note") << 5 << true << 105;
  QTest::newRow("unknown") << 12345 << false << 104;
}

void TestSystemErrorDialog::page() {
  QFETCH(int, page);
  QFETCH(bool, isNote);
  QFETCH(int, picture);
  kit::FakeLogos logos;
  kit::ResumeRecorder thread;
  const auto lines = zev::SystemPageLines(page);
  const std::string resource = "Resource State -> GDI: 62%, USER: 70%, Heap: 1234567 bytes free";
  SystemErrorDialog dialog(page, isNote, lines, resource);
  QCOMPARE(dialog.objectName(), QStringLiteral("dlg901"));
  QCOMPARE(dialog.windowTitle(), QStringLiteral("System Error!"));
  QCOMPARE(dialog.page(), page);
  QCOMPARE(dialog.isNote(), isNote);
  QCOMPARE(dialog.font().pointSize(), 8);
  // The nine lines sit in labels id550 to id558, in order; id559, checked after the loop, holds
  // the resource line.
  for (int i = 0; i < 9; ++i) {
    const QByteArray name = "id" + QByteArray::number(550 + i);
    QCOMPARE(kit::control<QLabel>(dialog, name.constData())->text(),
             QString::fromStdString(lines[static_cast<std::size_t>(i)]));
  }
  QCOMPARE(kit::control<QLabel>(dialog, "id559")->text(), QString::fromStdString(resource));
  auto *ok = kit::control<QPushButton>(dialog, "id1010");
  QCOMPARE(ok->text(), QStringLiteral("Oh well..."));
  // Collects the layout result in a flag because a failing QVERIFY inside the lambda would return
  // from it before the click that ends the modal run.
  bool wholeLines = true;
  const int got = kit::runModal(dialog, [&] {
    QCOMPARE(zev::ui::LogoPicture::pictureId(), picture);
    // Every line is shown whole, at the right of the picture.
    const QWidget *logo = kit::control(dialog, "id873");
    for (int i = 0; i < 9; ++i) {
      const QByteArray name = "id" + QByteArray::number(550 + i);
      auto *label = kit::control<QLabel>(dialog, name.constData());
      wholeLines = wholeLines && label->width() >= label->fontMetrics().horizontalAdvance(label->text()) &&
                   label->x() >= logo->x() + logo->width();
    }
    kit::click(dialog, "id1010");
  });
  QVERIFY(wholeLines);
  QCOMPARE(got, 1);
  QCOMPARE(thread.resumed, 0);  // the page keeps the thread paused
}

void TestSystemErrorDialog::emptyLinesKeepTheirPlace() {
  kit::FakeLogos logos;
  SystemErrorDialog dialog(8, false, zev::SystemPageLines(8), "");
  dialog.show();
  QVERIFY(QTest::qWaitForWindowExposed(&dialog));
  // Starting at -1 lets the first label sit at y = 0, while each later one must be strictly lower
  // than the one before.
  int previousY = -1;
  for (int i = 0; i < 9; ++i) {
    const QByteArray name = "id" + QByteArray::number(550 + i);
    auto *label = kit::control<QLabel>(dialog, name.constData());
    QVERIFY(label->text().isEmpty());
    // A label without text must still be one text line high, or the lines below it would move up.
    QVERIFY(label->height() >= label->fontMetrics().height());
    QVERIFY(label->y() > previousY);
    previousY = label->y();
  }
  dialog.close();
}

QTEST_MAIN(TestSystemErrorDialog)
#include "tst_system_error_dialog.moc"
