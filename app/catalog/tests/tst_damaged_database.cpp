// Opening a database whose index is damaged: the catalog asks first, and
// each of the three answers does what it says: Repair mends the file (and
// says where the original is kept when anything was lost), Open read-only
// lists the entries without ever writing the file, Cancel opens nothing.
#include <QAbstractButton>
#include <QAbstractItemModel>
#include <QListView>
#include <QTemporaryDir>
#include <QtTest>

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

// Moves the header's index position one byte on: the index itself is
// intact, but the file no longer opens without a repair.
void DamageIndexPosition(const QString &path) {
  QFile f(path);
  QVERIFY(f.open(QIODevice::ReadWrite));
  QVERIFY(f.seek(8));
  char b = 0;
  QVERIFY(f.getChar(&b));
  QVERIFY(f.seek(8));
  QVERIFY(f.putChar(static_cast<char>(b + 1)));
}

}  // namespace

class TestDamagedDatabase : public QObject {
  Q_OBJECT

private:
  QTemporaryDir dir_;
  std::unique_ptr<ScriptedUi> ui_;

  QString makeDamaged(const char *name) {
    const QString path = dir_.filePath(QString::fromLatin1(name));
    if (!zev::testing::MakeDatabase(path.toStdString(), zev::testing::NumberedEntries(3)))
      return {};
    DamageIndexPosition(path);
    return path;
  }
  std::unique_ptr<TZevDlg> open(const QString &path) {
    auto dlg = std::make_unique<TZevDlg>(path, false);
    dlg->setAttribute(Qt::WA_DeleteOnClose, false);
    return dlg;
  }
  const ScriptedUi::Box &question() const { return ui_->Boxes().front(); }

private slots:
  void initTestCase() {
    QVERIFY(dir_.isValid());
    qputenv("ZEVPIX_SCRATCH_DIR", dir_.filePath(QStringLiteral("scratch")).toLocal8Bit());
    QDir().mkpath(dir_.filePath(QStringLiteral("scratch")));
    ui::InstallBitmapDrawing();
  }
  void init() {
    ui_ = std::make_unique<ScriptedUi>();
    InstallUi(ui_.get());
  }
  void cleanup() {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    InstallUi(nullptr);
    ui_.reset();
  }

  void cancelOpensNothing() {
    const QString path = makeDamaged("cancel.bif");
    const QByteArray before = FileBytes(path);
    ui_->QueueAnswer(ZEV_IDCANCEL);
    auto dlg = open(path);
    QVERIFY(!dlg->isOpen());
    QCOMPARE(ui_->Boxes().size(), size_t{1});
    QCOMPARE(question().caption, std::string("Database damaged"));
    QCOMPARE(question().style & ZEV_MB_TYPEMASK, unsigned{ZEV_MB_YESNOCANCEL});
    QVERIFY(ui_->Pages().empty());  // no "not a database" page after the user's own answer
    QCOMPARE(FileBytes(path), before);
  }

  void readOnlyListsAndNeverWrites() {
    const QString path = makeDamaged("readonly.bif");
    const QByteArray before = FileBytes(path);
    ui_->QueueAnswer(ZEV_IDNO);
    auto dlg = open(path);
    QVERIFY(dlg->isOpen());
    QCOMPARE(dlg->entryList()->model()->rowCount(), 3);
    QVERIFY(dlg->windowTitle().endsWith(QStringLiteral(" (read-only)")));
    // A store through the catalog's bracket is refused with a message.
    QVERIFY(OpenRezFile());
    QVERIFY(CurrentRezFile()->ReadOnly());
    QVERIFY(!CurrentRezFile()->Delete("K01"));
    QVERIFY(CloseRezFile());
    QCOMPARE(ui_->Boxes().size(), size_t{2});
    QCOMPARE(ui_->Boxes()[1].caption, std::string("Database opened read-only"));
    // Closing never compacts it.
    dlg->MarkModified();
    QTest::mouseClick(qobject_cast<QAbstractButton *>(dlg->control(401)), Qt::LeftButton);
    dlg.reset();
    QCOMPARE(FileBytes(path), before);
    QVERIFY(!QFileInfo::exists(path + ".bak"));
  }

  void repairMendsTheFile() {
    const QString path = makeDamaged("repair.bif");
    const QByteArray before = FileBytes(path);
    ui_->QueueAnswer(ZEV_IDYES);
    auto dlg = open(path);
    QVERIFY(dlg->isOpen());
    QCOMPARE(dlg->entryList()->model()->rowCount(), 3);
    QVERIFY(!dlg->windowTitle().contains(QStringLiteral("read-only")));
    QCOMPARE(ui_->Boxes().size(), size_t{2});
    QCOMPARE(ui_->Boxes()[1].caption, std::string("Database repaired"));
    QVERIFY(QString::fromStdString(ui_->Boxes()[1].text).contains("3 entries were recovered"));
    dlg.reset();
    QVERIFY(CheckRezFile(path.toStdString()).sound);
    QVERIFY(!QFileInfo::exists(path + ".bak"));  // nothing was lost
    QVERIFY(FileBytes(path) != before);
  }

  void repairThatLosesAnEntryKeepsTheOriginal() {
    const QString path = makeDamaged("lossy.bif");
    // The first entry's record is damaged as well (its note length negative).
    {
      QFile f(path);
      QVERIFY(f.open(QIODevice::ReadWrite));
      QVERIFY(f.seek(12 + 2 + 4 + 80 + 25 + 12));
      QVERIFY(f.write(QByteArray("\xFF\xFF", 2)) == 2);
    }
    const QByteArray before = FileBytes(path);
    ui_->QueueAnswer(ZEV_IDYES);
    auto dlg = open(path);
    QVERIFY(dlg->isOpen());
    QCOMPARE(dlg->entryList()->model()->rowCount(), 2);
    QCOMPARE(ui_->Boxes().size(), size_t{2});
    const QString done = QString::fromStdString(ui_->Boxes()[1].text);
    QVERIFY2(done.contains(path + ".bak"), qPrintable(done));
    QCOMPARE(FileBytes(path + ".bak"), before);
  }
};

QTEST_MAIN(TestDamagedDatabase)
#include "tst_damaged_database.moc"
