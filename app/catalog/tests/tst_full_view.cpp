// The catalog's Full button: a picture opens in the full-resolution viewer
// on a copy of the picture, a drawing in the metafile viewer, and nothing
// opens without a displayed entry.
#include <QAbstractButton>
#include <QApplication>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <gdi/writer.h>
#include <zev/catalog/zev_dlg.h>
#include <zev/objects/bitmap_obj.h>
#include <zev/support/ui_seam.h>
#include <zev/ui/viewer/full_res_wnd.h>
#include <zev/ui/viewer/meta_view_wnd.h>
#include <zevimg/zevimg.h>

#include "catalog_fixture.h"

using zev::TZevDlg;

namespace {

// Collects the visible top-level windows of type T, which is how a test gets hold of a viewer that
// a click opened. Hidden windows are left out. The list is a snapshot of borrowed pointers.
template <class T>
QList<T *> windowsOf() {
  QList<T *> found;
  for (QWidget *w : QApplication::topLevelWidgets())
    if (auto *t = qobject_cast<T *>(w); t && t->isVisible())
      found << t;
  return found;
}

// Clicks Full and runs its handler before returning, so callers can look for the viewer right
// away. The enabled check matters because click() on a disabled button does nothing. A failed
// QVERIFY leaves only this helper, not the calling test.
void pressFull(TZevDlg &dlg) {
  auto *full = qobject_cast<QAbstractButton *>(dlg.control(459));
  QVERIFY(full && full->isEnabled());
  full->click();
}

}  // namespace

// Both tests share one temporary directory and one scripted UI, but each builds its own database
// file.
class TestFullView : public QObject {
  Q_OBJECT
private slots:
  void initTestCase() {
    QVERIFY(dir_.isValid());
    // Set before a dialog exists, and inside dir_, so the scratch directory goes away with the
    // temporary one.
    qputenv("ZEVPIX_SCRATCH_DIR", dir_.filePath(QStringLiteral("scratch")).toUtf8());
    zev::InstallUi(&ui_);
  }
  // ui_ is a member of this object, so the installed pointer must not outlive it.
  void cleanupTestCase() { zev::InstallUi(nullptr); }

  void pictureOpensTheFullResolutionViewer() {
    const QString db = dir_.filePath(QStringLiteral("full.bif"));
    QVERIFY(zev::testing::MakeDatabase(db.toStdString(), zev::testing::NumberedEntries(1)));
    const std::string picture = dir_.filePath(QStringLiteral("wide.bmp")).toStdString();
    const int16_t source = zev::testing::GradientPicture(64, 40, 3);
    QCOMPARE(zevimg_save(source, picture.c_str(), ZEVIMG_DIB), 0);
    // The dialog loads the picture from the file, so this handle is released before pictures are
    // counted below.
    zevimg_delete(source);

    TZevDlg dlg(db, false);
    // dlg lives on the stack; deleting itself on close would destroy it twice.
    dlg.setAttribute(Qt::WA_DeleteOnClose, false);
    dlg.show();
    // Nothing shown yet: Full cannot be pressed.
    QVERIFY(!dlg.control(459)->isEnabled());
    QVERIFY(dlg.displayed().ShowSlideObj(picture, true, nullptr, 0, false));
    // Baseline with the entry loaded but no viewer open. The count must return to it once the
    // viewer and its copy are gone.
    const int held = zevimg_picture_count();
    pressFull(dlg);
    const auto viewers = windowsOf<zev::ui::TFullResWnd>();
    QCOMPARE(viewers.size(), 1);
    zev::ui::TFullResWnd *viewer = viewers.first();
    QCOMPARE(viewer->windowTitle(), QStringLiteral("Full resolution of ") +
                                        QString::fromStdString(dlg.DisplayedEntry()->ImageName));
    QCOMPARE(QSize(viewer->CurWidth(), viewer->CurHeight()), QSize(64, 40));
    // The viewer works on its own copy: rotating it leaves the entry alone.
    QVERIFY(viewer->FullHandle() != dlg.DisplayedEntry()->AccuHandle);
    // A quarter turn of 64 x 40 gives 40 x 64, so an entry width still at 64 shows that only the
    // copy turned.
    viewer->runCommand(zev::ui::TFullResWnd::CmRotate90);
    QCOMPARE(dlg.DisplayedEntry()->Width(), 64);
    // Any question raised while closing is answered Yes, so the scripted UI cannot hold up
    // close().
    ui_.SetPolicy([](std::string_view, std::string_view, unsigned) { return ZEV_IDYES; });
    QVERIFY(viewer->close());
    // No event loop runs here, so a deletion posted by the close has to be delivered by hand
    // before the count.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCOMPARE(zevimg_picture_count(), held);
  }

  void drawingOpensTheMetafileViewer() {
    const QString db = dir_.filePath(QStringLiteral("meta.bif"));
    QVERIFY(zev::testing::MakeDatabase(db.toStdString(), zev::testing::NumberedEntries(1)));
    gdi::MetafileWriter w;
    w.selectObject(w.createBrush(gdi::BS_SOLID, gdi::rgb(0, 128, 0)));
    w.rectangle(10, 10, 200, 120);
    const QString wmf = dir_.filePath(QStringLiteral("drawing.wmf"));
    QFile f(wmf);
    QVERIFY(f.open(QIODevice::WriteOnly));
    // The size checked below comes from these 220 x 140 bounds, not from the 190 x 110 rectangle
    // drawn inside them.
    f.write(w.finish(gdi::PlaceableBounds{QRect(0, 0, 220, 140), 96}));
    f.close();

    TZevDlg dlg(db, false);
    dlg.setAttribute(Qt::WA_DeleteOnClose, false);
    dlg.show();
    QVERIFY(dlg.displayed().ShowSlideObj(wmf.toStdString(), true, nullptr, 0, false));
    QVERIFY(dlg.DisplayedEntry()->IsMeta);
    pressFull(dlg);
    const auto viewers = windowsOf<zev::ui::TMetaViewWnd>();
    QCOMPARE(viewers.size(), 1);
    QCOMPARE(viewers.first()->windowTitle(), QStringLiteral("MetaView Window"));
    QCOMPARE(QSize(viewers.first()->PictureWidth(), viewers.first()->PictureHeight()), QSize(220, 140));
    QVERIFY(viewers.first()->close());  // a drawing viewer never asks
  }

private:
  QTemporaryDir dir_;
  zev::ScriptedUi ui_;
};

QTEST_MAIN(TestFullView)
#include "tst_full_view.moc"
