// Text routines and date pictures on arbitrary input: number parsing keeps
// its contract, path helpers never grow a path beyond what they add, and
// formatting any picture keeps its length in characters (without blank
// suppression) and never crashes.
#include <zev/support/date_format.h>
#include <zev/support/text_routines.h>

#include <QByteArray>
#include <QList>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

size_t chars(const std::string &s) { return static_cast<size_t>(QString::fromStdString(s).toUcs4().size()); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size > 4096)
    return 0;
  const std::string_view text(reinterpret_cast<const char *>(data), size);

  int32_t value = 0;
  const bool ok = zev::TextToInt(text, value);
  if (!ok && text.size() <= 255 && (value < 0 || static_cast<size_t>(value) > text.size()))
    std::abort();  // the error position lies inside the text
  if (ok) {
    int32_t again = 0;
    if (!zev::TextToInt(zev::IntToText(value), again) || again != value)
      std::abort();
  }

  int dot = 0;
  zev::HasExtension(text, dot);
  if (zev::ChangeExtension(text, "WMF").size() > text.size() + 4 ||
      zev::DefaultExtension(text, "WMF").size() > text.size() + 4 || zev::Extension(text).size() > 3 ||
      zev::DirectoryPart(text).size() > text.size() || zev::FileNamePart(text).size() > text.size())
    std::abort();
  zev::ExtractWord(3, text, " ,");
  if (zev::IsValidUtf8(text) != (QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())).toUtf8() ==
                                 QByteArray(text.data(), static_cast<qsizetype>(text.size()))))
    std::abort();
  const std::string utf8 = zev::TextFromBytes(text);
  if (!zev::IsValidUtf8(utf8))
    std::abort();

  const zev::IntlSettings s = zev::DefaultIntlSettings();
  const size_t want = chars(utf8);
  const std::string date = zev::FormatDate(s, utf8, 5, 3, 1993, false);
  const std::string time = zev::FormatTime(s, utf8, 50709, false);
  if (chars(date) != want || chars(time) < want)
    std::abort();  // a date keeps its length; a time grows only by a widened marker
  zev::FormatDate(s, utf8, 29, 2, 1900, true);
  zev::FormatTime(s, utf8, -1, true);
  zev::IntlSettings l = s;
  zev::MakeLongDatePicture(l, utf8);
  zev::FormatDate(l, l.longDatePicture, 1, 1, 2000, true);
  return 0;
}
