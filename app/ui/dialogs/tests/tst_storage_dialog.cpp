// The storage method dialog: starting state from the caller's buffer, the
// JPEG and key rules, what each button returns and copies back.
#include <QLineEdit>
#include <QRadioButton>
#include <QtTest>

#include <zev/ui/dialogs/storage_dialog.h>

#include "kit/dialog_kit.h"

using zev::ui::StorageDialog;
using zev::ui::StorageTransfer;
using Methods = std::array<uint16_t, 4>;
// Lets the array be used as a column type and be fetched again, since QVariant does not know a
// std::array by itself.
Q_DECLARE_METATYPE(Methods)

class TestStorageDialog : public QObject {
  Q_OBJECT
private slots:
  void startingState_data();
  void startingState();
  void buttons_data();
  void buttons();
  void keyIsCutOnACharacter();
  void helpKeepsTheDialogOpen();
  void lzwNoteOnlyWhileLzwIsChosen();
};

void TestStorageDialog::startingState_data() {
  QTest::addColumn<QString>("key");
  QTest::addColumn<Methods>("methods");
  QTest::addColumn<QString>("factor");
  QTest::addColumn<bool>("jpegAllowed");
  QTest::addColumn<bool>("keyEditable");
  QTest::addColumn<int>("checked");  // index of the checked radio, -1 none
  // Each method flag belongs to the radio at the same index, so {1, 0, 0, 0} checks the first one,
  // index 0.
  QTest::newRow("fresh catalog") << "" << Methods{1, 0, 0, 0} << "3" << true << true << 0;
  QTest::newRow("jpeg chosen") << "PHOTO.BMP" << Methods{0, 1, 0, 0} << "50" << true << true << 1;
  QTest::newRow("jpeg chosen but not allowed")
      << "PHOTO.BMP" << Methods{0, 1, 0, 0} << "50" << false << true << 1;
  QTest::newRow("batch: key not editable")
      << "<filename default>" << Methods{0, 0, 0, 1} << "3" << true << false << 3;
  // With no flag set no radio is checked. The -1 matches none of the indexes 0 to 3.
  QTest::newRow("nothing chosen") << "K" << Methods{0, 0, 0, 0} << "" << false << false << -1;
}

void TestStorageDialog::startingState() {
  QFETCH(QString, key);
  QFETCH(Methods, methods);
  QFETCH(QString, factor);
  QFETCH(bool, jpegAllowed);
  QFETCH(bool, keyEditable);
  QFETCH(int, checked);
  StorageTransfer buffer{key.toStdString(), methods, factor.toStdString()};
  StorageDialog dialog(buffer, jpegAllowed, keyEditable);
  QCOMPARE(dialog.objectName(), QStringLiteral("dlg600"));
  QCOMPARE(dialog.windowTitle(), QStringLiteral("Database Storage Method"));
  QCOMPARE(kit::control<QLineEdit>(dialog, "id605")->text(), key);
  QCOMPARE(kit::control<QLineEdit>(dialog, "id606")->text(), factor);
  const char *radios[] = {"id601", "id602", "id603", "id604"};
  for (int i = 0; i < 4; ++i)
    QCOMPARE(kit::control<QRadioButton>(dialog, radios[i])->isChecked(), i == checked);
  // The permission governs the JPEG radio and the factor edit together. It does not change the
  // choice: in the row "jpeg chosen but not allowed" the radio is disabled yet still checked.
  QCOMPARE(kit::control(dialog, "id602")->isEnabled(), jpegAllowed);
  QCOMPARE(kit::control(dialog, "id606")->isEnabled(), jpegAllowed);
  QCOMPARE(kit::control(dialog, "id605")->isEnabled(), keyEditable);
  QVERIFY(kit::control(dialog, "id601")->isEnabled());
  for (const char *b : {"id1010", "id1009", "id1011", "id1012"})
    QVERIFY(kit::control(dialog, b));
}

void TestStorageDialog::buttons_data() {
  QTest::addColumn<QByteArray>("button");  // a control name, or "Escape"
  QTest::addColumn<int>("result");
  QTest::addColumn<bool>("copied");
  QTest::newRow("OK") << QByteArray("id1010") << 1 << true;
  // Like Cancel it copies nothing back. Only the result, 7 instead of 2, tells the caller which
  // was pressed.
  QTest::newRow("NO") << QByteArray("id1009") << 7 << false;
  QTest::newRow("Cancel") << QByteArray("id1011") << 2 << false;
  QTest::newRow("Escape") << QByteArray("Escape") << 2 << false;
  QTest::newRow("Return in the key edit") << QByteArray("Return") << 1 << true;
}

void TestStorageDialog::buttons() {
  QFETCH(QByteArray, button);
  QFETCH(int, result);
  QFETCH(bool, copied);
  kit::ResumeRecorder thread;
  StorageTransfer buffer{"OLD", {1, 0, 0, 0}, "3"};
  // A copy to compare with, since the dialog works on the caller's own buffer.
  const StorageTransfer before = buffer;
  StorageDialog dialog(buffer, true, true);
  const int got = kit::runModal(dialog, [&] {
    QCOMPARE(thread.resumed, 1);  // set up: the thread runs again
    // Key, factor and method are all changed before the dialog ends, so an ending that should copy
    // nothing has something to give away in each field.
    kit::control<QLineEdit>(dialog, "id605")->setText("NEW KEY");
    kit::control<QLineEdit>(dialog, "id606")->setText("75");
    kit::click(dialog, "id603");
    // "Escape" and "Return" are key presses, not control names. Return goes to the key edit, to
    // show that it acts as OK from inside the field.
    if (button == "Escape")
      QTest::keyClick(&dialog, Qt::Key_Escape);
    else if (button == "Return")
      QTest::keyClick(kit::control(dialog, "id605"), Qt::Key_Return);
    else
      kit::click(dialog, button.constData());
  });
  QCOMPARE(got, result);
  if (copied) {
    QCOMPARE(buffer.key, std::string("NEW KEY"));
    // The click on id603 sets the third flag and clears the first, as only one radio can be
    // checked.
    QCOMPARE(buffer.method, (Methods{0, 0, 1, 0}));
    QCOMPARE(buffer.factor, std::string("75"));
  } else {
    QCOMPARE(buffer.key, before.key);
    QCOMPARE(buffer.method, before.method);
    QCOMPARE(buffer.factor, before.factor);
  }
}

void TestStorageDialog::keyIsCutOnACharacter() {
  StorageTransfer buffer;
  StorageDialog dialog(buffer, true, true);
  const int got = kit::runModal(dialog, [&] {
    // 79 two-byte characters: more than the buffer's 79 bytes.
    kit::control<QLineEdit>(dialog, "id605")->setText(QString(79, QChar(0xE9)));
    kit::control<QLineEdit>(dialog, "id606")->setText("123");  // the edit keeps two
    kit::click(dialog, "id1010");
  });
  QCOMPARE(got, 1);
  // Each of these characters takes two bytes in UTF-8. 39 of them make 78 bytes and a 40th would
  // make 80, so the key stops at 78 and does not end in half a character.
  QCOMPARE(buffer.key.size(), std::size_t{78});
  QCOMPARE(QString::fromStdString(buffer.key), QString(39, QChar(0xE9)));
  QCOMPARE(buffer.factor, std::string("12"));
}

// The help press reports its context number and leaves the dialog running, so Cancel afterwards
// still gives the usual 2.
void TestStorageDialog::helpKeepsTheDialogOpen() {
  StorageTransfer buffer;
  StorageDialog dialog(buffer, true, true);
  const kit::HelpPress press = kit::pressHelpThen(dialog, "id1011");
  QVERIFY(press.openAfterHelp);
  QCOMPARE(press.contexts, std::vector<int>{14});
  QCOMPARE(press.result, 2);
}

void TestStorageDialog::lzwNoteOnlyWhileLzwIsChosen() {
  StorageTransfer buffer;
  // JPEG has to be allowed here, because click() does nothing on a disabled radio.
  StorageDialog dialog(buffer, true, true);
  dialog.show();
  QCOMPARE(dialog.lzwNote(), QString());
  const QString note = QStringLiteral("LZW packs this JPEG photo as a bitmap: about 36.0 MB, 9.0 times its file.");
  dialog.setLzwNote(note);
  // The note shows at once, before any radio is clicked, so LZW counts as chosen at the start even
  // with a default buffer.
  QCOMPARE(dialog.lzwNote(), note);
  auto *jpeg = dialog.findChild<QRadioButton *>(QStringLiteral("id602"));
  auto *lzw = dialog.findChild<QRadioButton *>(QStringLiteral("id601"));
  QVERIFY(jpeg && lzw);
  jpeg->click();
  // Choosing JPEG hides the note but does not discard it: the same text is back after the click on
  // LZW, without being set again.
  QCOMPARE(dialog.lzwNote(), QString());
  lzw->click();
  QCOMPARE(dialog.lzwNote(), note);
  // An empty text takes the note away even though LZW is still chosen.
  dialog.setLzwNote(QString());
  QCOMPARE(dialog.lzwNote(), QString());
}

QTEST_MAIN(TestStorageDialog)
#include "tst_storage_dialog.moc"
