/*
 * Prints each message box, and each non-empty line of a system page, to the given stream, then
 * passes the same call to the ScriptedUi base, whose return value is the box's answer.
 */
#include "console_ui.h"

namespace zevcli {

int ConsoleUi::showMessageBox(std::string_view text, std::string_view caption, unsigned style) {
  // The views need not end in a zero byte, hence the explicit lengths.
  std::fprintf(err_, "zevpix-cli: %.*s: %.*s\n", static_cast<int>(caption.size()), caption.data(),
               static_cast<int>(text.size()), text.data());
  return zev::ScriptedUi::showMessageBox(text, caption, style);
}

void ConsoleUi::showSystemPage(int page, bool isNote, const std::array<std::string, 9> &lines,
                               const std::string &resourceLine) {
  for (const auto &line : lines)
    if (!line.empty())
      std::fprintf(err_, "zevpix-cli: %s\n", line.c_str());
  zev::ScriptedUi::showSystemPage(page, isNote, lines, resourceLine);
}

}  // namespace zevcli
