// The whole program as a newcomer uses it: a database made with zevpix-cli
// from generated pictures is opened in the program's own frame, listed,
// sorted, inspected, shown, paged, extended through the compression queue and
// closed with compaction; then a new database is made through File New.
// Boxes are answered by a script; everything else is the real windows.
#include <zev/catalog/comp_dlg.h>
#include <zev/catalog/dlg_win.h>
#include <zev/catalog/import_commands.h>
#include <zev/catalog/qt_ui.h>
#include <zev/catalog/zev_dlg.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QDropEvent>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QUrl>
#include <QListView>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProcess>
#include <QRadioButton>
#include <QScrollBar>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <zev/catalog/dlg_app.h>
#include <zev/objects/bitmap_obj.h>
#include <zev/store/info_obj.h>
#include <zev/support/diagnostics.h>
#include <zev/support/text_routines.h>
#include <zev/support/ui_seam.h>

#include "tst_queue_fixture.h"

using zev::TDlgWin;
using zev::TZevDlg;

namespace {

// A scripted seam that also reaches the windows, as the program's Qt seam
// does: the catalog's status line, counters and page scroll bar, and the
// compression status window.
class FlowUi : public zev::ScriptedUi {
public:
  void SetStatusText(std::string_view text) override {
    ScriptedUi::SetStatusText(text);
    if (auto *t = zev::CatalogTarget())
      t->SetStatusText(text);
  }
  void SetPageCounter(std::string_view text) override {
    ScriptedUi::SetPageCounter(text);
    if (auto *t = zev::CatalogTarget())
      t->SetPageCounter(text);
  }
  void SetImageCounter(std::string_view text) override {
    ScriptedUi::SetImageCounter(text);
    if (auto *t = zev::CatalogTarget())
      t->SetImageCounter(text);
  }
  void SetPageScrollRange(int minimum, int maximum, bool redraw) override {
    ScriptedUi::SetPageScrollRange(minimum, maximum, redraw);
    if (auto *t = zev::CatalogTarget())
      t->SetPageScrollRange(minimum, maximum, redraw);
  }
  void SetPageScrollPos(int position, bool redraw) override {
    ScriptedUi::SetPageScrollPos(position, redraw);
    if (auto *t = zev::CatalogTarget())
      t->SetPageScrollPos(position, redraw);
  }
  int PageScrollPos() const override {
    const auto *t = zev::CatalogTarget();
    return t ? t->PageScrollPos() : ScriptedUi::PageScrollPos();
  }
  int PageScrollMax() const override {
    const auto *t = zev::CatalogTarget();
    return t ? t->PageScrollMax() : ScriptedUi::PageScrollMax();
  }
  void SetCompressionText(zev::CompressionText which, std::string_view text) override {
    ScriptedUi::SetCompressionText(which, text);
    if (auto *t = zev::CompressionTarget())
      t->SetCompressionText(which, text);
  }
  void SetCompressionPie(int32_t maximum, int32_t value) override {
    ScriptedUi::SetCompressionPie(maximum, value);
    if (auto *t = zev::CompressionTarget())
      t->SetCompressionPie(maximum, value);
  }
  void SetCompressionBar(int32_t maximum, int32_t value) override {
    ScriptedUi::SetCompressionBar(maximum, value);
    if (auto *t = zev::CompressionTarget())
      t->SetCompressionBar(maximum, value);
  }
  void SetCompressionQueue(const std::vector<std::string> &keys) override {
    ScriptedUi::SetCompressionQueue(keys);
    if (auto *t = zev::CompressionTarget())
      t->SetCompressionQueue(keys);
  }
  void ShowCompressionWindow(bool visible) override {
    ScriptedUi::ShowCompressionWindow(visible);
    if (auto *t = zev::CompressionTarget())
      t->ShowCompressionWindow(visible);
  }
};

// One row of `zevpix-cli list`.
struct Listed {
  QString key, file, size, comp, ratio, colours, dims;
};

// A picture of `bits` 1 or 8 with a grey palette and a pattern seeded by `seed`.
std::string WritePalettePicture(const std::string &path, int width, int height, int bits, int seed) {
  const int colours = 1 << bits;
  std::vector<ZevImgColor> palette(static_cast<size_t>(colours));
  for (int i = 0; i < colours; ++i) {
    const auto v = static_cast<uint8_t>(i * 255 / (colours - 1));
    palette[static_cast<size_t>(i)] = {v, v, static_cast<uint8_t>(255 - v), 0};
  }
  const size_t stride = bits == 8 ? static_cast<size_t>(width) : static_cast<size_t>((width + 7) / 8);
  std::vector<uint8_t> pixels(stride * static_cast<size_t>(height), 0);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      if (bits == 8)
        pixels[static_cast<size_t>(y) * stride + static_cast<size_t>(x)] = static_cast<uint8_t>(x * 3 + y + seed);
      else if (((x / 4) + (y / 4) + seed) % 2)
        pixels[static_cast<size_t>(y) * stride + static_cast<size_t>(x / 8)] |= static_cast<uint8_t>(0x80 >> (x % 8));
    }
  const int16_t handle = zevimg_from_pixels(width, height, bits, pixels.data(), stride, palette.data(), colours);
  if (handle < 0)
    return {};
  const int saved = zevimg_save(handle, path.c_str(), ZEVIMG_DIB);
  zevimg_delete(handle);
  return saved < 0 ? std::string() : path;
}

QLabel *Label(const QWidget *window, int id) {
  return window->findChild<QLabel *>(QStringLiteral("id%1").arg(id));
}

QString LabelText(const QWidget *window, int id) {
  const QLabel *label = Label(window, id);
  return label ? label->text().trimmed() : QStringLiteral("<no id%1>").arg(id);
}

QAbstractButton *Button(const QWidget *window, int id) {
  return window->findChild<QAbstractButton *>(QStringLiteral("id%1").arg(id));
}

QStringList ListedKeys(const TZevDlg &catalog) {
  QStringList keys;
  const QAbstractItemModel *model = catalog.entryList()->model();
  for (int row = 0; row < model->rowCount(); ++row)
    keys << model->index(row, 0).data().toString();
  return keys;
}

// Clicks the list item of `key`; false when the list has none.
bool ClickItem(TZevDlg &catalog, const QString &key, bool twice = false) {
  QListView *list = catalog.entryList();
  const int row = ListedKeys(catalog).indexOf(key);
  if (row < 0)
    return false;
  const QModelIndex index = list->model()->index(row, 0);
  list->scrollTo(index);
  const QPoint at = list->visualRect(index).center();
  QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, at);
  if (twice)
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, at);
  return true;
}

// The picture of the list item of `key` as it is drawn on the screen.
QImage ItemPicture(TZevDlg &catalog, const QString &key) {
  QListView *list = catalog.entryList();
  const int row = ListedKeys(catalog).indexOf(key);
  if (row < 0)
    return {};
  const QModelIndex index = list->model()->index(row, 0);
  list->scrollTo(index);
  return list->viewport()->grab(list->visualRect(index)).toImage().convertToFormat(QImage::Format_RGB32);
}

int DistinctColours(const QImage &image, const QRect &area) {
  QSet<QRgb> seen;
  for (int y = area.top(); y <= area.bottom() && y < image.height(); ++y)
    for (int x = area.left(); x <= area.right() && x < image.width(); ++x)
      seen.insert(image.pixel(x, y));
  return static_cast<int>(seen.size());
}

// Runs `act` on the first visible top-level widget named `name` as soon as
// one appears (a modal dialog the program opens with exec()).
void WhenShown(const QString &name, std::function<void(QWidget *)> act) {
  auto *timer = new QTimer(qApp);
  timer->setInterval(10);
  QObject::connect(timer, &QTimer::timeout, timer, [timer, name, act = std::move(act)] {
    for (QWidget *w : QApplication::topLevelWidgets())
      if (w->objectName() == name && w->isVisible()) {
        timer->stop();
        timer->deleteLater();
        act(w);
        return;
      }
  });
  timer->start();
}

}  // namespace

class TstProgramFlow : public QObject {
  Q_OBJECT

private slots:
  void initTestCase();
  void cleanupTestCase();
  void init();
  void cleanup();

  void listsSortsShowsAndClosesACliDatabase();
  void newDatabaseThroughTheFileMenu();
  void importsThroughTheImportButtonAndDrops();

private:
  QString Cli() const;
  // Runs zevpix-cli; its standard output, with the exit code in `code`.
  QString RunCli(const QStringList &args, int &code) const;
  QList<Listed> CliList(const QString &db) const;
  QString Path(const QString &name) const { return QDir(dir_.path()).filePath(name); }
  std::string PathS(const QString &name) const { return Path(name).toStdString(); }

  // The frame as the program sets it up, with scripted file dialogs.
  std::unique_ptr<TDlgWin> MakeFrame();

  QTemporaryDir dir_;
  std::unique_ptr<zev::testing::Environment> env_;
  std::unique_ptr<FlowUi> ui_;
  QStringList chosen_;  // answers of the file dialog, in order
  QString database_;
};

QString TstProgramFlow::Cli() const {
  const QString here = QCoreApplication::applicationDirPath();
  for (const QString &candidate : {here + "/zevpix-cli", here + "/../bin/zevpix-cli"})
    if (QFileInfo(candidate).isExecutable())
      return QFileInfo(candidate).canonicalFilePath();
  return {};
}

QString TstProgramFlow::RunCli(const QStringList &args, int &code) const {
  QProcess process;
  process.start(Cli(), args);
  if (!process.waitForFinished(60000)) {
    code = -1;
    return {};
  }
  code = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
  if (code != 0)
    qWarning().noquote() << "zevpix-cli" << args.join(' ') << ":" << process.readAllStandardError();
  return QString::fromUtf8(process.readAllStandardOutput());
}

QList<Listed> TstProgramFlow::CliList(const QString &db) const {
  int code = 0;
  const QString out = RunCli({"list", db}, code);
  QList<Listed> rows;
  if (code != 0)
    return rows;
  for (const QString &line : out.split('\n', Qt::SkipEmptyParts)) {
    const QStringList f = line.split('\t');
    if (f.size() == 7)
      rows.append({f[0], f[1], f[2], f[3], f[4], f[5], f[6]});
  }
  return rows;
}

std::unique_ptr<TDlgWin> TstProgramFlow::MakeFrame() {
  auto frame = std::make_unique<TDlgWin>();
  frame->setFileChooser([this](QWidget *, const QString &, bool) {
    return chosen_.isEmpty() ? QString() : chosen_.takeFirst();
  });
  frame->setAboutRunner([](QWidget *) {});
  frame->setResourceCheck([] { return false; });
  frame->show();
  frame->SetupWindow();
  return frame;
}

void TstProgramFlow::initTestCase() {
  QVERIFY(dir_.isValid());
  QVERIFY2(!Cli().isEmpty(), "zevpix-cli is not built next to this test");
  // The program's own set-up (what the application object does at start).
  env_ = std::make_unique<zev::testing::Environment>();
  zev::SetUpCore();

  // The pictures a newcomer would have: true colour, 256 colours, black and
  // white, a three-page scan and a photo.
  using zev::testing::WritePicture;
  QVERIFY(!WritePicture(PathS("delta.bmp"), 80, 60, ZEVIMG_DIB, 9).empty());
  QVERIFY(!WritePalettePicture(PathS("alpha.bmp"), 72, 54, 8, 5).empty());
  QVERIFY(!WritePalettePicture(PathS("echo.bmp"), 96, 64, 1, 0).empty());
  std::vector<std::string> pages;
  for (int i = 0; i < 3; ++i)
    pages.push_back(WritePicture(PathS(QStringLiteral("page%1.tif").arg(i)), 40 + 20 * i, 30 + 10 * i,
                                 ZEVIMG_TIFF_LZW, 40 * i));
  QVERIFY(zev::testing::JoinTiffPages(pages, PathS("bravo.tif")));
  QCOMPARE(zevimg_page_count(PathS("bravo.tif").c_str()), 3);
  QVERIFY(!WritePicture(PathS("charlie.jpg"), 120, 90, ZEVIMG_JPEG, 3).empty());
  QVERIFY(!WritePicture(PathS("shown.bmp"), 64, 48, ZEVIMG_DIB, 60).empty());

  database_ = Path("pictures.BIF");
  int code = 0;
  RunCli({"new", database_}, code);
  QCOMPARE(code, 0);
  RunCli({"import", database_, Path("delta.bmp"), Path("alpha.bmp"), Path("bravo.tif")}, code);
  QCOMPARE(code, 0);
  RunCli({"import", database_, "--method", "jpeg", Path("charlie.jpg")}, code);
  QCOMPARE(code, 0);
  RunCli({"import", database_, "--method", "none", Path("echo.bmp")}, code);
  QCOMPARE(code, 0);
}

void TstProgramFlow::cleanupTestCase() {
  env_.reset();
}

void TstProgramFlow::init() {
  ui_ = std::make_unique<FlowUi>();
  zev::InstallUi(ui_.get());
  chosen_.clear();
}

void TstProgramFlow::cleanup() {
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  zev::InstallUi(nullptr);
  ui_.reset();
}

void TstProgramFlow::listsSortsShowsAndClosesACliDatabase() {
  const QList<Listed> listed = CliList(database_);
  QCOMPARE(listed.size(), 5);

  auto frame = MakeFrame();
  QVERIFY(frame->OpenCatalog(database_, false));
  QPointer<TZevDlg> catalog = frame->Catalog();
  QVERIFY(catalog && catalog->isOpen());
  catalog->show();
  QVERIFY(QTest::qWaitForWindowExposed(catalog));

  // The list: every entry, sorted by key at first, the first one selected.
  QCOMPARE(ListedKeys(*catalog), (QStringList{"alpha.bmp", "bravo.tif", "charlie.jpg", "delta.bmp", "echo.bmp"}));
  QCOMPARE(LabelText(catalog, 498), QStringLiteral("1 of 5"));

  // Each item shows its thumbnail; no entry has a note yet, so no markers.
  for (const QString &key : ListedKeys(*catalog)) {
    const QImage item = ItemPicture(*catalog, key);
    QVERIFY2(!item.isNull(), qPrintable(key));
    QVERIFY2(DistinctColours(item, QRect(2, 2, 64, 48)) >= 2, qPrintable(key + " has a blank thumbnail"));
    QVERIFY2(DistinctColours(item, QRect(110, 4, 16, 16)) == 1, qPrintable(key + " has a marker"));
  }

  // Each sort button orders the list by its field (ties in any order).
  struct SortCase {
    int id;
    std::function<QString(const Listed &)> field;
  };
  const std::vector<SortCase> sorts = {
      {879, [](const Listed &l) { return QFileInfo(l.file).fileName(); }},
      {880, [](const Listed &l) { return QFileInfo(l.file).suffix(); }},
      {881, [](const Listed &l) { return l.comp; }},
      {878, [](const Listed &l) { return l.key; }},
  };
  for (const SortCase &sort : sorts) {
    auto *radio = catalog->findChild<QRadioButton *>(QStringLiteral("id%1").arg(sort.id));
    QVERIFY(radio);
    QTest::mouseClick(radio, Qt::LeftButton, {}, QPoint(6, radio->height() / 2));
    QVERIFY(radio->isChecked());
    const QStringList keys = ListedKeys(*catalog);
    QCOMPARE(keys.size(), 5);
    QStringList fields;
    for (const QString &key : keys)
      for (const Listed &l : listed)
        if (l.key == key)
          fields << sort.field(l).toLower();
    QCOMPARE(fields.size(), 5);
    QStringList sorted = fields;
    sorted.sort();
    QCOMPARE(fields, sorted);
    QCOMPARE(LabelText(catalog, 498).endsWith(QStringLiteral(" of 5")), true);
  }
  QCOMPARE(ListedKeys(*catalog).first(), QStringLiteral("alpha.bmp"));

  // The info panel of each entry says what zevpix-cli list says.
  for (const Listed &l : listed) {
    QVERIFY(ClickItem(*catalog, l.key));
    QCOMPARE(LabelText(catalog, 451), QFileInfo(l.file).fileName());
    QCOMPARE(LabelText(catalog, 457), l.key);
    QCOMPARE(LabelText(catalog, 452), l.size);
    QVERIFY2(LabelText(catalog, 453).endsWith(l.ratio), qPrintable(LabelText(catalog, 453)));
    QCOMPARE(LabelText(catalog, 454), l.comp);
    QCOMPARE(LabelText(catalog, 455), l.colours);
    QCOMPARE(LabelText(catalog, 456), l.dims);
    const int row = ListedKeys(*catalog).indexOf(l.key);
    QCOMPARE(LabelText(catalog, 498), QStringLiteral("%1 of 5").arg(row + 1));
  }
  QVERIFY(ui_->Boxes().empty());

  // Show a stored entry with "show".
  QVERIFY(ClickItem(*catalog, "charlie.jpg"));
  QTest::mouseClick(Button(catalog, 458), Qt::LeftButton);
  zev::TBitmapObj *shown = catalog->DisplayedEntry();
  QVERIFY(shown);
  QCOMPARE(QString::fromStdString(shown->ImageName), QStringLiteral("charlie.jpg"));
  QCOMPARE(shown->Width(), 120);
  auto *slide = catalog->findChild<QWidget *>(QStringLiteral("id475"));
  QVERIFY(slide);
  QVERIFY(DistinctColours(slide->grab().toImage(), slide->rect()) > 2);

  // The three-page scan shown from its file: its pages are stepped with the
  // page scroll bar (a stored entry holds one page).
  QVERIFY(catalog->displayed().ShowSlideObj(PathS("bravo.tif"), true, nullptr, 0, true));
  shown = catalog->DisplayedEntry();
  QVERIFY(shown);
  QVERIFY(DistinctColours(slide->grab().toImage(), slide->rect()) > 2);
  auto *pages = catalog->findChild<QScrollBar *>(QStringLiteral("id479"));
  QVERIFY(pages);
  QCOMPARE(pages->maximum(), 3);
  QCOMPARE(LabelText(catalog, 497), QStringLiteral("1 of 3"));
  QCOMPARE(shown->Width(), 40);
  for (int page = 2; page <= 3; ++page) {
    // A click on the scroll bar's right arrow.
    QTest::mouseClick(pages, Qt::LeftButton, {}, QPoint(pages->width() - 4, pages->height() / 2));
    QCOMPARE(pages->value(), page);
    QCOMPARE(LabelText(catalog, 497), QStringLiteral("%1 of 3").arg(page));
    QCOMPARE(catalog->DisplayedEntry()->Width(), 20 + 20 * page);
    QCOMPARE(catalog->DisplayedEntry()->Height(), 20 + 10 * page);
  }

  // A stored entry gets a note: Save writes it, and the list marks it.
  QVERIFY(ClickItem(*catalog, "delta.bmp", true));
  QCOMPARE(QString::fromStdString(catalog->DisplayedEntry()->ImageName), QStringLiteral("delta.bmp"));
  catalog->noteEdit()->setFocus();
  QTest::keyClicks(catalog->noteEdit(), "the garden in May");
  QTest::mouseClick(Button(catalog, 407), Qt::LeftButton);
  QTRY_VERIFY_WITH_TIMEOUT(catalog->compressionQueue()->Idle(), 20000);
  QTRY_VERIFY(DistinctColours(ItemPicture(*catalog, "delta.bmp"), QRect(110, 4, 16, 16)) > 1);

  // A picture shown from its file is saved through the storage dialog into
  // the queue, with the status window up while the queue works on it.
  QVERIFY(catalog->displayed().ShowSlideObj(PathS("shown.bmp"), true, nullptr, 0, true));
  QVERIFY(catalog->DisplayedEntry()->IsNew);
  QCOMPARE(LabelText(catalog, 450), QStringLiteral("Ready"));
  bool answered = false;
  WhenShown(QStringLiteral("dlg600"), [&answered](QWidget *dialog) {
    auto *key = dialog->findChild<QLineEdit *>(QStringLiteral("id605"));
    auto *ok = dialog->findChild<QAbstractButton *>(QStringLiteral("id1010"));
    if (!key || !ok) {
      dialog->close();  // not the storage dialog's controls: fail, don't hang
      return;
    }
    key->setText(QStringLiteral("Evening"));
    answered = true;
    ok->click();
  });
  QTest::mouseClick(Button(catalog, 407), Qt::LeftButton);
  QVERIFY(answered);
  QTest::mouseClick(Button(catalog, 478), Qt::LeftButton);
  zev::TCompDlg *status = catalog->compressionWindow();
  QVERIFY(status && status->isVisible());
  QVERIFY(ListedKeys(*catalog).contains("Evening"));
  QTRY_VERIFY_WITH_TIMEOUT(status->Queue().Idle(), 20000);
  QTRY_COMPARE(status->Text(zev::CompressionText::Pending), QStringLiteral("0 pending"));
  QVERIFY(!status->Text(zev::CompressionText::Bytes).isEmpty());
  QTRY_COMPARE(LabelText(catalog, 457), QStringLiteral("Evening"));
  QCOMPARE(LabelText(catalog, 498).endsWith(QStringLiteral(" of 6")), true);
  QVERIFY2(ui_->Boxes().empty(), ui_->Boxes().empty() ? "" : ui_->Boxes().front().text.c_str());

  // Close: the catalog goes, and the changed database is compacted (the note
  // rewrote an entry, leaving its old record behind) and stays sound.
  const qint64 before = QFileInfo(database_).size();
  QTest::mouseClick(Button(catalog, 401), Qt::LeftButton);
  QTRY_VERIFY(catalog.isNull());
  QVERIFY(frame->Catalog() == nullptr);
  const qint64 after = QFileInfo(database_).size();
  QVERIFY2(after < before, qPrintable(QStringLiteral("%1 -> %2").arg(before).arg(after)));
  int code = 0;
  RunCli({"check", database_}, code);
  QCOMPARE(code, 0);
  const QList<Listed> now = CliList(database_);
  QCOMPARE(now.size(), 6);
  QVERIFY(std::any_of(now.begin(), now.end(), [](const Listed &l) { return l.key == "Evening"; }));
  // The note typed in the catalog was stored with its entry.
  const QString found = RunCli({"search", database_, "garden"}, code);
  QCOMPARE(code, 0);
  QVERIFY2(found.startsWith("delta.bmp\tnote\tthe garden in May\n"), qPrintable(found));
}

void TstProgramFlow::newDatabaseThroughTheFileMenu() {
  auto frame = MakeFrame();
  const QString path = Path("fresh.BIF");
  chosen_ << path;
  frame->menuAction(TDlgWin::CmNew)->trigger();
  QPointer<TZevDlg> catalog = frame->Catalog();
  QVERIFY(catalog && catalog->isOpen());
  QCOMPARE(catalog->DatabasePath(), path);
  QVERIFY(QFileInfo::exists(path));
  QCOMPARE(catalog->entryList()->model()->rowCount(), 0);
  QCOMPARE(LabelText(catalog, 498), QStringLiteral("(no images)"));
  QVERIFY(ui_->Boxes().empty());

  QTest::mouseClick(Button(catalog, 401), Qt::LeftButton);
  QTRY_VERIFY(catalog.isNull());
  int code = 0;
  const QString out = RunCli({"list", path}, code);
  QCOMPARE(code, 0);
  QVERIFY2(out.contains("0 entries"), qPrintable(out));
}

// Answers the next storage dialog (600) with OK, or with Cancel; `note`
// gets the line it shows under LZW.
void AnswerStorageDialog(bool ok, QString *note = nullptr) {
  WhenShown(QStringLiteral("dlg600"), [ok, note](QWidget *dialog) {
    if (note != nullptr)
      if (auto *line = dialog->findChild<QLabel *>(QStringLiteral("lzwNote")); line && line->isVisible())
        *note = line->text();
    auto *button = dialog->findChild<QAbstractButton *>(QString::fromLatin1(ok ? "id1010" : "id1011"));
    if (button == nullptr) {
      dialog->close();
      return;
    }
    button->click();
  });
}

void TstProgramFlow::importsThroughTheImportButtonAndDrops() {
  using zev::testing::WritePicture;
  QDir(dir_.path()).mkpath("imports/drop/inner");
  QDir(dir_.path()).mkpath("imports/again");
  const QString photo = Path("imports/photo.jpg");
  QVERIFY(!WritePicture(photo.toStdString(), 320, 240, ZEVIMG_JPEG, 11).empty());
  QStringList batch, cancelled, dropped, again;
  for (const char *name : {"imports/one.bmp", "imports/two.bmp"})
    batch << Path(name);
  for (const char *name : {"imports/three.bmp", "imports/four.bmp"})
    cancelled << Path(name);
  for (const char *name : {"imports/drop/d1.bmp", "imports/drop/d2.tif", "imports/drop/inner/d3.bmp"})
    dropped << Path(name);
  for (const char *name : {"imports/again/one.bmp", "imports/again/extra1.bmp", "imports/again/extra2.bmp",
                           "imports/again/extra3.bmp"})
    again << Path(name);
  int seed = 20;
  for (const QStringList *set : {&batch, &cancelled, &dropped, &again})
    for (const QString &path : *set)
      QVERIFY(!WritePicture(path.toStdString(), 48, 36, path.endsWith("tif") ? ZEVIMG_TIFF_LZW : ZEVIMG_DIB, ++seed)
                   .empty());

  {
    QFile text(Path("imports/drop/readme.txt"));
    QVERIFY(text.open(QIODevice::WriteOnly));
    text.write("what is in this folder");
  }
  const QString db = Path("imports.BIF");
  int code = 0;
  RunCli({"new", db}, code);
  QCOMPARE(code, 0);
  auto frame = MakeFrame();
  QVERIFY(frame->OpenCatalog(db, false));
  QPointer<TZevDlg> catalog = frame->Catalog();
  QVERIFY(catalog && catalog->isOpen());
  catalog->show();
  QVERIFY(QTest::qWaitForWindowExposed(catalog));
  QAbstractButton *import = Button(catalog, 403);
  QVERIFY(import && import->isEnabled());
  std::vector<std::vector<std::string>> picks;
  catalog->importCommands().SetFileChooser([&picks](QWidget *) {
    std::vector<std::string> next;
    if (!picks.empty()) {
      next = picks.front();
      picks.erase(picks.begin());
    }
    return next;
  });
  auto pick = [&picks](const QStringList &paths) {
    std::vector<std::string> list;
    for (const QString &p : paths)
      list.push_back(p.toStdString());
    picks.push_back(list);
  };
  auto idle = [&catalog] { return catalog->compressionQueue()->Idle(); };
  auto summaries = [&catalog](const std::string &key) {
    int n = 0;
    for (int i = 0; i < catalog->InfoList().Count(); ++i)
      n += zev::EqualIgnoringAsciiCase(catalog->InfoList().At(i)->Key(), key) ? 1 : 0;
    return n;
  };

  // One file the image library does not know: the format page, nothing shown.
  pick({Path("imports/drop/readme.txt")});
  QTest::mouseClick(import, Qt::LeftButton);
  QVERIFY(!ui_->Pages().empty());
  QCOMPARE(ui_->Pages().back().page, 2);
  QVERIFY(catalog->DisplayedEntry() == nullptr);

  // One file: shown as a new entry, "Not saved yet", saved through 600,
  // whose LZW choice tells how much larger the JPEG photo gets.
  pick({photo});
  QTest::mouseClick(import, Qt::LeftButton);
  QVERIFY(catalog->DisplayedEntry() && catalog->DisplayedEntry()->IsNew);
  QCOMPARE(LabelText(catalog, 457), QStringLiteral("Not saved yet"));
  QCOMPARE(LabelText(catalog, 451), QStringLiteral("photo.jpg"));
  QString note;
  AnswerStorageDialog(true, &note);
  QTest::mouseClick(Button(catalog, 407), Qt::LeftButton);
  QVERIFY2(note.contains("times its file"), qPrintable(note));
  QTRY_VERIFY_WITH_TIMEOUT(idle(), 20000);
  QTRY_COMPARE(LabelText(catalog, 457), QStringLiteral("photo.jpg"));
  QCOMPARE(ListedKeys(*catalog), QStringList{"photo.jpg"});

  // Two files: the batch question; No imports nothing, Yes both.
  pick(batch);
  ui_->QueueAnswer(ZEV_IDNO);
  QTest::mouseClick(import, Qt::LeftButton);
  QVERIFY(!ui_->Boxes().empty());
  QCOMPARE(QString::fromStdString(ui_->Boxes().back().text), QStringLiteral("Are you sure you want to continue"));
  QCOMPARE(QString::fromStdString(ui_->Boxes().back().caption), QStringLiteral("\"Batch Mode\" Import of 2 images"));
  QCOMPARE(ListedKeys(*catalog).size(), 1);
  pick(batch);
  ui_->QueueAnswer(ZEV_IDYES);
  AnswerStorageDialog(true);
  QTest::mouseClick(import, Qt::LeftButton);
  QCOMPARE(ui_->ProgressHistory().back().title, std::string("Batch Importing..."));
  QTRY_VERIFY_WITH_TIMEOUT(idle(), 20000);
  QCOMPARE(ListedKeys(*catalog), (QStringList{"one.bmp", "photo.jpg", "two.bmp"}));

  // Cancel in 600 for the first file of a batch queues nothing.
  pick(cancelled);
  ui_->QueueAnswer(ZEV_IDYES);
  AnswerStorageDialog(false);
  QTest::mouseClick(import, Qt::LeftButton);
  QVERIFY(idle());
  QCOMPARE(ListedKeys(*catalog).size(), 3);

  // Cancel in the progress window after the first file, the abort
  // confirmed: the batch ends with that file queued.
  pick(cancelled);
  ui_->QueueAnswers({ZEV_IDYES, ZEV_IDYES});
  ui_->CancelProgressAt(1);
  AnswerStorageDialog(true);
  QTest::mouseClick(import, Qt::LeftButton);
  QCOMPARE(QString::fromStdString(ui_->Boxes().back().caption), QStringLiteral("Abort Batch Import!"));
  QTRY_VERIFY_WITH_TIMEOUT(idle(), 20000);
  QVERIFY(ListedKeys(*catalog).contains("three.bmp"));
  QVERIFY(!ListedKeys(*catalog).contains("four.bmp"));

  // A folder dropped on the catalog: dialog 850 lists it, its OK lands
  // every picture of the folder and its subfolder.
  ui_->QueueAnswer(ZEV_IDYES);
  bool listed = false;
  WhenShown(QStringLiteral("dlg850"), [&listed](QWidget *dialog) {
    auto *list = dialog->findChild<QListWidget *>(QStringLiteral("id491"));
    listed = list != nullptr && list->count() == 1;
    if (auto *ok = dialog->findChild<QAbstractButton *>(QStringLiteral("id1010")))
      ok->click();
    else
      dialog->close();
  });
  AnswerStorageDialog(true);
  {
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(Path("imports/drop"))});
    QDragEnterEvent enter(QPoint(20, 20), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(catalog, &enter);
    QVERIFY(enter.isAccepted());
    QDropEvent drop(QPointF(20, 20), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(catalog, &drop);
  }
  QVERIFY(listed);
  QTRY_COMPARE(ListedKeys(*catalog).size(), 7);
  QTRY_VERIFY_WITH_TIMEOUT(idle(), 20000);
  for (const char *key : {"d1.bmp", "d2.tif", "d3.bmp"})
    QVERIFY2(ListedKeys(*catalog).contains(key), key);
  // The folder's other files are not pictures: not offered, not reported.
  for (const auto &box : ui_->Boxes())
    QVERIFY2(box.caption != "Batch Import", box.text.c_str());

  // A key that is taken: each of the three answers, never two summaries.
  struct Outcome {
    zev::DuplicateKey rule;
    QString extra;
    QStringList expectKeys;
  };
  const Outcome outcomes[] = {
      {zev::DuplicateKey::Rename, again[1], {"one.bmp", "one~2.bmp", "extra1.bmp"}},
      {zev::DuplicateKey::Skip, again[2], {"one.bmp", "extra2.bmp"}},
      {zev::DuplicateKey::Replace, again[3], {"one.bmp", "extra3.bmp"}},
  };
  for (const Outcome &o : outcomes) {
    int asked = 0;
    catalog->importCommands().SetDuplicateChooser(
        [&asked, &o](QWidget *, const std::string &first, int count) -> std::optional<zev::DuplicateKey> {
          ++asked;
          return first == "one.bmp" && count == 1 ? std::optional(o.rule) : std::nullopt;
        });
    pick({again[0], o.extra});
    ui_->QueueAnswer(ZEV_IDYES);
    AnswerStorageDialog(true);
    QTest::mouseClick(import, Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(idle(), 20000);
    QCOMPARE(asked, 1);
    for (const QString &key : o.expectKeys)
      QVERIFY2(ListedKeys(*catalog).contains(key), qPrintable(key));
    QCOMPARE(summaries("one.bmp"), 1);
  }
  const zev::TInfoObj *one = catalog->InfoList().FindInfo("one.bmp");
  QVERIFY(one);
  QCOMPARE(QString::fromStdString(one->FileName()), again[0]);
  QVERIFY(!ListedKeys(*catalog).contains("one~3.bmp"));

  // A batch with a file that cannot be read and a three-page scan: every
  // page as its own entry, the unreadable file told once the queue is done.
  const QString cut = Path("imports/cut.bmp"), fine = Path("imports/fine.bmp"), fine2 = Path("imports/fine2.bmp");
  QVERIFY(!WritePicture(cut.toStdString(), 200, 200, ZEVIMG_DIB, 3).empty());
  QVERIFY(QFile::resize(cut, 3000));
  QVERIFY(!WritePicture(fine.toStdString(), 40, 30, ZEVIMG_DIB, 4).empty());
  QVERIFY(!WritePicture(fine2.toStdString(), 40, 30, ZEVIMG_DIB, 5).empty());
  const QString scan2 = Path("imports/scan2.tif");
  QVERIFY(QFile::copy(Path("bravo.tif"), scan2));
  pick({cut, Path("bravo.tif"), fine});
  ui_->QueueAnswers({ZEV_IDYES, ZEV_IDYES});
  AnswerStorageDialog(true);
  QTest::mouseClick(import, Qt::LeftButton);
  QTRY_VERIFY_WITH_TIMEOUT(idle(), 20000);
  for (const char *key : {"bravo.1", "bravo.2", "bravo.3", "fine.bmp"})
    QVERIFY2(ListedKeys(*catalog).contains(key), key);
  QVERIFY(!ListedKeys(*catalog).contains("cut.bmp"));
  QTRY_VERIFY(!ui_->Boxes().empty() && ui_->Boxes().back().caption == "Batch Import");
  QVERIFY2(ui_->Boxes().back().text.find("could not be read") != std::string::npos &&
               ui_->Boxes().back().text.find("cut.bmp") != std::string::npos,
           ui_->Boxes().back().text.c_str());
  // Page 1 only: the summary says so.
  pick({scan2, fine2});
  ui_->QueueAnswers({ZEV_IDYES, ZEV_IDNO});
  AnswerStorageDialog(true);
  QTest::mouseClick(import, Qt::LeftButton);
  QVERIFY(!ui_->Boxes().empty());
  QVERIFY2(ui_->Boxes().back().text.find("scan2.tif: stored page 1 of 3") != std::string::npos,
           ui_->Boxes().back().text.c_str());
  QTRY_VERIFY_WITH_TIMEOUT(idle(), 20000);
  QVERIFY(ListedKeys(*catalog).contains("scan2.tif"));

  QTest::mouseClick(Button(catalog, 401), Qt::LeftButton);
  QTRY_VERIFY(catalog.isNull());
  RunCli({"check", db}, code);
  QCOMPARE(code, 0);
  const QList<Listed> stored = CliList(db);
  QStringList keys;
  for (const Listed &l : stored)
    keys << l.key;
  keys.sort();
  QCOMPARE(keys, (QStringList{"bravo.1", "bravo.2", "bravo.3", "d1.bmp", "d2.tif", "d3.bmp", "extra1.bmp",
                              "extra2.bmp", "extra3.bmp", "fine.bmp", "fine2.bmp", "one.bmp", "one~2.bmp", "photo.jpg",
                              "scan2.tif", "three.bmp", "two.bmp"}));
}

QTEST_MAIN(TstProgramFlow)
#include "tst_program_flow.moc"
