// The Bitmap Info dialog and the names of the source file formats.
#include <zev/ui/dialogs/bitmap_info_dialog.h>

#include <array>

#include <zevimg/zevimg.h>
#include <cstdint>
#include <cstdlib>

#include <zev/ui/controls/dialog_look.h>

#include "tabbed_text.h"
#include "ui_bitmapinfodialog.h"

namespace zev::ui {

namespace {

// The smallest header size accepted, and where the colour table is taken to start when the stored
// size is unusable.
constexpr int kHeaderBytes = 40;
// Used for both the heading and the list rows, which keeps their columns aligned.
const QList<int> kPaletteStops{30, 64, 98};

// The fields of the bitmap header the dialog shows; a block shorter than
// the header reads as zeros where it ends.
struct Header {
  uint32_t size = 0;
  int32_t width = 0, height = 0;
  uint16_t bitCount = 0;
  uint32_t sizeImage = 0, clrUsed = 0, clrImportant = 0;
};

// Little-endian, built from the highest byte down; bytes past the end count as 0. A block holding
// only 34 12 (hex) gives 0x1234 at offset 0. `at` must not be negative.
uint32_t readU32(const QByteArray &b, int at) {
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i)
    v = (v << 8) | (at + i < b.size() ? static_cast<uint8_t>(b[at + i]) : 0u);
  return v;
}

uint16_t readU16(const QByteArray &b, int at) {
  return static_cast<uint16_t>(readU32(b, at) & 0xFFFF);
}

// The offsets are those of the Windows BITMAPINFOHEADER. Width and height are signed there, hence
// the casts.
Header readHeader(const QByteArray &b) {
  Header h;
  h.size = readU32(b, 0);
  h.width = static_cast<int32_t>(readU32(b, 4));
  h.height = static_cast<int32_t>(readU32(b, 8));
  h.bitCount = readU16(b, 14);
  h.sizeImage = readU32(b, 20);
  h.clrUsed = readU32(b, 32);
  h.clrImportant = readU32(b, 36);
  return h;
}

// Pixels of a side; a top-down bitmap stores its height negated.
QString pixels(int32_t side) {
  // Widening to 64 bits first keeps the most negative height valid: -480 gives "480 pixels", and
  // -2147483648 gives 2147483648, which an int32_t could not hold.
  return QStringLiteral("%1 pixels").arg(static_cast<qulonglong>(std::llabs(side)));
}

}  // namespace

QString ImageFormatName(int code) {
  // The position in the table is the format code, from 0 for uncompressed TIFF to 15 for PICT, so
  // entries must not be reordered or removed.
  static const std::array<const char *, 16> names{
      "TIFF (uncompressed)", "Windows DIB (uncompressed)", "PCX PaintBrush", "TARGA",
      "Compuserve GIF",      "Word Perfect Graphics",      "Window MetaFile", "TIFF (Huffman)",
      "TIFF (Group III FAX)", "TIFF (LZW)",                "TIFF (Group IV FAX)", "FAX .DCX",
      "Windows RLE (compressed)", "JPEG",                  "Encapsulated Postscript", "PICT"};
  // The formats the image library reads beyond the table keep its codes.
  if (code == ZEVIMG_PNG)
    return QStringLiteral("PNG (Portable Network Graphics)");
  if (code == ZEVIMG_WEBP)
    return QStringLiteral("WebP");
  if (code < 0 || code >= static_cast<int>(names.size()))
    return QStringLiteral("UNKNOWN...");
  return QString::fromLatin1(names[static_cast<std::size_t>(code)]);
}

QStringList PaletteLines(const QByteArray &info) {
  const Header h = readHeader(info);
  if (h.bitCount > 8)
    return {QStringLiteral("(no palette)")};
  // The colour table follows the header; only entries the block holds.
  const qsizetype tableAt =
      h.size >= kHeaderBytes && h.size <= static_cast<uint32_t>(info.size()) ? h.size : kHeaderBytes;
  // A trailing piece shorter than four bytes is dropped by the division.
  const qsizetype held = info.size() > tableAt ? (info.size() - tableAt) / 4 : 0;
  // With a 40-byte header, a 4-bit bitmap in an 80-byte block holds (80 - 40) / 4 = 10 entries, so
  // 10 lines are made instead of 16. The header's count of used colours plays no part.
  const qsizetype count = std::min<qsizetype>(qsizetype{1} << h.bitCount, held);
  QStringList lines;
  for (qsizetype i = 0; i < count; ++i) {
    const qsizetype at = tableAt + 4 * i;  // blue, green, red, reserved
    // Without the cast to uint8_t, a byte of 0x80 or more could be sign-extended and print as
    // FFFFFF80.
    const auto byte = [&](qsizetype k) { return unsigned{static_cast<uint8_t>(info[at + k])}; };
    // The stored order is reversed to red, green, blue: entry 5 with bytes 00 80 FF 00 becomes "
    // 5", "FF", "80", "00", separated by tabs for the delegate's stops.
    lines.append(QString::asprintf("%3u\t%02X\t%02X\t%02X", static_cast<unsigned>(i), byte(2),
                                   byte(1), byte(0)));
  }
  return lines;
}

struct BitmapInfoDialog::Private {
  Ui::BitmapInfoDialog form;
};

BitmapInfoDialog::BitmapInfoDialog(const QByteArray &info, int formatCode, QWidget *parent)
    : QDialog(parent), d_(std::make_unique<Private>()) {
  auto &f = d_->form;
  f.setupUi(this);
  connect(f.id1, &QPushButton::clicked, this, [this] { done(1); });

  const Header h = readHeader(info);
  f.id109->setText(ImageFormatName(formatCode));
  f.id101->setText(pixels(h.width));
  f.id102->setText(pixels(h.height));
  f.id103->setText(QString::number(h.bitCount));
  f.id104->setText(QStringLiteral("Standard Win 3.x"));
  // This is the stored field, not a computed size; the format allows 0 here for uncompressed
  // bitmaps.
  f.id105->setText(QStringLiteral("%1 bytes").arg(h.sizeImage));
  f.id106->setText(QString::number(h.clrUsed));
  f.id107->setText(QString::number(h.clrImportant));

  f.paletteHeading->setTabStops(kPaletteStops);
  f.paletteHeading->setText(QStringLiteral("#\tR\tG\tB"));
  f.id108->setItemDelegate(new TabStopDelegate(kPaletteStops, f.id108));
  f.id108->addItems(PaletteLines(info));
  ApplyDialogLook(this);
}

BitmapInfoDialog::~BitmapInfoDialog() = default;

int BitmapInfoDialog::exec() { return QDialog::exec(); }

// Escape ends with 2 instead of QDialog's usual 0, so it stays distinct from the button's 1.
void BitmapInfoDialog::reject() { done(2); }

}  // namespace zev::ui
