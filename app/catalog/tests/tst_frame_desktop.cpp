// The frame on the desktop: its size and place when restored from maximised,
// a database in a folder that does not exist refused before any catalog
// opens, a database named on the command line, and the last four databases
// in the File menu.
#include <zev/catalog/dlg_app.h>
#include <zev/catalog/dlg_win.h>
#include <zev/catalog/recent_files.h>
#include <zev/catalog/zev_dlg.h>

#include <QAction>
#include <QDir>
#include <QFile>
#include <QListView>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>

#include <zev/store/rez_session.h>
#include <zev/support/ui_seam.h>

#include "catalog_fixture.h"

using zev::ScriptedUi;
using zev::TDlgWin;

namespace {

// A frame whose file dialog answers from a script, whose About box does
// nothing and whose catalogs are counted as they are made.
struct FrameRig {
  TDlgWin frame;
  QStringList chosen;
  int made = 0;

  FrameRig() {
    frame.setFileChooser([this](QWidget *, const QString &, bool) {
      return chosen.isEmpty() ? QString() : chosen.takeFirst();
    });
    frame.setCatalogMaker([this](const QString &path, bool create, QWidget *parent) {
      ++made;
      return new zev::TZevDlg(path, create, parent);
    });
    frame.setAboutRunner([](QWidget *) {});
  }
  // Closes the open catalog and lets it go.
  void closeCatalog() {
    if (zev::TZevDlg *catalog = frame.Catalog())
      catalog->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
};

}  // namespace

class TstFrameDesktop : public QObject {
  Q_OBJECT

  QTemporaryDir dir_;
  std::unique_ptr<ScriptedUi> ui_;

  QString database(const QString &name, int entries) {
    const QString path = dir_.filePath(name);
    if (!zev::testing::MakeDatabase(path.toStdString(), zev::testing::NumberedEntries(entries)))
      return {};
    zev::SetDatabasePath("");
    return path;
  }

private slots:
  void initTestCase() {
    QVERIFY(dir_.isValid());
    zev::SetUpCore();
  }
  void init() {
    ui_ = std::make_unique<ScriptedUi>();
    zev::InstallUi(ui_.get());
  }
  void cleanup() {
    zev::InstallUi(nullptr);
    ui_.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }

  void restoredGeometry_data() {
    QTest::addColumn<QRect>("available");
    QTest::addColumn<QMargins>("frame");
    QTest::newRow("no frame") << QRect(0, 0, 1280, 1024) << QMargins();
    QTest::newRow("title bar") << QRect(0, 0, 1920, 1080) << QMargins(4, 30, 4, 4);
    QTest::newRow("panel on top") << QRect(0, 32, 1366, 736) << QMargins(1, 24, 1, 1);
    QTest::newRow("second screen") << QRect(1920, 0, 1280, 1024) << QMargins(2, 28, 2, 2);
  }
  void restoredGeometry() {
    QFETCH(QRect, available);
    QFETCH(QMargins, frame);
    const QRect client = zev::RestoredFrameGeometry(available, frame);
    const QRect outer = client.marginsAdded(frame);
    QVERIFY(available.contains(outer));
    QVERIFY(outer.top() >= available.top());  // the title bar is on the screen
    QVERIFY(outer.width() < available.width() && outer.height() < available.height());
    QVERIFY(client.width() >= available.width() / 2 && client.height() >= available.height() / 2);
    QVERIFY(qAbs(outer.center().x() - available.center().x()) <= 2);
  }

  void unmaximisedFrameStaysInsideTheScreen() {
    FrameRig rig;
    const QRect available = rig.frame.screen()->availableGeometry();
    // What the start-up does: the whole working area, then maximised.
    rig.frame.setGeometry(available);
    rig.frame.showMaximized();
    QVERIFY(QTest::qWaitForWindowExposed(&rig.frame));
    rig.frame.showNormal();
    QTRY_VERIFY(!rig.frame.isMaximized() && rig.frame.width() < available.width());
    const QRect outer = rig.frame.frameGeometry();
    QVERIFY(available.contains(outer));
    QVERIFY(outer.top() >= available.top());
    QVERIFY(rig.frame.height() < available.height());
  }

  void databaseInMissingFolderIsRefused_data() {
    QTest::addColumn<int>("command");
    QTest::newRow("New") << int(TDlgWin::CmNew);
    QTest::newRow("Open") << int(TDlgWin::CmOpen);
  }
  void databaseInMissingFolderIsRefused() {
    QFETCH(int, command);
    FrameRig rig;
    const QString path = dir_.filePath(QStringLiteral("no such folder/pictures.BIF"));
    rig.chosen << path;
    rig.frame.command(command);
    QCOMPARE(rig.made, 0);
    QVERIFY(!rig.frame.Catalog());
    // One box, the refusal: no question about creating the file first.
    QCOMPARE(ui_->Boxes().size(), size_t(1));
    const ScriptedUi::Box &box = ui_->Boxes().front();
    QCOMPARE(box.caption, std::string("Unable to open database"));
    QVERIFY(QString::fromStdString(box.text).contains(QStringLiteral("does not exist")));
    QVERIFY(QString::fromStdString(box.text).contains(QFileInfo(path).absolutePath()));
    QVERIFY(!QFileInfo::exists(QFileInfo(path).absolutePath()));
    // The same holds for a name given any other way.
    QVERIFY(!rig.frame.OpenCatalog(path, true));
    QCOMPARE(rig.made, 0);
  }

  void startOptions_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("database");
    QTest::addColumn<int>("exitCode");
    QTest::newRow("nothing") << QStringList{"zevpix"} << QString() << -1;
    QTest::newRow("a database") << QStringList{"zevpix", "/data/My Pictures.BIF"} << "/data/My Pictures.BIF" << -1;
    QTest::newRow("version") << QStringList{"zevpix", "--version"} << QString() << 0;
    QTest::newRow("help") << QStringList{"zevpix", "--help"} << QString() << 0;
    QTest::newRow("two databases") << QStringList{"zevpix", "a.BIF", "b.BIF"} << QString() << 2;
    QTest::newRow("unknown option") << QStringList{"zevpix", "--frobnicate"} << QString() << 2;
  }
  void startOptions() {
    QFETCH(QStringList, arguments);
    QFETCH(QString, database);
    QFETCH(int, exitCode);
    const zev::StartOptions options = zev::ParseStartOptions(arguments);
    QCOMPARE(options.database, database);
    QCOMPARE(options.exitCode, exitCode);
    QCOMPARE(options.message.isEmpty(), exitCode < 0);
  }

  void databaseFromTheCommandLineOpens() {
    const QString path = database(QStringLiteral("given.BIF"), 3);
    QVERIFY(!path.isEmpty());
    FrameRig rig;
    rig.frame.setStartupDatabase(path);
    rig.frame.show();
    rig.frame.SetupWindow();
    QTRY_VERIFY(rig.frame.Catalog() != nullptr);
    QCOMPARE(rig.frame.Catalog()->DatabasePath(), path);
    QCOMPARE(rig.frame.Catalog()->entryList()->model()->rowCount(), 3);
    QCOMPARE(rig.frame.recentFiles().value(0), path);
    rig.closeCatalog();
  }

  void lastFourDatabasesInTheFileMenu() {
    QStringList paths;
    for (int i = 0; i < 5; ++i)
      paths << database(QStringLiteral("recent%1.BIF").arg(i), 1);
    {
      FrameRig rig;
      for (const QString &path : paths) {
        QVERIFY(rig.frame.OpenCatalog(path, false));
        rig.closeCatalog();
      }
      // Newest first, at most four; reopening one moves it to the front.
      QCOMPARE(rig.frame.recentFiles(), (QStringList{paths[4], paths[3], paths[2], paths[1]}));
      QVERIFY(rig.frame.OpenCatalog(paths[2], false));
      rig.closeCatalog();
      QCOMPARE(rig.frame.recentFiles(), (QStringList{paths[2], paths[4], paths[3], paths[1]}));
    }
    // The next session's menu offers them, and choosing one opens it.
    FrameRig rig;
    QCOMPARE(rig.frame.recentFiles(), (QStringList{paths[2], paths[4], paths[3], paths[1]}));
    auto *entry = rig.frame.findChild<QAction *>(QStringLiteral("recent2"));
    QVERIFY(entry);
    QVERIFY(entry->text().contains(QStringLiteral("recent4.BIF")));
    entry->trigger();
    QVERIFY(rig.frame.Catalog());
    QCOMPARE(rig.frame.Catalog()->DatabasePath(), paths[4]);
    rig.closeCatalog();
    // A database that is gone is dropped from the list when chosen.
    QVERIFY(QFile::remove(paths[3]));
    rig.frame.openRecent(paths[3]);
    QVERIFY(!rig.frame.Catalog());
    QCOMPARE(ui_->Boxes().size(), size_t(1));
    QCOMPARE(rig.frame.recentFiles(), (QStringList{paths[4], paths[2], paths[1]}));
    QCOMPARE(zev::RecentFiles::Load(), rig.frame.recentFiles());
  }
};

QTEST_MAIN(TstFrameDesktop)
#include "tst_frame_desktop.moc"
