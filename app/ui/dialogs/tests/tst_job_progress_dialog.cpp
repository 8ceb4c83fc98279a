// The job progress window: title, gauge and texts, the pie's brushes, and
// Cancel / Escape / closing, which only ask to stop.
#include <QLabel>
#include <QSignalSpy>
#include <QtTest>

#include <zev/ui/controls/gauges.h>
#include <zev/ui/dialogs/job_progress_dialog.h>

#include "kit/dialog_kit.h"

using zev::ui::JobProgressDialog;

class TestJobProgressDialog : public QObject {
  Q_OBJECT
private slots:
  void showsTheJob();
  void brushes_data();
  void brushes();
  void stopRequests_data();
  void stopRequests();
};

void TestJobProgressDialog::showsTheJob() {
  JobProgressDialog dialog;
  QCOMPARE(dialog.objectName(), QStringLiteral("dlg500"));
  QVERIFY(!dialog.isModal());
  dialog.setTitle("Batch Importing...");
  dialog.setTotal(12);
  QCOMPARE(dialog.gauge()->maximum(), 12);
  QCOMPARE(dialog.gauge()->value(), 0);
  dialog.setPosition(5);
  QCOMPARE(dialog.gauge()->value(), 5);
  dialog.setTotal(3);  // a new start goes back to 0
  QCOMPARE(dialog.gauge()->value(), 0);
  dialog.setLines("Importing...", "PHOTO.BMP");
  QCOMPARE(dialog.windowTitle(), QStringLiteral("Batch Importing..."));
  QCOMPARE(kit::control<QLabel>(dialog, "id725")->text(), QStringLiteral("Importing..."));
  QCOMPARE(kit::control<QLabel>(dialog, "id726")->text(), QStringLiteral("PHOTO.BMP"));
  QCOMPARE(kit::control(dialog, "id701"), static_cast<QWidget *>(dialog.gauge()));
  for (const char *name : {"id484", "id480", "id481", "id1011"})
    QVERIFY(kit::control(dialog, name));
}

void TestJobProgressDialog::brushes_data() {
  QTest::addColumn<int>("type");
  QTest::addColumn<QColor>("colour");
  QTest::newRow("done") << zev::ui::kPieDoneBrush << QColor(16, 0, 16);
  QTest::newRow("remaining") << zev::ui::kPieRemainingBrush << QColor(0, 255, 0);
}

void TestJobProgressDialog::brushes() {
  QFETCH(int, type);
  QFETCH(QColor, colour);
  JobProgressDialog dialog;
  // The gauge finds the dialog's brushes as its nearest source.
  QCOMPARE(zev::ui::GaugeBrushFor(dialog.gauge(), type).color(), colour);
}

void TestJobProgressDialog::stopRequests_data() {
  QTest::addColumn<QString>("how");
  QTest::newRow("Cancel button") << "cancel";
  QTest::newRow("Escape") << "escape";
  QTest::newRow("close") << "close";
}

void TestJobProgressDialog::stopRequests() {
  QFETCH(QString, how);
  JobProgressDialog dialog;
  QSignalSpy spy(&dialog, &JobProgressDialog::cancelRequested);
  dialog.show();
  QVERIFY(QTest::qWaitForWindowExposed(&dialog));
  QVERIFY(dialog.isRunning());
  if (how == "cancel")
    kit::click(dialog, "id1011");
  else if (how == "escape")
    QTest::keyClick(&dialog, Qt::Key_Escape);
  else
    dialog.close();
  QCOMPARE(spy.count(), 1);
  QVERIFY(dialog.isVisible());  // the owner closes it when the job ends
  QVERIFY(!dialog.isRunning());
  dialog.setRunning(true);  // the user answered No
  QVERIFY(dialog.isRunning());
}

QTEST_MAIN(TestJobProgressDialog)
#include "tst_job_progress_dialog.moc"
