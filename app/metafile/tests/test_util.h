// Fixtures of the metafile object tests: a private folder for files, the
// display fixed at 96 dpi, and small metafiles made by the metafile writer.
#pragma once

#include <zev/metafile/display_dpi.h>

#include <gdi/writer.h>

#include <QByteArray>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>

namespace zev::metatest {

class MetaFixture : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    SetDisplayResolution(QSize(96, 96));
  }
  void TearDown() override { SetDisplayResolution(QSize()); }

  std::string path(const std::string &name) const { return dir_.filePath(QString::fromStdString(name)).toStdString(); }

  std::string write(const std::string &name, const QByteArray &bytes) const {
    const std::string p = path(name);
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(bytes.constData(), bytes.size());
    return p;
  }

  static QByteArray read(const std::string &p) {
    std::ifstream in(p, std::ios::binary);
    std::string s((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return QByteArray(s.data(), qsizetype(s.size()));
  }

private:
  QTemporaryDir dir_;
};

// A picture that sets its own window to (0, 0, 100, 100) (or, without
// `setWindow`, draws in those units): the left half red, the right half blue,
// without outlines.
inline void drawHalves(gdi::MetafileWriter &w, bool setWindow = true) {
  if (setWindow) {
    w.setMapMode(gdi::MM_ANISOTROPIC);
    w.setWindowOrg(0, 0);
    w.setWindowExt(100, 100);
  }
  const int noPen = w.createPen(gdi::PS_NULL, 0, 0);
  w.selectObject(noPen);
  const int red = w.createBrush(gdi::BS_SOLID, gdi::rgb(255, 0, 0));
  w.selectObject(red);
  w.rectangle(0, 0, 50, 100);
  const int blue = w.createBrush(gdi::BS_SOLID, gdi::rgb(0, 0, 255));
  w.selectObject(blue);
  w.rectangle(50, 0, 100, 100);
}

inline QByteArray halvesMetafile(std::optional<gdi::PlaceableBounds> placeable = std::nullopt,
                                 bool setWindow = true) {
  gdi::MetafileWriter w;
  drawHalves(w, setWindow);
  return w.finish(placeable);
}

// Placeable bounds (left, top, right, bottom) with units per inch.
inline gdi::PlaceableBounds bounds(int left, int top, int right, int bottom, int upi) {
  gdi::PlaceableBounds b;
  b.box = QRect(QPoint(left, top), QSize(right - left, bottom - top));
  b.unitsPerInch = uint16_t(upi);
  return b;
}

inline void putLe16(QByteArray &bytes, int offset, uint16_t v) {
  bytes[offset] = char(v & 0xFF);
  bytes[offset + 1] = char(v >> 8);
}
inline void putLe32(QByteArray &bytes, int offset, uint32_t v) {
  putLe16(bytes, offset, uint16_t(v & 0xFFFF));
  putLe16(bytes, offset + 2, uint16_t(v >> 16));
}

}  // namespace zev::metatest

#include <zev/host.h>

namespace zev::metatest {

// The last line of the diagnostic trail, without its time stamp and process
// number ("location: message").
inline std::string lastTrailEntry() {
  std::ifstream in(zev_trail_path());
  std::string line, last;
  while (std::getline(in, line))
    if (!line.empty())
      last = line;
  const size_t bracket = last.find("] ");
  return bracket == std::string::npos ? last : last.substr(bracket + 2);
}

}  // namespace zev::metatest
