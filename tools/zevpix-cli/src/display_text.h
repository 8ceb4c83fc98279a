// Texts from a database shown on a terminal, in a form that can be given
// back on the command line: valid UTF-8 as it is, but a backslash shown as
// "\\" and every control character and every byte that is not part of valid
// UTF-8 shown as "\xNN". So a key with a newline, a tab or bytes of an older
// character set takes one line and one column, and typing what is shown
// names the key again.
#ifndef ZEVPIX_CLI_DISPLAY_TEXT_H
#define ZEVPIX_CLI_DISPLAY_TEXT_H

#include <optional>
#include <string>
#include <string_view>

namespace zevcli {

std::string DisplayText(std::string_view bytes);
// The bytes a shown text stands for ("\xNN" and "\\" undone); empty when
// `shown` holds a backslash that starts neither.
std::optional<std::string> ParseDisplayText(std::string_view shown);

}  // namespace zevcli

#endif  // ZEVPIX_CLI_DISPLAY_TEXT_H
