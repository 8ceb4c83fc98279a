/*
 * Prints either a single image entry on one page or the whole database as a thumbnail catalog, to
 * a paged device or a PDF file. PrintPages drives the job: while HasNextPage says so, it starts a
 * device page and calls PrintPage, which sets done_ once nothing is left. Between catalog pages
 * next_ holds the index of the entry the following page starts with. failed_ marks a database that
 * could not be opened or held no entries, and makes the whole job fail.
 */
#include "zev/printing/printout.h"

#include <QFontMetrics>
#include <QGuiApplication>
#include <QPageLayout>
#include <QPageSize>
#include <QPagedPaintDevice>
#include <QPainter>
#include <QPdfWriter>
#include <QSaveFile>

#include <zev/host.h>
#include <zev/objects/bitmap_obj.h>
#include <zev/printing/entry_print.h>
#include <zev/store/rez_session.h>
#include <zev/support/diagnostics.h>
#include <zevimg/zevimg.h>

#include <algorithm>
#include <cmath>
#include <memory>

namespace zev {

namespace {

// The pixel size of image-library picture `handle` (empty when none).
QSize PictureSize(int16_t handle) {
  if (handle < 0)
    return {};
  int32_t w = 0, h = 0;
  // The block zevimg_info returns is freed at once, as only the size is wanted; w and h stay 0 if
  // the call does not write them.
  zev_mem_free(zevimg_info(handle, &w, &h, nullptr));
  return QSize(w, h);
}

// The read bracket of one catalog page, closed on every way out. A bracket
// that was open already (the compression job's) is used and left open.
struct ReadBracket {
  bool opened = false;
  TRezFile *Open() {
    if (CurrentRezFile() == nullptr)
      opened = OpenRezFile(TSafeStream::Mode::ReadOnly);
    return CurrentRezFile();
  }
  ~ReadBracket() {
    if (opened && !CloseRezFile())
      RecordDiagnostic("TPrintout.CatalogPage", "Could not CloseRezFile", 0);
  }
};

}  // namespace

TPrintout::TPrintout(std::string title, TPrintMode mode, TBitmapObj *entry)
    : title_(std::move(title)), mode_(mode), entry_(entry) {}

// Also stores the page number that the catalog heading prints, so it has to run before PrintPage
// for each page.
bool TPrintout::HasNextPage(int page) {
  page_ = page;
  return !done_;
}

void TPrintout::PrintPage(QPainter &painter, QSize page) {
  done_ = false;
  ++printed_;
  if (mode_ == TPrintMode::Image) {
    if (entry_ != nullptr)
      PrintEntry(painter, *entry_, LayoutDeviceRect(layout_, page), printNotes_);
    done_ = true;
    return;
  }
  done_ = CatalogPage(painter, page);
}

bool TPrintout::CatalogPage(QPainter &painter, QSize page) {
  ReadBracket bracket;
  TRezFile *file = bracket.Open();
  if (file == nullptr) {
    RecordDiagnostic("TPrintout.CatalogPage", "Could not OpenRezFile", 0);
    failed_ = true;
    return true;
  }
  const int count = file->Count();
  if (next_ >= count) {
    // Nothing (left) to print: the database shrank or was empty.
    failed_ = next_ == 0;
    return true;
  }

  const int W = page.width(), H = page.height();
  const QFontMetrics fm(painter.font(), painter.device());
  const int charW = std::max(1, fm.maxWidth());
  const int lineH = std::max(1, fm.height());
  const int margin = 4 * charW;
  // Counted in widest characters, so narrower text fits too: W 2000 and charW 40 give (2000 - 160)
  // / 40 = 46, unless kMaxNoteLine is lower.
  const int perLine = std::clamp((W - 4 * charW) / charW, 1, kMaxNoteLine);
  const QPaintDevice *device = painter.device();
  // Thumbnails are scaled by the device's resolution so they keep the same printed size on any
  // device.
  const double sx = (device ? device->logicalDpiX() : kCatalogReferenceDpi) / double(kCatalogReferenceDpi);
  const double sy = (device ? device->logicalDpiY() : kCatalogReferenceDpi) / double(kCatalogReferenceDpi);
  // Text drawn with its top at y, as the lines are measured.
  auto text = [&](int x, int y, const QString &s) { painter.drawText(QPoint(x, y + fm.ascent()), s); };

  int y = lineH;
  text(margin, y,
       QStringLiteral("Zevpix v2.1 Image Database Catalog -> %1 entries (page %2)").arg(count).arg(page_));
  painter.drawLine(margin, y + lineH, W - margin, y + lineH);
  y += 3 * lineH;

  int printed = 0;
  for (int i = next_; i < count; ++i) {
    const std::string key = file->KeyAt(i);
    std::unique_ptr<TStreamable> object;
    {
      TSummaryOnlyScope summaryOnly(true);
      object = file->Get(key);
    }
    auto *entry = dynamic_cast<TBitmapObj *>(object.get());
    if (entry == nullptr) {
      RecordDiagnostic("TPrintout.CatalogPage", "Could not Get " + key, i);
      continue;
    }
    const QSize thumb = PictureSize(entry->AccuIcon);
    const int w = static_cast<int>(std::lround(4 * thumb.width() * sx));
    const int h = static_cast<int>(std::lround(4 * thumb.height() * sy));
    const QStringList pieces = NotePieces(PrintText(entry->Note), perLine);
    const int n = static_cast<int>(pieces.size());
    // The thumbnail, or the three lines beside it when they are taller.
    const int body = std::max(h, 3 * lineH);
    // extent is the height actually drawn and decides whether the entry fits; advance adds the gap
    // below it. With lineH 50, body 150 and two note pieces, extent is 300 and advance 350.
    const int extent = body + (n > 0 ? (n + 1) * lineH : 0);
    const int advance = body + (n + 2) * lineH;

    double scale = 1.0;
    // An entry moves to the next page only if this page already holds one. On a fresh page it is
    // drawn regardless, or the job would never end: H 1000, y 200 and extent 1600 give scale 0.5.
    if (y + extent > H) {
      if (printed > 0) {
        next_ = i;  // the next page begins with this entry
        return false;
      }
      // Taller than a whole page: alone on it, scaled to fit.
      scale = std::max(1, H - y) / double(extent);
    }

    painter.save();
    painter.translate(margin, y);
    painter.scale(scale, scale);
    if (!thumb.isEmpty()) {
      const QImage picture = RenderPicture(entry->AccuIcon, thumb);
      if (!picture.isNull()) {
        painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
        painter.drawImage(QRect(0, 0, w, h), picture);
      }
    }
    const int x = w + charW;
    text(x, 0, QStringLiteral(" FILENAME: ") + PrintText(entry->FileName));
    text(x, lineH, QStringLiteral("IMAGENAME: ") + PrintText(entry->ImageName));
    text(x, 2 * lineH, QStringLiteral(" COMPRESS: ") + QString::fromStdString(entry->MethodName()));
    for (int k = 0; k < n; ++k)
      text(0, body + (k + 1) * lineH, pieces[k]);
    painter.restore();

    y += static_cast<int>(std::lround(advance * scale));
    ++printed;
    next_ = i + 1;
  }
  return true;
}

bool PrintPages(QPagedPaintDevice &device, TPrintout &printout, const TPageCallback &beforePage) {
  QPainter painter;
  if (!painter.begin(&device)) {
    RecordDiagnostic("TPrintout.Print", "painting could not begin", 0);
    return false;
  }
  bool ok = true;
  for (int page = 1; printout.HasNextPage(page); ++page) {
    // Asked before the page is started, so a refusal adds no blank page; it still makes the job
    // fail.
    if (beforePage && !beforePage(page)) {
      ok = false;
      break;
    }
    // begin() already provides the first page.
    if (page > 1 && !device.newPage()) {
      RecordDiagnostic("TPrintout.Print", "no new page", page);
      ok = false;
      break;
    }
    painter.save();
    // Must be set before PrintPage, because the catalog measures its lines with the painter's
    // font.
    painter.setFont(PrintFont());
    printout.PrintPage(painter, QSize(device.width(), device.height()));
    painter.restore();
  }
  // end() stands first so that it runs even when ok is already false.
  ok = painter.end() && ok;
  return ok && !printout.Failed();
}

void EnsurePrintingGui(const char *programName) {
  if (QCoreApplication::instance())
    return;
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
    qputenv("QT_QPA_PLATFORM", "offscreen");
  // QGuiApplication keeps references to argc and argv, so these must live as long as it does;
  // hence the statics.
  static std::string name = programName;
  static int argc = 1;
  static char *argv[] = {name.data(), nullptr};
  static auto *app = new QGuiApplication(argc, argv);
  (void)app;
}

bool PrintToPdf(const std::string &path, TPrintout &printout, int dpi, std::string *error,
                const TPageCallback &beforePage) {
  auto fail = [error](const QString &why) {
    if (error)
      *error = why.toStdString();
    return false;
  };
  // QSaveFile writes to a temporary file and replaces the target only on commit(), so a failed job
  // leaves an earlier PDF untouched.
  QSaveFile file(QString::fromStdString(path));
  if (!file.open(QIODevice::WriteOnly))
    return fail(file.errorString());
  {
    // The inner block destroys the writer before commit(), so nothing still writes to the file
    // then.
    QPdfWriter writer(&file);
    writer.setResolution(std::max(72, dpi));
    writer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait,
                                     QMarginsF(10, 10, 10, 10), QPageLayout::Millimeter));
    writer.setTitle(QString::fromStdString(printout.Title()));
    writer.setCreator(QStringLiteral("Zevpix"));
    if (!PrintPages(writer, printout, beforePage)) {
      file.cancelWriting();
      return fail(printout.Failed() ? QStringLiteral("the database cannot be read")
                                    : QStringLiteral("the pages could not be printed"));
    }
  }
  if (!file.commit())
    return fail(file.errorString());
  return true;
}

}  // namespace zev
