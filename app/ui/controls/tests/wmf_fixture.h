// A plain metafile made by code: a window of 100 x 100 units filled with
// one colour, written to `path`.
#pragma once

#include <QColor>
#include <QFile>
#include <QString>

#include <gdi/writer.h>

inline bool WriteSolidMetafile(const QString &path, QColor colour) {
  gdi::MetafileWriter writer;
  writer.setWindowOrg(0, 0);
  writer.setWindowExt(100, 100);
  const int brush = writer.createBrush(gdi::BS_SOLID, gdi::rgb(colour.red(), colour.green(), colour.blue()));
  writer.selectObject(brush);
  writer.patBlt(0, 0, 100, 100, gdi::PATCOPY);
  QFile file(path);
  return file.open(QIODevice::WriteOnly) && file.write(writer.finish()) > 0;
}
