// The About box: caption, logo picture, the notice and its failure text.
#include <QLabel>
#include <QtTest>

#include <zev/ui/controls/logo_picture.h>
#include <zev/ui/dialogs/about_dialog.h>

#include "kit/dialog_kit.h"

using zev::ui::AboutDialog;

// Shows the About dialog with a swapped notice source, then checks its caption, controls and
// closing result. The source is installed for the whole program, so cleanup() takes it out after
// each test function or data row. notice() runs once per row of notice_data(), while setUp() is an
// ordinary test here, since Qt Test's own hook is called init.
class TestAboutDialog : public QObject {
  Q_OBJECT
private slots:
  void cleanup() { zev::ui::SetAboutNoticeSource(nullptr); }
  void notice_data();
  void notice();
  void setUp();
};

void TestAboutDialog::notice_data() {
  QTest::addColumn<bool>("available");
  QTest::addColumn<QString>("given");
  QTest::addColumn<QString>("shown");
  QTest::newRow("short") << true << "(C) Us" << "(C) Us";
  // 200 characters go in and the first 128 come out.
  QTest::newRow("cut at 128") << true << QString(200, 'x') << QString(128, 'x');
  QTest::newRow("missing") << false << "" << "Could not load";
}

void TestAboutDialog::notice() {
  QFETCH(bool, available);
  QFETCH(QString, given);
  QFETCH(QString, shown);
  // The source goes in before the dialog is built, because the label is read straight after
  // construction. It refers to locals of this function.
  zev::ui::SetAboutNoticeSource([&]() -> std::optional<QString> {
    if (!available)
      return std::nullopt;
    return given;
  });
  kit::FakeLogos logos;
  AboutDialog dialog;
  QCOMPARE(kit::control<QLabel>(dialog, "id464")->text(), shown);
}

void TestAboutDialog::setUp() {
  kit::FakeLogos logos;
  kit::ResumeRecorder thread;
  AboutDialog dialog;
  QCOMPARE(dialog.objectName(), QStringLiteral("dlg300"));
  QCOMPARE(dialog.windowTitle(), QStringLiteral("About - Zevpix v2.12"));
  QVERIFY(!kit::control<QLabel>(dialog, "id464")->text().isEmpty());
  QVERIFY(kit::control<zev::ui::LogoPicture>(dialog, "id873"));
  QCOMPARE(zev::ui::LogoPicture::pictureId(), 107);
  QCOMPARE(logos.metafileRequests, 1);  // the metafile logo was asked for
  QVERIFY(kit::control(dialog, "id484"));
  QVERIFY(kit::control(dialog, "id485"));
  const int got = kit::runModal(dialog, [&] { kit::click(dialog, "id1010"); });
  QCOMPARE(got, 1);
  QCOMPARE(thread.resumed, 0);  // the About box leaves the thread as it is
}

QTEST_MAIN(TestAboutDialog)
#include "tst_about_dialog.moc"
