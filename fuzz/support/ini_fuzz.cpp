// Settings files: any bytes parse without reading out of bounds, values stay
// bounded, and international settings built from them format dates and
// times within the lengths their pictures allow.
#include <zev/support/date_format.h>
#include <zev/support/ini_file.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const std::string_view text(reinterpret_cast<const char *>(data), size);
  const zev::IniFile ini = zev::IniFile::Parse(text);
  if (ini.EntryCount() > zev::IniFile::kMaxEntries)
    std::abort();
  // The same text serves as both files.
  const zev::IntlSettings s = zev::BuildIntlSettings(nullptr, ini, ini);
  if (s.amText.size() > 5 * 4 || s.pmText.size() > 5 * 4 || s.timeSeparator.size() > 4 ||
      s.dateSeparator.size() > 4)
    std::abort();
  for (const auto &name : s.monthNames)
    if (name.size() > 15 * 4)
      std::abort();
  const std::string longDate = zev::FormatDate(s, s.longDatePicture, 29, 2, 2000, true);
  const std::string shortDate = zev::FormatDate(s, s.shortDatePicture, 31, 12, 1999, false);
  const std::string time = zev::FormatTime(s, "hh:mm:ss tt", 86399, true);
  if (longDate.size() > 4096 || shortDate.size() > 4096 || time.size() > 4096)
    std::abort();
  return 0;
}
