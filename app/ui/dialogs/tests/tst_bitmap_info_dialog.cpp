// The Bitmap Info dialog: format names, the header values and the colour
// list, bounded by the block it is given.
#include <QLabel>
#include <QListWidget>
#include <QtEndian>
#include <QtTest>

#include <zev/ui/dialogs/bitmap_info_dialog.h>

#include "kit/dialog_kit.h"

using zev::ui::BitmapInfoDialog;

namespace {

// A 40-byte header followed by `entries` colour-table entries, entry i
// being blue i, green 0x10 + i, red 0xA0 + i.
QByteArray infoBlock(int32_t width, int32_t height, uint16_t bits, uint32_t sizeImage,
                     uint32_t used, uint32_t important, int entries) {
  // The zero fill covers the header fields not set below and the fourth byte of each colour entry.
  QByteArray b(40 + 4 * entries, '\0');
  auto put32 = [&](int at, uint32_t v) { qToLittleEndian(v, b.data() + at); };
  put32(0, 40);
  // The cast keeps the bits of a negative number, so a height of -480 is stored as 0xFFFFFE20.
  put32(4, static_cast<uint32_t>(width));
  put32(8, static_cast<uint32_t>(height));
  qToLittleEndian<uint16_t>(1, b.data() + 12);
  qToLittleEndian<uint16_t>(bits, b.data() + 14);
  put32(20, sizeImage);
  put32(32, used);
  put32(36, important);
  // Red passes 0xFF at entry 96 and wraps. Only values() builds a table that long, and it checks
  // the number of rows, not their colours.
  for (int i = 0; i < entries; ++i) {
    b[40 + 4 * i] = char(i);
    b[41 + 4 * i] = char(0x10 + i);
    b[42 + 4 * i] = char(0xA0 + i);
  }
  return b;
}

}  // namespace

// Builds header blocks in memory with infoBlock() and compares what the dialog shows for them. The
// free functions ImageFormatName() and PaletteLines() are checked first, then the dialog that
// shows the same text.
class TestBitmapInfoDialog : public QObject {
  Q_OBJECT
private slots:
  void formatNames_data();
  void formatNames();
  void values();
  void palette_data();
  void palette();
};

void TestBitmapInfoDialog::formatNames_data() {
  QTest::addColumn<int>("code");
  QTest::addColumn<QString>("name");
  const char *names[] = {"TIFF (uncompressed)",  "Windows DIB (uncompressed)",
                         "PCX PaintBrush",       "TARGA",
                         "Compuserve GIF",       "Word Perfect Graphics",
                         "Window MetaFile",      "TIFF (Huffman)",
                         "TIFF (Group III FAX)", "TIFF (LZW)",
                         "TIFF (Group IV FAX)",  "FAX .DCX",
                         "Windows RLE (compressed)", "JPEG",
                         "Encapsulated Postscript", "PICT"};
  // The code is the index into the array, so the order of the names is part of the check.
  for (int code = 0; code < 16; ++code)
    QTest::addRow("%d", code) << code << QString::fromLatin1(names[code]);
  // These codes lie just below, just above and far above the range 0 to 15.
  QTest::newRow("-1") << -1 << "UNKNOWN...";
  QTest::newRow("16") << 16 << "UNKNOWN...";
  QTest::newRow("999") << 999 << "UNKNOWN...";
}

void TestBitmapInfoDialog::formatNames() {
  QFETCH(int, code);
  QFETCH(QString, name);
  QCOMPARE(zev::ui::ImageFormatName(code), name);
  // The smallest useful block is enough, as the label depends on the code passed beside it.
  BitmapInfoDialog dialog(infoBlock(1, 1, 24, 0, 0, 0, 0), code);
  QCOMPARE(kit::control<QLabel>(dialog, "id109")->text(), name);
}

void TestBitmapInfoDialog::values() {
  // The height is negative in the header but shown as 480. The used count 256 and the important
  // count 17 differ, so swapped labels would show up.
  BitmapInfoDialog dialog(infoBlock(640, -480, 8, 307200, 256, 17, 256), 13);
  QCOMPARE(dialog.objectName(), QStringLiteral("dlg904"));
  QCOMPARE(dialog.windowTitle(), QStringLiteral("Bitmap Info"));
  const std::pair<const char *, const char *> expected[] = {
      {"id109", "JPEG"},      {"id101", "640 pixels"},     {"id102", "480 pixels"},
      {"id103", "8"},         {"id104", "Standard Win 3.x"}, {"id105", "307200 bytes"},
      {"id106", "256"},       {"id107", "17"}};
  for (const auto &[name, text] : expected)
    QCOMPARE(kit::control<QLabel>(dialog, name)->text(), QString::fromLatin1(text));
  QCOMPARE(kit::control<QListWidget>(dialog, "id108")->count(), 256);
  // The button is pressed while the dialog runs modally, and closes it with 1.
  const int got = kit::runModal(dialog, [&] { kit::click(dialog, "id1"); });
  QCOMPARE(got, 1);
}

void TestBitmapInfoDialog::palette_data() {
  QTest::addColumn<QByteArray>("info");
  QTest::addColumn<QStringList>("lines");
  QTest::newRow("true colour") << infoBlock(4, 4, 24, 48, 0, 0, 0) << QStringList{"(no palette)"};
  QTest::newRow("32 bits") << infoBlock(4, 4, 32, 64, 0, 0, 0) << QStringList{"(no palette)"};
  // Each line holds the index padded to three places, then red, green and blue as two hex digits.
  // The block stores blue first, so entry 1 with bytes 01 11 A1 reads A1, 11, 01.
  QTest::newRow("monochrome") << infoBlock(8, 8, 1, 32, 2, 2, 2)
                              << QStringList{"  0\tA0\t10\t00",
                                             "  1\tA1\t11\t01"};
  // Four bits could address 16 colours, but the header counts 3 and the block holds 3, so three
  // lines come out.
  QTest::newRow("16 colours, table cut short") << infoBlock(8, 8, 4, 32, 3, 0, 3)
                                                << QStringList{"  0\tA0\t10\t00", "  1\tA1\t11\t01",
                                                               "  2\tA2\t12\t02"};
  // Eight bits call for a table, yet the block ends after the header. The list is then empty,
  // without the "(no palette)" line.
  QTest::newRow("header only") << infoBlock(8, 8, 8, 64, 0, 0, 0) << QStringList{};
  // Twelve bytes do not even hold the 40-byte header.
  QTest::newRow("short block") << QByteArray(12, '\0') << QStringList{};
}

void TestBitmapInfoDialog::palette() {
  QFETCH(QByteArray, info);
  QFETCH(QStringList, lines);
  QCOMPARE(zev::ui::PaletteLines(info), lines);
  BitmapInfoDialog dialog(info, 1);
  auto *list = kit::control<QListWidget>(dialog, "id108");
  QStringList shown;
  for (int i = 0; i < list->count(); ++i)
    shown.append(list->item(i)->text());
  QCOMPARE(shown, lines);
}

QTEST_MAIN(TestBitmapInfoDialog)
#include "tst_bitmap_info_dialog.moc"
