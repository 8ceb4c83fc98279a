// The thumbnail catalog of a database of 1,000 entries printed into a PDF
// file (pages per second), beside a reference that paints the same pages
// (the same thumbnails at four times their size and the same text lines)
// onto a PDF writer from pictures already in memory: the ratio is what
// reading the entries from the database and decoding their thumbnails
// costs on top of Qt's own PDF painting.
#include <benchmark/benchmark.h>

#include <QFontMetrics>
#include <QGuiApplication>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QTemporaryDir>
#include <cstdlib>

#include <zev/printing/entry_print.h>
#include <zev/printing/printout.h>
#include <zev/store/rez_session.h>

#include "catalog_fixture.h"

namespace {

bool Smoke() { return std::getenv("ZEV_BENCH_SMOKE") != nullptr; }
int Entries() {
  if (const char *n = std::getenv("ZEV_BENCH_ENTRIES"))
    return std::max(1, std::atoi(n));
  return Smoke() ? 30 : 1000;
}

struct Corpus {
  QTemporaryDir dir;
  std::string path;
  QString pdf;
  Corpus() {
    qputenv("ZEVPIX_SCRATCH_DIR", dir.filePath(QStringLiteral("scratch")).toLocal8Bit());
    path = dir.filePath(QStringLiteral("bench.bif")).toStdString();
    pdf = dir.filePath(QStringLiteral("catalog.pdf"));
    std::vector<zev::testing::EntrySpec> specs;
    for (int i = 0; i < Entries(); ++i) {
      zev::testing::EntrySpec e;
      char key[16], file[40];
      std::snprintf(key, sizeof key, "P%05d", i);
      std::snprintf(file, sizeof file, "/photos/img%05d.jpg", i);
      e.key = key;
      e.file = file;
      e.note = i % 3 == 0 ? std::string(120, 'n') : "";
      e.width = 640;
      e.height = 480;
      e.stored = 1000;
      e.method = zev::kMethodLzw;
      specs.push_back(e);
    }
    if (!zev::testing::MakeDatabase(path, specs))
      std::abort();
  }
};

Corpus &TheCorpus() {
  static Corpus corpus;
  return corpus;
}

int g_pages = 0;

void BM_CatalogPrintPdf(benchmark::State &state) {
  zev::SetDatabasePath(TheCorpus().path);
  int pages = 0;
  for (auto _ : state) {
    zev::TPrintout printout("Thumbnail Catalog", zev::TPrintMode::Catalog);
    std::string error;
    if (!zev::PrintToPdf(TheCorpus().pdf.toStdString(), printout, zev::kCatalogReferenceDpi, &error))
      state.SkipWithError(error.c_str());
    pages = printout.PagesPrinted();
  }
  g_pages = pages;
  state.counters["pages"] = pages;
  state.counters["pages_per_s"] = benchmark::Counter(pages, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_CatalogPrintPdf)->Unit(benchmark::kMillisecond);

// Reference: the same number of pages painted by Qt alone, with as many
// different thumbnails (decoded beforehand, one per entry, so the PDF holds
// as many pictures) and text lines.
void BM_QtPdfReference(benchmark::State &state) {
  const int pages = std::max(1, g_pages);
  const int perPage = (Entries() + pages - 1) / pages;
  std::vector<QImage> thumbs;
  for (int i = 0; i < Entries(); ++i) {
    const int16_t h = zev::testing::GradientPicture(64, 48, i);
    thumbs.push_back(zev::RenderPicture(h, QSize(64, 48)));
    zevimg_delete(h);
  }
  for (auto _ : state) {
    QPdfWriter writer(TheCorpus().pdf);
    writer.setResolution(zev::kCatalogReferenceDpi);
    writer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF(10, 10, 10, 10),
                                     QPageLayout::Millimeter));
    QPainter painter(&writer);
    painter.setFont(zev::PrintFont());
    painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
    const QFontMetrics fm(painter.font(), &writer);
    for (int p = 0; p < pages; ++p) {
      if (p > 0)
        writer.newPage();
      int y = fm.height();
      painter.drawText(QPoint(100, y + fm.ascent()), QStringLiteral("Zevpix v2.1 Image Database Catalog"));
      y += 3 * fm.height();
      for (int i = p * perPage; i < std::min<int>(Entries(), (p + 1) * perPage); ++i) {
        painter.drawImage(QRect(100, y, 256, 192), thumbs[size_t(i)]);
        for (int line = 0; line < 3; ++line)
          painter.drawText(QPoint(380, y + line * fm.height() + fm.ascent()), QStringLiteral(" FILENAME: /photos/img.jpg"));
        y += 192 + 2 * fm.height();
      }
    }
    painter.end();
  }
  state.counters["pages"] = pages;
  state.counters["pages_per_s"] = benchmark::Counter(pages, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_QtPdfReference)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char **argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
    qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  zev::testing::EnsureTypes();
  TheCorpus();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
