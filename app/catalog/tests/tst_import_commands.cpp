// The batch import's own rules beside the catalog window: a database that
// takes only part of a batch stops it once with the counts.
#include <QApplication>
#include <QTest>

#include <zev/catalog/import_commands.h>

#include "tst_queue_fixture.h"

using zev::testing::FakeCatalog;

// Fills a fake catalog to one entry short of its limit, then imports three pictures, so that the
// first fits and the second meets a full database.
class TestImportCommands : public QObject {
  Q_OBJECT

private slots:
  void initTestCase() { env_ = std::make_unique<zev::testing::Environment>(); }
  void cleanupTestCase() { env_.reset(); }

  void aFullDatabaseStopsTheBatchOnceWithTheCounts() {
    zev::ScriptedUi ui;
    zev::InstallUi(&ui);
    zev::SetDatabasePath(env_->Path("full.BIF"));
    FakeCatalog catalog;
    // One place left before the database's 16,380 entries.
    for (int i = 0; i < zev::kDatabaseEntryLimit - 1; ++i) {
      zev::TInfoValues v;
      // Starting at 100000 keeps the keys distinct and equally long: K100000 for the first,
      // K116378 for the last of the 16,379 entries.
      v.key = "K" + std::to_string(100000 + i);
      v.methodText = "LZW";
      QVERIFY(catalog.infos.Insert(std::make_unique<zev::TInfoObj>(v)));
    }
    // Stands in for the storage dialog: accepts without touching the transfer data, so the first
    // picture is later found under its file name.
    catalog.entry->SetStorageDialogRunner([](zev::ui::StorageTransfer &, bool, bool, QWidget *) {
      return zev::ui::StorageDialog::kResultOk;
    });
    std::vector<std::string> files;
    for (const char *name : {"x1.bmp", "x2.bmp", "x3.bmp"})
      files.push_back(zev::testing::WritePicture(env_->Path(name), 8, 8));
    zev::ImportCommands commands(*catalog.entry, catalog);
    ui.QueueAnswer(ZEV_IDYES);
    commands.BatchImport(files);

    // 16,379 entries plus x1.bmp make 16,380; the compression queue likewise holds just that one
    // picture.
    QCOMPARE(catalog.infos.Count(), zev::kDatabaseEntryLimit);
    QVERIFY(catalog.infos.FindInfo("x1.bmp") != nullptr);
    QCOMPARE(catalog.compressionQueue()->Count(), size_t(1));
    // Only boxes with the full-database text are counted, since the import may show others. One
    // box for three files means x2.bmp and x3.bmp were reported together.
    int told = 0;
    for (const auto &box : ui.Boxes())
      if (box.text.find(zev::kDatabaseFullText) != std::string::npos) {
        ++told;
        QVERIFY2(box.text.find("1 stored, 2 not stored") != std::string::npos, box.text.c_str());
      }
    QCOMPARE(told, 1);
    // ui is local to this test, so it is uninstalled before it goes out of scope.
    zev::InstallUi(nullptr);
  }

private:
  std::unique_ptr<zev::testing::Environment> env_;
};

QTEST_MAIN(TestImportCommands)
#include "tst_import_commands.moc"
