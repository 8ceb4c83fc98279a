#include "cp1252.h"

namespace gdi::detail {
namespace {

// 0x80..0x9F; 0 marks the five bytes the code page leaves undefined, which are
// shown as the matching C1 control code (as Latin-1 would).
constexpr char16_t kHigh[32] = {
    0x20AC, 0, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0, 0x017D, 0, 0, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0, 0x017E, 0x0178};

}  // namespace

QString fromCp1252(const char *bytes, qsizetype length) {
  QString out(length, Qt::Uninitialized);
  QChar *dst = out.data();
  for (qsizetype i = 0; i < length; ++i) {
    const auto b = static_cast<unsigned char>(bytes[i]);
    char16_t c = b;
    if (b >= 0x80 && b <= 0x9F && kHigh[b - 0x80] != 0)
      c = kHigh[b - 0x80];
    dst[i] = QChar(c);
  }
  return out;
}

QByteArray toCp1252(const QString &text) {
  QByteArray out;
  out.reserve(text.size());
  for (QChar qc : text) {
    const char16_t c = qc.unicode();
    char b = '?';
    if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) {
      b = char(c);
    } else {
      for (int i = 0; i < 32; ++i)
        if (kHigh[i] == c || (kHigh[i] == 0 && c == char16_t(0x80 + i))) {
          b = char(0x80 + i);
          break;
        }
    }
    out.append(b);
  }
  return out;
}

}  // namespace gdi::detail
