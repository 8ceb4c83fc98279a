// The Qt UI seam: message boxes by style and their answers, one System
// Error page at a time, the progress window with Cancel and the abort
// question, forwarding to the catalog's targets, and the program's error
// names and inherited lock.
#include <zev/catalog/dlg_app.h>
#include <zev/catalog/qt_ui.h>

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryFile>
#include <QTest>
#include <QTimer>
#include <fcntl.h>
#include <unistd.h>

#include <zev/ui/dialogs/job_progress_dialog.h>
#include <zev/ui/dialogs/system_error_dialog.h>

namespace {

// Runs `action` on the modal window once it is up.
void whenModal(std::function<void(QWidget *)> action) {
  // Polling is needed because the call that opens the window blocks its caller: arm this first,
  // then make the call. The timer serves one window, and if none appears it goes on ticking and
  // would act on a later one.
  auto *timer = new QTimer;
  timer->setInterval(10);
  QObject::connect(timer, &QTimer::timeout, timer, [timer, action] {
    if (QWidget *modal = QApplication::activeModalWidget()) {
      // Stopped before the action runs, so that an event loop started inside the action cannot
      // fire it twice. deleteLater() keeps the timer, and the lambda with its captured action,
      // alive until control is back in the event loop.
      timer->stop();
      timer->deleteLater();
      action(modal);
    }
  });
  timer->start();
}

// Runs `action` on the System Error page once it is up; a box that the page's
// logo picture may show first (a missing logo plug-in) is closed.
void whenPage(std::function<void(zev::ui::SystemErrorDialog *)> action) {
  auto *timer = new QTimer;
  timer->setInterval(10);
  QObject::connect(timer, &QTimer::timeout, timer, [timer, action] {
    QWidget *modal = QApplication::activeModalWidget();
    if (auto *box = qobject_cast<QMessageBox *>(modal)) {
      // The timer keeps running here, so a later tick finds the page once the box is gone.
      box->close();
    } else if (auto *page = qobject_cast<zev::ui::SystemErrorDialog *>(modal)) {
      timer->stop();
      timer->deleteLater();
      action(page);
    }
  });
  timer->start();
}

// The box must have been made with the button `which`, as button() gives null for one it lacks. A
// failed QVERIFY leaves only this helper, not the calling test.
void clickAnswer(QWidget *modal, QMessageBox::StandardButton which) {
  auto *box = qobject_cast<QMessageBox *>(modal);
  QVERIFY(box);
  QTest::mouseClick(box->button(which), Qt::LeftButton);
}

// Counts by visibility, because a closed dialog stays among the top-level widgets until it is
// destroyed.
int visibleSystemPages() {
  int n = 0;
  for (QWidget *w : QApplication::topLevelWidgets())
    if (qobject_cast<zev::ui::SystemErrorDialog *>(w) && w->isVisible())
      ++n;
  return n;
}

// Logs each text and range call as one line, so a test can compare content and order together.
// Scroll positions are only stored, never logged.
class RecordingTarget : public zev::CatalogUiTarget {
public:
  QStringList calls;
  int pos = 0, max = 0;
  // The length is passed along because a string_view need not end in a null byte.
  void SetStatusText(std::string_view t) override { calls << "status " + QString::fromUtf8(t.data(), t.size()); }
  void SetPageCounter(std::string_view t) override { calls << "page " + QString::fromUtf8(t.data(), t.size()); }
  void SetImageCounter(std::string_view t) override { calls << "image " + QString::fromUtf8(t.data(), t.size()); }
  void SetPageScrollRange(int a, int b, bool) override {
    max = b;
    calls << QStringLiteral("range %1 %2").arg(a).arg(b);
  }
  void SetPageScrollPos(int p, bool) override { pos = p; }
  int PageScrollPos() const override { return pos; }
  int PageScrollMax() const override { return max; }
};

}  // namespace

// `ui_` and zev::Ui() reach the same object: the first gives access to what only QtUi has, such as
// ProgressWindow(), the second is the way the program calls it.
class TstQtUi : public QObject {
  Q_OBJECT

private slots:
  // Qt Test runs this before each test function and each data row, so no progress, cursor or
  // scroll state carries over.
  void init() {
    ui_ = std::make_unique<zev::QtUi>();
    zev::InstallUi(ui_.get());
  }
  void cleanup() {
    // Uninstalled before it is destroyed, since the seam is installed as a plain pointer that
    // would otherwise dangle.
    zev::InstallUi(nullptr);
    ui_.reset();
  }

  void boxShapeFollowsTheStyle_data() {
    QTest::addColumn<unsigned>("style");
    QTest::addColumn<QList<int>>("buttons");
    QTest::addColumn<int>("defaultButton");
    QTest::addColumn<int>("icon");
    QTest::newRow("OK") << unsigned(ZEV_MB_OK) << QList<int>{QMessageBox::Ok} << int(QMessageBox::Ok)
                        << int(QMessageBox::NoIcon);
    QTest::newRow("OK/Cancel question")
        << unsigned(ZEV_MB_OKCANCEL | ZEV_MB_ICONQUESTION) << QList<int>{QMessageBox::Ok, QMessageBox::Cancel}
        << int(QMessageBox::Ok) << int(QMessageBox::Question);
    // The default counts in the order of the style's buttons: the second of Yes, No is No.
    QTest::newRow("Yes/No second default")
        << unsigned(ZEV_MB_YESNO | ZEV_MB_DEFBUTTON2 | ZEV_MB_ICONEXCLAMATION)
        << QList<int>{QMessageBox::Yes, QMessageBox::No} << int(QMessageBox::No) << int(QMessageBox::Warning);
    QTest::newRow("Yes/No/Cancel third default")
        << unsigned(ZEV_MB_YESNOCANCEL | ZEV_MB_DEFBUTTON3 | ZEV_MB_ICONSTOP)
        << QList<int>{QMessageBox::Yes, QMessageBox::No, QMessageBox::Cancel} << int(QMessageBox::Cancel)
        << int(QMessageBox::Critical);
    QTest::newRow("Abort/Retry/Ignore")
        << unsigned(ZEV_MB_ABORTRETRYIGNORE | ZEV_MB_ICONINFORMATION)
        << QList<int>{QMessageBox::Abort, QMessageBox::Retry, QMessageBox::Ignore} << int(QMessageBox::Abort)
        << int(QMessageBox::Information);
    // A third default among two buttons falls back to the first, Retry.
    QTest::newRow("Retry/Cancel, default past the end")
        << unsigned(ZEV_MB_RETRYCANCEL | ZEV_MB_DEFBUTTON3) << QList<int>{QMessageBox::Retry, QMessageBox::Cancel}
        << int(QMessageBox::Retry) << int(QMessageBox::NoIcon);
  }
  void boxShapeFollowsTheStyle() {
    QFETCH(unsigned, style);
    QFETCH(QList<int>, buttons);
    QFETCH(int, defaultButton);
    QFETCH(int, icon);
    // The box is built but not shown, so nothing blocks and no click has to be prepared.
    auto box = zev::MakeMessageBox("Save Image?", "New or changed image:", style, nullptr);
    QCOMPARE(box->windowTitle(), QStringLiteral("New or changed image:"));
    QCOMPARE(box->text(), QStringLiteral("Save Image?"));
    QCOMPARE(int(box->icon()), icon);
    QList<int> shown;
    for (QAbstractButton *b : box->buttons())
      shown << int(box->standardButton(b));
    // buttons() follows the platform's layout, so both lists are sorted and only the set of
    // buttons is compared.
    std::sort(shown.begin(), shown.end());
    std::sort(buttons.begin(), buttons.end());
    QCOMPARE(shown, buttons);
    QCOMPARE(int(box->standardButton(box->defaultButton())), defaultButton);
  }

  void answersAreTheProgramsNumbers_data() {
    QTest::addColumn<unsigned>("style");
    QTest::addColumn<int>("click");
    QTest::addColumn<int>("answer");
    QTest::newRow("OK") << unsigned(ZEV_MB_OK) << int(QMessageBox::Ok) << int(ZEV_IDOK);
    QTest::newRow("Cancel") << unsigned(ZEV_MB_OKCANCEL) << int(QMessageBox::Cancel) << int(ZEV_IDCANCEL);
    QTest::newRow("No") << unsigned(ZEV_MB_YESNO) << int(QMessageBox::No) << int(ZEV_IDNO);
    QTest::newRow("Yes") << unsigned(ZEV_MB_YESNOCANCEL) << int(QMessageBox::Yes) << int(ZEV_IDYES);
    QTest::newRow("Ignore") << unsigned(ZEV_MB_ABORTRETRYIGNORE) << int(QMessageBox::Ignore) << int(ZEV_IDIGNORE);
    QTest::newRow("Retry") << unsigned(ZEV_MB_RETRYCANCEL) << int(QMessageBox::Retry) << int(ZEV_IDRETRY);
  }
  void answersAreTheProgramsNumbers() {
    QFETCH(unsigned, style);
    QFETCH(int, click);
    QFETCH(int, answer);
    // `click` is Qt's button value and `answer` the program's own number; the call below has to
    // translate one into the other.
    whenModal([click](QWidget *modal) { clickAnswer(modal, QMessageBox::StandardButton(click)); });
    QCOMPARE(zev::AppMessageBox("text", "caption", style), answer);
    // The libraries' boxes come the same way.
    whenModal([click](QWidget *modal) { clickAnswer(modal, QMessageBox::StandardButton(click)); });
    QCOMPARE(zev_message_box("AR text", "AR Error", style), answer);
  }

  void escapeGivesCancelOrOk() {
    whenModal([](QWidget *modal) { QTest::keyClick(modal, Qt::Key_Escape); });
    QCOMPARE(zev::AppMessageBox("t", "c", ZEV_MB_OKCANCEL), int(ZEV_IDCANCEL));
    // With OK as its only button, the box takes Escape as that button, so the answer is OK and not
    // Cancel.
    whenModal([](QWidget *modal) { QTest::keyClick(modal, Qt::Key_Escape); });
    QCOMPARE(zev::AppMessageBox("t", "c", ZEV_MB_OK), int(ZEV_IDOK));
  }

  void secondSystemPageWhileOneIsOpenShowsNothing() {
    // -1 can never be a count, so the comparisons below also prove that the callback ran.
    // Capturing by reference works because ShowSystemError() returns only after the page has
    // closed.
    int pagesWhileOpen = -1, pagesAfterSecond = -1;
    whenPage([&](zev::ui::SystemErrorDialog *page) {
      QCOMPARE(page->page(), 2);
      QVERIFY(!page->isNote());
      pagesWhileOpen = visibleSystemPages();
      QVERIFY(zev::Ui().SystemPageOpen());
      zev::Ui().ShowSystemNote(5);  // dropped
      // Both calls must return at once. A second page would block inside this callback, with the
      // timer that closes pages already stopped.
      zev::Ui().ShowSystemError(7);
      pagesAfterSecond = visibleSystemPages();
      // Ends the modal loop of ShowSystemError(2), which lets the test go on below.
      page->accept();
    });
    zev::Ui().ShowSystemError(2);
    QCOMPARE(pagesWhileOpen, 1);
    QCOMPARE(pagesAfterSecond, 1);
    QVERIFY(!zev::Ui().SystemPageOpen());
    QCOMPARE(visibleSystemPages(), 0);
    // Once closed, the next request shows its page again.
    int notePage = 0;
    whenPage([&](zev::ui::SystemErrorDialog *page) {
      notePage = page->page();
      QVERIFY(page->isNote());
      page->accept();
    });
    zev::Ui().ShowSystemNote(5);
    QCOMPARE(notePage, 5);
  }

  void progressWindowWithCancelAndAbortQuestion() {
    zev::UiSeam &ui = zev::Ui();
    QVERIFY(ui.ProgressBegin("Opening database...", 20));
    auto *dialog = qobject_cast<zev::ui::JobProgressDialog *>(ui_->ProgressWindow());
    QVERIFY(dialog);
    QVERIFY(dialog->isVisible());
    QCOMPARE(dialog->windowTitle(), QStringLiteral("Opening database..."));
    QCOMPARE(dialog->windowModality(), Qt::ApplicationModal);
    ui.ProgressLines("Loading...", "KEY1");
    QTest::qWait(60);  // the window is redrawn at most every 50 ms
    // ProgressStep() returns true once the job is to be aborted, so false means carry on.
    QVERIFY(!ui.ProgressStep(3));
    QCOMPARE(dialog->gauge()->value(), 3);
    // Cancel is seen at the next step, which asks; No goes on.
    QTimer::singleShot(0, dialog, [dialog] { emit dialog->cancelRequested(); });
    // Delivers the queued Cancel. The wait has to come before whenModal(): the progress window is
    // application-modal itself, and a tick during the wait would take it for the question.
    QTest::qWait(20);
    whenModal([](QWidget *modal) {
      QCOMPARE(modal->windowTitle(), QStringLiteral("Abort Batch Import!"));
      clickAnswer(modal, QMessageBox::No);
    });
    QVERIFY(!ui.ProgressStep(4));
    QCOMPARE(ui.AbortAnswer(), int(ZEV_IDNO));
    // Escape in the window is a Cancel too; Yes aborts for good.
    QTest::keyClick(dialog, Qt::Key_Escape);
    whenModal([](QWidget *modal) { clickAnswer(modal, QMessageBox::Yes); });
    QVERIFY(ui.ProgressStep(5));
    // No answer is prepared for this step, so it passes only if the earlier Yes is remembered and
    // no second question appears.
    QVERIFY(ui.ProgressStep(6));
    QCOMPARE(ui.AbortAnswer(), int(ZEV_IDYES));
    ui.ProgressEnd();
    QVERIFY(!ui_->ProgressWindow());
  }

  // Thousands of quick steps (a large database listed) redraw the window a
  // few times, not once a step; the last step is always shown.
  void progressIsRedrawnAtMostEveryPeriod() {
    zev::UiSeam &ui = zev::Ui();
    QVERIFY(ui.ProgressBegin("Opening database...", 5000));
    auto *dialog = qobject_cast<zev::ui::JobProgressDialog *>(ui_->ProgressWindow());
    QVERIFY(dialog);
    int redrawn = 0;
    QElapsedTimer clock;
    clock.start();
    // Stops at 4999, so that the final step, which is shown regardless of the period, is not
    // counted.
    for (int i = 1; i < 5000; ++i) {
      ui.ProgressStep(i);
      // A skipped redraw leaves the gauge at an older value, so equality with `i` marks a step
      // that was drawn.
      redrawn += dialog->gauge()->value() == i;
    }
    // Started periods are counted: 120 ms gives 120 / 50 + 1 = 3, and the check then allows 4
    // redraws, one spare for the first draw.
    const qint64 periods = clock.elapsed() / 50 + 1;
    QVERIFY2(redrawn <= periods + 1, qPrintable(QStringLiteral("%1 redraws in %2 periods").arg(redrawn).arg(periods)));
    ui.ProgressStep(5000);
    QCOMPARE(dialog->gauge()->value(), 5000);
    ui.ProgressEnd();
  }

  void catalogCallsGoToTheTarget() {
    // With no target set, the text call must do no harm, while the seam keeps the scroll position
    // and maximum itself.
    ui_->SetStatusText("before");
    ui_->SetPageScrollRange(1, 10, true);
    ui_->SetPageScrollPos(4, true);
    QCOMPARE(ui_->PageScrollPos(), 4);
    QCOMPARE(ui_->PageScrollMax(), 10);
    RecordingTarget target;
    zev::SetCatalogTarget(&target);
    ui_->SetStatusText("Loading...");
    ui_->SetPageCounter("1 of 3");
    ui_->SetImageCounter("(no images)");
    ui_->SetPageScrollRange(1, 3, false);
    ui_->SetPageScrollPos(2, false);
    QCOMPARE(target.calls, (QStringList{"status Loading...", "page 1 of 3", "image (no images)", "range 1 3"}));
    QCOMPARE(ui_->PageScrollPos(), 2);
    target.pos = 3;
    QCOMPARE(ui_->PageScrollPos(), 3);  // the target's own value counts
    // Detached while `target` still exists, as it is a local object; its log staying at 4 lines
    // shows that "after" did not reach it.
    zev::SetCatalogTarget(nullptr);
    ui_->SetStatusText("after");
    QCOMPARE(target.calls.size(), 4);
  }

  void waitCursorIsBalanced() {
    QVERIFY(!QApplication::overrideCursor());
    ui_->SetWaitCursor(true);
    // Qt stacks override cursors, and two pushes would need two restores. One false clears the
    // cursor below, so a repeated true must not push again, and a surplus false must change
    // nothing.
    ui_->SetWaitCursor(true);
    QCOMPARE(QApplication::overrideCursor()->shape(), Qt::WaitCursor);
    ui_->SetWaitCursor(false);
    QVERIFY(!QApplication::overrideCursor());
    ui_->SetWaitCursor(false);
    QVERIFY(!QApplication::overrideCursor());
  }

  void applicationErrorNames() {
    // Besides the known codes 1 and -1 to -5, the table tries the neighbours 0, 2 and -6, which
    // must all give the unknown name.
    const QList<QPair<int, QString>> names = {{1, "em_DLLNotFound"},     {-1, "em_InvalidWindow"},
                                              {-2, "OutOfMemory"},       {-3, "em_InValidClient"},
                                              {-4, "em_InValidChild"},   {-5, "em_InValidMainWindow"},
                                              {0, "em_UNKNOWN"},         {2, "em_UNKNOWN"},
                                              {-6, "em_UNKNOWN"}};
    // Only data() is passed, so the returned name has to end in a null byte.
    for (const auto &[code, name] : names)
      QCOMPARE(QString::fromLatin1(zev::ApplicationErrorName(code).data()), name);
  }

  void inheritedLockStaysOpenButNotForChildren() {
    QTemporaryFile lock;
    QVERIFY(lock.open());
    // dup() clears close-on-exec on the copy, which makes it look like a descriptor inherited from
    // a parent process.
    const int fd = ::dup(lock.handle());
    QVERIFY(fd > 2);
    // Checked first, so that the flag found later can only have been set by KeepInstanceLock().
    QVERIFY(!(fcntl(fd, F_GETFD) & FD_CLOEXEC));
    qputenv("ZEVPIX_LOCK_FD", QByteArray::number(fd));
    QCOMPARE(zev::KeepInstanceLock(), fd);
    QVERIFY(fcntl(fd, F_GETFD) & FD_CLOEXEC);
    // The variable is removed once used, so child processes do not inherit a descriptor number
    // that is closed for them.
    QVERIFY(!qEnvironmentVariableIsSet("ZEVPIX_LOCK_FD"));
    ::close(fd);
    // Rejected are text without a number, trailing characters, a standard stream, an empty value
    // and a number whose descriptor is no longer open.
    for (const QByteArray &bad : {QByteArray("abc"), QByteArray("12x"), QByteArray("1"), QByteArray(""),
                                  QByteArray::number(fd)}) {  // fd is closed by now
      qputenv("ZEVPIX_LOCK_FD", bad);
      QCOMPARE(zev::KeepInstanceLock(), -1);
    }
    // Removes the last bad value, so that the final call tests the absent variable.
    qunsetenv("ZEVPIX_LOCK_FD");
    QCOMPARE(zev::KeepInstanceLock(), -1);
  }

private:
  // Owns the seam; it must outlive its installation, which init() and cleanup() see to.
  std::unique_ptr<zev::QtUi> ui_;
};

// Creates the application object that the widgets need before running the slots. The moc output is
// included below because the Q_OBJECT class is defined in a source file.
QTEST_MAIN(TstQtUi)
#include "tst_qt_ui.moc"
