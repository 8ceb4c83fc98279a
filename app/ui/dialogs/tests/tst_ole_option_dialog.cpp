// The OLE/clipboard option dialog: each choice enabled by what the caller
// allows, each ending the dialog with its own id.
#include <QtTest>

#include <zev/ui/dialogs/ole_option_dialog.h>

#include "kit/dialog_kit.h"

using zev::ui::OleOptionDialog;

// Runs the dialog with every mix of allowed choices, then ends it through its buttons. The first
// test only reads the enabled states after construction. The others run the dialog modally through
// the kit, whose callback acts while it is open and whose return value is the dialog's result. A
// ResumeRecorder, made before the dialog, counts how often the thread is released.
class TestOleOptionDialog : public QObject {
  Q_OBJECT
private slots:
  void enabling_data();
  void enabling();
  void results_data();
  void results();
  void helpKeepsTheDialogOpen();
};

void TestOleOptionDialog::enabling_data() {
  QTest::addColumn<bool>("paste");
  QTest::addColumn<bool>("link");
  QTest::addColumn<bool>("copy");
  // Counts through all eight combinations, one bit for each flag. For example, bits = 5 gives
  // paste 1, link 0, copy 1.
  for (int bits = 0; bits < 8; ++bits)
    QTest::addRow("paste %d link %d copy %d", bits & 1, (bits >> 1) & 1, (bits >> 2) & 1)
        << bool(bits & 1) << bool(bits & 2) << bool(bits & 4);
}

void TestOleOptionDialog::enabling() {
  QFETCH(bool, paste);
  QFETCH(bool, link);
  QFETCH(bool, copy);
  OleOptionDialog dialog(paste, link, copy);
  QCOMPARE(dialog.objectName(), QStringLiteral("dlg908"));
  QCOMPARE(dialog.windowTitle(), QStringLiteral("Select OLE/Clipboard Option"));
  QCOMPARE(kit::control(dialog, "id875")->isEnabled(), paste);
  QCOMPARE(kit::control(dialog, "id876")->isEnabled(), link);
  QCOMPARE(kit::control(dialog, "id877")->isEnabled(), copy);
  QVERIFY(kit::control(dialog, "id1011")->isEnabled());
  QVERIFY(kit::control(dialog, "id1012")->isEnabled());
}

void TestOleOptionDialog::results_data() {
  QTest::addColumn<QByteArray>("button");
  QTest::addColumn<int>("result");
  // The three choices return the number in their control name, while Cancel returns 2.
  QTest::newRow("Paste") << QByteArray("id875") << 875;
  QTest::newRow("Paste Link") << QByteArray("id876") << 876;
  QTest::newRow("Copy to Clipboard") << QByteArray("id877") << 877;
  QTest::newRow("Cancel") << QByteArray("id1011") << 2;
}

void TestOleOptionDialog::results() {
  QFETCH(QByteArray, button);
  QFETCH(int, result);
  kit::ResumeRecorder thread;
  OleOptionDialog dialog(true, true, true);
  // Stays at -1 if the callback never runs, which the comparison below would then report.
  int resumedWhileOpen = -1;
  const int got = kit::runModal(dialog, [&] {
    // Read before the click, so a count of 1 shows that the thread is released when the dialog
    // opens and not when it ends.
    resumedWhileOpen = thread.resumed;
    kit::click(dialog, button.constData());
  });
  QCOMPARE(got, result);
  QCOMPARE(resumedWhileOpen, 1);
}

void TestOleOptionDialog::helpKeepsTheDialogOpen() {
  // Only the copy choice is allowed, and that same button ends the dialog after the help press.
  OleOptionDialog dialog(false, false, true);
  const kit::HelpPress press = kit::pressHelpThen(dialog, "id877");
  QVERIFY(press.openAfterHelp);
  QCOMPARE(press.contexts, std::vector<int>{21});
  QCOMPARE(press.result, 877);
}

QTEST_MAIN(TestOleOptionDialog)
#include "tst_ole_option_dialog.moc"
