// Test helpers that read printed PDF files back with poppler-utils
// (installed by scripts/install-deps.sh): the page count (pdfinfo), the text
// of each page (pdftotext) and a page rendered to a picture (pdftoppm), and
// measures on rendered pages.
#ifndef ZEV_PRINTING_TESTING_PDF_TOOLS_H
#define ZEV_PRINTING_TESTING_PDF_TOOLS_H

#include <QByteArray>
#include <QDir>
#include <QImage>
#include <QProcess>
#include <QRect>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <cstdlib>
#include <functional>

namespace zev::pdftest {

// Runs `program` with `args`; its standard output, or empty when it failed.
inline QByteArray Run(const QString &program, const QStringList &args) {
  QProcess process;
  process.start(program, args);
  if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
    return {};
  return process.readAllStandardOutput();
}

// The "Pages:" line of pdfinfo; -1 when the file cannot be read.
inline int PageCount(const QString &pdf) {
  const QString info = QString::fromUtf8(Run(QStringLiteral("pdfinfo"), {pdf}));
  const QRegularExpressionMatch m = QRegularExpression(QStringLiteral("^Pages:\\s+(\\d+)"),
                                                       QRegularExpression::MultilineOption)
                                        .match(info);
  return m.hasMatch() ? m.captured(1).toInt() : -1;
}

// The text of every page, in page order.
inline QStringList PageTexts(const QString &pdf) {
  QStringList pages = QString::fromUtf8(Run(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), pdf,
                                                                           QStringLiteral("-")}))
                          .split(QLatin1Char('\f'));
  if (!pages.isEmpty() && pages.last().trimmed().isEmpty())
    pages.removeLast();
  return pages;
}

// Page `page` (1-based) rendered at `dpi`; null on failure.
inline QImage RenderPage(const QString &pdf, int page, int dpi) {
  QTemporaryDir dir;
  const QString prefix = dir.filePath(QStringLiteral("page"));
  const QString n = QString::number(page);
  Run(QStringLiteral("pdftoppm"), {QStringLiteral("-png"), QStringLiteral("-r"), QString::number(dpi),
                                   QStringLiteral("-f"), n, QStringLiteral("-l"), n,
                                   QStringLiteral("-singlefile"), pdf, prefix});
  QImage image(prefix + QStringLiteral(".png"));
  return image.isNull() ? image : image.convertToFormat(QImage::Format_RGB32);
}

// The smallest rectangle holding every pixel `match` accepts (null if none).
inline QRect InkBox(const QImage &image, const std::function<bool(QRgb)> &match) {
  int l = image.width(), t = image.height(), r = -1, b = -1;
  for (int y = 0; y < image.height(); ++y) {
    const auto *row = reinterpret_cast<const QRgb *>(image.constScanLine(y));
    for (int x = 0; x < image.width(); ++x)
      if (match(row[x])) {
        l = std::min(l, x);
        r = std::max(r, x);
        t = std::min(t, y);
        b = std::max(b, y);
      }
  }
  return r < 0 ? QRect() : QRect(QPoint(l, t), QPoint(r, b));
}

// The share of pixels (0..1) whose colour differs from the other picture's
// by more than `tolerance` in a channel; 1 when the sizes differ.
inline double DifferingShare(const QImage &a, const QImage &b, int tolerance) {
  if (a.size() != b.size() || a.isNull())
    return 1.0;
  const QImage x = a.convertToFormat(QImage::Format_RGB32), y = b.convertToFormat(QImage::Format_RGB32);
  qint64 differing = 0;
  for (int row = 0; row < x.height(); ++row) {
    const auto *p = reinterpret_cast<const QRgb *>(x.constScanLine(row));
    const auto *q = reinterpret_cast<const QRgb *>(y.constScanLine(row));
    for (int col = 0; col < x.width(); ++col)
      if (std::abs(qRed(p[col]) - qRed(q[col])) > tolerance || std::abs(qGreen(p[col]) - qGreen(q[col])) > tolerance ||
          std::abs(qBlue(p[col]) - qBlue(q[col])) > tolerance)
        ++differing;
  }
  return double(differing) / (double(x.width()) * x.height());
}

}  // namespace zev::pdftest

#endif  // ZEV_PRINTING_TESTING_PDF_TOOLS_H
