// The catalog's entry list on databases made in the test: opening decodes
// the thumbnails of the rows shown and no others, every row shows the
// thumbnail its record stores as the list is scrolled (also when a paint
// leaves rows for the next one), and a damaged thumbnail shows the
// "no thumbnail" picture without stopping the listing.
#include <QListView>
#include <QPainter>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QtTest>

#include <map>
#include <set>

#include <zev/catalog/zev_dlg.h>
#include <zev/store/bitmap_record.h>
#include <zev/store/rez_session.h>
#include <zev/support/ui_seam.h>
#include <zev/ui/controls/bitmap_drawing.h>
#include <zevimg/operations.h>
#include <zevimg/zevimg.h>

#include "catalog_fixture.h"
#include "entry_list.h"

using namespace zev;
using zev::testing::EntrySpec;

namespace {

// `count` entries "E000".. in key order (also their file-name order); every
// fourth has a 32 x 24 thumbnail, the rest 64 x 48, each its own picture.
std::vector<EntrySpec> Entries(int count) {
  std::vector<EntrySpec> out;
  for (int i = 0; i < count; ++i) {
    char key[16], file[32];
    std::snprintf(key, sizeof key, "E%03d", i);
    std::snprintf(file, sizeof file, "/pictures/F%03d.bmp", i);
    EntrySpec e;
    e.key = key;
    e.file = file;
    if (i % 4 == 3) {
      e.thumbWidth = 32;
      e.thumbHeight = 24;
    }
    out.push_back(e);
  }
  return out;
}

// Where `key`'s record lies in the database at `path`, and its stored
// thumbnail bytes.
struct StoredThumb {
  int64_t recordPos = 0;
  std::vector<uint8_t> bytes;
};
std::map<std::string, StoredThumb> StoredThumbnails(const std::string &path) {
  std::map<std::string, StoredThumb> out;
  SetDatabasePath(path);
  if (!OpenRezFile(TSafeStream::Mode::ReadOnly))
    return out;
  TRezFile *file = CurrentRezFile();
  for (int i = 0; i < file->Count(); ++i) {
    const int64_t pos = file->Base() + file->ItemAt(i)->pos;
    file->Stream().Seek(pos + 2);
    out[file->KeyAt(i)] = {pos, TBitmapRecord::Read(file->Stream(), true).thumbnail};
  }
  CloseRezFile();
  return out;
}

// A stored thumbnail as the list shows it: decoded, a true-colour one
// reduced to a palette by colour diffusion.
QImage Shown(const std::vector<uint8_t> &bytes) {
  const int16_t handle = zevimg_load_memory(bytes.data(), bytes.size());
  if (handle < 0)
    return {};
  int32_t width = 0, height = 0, bits = 0;
  zev_mem_free(zevimg_info(handle, &width, &height, &bits));
  if (bits > 7)
    zevimg_diffusion_color(handle);
  QImage image(width, height, QImage::Format_ARGB32);
  zevimg_render_argb(handle, width, height, reinterpret_cast<uint32_t *>(image.bits()),
                     static_cast<size_t>(image.bytesPerLine()));
  zevimg_delete(handle);
  return image.convertToFormat(QImage::Format_RGB32);
}

// The 64 x 48 thumbnail box of the item at `rect` in a picture of the list.
QImage Box(const QImage &shot, const QRect &rect) { return shot.copy(rect.left() + 2, rect.top() + 2, 64, 48); }

// The picture `thumb` makes in its box: centred when smaller, on `ground`.
QImage InBox(const QImage &thumb, QRgb ground) {
  QImage box(64, 48, QImage::Format_RGB32);
  box.fill(ground);
  QPainter p(&box);
  p.drawImage(QPoint((64 - thumb.width()) / 2, (48 - thumb.height()) / 2), thumb);
  return box;
}

}  // namespace

class TestEntryList : public QObject {
  Q_OBJECT

private:
  QTemporaryDir dir_;
  std::unique_ptr<ScriptedUi> ui_;

  std::unique_ptr<TZevDlg> open(const std::string &path) {
    auto dlg = std::make_unique<TZevDlg>(QString::fromStdString(path), false);
    dlg->setAttribute(Qt::WA_DeleteOnClose, false);
    dlg->show();
    if (!QTest::qWaitForWindowExposed(dlg.get()))
      return nullptr;
    return dlg;
  }
  static EntryListModel *modelOf(const TZevDlg &dlg) {
    return qobject_cast<EntryListModel *>(dlg.entryList()->model());
  }
  // Rows whose item lies wholly in the list's viewport.
  static std::vector<int> wholeRows(QListView *list) {
    std::vector<int> rows;
    for (int row = 0; row < list->model()->rowCount(); ++row)
      if (list->viewport()->rect().contains(list->visualRect(list->model()->index(row, 0))))
        rows.push_back(row);
    return rows;
  }
  // Rows whose item shows in the viewport, wholly or in part.
  static std::vector<int> shownRowsOf(QListView *list) {
    std::vector<int> rows;
    for (int row = 0; row < list->model()->rowCount(); ++row)
      if (list->viewport()->rect().intersects(list->visualRect(list->model()->index(row, 0))))
        rows.push_back(row);
    return rows;
  }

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

  void openingDecodesOnlyTheRowsShown() {
    const std::string path = dir_.filePath(QStringLiteral("many.bif")).toStdString();
    QVERIFY(zev::testing::MakeDatabase(path, Entries(300)));
    auto dlg = open(path);
    QVERIFY(dlg);
    QTRY_COMPARE(modelOf(*dlg)->pendingThumbnails(), 0);
    QListView *list = dlg->entryList();
    QCOMPARE(list->model()->rowCount(), 300);
    const int shown = static_cast<int>(shownRowsOf(list).size());
    QVERIFY(shown > 0 && shown < 20);
    QCOMPARE(modelOf(*dlg)->decodedThumbnails(), shown);
    QCOMPARE(modelOf(*dlg)->cachedThumbnails(), shown);
  }

  void scrollingShowsEachRowsStoredThumbnail_data() {
    QTest::addColumn<int>("budget");  // ms a paint after a scroll may decode for
    QTest::newRow("as the program runs") << 6;
    QTest::newRow("one thumbnail a paint") << 0;
  }
  void scrollingShowsEachRowsStoredThumbnail() {
    QFETCH(int, budget);
    const std::string path = dir_.filePath(QStringLiteral("scroll.bif")).toStdString();
    QVERIFY(zev::testing::MakeDatabase(path, Entries(45)));
    const auto stored = StoredThumbnails(path);
    QCOMPARE(stored.size(), size_t{45});
    auto dlg = open(path);
    QVERIFY(dlg);
    dlg->ClearSelection();  // every item on the base colour
    EntryListModel *model = modelOf(*dlg);
    model->setDecodeBudget(budget);
    QListView *list = dlg->entryList();
    QScrollBar *bar = list->verticalScrollBar();
    const QRgb ground = list->palette().color(QPalette::Base).rgb();
    std::set<int> checked, drawn;
    for (bool more = true; more;) {
      more = bar->value() < bar->maximum();
      if (checked.empty()) {
        list->viewport()->repaint();
      } else {
        const int before = model->decodedThumbnails();
        bar->setValue(bar->value() + bar->pageStep());
        list->viewport()->repaint();
        int fresh = 0;  // rows never shown before
        for (int row : shownRowsOf(list))
          fresh += drawn.count(row) ? 0 : 1;
        if (budget == 0 && fresh > 0) {
          // The paint after the scroll decoded one new thumbnail and left
          // the other new rows to the next turns of the event loop.
          QCOMPARE(model->decodedThumbnails() - before, 1);
          QCOMPARE(model->pendingThumbnails(), fresh - 1);
        }
      }
      for (int row : shownRowsOf(list))
        drawn.insert(row);
      QTRY_COMPARE(model->pendingThumbnails(), 0);
      QCOMPARE(model->decodedThumbnails(), model->cachedThumbnails());
      const QImage shot = list->viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
      for (int row : wholeRows(list)) {
        const std::string key = model->keyAt(row);
        const QImage expected = InBox(Shown(stored.at(key).bytes), ground);
        QVERIFY2(!expected.isNull(), key.c_str());
        QVERIFY2(Box(shot, list->visualRect(list->model()->index(row, 0))) == expected, key.c_str());
        checked.insert(row);
      }
    }
    QCOMPARE(int(checked.size()), 45);
  }

  void damagedThumbnailShowsTheNoThumbnailPicture() {
    const std::string path = dir_.filePath(QStringLiteral("damaged.bif")).toStdString();
    std::vector<EntrySpec> specs = Entries(14);
    specs[1].thumbWidth = 0;  // E001 has no thumbnail
    QVERIFY(zev::testing::MakeDatabase(path, specs));
    // E002's thumbnail loses its file signature: it no longer decodes.
    const auto stored = StoredThumbnails(path);
    {
      QFile f(QString::fromStdString(path));
      QVERIFY(f.open(QIODevice::ReadWrite));
      const QByteArray bytes = f.readAll();
      const StoredThumb &thumb = stored.at("E002");
      const QByteArray signature(reinterpret_cast<const char *>(thumb.bytes.data()), 4);
      const qsizetype at = bytes.indexOf(signature, thumb.recordPos);
      QVERIFY(at > 0);
      QVERIFY(f.seek(at));
      QVERIFY(f.write("JUNK", 4) == 4);
    }
    auto dlg = open(path);
    QVERIFY(dlg);
    dlg->ClearSelection();
    QListView *list = dlg->entryList();
    QCOMPARE(list->model()->rowCount(), 14);  // the listing went on
    const QImage shot = list->viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    auto box = [&](int row) { return Box(shot, list->visualRect(list->model()->index(row, 0))); };
    const QRgb ground = list->palette().color(QPalette::Base).rgb();
    QCOMPARE(box(2), box(1));  // the same picture as an entry without a thumbnail
    QVERIFY(box(2) != InBox(QImage(), ground));  // which is not an empty box
    QVERIFY(box(3) == InBox(Shown(stored.at("E003").bytes), ground));
    QVERIFY(box(0) == InBox(Shown(stored.at("E000").bytes), ground));
  }
};

QTEST_MAIN(TestEntryList)
#include "tst_entry_list.moc"
