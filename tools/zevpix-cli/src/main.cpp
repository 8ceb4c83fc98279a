// zevpix-cli: create, list, import, export, delete, search, compact and check
// a picture database without a display.
#include "commands.h"
#include "console_ui.h"

#include <zev/objects/bitmap_obj.h>

#include <string>
#include <vector>

int main(int argc, char **argv) {
  zevcli::Io io;
  zevcli::ConsoleUi ui(io.err);
  zev::InstallUi(&ui);
  zev::RegisterObjectTypes();
  const std::vector<std::string> args(argv + 1, argv + argc);
  const int rc = zevcli::Dispatch(args, io);
  zev::InstallUi(nullptr);
  return rc;
}
