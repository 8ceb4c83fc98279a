// Shared helpers of the metafile tests: a GUI application for fonts, raw
// byte builders for damaged files, rendering and pixel access.
#pragma once

#include <gdi/reader.h>
#include <gdi/render.h>
#include <gdi/writer.h>

#include <QByteArray>
#include <QGuiApplication>
#include <QImage>

#include <gtest/gtest.h>

#include <initializer_list>

namespace gdi::test {

// Text needs a QGuiApplication; the tests run on the offscreen platform.
inline void ensureGui() {
  if (QGuiApplication::instance())
    return;
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
    qputenv("QT_QPA_PLATFORM", "offscreen");
  static int argc = 1;
  static char name[] = "gdi_tests";
  static char *argv[] = {name, nullptr};
  static QGuiApplication *app = new QGuiApplication(argc, argv);
  (void)app;
}

inline void put16(QByteArray &b, uint16_t v) {
  b.append(char(v & 0xFF));
  b.append(char(v >> 8));
}
inline void put32(QByteArray &b, uint32_t v) {
  put16(b, uint16_t(v & 0xFFFF));
  put16(b, uint16_t(v >> 16));
}

// An 18-byte standard header with the given fields.
inline QByteArray rawHeader(uint32_t sizeWords, uint16_t objects = 0, uint16_t type = 1,
                            uint16_t headerWords = 9, uint16_t version = 0x0300, uint32_t maxRecord = 0) {
  QByteArray b;
  put16(b, type);
  put16(b, headerWords);
  put16(b, version);
  put32(b, sizeWords);
  put16(b, objects);
  put32(b, maxRecord);
  put16(b, 0);
  return b;
}

inline void rawRecord(QByteArray &b, uint32_t sizeWords, uint16_t function,
                      std::initializer_list<uint16_t> words = {}) {
  put32(b, sizeWords);
  put16(b, function);
  for (uint16_t w : words)
    put16(b, w);
}

// Sets the header's object count of a finished plain metafile.
inline void patchObjectCount(QByteArray &mf, uint16_t count, int headerAt = 0) {
  mf[headerAt + 10] = char(count & 0xFF);
  mf[headerAt + 11] = char(count >> 8);
}

inline Metafile parse(const QByteArray &bytes) {
  ReadResult r = readMetafile(bytes);
  EXPECT_TRUE(r.ok()) << r.errorText.toStdString();
  return r.ok() ? *r.metafile : Metafile();
}

inline RenderResult render(const MetafileWriter &w, QSize size,
                           const std::optional<PlaceableBounds> &placeable = std::nullopt) {
  return renderToImage(parse(w.finish(placeable)), size);
}

inline QRgb px(const QImage &img, int x, int y) { return img.pixel(x, y) & 0xFFFFFF; }
constexpr QRgb kWhite = 0xFFFFFF, kBlack = 0x000000, kRed = 0xFF0000, kGreen = 0x00FF00,
               kBlue = 0x0000FF;

// Count of pixels of `color` inside `area`.
inline int countColor(const QImage &img, QRgb color, QRect area = {}) {
  if (area.isNull())
    area = img.rect();
  int n = 0;
  for (int y = area.top(); y <= area.bottom(); ++y)
    for (int x = area.left(); x <= area.right(); ++x)
      n += px(img, x, y) == color;
  return n;
}

// The smallest rectangle holding every pixel that is not `background`.
inline QRect inkBounds(const QImage &img, QRgb background = kWhite) {
  QRect r;
  for (int y = 0; y < img.height(); ++y)
    for (int x = 0; x < img.width(); ++x)
      if (px(img, x, y) != background)
        r = r.united(QRect(x, y, 1, 1));
  return r;
}

}  // namespace gdi::test
