// zevload: starts the main program once, after preparing the second copy of
// the image library. Its arguments (a database to open) are handed on.
#include <QApplication>
#include <QMessageBox>
#include <QString>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "zev/launcher/launcher.h"

namespace {

bool HasDisplay() {
  const char *platform = std::getenv("QT_QPA_PLATFORM");
  if (platform != nullptr && *platform != '\0') return true;
  for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY"}) {
    const char *value = std::getenv(name);
    if (value != nullptr && *value != '\0') return true;
  }
  return false;
}

// A line on standard error, and a message box when there is a display. The
// line comes first so that the reason is kept even when the display named in
// the environment cannot be reached and Qt gives up.
void Notify(const std::string &text, const std::string &caption) {
  std::fprintf(stderr, "%s: %s\n", caption.c_str(), text.c_str());
  std::fflush(stderr);
  if (HasDisplay()) {
    int argc = 1;
    char name[] = "zevload";
    char *argv[] = {name, nullptr};
    QApplication app(argc, argv);
    QMessageBox::warning(nullptr, QString::fromStdString(caption), QString::fromStdString(text));
  }
}

}  // namespace

int main(int argc, char **argv) {
  using namespace zev::launcher;
  // Arguments (a database to open) go on to the main program.
  const std::vector<std::string> arguments(argv + std::min(argc, 1), argv + argc);
  return Run(DefaultPaths(),
             [&arguments](const std::string &program, int lockFd) { return SpawnProgram(program, lockFd, arguments); },
             Notify);
}
