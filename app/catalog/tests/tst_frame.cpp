// The frame window: New and Open with their questions, one catalog at a
// time, drops without a catalog, the start-up About and the painted title,
// and the low-resource warning once per low period.
#include <zev/catalog/dlg_app.h>
#include <zev/catalog/dlg_win.h>
#include <zev/catalog/zev_dlg.h>

#include <QAction>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QTimer>
#include <QMimeData>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include <zev/support/diagnostics.h>
#include <zev/support/ui_seam.h>

using zev::ScriptedUi;
using zev::TDlgWin;

namespace {

// Drives the frame window through its commands, its drop events and its start-up, then compares
// what was recorded with the state the frame is left in. A rig stands in for the file dialog, the
// catalog maker and the About box, and a ScriptedUi takes the message boxes and pages. A test sets
// up the paths and answers first, since the frame uses them up while the command runs. A new
// ScriptedUi is installed for each test, so its records start empty. The temporary folder is
// shared by them all, so tests keep to file names of their own.
struct MadeCatalog {
  QString path;
  bool create = false;
};

// A frame whose file dialog answers from a script and whose catalogs are
// real catalog windows, recorded as they are made.
struct FrameRig {
  TDlgWin frame;
  QStringList chosen;  // paths the file dialog gives, in order ("" = Cancel)
  // Counted even when the answer is Cancel, so a test can tell a cancelled dialog from one that
  // was never asked for.
  int chooserCalls = 0;
  QList<MadeCatalog> made;
  int aboutRuns = 0;

  // The hooks capture this, so the rig has to stay where it was built for as long as the frame can
  // call them.
  FrameRig() {
    frame.setFileChooser([this](QWidget *, const QString &, bool) {
      ++chooserCalls;
      // A script that has run out answers like Cancel, and takeFirst is never called on an empty
      // list.
      return chosen.isEmpty() ? QString() : chosen.takeFirst();
    });
    frame.setCatalogMaker([this](const QString &path, bool create, QWidget *parent) {
      // Recorded before the window is built, so the list holds the arguments just as the frame
      // passed them.
      made.append({path, create});
      return new zev::TZevDlg(path, create, parent);
    });
    frame.setAboutRunner([this](QWidget *) { ++aboutRuns; });
  }
};

// A file that cannot be opened gives the same empty array as an empty file, so compare against
// text that is not empty.
QByteArray readAll(const QString &path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Returns void because QVERIFY leaves by a plain return. Existing contents are replaced, not added
// to.
void writeFile(const QString &path, const QByteArray &bytes) {
  QFile file(path);
  QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
  file.write(bytes);
}

// Runs `action` on the file dialog once it is up, and again every 100 ms
// while that dialog stays up (on a loaded machine the dialog's directory
// model may still be filling when the first accept comes and swallow it).
void whenFileDialog(std::function<void(QFileDialog *)> action) {
  // The timer has no parent and frees itself once the dialog finishes or is destroyed. Start it
  // before the call that shows the dialog: that call blocks, and its nested event loop is what
  // fires the timer. The action can run several times, so it must be repeatable, and whatever it
  // captures by reference must outlive the dialog.
  auto *timer = new QTimer;
  timer->setInterval(10);
  QObject::connect(timer, &QTimer::timeout, timer, [timer, action] {
    auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
    if (!dialog)
      return;
    timer->setInterval(100);
    // The property marks a dialog already seen, so the two connections are made on the first tick
    // only while the action is repeated on later ones.
    if (!dialog->property("zevRetried").toBool()) {
      dialog->setProperty("zevRetried", true);
      // Stop once this dialog is gone.
      QObject::connect(dialog, &QObject::destroyed, timer, [timer] {
        timer->stop();
        timer->deleteLater();
      });
      QObject::connect(dialog, &QDialog::finished, timer, [timer] {
        timer->stop();
        timer->deleteLater();
      });
    }
    // Runs after the connections are made, because accept or reject can emit finished at once and
    // the timer would then miss its signal to stop.
    action(dialog);
  });
  timer->start();
}

// Only pure red counts, so blended pixels at the edges of letters are left out. QRect's bottom()
// and right() are the last row and column inside the area, hence <=: top 410 with height 90 covers
// rows 410 to 499.
int countRed(const QImage &image, const QRect &area) {
  int n = 0;
  for (int y = area.top(); y <= area.bottom(); ++y)
    for (int x = area.left(); x <= area.right(); ++x)
      if (image.pixelColor(x, y) == QColor(255, 0, 0))
        ++n;
  return n;
}

// The same exact match for pure black. The title test compares counts from two grabs of one area,
// so black that belongs to the backdrop itself cancels out.
int countBlack(const QImage &image, const QRect &area) {
  int n = 0;
  for (int y = area.top(); y <= area.bottom(); ++y)
    for (int x = area.left(); x <= area.right(); ++x)
      if (image.pixelColor(x, y) == QColor(0, 0, 0))
        ++n;
  return n;
}

}  // namespace

class TstFrame : public QObject {
  Q_OBJECT

private slots:
  // Runs once before the first test. If the temporary folder could not be made, the failure here
  // keeps the other tests from running.
  void initTestCase() {
    zev::SetUpCore();
    QVERIFY(dir_.isValid());
  }

  void init() {
    ui_ = std::make_unique<ScriptedUi>();
    zev::InstallUi(ui_.get());
  }

  // The interface is uninstalled before it is destroyed, otherwise the installed pointer would
  // dangle for a moment.
  void cleanup() {
    zev::InstallUi(nullptr);
    ui_.reset();
    // Carries out pending deleteLater calls now, so windows let go by one test do not linger into
    // the next.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }

  void newOverExistingFile_data() {
    QTest::addColumn<int>("answer");
    QTest::addColumn<bool>("opened");
    QTest::newRow("Cancel keeps the file") << int(ZEV_IDCANCEL) << false;
    QTest::newRow("OK makes a new database") << int(ZEV_IDOK) << true;
  }
  void newOverExistingFile() {
    QFETCH(int, answer);
    QFETCH(bool, opened);
    // The answer is part of the name, so the two rows never meet each other's file in the shared
    // folder.
    const QString path = dir_.filePath(QStringLiteral("existing_%1.BIF").arg(answer));
    writeFile(path, "not a database, keep me");
    FrameRig rig;
    rig.chosen << path;
    // Queued before the command, because the box is both shown and answered inside that call.
    ui_->QueueAnswer(answer);
    rig.frame.command(TDlgWin::CmNew);

    QCOMPARE(ui_->Boxes().size(), size_t(1));
    const ScriptedUi::Box &box = ui_->Boxes().front();
    QCOMPARE(box.text, std::string("Already exists...Overwrite?"));
    QCOMPARE(QString::fromStdString(box.caption), path);
    QCOMPARE(box.style, unsigned(ZEV_MB_OKCANCEL | ZEV_MB_ICONQUESTION));
    QCOMPARE(rig.frame.Catalog() != nullptr, opened);
    if (opened) {
      QCOMPARE(rig.made.size(), 1);
      QCOMPARE(rig.made.front().path, path);
      QVERIFY(rig.made.front().create);
      QCOMPARE(rig.frame.Catalog()->DatabasePath(), path);
      // The text written above has been replaced by a database without entries.
      QVERIFY(rig.frame.Catalog()->InfoList().Count() == 0);
    } else {
      QVERIFY(rig.made.isEmpty());
      QCOMPARE(readAll(path), QByteArray("not a database, keep me"));
    }
    // Holds for both rows: the frame keeps the chosen path even when the overwrite is cancelled.
    QCOMPARE(rig.frame.databasePath(), path);
  }

  void newAddsTheExtensionAndRemembersTheDirectory() {
    QTemporaryDir sub(dir_.filePath(QStringLiteral("subXXXXXX")));
    FrameRig rig;
    // The scripted chooser returns the name without a suffix, so the .BIF expected below has to
    // come from the frame and not from the file dialog.
    rig.chosen << QDir(sub.path()).filePath(QStringLiteral("holiday"));
    rig.frame.command(TDlgWin::CmNew);
    QVERIFY(ui_->Boxes().empty());
    QCOMPARE(rig.made.size(), 1);
    QCOMPARE(rig.made.front().path, QDir(sub.path()).filePath(QStringLiteral("holiday.BIF")));
    QVERIFY(rig.made.front().create);
    QCOMPARE(rig.frame.databaseDirectory(), QDir(sub.path()).absolutePath());
  }

  void cancelInTheDialogDoesNothing() {
    FrameRig rig;
    rig.chosen << QString();
    rig.frame.command(TDlgWin::CmOpen);
    QCOMPARE(rig.chooserCalls, 1);
    QVERIFY(rig.made.isEmpty());
    QVERIFY(ui_->Boxes().empty());
  }

  void openMissingName_data() {
    QTest::addColumn<int>("answer");
    QTest::addColumn<bool>("opened");
    QTest::newRow("No") << int(ZEV_IDNO) << false;
    QTest::newRow("Yes") << int(ZEV_IDYES) << true;
  }
  // A missing file is asked about once, and only Yes goes on to make a catalog.
  void openMissingName() {
    QFETCH(int, answer);
    QFETCH(bool, opened);
    const QString path = dir_.filePath(QStringLiteral("missing_%1.BIF").arg(answer));
    FrameRig rig;
    rig.chosen << path;
    ui_->QueueAnswer(answer);
    rig.frame.command(TDlgWin::CmOpen);
    QCOMPARE(ui_->Boxes().size(), size_t(1));
    QVERIFY(QString::fromStdString(ui_->Boxes().front().text).startsWith(path));
    QVERIFY(ui_->Boxes().front().text.find("Create the file?") != std::string::npos);
    QCOMPARE(rig.frame.Catalog() != nullptr, opened);
    if (opened) {
      QCOMPARE(rig.made.front().path, path);
      // Yes still takes the open route: the maker is told create = false, and the catalog simply
      // starts with no entries.
      QVERIFY(!rig.made.front().create);
      QCOMPARE(rig.frame.Catalog()->InfoList().Count(), 0);
    }
  }

  void openExistingAsksNothing() {
    const QString path = dir_.filePath(QStringLiteral("empty.BIF"));
    // Zero bytes are enough for the file to count as existing, so there is no question and the
    // catalog opens.
    writeFile(path, QByteArray());
    FrameRig rig;
    rig.chosen << path;
    rig.frame.command(TDlgWin::CmOpen);
    QVERIFY(ui_->Boxes().empty());
    QVERIFY(rig.frame.Catalog());
    QVERIFY(!rig.made.front().create);
  }

  void newOrOpenWhileACatalogIsOpenRaisesIt() {
    FrameRig rig;
    QVERIFY(rig.frame.OpenCatalog(dir_.filePath(QStringLiteral("one.BIF")), true));
    zev::TZevDlg *catalog = rig.frame.Catalog();
    QVERIFY(catalog);
    catalog->showMinimized();
    for (int command : {int(TDlgWin::CmNew), int(TDlgWin::CmOpen)}) {
      rig.frame.command(command);
      // The check for an open catalog comes before the file dialog, so the user is not asked for a
      // path that could not be used.
      QCOMPARE(rig.chooserCalls, 0);
      QCOMPARE(rig.frame.Catalog(), catalog);
      QVERIFY(catalog->isVisible());
      QVERIFY(!catalog->isMinimized());
      // Minimised again so that the second command also has something to restore.
      catalog->showMinimized();
    }
    // A direct call is refused as well, before the maker runs and before a file appears on disk.
    QVERIFY(!rig.frame.OpenCatalog(dir_.filePath(QStringLiteral("two.BIF")), true));
    QCOMPARE(rig.made.size(), 1);
    QVERIFY(!QFile::exists(dir_.filePath(QStringLiteral("two.BIF"))));
  }

  void aClosedCatalogMakesRoomForTheNext() {
    FrameRig rig;
    QVERIFY(rig.frame.OpenCatalog(dir_.filePath(QStringLiteral("first.BIF")), true));
    // A QPointer, because the frame may delete the window after closed(); it then reads as null
    // instead of dangling.
    QPointer<zev::TZevDlg> first = rig.frame.Catalog();
    // The signal alone is enough to make the frame forget its catalog; the window itself is not
    // closed here.
    emit first->closed();
    QVERIFY(!rig.frame.Catalog());
    QVERIFY(rig.frame.OpenCatalog(dir_.filePath(QStringLiteral("second.BIF")), true));
    QVERIFY(rig.frame.Catalog() != first.data());
  }

  void dropWithoutACatalogIsRefused() {
    FrameRig rig;
    rig.frame.SetupWindow();
    // Run now, so that nothing the start-up shows is mixed with the records of the drop.
    QCoreApplication::processEvents();  // the posted About
    ui_->ClearRecords();
    auto *mime = new QMimeData;
    mime->setUrls({QUrl::fromLocalFile(dir_.filePath(QStringLiteral("a.bmp")))});
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&rig.frame, &enter);
    QDropEvent drop(QPointF(10, 10), Qt::CopyAction, mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&rig.frame, &drop);
    // Waits, since the box may come from the event loop after the drop event has returned.
    QTRY_COMPARE(ui_->Boxes().size(), size_t(1));
    const ScriptedUi::Box &box = ui_->Boxes().front();
    QCOMPARE(box.text, std::string("You must create (or Open) a *.BIF database first"));
    QCOMPARE(box.caption, std::string("There are no unrolled Zebuns to drop into!"));
    QCOMPARE(box.style, unsigned(ZEV_MB_OK | ZEV_MB_ICONEXCLAMATION));
    delete mime;
  }

  void startUpAboutThenPaintedTitle() {
    FrameRig rig;
    rig.frame.resize(900, 500);
    QImage during;
    QString captionDuring = QStringLiteral("unset");
    // Replaces the rig's runner with one that takes the caption and a picture of the backdrop
    // while About is up, to compare with the state afterwards.
    rig.frame.setAboutRunner([&](QWidget *) {
      ++rig.aboutRuns;
      captionDuring = rig.frame.windowTitle();
      during = rig.frame.centralWidget()->grab().toImage();
    });
    rig.frame.SetupWindow();
    // Painting is held back from SetupWindow until About has returned, not just while About is
    // showing.
    QVERIFY(rig.frame.paintingSuppressed());
    QCOMPARE(rig.aboutRuns, 0);  // posted, runs from the event loop
    QTRY_COMPARE(rig.aboutRuns, 1);
    QVERIFY(captionDuring.isEmpty());
    QCOMPARE(rig.frame.windowTitle(), QStringLiteral("Zevpix v2.1"));
    QVERIFY(!rig.frame.paintingSuppressed());

    QWidget *backdrop = rig.frame.centralWidget();
    const QImage after = backdrop->grab().toImage().convertToFormat(QImage::Format_RGB32);
    during = during.convertToFormat(QImage::Format_RGB32);
    // The title sits in the bottom-right corner: red, with a black shadow
    // five pixels to its right that shows beyond the red text's right edge.
    const QRect corner(after.width() - after.width() / 2, after.height() - 90, after.width() / 2, 90);
    QVERIFY(countRed(during, corner) == 0);
    const int red = countRed(after, corner);
    QVERIFY2(red > 200, qPrintable(QString::number(red)));
    QCOMPARE(countRed(after, QRect(0, 0, after.width(), after.height() - 90)), 0);
    // Columns are scanned from left to right, so the last one with red in it is what remains.
    int rightmostRed = -1;
    for (int x = corner.left(); x <= corner.right(); ++x)
      if (countRed(after, QRect(x, corner.top(), 1, corner.height())) > 0)
        rightmostRed = x;
    QVERIFY(rightmostRed > 0);
    // Five columns just past the red text, where only the shadow can add black: with the last red
    // column at 880 they are 881 to 885.
    const QRect shadowEdge(rightmostRed + 1, corner.top(), 5, corner.height());
    QVERIFY(countBlack(after, shadowEdge) > countBlack(during, shadowEdge) + 5);
    // The next five columns, 886 to 890 in that example, must be unchanged, which limits the
    // shadow to five pixels.
    QCOMPARE(countBlack(after, shadowEdge.translated(5, 0)), countBlack(during, shadowEdge.translated(5, 0)));
    QVERIFY(countBlack(after, corner) > countBlack(during, corner) + 50);
    // Nothing is drawn within ten pixels of the right edge.
    const QRect margin(after.width() - 9, 0, 9, after.height());
    // In an image 900 pixels wide this strip is columns 891 to 899.
    QCOMPARE(countRed(after, margin), 0);
  }

  void lowResourceWarningOncePerLowPeriod() {
    FrameRig rig;
    QList<bool> readings = {false, true, true, true, false, false, true, true};
    // Each check must take exactly one reading. The loop below ends when the list is empty, and a
    // second reading in one check would shift the expected counts.
    rig.frame.setResourceCheck([&] { return readings.takeFirst(); });
    QList<size_t> pages;
    while (!readings.isEmpty()) {
      rig.frame.checkResources();
      pages.append(ui_->Pages().size());
    }
    // The first low reading adds a page and the two after it add none. The two good readings
    // re-arm the warning, so the seventh reading adds the second page and the eighth none.
    QCOMPARE(pages, (QList<size_t>{0, 1, 1, 1, 1, 1, 2, 2}));
    for (const ScriptedUi::Page &page : ui_->Pages()) {
      QCOMPARE(page.page, 5);
      QVERIFY(page.isNote);
      QCOMPARE(page.lines[0], std::string("The system is very LOW on resources!"));
    }
  }

  void resourcesLowFollowsTheMonitor() {
    unsigned percent = 50;
    int handles = 40;
    zev::ResourceProbe probe;
    probe.gdiPercent = [&] { return percent; };
    probe.userPercent = [] { return 80u; };
    probe.freeMemory = [] { return int64_t(500000000); };
    probe.freeDisk = [] { return int64_t(500000000); };
    probe.handlesLeft = [&] { return handles; };
    probe.openHandles = [] { return 12; };
    // The probe reads percent and handles by reference, so it must be taken out again before this
    // function returns.
    zev::SetResourceProbe(probe);
    zev::SetResourceThreshold(15);
    // Forgets earlier readings, so the first step does not depend on what ran before.
    zev::ResetResourceMonitor();
    struct Step {
      unsigned percent;
      int handles;
      bool low;
    };
    // Unchanged percentages give the monitor's short answer; the state it
    // stands for still counts.
    const Step steps[] = {{50, 40, false}, {50, 40, false}, {15, 40, true}, {15, 40, true},
                          {10, 40, true},  {60, 40, false}, {60, 40, false}, {70, 0, true},
                          {70, 0, true},   {80, 5, false}};
    // With the threshold at 15, a reading of 15 is already low and 60 ends the low period. At 70
    // percent the state is low only because no handles are left, and 5 handles are enough to end
    // it.
    for (const Step &step : steps) {
      percent = step.percent;
      handles = step.handles;
      QCOMPARE(zev::ResourcesLow(), step.low);
    }
    zev::SetResourceProbe({});
    zev::ResetResourceMonitor();
  }

  void aNewCatalogMayWarnAgain() {
    FrameRig rig;
    rig.frame.setResourceCheck([] { return true; });
    rig.frame.checkResources();
    QVERIFY(rig.frame.lowResourceWarned());
    QVERIFY(rig.frame.OpenCatalog(dir_.filePath(QStringLiteral("warn.BIF")), true));
    // Opening a catalog clears the warned flag, so the same lasting shortage gives a second page
    // below.
    QVERIFY(!rig.frame.lowResourceWarned());
    rig.frame.checkResources();
    QCOMPARE(ui_->Pages().size(), size_t(2));
  }

  void databaseDialogOffersBifFilesAndAddsTheExtension() {
    QTemporaryDir sub(dir_.filePath(QStringLiteral("dlgXXXXXX")));
    QString filter, suffix, startDir;
    whenFileDialog([&](QFileDialog *dialog) {
      filter = dialog->nameFilters().join(QLatin1Char(';'));
      suffix = dialog->defaultSuffix();
      startDir = dialog->directory().absolutePath();
      // The name typed into the name box: selectFile leaves a box that has
      // the focus alone, and the accept would then only open the folder.
      if (auto *name = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit")))
        name->setText(QStringLiteral("typed"));
      else
        dialog->selectFile(QStringLiteral("typed"));
      // The cast is needed because accept is protected in QFileDialog but public in QDialog. The
      // call is virtual, so it still reaches the file dialog's version.
      static_cast<QDialog *>(dialog)->accept();  // the file dialog's own accept
    });
    // Blocks until the timer's action has accepted the dialog, so the captured strings are filled
    // in by the time it returns.
    const QString chosen = TDlgWin::ChooseDatabaseFile(nullptr, sub.path(), true);
    QCOMPARE(filter, QStringLiteral("Database Files (*.BIF *.bif)"));
    QCOMPARE(suffix, QStringLiteral("BIF"));
    QCOMPARE(startDir, QDir(sub.path()).absolutePath());
    QCOMPARE(chosen, QDir(sub.path()).filePath(QStringLiteral("typed.BIF")));
    whenFileDialog([](QFileDialog *dialog) { dialog->reject(); });
    QVERIFY(TDlgWin::ChooseDatabaseFile(nullptr, sub.path(), false).isEmpty());
  }

  void closingTheFrameClosesTheCatalogFirst() {
    FrameRig rig;
    rig.frame.show();
    QVERIFY(rig.frame.OpenCatalog(dir_.filePath(QStringLiteral("closing.BIF")), true));
    QPointer<zev::TZevDlg> catalog = rig.frame.Catalog();
    QVERIFY(catalog->isVisible());
    QVERIFY(rig.frame.close());
    QVERIFY(!rig.frame.isVisible());
    QVERIFY(!rig.frame.Catalog());
    // Either outcome will do: the window already deleted, or closed and still waiting for its
    // deletion.
    QVERIFY(!catalog || !catalog->isVisible());
  }

private:
  QTemporaryDir dir_;
  // Owned here; InstallUi is given only the bare pointer.
  std::unique_ptr<ScriptedUi> ui_;
};

// Supplies a main with the application object that widgets need.
QTEST_MAIN(TstFrame)
#include "tst_frame.moc"
