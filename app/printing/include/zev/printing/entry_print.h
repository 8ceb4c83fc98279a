// An entry printed into a rectangle of a page: its picture stretched over
// the rectangle and, when asked, the three text lines (file name, key,
// storage method) and the note in pieces under it. Shared by the entry's
// PrintBitmap in the program and by the printouts, so the program and
// zevpix-cli print the same page. Draws on any QPainter; no widgets.
#ifndef ZEV_PRINTING_ENTRY_PRINT_H
#define ZEV_PRINTING_ENTRY_PRINT_H

#include <cstdint>
#include <string>

#include <QFont>
#include <QImage>
#include <QRect>
#include <QSize>
#include <QString>
#include <QStringList>

class QPainter;

namespace zev {

class TBitmapObj;

// Largest picture rendered in one piece (pixels).
inline constexpr qint64 kMaxRenderPixels = qint64(1) << 26;
// Longest printed line of a note, in characters.
inline constexpr int kMaxNoteLine = 255;

// The picture of image-library handle `handle` rendered at `size` as RGB32;
// null on failure (`result`, when given, gets the library's answer).
QImage RenderPicture(int16_t handle, QSize size, int *result = nullptr);

// The font pages are printed in: a fixed-pitch face at 10 points, so that a
// note piece of n characters is n character widths long.
QFont PrintFont();

// A stored text (UTF-8, or Windows-1252 from older databases) for drawing.
QString PrintText(const std::string &bytes);

// The note cut into pieces of `perLine` characters from its start, with the
// carriage returns and line feeds of each piece removed.
QStringList NotePieces(const QString &note, int perLine);

// Prints `object`'s picture into `target` on `painter` and, with `withText`,
// the three text lines at x = 5 character widths from y = bottom of target +
// one line height on, then the note pieces at x = 4 character widths (as many
// characters a line as the device's width holds beside that margin, at most
// 255). Character width and line height are those of the painter's font on
// its device. A picture larger than the target is rendered at the target's
// size; a smaller one at its own size and scaled by the painter, so a page
// of a high-resolution printer never needs a picture of the page's size in
// memory. Without a picture (AccuHandle < 0) nothing is printed and
// "AccuHandle < 0" is recorded.
void PrintEntry(QPainter &painter, TBitmapObj &object, const QRect &target, bool withText);

}  // namespace zev

#endif  // ZEV_PRINTING_ENTRY_PRINT_H
