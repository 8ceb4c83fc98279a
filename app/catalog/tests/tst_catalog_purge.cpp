// Compaction when the catalog closes, with the scratch directory on another
// file system than the database: the compacted copy is moved by a copy, and
// when even that fails the database stays as it was and the user is told
// where the compacted copy is kept.
#include <QAbstractButton>
#include <QTemporaryDir>
#include <QtTest>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <zev/catalog/zev_dlg.h>
#include <zev/store/rez_session.h>
#include <zev/ui/controls/bitmap_drawing.h>

#include "catalog_fixture.h"

using namespace zev;

namespace {

QByteArray FileBytes(const QString &path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

dev_t DeviceOf(const QString &path) {
  struct stat st {};
  return ::stat(path.toLocal8Bit().constData(), &st) == 0 ? st.st_dev : 0;
}

// Stops new files in `dir` (read-only for a user, immutable for root).
bool LockDirectory(const QString &dir, bool lock) {
  const QByteArray p = dir.toLocal8Bit();
  if (::geteuid() != 0)
    return ::chmod(p.constData(), lock ? 0555 : 0755) == 0;
  const int fd = ::open(p.constData(), O_RDONLY | O_DIRECTORY);
  if (fd < 0)
    return false;
  int flags = 0;
  bool ok = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
  flags = lock ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
  ok = ok && ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
  ::close(fd);
  return ok;
}

int EntriesIn(const QString &path) {
  SetDatabasePath(path.toStdString());
  if (!OpenRezFile())
    return -1;
  const int n = CurrentRezFile()->Count();
  CloseRezFile();
  return n;
}

}  // namespace

class TestCatalogPurge : public QObject {
  Q_OBJECT

private:
  QTemporaryDir dbDir_;
  QString scratch_;
  std::unique_ptr<ScriptedUi> ui_;
  QString locked_;

  // A catalog on a 4-entry database from which "K01" was deleted meanwhile.
  TZevDlg *openChanged(const QString &path) {
    if (!zev::testing::MakeDatabase(path.toStdString(), zev::testing::NumberedEntries(4)))
      return nullptr;
    auto *dlg = new TZevDlg(path, false);
    SetDatabasePath(path.toStdString());
    if (!OpenRezFile() || !CurrentRezFile()->Delete("K01") || !CloseRezFile())
      return nullptr;
    dlg->MarkModified();
    return dlg;
  }
  static void closeCatalog(TZevDlg *dlg) {
    QTest::mouseClick(qobject_cast<QAbstractButton *>(dlg->control(401)), Qt::LeftButton);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }

private slots:
  void initTestCase() {
    QVERIFY(dbDir_.isValid());
    scratch_ = QStringLiteral("/dev/shm/zevpix-purge-%1").arg(QCoreApplication::applicationPid());
    if (!QDir().mkpath(scratch_))
      QSKIP("no second file system for the scratch directory");
    qputenv("ZEVPIX_SCRATCH_DIR", scratch_.toLocal8Bit());
    ui::InstallBitmapDrawing();
  }
  void cleanupTestCase() {
    if (!locked_.isEmpty())
      LockDirectory(locked_, false);
    QDir(scratch_).removeRecursively();
  }
  void init() {
    ui_ = std::make_unique<ScriptedUi>();
    InstallUi(ui_.get());
  }
  void cleanup() {
    InstallUi(nullptr);
    ui_.reset();
  }

  void acrossFileSystemsByCopy() {
    if (DeviceOf(scratch_) == DeviceOf(dbDir_.path()))
      QSKIP("the scratch directory and the database share a file system");
    const QString path = dbDir_.filePath(QStringLiteral("copy.bif"));
    TZevDlg *dlg = openChanged(path);
    QVERIFY(dlg);
    const qint64 before = QFileInfo(path).size();
    closeCatalog(dlg);
    QVERIFY(QFileInfo(path).size() < before);
    QCOMPARE(EntriesIn(path), 3);
    QVERIFY(ui_->Boxes().empty());
    QCOMPARE(QDir(scratch_).entryList(QDir::Files), QStringList());
  }

  // A database opened through a symlink: the compacted copy replaces the
  // file the link names, and the link stays a link.
  void symlinkedDatabaseStaysALink() {
    const QString real = dbDir_.filePath(QStringLiteral("real.bif"));
    const QString link = dbDir_.filePath(QStringLiteral("link.bif"));
    QVERIFY(zev::testing::MakeDatabase(real.toStdString(), zev::testing::NumberedEntries(4)));
    QVERIFY(QFile::link(real, link));
    const qint64 before = QFileInfo(real).size();
    TZevDlg *dlg = openChanged(link);
    QVERIFY(dlg);
    closeCatalog(dlg);
    QVERIFY(QFileInfo(link).isSymLink());
    QVERIFY(QFileInfo(real).size() < before);
    QCOMPARE(EntriesIn(real), 3);
  }

  // The compacted copy goes to a stable scratch name: a link planted there
  // is replaced, and the file it points at stays as it was.
  void plantedLinkAtTheCopyIsReplaced() {
    const QString victim = dbDir_.filePath(QStringLiteral("victim.txt"));
    {
      QFile f(victim);
      QVERIFY(f.open(QIODevice::WriteOnly));
      f.write("keep");
    }
    const QString rz = scratch_ + QStringLiteral("/RezPack.~rz");
    QFile::remove(rz);
    QVERIFY(QFile::link(victim, rz));
    const QString path = dbDir_.filePath(QStringLiteral("planted.bif"));
    TZevDlg *dlg = openChanged(path);
    QVERIFY(dlg);
    closeCatalog(dlg);
    QCOMPARE(FileBytes(victim), QByteArray("keep"));
    QCOMPARE(EntriesIn(path), 3);
    QVERIFY(ui_->Boxes().empty());
    QVERIFY(!QFileInfo::exists(rz) && !QFileInfo(rz).isSymLink());
  }

  void failedReplaceKeepsTheCopy() {
    const QString dir = dbDir_.filePath(QStringLiteral("locked"));
    QVERIFY(QDir().mkpath(dir));
    const QString path = dir + QStringLiteral("/kept.bif");
    TZevDlg *dlg = openChanged(path);
    QVERIFY(dlg);
    const QByteArray before = FileBytes(path);
    if (!LockDirectory(dir, true))
      QSKIP("cannot lock the database directory here");
    locked_ = dir;
    closeCatalog(dlg);
    LockDirectory(dir, false);
    locked_.clear();

    QCOMPARE(FileBytes(path), before);  // the database is as it was
    const QString kept = scratch_ + QStringLiteral("/RezPack.~bk");
    QVERIFY(QFileInfo::exists(kept));
    QCOMPARE(EntriesIn(kept), 3);
    QCOMPARE(ui_->Boxes().size(), size_t{1});
    const QString text = QString::fromStdString(ui_->Boxes()[0].text);
    QVERIFY2(text.contains(kept) && text.contains(path), qPrintable(text));
    QCOMPARE(EntriesIn(path), 3);  // K01 stays deleted in the index
  }
};

QTEST_MAIN(TestCatalogPurge)
#include "tst_catalog_purge.moc"
