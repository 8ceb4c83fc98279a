// Print (409) and Copy (Ctrl+C) of the catalog window, end to end: the
// catalog and single pictures are printed into PDF files through QPrinter
// (the platform's print dialog replaced by a chooser that picks a PDF file,
// as a user without a printer would), read back with poppler-utils and
// measured; the clipboard is read back format by format and decoded.
#include <QAbstractButton>
#include <QClipboard>
#include <QFileInfo>
#include <QGuiApplication>
#include <QListView>
#include <QMimeData>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPrinter>
#include <QProgressDialog>
#include <QSvgRenderer>
#include <QTemporaryDir>
#include <QtTest>

#include <gdi/reader.h>
#include <gdi/render.h>
#include <gdi/writer.h>

#include <zev/catalog/print_commands.h>
#include <zev/catalog/zev_dlg.h>
#include <zev/printing/page_layout.h>
#include <zev/printing/pdf_tools.h>
#include <zev/store/rez_session.h>
#include <zev/support/diagnostics.h>
#include <zev/ui/controls/bitmap_drawing.h>
#include <zev/ui/controls/print_layout.h>
#include <zev/ui/dialogs/print_layout_dialog.h>
#include <zevimg/zevimg.h>

#include "catalog_fixture.h"

using namespace zev;

namespace {

// The expected first catalog page, rendered at this resolution.
constexpr int kCatalogDpi = 50;
// Resolution single pictures are measured at, and the allowed error of a
// measured edge in pixels of it (anti-aliasing at the picture's edges).
constexpr int kMeasureDpi = 100;
constexpr int kEdgeTolerance = 2;

QString ExpectedCatalogPage() {
  return QStringLiteral(QT_TESTCASE_SOURCEDIR "/tests/data/catalog_page1.png");
}

// A picture file of one colour.
bool WriteSolidPicture(const QString &path, QSize size, QColor colour) {
  std::vector<uint8_t> rows(static_cast<size_t>(size.width()) * 3 * size.height());
  for (size_t i = 0; i + 2 < rows.size(); i += 3) {
    rows[i] = static_cast<uint8_t>(colour.blue());
    rows[i + 1] = static_cast<uint8_t>(colour.green());
    rows[i + 2] = static_cast<uint8_t>(colour.red());
  }
  const int16_t h = zevimg_from_pixels(size.width(), size.height(), 24, rows.data(),
                                       static_cast<size_t>(size.width()) * 3, nullptr, 0);
  if (h < 0)
    return false;
  const int r = zevimg_save(h, path.toLocal8Bit().constData(), ZEVIMG_DIB);
  zevimg_delete(h);
  return r >= 0;
}

// A plain metafile: a window of 100 x 100 units, its left half filled blue.
bool WriteHalfBlueMetafile(const QString &path) {
  gdi::MetafileWriter writer;
  writer.setWindowOrg(0, 0);
  writer.setWindowExt(100, 100);
  const int brush = writer.createBrush(gdi::BS_SOLID, gdi::rgb(0, 0, 255));
  writer.selectObject(brush);
  writer.patBlt(0, 0, 50, 100, gdi::PATCOPY);
  QFile file(path);
  return file.open(QIODevice::WriteOnly) && file.write(writer.finish()) > 0;
}

bool IsRed(QRgb c) { return qRed(c) > 200 && qGreen(c) < 80 && qBlue(c) < 80; }
bool IsBlue(QRgb c) { return qBlue(c) > 200 && qRed(c) < 80 && qGreen(c) < 80; }

}  // namespace

class TestPrintCommands : public QObject {
  Q_OBJECT

  QTemporaryDir dir_;
  std::unique_ptr<ScriptedUi> ui_;
  std::unique_ptr<TZevDlg> dlg_;
  std::vector<int16_t> layoutHandles_;  // what the layout dialog was shown
  int layoutResult_ = 0;
  int choosers_ = 0;                    // how often the print dialog came up
  bool chooserAccepts_ = true;          // the print dialog's answer

  QString path(const char *name) const { return dir_.filePath(QString::fromLatin1(name)); }

  // Opens the catalog on `db` with the dialogs replaced: the layout dialog
  // answers layoutResult_; the print dialog chooses an A4 PDF file `pdf`
  // with margins of 10 mm.
  void open(const QString &db, const QString &pdf) {
    dlg_ = std::make_unique<TZevDlg>(db, false);
    QVERIFY(dlg_->isOpen());
    dlg_->printCommand().SetLayoutRunner([this](int16_t handle, QWidget *) {
      layoutHandles_.push_back(handle);
      return layoutResult_;
    });
    dlg_->printCommand().SetPrinterChooser([this, pdf](QPrinter &printer, QWidget *) {
      ++choosers_;
      printer.setOutputFormat(QPrinter::PdfFormat);
      printer.setOutputFileName(pdf);
      printer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF(10, 10, 10, 10),
                                        QPageLayout::Millimeter));
      return chooserAccepts_;
    });
  }
  void clickPrint() {
    auto *button = qobject_cast<QAbstractButton *>(dlg_->control(409));
    QVERIFY(button);
    QVERIFY(button->isEnabled());
    button->click();
  }
  // Shows the picture file `file` as the displayed entry.
  void display(const QString &file) {
    QVERIFY(dlg_->displayed().ShowSlideObj(file.toStdString(), true, nullptr, 0, false));
    QVERIFY(dlg_->DisplayedEntry() != nullptr);
  }

private slots:
  void initTestCase() {
    QVERIFY(dir_.isValid());
    qputenv("ZEVPIX_SCRATCH_DIR", dir_.filePath(QStringLiteral("scratch")).toLocal8Bit());
    QDir().mkpath(dir_.filePath(QStringLiteral("scratch")));
    ui::InstallBitmapDrawing();
    zev::testing::EnsureTypes();
  }
  void init() {
    ui_ = std::make_unique<ScriptedUi>();
    InstallUi(ui_.get());
    layoutHandles_.clear();
    layoutResult_ = 0;
    choosers_ = 0;
    chooserAccepts_ = true;
  }
  void cleanup() {
    dlg_.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    InstallUi(nullptr);
    ui_.reset();
  }

  // 25 entries with notes of several lengths print on three A4 pages, every
  // entry once in index order, and the first page looks as reviewed.
  void catalogOfTwentyFiveEntries() {
    auto entries = zev::testing::NumberedEntries(25);
    for (size_t i = 0; i < entries.size(); ++i)
      entries[i].note = i % 4 == 1 ? std::string(150 + 7 * i, char('a' + i)) + " end of note " + entries[i].key : "";
    const QString db = path("catalog.bif"), pdf = path("catalog.pdf");
    QVERIFY(zev::testing::MakeDatabase(db.toStdString(), entries));
    open(db, pdf);
    layoutResult_ = ui::PrintLayoutDialog::kResultThumbnailCatalog;
    clickPrint();

    QCOMPARE(choosers_, 1);
    QCOMPARE(layoutHandles_, std::vector<int16_t>{-1});  // nothing displayed: no picture to show
    QVERIFY2(ui_->Boxes().empty(), ui_->Boxes().empty() ? "" : ui_->Boxes().front().text.c_str());
    QCOMPARE(zev::pdftest::PageCount(pdf), 3);
    const QStringList pages = zev::pdftest::PageTexts(pdf);
    QCOMPARE(pages.size(), 3);
    QStringList keys;
    static const QRegularExpression key(QStringLiteral("IMAGENAME: (\\S+)"));
    for (int p = 0; p < pages.size(); ++p) {
      QVERIFY(pages[p].contains(QStringLiteral("Catalog -> 25 entries (page %1)").arg(p + 1)));
      for (auto it = key.globalMatch(pages[p]); it.hasNext();)
        keys << it.next().captured(1);
    }
    QStringList expected;
    for (const auto &e : entries)
      expected << QString::fromStdString(e.key);
    QCOMPARE(keys, expected);
    QVERIFY(pages.join(QString()).contains(QStringLiteral("end of note K21")));

    // The expected picture was made from a reviewed run of this test with
    // ZEV_WRITE_EXPECTED=1 (pdftoppm -r 50 of page 1) and checked by eye:
    // heading, rule, thumbnails four times their size with three lines.
    const QImage page = zev::pdftest::RenderPage(pdf, 1, kCatalogDpi);
    QVERIFY(!page.isNull());
    if (qEnvironmentVariableIsSet("ZEV_WRITE_EXPECTED")) {
      QVERIFY(page.save(ExpectedCatalogPage()));
      QSKIP("expected picture written");
    }
    const QImage reference(ExpectedCatalogPage());
    QVERIFY(!reference.isNull());
    QCOMPARE(page.size(), reference.size());
    // Text rasterises a little differently from one font version to the
    // next; a page that moved, lost a line or a thumbnail differs in far
    // more pixels than this.
    QVERIFY2(zev::pdftest::DifferingShare(page, reference, 96) < 0.01,
             qPrintable(QString::number(zev::pdftest::DifferingShare(page, reference, 96))));
  }

  void emptyDatabaseIsTold() {
    const QString db = path("empty.bif"), pdf = path("empty.pdf");
    QVERIFY(zev::testing::MakeDatabase(db.toStdString(), {}));
    open(db, pdf);
    layoutResult_ = ui::PrintLayoutDialog::kResultThumbnailCatalog;
    clickPrint();
    QCOMPARE(choosers_, 0);
    QCOMPARE(ui_->Boxes().size(), size_t{1});
    QCOMPARE(ui_->Boxes()[0].text, std::string("Database is empty"));
    QCOMPARE(ui_->Boxes()[0].caption, std::string("Note!"));
    QVERIFY(!QFileInfo::exists(pdf));
  }

  // OK without a displayed picture, and Cancel, print nothing.
  void nothingToPrint_data() {
    QTest::addColumn<int>("result");
    QTest::newRow("OK without a picture") << int(ui::PrintLayoutDialog::kResultOk);
    QTest::newRow("Cancel") << int(ui::PrintLayoutDialog::kResultCancel);
  }
  void nothingToPrint() {
    QFETCH(int, result);
    const QString db = path("few.bif"), pdf = path("few.pdf");
    QVERIFY(zev::testing::MakeDatabase(db.toStdString(), zev::testing::NumberedEntries(2)));
    open(db, pdf);
    layoutResult_ = result;
    clickPrint();
    QCOMPARE(layoutHandles_.size(), size_t{1});
    QCOMPARE(choosers_, 0);
    QVERIFY(ui_->Boxes().empty());
    QVERIFY(!QFileInfo::exists(pdf));
  }

  // Cancel in the print dialog ends the job before anything is printed.
  void printDialogCancelled() {
    const QString db = path("cancel.bif"), pdf = path("cancel.pdf");
    QVERIFY(zev::testing::MakeDatabase(db.toStdString(), zev::testing::NumberedEntries(2)));
    open(db, pdf);
    layoutResult_ = ui::PrintLayoutDialog::kResultThumbnailCatalog;
    chooserAccepts_ = false;
    clickPrint();
    QCOMPARE(choosers_, 1);
    QVERIFY(ui_->Boxes().empty());
    QVERIFY(!QFileInfo::exists(pdf));
  }

  // Cancel in the abort window stops the job before its next page, and the
  // PDF file it was printing into is removed.
  void abortWindowStopsTheJob() {
    const QString db = path("abort.bif"), pdf = path("abort.pdf");
    QVERIFY(zev::testing::MakeDatabase(db.toStdString(), zev::testing::NumberedEntries(25)));
    open(db, pdf);
    layoutResult_ = ui::PrintLayoutDialog::kResultThumbnailCatalog;
    bool pressed = false;
    // Runs once the abort window is up, before the first page.
    QTimer::singleShot(0, this, [this, &pressed] {
      for (QProgressDialog *abort : dlg_->findChildren<QProgressDialog *>())
        if (abort->isVisible() && abort->windowTitle() == QLatin1String("Print")) {
          abort->cancel();
          pressed = true;
        }
    });
    clickPrint();
    QVERIFY(pressed);
    QCOMPARE(choosers_, 1);
    QVERIFY(ui_->Boxes().empty());
    QVERIFY(!QFileInfo::exists(pdf));
  }

  // A metafile entry is not printed itself: the metafile printing note, then
  // the layout dialog without a picture, from which the catalog still prints.
  void metafileEntryPrintsTheCatalogOnly() {
    const QString db = path("meta.bif"), pdf = path("meta.pdf"), wmf = path("half.wmf");
    QVERIFY(zev::testing::MakeDatabase(db.toStdString(), zev::testing::NumberedEntries(3)));
    QVERIFY(WriteHalfBlueMetafile(wmf));
    open(db, pdf);
    display(wmf);
    layoutResult_ = ui::PrintLayoutDialog::kResultOk;
    clickPrint();
    QCOMPARE(ui_->Pages().size(), size_t{1});
    QCOMPARE(ui_->Pages()[0].page, int(kPageMetafilePrinting));
    QCOMPARE(layoutHandles_, std::vector<int16_t>{-1});
    QCOMPARE(choosers_, 0);
    layoutResult_ = ui::PrintLayoutDialog::kResultThumbnailCatalog;
    clickPrint();
    QCOMPARE(choosers_, 1);
    QCOMPARE(zev::pdftest::PageCount(pdf), 1);
  }

  // The displayed picture prints where the layout puts it, scaled from the
  // layout window onto the page's printable area: its box measured on the
  // rendered page.
  void pictureAtLayoutPlaceAndScale_data() {
    QTest::addColumn<QRect>("chosen");  // in the 170 x 220 layout window
    QTest::newRow("half page preset") << QRect(5, 5, 170, 110);
    QTest::newRow("centred preset") << QRect(42, 55, 86, 110);
    QTest::newRow("drawn by the user") << QRect(100, 20, 40, 150);
    QTest::newRow("past the corner") << QRect(120, 180, 90, 90);
  }
  void pictureAtLayoutPlaceAndScale() {
    QFETCH(QRect, chosen);
    const QString db = path("one.bif"), pdf = path("one.pdf"), bmp = path("red.bmp");
    QVERIFY(zev::testing::MakeDatabase(db.toStdString(), zev::testing::NumberedEntries(1)));
    QVERIFY(WriteSolidPicture(bmp, QSize(60, 40), Qt::red));
    open(db, pdf);
    display(bmp);
    TPrintLayout layout{kLayoutWindowWidth, kLayoutWindowHeight, int16_t(chosen.x()), int16_t(chosen.y()),
                        int16_t(chosen.width()), int16_t(chosen.height())};
    ui::PrintLayout() = layout;
    ui::PrintNotes() = 0;
    layoutResult_ = ui::PrintLayoutDialog::kResultOk;
    clickPrint();
    QCOMPARE(choosers_, 1);
    QCOMPARE(layoutHandles_.size(), size_t{1});
    QVERIFY(layoutHandles_[0] >= 0);
    QCOMPARE(zev::pdftest::PageCount(pdf), 1);

    const QImage page = zev::pdftest::RenderPage(pdf, 1, kMeasureDpi);
    QVERIFY(!page.isNull());
    const QRect box = zev::pdftest::InkBox(page, IsRed);
    // Expected: 10 mm of margin, then the layout's share of the printable
    // area of 190 x 277 mm, cut at the layout window's edges.
    const double mm = kMeasureDpi / 25.4;
    const double right = std::min<double>(chosen.right() + 1, kLayoutWindowWidth);
    const double bottom = std::min<double>(chosen.bottom() + 1, kLayoutWindowHeight);
    const QRectF expected(QPointF((10 + 190.0 * chosen.x() / kLayoutWindowWidth) * mm,
                                  (10 + 277.0 * chosen.y() / kLayoutWindowHeight) * mm),
                          QPointF((10 + 190.0 * right / kLayoutWindowWidth) * mm,
                                  (10 + 277.0 * bottom / kLayoutWindowHeight) * mm));
    const QString what = QStringLiteral("measured %1,%2 %3x%4, expected %5,%6 %7x%8")
                             .arg(box.x()).arg(box.y()).arg(box.width()).arg(box.height())
                             .arg(expected.x()).arg(expected.y()).arg(expected.width()).arg(expected.height());
    QVERIFY2(std::abs(box.left() - expected.left()) <= kEdgeTolerance, qPrintable(what));
    QVERIFY2(std::abs(box.top() - expected.top()) <= kEdgeTolerance, qPrintable(what));
    QVERIFY2(std::abs(box.right() + 1 - expected.right()) <= kEdgeTolerance, qPrintable(what));
    QVERIFY2(std::abs(box.bottom() + 1 - expected.bottom()) <= kEdgeTolerance, qPrintable(what));
  }

  // With Print Notes the note edit's text is printed under the picture,
  // with the three text lines.
  void printNotesTakesTheNoteEdit() {
    const QString db = path("notes.bif"), pdf = path("notes.pdf"), bmp = path("noted.bmp");
    QVERIFY(zev::testing::MakeDatabase(db.toStdString(), zev::testing::NumberedEntries(1)));
    QVERIFY(WriteSolidPicture(bmp, QSize(30, 30), Qt::red));
    open(db, pdf);
    display(bmp);
    dlg_->noteEdit()->setPlainText(QStringLiteral("Harbour at dawn, second roll"));
    ui::PrintLayout() = DefaultPrintLayout();
    ui::PrintNotes() = 1;
    layoutResult_ = ui::PrintLayoutDialog::kResultOk;
    clickPrint();
    const QStringList pages = zev::pdftest::PageTexts(pdf);
    QCOMPARE(pages.size(), 1);
    QVERIFY(pages[0].contains(QStringLiteral("Harbour at dawn, second roll")));
    QVERIFY(pages[0].contains(QStringLiteral("IMAGENAME: noted.bmp")));
    QVERIFY(pages[0].contains(QStringLiteral("FILENAME: ") + bmp));
  }

  // Ctrl+C on the catalog offers the displayed entry in every form, each
  // read back and decoded: PNG and BMP as pictures, the metafile by the
  // program's own reader, the drawing's SVG by Qt's renderer.
  void copyOffersEveryFormat_data() {
    QTest::addColumn<bool>("metafile");
    QTest::newRow("picture") << false;
    QTest::newRow("metafile") << true;
  }
  void copyOffersEveryFormat() {
    QFETCH(bool, metafile);
    const QString db = path("copy.bif"), file = path(metafile ? "copy.wmf" : "copy.bmp");
    QVERIFY(zev::testing::MakeDatabase(db.toStdString(), zev::testing::NumberedEntries(1)));
    QVERIFY(metafile ? WriteHalfBlueMetafile(file) : WriteSolidPicture(file, QSize(48, 32), Qt::red));
    open(db, path("unused.pdf"));
    display(file);
    dlg_->show();
    QVERIFY(QTest::qWaitForWindowExposed(dlg_.get()));
    dlg_->entryList()->setFocus();
    QGuiApplication::clipboard()->clear();
    QTest::keyClick(dlg_.get(), Qt::Key_C, Qt::ControlModifier);

    const QMimeData *data = QGuiApplication::clipboard()->mimeData();
    QVERIFY(data);
    QStringList wanted{QStringLiteral("image/png"), QStringLiteral("image/bmp"), QStringLiteral("image/x-wmf")};
    if (metafile)
      wanted << QStringLiteral("image/svg+xml");
    for (const QString &format : wanted)
      QVERIFY2(data->hasFormat(format), qPrintable(format));
    QCOMPARE(data->hasFormat(QStringLiteral("image/svg+xml")), metafile);

    auto inkOf = [metafile](const QImage &image) {
      return zev::pdftest::InkBox(image.convertToFormat(QImage::Format_RGB32), metafile ? IsBlue : IsRed);
    };
    for (const char *format : {"PNG", "BMP"}) {
      QImage image;
      QVERIFY(image.loadFromData(data->data(QStringLiteral("image/") + QString::fromLatin1(format).toLower()), format));
      if (!metafile) {
        QCOMPARE(image.size(), QSize(48, 32));
        QCOMPARE(inkOf(image), QRect(0, 0, 48, 32));
      } else {
        // The left half of the drawing is blue, the right half white.
        const QRect ink = inkOf(image);
        QCOMPARE(ink.left(), 0);
        QVERIFY(std::abs(ink.width() - image.width() / 2) <= 1);
        QCOMPARE(image.pixel(image.width() - 2, image.height() / 2), qRgb(255, 255, 255));
      }
    }
    const gdi::ReadResult wmf = gdi::readMetafile(data->data(QStringLiteral("image/x-wmf")));
    QVERIFY2(wmf.ok(), qPrintable(wmf.errorText));
    const gdi::RenderResult played = gdi::renderToImage(*wmf.metafile, QSize(48, 32));
    QVERIFY(!played.image.isNull());
    const QRect wmfInk = inkOf(played.image);
    if (metafile) {
      QCOMPARE(wmfInk.left(), 0);
      QVERIFY(std::abs(wmfInk.width() - 24) <= 1);
    } else {
      QCOMPARE(wmfInk, QRect(0, 0, 48, 32));
    }
    if (metafile) {
      QSvgRenderer svg(data->data(QStringLiteral("image/svg+xml")));
      QVERIFY(svg.isValid());
      QImage drawn(svg.defaultSize(), QImage::Format_RGB32);
      QVERIFY(!drawn.isNull());
      drawn.fill(Qt::white);
      QPainter painter(&drawn);
      svg.render(&painter);
      painter.end();
      const QRect ink = inkOf(drawn);
      QCOMPARE(ink.left(), 0);
      QVERIFY(std::abs(ink.width() - drawn.width() / 2) <= 1);
    }
    QVERIFY(ui_->Boxes().empty());
  }

  // In the note edit with text selected, the key copies the text.
  void copyInTheNoteEditCopiesText() {
    const QString db = path("text.bif"), bmp = path("text.bmp");
    QVERIFY(zev::testing::MakeDatabase(db.toStdString(), zev::testing::NumberedEntries(1)));
    QVERIFY(WriteSolidPicture(bmp, QSize(20, 20), Qt::red));
    open(db, path("unused.pdf"));
    display(bmp);
    dlg_->show();
    QVERIFY(QTest::qWaitForWindowExposed(dlg_.get()));
    dlg_->noteEdit()->setPlainText(QStringLiteral("a caption"));
    dlg_->noteEdit()->setFocus();
    dlg_->noteEdit()->selectAll();
    QGuiApplication::clipboard()->clear();
    QTest::keyClick(dlg_->noteEdit(), Qt::Key_C, Qt::ControlModifier);
    QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("a caption"));
    QVERIFY(!QGuiApplication::clipboard()->mimeData()->hasFormat(QStringLiteral("image/png")));
  }
};

QTEST_MAIN(TestPrintCommands)
#include "tst_print_commands.moc"
