// The job progress window: title, gauge and texts, the pie's brushes, and
// Cancel / Escape / closing, which only ask to stop.
#include <QLabel>
#include <QSignalSpy>
#include <QtTest>

#include <memory>
#include <utility>

#include <zev/ui/controls/gauges.h>
#include <zev/ui/dialogs/job_progress_dialog.h>

#include "kit/dialog_kit.h"

using zev::ui::JobProgressDialog;

namespace {

// A scripted seam whose progress window is the real dialog, wired as the
// program wires it: Cancel reaches the seam, the seam's texts the dialog.
class DialogSeam : public zev::ScriptedUi {
public:
  // Set only while a job is shown: showProgress makes a new dialog and closeProgress destroys it,
  // so the pointer is null before ProgressBegin and after ProgressEnd.
  std::unique_ptr<JobProgressDialog> dialog;
  // Stands in for the user acting in the middle of a job. The next poll runs it once and leaves it
  // empty.
  std::function<void()> duringPoll;

protected:
  bool showProgress(std::string_view title, int total) override {
    dialog = std::make_unique<JobProgressDialog>();
    // The lambda's captured pointer stays good because this seam owns the dialog, and the
    // connection ends when the dialog is destroyed.
    QObject::connect(dialog.get(), &JobProgressDialog::cancelRequested,
                     [this] { ProgressCancel(); });
    // The length is passed along because a string_view need not end in a zero byte.
    dialog->setTitle(QString::fromUtf8(title.data(), qsizetype(title.size())));
    dialog->setTotal(total);
    dialog->show();
    return true;
  }
  void updateProgress(int position, const std::string &first, const std::string &second) override {
    dialog->setPosition(position);
    dialog->setLines(QString::fromStdString(first), QString::fromStdString(second));
  }
  void pollProgress() override {
    // The hook is emptied before it is called, so it cannot run twice, even if the call leads back
    // into a poll. With a plain call, Cancel would be pressed again at the next step.
    if (duringPoll)
      std::exchange(duringPoll, nullptr)();
    // The test drives the job from its own thread without an event loop, so the window handles
    // waiting events here.
    QCoreApplication::processEvents();
  }
  void closeProgress() override { dialog.reset(); }
};

}  // namespace

// Tests the dialog both alone and behind DialogSeam. The direct tests set texts, totals and stop
// requests on a dialog of their own and read the controls by name. The last one runs a small job
// through the seam: ProgressBegin creates the dialog, ProgressStep moves the gauge and polls, a
// Cancel pressed during the poll leads to the question, and ProgressEnd destroys the dialog. In
// both settings a stop request alone leaves the window open, and the owner decides what follows.
class TestJobProgressDialog : public QObject {
  Q_OBJECT
private slots:
  void showsTheJob();
  void keepsItsSizeForAKey();
  void brushes_data();
  void brushes();
  void stopRequests_data();
  void stopRequests();
  void abortQuestion_data();
  void abortQuestion();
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
  // gauge() and the control found by name must be one and the same widget, or the values checked
  // above would say nothing about what is on screen.
  QCOMPARE(kit::control(dialog, "id701"), static_cast<QWidget *>(dialog.gauge()));
  for (const char *name : {"id484", "id480", "id481", "id1011"})
    QVERIFY(kit::control(dialog, name));
}

void TestJobProgressDialog::keepsItsSizeForAKey() {
  JobProgressDialog dialog;
  dialog.setTitle("Opening database...");
  dialog.setTotal(40);
  dialog.show();
  // The size is taken only once the window is exposed, since showing it may still change the
  // layout.
  QVERIFY(QTest::qWaitForWindowExposed(&dialog));
  const QSize before = dialog.size();
  auto *second = kit::control<QLabel>(dialog, "id726");
  // A key of 24 characters of ordinary width, as the catalog shows while it
  // lists its entries.
  const QFontMetrics metrics(second->font());
  QString key;
  // Takes characters from the 26-character phrase until there are 24, giving "Harbour at dusk,
  // 1994 no". The modulo would wrap only for a key longer than the phrase.
  for (const QString words = QStringLiteral("Harbour at dusk, 1994 no. "); key.size() < 24;)
    key += words[key.size() % words.size()];
  dialog.setLines("Loading...", key);
  // A changed label text asks for a new layout through the event loop. Without this wait the sizes
  // could be compared before any resize had happened.
  QTest::qWait(50);
  QCOMPARE(dialog.size(), before);
  // An unchanged window is not enough, as the label could have kept its size by cutting the key
  // off.
  QVERIFY(second->width() >= metrics.horizontalAdvance(key));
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
  // Attached before the dialog is shown, so that a signal sent too early would also be counted.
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
  // Exactly one signal for each way of stopping. The request also turns isRunning() off, and
  // setRunning(true) turns it on again.
  QCOMPARE(spy.count(), 1);
  QVERIFY(dialog.isVisible());  // the owner closes it when the job ends
  QVERIFY(!dialog.isRunning());
  dialog.setRunning(true);  // the user answered No
  QVERIFY(dialog.isRunning());
}

void TestJobProgressDialog::abortQuestion_data() {
  QTest::addColumn<int>("answer");
  // The braces give a plain int, because the type streamed into a row has to match the type of its
  // column.
  QTest::newRow("No: the batch goes on") << int{ZEV_IDNO};
  QTest::newRow("Yes: aborted") << int{ZEV_IDYES};
}

void TestJobProgressDialog::abortQuestion() {
  QFETCH(int, answer);
  DialogSeam ui;
  // Queued before the job starts, because the question is asked and answered inside ProgressStep,
  // where the test cannot step in.
  ui.QueueAnswer(answer);
  QVERIFY(ui.ProgressBegin("Batch Importing...", 3));
  ui.ProgressLines("Importing...", "A.BMP");
  QVERIFY(!ui.ProgressStep(1));
  ui.duringPoll = [&] { kit::click(*ui.dialog, "id1011"); };  // the user presses Cancel
  // All in this one call: the poll runs the hook, the click emits cancelRequested, ProgressCancel
  // notes it, the question takes the queued answer, and the result says whether to abort.
  const bool aborted = ui.ProgressStep(2);
  QCOMPARE(aborted, answer == ZEV_IDYES);
  QCOMPARE(ui.Boxes().size(), std::size_t{1});
  QCOMPARE(ui.Boxes()[0].text, std::string("Are you sure?"));
  QCOMPARE(ui.Boxes()[0].caption, std::string("Abort Batch Import!"));
  auto *first = kit::control<QLabel>(*ui.dialog, "id725");
  auto *second = kit::control<QLabel>(*ui.dialog, "id726");
  // The gauge shows step 2 for both answers, so aborting does not set it back.
  QCOMPARE(ui.dialog->gauge()->value(), 2);
  if (answer == ZEV_IDYES) {
    QCOMPARE(first->text(), QStringLiteral("aborted..."));
    QCOMPARE(second->text(), QString());
  } else {
    QCOMPARE(first->text(), QStringLiteral("Importing..."));
    QVERIFY(!ui.ProgressStep(3));  // no second question
    QCOMPARE(ui.Boxes().size(), std::size_t{1});
  }
  ui.ProgressEnd();
  QVERIFY(!ui.dialog);
}

QTEST_MAIN(TestJobProgressDialog)
#include "tst_job_progress_dialog.moc"
