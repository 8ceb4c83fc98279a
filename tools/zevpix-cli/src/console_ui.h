// The UI seam of the command-line tool: message boxes and System Error pages
// are written to standard error and answered with the box's default button.
#ifndef ZEVPIX_CLI_CONSOLE_UI_H
#define ZEVPIX_CLI_CONSOLE_UI_H

#include <zev/support/ui_seam.h>

#include <cstdio>

namespace zevcli {

class ConsoleUi final : public zev::ScriptedUi {
public:
  explicit ConsoleUi(std::FILE *err) : err_(err) {}

protected:
  int showMessageBox(std::string_view text, std::string_view caption, unsigned style) override;
  void showSystemPage(int page, bool isNote, const std::array<std::string, 9> &lines,
                      const std::string &resourceLine) override;

private:
  std::FILE *err_;
};

}  // namespace zevcli

#endif  // ZEVPIX_CLI_CONSOLE_UI_H
