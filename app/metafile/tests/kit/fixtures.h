// Drawings for the filter kit tests: a WordPerfect graphic and a binary CGM
// written from the formats' published record layouts (no packaged program
// writes either), a plot in the plotter language, and the outside programs
// that write or render the others.
#pragma once
#include <QByteArray>
#include <QImage>
#include <QStringList>
#include <string>

namespace zev::kittest {

// A WPG 1 file: a red filled rectangle with a black outline on the left, a
// blue filled ellipse on the right, a black polyline under them (2 x 1 in).
QByteArray WpgDrawing();
// A binary CGM with the same picture (a red square, a blue circle, a black
// polyline) in a 1000 x 500 integer VDC space.
QByteArray CgmDrawing();
// A PostScript program drawing a red box and a blue disc on a 200 x 100 pt
// page.
QByteArray PostScriptProgram();

// Runs `program` with `args` (no shell) and waits at most `seconds`; true
// when it ran and exited with 0.
bool RunTool(const QString &program, const QStringList &args, int seconds = 60);
// Whether the program is on PATH.
bool HaveTool(const QString &program);

// The share of pixels (0..1) whose colours differ by more than a quarter of
// the range in some channel, both images composited onto white and scaled
// to `compare`.
double Mismatch(const QImage &a, const QImage &b, QSize compare = QSize(100, 50));

}  // namespace zev::kittest
