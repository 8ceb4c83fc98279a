// Texts from a database shown on a terminal: valid UTF-8 as it is, any
// other bytes (older files) read as Windows-1252.
#ifndef ZEVPIX_CLI_DISPLAY_TEXT_H
#define ZEVPIX_CLI_DISPLAY_TEXT_H

#include <string>
#include <string_view>

namespace zevcli {

std::string DisplayText(std::string_view bytes);

}  // namespace zevcli

#endif  // ZEVPIX_CLI_DISPLAY_TEXT_H
