// Reads a plotter file in the HP-GL language and draws it into a Windows
// metafile: pen moves and lines (IN, PU, PD, PA, PR), pens and line types
// (SP, LT, PW), circles (CI) and labels (LB, DT, SI). Unknown commands are
// skipped. Bounded: at most kMaxHpglPoints points are kept.
#pragma once
#include <QByteArray>
#include <cstddef>

namespace zev::filters {

inline constexpr size_t kMaxHpglPoints = 4'000'000;

// The placeable metafile of the drawing (1016 plotter units per inch, the
// y axis turned downward), or an empty array when the file draws nothing.
QByteArray HpglToMetafile(const QByteArray &plot);

}  // namespace zev::filters
