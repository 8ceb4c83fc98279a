// The application object: the core set up, the UI seam installed, the
// launcher's lock kept, the frame made and run.
#include <zev/catalog/dlg_app.h>

#include <QByteArray>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>

#include <zev/catalog/dlg_win.h>
#include <zev/catalog/qt_ui.h>
#include <zev/metafile/display_dpi.h>
#include <zev/objects/bitmap_obj.h>
#include <zev/resources/artwork.h>
#include <zev/store/info_obj.h>
#include <zev/support/diagnostics.h>
#include <zev/support/ui_seam.h>
#include <zev/ui/controls/bitmap_drawing.h>

namespace zev {

std::string_view ApplicationErrorName(int code) {
  switch (code) {
  case 1:
    return "em_DLLNotFound";
  case -1:
    return "em_InvalidWindow";
  case -2:
    return "OutOfMemory";
  case -3:
    return "em_InValidClient";
  case -4:
    return "em_InValidChild";
  case -5:
    return "em_InValidMainWindow";
  default:
    return "em_UNKNOWN";
  }
}

int KeepInstanceLock() {
  const char *value = std::getenv("ZEVPIX_LOCK_FD");
  if (!value || !*value)
    return -1;
  char *end = nullptr;
  errno = 0;
  const long fd = std::strtol(value, &end, 10);
  unsetenv("ZEVPIX_LOCK_FD");
  // Only a plain descriptor number that is really open is taken.
  if (errno != 0 || *end != '\0' || fd < 3 || fd > 65535)
    return -1;
  const int flags = fcntl(static_cast<int>(fd), F_GETFD);
  if (flags < 0)
    return -1;
  if (fcntl(static_cast<int>(fd), F_SETFD, flags | FD_CLOEXEC) < 0)
    return -1;
  return static_cast<int>(fd);
}

void SetUpCore() {
  RememberStartupDirectory();
  // The screen's resolution is read once, at start.
  SetDisplayResolution(DisplayResolution());
  ui::InstallBitmapDrawing();
  SetSortMode(1);
  RegisterObjectTypes();
}

TDlgApp::TDlgApp(int &argc, char **argv) : QApplication(argc, argv) {
  setApplicationName(QStringLiteral("Zevpix"));
  setWindowIcon(res::AppIcon());
  KeepInstanceLock();
  SetUpCore();
  ui_ = std::make_unique<QtUi>();
  InstallUi(ui_.get());
}

TDlgApp::~TDlgApp() {
  delete frame_.data();
  InstallUi(nullptr);
}

void TDlgApp::InitMainWindow() {
  if (frame_)
    return;
  frame_ = new TDlgWin;
  ui_->SetOwner(frame_);
  frame_->show();
  frame_->SetupWindow();
}

TDlgWin *TDlgApp::MainWindow() const { return frame_.data(); }

int TDlgApp::Run() {
  InitMainWindow();
  if (!frame_)
    Error(-5);
  exec();
  return 0;
}

void TDlgApp::Error(int code) {
  const std::string name(ApplicationErrorName(code));
  RecordDiagnostic("TDlgApp.Error", name, code);
  AppMessageBox(name, "TDlgApp.Error", ZEV_MB_OK | ZEV_MB_SYSTEMMODAL);
  std::exit(code);
}

}  // namespace zev
