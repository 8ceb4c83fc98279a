// The Qt GUI application that fuzz targets painting with Qt need: made once,
// on the offscreen platform unless another is named, and kept for the
// process's life.
#pragma once

#include <QGuiApplication>

namespace zevfuzz {

inline void StartGuiApplication() {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
    qputenv("QT_QPA_PLATFORM", "offscreen");
  static int argc = 1;
  static char name[] = "zevpix_fuzzer";
  static char *argv[] = {name, nullptr};
  static QGuiApplication *app = new QGuiApplication(argc, argv);
  (void)app;
}

}  // namespace zevfuzz
