// What an import or export library answers when asked whether the converter
// it needs is installed.
#pragma once
#include <zev/filters/converter.h>
#include <zev/filters/kit_api.h>

#include <cstring>
#include <initializer_list>
#include <string>

namespace zev::filters {

// 1 when one of `programs` is on the converter path (or none is needed);
// else 0 with the first one named in `missing`.
inline int16_t ReadyWhenOneOf(std::initializer_list<const char *> programs, char *missing, int size) {
  for (const char *p : programs)
    if (!FindConverter(p).empty())
      return 1;
  if (missing && size > 0 && programs.size() > 0) {
    std::strncpy(missing, *programs.begin(), static_cast<size_t>(size) - 1);
    missing[size - 1] = 0;
  }
  return programs.size() == 0 ? 1 : 0;
}

}  // namespace zev::filters
